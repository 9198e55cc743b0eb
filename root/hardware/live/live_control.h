#pragma once
// Live control: every tick each axis takes a demand from the hand-held box
// (grip stick, joystick or up/down keys), from its mimic controller, or from
// the host's external demand, and turns it into a live velocity under the
// axis's velocity, acceleration and jerk limits and its soft limits. The
// hand-held run position (`hhbrunpos`) integrates that velocity into the
// axis's demand and walks axes to a move-to target. Browsing moves the move
// clock by the browse axis's demand.
//
// Hold to run: a demand lasts only while what holds it is there. The box's
// keys and sticks are read as state every tick (a tick without the box's
// reply reads every key released and every stick at rest); the host's
// external demands, move-to targets and limit override are dropped when the
// host link has been silent for `kHostSilenceMs`; a box switched off gives no
// demand. With no demand an axis brakes under its `HHB Acceleration`.
//
// An axis's live velocity builds only while its demand position is made from
// it: an axis on its move curve (a browse, a run, a go-to) rests, so a key or
// browse demand held during a run leaves nothing to drift on when the run
// stops; back under hand-held positioning it starts from rest.
//
// All on the tick thread; the external demands are written by the host link
// (CMD_MOVE_AXIS) and read here without a lock, one float at a time.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "common/blank.h"

#include "root/core/commands/run_commands.h"
#include "root/core/state/run_state_seams.h"
#include "root/curves/axis_eval.h"
#include "root/curves/kinematics.h"
#include "root/hardware/live/hhb_box.h"

namespace tavix::hw {

// The host's polls come every 100 ms: five missed ones and it is gone.
inline constexpr std::int64_t kHostSilenceMs = 500;

// A live step's pieces, on display units (free functions for their tables).
struct LiveLimits {
  double dt = 0.02;
  bool override_on = false;
};
double jerkstep(double dt, double J, double Amax, double Vmax, double v, double a, double t);
double softlimit(const LiveLimits& l, double n, double p, double c, float minlim, float maxlim, double Amax);
double trapezoid(double x, double a, double b, double c, double d);
// The speed factor as live control uses it: above 0.92 it is 0.99.
float capped_speed(float v);

class LiveControl final : public root::LiveInputs, public root::EvalServices {
 public:
  // `inner` answers the roles live control does not (the Cartesian readout,
  // target tracking, recording); `moves` holds the host's external demands.
  LiveControl(root::CoreState& s, HhbBox& box, root::MoveByCommand& moves, root::LiveInputs* inner)
      : s_(s), box_(box), moves_(moves), inner_(inner) {}

  // LiveInputs.
  void live_inputs() override;
  void xyz_control(int runstate) override;
  void target_tracking(int runstate) override { if (inner_) inner_->target_tracking(runstate); }
  void cartesian_readout(int runstate) override { if (inner_) inner_->cartesian_readout(runstate); }
  void rtdata() override { if (inner_) inner_->rtdata(); }
  void record_live_moves() override;
  void stop_live_recording(bool carts) override;
  void zero_live_velocities() override;
  bool live_override() override { return limitoverride_; }
  double browse_filter(double old_velocity, double r_rtime) override { return browserate(old_velocity, r_rtime); }
  void tracker_step() override { if (inner_) inner_->tracker_step(); }
  void hhb_buttons_step() override;

  // EvalServices: the position of an axis under hand-held or mimic control.
  bool mimic_controlled(int axis, double t, std::int32_t& counts) override;

  // The followers of an axis under hand-held control: the roll that keeps
  // the horizon level and the outer arm that keeps the head upright, both
  // following the axes they are made from each tick (they stop when those
  // stop); the operator's jog of the follower itself moves its offset.
  // None: the axis is not following (hand-held as any other).
  std::optional<std::int32_t> horizonfollow(int axis);
  std::optional<std::int32_t> outerarmfollow(int axis);
  // Focus along a track: the track and the focus axis follow the reference
  // distance and the subject distance that their own sticks move
  // (trackfocuslive, each tick); they start from where the axes stand.
  void trackfocuslive();
  std::optional<std::int32_t> trackfocusfollow(int axis);
  // A zoom axis under the zoom live mode: it keeps the master head's zoom's
  // fraction of its range, or frames the live field size at its head's
  // distance (mode 1, by its lens control kind), frames the master's field size at its
  // own head's distance (mode 2) or frames the live angle of view (mode
  // 3). None: hand-held as any axis.
  std::optional<std::int32_t> zoomfollow(int axis);

