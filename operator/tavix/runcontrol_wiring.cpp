/*
 * Puts the run-control layer in touch with the rest of the operator program by storing small
 * lambdas in shared hook objects and menu commands in the main command map. A menu command enters
 * through the map, the go-to commands leave live control first, and the run-control code then
 * calls back through RunCalls for timers, displays, counters and robot mode. The lambdas look up
 * the window, rig and job state when they run, so those need not exist at install time.
 * Uninstalling clears the same hooks and commands, and an install must be matched by it before the
 * hooks' targets go away.
 */
#include "operator/tavix/runcontrol_wiring.h"

#include <vector>

#include "common/log.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "common/seam.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/mimic_window.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "operator/editing/editor_commands.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/goto_closest.h"
#include "operator/shell/command_map.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/shell/progress_windows.h"
#include "operator/tavix/sound_wiring.h"
#include "operator/tavix/transform_wiring.h"
#include "operator/tavix/zeroing_wiring.h"

namespace tavix::app {

namespace {
// The main menu's browse and go-to commands.
constexpr int kBrowseCommand = 1412;
// The go-to ids run from 2501 to 2506 without 2505, which is not registered here. An id added to
// the install must also join the list in uninstall_run_control, or its command stays in the map.
constexpr int kGotoPositionCommand = 2501;
constexpr int kGotoFrameCommand = 2502;
constexpr int kGotoZeroCommand = 2503;
constexpr int kShuttleCameraCommand = 2504;
constexpr int kGotoClosestCommand = 2506;
// The robot rig's kinematic model; the mimic display's kind.
constexpr int kRobotRigModel = 11;
constexpr int kMimicDisplay = 7;
}  // namespace

// Fills RunCalls, one live-control hook, the command map and three editor links, then installs
// zeroing, transforms and move sound. The references taken here are to shared objects, so a second
// install overwrites the hooks.
void install_run_control() {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  // The poll service's own starter wins when one is set. Without it the timer is armed on the main
  // window, and with neither present the call does nothing.
  c.start_status_timer = [] {
    if (shell::poll_services().start_status_timer) {
      shell::poll_services().start_status_timer();
    } else if (shell::CMainWindow* m = shell::main_window()) {
      m->set_timer(shell::TIMER_RUN_STATUS, 100);
    }
  };
  // The speed is read from the job's flags at the time of the call, so the display follows the job
  // as it then stands.
  c.show_back_to_one_speed = [] {
    shell::show_back_to_one_speed(runcontrol::job_f(runcontrol::jobf::kBackToOneSpeed));
  };
  c.update_frame_sliders = [] { editing::update_frame_sliders(); };
  c.redraw_lines = [] { editing::refresh_from_move(); };
  // The run monitor's counters, tick counter and stop flag.
  c.show_frame_counters = [] { link::show_frame_counters(); };
  c.status_last_run_value = [] { return static_cast<float>(link::status_last_run_value()); };
  c.clear_operator_stop = [] { link::run_state_vars().global_stop = false; };
  c.progress_start = [](const std::string& title, int steps) { shell::progress_start(title, steps); };
  // A head-only go-to moves the six axes of the head the box selected.
  c.selected_head_axes = [] {
    // Takes one axis from each table long enough to hold the selected head. With head 1 selected,
    // a table of two entries gives its second and a table of one entry gives nothing; a negative
    // selection gives an empty list.
    const shell::HhbState& h = shell::hhb_state();
    std::vector<int> axes;
    for (const auto& table : h.head_axis_table) {
      if (h.selected_head >= 0 && static_cast<std::size_t>(h.selected_head) < table.size()) {
        axes.push_back(table[static_cast<std::size_t>(h.selected_head)]);
      }
    }
    return axes;
  };
  // A robot browses at normal speed: its high speed goes off, with a word
  // to the operator when it was on.
  c.leave_robot_high_speed = [] {
    // Without a rig record, or with another model, nothing is changed and no message appears.
    const Rigdata* rig = engine::engine_host().rig_record();
    if (rig == nullptr || rig->model() != kRobotRigModel) return;
    runcontrol::PrepState& prep = runcontrol::prep_state();
    // High speed is noted both in the prepare state and in the control modes, so either one being
    // on is enough for the message.
    if (prep.robot_high_speed != 0 || editing::control_mode_state().robot_high_speed != 0) {
      engine::engine_host().win_print_message("W: Turning off High Speed for Browse");
      log_level(1, "Turning off High Speed for Browse\n");
    }
    // The prepare state, the job record and the control mode are cleared together, even when no
    // message was due, so that none of them still says high speed.
    prep.robot_high_speed = 0;
    engine::job_state().record.set_i32(mvd::robot_high_speed, 0);
    editing::high_speed_off();
  };
  // A browse would throw away what mimic learn is recording: with mimic
  // learn on, or the mimic window or display showing, and an axis learning.
  c.mimic_learn_armed = [] {
    // The scan stops at the first axis in state 1 or 2. With six soft axes and axis 2 learning, it
    // reads axes 0, 1 and 2; with no soft axes it reads none and the answer is false.
    bool learning = false;
    for (int a = 0; a < storage::main_settings().SoftAxes && !learning; ++a) {
      const int state = link::get_axis_mimic_state(a);
      learning = state == 1 || state == 2;
    }
    return learning && (runcontrol::run_command_state().mimic_mode != 0 || editing::mimic_window_shown() ||
                        widgets::numeric_view().display_type == kMimicDisplay);
  };
  runcontrol::live_control_hooks().stop_move_and_wait = [] { return runcontrol::stop_move_and_wait(); };

  // The main menu's browse and go-to commands; live control is left first.
  auto leave_live = [] {
    // The hook is looked up when the command is pressed, so it may be set after this install.
    seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control");
  };
  shell::CommandMap& map = shell::main_commands();
  map.add(kBrowseCommand, [](int) { runcontrol::browse_goto(); });
  // The comma finishes leaving live control before the dialog opens; the other go-to commands
  // below follow the same order.
  map.add(kGotoPositionCommand, [leave_live](int) { leave_live(), runcontrol::show_goto_position(); });
  map.add(kGotoFrameCommand, [leave_live](int) { leave_live(), runcontrol::show_goto_frame(); });
  map.add(kGotoZeroCommand, [leave_live](int) { leave_live(), runcontrol::goto_zero(); });
  map.add(kShuttleCameraCommand, [leave_live](int) { leave_live(), runcontrol::show_shuttle_camera(); });
  map.add(kGotoClosestCommand, [leave_live](int) { leave_live(), runcontrol::goto_closest_frame(); });

  editing::EditorLinks& links = editing::editor_state().links;
  links.store_key_frame = [](int line) { editing::store_keyframe(line); };
  links.deactivate_waypoint = [](int line) { editing::toggle_waypoint_active(line); };
  links.store_axis_position = [](int line, int axis) { editing::store_axis_position(line, axis); };
  install_zeroing();
  install_transforms();
  install_move_sound();
}

// Takes the three sub-installs down in the reverse of the order they went up, then removes the
// commands and hooks.
void uninstall_run_control() {
  uninstall_move_sound();
  uninstall_transforms();
  uninstall_zeroing();
  shell::CommandMap& map = shell::main_commands();
  for (int id : {kBrowseCommand, kGotoPositionCommand, kGotoFrameCommand, kGotoZeroCommand, kShuttleCameraCommand,
                 kGotoClosestCommand}) {
    map.remove(id);
  }
  editing::EditorLinks& links = editing::editor_state().links;
  links.store_key_frame = nullptr;
  links.deactivate_waypoint = nullptr;
  links.store_axis_position = nullptr;
  runcontrol::live_control_hooks().stop_move_and_wait = nullptr;
  // The RunCalls members are not cleared one by one above; this reset covers them.
  runcontrol::reset_run_calls();
}

}  // namespace tavix::app
