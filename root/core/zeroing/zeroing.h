#pragma once
// Zeroing: finding an axis's reference (limit switch, datum or opto sensor,
// the encoder's zero-marker pulse, a slipping stop, the camera's shutter
// sensor) and setting its position register there, optionally followed by a
// move of the axis's `Zero Offset`. End-stop calibration (zero style 8)
// drives a lens axis at reduced current against both of its mechanical ends
// and sets its limits from the travel between them. One axis at a time; the
// run states 11-16, 22, 26, 27 and 49-52 carry it out tick by tick. Tick
// thread only.
//
// Units: positions and demands in counts, curve times in seconds on the run
// clock (reset to 0 at every step), velocities in counts per second.
//
// Board side: ZeroBoard. Axes on the "Dummy" pipe have a simulated sensor
// and marker (DummyZeroBoard), so every zero style runs the same states
// without hardware.

#include <array>
#include <cstdint>
#include <optional>

#include "root/core/plan/core_planner.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/cseg.h"

namespace tavix::root {

class TickMessageOps;

namespace zs {
enum ZeroState : std::int16_t {
  R_ZSEK = 11,  // seeking the sensor
  R_ZCNT = 12,  // counting zero markers
  R_ZFND = 13,  // sensor found, stopping
  R_ZMOV = 14,  // moving to zero
  R_ZFN2 = 15,  // reference reached
  R_ZCAM = 16,  // zeroing the camera
  R_ZEND = 22,  // end of zeroing
  R_OFFL = 26,  // moving off a sensor the axis started on
  R_OFLD = 27,  // moved off it
  R_CAL1 = 49,  // end-stop calibration: seeking the first end
  R_CAL2 = 50,  // first end found: zeroed there, current back up
  R_CAL3 = 51,  // seeking the second end
  R_CAL4 = 52,  // second end found: limits from the travel
};
}  // namespace zs

// Axis state word bits as the boards report them.
inline constexpr std::int32_t kZsTripped = 1 << 0;
inline constexpr std::int32_t kZsLimits = (1 << 1) | (1 << 3);
inline constexpr std::int32_t kZsSensor = 1 << 2;
inline constexpr std::int32_t kZsNoMarker = 0xFF;

// The seek curve's figures.
struct SeekCurve {
  float T = 0.5f;       // ramp time (whole seconds, at least 0.5)
  float accel = 0.0f;   // counts/s^2
  float vel = 0.0f;     // counts/s
  float dist = 0.0f;    // counts covered by the ramp
};
// Ramp up to `Zero Velocity` within `Maximum Acceleration` x `Preroll
// Factor`; a zero or non-finite acceleration takes the shortest ramp. The
// display scale must be non-zero (checked by the caller).
SeekCurve seek_curve(const Axisdata& a, bool reverse);

// An offset move that ends at rest after exactly `offset` counts: two or
// three phases of constant acceleration; empty when velocity or
// acceleration is not positive.
struct OffsetMove {
  CsegChain curve;
  std::int32_t ticks = 0;
};
OffsetMove offset_move(float from, float offset, float vel, float acc, float tick);

// The board work zeroing needs, per axis. Each operation returns the
// tick-due report of its exchange.
class ZeroBoard {
 public:
  virtual ~ZeroBoard() = default;
  // The axis's state word: bit 0 tripped, bit 2 sensor, bits 1 and 3
  // limits, bits 8-15 the zero-marker phase in 1/32 of the tick between the
  // demands three and two ticks back (0xFF: none).
  virtual std::int32_t state(int axis) = 0;
  // The axis's position register becomes `counts` where it stands; the
  // demand history moves with it so the axis does not jump.
  virtual int position_at(int axis, std::int32_t counts) = 0;
  virtual int limits_override(int axis) = 0;
  virtual int limits_normal(int axis) = 0;
  // The axis's record's parameters (current, trip limit) to its board.
  virtual int send_params(int /*axis*/) { return 0; }
  virtual int enable(int /*axis*/) { return 0; }
  virtual int disable(int /*axis*/) { return 0; }
  // The demand history taken back to where the axis measures.
  virtual int reset_history(int axis) = 0;
};

// Dummy-pipe axes simulated; axes on boards reached through the tick
// message operations of the board code.
//
// The simulated axis: its reference (limit for styles 1 and 6, sensor
// otherwise) is active from `Zero At` (display units) onwards in the
// direction of `Zero Velocity`; zero markers come every revolution, 4 x
// `Encoder Lines` counts (one frame for the camera), at whole multiples of
// it from where the axis started. Setting the position register keeps that
// physical frame.
class CoreZeroBoard final : public ZeroBoard {
 public:
  // `ops` null: the process's tick message operations (planning_seams()),
  // or none, read at each use.
  CoreZeroBoard(CoreState& s, TickMessageOps* ops = nullptr) : s_(s), ops_(ops) {}
  std::int32_t state(int axis) override;
  int position_at(int axis, std::int32_t counts) override;
  int limits_override(int axis) override;
  int limits_normal(int axis) override;
  int send_params(int axis) override;
  int enable(int axis) override;
  int disable(int axis) override;
  int reset_history(int axis) override;
  // Counts from the simulated axis's counts to its physical place.
  std::int32_t dummy_origin(int axis) const { return origin_[static_cast<std::size_t>(axis)]; }
  // Every simulated axis back at its own counts (a fresh system).
  void reset() { origin_.fill(0); }

