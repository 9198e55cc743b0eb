// Mimic control of the axes and Cartesian axes switched on and off.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_ops_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"

namespace tavix::link {

namespace {

constexpr int kCarts = 24;
constexpr int kEncoderPot = 4;       // the Mimic Type that waits for its axis to be engaged
constexpr int kMimicTaken = 59;      // the controller has taken the axes under mimic control
constexpr int kMimicRefused = 10;

// The smallest of the three sizes bounds the axis loops, so an axis below it has both a flag and a
// table record; with no flags kept it is 0 and those loops send nothing.
int axis_count() {
  const int configured = link_state().settings.configured_axes;
  const int kept = static_cast<int>(jobs::job_state().mimic_flags.size());
  return std::min({configured, kept, kAxisTableSize});
}

// An axis without a flag reads as 0. The camera axis relies on this, as it is checked against the
// table size only and not against axis_count().
int axis_setting(int axis) {
  const auto& flags = jobs::job_state().mimic_flags;
  return axis >= 0 && axis < static_cast<int>(flags.size()) ? flags[static_cast<std::size_t>(axis)] : 0;
}

int cart_setting(int cart) {
  const auto& flags = jobs::job_state().mimic3d_flags;
  return cart >= 0 && cart < static_cast<int>(flags.size()) ? flags[static_cast<std::size_t>(cart)] : 0;
}

// Does no range check: the axis must lie in the table, which axis_count() and the camera's own
// check see to.
const Axisdata& axis_record(int axis) { return axis_table_state().table[static_cast<std::size_t>(axis)]; }

// The length is bounded by the array, so a name that fills it without a terminating zero is still
// read correctly.
std::string axis_name(int axis) {
  const auto& n = axis_record(axis).name;
  return std::string(n.data(), strnlen(n.data(), n.size()));
}

// An unset service counts as mode 0: that matches neither tracking check in cart_fault, but it
// does report axes 9 to 11, whose roll mode must be 3.
int call_mode(const std::function<int()>& f) { return f ? f() : 0; }

// Logs a Cartesian axis that its control mode does not let mimic; true when
// it is such an axis.
bool cart_fault(int cart, int state) {
  if (state == 0) return false;
  const RunOpsServices& s = run_ops_services();
  const int tracking = call_mode(s.target_tracking_mode);
  if ((cart == 6 || cart == 7) && tracking == 1) {
    log_info("Assigning Cartesian Pan or Tilt to mimic when in Normal Target Tracking is invalid\n");
    return true;
  }
  if (cart >= 3 && cart <= 5 && tracking == 2) {
    log_info("Assigning a Cartesian Target axis to mimic when in Pan/Tilt Target Tracking is invalid\n");
    return true;
  }
  if (cart >= 9 && cart <= 11 && call_mode(s.roll_mode) != 3) {
    log_info("Assigning Cartesian Up point axis to mimic when not in Roll Up is invalid\n");
    return true;
  }
  return false;
}

void mimic_learn_moving_box() {
  link_host().error_box("  All Mimic Controller Axes must be stationery \n       when switching on Mimic Learn.");
}

// A refused axis: mimic goes off again and the refusal is shown.
int axis_refused(int axis, std::uint16_t status) {
  (void)togglemimic(0);
  if (status == 65) {
    float pos = 0.0f;
    (void)ctl_get_axis_position(1, axis, &pos);
    const Axisdata& r = axis_record(axis);
    char text[256];
    std::snprintf(text, sizeof text, " Axis %s is outside of its range of travel.\n Curr %4.3f, Max %4.3f, Min %4.3f",
                  axis_name(axis).c_str(), static_cast<double>(pos), static_cast<double>(r.max_limit),
                  static_cast<double>(r.min_limit));
    link_host().error_box(text);
  } else if (status == 38) {
    mimic_learn_moving_box();
  } else {
    log_info("Setting mimic state on axis %d failed %d \n", axis, status);
  }
  return status;
}

int mimic_taken_over() {
  log_info("This code should not be executed Runctrl.c togglemimic line %d\n", __LINE__);
  ops_start_status_timer();
  set_job_status(4);
  return 0;
}

// Sends one axis's state; 0 to go on, else what togglemimic returns
// (`done` set when it is not a failure).
int switch_axis_on(int axis, int state, std::vector<int>& encoder_pots, bool& done) {
  // Only state 1 is put off until mimic_on has sent everything else; states 0, 2, 3 and 4 go out
  // at once even for this type.
  if (state == 1 && axis_record(axis).mimic_type == kEncoderPot) {
    encoder_pots.push_back(axis);
    return 0;
  }
  const std::uint16_t status = ctl_set_axis_mimic_state(axis, static_cast<i16>(state));
  if (status == 0) return 0;
  // Set for a refusal and a takeover alike. A takeover returns 0, so the result alone would not
  // tell mimic_on to stop.
  done = true;
  if (status == kMimicTaken) return mimic_taken_over();
  return axis_refused(axis, status);
}

// Order matters: the other axes, then the camera, the Cartesian axes, and last the queued encoder
// pots. A refusal before the last stage switches everything off again and returns its status; a
// takeover there returns 0 with the rest unsent.
int mimic_on() {
  std::vector<int> encoder_pots;
  bool done = false;
  const int cam = axis_table_state().camera_axis;
  const int n = axis_count();
  for (int axis = 0; axis < n; ++axis) {
    if (axis == cam) continue;
    const int setting = axis_setting(axis);
    // Settings outside 1 to 4 are sent as 0, so 5 or -1 switches mimic off for that axis.
    const int state = setting >= 1 && setting <= 4 ? setting : 0;
    const int result = switch_axis_on(axis, state, encoder_pots, done);
    if (done) return result;
  }
  if (cam >= 0 && cam < kAxisTableSize) {
    // With mimic_camera off the camera still gets a send, of state 0, whatever its flag says.
    const int setting = run_ops_settings().mimic_camera ? axis_setting(cam) : 0;
    const int state = setting >= 1 && setting <= 4 ? setting : 0;
    const int result = switch_axis_on(cam, state, encoder_pots, done);
    if (done) return result;
  }
  bool fault = false;
  if (!jobs::job_state().mimic3d_flags.empty()) {
    for (int cart = 0; cart < kCarts; ++cart) {
      const int setting = cart_setting(cart);
      const int state = setting >= 1 && setting <= 3 ? setting : 0;
      // cart_fault stands first so that it runs, and logs, for each Cartesian axis; with the
      // operands swapped, the first fault would silence the later ones. A fault does not hold back
      // the state, which is sent below.
      fault = cart_fault(cart, state) || fault;
      const std::uint16_t status = ctl_set_cart_mimic_state(cart, static_cast<i16>(state));
      if (status != 0) {
        (void)togglemimic(0);
        if (status == 38) {
          mimic_learn_moving_box();
        } else {
          log_info("Setting mimic state on axis %d failed %d \n", cart, status);
        }
        return status;
      }
    }
  }
  // Each queued axis had state 1, so 1 is sent here without reading its setting again.
  for (std::size_t i = 0; i < encoder_pots.size(); ++i) {
    const int axis = encoder_pots[i];
    if (!axis_engaged(axis)) {
      log_info("Skipping setting axis %d to mimic %d, it is OFF\n", axis, 1);
      continue;
    }
    const std::uint16_t status = ctl_set_axis_mimic_state(axis, 1);
    // Here a takeover status counts as accepted and the loop goes on, unlike in switch_axis_on.
    if (status != 0 && status != kMimicTaken) {
      // Warns for the refused axis and those queued after it: with 2, 5 and 7 queued and 5
      // refused, boxes appear for 5 and 7 while 2 stays on. Nothing is switched off, and the
      // result is 0.
      for (std::size_t j = i; j < encoder_pots.size(); ++j) {
        link_host().warning_box("Mimic not turned on for Encoder\n pot axis " + axis_name(encoder_pots[j]));
      }
      ops_start_status_timer();
      set_job_status(4);
      return 0;
    }
  }
  if (fault) {
    link_host().warning_box(
        "One or more Cartesian axes have incorrectly been assigned to Mimic\n based on the Roll Control or Target "
        "Tracking mode\n Check the output file for details");
  }
  return 0;
}

// Settings 1 to 3 become 3 and 4 stays 4, so an axis with a mimic setting is not sent 0; for
// example 2 gives 3, while 5 gives 0.
int off_state(int setting) {
  if (setting <= 0) return 0;
  if (setting <= 3) return 3;
  return setting == 4 ? 4 : 0;
}

// Send results are dropped, so one failing axis does not keep the others from being switched. It
// never calls togglemimic, which lets the refusal paths call togglemimic(0) without looping.
void mimic_off() {
  log_level(6, "Turning mimic off\n");
  const int cam = axis_table_state().camera_axis;
  const int n = axis_count();
  for (int axis = 0; axis < n; ++axis) {
    if (axis != cam) (void)ctl_set_axis_mimic_state(axis, static_cast<i16>(off_state(axis_setting(axis))));
  }
  if (cam >= 0 && cam < kAxisTableSize) (void)ctl_set_axis_mimic_state(cam, static_cast<i16>(off_state(axis_setting(cam))));
  if (jobs::job_state().mimic3d_flags.empty()) return;
  for (int cart = 0; cart < kCarts; ++cart) {
    const int setting = cart_setting(cart);
    const int state = setting >= 1 && setting <= 3 ? 3 : 0;
    (void)cart_fault(cart, state);
    (void)ctl_set_cart_mimic_state(cart, static_cast<i16>(state));
  }
}

}  // namespace

int togglemimic(int on) {
  // Applies to switching off as well: once a takeover has set job status 4, both directions are
  // refused until the status is 0 again.
  if (job_status() != 0) return kMimicRefused;
  if (on == 0) {
    // The axes come to rest before their mimic states change; the window
    // keeps its messages while this waits (at most about 0.1 s).
    for (int i = 0; i < 100 && ops_run_state() != runstate::kStop; ++i) ops_wait(1);
    // Reached after 100 waits even if the run state is not yet stop.
    mimic_off();
    return 0;
  }
  return mimic_on();
}

// Only settings 1 and 2 count; 3, the state mimic_off sends for settings 1 to 3, and 4 do not.
bool axis_mimic_assigned() {
  for (const std::int32_t s : jobs::job_state().mimic_flags) {
    if (s == 1 || s == 2) return true;
  }
  return false;
}

bool cart_mimic_assigned() {
  const auto& flags = jobs::job_state().mimic3d_flags;
  // Flags past the 24 Cartesian axes are ignored, as they are never sent either.
  for (std::size_t i = 0; i < flags.size() && i < static_cast<std::size_t>(kCarts); ++i) {
    if (flags[i] == 1 || flags[i] == 2) return true;
  }
  return false;
}

}  // namespace tavix::link
