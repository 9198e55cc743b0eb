#pragma once
// Per-axis position evaluators. When a move is prepared the core binds every
// axis to one evaluator (from its type, its mimic state, its role in the rig
// and the move's settings); every tick it asks that evaluator for the axis's
// demand in counts at the move clock.
//
// Units: demands are int32 counts; units = counts x the axis's internal
// scale (metres or radians); a conversion to counts truncates toward zero.
// An evaluator with nothing to play returns the axis's previous demand (the
// axis holds). A value that is not a number or lies beyond the int32 range
// never becomes a count: the axis holds and one log line names it.
//
// Threads: eval_settings, eval_roles and the EvalState set-up calls run at
// move preparation (host link, idle run states); the
// evaluators, varicamspeed and camspeedratio run on the tick thread, once per
// axis per tick, and allocate nothing.

#include <array>
#include <cstdint>
#include <span>

#include "common/axisdata.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "root/curves/cseg.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

// The evaluators.
enum class AxisEval : std::uint8_t {
  Mimic,       // mimic-controlled axis: follows its controller (live control)
  Curve,       // its move curve
  TT,          // target tracking's output
  MimicPlay,   // its recorded move
  Camera,      // the camera axis
  Shutter,     // shutter compensated for camera speed
  Iris,        // iris through the lens model
  Focus,       // focus through the lens model
  Zoom,        // zoom through the lens model
  Horizon,     // roll axis keeping the horizon level
  OuterArm,    // outer arm keeping the head level
  TrackFocus,  // track and focus axes of focus along a track
  Copy,        // copies another axis
  Aux,         // auxiliary camera-position axis under tracking
  Interaxial,  // stereo interaxial axis
  Preroll,     // its pre-roll curve (seconds)
  Postroll,    // its post-roll curve (seconds)
};
inline constexpr int kAxisEvalCount = 17;

// Capacities: fixed so nothing is allocated on the tick.
inline constexpr int kEvalAxes = 32;         // most axes a controller drives
inline constexpr int kNotionalCurves = 32;   // value curves of the move
inline constexpr int kEvalCartValues = 24;   // Cartesian values
inline constexpr int kEvalHeads = 8;         // heads of a multi-head rig

// Notional (value) curve numbers.
namespace notional {
inline constexpr int kMeasuredDistance = 0;
inline constexpr int kZoomValue = 1;
inline constexpr int kHorizonAngle = 2;
inline constexpr int kCameraSpeed = 3;
inline constexpr int kFstop = 4;
inline constexpr int kTrackReference = 8;  // focus along a track: reference distance
inline constexpr int kTrackSubject = 9;    // and subject distance
}  // namespace notional

// The move's settings that choose and drive the evaluators.
struct EvalSettings {
  std::int32_t tt_flag = 0;           // target tracking on
  std::int32_t warp_mode = 0;         // 2: curves play at speed map A's time
  std::int32_t focus_mode = 0;        // 1 measured distance, 2 tracking
  std::int32_t zoom_mode = 0;         // 1 field size, 2 focal length, 3/4 angle of view
  std::int32_t iris_mode = 0;         // non-zero: iris from an f-stop
  std::int32_t camera_mode = 0;       // 0..9 camera and exposure compensation
  std::int32_t transform_mode = 0;    // scaling mode (6 and 7 drive aux axes)
  float camspeed_percent = 0.0f;
  float base_fstop = 0.0f;
  float base_shutter = 0.0f;          // display units of the shutter axis
  float base_speed = 0.0f;            // frames a second; 0 disables compensation
  std::int32_t horizon_mode = 0;      // keep-horizon active value
  std::int32_t outer_arm_mode = 0;    // keep-head-level active value
  std::int32_t track_focus = 0;       // focus along a track active
  std::int32_t track_geometry = 0;
  std::int32_t mimic_offset_ticks = 0;
  std::int32_t mimic_adjust = 0;
  std::int32_t aux_offset = 0;
  std::int32_t stereo_right = 0;
};
// Reads the settings from the move record's words.
EvalSettings eval_settings(const Movedata& move);

// Axis numbers of the rig's roles that the evaluators use (-1 none).
struct EvalRoles {
  int roll = -1;
  int outer_arm = -1;
  int lift = -1;
  int pan = -1;
  int tilt = -1;
  int track = -1;      // the track axis of focus along a track
  int focus = -1;      // lens slot 0's focus axis
};
EvalRoles eval_roles(const Rigdata& rig, int focus_axis_slot0);

// The curves the evaluators keep besides the planned ones (move, pre-roll,
// post-roll: EvalInputs), and the search caches of the move curves. Whoever
// replaces or frees a chain clears the cache that may point into it.
struct EvalCurves {
  std::array<CsegChain, kEvalAxes> recorded;  // recorded (mimic) moves, move clock
  std::array<const cseg*, kEvalAxes> move_cache{};
  std::array<const cseg*, kEvalAxes> recorded_cache{};
  std::array<CsegChain, kNotionalCurves> notional;
  std::array<CsegChain, kEvalCartValues> cart;
  std::array<const cseg*, kEvalCartValues> cart_cache{};

  void clear_caches();
  void reset();  // frees every chain
};

// Values the camera-axis command and the run-camera command set.
struct EvalCamera {
  float base_speed = 0.0f;        // frames a second
  std::int32_t run_mode = 0;      // bit 0: the camera runs at speed
  bool run_alone = false;         // the camera is being run on its own
  float last_speed = 0.0f;        // last camera speed camspeedratio took
};

// Values kept for reporting while shooting.
struct EvalReport {
  float horizon = 0.0f;           // horizon angle in force
  float horizon_second = 0.0f;    // the roll model's second output
  float outer_arm_curve = 0.0f;
  float track_reference = 0.0f;
  float track_subject = 0.0f;
};

