#pragma once
// What move planning leaves for the run: every axis's curve chains (move,
// pre-roll, post-roll, go-to), its roll records, which position evaluator
// the move chose for it, the go-to targets and the planner's own move
// variables. Written on the host-link thread in the idle run states; the
// tick thread reads the chains once a run starts.
//
// Units: positions in counts; pre-roll chains run in seconds from a negative
// time up to 0, post-roll and go-to chains in seconds from 0, move chains in
// move time (a fraction 0..1 of the move).

#include <array>
#include <cstdint>

#include "root/core/state/downloads_records.h"
#include "root/curves/cseg.h"

namespace tavix::root {

// The planner's axis capacity: the controller's most axes (a static_assert
// beside the core state keeps the two equal).
inline constexpr int kPlanAxes = 32;

// The position evaluator that a prepared move gives an axis, in the order
// the binding rules name them. The curves behind each live with the
// evaluators; this is only the choice.
enum class MoveEvaluator : std::uint8_t {
  Mimic,        // live and held axes, and types no other rule takes
  Copy,         // copies another axis
  Camera,       // the camera axis
  MimicMove,    // plays a recorded move
  Horizon,      // the roll axis keeping the horizon level
  HeadLevel,    // the outer arm keeping the head level
  Interocular,  // the stereo interocular axis
  Curve,        // plain playback of the move curve
  Tracking,     // driven by target tracking
  Autofocus,    // autofocus track or focus axis
  Focus,        // computer focus through the lens
  Zoom,         // zoom control through the lens
  Iris,         // iris control through the lens
  Shutter,      // shutter under variable camera speed
  AuxScaled,    // minimum auxiliary axis in the scaling modes
};
inline constexpr int kMoveEvaluatorCount = 15;

// The last go-to of an axis.
struct GotoRecord {
  float length = 0.0f;  // seconds
  float from = 0.0f;    // counts
  float to = 0.0f;      // counts
  float accel_fraction = 0.0f;
};

// Sample rows of four evaluations of every axis (row k: the k-th sample).
using SampleBlock = std::array<std::array<float, kPlanAxes>, 4>;

struct PlanState {
  std::array<CsegChain, kPlanAxes> movecurve;
  std::array<CsegChain, kPlanAxes> precurve;
  std::array<CsegChain, kPlanAxes> postcurve;
  std::array<CsegChain, kPlanAxes> gotocurve;
  std::array<const cseg*, kPlanAxes> goto_cache{};
  std::array<RollRecord, kPlanAxes> preroll{};
  std::array<RollRecord, kPlanAxes> postroll{};
  std::array<MoveEvaluator, kPlanAxes> binding{};
  std::array<std::int16_t, kPlanAxes> axhold{};  // non-zero: no part in rolls
  std::array<std::int32_t, kPlanAxes> gotoposns{};
  std::array<std::int32_t, kPlanAxes> gotofrom{};
  std::array<GotoRecord, kPlanAxes> gotorec{};
  std::array<float, kPlanAxes> gotolimitpos{};   // user units, or blank
  std::array<std::uint8_t, kPlanAxes> goto_hold_logged{};
  SampleBlock end_samples{};                      // the last plan's end samples

  std::int32_t gotolimitflag = 0;  // a go-to target lies beyond a soft limit
  float cranp = 0.0f;              // crane reference angle (radians)
  float notroll = 0.0f;            // roll angle that is not horizon compensation
  float roll_offset = 0.0f;        // roll offset for the run (radians)
  float crane_track_angle = 0.0f;  // crane-tracking angle for the run (radians)
  float lens_node = 0.0f;          // lens node of focus along a track (metres)
  float field_size = 0.0f;         // field size kept for XYZ control (metres)
  float aperture_width = 0.0f;     // camera aperture width (metres; 0: not known)

  // Move variables of the plan (the run clock's own live in RunStateVars).
  float r_fps = 0.0f;
  float r_camfps = 0.0f;
  float r_pretime = 0.0f;
  float r_posttime = 0.0f;
  std::int32_t r_campreticks = 0;
  std::int32_t r_movepreticks = 0;
  float r_triggerticks = 0.0f;
  std::int32_t r_vtrpreticks = 0;
  std::int32_t r_extticks = 0;
  std::int16_t camaxon = 0;
  std::int16_t sync_mode = 0;
  std::int32_t vtr_mismatch = 0;
  std::int32_t goto_done = 0;

  // Camera planning: the virtual-shutter ratio and the modes the last
  // camera plan chose.
  float shutter_qa = 170.0f;
  float shutter_qb = 350.0f;
  bool fast_pulldown = false;
  bool virtual_shutter = false;
  bool back_ramp = false;

  // Stops: the frame and move time at which the shoot stopped, the switches
  // of the camera's stop, and the external camera's ticks after a stop.
  float stopframe = 0.0f;
  float stoptime = 0.0f;
  std::int32_t zerostopflag = 0;
  std::int32_t fpdstop = 0;
  std::int32_t fpdstop2 = 0;
  std::int16_t extcam_stoptick = 0;
  std::int32_t extcam_extra = 0;
  float camera_posttime = 0.0f;
  std::int32_t tc_trigger = 0;  // timecode frame that triggers the move

  // The failure status planning leaves for the host reply (0: none).
  std::int16_t replystatus = 0;

  void reset() { *this = PlanState{}; }
};

}  // namespace tavix::root
