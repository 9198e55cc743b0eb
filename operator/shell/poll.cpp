#include "operator/shell/poll.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/startup.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/window.h"

namespace tavix::shell {

namespace {

int job_status() {
  const PollServices& s = poll_services();
  return seam::ask(s.job_status, "PollServices::job_status", 0);
}
void set_job_status(int v) {
  const PollServices& s = poll_services();
  seam::run(s.set_job_status, "PollServices::set_job_status", v);
}

// Watchdog: the controller left the idle states while the program follows no run.
void watchdog(ui::Window& main, PollState& p) {
  if (p.last_run_status <= 1 || job_status() != 0) return;
  const int state = p.last_run_status;
  if (state < 60) {
    log_info("Tavix is not in a run state, but root is in state %d - %s - press stop\n", state,
             run_status_names[static_cast<std::size_t>(state)]);
  } else {
    log_info("Tavix is not in a run state, but root is in state %d press stop\n", state);
  }
  set_job_status(1);
  const PollServices& s = poll_services();
  if (s.start_status_timer) {
    s.start_status_timer();
  } else {
    main.set_timer(TIMER_RUN_STATUS, 100);
  }
}

void axis_trip(PollState& p, int axis, bool tripped) {
  const PollServices& s = poll_services();
  const storage::MainSettings& cfg = storage::main_settings();
  AxisTables& t = axis_tables();
  const auto i = static_cast<std::size_t>(axis);
  // An axis the name table leaves unnamed is told by its number.
  const std::string name = i < t.names.size() && !t.names[i].empty() ? t.names[i] : std::to_string(axis + 1);
  const int camera = seam::ask(s.camera_axis, "PollServices::camera_axis", -1);
  if (axis == camera) {
    if (p.camera_tripped != static_cast<int>(tripped)) {
      p.camera_tripped = tripped;
      log_level(5, "Camera has changed state \n");
      // The reading keeps the camera's state as the rest of the pass sees it.
      if (i < p.readings.status1.size()) {
        std::int16_t& word = p.readings.status1[i];
        word = static_cast<std::int16_t>(tripped ? (word & ~1) : (word | 1));
      }
    }
    p.last_tripped[i] = tripped;
    return;
  }
  if (p.last_tripped[i] == static_cast<int>(tripped)) return;
  // The first reading only learns the axis' state: an axis found off then
  // was never seen engaged, so it has not tripped out. The hard axes that
  // raise the system's count to its least are never engaged, and a run may
  // already be under way at the first poll (one started in the 1.5 s
  // before it).
  if (p.last_tripped[i] == kTripNotSeen) {
    p.last_tripped[i] = tripped;
    return;
  }
  // The run state is this pass's: asking again for each tripped axis would
  // hold the window on a slow controller.
  std::int16_t inactive = 0;  // 1: the axis takes no part in the move
  if (controller().get_axis_active(axis, &inactive) != 0) return;
  if (p.pass.info_status != 0) return;
  const int state = p.last_run_status;
  // Only an axis going off trips out: one coming on during a run stops nothing.
  if (tripped && inactive == 0 && (state == 5 || state == 6 || state == 7)) {
    const bool stop_on_limit = i < t.records.size() && t.records[i].limit_stop != 0;
    if (cfg.LimitStop && stop_on_limit) {
      (void)controller().operator_stop();
      error_box("    Move Stopped  \n  Axis %s has tripped out   ", name.c_str());
    } else {
      error_box("   Axis %s has tripped out   ", name.c_str());
    }
    seam::run(s.check_cart_mimic_trip, "PollServices::check_cart_mimic_trip");
  }
  seam::run(s.robot_axis_tripped, "PollServices::robot_axis_tripped", axis, tripped);
  p.last_tripped[i] = tripped;
}

void axis_readout(PollState& p, int axis) {
  const PollServices& s = poll_services();
  const storage::MainSettings& cfg = storage::main_settings();
  const auto i = static_cast<std::size_t>(axis);
  const bool tripped = (p.readings.status1[i] & 1) == 0;
  const bool shown = s.readout_shown && s.set_readout && s.readout_shown(axis);
  if (shown) {
    const bool velocity = seam::ask(s.readout_velocity, "PollServices::readout_velocity", false, axis);
    float value = velocity ? p.readings.velocity[i] : p.readings.position[i];
    ColourPair family = axis < cfg.SoftAxes ? (velocity ? kReadoutBlue : kReadoutPlainPosition) : kReadoutOther;
    ReadoutValue mapped;
    if (seam::ask(s.readout_mapping, "PollServices::readout_mapping", false, axis, mapped)) {
      value = mapped.value;
      if (mapped.family != nullptr) family = *mapped.family;
    }
    if (value > 9000.0f || value < -9000.0f) log_level(10, "Axis %d has reported huge position %9.2f\n", axis, value);
    const std::uint32_t colour = tripped ? family.tripped : family.normal;
    const bool same = !is_blank_value(value) && value == p.last_value[i] && p.last_colour[i] == colour &&
                      static_cast<int>(tripped) == p.last_tripped[i];
    if (!same) {
      const AxisTables& t = axis_tables();
      if (p.last_tripped[i] != kTripNotSeen && static_cast<int>(tripped) != p.last_tripped[i]) {
        log_level(10, "Axis %s has tripped/reset\n", i < t.names.size() ? t.names[i].c_str() : "");
      }
      const char* format = axis < cfg.SoftAxes && i < t.fields.size() && t.fields[i].format[0] != '\0'
                               ? t.fields[i].format
                               : kGenericReadoutFormat;
      const std::string text = readout_text(value, format);
      log_level(30, "Buffer is %s for axis %d\n", text.c_str(), axis);
      s.set_readout(axis, text, colour);
      p.last_colour[i] = colour;
      p.last_value[i] = value;
    }
  }
  axis_trip(p, axis, tripped);
}

void link_health(PollState& p, bool node_states_read, const NodeStates& nodes) {
  const PollServices& s = poll_services();
  const storage::MainSettings& cfg = storage::main_settings();
  switch (p.link_status) {
    case kLinkBoardDead:
    case kLinkBoardLinkDead:
      ++p.axes_failure_count;
      if (p.axes_failure_count == kFailuresToReport) {
        seam::run(s.show_axes_died, "PollServices::show_axes_died", p.link_status == kLinkBoardDead ? 1 : 2);
        log_info("The axes appear to have died\n");
      } else if (p.axes_failure_count % 10 == 0) {
        log_info("Axes have died? %d \n", p.axes_failure_count);
      }
      return;
    case kLinkNodeFailed:
      if (cfg.NetworkDirect != 0 && node_states_read) {
        const std::string text = network_failure_text(nodes);
        if (!p.network_died_shown) {
          seam::run(s.show_network_died, "PollServices::show_network_died", text);
          p.network_died_shown = true;
        } else if (seam::ask(s.network_died_visible, "PollServices::network_died_visible", false) && s.set_network_died_text) {
          s.set_network_died_text(cfg.ReflashEther ? std::string(kReflashEtherText) : text);
        }
        return;
      }
      ++p.network_failure_count;
      if (p.network_failure_count == kFailuresToReport) {
        seam::run(s.show_network_died, "PollServices::show_network_died", network_failure_text(NodeStates{}));
        log_info("The network appears to have died\n");
      }
      return;
    default:
      break;
  }
  if (p.axes_failure_count != 0) log_info("Axes had failed, but seem to be better now %d", p.axes_failure_count);
  if (p.axes_failure_count >= kFailuresToReport) {
    seam::run(s.close_axes_died, "PollServices::close_axes_died");
    log_info("The axes have recovered");
  }
  p.axes_failure_count = 0;
  if (cfg.NetworkDirect != 0 && node_states_read) {
    if (p.network_died_shown) {
      seam::run(s.close_network_died, "PollServices::close_network_died");
      log_info("The network has recovered\n");
      p.network_died_shown = false;
    }
    return;
  }
  if (p.network_failure_count != 0) log_info("Network had failed, but seem to be better now %d", p.network_failure_count);
  if (p.network_failure_count >= kFailuresToReport) {
    seam::run(s.close_network_died, "PollServices::close_network_died");
    log_info("The network has recovered\n");
  }
  p.network_failure_count = 0;
}

}  // namespace

PollServices& poll_services() {
  static PollServices s;
  return s;
}
void reset_poll_services() { poll_services() = PollServices{}; }

PollState& poll_state() {
  static PollState s;
  return s;
}
void reset_poll_state() { poll_state() = PollState{}; }

std::string network_failure_text(const NodeStates& nodes) {
  // The list is the rest of the first line; a long list lengthens the line
  // rather than running over the text after it.
  static constexpr std::string_view kHead = "Network failure to Node ";
  static constexpr std::size_t kListWidth = 17;
  static constexpr std::string_view kTail = "\n  This message will disappear if the fault self corrects. ";
  std::string list = nodes.vyq_failed ? "VYQ " : "";
  for (std::size_t n = 0; n < nodes.node_failed.size(); ++n) {
    if (nodes.node_failed[n]) list += std::to_string(n + 1) + " ";
  }
  if (list.size() < kListWidth) list.append(kListWidth - list.size(), ' ');
  return std::string(kHead) + list + std::string(kTail);
}

std::string readout_text(float value, const char* format) {
  if (is_blank_value(value)) return {};
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  return text;
}

void show_back_to_one_speed(float fps) {
  if (storage::main_settings().NetworkDirect != 0) return;
  char text[48];
  std::snprintf(text, sizeof text, "Back->1 @ %3.1f fps ", static_cast<double>(fps));
  if (CMainWindow* m = main_window()) m->status_back_to_one().set_text(text);
}

void shoot_if_ready() {
  if (poll_state().last_run_status != 4) return;
  seam::run(hhb_services().press_run_bar, "HhbServices::press_run_bar", "SHOOT");
}

int show_vtr_status(int mode) {
  ControllerCalls& ctl = controller();
  // The edit mode follows the state: a recorder is only identified (and a
  // silent or local one reported) when it is switched on.
  const int on = mode == 1 || mode == 2 ? 1 : 0;
  const int result = ctl.vtr_set_edit(on);
  if (mode == 1 || mode == 2) {
    if (result == 0) {
      if (mode == 2) (void)ctl.set_video_sync(0);
      (void)ctl.set_video_sync(2);
    }
  } else {
    (void)ctl.set_video_sync(0);
  }
  if (result == 28) error_box(" VTR is not responding ");
  if (result == 43) error_box(" VTR is in Local ");
  return result;
}

bool is_cart_axis_controlled(int axis, int mode) {
  switch (axis) {
    case 0:
    case 1:
    case 2: return true;
    case 3: return mode != 2 && mode != 4 && mode != 6 && mode != 8;
    case 4:
    case 5: return mode == 1;
    case 6:
    case 7: return mode != 1;
    default: return false;
  }
}

bool write_current_positions_log() {
  // One position per soft axis: the count the restore offer compares.
  const PollState& p = poll_state();
  const auto n = std::min(p.readings.position.size(),
                          static_cast<std::size_t>(std::max(storage::main_settings().SoftAxes, 0)));
  return write_positions_log(std::span<const float>(p.readings.position.data(), n));
}

void kyb_poll(ui::Window& main) {
  PollState& p = poll_state();
  const PollServices& s = poll_services();
  const storage::MainSettings& cfg = storage::main_settings();
  ControllerCalls& ctl = controller();

  // 1. Robot high speed runs out after 100 polls outside shooting.
  if (seam::ask(s.robot_high_speed, "PollServices::robot_high_speed", false)) {
    ++p.high_speed_polls;
    if (p.high_speed_polls > 100 && p.last_run_status != 4) seam::run(s.high_speed_off, "PollServices::high_speed_off");
  } else {
    p.high_speed_polls = 0;
  }
  if (p.robot_holdoff > 0) --p.robot_holdoff;

  // 2. A network-direct board test owns the link: no poll, no re-arm.
  if (seam::ask(s.nwd_board_test_running, "PollServices::nwd_board_test_running", false)) return;

  // 3, 5, 7, 8, 13. What the controller answers: the box keys, the axis
  // readings, the Cartesian values, the run information and a waiting
  // message line. Each reply is awaited without holding the window: a pass
  // a slow controller has not answered goes on at the next tick.
  const int axes = startup_state().derived.hard_axis_count;
  if (static_cast<int>(p.readings.position.size()) != axes) {
    p.readings.resize(axes);
    const auto n = static_cast<std::size_t>(axes < 0 ? 0 : axes);
    p.last_value.assign(n, blank_float());
    p.last_tripped.assign(n, kTripNotSeen);
    p.last_colour.assign(n, 0xFFFFFFFF);
  }
  p.pass.axes = axes;
  p.pass.read_keys = !p.keys_unsupported;
  p.pass.network_direct = cfg.NetworkDirect != 0;
  if (!ctl.poll_reads(p.pass, p.readings, p.cart, p.notional, p.run_info)) {
    main.set_timer(TIMER_KYB, kPollPeriodMs);
    return;
  }

  // 3. Hand-held box keys. A controller without the box's key queue says
  // so once: it is not asked again.
  if (p.pass.key_status == kNotBuilt) p.keys_unsupported = true;
  for (const std::int16_t key : p.pass.keys) {
    if (hhb_button_needs_release(key)) {
      // The key queue carries presses only: a jog started here would never stop.
      log_error("Hand held box key %d needs its release, which the key queue does not carry\n", key);
      continue;
    }
    if (!s.hhb_keys_routed || s.hhb_keys_routed()) {
      log_level(2, "Processing Key %d press from the hand held box \n", key);
      hhb_button(key, true);
    }
  }

  // 5. Axis readings.
  p.link_status = p.pass.readings_status;

  // 6. Rig safety.
  seam::run(s.rig_safety_step, "PollServices::rig_safety_step");

  // 8. Run information.
  if (p.pass.info_status == 0) {
    p.last_run_status = static_cast<std::int16_t>(p.run_info[0]);
    p.move_time_display = p.run_info[1];
    p.timecode_reading = static_cast<std::int32_t>(p.run_info[2]);
    p.run_view_status = static_cast<std::int16_t>(p.run_info[0]);
  }

  // 4, 9, 19, 21. Network-direct record, remote slot and node states.
  bool node_states_read = false;
  NodeStates nodes;
  if (cfg.NetworkDirect != 0 && s.network_direct_poll) node_states_read = s.network_direct_poll(p.link_status, nodes);

  // 10. A line the built-in core left.
  if (cfg.Hardware == 0) {
    std::string line;
    if (ctl.print_local(line)) log_info("%s", line.c_str());
  }

  // 11. The tablet command source is an empty stub: it never has a command.

  // 12. Watchdog.
  watchdog(main, p);

  // 14. Readouts and trips.
  if (!(p.link_status != 0 && cfg.NetworkDirect == 0)) {
    for (int a = 0; a < axes; ++a) axis_readout(p, a);
  }

  // 15 to 18. Mimic counters, spin rig, VTR, timecode reader.
  // The mimic input counts need good readings and a mimic board.
  const bool mimic_inputs = cfg.MimicBoard1 >= 0 || cfg.MimicBoard2 >= 0 || cfg.MimicBoard3 >= 0 ||
                            cfg.MimicBoard4 >= 0 || cfg.AuxMimicBoard1 >= 0 || cfg.AuxMimicBoard2 >= 0;
  if (p.link_status == 0 && mimic_inputs && axis_tables().first_mimic_axis >= 0) {
    seam::run(s.mimic_counters_step, "PollServices::mimic_counters_step");
  }
  seam::run(s.spin_rig_step, "PollServices::spin_rig_step");
  seam::run(s.vtr_step, "PollServices::vtr_step", p.link_status);
  if (cfg.TCReader != 0 && p.timecode_reading != p.last_timecode_reading) {
    seam::run(s.timecode_reader_step, "PollServices::timecode_reader_step", p.timecode_reading);
    p.last_timecode_reading = p.timecode_reading;
  }

  // 20. Link health.
  link_health(p, node_states_read, nodes);

  // 22, 23. Board statistics, command API.
  seam::run(s.board_stats_step, "PollServices::board_stats_step");
  if (cfg.API != 0) seam::run(s.api_step, "PollServices::api_step");

  // 24. Positions log every 100th poll while the links are healthy.
  if (++p.positions_log_count >= kPositionsLogPolls) {
    p.positions_log_count = 0;
    // Only this poll's own readings: a failed read keeps the previous log.
    if (p.axes_failure_count == 0 && p.pass.readings_status == 0) (void)write_current_positions_log();
  }

  // 25. Next poll.
  ++p.polls;
  main.set_timer(TIMER_KYB, kPollPeriodMs);
}

bool stop_and_wait() {
  ControllerCalls& ctl = controller();
  std::int16_t state = 0;
  (void)ctl.get_run_state(&state);
  if (state != 1) {
    (void)ctl.stop();
    bool idle = false;
    for (int i = 0; i < 100 && !idle; ++i) {
      if (ctl.get_run_state(&state) == 0 && state == 1) {
        idle = true;
        break;
      }
      if (poll_services().sleep_ms) {
        poll_services().sleep_ms(10);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!idle) {
      log_info("Took unexpectedly more than 1 second to stop\n");
      return false;
    }
  }
  std::int16_t again = 0;
  if (ctl.get_run_state(&again) == 0) poll_state().last_run_status = again;
  set_job_status(0);
  return true;
}

}  // namespace tavix::shell