  // Cartesian joystick control (tick thread): the nine Cartesian demands of
  // the tick turned into velocities under the Cartesian records' limits and
  // the guards of the target-tracking axes, and the Cartesian values moved
  // by them in the frame of the Cartesian mode. The rig's inverse
  // kinematics then turn the values into the axes' positions (xyz_control),
  // which the hand-held positions take.
  void cartjoy();
  // The camera's roll against the horizon (radians).
  float camroll();
  // The inverse kinematics of this tick's Cartesian values; false when the
  // rig cannot take them (the values go back to the last good ones and the
  // Cartesian motion stops).
  bool solve_cartesian();
  // Cartesian mode 9: the values follow the real-time input's scaled pose
  // (blended in from where they stood while the input's go-to runs), and
  // the sticks trim the real-time scaling: the pan rate turns it about the
  // camera, X, Y and Z shift it along the pose's pan. `V` holds each slot's
  // travel this tick.
  void follow_input(const std::array<double, 9>& V);
  // Where mode 9 reads the real-time input (null: the process's input).
  void set_rt_input_for_test(const struct RtIncoming* in) { rt_for_test_ = in; }
  float cartdemand(int slot) const { return cartdemand_[static_cast<std::size_t>(slot)]; }
  float cartvel(int slot) const { return cartvel_[static_cast<std::size_t>(slot)]; }
  float cartacc(int slot) const { return cartacc_[static_cast<std::size_t>(slot)]; }
  void set_cartdemand_for_test(int slot, float v) { cartdemand_[static_cast<std::size_t>(slot)] = v; }
  void set_kinematics_for_test(const std::array<float, root::kMaxAxes>& units, const root::HeadDistances& heads) {
    kinout_ = units;
    kin_heads_ = heads;
    kin_valid_ = true;
  }
  // The kinematics output of an axis (internal units) while valid.
  std::optional<float> kinematics_output(int axis) const;

  // The target-tracking Cartesian values in mimic learn driven live: each
  // tick every value takes its tracking value, and those in mimic learn
  // without a controller of their own move by the stick of the axis that
  // plays their part (the track or extend for X, the lift for Z, pan and
  // tilt for the angles), under their Cartesian record's limits.
  void cartlive();
  // A run that becomes ready to shoot: the values start from the tracking
  // values at the run's start, and are driven live when one is learning; a
  // value driven by its controlling axis takes that axis's present demand
  // as its offset (in mimic state 1 less the tracking value, so it starts
  // where tracking has it).
  void cart_mimic_init();
  // The mimic value of target-tracking Cartesian value i (mimic state 1 or
  // 2) from the value `tracked` that tracking computed this tick: driven by
  // its controlling axis (position or velocity controller mode), the
  // controller's travel since the run started times the record's mimic
  // scaling, in state 1 as the value itself, in state 2 added to its curve;
  // without one, the stick's live value (state 1) or the curve plus the
  // stick's travel since the run started (state 2). The result is also the
  // value's live value, which the recording takes. Tick thread.
  float cartmimic(int i, float tracked);
  bool cartmimic(int value, double t, float tracked, float& out) override;
  double cartoffset(int i) const { return cartoffset_[static_cast<std::size_t>(i)]; }
  double cartstart(int i) const { return cartstart_[static_cast<std::size_t>(i)]; }

  // The pieces (tick thread).
  void livetick();
  float hhbdemand(int axis);
  // A mimic controller used as a throttle (its position: Speed Boat) or as
  // a speed source (its speed: Encoder Vel.), as a fraction of the axis's
  // velocity; 0 with no controller.
  double boatdemand(int axis);
  double encveldemand(int axis);
  void liveaxis(int axis, double demand, bool fromcontroller, std::int32_t pos_counts);
  double master_guard(int axis, double demand);
  void followpos(int axis, double target);
  // The followers' variant: no grip dynamics, and near its target velocity
  // the axis changes speed gently (by the Cartesian mode), so the axes of
  // several heads walk to their kinematics' positions together.
  void followpos2(int axis, double target);
  std::int32_t hhbrunpos(int axis);
  double browserate(double step, double position);
  // One tick's travel of the live velocity, counts; the axis is then under
  // hand-held positioning for this tick.
  std::int32_t liveinc(int axis);

  float livevel(int axis) const { return livevel_[static_cast<std::size_t>(axis)]; }
  float liveacc(int axis) const { return liveacc_[static_cast<std::size_t>(axis)]; }
  std::uint32_t limitstate(int axis) const { return limitstate_[static_cast<std::size_t>(axis)]; }
  // The recorder of live moves (null: the roles beneath record).
  void set_recorder(class LiveRecorder* r) { recorder_ = r; }
  // The process's host link was last heard `ms` ago (tests set it).
  void set_host_silence_for_test(std::int64_t ms) { silence_override_ = ms; }

