#pragma once
// The move container: the one move the operator program edits, held as the
// move engine's module state. Every engine entry works on move_state(); the
// shell calls reset_move_state() at start-up and tests call it before each
// case, so every case starts from an empty move.
//
// Conventions of every entry: a 16-bit status whose low 8 bits are an
// EngineError (0 success), kept in `engstatus`; a mutator refuses with 10
// outside run states 0..2 (without storing it) and with 57 while the move is
// locked (stored), and a refused call changes nothing.

#include <array>
#include <cstdint>

#include <vector>

#include "operator/moveengine/move_records.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/run_prep_state.h"
#include "operator/moveengine/tracking_paths.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

class EngineHost;

// Recalculation flags: set by edits, cleared by the step that rebuilds what
// each one guards.
struct RecalcFlags {
  std::int16_t needmove = 0;    // recompute every curve of the move
  std::int16_t needbez = 0;     // rebuild the 3D bezier paths from the waypoints
  std::int16_t newbez = 0;      // ... from scratch, dropping edited handles
  std::int16_t needwalk = 0;    // walk the bezier paths again
  std::int16_t needvel = 0;     // rebuild the velocity paths
  std::int16_t needlimchk = 0;  // check the limits again
  std::int16_t needload = 0;    // the velocity profile changed: download again
};

// Job flags 0..34; flag 31 (the lock) lives in `movelocked`.
inline constexpr int kJobFlags = 35;
enum JobFlag : int {
  kFlagTargetTracking = 0,
  kFlagComputerFocus = 1,
  kFlagHandleMode = 2,
  kFlagCamSpeedMode = 6,
  kFlagKeepHorizon = 10,
  kFlagCurveType = 17,
  kFlagProfileLock = 18,
  kFlagZoomMode = 23,
  kFlagIrisMode = 24,
  kFlagMoveLocked = 31,
};

// Number of notional curves (0 follow focus, 1 zoom, 2 horizon, 3 camera
// speed, 4 iris, 6 and 7 autofocus points).
inline constexpr int kNotionalCurves = 32;

// The curves computed from the move. Axis and notional curves run over
// normalised move time 0..1; pre-roll curves over negative seconds, post-roll
// and go-to curves over seconds from 0.
struct MoveCurves {
  std::array<root::CsegChain, kMaxAxes> fitted;        // per-axis fitted curve
  std::array<root::CsegChain, kMaxAxes> mimic;         // recorded (mimic) move
  std::array<root::CsegChain, kMaxAxes> mimic_smooth;  // its smoothed copy
  std::array<root::CsegChain, kMaxAxes> mimic_second;  // second recorded mimic move
  std::array<std::int16_t, kMaxAxes> mimic_work{};      // mimic working table
  std::array<root::CsegChain, kMaxAxes> mimic_preroll; // pre-roll learnt with the mimic move
  std::array<root::CsegChain, kVirtualAxes> cart_mimic;         // Cartesian mimic moves
  std::array<root::CsegChain, kVirtualAxes> cart_mimic_smooth;  // their smoothed copies
  std::array<std::int16_t, kVirtualAxes> cart_mimic_work{};
  std::array<root::CsegChain, kNotionalCurves> notional;
  std::array<root::CsegChain, kVirtualAxes> tt_curve;   // target-tracking curves
  std::array<std::vector<float>, kVirtualAxes> tt_times;      // normalised sample times
  std::array<std::vector<float>, kVirtualAxes> tt_positions;  // sampled values
  std::array<root::CsegChain, kMaxAxes> preroll;
  std::array<root::CsegChain, kMaxAxes> postroll;
  std::array<root::CsegChain, kMaxAxes> gotocurve;
  std::array<root::CsegChain, 3> bez_lookup;          // camera, target, up path length lookups
  std::array<float, 3> bez_length{};                  // their path lengths
  std::array<std::vector<float>, 3> path_distance;    // path-distance tables
};

// Working values of the curve and mimic editing entries.
struct MimicEdit {
  float smooth_start = 0.0f;  // normalised; clamped to 0..1 when used
  float smooth_end = 1.0f;
  std::int32_t smooth_param = 0;
  float edit_start = 0.0f;    // frames
  float edit_end = 0.0f;
  float edit_offset = 0.0f;
  std::int32_t edit_axis = 0;
  std::int32_t edit_virtual = 0;
  root::cseg segbuf{};          // the segment being read or written
  const root::cseg* cursor = nullptr;  // where segbuf came from
  std::int16_t selection = -1;  // axis, or 0x100 + a Cartesian value
  float trunc_fraction = 1.0f;  // where a mimic move was stopped
};

struct MoveState {
  MoveState() = default;
  ~MoveState();
  MoveState(const MoveState&) = delete;
  MoveState& operator=(const MoveState&) = delete;