// Everything the evaluators keep: one per core, reset with it.
struct EvalState {
  EvalCurves curves;
  std::array<float, kEvalAxes> demand_units{};
  std::array<float, kEvalAxes> tracking_output{};       // target tracking, units
  std::array<float, kEvalHeads> tracking_focus_counts{};  // target tracking, per head
  std::array<float, kEvalCartValues> tracking_cart{};    // Cartesian values this tick
  std::array<float, kEvalAxes> mimic_adjust{};           // accumulated, counts
  EvalCamera camera;
  EvalReport report;
  // Axes whose evaluator met a value no count can hold (logged once).
  std::array<std::uint8_t, kEvalAxes> bad_value_logged{};

  // A move is prepared: caches, mimic adjustments and the once-only logs
  // start again.
  void prepare_move();
  void reset();
};

// What target tracking, the horizon roll model and live control give the
// evaluators. Each default answers as if that part were absent.
class EvalServices {
 public:
  virtual ~EvalServices() = default;
  // Speed map A at t (the warped time of tracking); t without tracking.
  virtual double warped_time(double t) { return t; }
  // The roll that keeps the horizon level at these angles (radians); 0 and
  // a second output of 0 without the roll model.
  virtual float horizon_roll(float pan, float tilt, float roll, float arm, float outer,
                             float horizon, float* second) {
    (void)pan, (void)tilt, (void)roll, (void)arm, (void)outer, (void)horizon;
    if (second) *second = 0.0f;
    return 0.0f;
  }
  // This tick's live adjustment of a recorded move and its velocity (counts).
  virtual float live_adjust(int /*axis*/) { return 0.0f; }
  virtual float adjust_velocity(int /*axis*/) { return 0.0f; }
  // Demand of a mimic-controlled axis; none keeps the previous demand.
  virtual bool mimic_controlled(int /*axis*/, double /*t*/, std::int32_t& /*counts*/) {
    return false;
  }
  // The live value of target-tracking Cartesian value `value` in mimic
  // (learning or driven) at move time t, from the value `tracked` that
  // tracking computed; false: none, the value keeps the live table's.
  virtual bool cartmimic(int /*value*/, double /*t*/, float /*tracked*/, float& /*out*/) { return false; }
};

// The core's records and tick values the evaluators read.
struct EvalInputs {
  std::span<const Axisdata> axis;                // one record per axis
  // The planned curves, one chain per axis (at least as many as records):
  // the move (move clock), the pre-roll and the post-roll (seconds).
  std::span<const CsegChain> move_curve, preroll_curve, postroll_curve;
  float camera_base_speed = 0.0f;                // frames a second
  const std::int32_t* prev_demand = nullptr;     // previous tick's demand per axis
  std::span<const std::int16_t> mimic_state;     // per axis
  std::span<const std::int16_t> cart_mimic_state;
  const Movedata* move = nullptr;
  const Rigdata* rig = nullptr;
  const LensModel* lens0 = nullptr;              // lens slot 0
  int camaxis = -1;
  float tick_s = 0.02f;                          // tick period, seconds
  int tick_in_second = 1;                        // 0 on the first tick of a second
  int runstate = 0;
  float gate = 0.0254f;                          // camera gate width, metres
};

// One evaluation pass: state, inputs, settings and roles read once.
struct EvalContext {
  EvalState* st;  // never null
  EvalInputs in;
  EvalSettings set;
  EvalRoles roles;
  EvalServices* svc = nullptr;  // null: every service absent
};
// Builds a context: settings and roles from the move and rig records.
EvalContext make_eval_context(EvalState& st, const EvalInputs& in, int focus_axis_slot0,
                              EvalServices* svc);

// ---- The evaluators (tick). Each returns the axis's demand in counts.
std::int32_t eval_curve(EvalContext& c, int axis, double t);
std::int32_t eval_tt(EvalContext& c, int axis, double t);
std::int32_t eval_mimicplay(EvalContext& c, int axis, double t);
std::int32_t eval_preroll(EvalContext& c, int axis, double t);
std::int32_t eval_postroll(EvalContext& c, int axis, double t);
std::int32_t eval_camera(EvalContext& c, int axis, double t);
std::int32_t eval_shutter(EvalContext& c, int axis, double t);
std::int32_t eval_iris(EvalContext& c, int axis, double t);
std::int32_t eval_focus(EvalContext& c, int axis, double t);
std::int32_t eval_zoom(EvalContext& c, int axis, double t);
std::int32_t eval_horizon(EvalContext& c, int axis, double t);
std::int32_t eval_outerarm(EvalContext& c, int axis, double t);
std::int32_t eval_trackfocus(EvalContext& c, int axis, double t);
std::int32_t eval_copy(EvalContext& c, int axis, double t);
std::int32_t eval_aux(EvalContext& c, int axis, double t);
std::int32_t eval_interaxial(EvalContext& c, int axis, double t);
// The mimic-controlled axis: live control's demand, else it holds.
std::int32_t eval_mimic(EvalContext& c, int axis, double t);

// The evaluator `e` of an axis; an axis outside the records holds nothing
// and gives 0.
std::int32_t evaluate_axis(EvalContext& c, AxisEval e, int axis, double t);

// Camera speed (frames a second) at move clock t: the camera's base speed
// moved by its mimic controller or recorded move, or the camera-speed curve,
// times the move's speed percentage.
float varicamspeed(EvalContext& c, double t);
// Ratio of move time to camera frames at t (the run clock's step scale).
float camspeedratio(EvalContext& c, double t);

}  // namespace tavix::root
