#pragma once
// The narrow interfaces through which the run-state machine, the per-tick
// evaluation and the tick loop reach work that lives elsewhere: run planning
// (go-to, pre-roll, stop and post-roll curves, zeroing), the position
// evaluators behind each EvalKind, and the devices of the tick (VTRs, film
// and external cameras, text display, live control, kinematics readouts).
// Every default does nothing and reports "nothing there", which is how a
// controller without those parts behaves. All of it runs on the tick thread.

#include <cstdint>
#include <optional>

#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// Run planning entry points used by the state machine.
class RunPlanning {
 public:
  virtual ~RunPlanning() = default;
  // Stops the run: plans the stop and sets the stopping state.
  virtual void stopmove(int /*arg*/) {}
  // Plans a stop or post-roll (emergency: full deceleration; end_of_shoot:
  // the normal post-roll after a completed shoot).
  virtual void compute_stop(int /*emergency*/, int /*end_of_shoot*/) {}
  // Starts the move from R_RRDY (timecode trigger, sync edge).
  virtual void startmove() {}
  // Stops the camera axis alone while the move goes on.
  virtual void stopcamera(int /*axis*/) {}
  // Runs the camera axis up to speed from now (during a go-to or a shoot).
  virtual void runcameraduringgoto(int /*axis*/) {}
  // Adds one more mimic axis to a mimic go-to that is running.
  virtual void othermimicgoto(int /*axis*/, int /*state*/) {}
  // Starts zeroing an axis; returns the tick-due report of its board work.
  virtual int zeroaxes(int /*axis*/) { return 0; }
  // Values the go-to planner prepared for the run (horizon, horizon roll,
  // crane angle) and the autofocus lens values become the values in force.
  virtual void take_run_values() {}
  // Prepares the mimic axes when a run becomes ready to shoot.
  virtual void mimic_init() {}
  // Rebuilds an axis's go-to curve from r_rtime to r_gotolen so it ends at
  // rest at `target` counts (mimic go-to following an encoder pot).
  virtual void retarget_goto(int /*axis*/, double /*r_rtime*/, float /*r_gotolen*/, std::int32_t /*target*/) {}
  // One tick of the zeroing and calibration states.
  virtual void zeroing_tick() {}
  // Puts back an axis's normal limits on its board after zeroing; returns
  // the tick-due report of the exchange.
  virtual int limits_normal(int /*axis*/) { return 0; }
};

// The curves behind each evaluator kind.
class AxisEvaluators {
 public:
  virtual ~AxisEvaluators() = default;
  // A tick's evaluation begins (the demand ring has just rotated); the
  // records and settings read now hold for every axis of the tick.
  virtual void begin_tick(const AxisTables& /*axes*/) {}
  // The axis's demand in counts at time t from the evaluator of that kind;
  // none leaves the axis's demand entry unwritten. An evaluator whose curve
  // does not cover t holds the axis where it is, and so does the mimic
  // evaluator without live input: that is the default for every kind.
  virtual std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) {
    (void)t;
    if (kind == EvalKind::None) return std::nullopt;
    return axes.cmd(axis, 1);
  }
  // The same answer written into `out` (left alone for none), for the
  // tick's loop over every axis: no optional to pack and unpack.
  virtual bool evaluate_to(EvalKind kind, int axis, double t, const AxisTables& axes, std::int32_t& out) {
    const std::optional<std::int32_t> v = evaluate(kind, axis, t, axes);
    if (v) out = *v;
    return v.has_value();
  }
  // Demand of an axis that a controller axis drives (mimic states 1, 2, 4).
  virtual std::optional<std::int32_t> mimic_follow(int axis, double /*t*/, const AxisTables& axes) {
    return axes.cmd(axis, 1);
  }
  // Drops the axis's cached move-curve segment.
  virtual void clear_cache(int /*axis*/) {}
  // The post-roll curve's first segment: its end time (seconds) when the
  // axis has a post-roll curve.
  virtual std::optional<double> postroll_first_end(int /*axis*/) { return std::nullopt; }
  virtual double postroll_value(int /*axis*/, double /*t*/) { return 0.0; }
  virtual double postroll_velocity(int /*axis*/, double /*t*/) { return 0.0; }
};