 private:
  bool dummy(int axis) const;
  TickMessageOps& ops();
  CoreState& s_;
  TickMessageOps* ops_;
  std::array<std::int32_t, kMaxAxes> origin_{};
};

// The zeroing state machine.
class Zeroing {
 public:
  Zeroing(CoreState& s, ZeroBoard& board, Planner& planner) : s_(s), board_(board), planner_(planner) {}
  // Starts zeroing the axis (TM_ZEROAXIS); returns the tick-due report.
  int zeroaxes(int axis);
  // One tick of the zeroing states.
  void tick();
  // The zeroing curve at t (seconds) for the axis being zeroed.
  bool evaluate(int axis, double t, std::int32_t& out);
  // An end-stop calibration that did not finish (stopped, tripped, timed
  // out) gives the axis its own record back, full current, on its board.
  void restore_calibrated_axis();
  bool calibrating() const { return saved_.has_value(); }

 private:
  void reset_clock(std::int32_t ncycles = 0);
  void to_postroll();
  void trip();
  void timeout();
  // A tick whose state word the board did not answer: logged and counted
  // (a level the zeroing waits for shows again next tick); or, where the
  // lost word may have carried a zero marker, the zeroing ends under control
  // with that said (result 2).
  void no_reply();
  void fail_no_reply(const char* doing);
  void start_seek(bool reverse);
  void state_seek();
  void state_found();
  void state_count();
  void state_reached();
  void state_camera();
  void start_calibration();
  void state_calib_seek(bool second);
  void state_calib_first_end();
  void state_calib_second_end();
  // Holds the axis where it stalled: off and on again on its board, its
  // demand history at the measured position, every curve axis on mimic.
  void settle_at_end();
  float tt() const { return s_.timing.r_ticktime; }
  Axisdata& ax();

  CoreState& s_;
  ZeroBoard& board_;
  Planner& planner_;
  CsegChain curve_;
  const cseg* cache_ = nullptr;
  std::int32_t zero_ticks_ = 0;
  int missed_ = 0;  // state replies missed in a row
  std::int32_t markers_left_ = 0;
  std::array<std::int32_t, 2> marker_tick_{};
  std::int32_t offlim_tick_ = 0;
  double marker_pos_ = 0.0;
  bool note_offlim_ = true;
  bool on_limit_ = false;
  bool marker_seen_ = false;
  // End-stop calibration: the axis's record as it came, and where the
  // second seek started (counts).
  std::optional<Axisdata> saved_;
  int saved_axis_ = -1;
  std::int32_t was_at_ = 0;
};

// Run planning with zeroing: the planner's work plus the zeroing states.
class ZeroingRunPlanning final : public PlannerRunPlanning {
 public:
  // `planner` null: the process's planner.
  ZeroingRunPlanning(CoreState& s, ZeroBoard& board, Planner* planner = nullptr)
      : PlannerRunPlanning(s, planner), s_(s), board_(board) {}
  int zeroaxes(int axis) override { return zeroing().zeroaxes(axis); }
  void zeroing_tick() override { zeroing().tick(); }
  // The end of a zeroing's post-roll (a stop or a time-out) also ends an
  // unfinished end-stop calibration.
  int limits_normal(int axis) override {
    zeroing().restore_calibrated_axis();
    return board_.limits_normal(axis);
  }
  Zeroing& zeroing();

 private:
  CoreState& s_;
  ZeroBoard& board_;
  std::optional<Zeroing> zeroing_;
};

// The zeroing evaluator in front of the evaluators of every other kind.
class ZeroEvaluators final : public ForwardingEvaluators {
 public:
  ZeroEvaluators(ZeroingRunPlanning& zeroing, AxisEvaluators& inner) : ForwardingEvaluators(inner), z_(zeroing) {}
  std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) override {
    std::int32_t out = 0;
    if (kind == EvalKind::Zero) return z_.zeroing().evaluate(axis, t, out) ? out : axes.cmd(axis, 1);
    return inner_.evaluate(kind, axis, t, axes);
  }
  bool evaluate_to(EvalKind kind, int axis, double t, const AxisTables& axes, std::int32_t& out) override {
    if (kind == EvalKind::Zero) {
      if (!z_.zeroing().evaluate(axis, t, out)) out = axes.cmd(axis, 1);
      return true;
    }
    return inner_.evaluate_to(kind, axis, t, axes, out);
  }

 private:
  ZeroingRunPlanning& z_;
};

}  // namespace tavix::root