  // Waypoints, ordered by time.
  wayp* firstwayp = nullptr;
  wayp* lastwayp = nullptr;
  wayp* cwayp = nullptr;
  std::int16_t nwayp = 0;
  std::int16_t nttwayp = 0;
  std::int16_t prevnttwayp = 0;

  // Camera-speed points.
  speedpnt* firstspnt = nullptr;
  speedpnt* lastspnt = nullptr;
  speedpnt* cspnt = nullptr;

  // Bezier paths: 3D paths and 3D velocity paths.
  bezpnt* cambez = nullptr;
  bezpnt* trgbez = nullptr;
  bezpnt* upbez = nullptr;
  bezpnt* camvelpath = nullptr;
  bezpnt* trgvelpath = nullptr;  // equals camvelpath while the profile is locked
  bezpnt* horvelpath = nullptr;
  bezpnt** cfbezp = nullptr;     // the selected path head
  bezpnt* cbezp = nullptr;       // current point of the selected path
  std::int16_t cpntr = 0;        // current control point 0..2
  std::int16_t bezkind = 0;      // 0 a 3D path, 2 a 3D velocity path

  std::int16_t caxis = 0;  // current axis; also the virtual-axis index 0..23
  std::int16_t naxes = kMaxAxes;
  std::array<float, 2> camspeed{};  // frames per second (0 taken as 25); speed at the move start
  float movedur = 4.0f;             // seconds that normalised move time 0..1 takes

  // Per-axis fairing defaults.
  std::array<float, kMaxAxes> Fairup{}, Fairdn{}, Fairuptype{}, Fairdntype{}, Expup{}, Expdn{};
  std::array<std::int32_t, kMaxAxes> Flags{};
  std::array<float, kVirtualAxes> VFairup{}, VFairdn{}, VFairuptype{}, VFairdntype{}, VExpup{}, VExpdn{};
  std::array<std::int32_t, kVirtualAxes> VFlags{};
  std::int16_t fairpropagate = 0;
  std::array<std::int16_t, kMaxAxes> axis_inactive{};  // non-zero: axis de-activated
  std::int16_t global_active = 0;

  std::array<std::int16_t, kJobFlags> jobflags{};
  std::int32_t movelocked = 0;
  std::int16_t runstate = 1;  // the controller's run state as last learnt
  RecalcFlags recalc;
  std::int16_t Readjob = 0;
  std::uint16_t engstatus = 0;
  std::uint16_t valkind = 0;

  // Camera values the engine mirrors into the move record sent with the move.
  std::int16_t camaxon = 0;
  float record_camspeed = 0.0f;
  std::int32_t record_camaxon = 0;
  std::array<float, 2> record_camera_values{};  // setcamvel kinds 29 and 30
  // The roll axis's large-angle reference (kinematic units), kept beside the
  // rig record's copy by unwrapping.
  float roll_ref = 0.0f;
  // First Target Tracking axis as the path building found it; naxes when none.
  std::int16_t first_tt_axis = kMaxAxes;

  MoveCurves curves;
  TrackingState tracking;  // target-tracking tables and checks
  MoveScaling scaling;  // scaling vectors, reference points and matrices
  MimicEdit mimic_edit;
  RunPrep runprep;  // limit-check results and the prepared run

  // The rest of the operator program (engine_host.h); null: the empty host.
  EngineHost* host = nullptr;

  // Where records get their memory (install a new source only on an empty move).
  MemorySource* memory = &heap_memory();

  // Frees every record of the move (no guards, no flags).
  void free_records();
};

// The engine's one move.
MoveState& move_state();

// Frees the move and starts a new, empty one with `naxes` axes (clamped to
// 0..32), run state 1, no flags, the heap as memory source and the empty host.
void reset_move_state(int naxes = kMaxAxes);

// A count that moves on whenever the move may have changed (a mutator let
// through its guard, a precalc, a new move); never reset, so a copy taken
// from one move never matches another. Views keep what they read from the
// move while it stands still.
std::uint64_t move_revision();
void note_move_change();

// Guards of the mutators. Each returns 0 when the call may go on, else the
// refusal: 10 outside run states 0..2 (not stored), 57 on a locked move (stored).
// guard_mutator notes a move change when it lets the call through;
// guard_mutator_reading is its form for a put that changes nothing (a
// sample request).
std::uint16_t guard_runstate();
std::uint16_t guard_mutator();
std::uint16_t guard_mutator_reading();

// Stores `status` as the last engine status and returns it.
inline std::uint16_t set_status(std::uint16_t status) {
  move_state().engstatus = status;
  return status;
}

}  // namespace tavix::engine