// Evaluators that answer some kinds themselves and hand every other question
// to the evaluators beneath them.
class ForwardingEvaluators : public AxisEvaluators {
 public:
  explicit ForwardingEvaluators(AxisEvaluators& inner) : inner_(inner) {}
  void begin_tick(const AxisTables& axes) override { inner_.begin_tick(axes); }
  std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) override {
    return inner_.evaluate(kind, axis, t, axes);
  }
  bool evaluate_to(EvalKind kind, int axis, double t, const AxisTables& axes, std::int32_t& out) override {
    return inner_.evaluate_to(kind, axis, t, axes, out);
  }
  std::optional<std::int32_t> mimic_follow(int axis, double t, const AxisTables& axes) override {
    return inner_.mimic_follow(axis, t, axes);
  }
  void clear_cache(int axis) override { inner_.clear_cache(axis); }
  std::optional<double> postroll_first_end(int axis) override { return inner_.postroll_first_end(axis); }
  double postroll_value(int axis, double t) override { return inner_.postroll_value(axis, t); }
  double postroll_velocity(int axis, double t) override { return inner_.postroll_velocity(axis, t); }

 protected:
  AxisEvaluators& inner_;
};

// Devices and live control read or driven during a tick, one interface per
// device or role; each default answers "nothing there". VTR numbers are 0
// (VTR 1) and 1 (VTR 2).

// Live control and the kinematics steps of the tick's preamble and readouts,
// the tracker and the hand-held box.
class LiveInputs {
 public:
  virtual ~LiveInputs() = default;
  virtual void live_inputs() {}
  virtual void xyz_control(int /*runstate*/) {}
  virtual void target_tracking(int /*runstate*/) {}
  virtual void cartesian_readout(int /*runstate*/) {}
  virtual void rtdata() {}
  virtual void record_live_moves() {}
  virtual void stop_live_recording(bool /*carts_too*/) {}
  virtual void zero_live_velocities() {}
  virtual bool live_override() { return false; }
  virtual double browse_filter(double /*old_velocity*/, double /*r_rtime*/) { return 0.0; }
  // Tracker input and hand-held box buttons of the input phase.
  virtual void tracker_step() {}
  virtual void hhb_buttons_step() {}
};

// The film camera: its speed over the move, and its serial link.
class FilmCamera {
 public:
  virtual ~FilmCamera() = default;
  virtual double camspeedratio(double /*t*/) { return 0.0; }
  virtual float varicamspeed(double /*t*/) { return 0.0f; }
  virtual int camera_link_mode() { return 0; }
  virtual int arri_stop() { return 0; }
  virtual int arri_status() { return 0; }
  virtual void arri_flush() {}
  virtual void arri_request() {}
  virtual bool arri_ready() { return false; }
  virtual void arri_setspeed(float /*fps*/) {}
  virtual void arri_setangle(float /*angle*/) {}
};

// The external camera.
class ExternalCamera {
 public:
  virtual ~ExternalCamera() = default;
  virtual void setextcamrun(int /*value*/) {}
  virtual bool extcam_stop_due(int /*ncycles*/) { return false; }
  virtual void extcam_stop() {}
  virtual void extcam_tick() {}
};

// The timecode reader: current frame and whether it is valid; timecode mode.
class TimecodeReader {
 public:
  virtual ~TimecodeReader() = default;
  virtual bool timecode_read(std::int32_t* /*frame*/) { return false; }
  virtual int timecode_mode() { return 0; }
};

// The robot links: waits (up to 60 ms) for the UDP robot's telegram, non-zero
// when it came; one tick of the EtherCAT robot; which axes a robot drives.
class RobotLink {
 public:
  virtual ~RobotLink() = default;
  virtual int kuka_tickwait() { return 1; }
  virtual void staubli_tick() {}
  // True once when the EtherCAT robot's timer has run a tick's cycles (it
  // paces the ticks then).
  virtual bool staubli_tick_due() { return false; }
  virtual bool isrobotaxis(int /*axis*/) { return false; }
};

// The text display device.
class TextDisplay {
 public:
  virtual ~TextDisplay() = default;
  virtual bool display_configured() { return false; }
  virtual void display_text(const char* /*text*/) {}
  virtual void display_frame(std::int32_t /*frame*/) {}
};

