#include "operator/tavix/runcontrol_wiring.h"

#include "common/seam.h"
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
constexpr int kGotoPositionCommand = 2501;
constexpr int kGotoFrameCommand = 2502;
constexpr int kGotoZeroCommand = 2503;
constexpr int kShuttleCameraCommand = 2504;
}  // namespace

void install_run_control() {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  c.start_status_timer = [] {
    if (shell::poll_services().start_status_timer) {
      shell::poll_services().start_status_timer();
    } else if (shell::CMainWindow* m = shell::main_window()) {
      m->set_timer(shell::TIMER_RUN_STATUS, 100);
    }
  };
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
  runcontrol::live_control_hooks().stop_move_and_wait = [] { return runcontrol::stop_move_and_wait(); };

  // The main menu's browse and go-to commands; live control is left first.
  auto leave_live = [] {
    seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control");
  };
  shell::CommandMap& map = shell::main_commands();
  map.add(kBrowseCommand, [](int) { runcontrol::browse_goto(); });
  map.add(kGotoPositionCommand, [leave_live](int) { leave_live(), runcontrol::show_goto_position(); });
  map.add(kGotoFrameCommand, [leave_live](int) { leave_live(), runcontrol::show_goto_frame(); });
  map.add(kGotoZeroCommand, [leave_live](int) { leave_live(), runcontrol::goto_zero(); });
  map.add(kShuttleCameraCommand, [leave_live](int) { leave_live(), runcontrol::show_shuttle_camera(); });

  editing::EditorLinks& links = editing::editor_state().links;
  links.store_key_frame = [](int line) { editing::store_keyframe(line); };
  links.deactivate_waypoint = [](int line) { editing::toggle_waypoint_active(line); };
  links.store_axis_position = [](int line, int axis) { editing::store_axis_position(line, axis); };
  install_zeroing();
  install_transforms();
  install_move_sound();
}

void uninstall_run_control() {
  uninstall_move_sound();
  uninstall_transforms();
  uninstall_zeroing();
  shell::CommandMap& map = shell::main_commands();
  for (int id : {kBrowseCommand, kGotoPositionCommand, kGotoFrameCommand, kGotoZeroCommand, kShuttleCameraCommand}) {
    map.remove(id);
  }
  editing::EditorLinks& links = editing::editor_state().links;
  links.store_key_frame = nullptr;
  links.deactivate_waypoint = nullptr;
  links.store_axis_position = nullptr;
  runcontrol::live_control_hooks().stop_move_and_wait = nullptr;
  runcontrol::reset_run_calls();
}

}  // namespace tavix::app