 private:
  bool box_on() const { return s_.run.hhb_on != 0; }
  bool first_tick_of_second() const;
  float speed();
  // Drops what the host holds when it has gone silent.
  void host_watch();

  // What followpos holds for its one live step: speed 1 and the pinned limits.
  struct FollowOverrides {
    bool active = false;
    bool speed_one = false;
    bool second = false;  // followpos2's step
    float min = 0.0f;
    float max = 0.0f;
  };

  root::CoreState& s_;
  HhbBox& box_;
  root::MoveByCommand& moves_;
  root::LiveInputs* inner_;
  class LiveRecorder* recorder_ = nullptr;
  std::array<float, root::kMaxAxes> livevel_{};
  std::array<float, root::kMaxAxes> liveacc_{};
  std::array<double, root::kMaxAxes> livefrac_{};  // the part of a count the last tick's travel left over
  std::array<std::uint32_t, root::kMaxAxes> limitstate_{};
  float joydeadband_ = 5.0f;
  float joyrange_ = 10.0f;
  bool limitoverride_ = false;
  bool joywarned_ = false;
  double browseprev_ = 0.0;
  bool host_dropped_ = false;
  bool link_dropped_ = false;  // the board link's fault dropped the host's demands
  std::int64_t silence_override_ = -1;
  FollowOverrides fo_;
  bool second_step_ = false;  // followpos2 is stepping
  // The followers' offsets from their own jogs, internal units.
  double roll_offset_ = 0.0;
  double outer_offset_ = 0.0;
  float horizon_memory_ = blank_float();
  // Focus along a track: reference A and subject B (internal units), their
  // velocities, and whether they stand for the axes.
  double tf_a_ = 0.0, tf_b_ = 0.0, tf_va_ = 0.0, tf_vb_ = 0.0;
  bool tf_valid_ = false;
  // Set by liveinc when an axis's position took its live travel since the
  // last live pass; an axis without it rests in the next pass.
  std::array<std::atomic<bool>, root::kMaxAxes> integrated_{};

  // Cartesian control: the tick's demands, the values' velocities and
  // accelerations, the last good values and the camera point of the tick
  // before; the kinematics output of every axis (internal units) and
  // whether it stands for the present Cartesian values.
  static constexpr std::size_t kCartSlots = 16;
  std::array<float, kCartSlots> cartdemand_{};
  std::array<float, kCartSlots> cartvel_{};
  std::array<float, kCartSlots> cartacc_{};
  std::array<float, kCartSlots> cartgood_{};
  // Mode 9's blend from where the values stood when the input's go-to began.
  std::array<float, kCartSlots> blend_start_{};
  bool blend_started_ = false;
  const struct RtIncoming* rt_for_test_ = nullptr;
  // Mimic of the tracking values: the controlling axis's demand when the
  // run started (counts; state 1 less the start value over the scaling),
  // and the stick's travel added to a state-2 value's curve.
  std::array<double, kCartSlots> cartoffset_{};
  std::array<double, kCartSlots> cartstart_{};
  // The value's controlling axis when its record has a controller mode
  // (1 position, 2 velocity) and the axis exists; -1 none.
  int cart_controller(std::size_t i) const;
  std::array<float, 3> prevcam_{};
  float prevpan_ = blank_float();
  std::array<float, root::kMaxAxes> kinout_{};
  // Each head's target distance from the last solve (blank: none).
  root::HeadDistances kin_heads_{};
  // The hand-held position of an axis of a rig of several heads under
  // Cartesian control, and of an auxiliary axis that mirrors the camera.
  std::optional<std::int32_t> several_heads_runpos(int axis, std::int32_t prev);
  bool kin_valid_ = false;
  // The tick the hand-held positions last took the kinematics output: a
  // gap means the axes moved on curves meanwhile (a run, a go-to), and the
  // Cartesian values start again from where the axes stand.
  std::int64_t kin_last_use_ = -2;
  bool cart_blank_logged_ = false;
  bool reseed_pending_ = false;  // an axis walked to a move-to target: the Cartesian values start from the axes
  void cart_stop();
  // The Cartesian values again from where the axes stand (their forward
  // kinematics), at rest.
  void reseed_cartesian();
  // The SpaceMouse's value for a Cartesian slot (0: none, or not set up).
  float spacemouse_value(int slot) const;
};


}  // namespace tavix::hw