// The VTRs and the video-sync counters (ramp, sync) that the sync exchange
// counts down.
class VtrDevices {
 public:
  virtual ~VtrDevices() = default;
  virtual int sync_ramp_count() { return 0; }
  virtual int sync_count() { return 0; }
  virtual bool vtr_on(int /*vtr*/) { return false; }
  virtual bool vtr_still(int /*vtr*/) { return false; }
  virtual bool vtr_cuedone(int /*vtr*/) { return false; }
  virtual bool vtr_servolocked(int /*vtr*/) { return false; }
  virtual void vtr_inpoint(int /*vtr*/) {}
  virtual void vtr_outpoint(int /*vtr*/) {}
  virtual void vtr_cmd4130(int /*vtr*/, int /*value*/) {}
  virtual void vtr_cueup(int /*vtr*/) {}             // in point minus the VTR pre-roll
  virtual void vtr_cue_out(int /*vtr*/) {}           // cue to the out point
  virtual void vtr_cue_review(int /*vtr*/) {}        // review in point minus pre-roll
  virtual void vtr_play(int /*vtr*/) {}
  virtual void vtr_stop(int /*vtr*/) {}
  virtual void vtr_gettime(int /*vtr*/) {}
  virtual bool vtr_time_known(int /*vtr*/) { return false; }
  virtual bool vtr_at_outpoint(int /*vtr*/) { return false; }
  virtual std::int32_t vtr_syncticks() { return 0; }
  virtual void vtr_edit_if_due(int /*ncycles*/, bool /*on*/) {}
  virtual bool vtr_editon_due(int /*ncycles*/) { return false; }
  virtual void vtr_editon(int /*vtr*/) {}
  virtual void vtr_synctape() {}
  virtual void vtr_phasecorr() {}
  // The planner's side: the first VTR's pre-roll settings m and x, the
  // pre-roll preset (frames) and whether the tape then stands that far
  // before the VTR's in point.
  virtual void vtr_preroll_params(std::int32_t& m, std::int32_t& x) { m = x = 0; }
  virtual void vtr_setpreroll(int /*vtr*/, std::int32_t /*frames*/) {}
  virtual bool vtr_in_point_matches(int /*vtr*/, std::int32_t /*frames*/) { return true; }
};

// Every device and role in one object, for a part that serves them all (a
// test's fake devices).
class RunDevices : public LiveInputs,
                   public FilmCamera,
                   public ExternalCamera,
                   public TimecodeReader,
                   public RobotLink,
                   public TextDisplay,
                   public VtrDevices {};

// The frame bookkeeping and sub-tick trigger outputs that follow the
// run-state machine each tick.
class TriggerOutputs {
 public:
  virtual ~TriggerOutputs() = default;
  virtual void frame_step() {}
  // The frame bookkeeping's preparation of a run that becomes ready.
  virtual void run_prepare() {}
};

// The seams a tick uses, in one place. Null pointers take the defaults.
struct RunSeams {
  RunPlanning* planning = nullptr;
  AxisEvaluators* evals = nullptr;
  RunDevices* devices = nullptr;  // every role below from one object
  TriggerOutputs* triggers = nullptr;
  // One device or role each; null: the one in `devices`, else none there.
  LiveInputs* live = nullptr;
  FilmCamera* film_camera = nullptr;
  ExternalCamera* ext_camera = nullptr;
  TimecodeReader* timecode = nullptr;
  RobotLink* robot = nullptr;
  TextDisplay* display = nullptr;
  VtrDevices* vtrs = nullptr;
};

// The device roles of a RunSeams, each resolved: its own pointer, else the
// all-in-one `devices`, else a default that answers "nothing there".
struct DeviceRoles {
  explicit DeviceRoles(const RunSeams& s);
  LiveInputs& live;
  FilmCamera& film_camera;
  ExternalCamera& ext_camera;
  TimecodeReader& timecode;
  RobotLink& robot;
  TextDisplay& display;
  VtrDevices& vtrs;
};

// RunSeams with every null filled by a default object.
struct ResolvedSeams : DeviceRoles {
  explicit ResolvedSeams(const RunSeams& s);
  RunPlanning& planning;
  AxisEvaluators& evals;
  TriggerOutputs& triggers;
};

}  // namespace tavix::root
