#include "operator/tavix/context_menu_wiring.h"

#include <array>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/jobs/job_request.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/numeric_view.h"

namespace tavix {

namespace {

// Command ids of the editor's right-click menus that this build carries out.
constexpr int kCmdEngageColumn = 10007;
constexpr int kCmdActiveColumn = 10008;
constexpr int kCmdGotoHome = 10009;
constexpr int kCmdRollFirst = 10030, kCmdRollLast = 10033;
constexpr int kCmdHeadFirst = 10035, kCmdHeadLast = 10039;
constexpr int kCmdFocusFirst = 10012, kCmdFocusLast = 10014;
constexpr int kCmdZoomFirst = 10015, kCmdZoomLast = 10019;
constexpr int kCmdIrisFirst = 10020, kCmdIrisLast = 10021;
constexpr int kCmdUnitsAxis = 10025, kCmdUnitsDegrees = 10026;
constexpr int kCmdLimitOverride = 10040;
constexpr int kCmdOverrideOff = 10041;
constexpr int kCmdHoldMoveMode = 10110;
constexpr int kCmdUnitsFirst = 10121, kCmdUnitsLast = 10125;
// The read that tells a go-to is needed to complete the enable.
constexpr int kGotoNeeded = 44;

int context_axis() { return editing::context_axis().axis; }

std::string axis_name(int axis) {
  const auto& names = shell::axis_tables().names;
  return axis >= 0 && static_cast<std::size_t>(axis) < names.size() ? names[static_cast<std::size_t>(axis)] : "";
}

// The column of the context axis, when it is one of the shown axes.
int context_column() {
  const int column = context_axis() - widgets::numeric_view().first_axis;
  return column >= 0 && column < storage::main_settings().ShownAxes ? column : -1;
}

// The go-to that follows is watched by the run monitor, as a run's.
void follow_goto() {
  link::show_run_views();
  link::set_job_status(1);
  link::set_job_run_status(4);
  link::start_status_timer();
}

void override_axis_limits() {
  const int a = widgets::numeric_view().current_axis;
  if (a < 0) return;
  (void)link::ctl_override_limits(a);
  const int read = link::ctl_read_positions(static_cast<link::i16>(a));
  if (link::ctl_enable_axis(a) != 0) return;
  const std::string name = axis_name(a);
  if (!name.empty()) {
    shell::warning_box("Axis  %s limits overridden\n This is for temporary use ONLY", name.c_str());
  } else {
    shell::warning_box("Axis %d overridden\n", a);
  }
  if (read != kGotoNeeded) return;
  follow_goto();
  if (const int status = link::ctl_goto_positions(0); status != 0) log_error("Goto positions failed %d\n", status);
}

void restore_axis_limits() {
  const int a = widgets::numeric_view().current_axis;
  if (a < 0) return;
  (void)link::ctl_restore_limits(a);
  const std::string name = axis_name(a);
  if (!name.empty()) {
    shell::inform_box("Axis %s underridden.", name.c_str());
  } else {
    shell::inform_box("Axis %d underridden.", a);
  }
}

// The context axis goes to its "Zero At"; every other axis stays where it is.
void goto_axis_home() {
  const int home = context_axis();
  for (int n = 0; n < storage::main_settings().SoftAxes; ++n) {
    float target = blank_float();
    if (n == home) {
      Axisdata record{};
      (void)link::tio_download_axis(n, &record);
      target = record.zero_at;
    }
    (void)link::ctl_set_goto_target(n, target);
  }
  if (const int camera = link::axis_table_state().camera_axis; camera >= 0) {
    (void)link::ctl_set_goto_target(camera, blank_float());
  }
  if (link::ctl_goto_positions(0) != 0) {
    log_error("Goto positions of Zero failed %d\n", static_cast<int>(link::ctl_last_status()));
    return;
  }
  link::show_run_views();
  link::set_job_status(1);
  link::set_job_run_status(4);
  float seconds = 0.0f;
  (void)link::tio_get_goto_time(3, &seconds);
  link::start_status_timer();
}

// Engine job flags of the lens control modes and of the rotary axes' units.
constexpr int kFlagFocusMode = 1, kFlagZoomMode = 23, kFlagIrisMode = 24, kFlagUnits = 28;
constexpr int kMultiHeadRig = 9;

// The job's flag and the editor's copy of it take the mode; true when it changed.
bool take_job_flag(int flag, int mode) {
  auto& flags = storage::settings_state().config.jobflags.flags;
  if (flags[static_cast<std::size_t>(flag)] == mode) return false;
  flags[static_cast<std::size_t>(flag)] = mode;
  link::job_flags_working()[static_cast<std::size_t>(flag)] = mode;
  editing::control_mode_state().value[static_cast<std::size_t>(flag)] = mode;
  jobs::set_job_modified();
  return true;
}

// How the context axis, a focus, zoom or iris axis, is controlled. On a
// multi-head rig a focus or zoom mode belongs to the axis alone.
void lens_control_mode(int flag, int mode) {
  const int a = context_axis();
  const bool per_axis = flag != kFlagIrisMode && editing::control_mode_state().rig_model == kMultiHeadRig;
  if (!per_axis) (void)link::tio_set_flag(flag, mode);
  if (a >= 0 && a < link::kAxisTableSize) {
    auto& records = shell::axis_tables().records;
    if (static_cast<std::size_t>(a) < records.size()) records[static_cast<std::size_t>(a)].control_mode = static_cast<std::int16_t>(mode);
    Axisdata& sent = link::axis_table_state().table[static_cast<std::size_t>(a)];
    sent.control_mode = static_cast<std::int16_t>(mode);
    (void)link::ctl_send_axis_data(a, &sent);
  }
  if (per_axis || take_job_flag(flag, mode)) editing::display_lines(editing::kAllLines);
}

// Hold/move mode: the editor lays its columns out again for the other mode;
// the move is not changed.
void toggle_hold_move_mode() {
  editing::set_hold_move_mode(!editing::hold_move_mode());
  if (shell::CMainWindow* main = shell::main_window()) main->layout_main_window(false);
  editing::display_lines(editing::kAllLines);
}

void measure_in(int unit) {
  storage::main_settings().MeasureType = unit;
  editing::editor_state().job.lens_units = unit;
  editing::display_lines(editing::kAllLines);
  jobs::set_job_modified();
}

}  // namespace

void install_context_menu_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(kCmdEngageColumn, [](int) {
    const int column = context_column();
    const auto& toggle = editing::editor_state().links.toggle_axis_engaged;
    if (column >= 0 && toggle) toggle(column);
  });
  map.add(kCmdActiveColumn, [](int) {
    const int column = context_column();
    const editing::EditorLinks& links = editing::editor_state().links;
    if (column < 0 || !links.toggle_axis_active) return;
    links.toggle_axis_active(column);
    seam::run(links.show_axis_headings, "EditorLinks::show_axis_headings");
  });
  map.add(kCmdGotoHome, [](int) { goto_axis_home(); });
  map.add(kCmdRollFirst, kCmdRollLast, [](int id) { (void)editing::set_roll_control(id - kCmdRollFirst); });
  map.add(kCmdHeadFirst, kCmdHeadLast, [](int id) { (void)editing::set_head_control(id - kCmdHeadFirst); });
  // Focus: Independent, Follows Target, Follows Object (a multi-head rig's
  // focus follows no object); zoom: Independent, Linearised, in Focal
  // Length, in View Angle (none on a multi-head rig), in Field Size; iris:
  // Independent, in stops.
  map.add(kCmdFocusFirst, kCmdFocusLast, [](int id) {
    static constexpr std::array<int, 3> kModes{0, 2, 1}, kMultiHead{0, 2, 0};
    const bool multi = editing::control_mode_state().rig_model == kMultiHeadRig;
    lens_control_mode(kFlagFocusMode, (multi ? kMultiHead : kModes)[static_cast<std::size_t>(id - kCmdFocusFirst)]);
  });
  map.add(kCmdZoomFirst, kCmdZoomLast, [](int id) {
    static constexpr std::array<int, 5> kModes{0, 1, 2, 3, 4}, kMultiHead{0, 1, 2, 0, 4};
    const bool multi = editing::control_mode_state().rig_model == kMultiHeadRig;
    lens_control_mode(kFlagZoomMode, (multi ? kMultiHead : kModes)[static_cast<std::size_t>(id - kCmdZoomFirst)]);
  });
  map.add(kCmdIrisFirst, kCmdIrisLast, [](int id) { lens_control_mode(kFlagIrisMode, id - kCmdIrisFirst); });
  map.add(kCmdUnitsAxis, kCmdUnitsDegrees, [](int id) {
    const int mode = id - kCmdUnitsAxis;
    (void)link::tio_set_flag(kFlagUnits, mode);
    (void)take_job_flag(kFlagUnits, mode);
  });
  map.add(kCmdLimitOverride, [](int) {
    widgets::numeric_view().current_axis = context_axis();
    override_axis_limits();
  });
  map.add(kCmdOverrideOff, [](int) {
    widgets::numeric_view().current_axis = context_axis();
    restore_axis_limits();
  });
  map.add(kCmdHoldMoveMode, [](int) { toggle_hold_move_mode(); });
  map.add(kCmdUnitsFirst, kCmdUnitsLast, [](int id) { measure_in(id - kCmdUnitsFirst); });
  // Items whose command this build does not carry out are shown greyed.
  editing::editor_state().links.command_handled = [](int id) { return shell::main_commands().handles(id); };
}

void uninstall_context_menu_commands() {
  shell::CommandMap& map = shell::main_commands();
  for (int id : {kCmdEngageColumn, kCmdActiveColumn, kCmdGotoHome, kCmdLimitOverride, kCmdOverrideOff,
                 kCmdHoldMoveMode}) {
    map.remove(id);
  }
  map.remove(kCmdFocusFirst, kCmdFocusLast);
  map.remove(kCmdZoomFirst, kCmdZoomLast);
  map.remove(kCmdIrisFirst, kCmdIrisLast);
  map.remove(kCmdUnitsAxis, kCmdUnitsDegrees);
  map.remove(kCmdRollFirst, kCmdRollLast);
  map.remove(kCmdHeadFirst, kCmdHeadLast);
  map.remove(kCmdUnitsFirst, kCmdUnitsLast);
}

}  // namespace tavix
