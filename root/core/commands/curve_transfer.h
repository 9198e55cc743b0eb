#pragma once
// Curves between the operator program and the controller: downloads of move,
// Cartesian, notional and recorded curves as blocks of 32-byte segments
// (a block that starts at time 0 begins a new curve, a later one appends),
// uploads of the curves the controller computed or recorded in pages of at
// most 255 segments, the target-tracking bezier paths and the three path
// curves built from them.
//
// Paging keeps no pointer into a chain between pages: it keeps how many
// segments went and a digest of them, and on the next page walks the chain
// again. A chain that changed in between (a stop planned new post-rolls, a
// download replaced it) ends the paging with status 2; the operator program
// then starts again from the first page.
//
// Bezier point records arrive with the operator program's own pointers in
// their link words; those are never followed: each record is relinked to its
// neighbours by record number (1-based, 0 none) when it is stored.
//
// Threads: RootMain. Downloads and the idle-guarded uploads run in the idle
// run states only; the pre-roll and post-roll uploads also run while a run
// waits to go to the start or to shoot, and never while the tick thread may
// be planning a stop (status 10).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/bezier_wire.h"
#include "root/core/commands/downloads.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/cseg.h"

namespace tavix::root {

inline constexpr int kBezierPaths = 6;
inline constexpr int kPathCurves = 3;
inline constexpr std::size_t kBezierRecordBytes = bezwire::kSize;
using BezierRecord = std::array<std::uint8_t, kBezierRecordBytes>;

// Where an upload is in its chain between pages.
struct UploadPaging {
  bool active = false;        // a page with more to follow went out
  int index = 0;              // the chain it pages through
  std::size_t sent = 0;       // segments sent so far
  std::uint64_t digest = 0;   // digest of the segments sent
};

// The upload commands, each with its own paging.
enum class Upload : std::uint8_t { Preroll, Postroll, AxisMimic, CartMimic, AxisMimicPreroll, CartMimicPreroll };
inline constexpr int kUploads = 6;

// The chains only this part keeps (the rest live with planning and the
// evaluators) and the paging state.
struct CurveStore {
  std::array<CsegChain, kMaxAxes> axis_mimic_preroll;
  std::array<CsegChain, kCartValues> cart_mimic;
  std::array<CsegChain, kCartValues> cart_mimic_preroll;
  std::array<CsegChain, kPathCurves> path;
  // Per bezier path: the raw length before each segment, then the total.
  std::array<std::vector<float>, kPathCurves> path_distances;
  std::array<std::vector<BezierRecord>, kBezierPaths> bezier;
  std::array<UploadPaging, kUploads> paging{};

  void reset();
};

// The path-curve builders of the curve code. Unset: not built here.
struct PathCurveBuilders {
  // A bezier path's arc-length curve: on success `old` is freed, `distances`
  // receives the raw length before each segment and then the total, and each
  // record its share of the length up to the end of its segment. Empty on
  // failure, `old` and `distances` then kept.
  std::function<CsegChain(std::span<BezierRecord> path, CsegChain& old, std::vector<float>& distances)> bez2cseg;
  // A path curve from three Cartesian curves (x, y, z); each x segment gets
  // its section's share of the length. Empty on failure.
  std::function<CsegChain(cseg* x, const cseg* y, const cseg* z)> buildcurvecseg;
  // Clears the recorder's position in a Cartesian axis's recorded move.
  std::function<void(int cart)> reset_cart_recorder;
};

class CurveTransfer {
 public:
  // `runstate` reads the published run state; unset, the core's own copy.
  CurveTransfer(CoreState& s, CurveStore& store, PathCurveBuilders& builders, std::function<int()> runstate = {});

  // Downloads (commands 7, 8, 9, 95, 96, 97).
  std::int16_t extractaxiscurve(int axis, const std::uint8_t* block, std::size_t len);
  std::int16_t extractcartcurve(int cart, const std::uint8_t* block, std::size_t len);
  std::int16_t extractnotionalcurve(int index, const std::uint8_t* block, std::size_t len);
  std::int16_t extractaxismimic(int axis, const std::uint8_t* block, std::size_t len);
  std::int16_t extractcartmimic(int cart, const std::uint8_t* block, std::size_t len);
  std::int16_t setsparecurves_stub();

  // Uploads (69, 70, 71, 72, 73, 116, 117): one page into `area`; `more`
  // tells whether further pages follow.
  std::int16_t upload(Upload which, int index, bool next_page, std::span<std::uint8_t> area, HandlerReply& reply,
                      bool& more);
  static std::int16_t getsparecurves(HandlerReply& reply, bool& more);

  // Bezier paths (89) and the path curves (90).
  std::int16_t setbezierpath(int path, const std::uint8_t* block, std::size_t len);
  std::int16_t buildcurvebez();

  // True when a download block starts a new curve at this tick length.
  static bool starts_new_curve(const std::uint8_t* block, std::size_t len, float ticktime);

 private:
  bool idle() const;
  int runstate() const;
  CsegChain* source(Upload which, int index);
  std::int16_t download(CsegChain& slot, const std::uint8_t* block, std::size_t len, bool is_new);

  CoreState& s_;
  CurveStore& store_;
  PathCurveBuilders& builders_;
  std::function<int()> runstate_;
};

// The process's curve store, builders and handlers.
CurveStore& curve_store();
PathCurveBuilders& path_curve_builders();
CurveTransfer& curve_transfer();

}  // namespace tavix::root
