/*
 * Keeps the engine's control flags, the operator's toggle switches and the editor display in step.
 * Each flag has a wanted value and a last_shown value, the latter being the state last accepted or
 * read back. A toggle calls its setter, which stores the wanted value, asks the engine and either
 * records the state as shown or falls back to the previous one. refresh_control_modes goes the
 * other way, reading the engine's flags and updating toggles, headings and lines where they
 * differ. Calls to other parts of the program go through replaceable services, some with a direct
 * controller call as fallback.
 */
#include "operator/editing/control_modes.h"

#include <iterator>

#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/axis_headings.h"
#include "operator/editing/line_display.h"
#include "operator/editing/numeric_screen.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/job_flags.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/messages.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/toggle_switch.h"

namespace tavix::editing {

namespace {

namespace rj = runcontrol::jobf;

// Put into shown_value in place of a position, so that no outdated reading is kept there.
constexpr float kBlankShown = -1000000.0f;

// In all these tables the index is the state value, so the order is fixed by the engine flag. The
// setters test the same numbers: head states 1 and 2 are Level and Ninety.
const char* const kHeadNames[] = {" Head Moves", " Head Level", " Head Ninety", " Head Cranp", " Head Up"};
const char* const kRollNames[] = {" Roll Moves", " Roll Level", " Roll Relative", " Roll Up "};
const char* const kCartNames[] = {" Carts Off", " Cart World", " Locked World", " Carts View", " Locked View",
                                  " Carts Roll", " Locked Roll", " Carts Up", " Locked Up", " Incoming"};
// A second set of names for the same flag as kCartNames. State 1 reads " Cart World" there and "
// Locked Target" here.
const char* const kCartTargetNames[] = {" Carts Off", " Locked Target", " Tracab Target", " Follow Course"};
const char* const kAutofocusNames[] = {" Autofocus Off ", " Autofocus On "};
const char* const kLookupNames[] = {" Lookup Off ", " Lookup On "};
const char* const kZoomNames[] = {" Zooms Free ", " Zooms Linked ", " Zooms Slaved ", " Zoom FOV "};
const char* const kEePbNames[] = {" EE ", " PB "};
// These captions name what a press will do, not the present state: at 0 the mimic is hidden and
// the caption reads "Show Mimic".
const char* const kMimicNames[] = {"Show Mimic", "Hide Mimic"};
const char* const kTimeLapseNames[] = {"Show Time Lapse", "Hide Time Lapse"};
const char* const kRemoteNames[] = {"Remote OFF", "Remote ON"};
const char* const kRobotSpeedNames[] = {"Robot Slow", "Robot Fast"};
const char* const kMoveUnitNames[] = {"Move FPS", " Move % "};

constexpr const char* kFocusTrippedWarning =
    "Focus axis is tripped and will not work well for cartesian control.\n"
    "If you switch the axis pipe to \"Dummy\" in the axis setups it will behave\n"
    "as though there is an axis attached and will make Cart Control\n"
    "work better and it will give you a target distance read out.\n"
    "Don't forget to switch it back when you have an axis attached again.";

// Narrows a setter's int status to the 16 bits a toggle callback returns.
std::int16_t call(int (*setter)(int), int state) { return static_cast<std::int16_t>(setter(state)); }

// The descriptions hold raw pointers into control_mode_state, so that object must never move.
// Fetching it first in the constructor also makes it outlive this one at program exit. The count
// given to make must match the length of its name table.
struct Toggles {
  std::array<widgets::ToggleDesc, kControlToggles> d{};
  Toggles() {
    ControlModeState& st = control_mode_state();
    auto make = [this](ControlToggle t, int* value, const char* const* names, int count, widgets::ToggleCallback cb,
                       bool run_time) {
      widgets::ToggleDesc& x = d[static_cast<std::size_t>(t)];
      x.value = value;
      x.names = names;
      x.count = count;
      x.callback = cb;
      x.active_at_run_time = run_time ? 1 : 0;
    };
    auto flag = [&st](int n) { return &st.value[static_cast<std::size_t>(n)]; };
    make(ControlToggle::Roll, flag(kFlagRoll), kRollNames, 4, [](int s, int) { return call(set_roll_control, s); },
         false);
    make(ControlToggle::Head, flag(kFlagHead), kHeadNames, 5, [](int s, int) { return call(set_head_control, s); },
         false);
    make(ControlToggle::Carts, flag(kFlagCarts), kCartNames, 10,
         [](int s, int) { return call(set_cart_control, s); }, false);
    // Carts and CartTargets point at the same value, so a change of that flag has to be shown on
    // both.
    make(ControlToggle::CartTargets, flag(kFlagCarts), kCartTargetNames, 4,
         [](int s, int) { return call(set_cart_control, s); }, false);
    make(ControlToggle::Autofocus, flag(kFlagAutofocus), kAutofocusNames, 2,
         [](int s, int) { return call(set_autofocus_control, s); }, false);
    make(ControlToggle::Lookup, flag(kFlagLookup), kLookupNames, 2,
         [](int s, int) { return call(set_lookup_control, s); }, false);
    make(ControlToggle::ZoomLink, flag(kFlagZoomLink), kZoomNames, 4,
         [](int s, int) { return call(set_zoom_link_control, s); }, false);
    make(ControlToggle::EePb, &st.ee_pb, kEePbNames, 2, [](int s, int) { return call(on_ee_pb, s); }, false);
    make(ControlToggle::ShowMimic, &st.mimic_window_shown, kMimicNames, 2,
         [](int s, int) { return call(on_show_mimic, s); }, false);
    make(ControlToggle::TimeLapse, &st.timelapse_shown, kTimeLapseNames, 2,
         [](int s, int) { return call(on_show_time_lapse, s); }, true);
    make(ControlToggle::RobotRemote, &st.robot_remote, kRemoteNames, 2,
         [](int s, int) { return call(on_robot_remote, s); }, true);
    make(ControlToggle::RobotSpeed, &st.robot_high_speed, kRobotSpeedNames, 2,
         [](int s, int) { return call(on_robot_speed, s); }, false);
    make(ControlToggle::MoveSpeedUnits, &st.move_speed_units, kMoveUnitNames, 2,
         [](int s, int) { return call(on_move_speed_units, s); }, true);
  }
};

Toggles& toggles() {
  static Toggles t;
  return t;
}

// The wanted state of a flag, which a setter changes before the engine has agreed. last_shown
// holds the state to return to if it refuses.
int& value(int flag) { return control_mode_state().value[static_cast<std::size_t>(flag)]; }
int& last_shown(int flag) { return control_mode_state().last_shown[static_cast<std::size_t>(flag)]; }

jobs::JobRecord& job() { return jobs::job_state().job; }

// Lines may be drawn only when display type 0 is up and the grid has been built.
bool editor_shown() { return job().i32(rj::kDisplayType) == 0 && numeric_screen().built(); }

void redraw_all_lines() {
  if (editor_shown()) display_lines(kAllLines);
}

// Sets engine flag `flag` to `state` for a setter: on refusal the toggle
// keeps what the screen showed and the operator is told why.
int set_engine_flag(int flag, int state, const char* what) {
  const int status = engine::setflag(static_cast<std::int16_t>(state), static_cast<std::int16_t>(flag));
  if (status == 0) {
    // Recording the state here means the next refresh finds the flag equal to last_shown and does
    // not treat the operator's own change as news.
    last_shown(flag) = state;
    return 0;
  }
  value(flag) = last_shown(flag);
  log_error("Setting %s control to %d failed code %d\n", what, state, status);
  shell::error_box("%s", engine_error_text(status).c_str());
  return status;
}

// The common start of a setter: the log line and the unchanged test.
bool unchanged(int flag, int state, const char* format) {
  // Logged before the assignment below, so that the line shows the old state and then the new one.
  if (format != nullptr) log_level(6, format, value(flag), state);
  if (value(flag) == state) return true;
  // Stored before the engine is asked. A caller that gets false must therefore go on to set the
  // engine flag and restore last_shown on refusal, as set_engine_flag does.
  value(flag) = state;
  return false;
}

// The rig's roles as they stand now, into the state the setters read.
void read_rig_roles() {
  ControlModeState& st = control_mode_state();
  // The present roles are passed as the fallback answer, so they stay as they were when no service
  // supplies new ones.
  const ControlRigRoles r = seam::ask(control_mode_services().rig_roles, "ControlModeServices::rig_roles",
                                      ControlRigRoles{st.roll_axis, st.focus_axis, st.camera_end_mounted});
  st.roll_axis = r.roll_axis;
  st.focus_axis = r.focus_axis;
  st.camera_end_mounted = r.camera_end_mounted;
}

void reset_shown_positions() {
  for (float& v : widgets::numeric_view().shown_value) v = kBlankShown;
}

}  // namespace

ControlModeState& control_mode_state() {
  static ControlModeState s;
  return s;
}
// Assigns in place and keeps the object's address, so the pointers held by the toggle descriptions
// stay valid.
void reset_control_mode_state() { control_mode_state() = ControlModeState{}; }

ControlModeServices& control_mode_services() {
  static ControlModeServices s;
  return s;
}
void reset_control_mode_services() { control_mode_services() = ControlModeServices{}; }

// The enum value is used directly as an index with no range check, so it must be below
// kControlToggles.
widgets::ToggleDesc& control_toggle(ControlToggle t) { return toggles().d[static_cast<std::size_t>(t)]; }

// Display types 0, 3 and the caller's keep stay as they are; any other is switched to 0.
// set_cart_control passes 8, so display 8 survives there while display 5 would be replaced. Both
// job statuses are set before the monitor starts.
void start_live_control(int keep) {
  const int display = job().i32(rj::kDisplayType);
  if (display != 0 && display != 3 && display != keep) {
    seam::run(control_mode_services().switch_display, "ControlModeServices::switch_display", 0);
  }
  runcontrol::show_run_views();
  link::set_job_status(1);
  link::set_job_run_status(4);
  runcontrol::start_run_monitor();
}

void refresh_control_modes() {
  bool headings = false;
  bool lines = false;
  // Returns true only when the engine's state was read and differs from last_shown. A failed read
  // leaves both stored values alone, so the same change is picked up by a later refresh.
  auto follow = [&](int flag, std::initializer_list<ControlToggle> shown) {
    std::int16_t v = 0;
    const int status = engine::getflag(static_cast<std::int16_t>(flag), &v);
    if (status != 0) {
      log_error("Get flag %d errored %d \n", flag, status);
      return false;
    }
    value(flag) = v;
    if (value(flag) == last_shown(flag)) return false;
    last_shown(flag) = value(flag);
    for (ControlToggle t : shown) (void)widgets::change_multi_toggle(&control_toggle(t), value(flag), 1);
    return true;
  };
  // Redraws are collected in two flags and done once below, so a refresh in which both roll and
  // autofocus changed still draws the headings and the lines a single time. A head or lookup
  // change only updates its toggle.
  if (follow(kFlagRoll, {ControlToggle::Roll})) headings = lines = true;
  (void)follow(kFlagHead, {ControlToggle::Head});
  if (follow(kFlagCarts, {ControlToggle::Carts, ControlToggle::CartTargets})) headings = true;
  if (follow(kFlagAutofocus, {ControlToggle::Autofocus})) headings = lines = true;
  (void)follow(kFlagLookup, {ControlToggle::Lookup});
  if (headings) show_axis_headings();
  // Read only for the one rig model that has linked zooms, and it leads to no heading or line
  // redraw.
  if (control_mode_state().rig_model == kZoomLinkRigModel) (void)follow(kFlagZoomLink, {ControlToggle::ZoomLink});
  if (lines) {
    log_level(2, "Redisplaying all the lines as Focus/Zoom/Iris or Roll changed state\n");
    redraw_all_lines();
  }
}

// Shows a state the caller already knows, without asking or setting the engine. Both stored values
// are written so that a later refresh sees no difference. A flag outside the range is ignored.
void show_control_flag(int flag, int state) {
  if (flag < 0 || flag >= kControlFlags) return;
  value(flag) = state;
  last_shown(flag) = state;
  for (int t = 0; t < kControlToggles; ++t) {
    widgets::ToggleDesc& d = control_toggle(static_cast<ControlToggle>(t));
    // Toggles are matched by the address they show, so every toggle on this flag is updated: for
    // the cart flag that is both Carts and CartTargets.
    if (d.value == &value(flag)) (void)widgets::change_multi_toggle(&d, state, 1);
  }
}

int set_roll_control(int state) {
  if (unchanged(kFlagRoll, state, "Setting Roll control to %d or maybe %d\n")) return 0;
  if (const int status = set_engine_flag(kFlagRoll, state, "Roll"); status != 0) return status;
  // Reached only after the engine accepted the state, so a refused change does not mark the job as
  // modified.
  jobs::set_job_modified();
  read_rig_roles();
  ControlModeState& st = control_mode_state();
  widgets::NumericView& v = widgets::numeric_view();
  // A negative roll_axis means the rig has none. The upper bound guards the index, since the roles
  // come from a service and the array from the view.
  if (st.roll_axis >= 0 && static_cast<std::size_t>(st.roll_axis) < v.shown_value.size()) {
    v.shown_value[static_cast<std::size_t>(st.roll_axis)] = kBlankShown;
  }
  // Set before the redraw so that the lines are drawn with the new mode. The axis menu also takes
  // its ticked roll mode from here.
  numeric_screen().rig.roll_mode = state;
  redraw_all_lines();
  // Only Roll Level starts the run monitor, and unlike start_live_control it leaves the display
  // type and the run views alone.
  if (state == 1) {
    link::set_job_status(1);
    link::set_job_run_status(4);
    runcontrol::start_run_monitor();
  }
  return 0;
}

int set_head_control(int state) {
  if (unchanged(kFlagHead, state, "Setting Head control to %d or maybe %d\n")) return 0;
  if (const int status = set_engine_flag(kFlagHead, state, "Head"); status != 0) return status;
  jobs::set_job_modified();
  // Level and Ninety start live control; the other head states only set the flag.
  if (state == 1 || state == 2) start_live_control();
  return 0;
}

int set_lookup_control(int state) {
  if (unchanged(kFlagLookup, state, "Setting Lookup control to %d or maybe %d\n")) return 0;
  if (const int status = set_engine_flag(kFlagLookup, state, "Lookup"); status != 0) return status;
  jobs::set_job_modified();
  if (state != 0) start_live_control();
  return 0;
}

int set_autofocus_control(int state) {
  if (unchanged(kFlagAutofocus, state, "Setting Autofocus control to %d or maybe %d\n")) return 0;
  if (const int status = set_engine_flag(kFlagAutofocus, state, "Autofocus"); status != 0) return status;
  jobs::set_job_modified();
  // Must precede the redraw, which would otherwise run with the old autofocus state.
  numeric_screen().rig.autofocus = state != 0;
  redraw_all_lines();
  if (state != 0) start_live_control();
  return 0;
}

int set_zoom_link_control(int state) {
  // The null format leaves out the log line the other setters write.
  if (unchanged(kFlagZoomLink, state, nullptr)) return 0;
  if (const int status = set_engine_flag(kFlagZoomLink, state, "Zoom link"); status != 0) return status;
  if (state != 0) start_live_control();
  return 0;
}

// The order matters: rig data and the XYZ start position go to the controller before the flag is
// set, so that cartesian control starts from the present rig and position. The warnings only
// inform and never stop the change. It sets the flag itself instead of using set_engine_flag
// because one refusal needs its own message.
int set_cart_control(int state) {
  ControlModeState& st = control_mode_state();
  if (unchanged(kFlagCarts, state, "Setting Cart control to %d or maybe %d\n")) return 0;
  read_rig_roles();
  // Gives 0 if the call does not fill in a state. A result other than 1 is only logged and does
  // not hold back the change.
  auto run_state = [] {
    std::int16_t s = 0;
    (void)shell::controller().get_run_state(&s);
    return static_cast<int>(s);
  };
  if (const int rs = run_state(); rs != 1) log_info("In a run state? %d\n", rs);
  const ControlModeServices& cs = control_mode_services();
  // The service is preferred. Without it the rig in force is sent directly, and if there is none,
  // nothing is sent.
  if (cs.send_rig_data) {
    (void)cs.send_rig_data();
  } else if (const Rigdata* rig = jobs::rig_in_force()) {
    (void)link::ctl_send_rig_data(rig);
  }
  bool live = false;
  // Switching off needs no start position and no live display, so both are left out for state 0.
  if (state != 0) {
    log_level(10, "Init XYZ pos to current positions\n");
    (void)(seam::ask_else(cs.init_xyz, "ControlModeServices::init_xyz", [&] { return link::ctl_init_xyz(0); }));
    live = true;
  }
  // By kCartNames these are the unlocked modes World, View, Roll and Up. The warning needs a focus
  // axis that exists, is not engaged and has a focus mode other than 0.
  if (state == 1 || state == 3 || state == 5 || state == 7) {
    const bool focus_engaged = seam::ask(cs.focus_axis_engaged, "ControlModeServices::focus_axis_engaged", true);
    if (st.focus_axis >= 0 && !focus_engaged && last_shown(kFlagFocusMode) != 0) {
      shell::warning_box("%s", kFocusTrippedWarning);
    }
  }
  if ((state == 5 || state == 6) && value(kFlagRoll) == 0) {
    shell::warning_box(
        "Carts Roll and Locked Roll Cartesian Control will\n not work properly unless in a controlled roll mode");
  }
  // Tested separately from the warning above, so state 5 on a rig whose camera is not end mounted,
  // with roll at 0, brings up both boxes one after the other.
  if (state != 0 && !st.camera_end_mounted && value(kFlagRoll) == 0) {
    shell::warning_box(
        "Cart Control does not work well with a non end\n mounted camera unless in a controlled roll mode");
  }
  if (const int rs = run_state(); rs != 1) {
    log_info("In a run state? after Initxyzpos %d\n", rs);
    log_info("In a run state? after SetRigStruct %d\n", rs);
  }
  const int status = engine::setflag(static_cast<std::int16_t>(state), kFlagCarts);
  // The setter has already stored the new state, so a refusal puts back the last one accepted.
  // This keeps the toggle's value in line with the engine.
  if (status != 0) {
    value(kFlagCarts) = last_shown(kFlagCarts);
    if (status == E_PARAMNUM) {
      shell::error_box(
          "Cannot use cartesian control when in 'Pan/Tilt TT' mode\n Change target tracking mode to 'Tracking On'\n");
    } else {
      shell::error_box("Error selecting Cart Control %s\n", engine_error_text(status).c_str());
    }
  } else {
    last_shown(kFlagCarts) = state;
    // Live control starts only once the engine has accepted the mode, and display 8 may stay up.
    if (live) start_live_control(8);
  }
  // Done after a refusal as well as a success.
  reset_shown_positions();
  st.hhb_cart_world = state == 1 ? 1 : 0;
  return status;
}

int on_ee_pb(int state) {
  const auto& s = control_mode_services();
  // State 1 is " PB " in the name table, so the log line speaks of EE going off.
  if (state == 1) {
    log_level(0, "EE off\n");
    seam::run(s.vtr_req_command, "ControlModeServices::vtr_req_command", 8288);
  } else {
    log_level(0, "EE on\n");
    seam::run(s.vtr_req_command, "ControlModeServices::vtr_req_command", 8289);
  }
  return 0;
}

int on_show_mimic(int state) {
  if (state == 1) {
    show_mimic_display();
  } else {
    hide_mimic_display();
  }
  return 0;
}

int on_show_time_lapse(int state) {
  seam::run(control_mode_services().time_lapse_window, "ControlModeServices::time_lapse_window", state == 1);
  return 0;
}

int on_robot_remote(int) {
  if (control_mode_services().robot_command) {
    (void)control_mode_services().robot_command(0, 0);
  } else {
    (void)link::ctl_robot_command(0, 0);
  }
  return 0;
}

int on_robot_speed(int) {
  set_high_speed(-1);
  return 0;
}

int on_move_speed_units(int state) {
  // Percent of the camera speed means nothing while the camera speed is fixed.
  if (state == 1 && last_shown(kFlagCameraSpeed) == 0) return E_RUNSTATE;
  seam::run(control_mode_services().move_speed_fields, "ControlModeServices::move_speed_fields", state == 1);
  return 0;
}

// Axis setup windows are closed before the mimic window opens. mimic_display_shown is set last,
// and hide_mimic_display undoes these steps.
void show_mimic_display() {
  const auto& s = control_mode_services();
  ControlModeState& st = control_mode_state();
  seam::run(s.close_axis_setup_windows, "ControlModeServices::close_axis_setup_windows");
  seam::run(s.mimic_window, "ControlModeServices::mimic_window", true);
  // The mimic window covers the axis cells of the grid's rows 3 and below.
  NumericScreen& scr = numeric_screen();
  if (scr.built()) {
    // With 10 lines and 6 axes this hides rows 3 to 9, 42 cells in all. The top three rows stay
    // visible, and positions without a cell are skipped.
    for (int row = 3; row < scr.counts().lines; ++row) {
      for (int a = 0; a < scr.counts().axes; ++a) {
        if (widgets::CNumShow* c = scr.grid.cell(row, a)) c->show(false);
      }
    }
  }
  seam::run(s.mimic_menus, "ControlModeServices::mimic_menus", false);
  st.mimic_display_shown = true;
}

void hide_mimic_display() {
  const auto& s = control_mode_services();
  ControlModeState& st = control_mode_state();
  seam::run(s.mimic_window, "ControlModeServices::mimic_window", false);
  // The lines are drawn again only after the window has gone, since show_mimic_display hid their
  // cells.
  if (numeric_screen().built()) display_lines(kAllLines);
  bool any = false;
  for (std::int32_t f : jobs::job_state().mimic_flags) any = any || f != 0;
  // At most the first 16 entries count, and a shorter list ends the loop early. One non-zero flag
  // in either list is enough.
  for (std::size_t i = 0; i < 16 && i < jobs::job_state().mimic3d_flags.size(); ++i) {
    any = any || jobs::job_state().mimic3d_flags[i] != 0;
  }
  // Differs from mimic_display_shown: this one says whether any mimic flag is set, the other
  // whether the display is up.
  st.mimic_display_on = any;
  seam::run(s.mimic_menus, "ControlModeServices::mimic_menus", true);
  st.mimic_display_shown = false;
}

namespace {
// Rewrites the caption on each button bound to the toggle without running its callback, so it can
// be used after a value was changed in code. Bound windows that are not toggle buttons, or not
// created yet, are passed over.
void show_toggle(ControlToggle which) {
  for (ui::Window* w : control_toggle(which).bound_controls) {
    if (auto* t = dynamic_cast<widgets::CToggleButton*>(w); t != nullptr && t->created()) {
      t->set_text(t->shown_text());
      t->invalidate();
    }
  }
}
void show_robot_speed() { show_toggle(ControlToggle::RobotSpeed); }
}  // namespace

// Only changes the stored state and the caption.
void high_speed_off() {
  control_mode_state().robot_high_speed = 0;
  show_robot_speed();
}

void camera_speed_mode_off() {
  // Percent of a camera speed that is fixed again means nothing: back to fps.
  control_mode_state().move_speed_units = 0;
  // The value has to be reset first, because the caption is taken from it.
  show_toggle(ControlToggle::MoveSpeedUnits);
  seam::run(control_mode_services().move_speed_fields, "ControlModeServices::move_speed_fields", false);
}

// A value of -1 flips the present state, so 1 becomes 0 and 0 becomes 1. Any other value is stored
// as given.
void set_high_speed(int v) {
  ControlModeState& st = control_mode_state();
  st.robot_high_speed = v == -1 ? (st.robot_high_speed != 0 ? 0 : 1) : v;
  show_robot_speed();
}

}  // namespace tavix::editing
