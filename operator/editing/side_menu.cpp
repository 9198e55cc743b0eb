/*
 * Builds the editor's side menu as three stacks of controls and routes their clicks to editor
 * functions, to the job link or to the hooks in SideMenuServices. One SideMenu object owns the
 * controls and the toggle descriptors; the descriptors point at integers in SideMenuStates, so the
 * toggles and the functions here work on the same values. build_side_menu may be called again, for
 * instance after a resize: the first pass creates the controls, later passes place them anew.
 * destroy_side_menu detaches the controls from the longer-lived control-mode descriptors before it
 * frees them. The switch_ functions change a toggle from code and have their own path for when no
 * menu exists.
 */
#include "operator/editing/side_menu.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_commands.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/numeric_screen.h"
#include "operator/link/run_job.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/window_metrics.h"
#include "operator/widgets/toggle_switch.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"

namespace tavix::editing {

namespace {

// Engine job flags the side menu's own toggles set.
constexpr int kFlagTracking = 0;
constexpr int kFlagCraneTracking = 12;
constexpr int kFlagScaling = 19;
constexpr int kFlagAutoExp = 30;
constexpr int kFlagMoveLocked = 31;
// The controller's test bit the "Triggers" toggle holds.
constexpr int kTriggerTestBit = 1;
// Rig model whose debug dump the "Vesquin Debug" button writes.
constexpr int kMulticamModel = 9;

// In these tables the position of a name is the state number it stands for. Reordering a table
// changes what a stored state shows, and adding a name also needs the count in make_descs changed.
const char* const kColumnKindNames[] = {" Frames ", " Seconds ", "Inc Frames", "Inc Seconds", "Timecode"};
const char* const kMoveLockNames[] = {" Move Editable ", " Move Locked "};
const char* const kButtonLockNames[] = {" Buttons Enabled ", " Buttons Locked "};
const char* const kHhbNames[] = {" HHB Off ", " HHB On ", " HHB + Grips ", "Encoders"};
const char* const kStopMotionNames[] = {" Stop Motion ", " Moving Step "};
const char* const kSingleStepNames[] = {" Single Step ", "Continuous Step"};
const char* const kMimicNames[] = {" Mimic Off ", " Mimic Learn ", " Mimic Learn+ "};
const char* const kTriggerNames[] = {" Triggers Off ", " Triggers On "};
const char* const kTrackingNames[] = {" Tracking Off ", " Tracking On ", " Pan/Tilt TT", " Easy TT "};
const char* const kCraneNames[] = {" No Crane Track ", " Track Still Obj. ", " Track Moving Obj."};
const char* const kScalingNames[] = {" Master Move ", " Slave Move ", " Reflected Move ", " Adjusted Move ",
                                     " Adjusted Targ", " Inverted Move ", " Move Miniature", " Slave & Min.",
                                     " Scale Zoom "};
const char* const kAutoExpNames[] = {" Auto Exp. Off ", " Auto Exp On "};
const char* const kCameraDirNames[] = {"Camera Fwd", "Camera Rev"};
const char* const kTakeUpNames[] = {"TUs Slack", "TUs Tensioned"};
const char* const kRackNames[] = {"Take Pos", "View Pos"};
const char* const kCapNames[] = {"Cap Open", "Cap Closed"};
const char* const kSafetyNames[] = {"Safety On", "Safety Bypassed"};
const char* const kEngageNames[] = {"Engage Robot", "Disengage Robot"};
// One entry for each of the two safety states, in the order of kSafetyNames.
const int kRobotColours[] = {0, 196};

SideMenuStates& st() { return side_menu_states(); }
SideMenuServices& sv() { return side_menu_services(); }

// The hook takes the state first and the flag second, the reverse of the parameters here. The
// result is a constant 0 because the hook gives no status back to the toggle.
std::int16_t engine_flag(int flag, int state) {
  seam::run(sv().set_engine_flag, "SideMenuServices::set_engine_flag", state, flag);
  return 0;
}

std::int16_t ok_status(int status) { return static_cast<std::int16_t>(status); }

// ---- Descriptors of the side menu's own toggles and lists.

struct SideDescs {
  widgets::ToggleDesc column_kind, move_lock, button_lock, hhb, stop_motion, single_step, mimic, triggers, tracking,
      crane, scaling, auto_exp, camera_dir, take_ups, rack, cap, safety, engage;
};

// Starts from a default descriptor, so nothing is left over from earlier use. The value pointer is
// kept, not the number behind it, and must outlive the descriptor; names needs at least count
// entries. run_time says whether the toggle stays active while a move runs.
void make_desc(widgets::ToggleDesc& d, int* value, const char* const* names, int count, widgets::ToggleCallback cb,
               bool run_time, const int* colours = nullptr) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.names = names;
  d.count = count;
  d.callback = cb;
  d.active_at_run_time = run_time ? 1 : 0;
  d.colours = colours;
}

// Each descriptor points at a field of the static side menu states, or of the editor state for the
// column kind. Two sets made by this function therefore work on the same integers, which
// switch_tracking_toggle relies on.
SideDescs make_descs() {
  SideDescs d;
  SideMenuStates& s = st();
  // The column kind lives in the editor state, not in SideMenuStates, so destroy_side_menu does
  // not reset it.
  make_desc(d.column_kind, &editor_state().column_kind, kColumnKindNames, kColumnKinds, [](int state, int) {
    set_column_kind(state);
    return std::int16_t{0};
  }, true);
  make_desc(d.move_lock, &s.move_locked, kMoveLockNames, 2, [](int state, int) { return engine_flag(kFlagMoveLocked, state); },
            true);
  make_desc(d.button_lock, &s.buttons_locked, kButtonLockNames, 2, [](int state, int) {
    seam::run(sv().lock_run_buttons, "SideMenuServices::lock_run_buttons", state);
    return std::int16_t{0};
  }, true);
  make_desc(d.hhb, &s.hhb, kHhbNames, 4, [](int state, int) {
    return ok_status(seam::ask(sv().hhb_on_off, "SideMenuServices::hhb_on_off", 7, state));
  }, true);
  make_desc(d.stop_motion, &s.step_mode, kStopMotionNames, 2, [](int state, int) {
    link::set_job_step_mode(state);
    return std::int16_t{0};
  }, true);
  make_desc(d.single_step, &s.continuous_step, kSingleStepNames, 2, [](int state, int) {
    link::set_job_continuous_step(state != 0);
    return std::int16_t{0};
  }, true);
  make_desc(d.mimic, &s.mimic, kMimicNames, 3, [](int state, int) {
    return ok_status(seam::ask(sv().togglemimic, "SideMenuServices::togglemimic", 7, state));
  }, false);
  // The trigger toggle's own press and release set the bit; a click only flips the label.
  make_desc(d.triggers, &s.triggers, kTriggerNames, 2, nullptr, false);
  // Tracking, crane, scaling and auto exposure differ only in the flag number. The state goes to
  // the engine as it is, so Easy TT arrives as flag 0 with state 3.
  make_desc(d.tracking, &s.tracking, kTrackingNames, 4, [](int state, int) { return engine_flag(kFlagTracking, state); },
            false);
  make_desc(d.crane, &s.crane_track, kCraneNames, 3, [](int state, int) { return engine_flag(kFlagCraneTracking, state); },
            false);
  make_desc(d.scaling, &s.scaling, kScalingNames, 9, [](int state, int) { return engine_flag(kFlagScaling, state); },
            false);
  make_desc(d.auto_exp, &s.auto_exp, kAutoExpNames, 2, [](int state, int) { return engine_flag(kFlagAutoExp, state); },
            false);
  make_desc(d.camera_dir, &s.camera_reverse, kCameraDirNames, 2, [](int state, int) {
    seam::run(sv().switch_camera_reverse, "SideMenuServices::switch_camera_reverse", state);
    return std::int16_t{0};
  }, false);
  make_desc(d.take_ups, &s.take_ups, kTakeUpNames, 2, [](int state, int) {
    return ok_status(seam::ask(sv().switch_take_ups, "SideMenuServices::switch_take_ups", 7, state));
  }, true);
  make_desc(d.rack, &s.rack, kRackNames, 2, [](int state, int) {
    return ok_status(seam::ask(sv().switch_rack, "SideMenuServices::switch_rack", 7, state));
  }, false);
  make_desc(d.cap, &s.cap, kCapNames, 2, [](int state, int) {
    return ok_status(seam::ask(sv().switch_cap, "SideMenuServices::switch_cap", 7, state));
  }, true);
  make_desc(d.safety, &s.safety, kSafetyNames, 2, nullptr, false, kRobotColours);
  make_desc(d.engage, &s.robot_engaged, kEngageNames, 2, [](int state, int) {
    seam::run(sv().engage_robot, "SideMenuServices::engage_robot", state);
    return std::int16_t{0};
  }, true);
  return d;
}

// The "Triggers" toggle: the controller's test bit is on exactly while the
// toggle is held. A release, a lost focus or the control going away clears
// it, so no trigger output is left firing.
class TriggerToggle : public widgets::CToggleButton {
 protected:
  // The bit goes on before the base class handles the press and off after it has handled the
  // release, so it covers the whole click. Other mouse buttons leave it alone, which keeps the
  // right click free for the triggers page.
  void on_mouse(const ui::MouseEvent& e) override {
    if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::Press) trigger_test_press();
    widgets::CToggleButton::on_mouse(e);
    if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::Release) trigger_test_release();
  }
  // If focus moves away while the button is down, the release may never reach this control. After
  // a normal release this call does nothing, because trigger_test_release checks test_bit_on
  // first.
  void on_focus(bool gained) override {
    widgets::CToggleButton::on_focus(gained);
    if (!gained) trigger_test_release();
  }
  // Clears the bit before the base class takes the control down, while the hook can still be
  // reached in the usual way.
  void on_destroy() override {
    trigger_test_release();
    widgets::CToggleButton::on_destroy();
  }
};

// These handlers fit the button callback type and ignore both arguments, so one handler can serve
// several controls: on_lockable_setup is shared by the two lock toggles, on_robot_dialog by the
// engage toggle and the Kuka button.
void on_add_line_click(ui::Window*, int) { on_add_line(); }
void on_insert_line_click(ui::Window*, int) { on_insert_line(); }
void on_delete_line_click(ui::Window*, int) { on_delete_line(); }
void on_store(ui::Window*, int) { store_keyframe(-1); }
void on_start_at(ui::Window*, int) { ask_start_at_rig_position(); }
void on_make_this(ui::Window*, int) { seam::run(sv().offset_axes_command, "SideMenuServices::offset_axes_command"); }
void on_make_this_3d(ui::Window*, int) {
  seam::run(sv().offset_carts_command, "SideMenuServices::offset_carts_command");
}
void on_scale(ui::Window*, int) { seam::run(sv().show_scale_dialog, "SideMenuServices::show_scale_dialog"); }
void on_stretch(ui::Window*, int) { seam::run(sv().show_stretch_dialog, "SideMenuServices::show_stretch_dialog"); }
void on_browse_edit(ui::Window*, int) { seam::run(sv().show_browse_edit, "SideMenuServices::show_browse_edit"); }
void on_lockable_setup(ui::Window*, int) {
  seam::run(sv().show_lockable_buttons_setup, "SideMenuServices::show_lockable_buttons_setup");
}
void on_timecode_calculator(ui::Window*, int) {
  seam::run(sv().show_timecode_calculator, "SideMenuServices::show_timecode_calculator");
}
// The page handlers below are mostly right-click actions: the left click changes a toggle, the
// right click opens the page where it is set up.
void open_page(int page) { seam::run(sv().open_setup_page, "SideMenuServices::open_setup_page", page); }
void on_hhb_page(ui::Window*, int) { open_page(kSidePageHhb); }
void on_effects_page(ui::Window*, int) { open_page(kSidePageEffects); }
void on_mimic_page(ui::Window*, int) { open_page(kSidePageAxisMimic); }
void on_triggers_page(ui::Window*, int) { open_page(kSidePageOutputTriggers); }
void on_kinematics_page(ui::Window*, int) { open_page(kSidePageKinematics); }
void on_scaling_page(ui::Window*, int) { open_page(kSidePageScaling); }
void on_lens_page(ui::Window*, int) {
  ui::beep(880, 120);
  open_page(kSidePageLens);
}
void on_camera_page(ui::Window*, int) { open_page(kSidePageCameraAxis); }
void on_robot_dialog(ui::Window*, int) { seam::run(sv().robot_dialog, "SideMenuServices::robot_dialog"); }
void on_multicam_debug(ui::Window*, int) {
  seam::run(sv().show_multicam_debug, "SideMenuServices::show_multicam_debug");
}

// The "Start " field: the move's trigger timecode.
void on_trigger_start(int frames) { st().trigger_start_tc = frames; }

// True for any non-zero setting. build_bottom_group then tells 1 and 2 apart for the dialog
// controls, so another non-zero value gets the speed toggle but no dialog control.
bool robot_configured() { return storage::main_settings().RemoteRobot != 0; }

}  // namespace

// Holds the controls by value, and their descriptors with them. The controls are given pointers to
// the descriptors, and made points at the controls, so the object must stay at one address;
// menu_slot keeps it on the heap for that. Members are destroyed in reverse order, so descs,
// declared first, outlives the toggles, and the two NumericDesc members outlive the timecode
// fields. Keep that order when adding members.
class SideMenu {
 public:
  SideDescs descs = make_descs();
  // Editing group.
  widgets::CPushButton add_line, insert_line, delete_line, store, start_at, make_this, make_this_3d, scale, stretch,
      browse_edit;
  widgets::CToggleButton column_kind, move_lock, button_lock;
  // Control group.
  widgets::CToggleButton hhb, stop_motion, single_step, mimic, tracking, crane;
  TriggerToggle triggers;
  widgets::CMultiSelect scaling, head, roll, lookup, carts, zoom, autofocus, auto_exp;
  // Bottom group.
  widgets::CToggleButton camera_dir, take_ups, rack, cap, show_mimic, safety, robot_speed, engage;
  widgets::NumericDesc tc_desc{}, tc_current_desc{};
  widgets::CTimecodeBut tc_current, tc_start;
  widgets::CPushButton kuka, vesquin;
  bool built = false;

  // Every control the side menu made, for lookups by text.
  std::vector<ui::Window*> made;
};

namespace {

// Empty until the first build_side_menu and again after destroy_side_menu. An empty slot is how
// the rest of the code knows that there is no menu.
std::unique_ptr<SideMenu>& menu_slot() {
  static std::unique_ptr<SideMenu> m;
  return m;
}

// Skips a control whose window was not made, so callers need not check the result of Create.
void show_if(ui::Window& w, bool shown) {
  if (w.created()) w.show(shown);
}

// One control at its place in a stack: made on the first pass, moved and
// re-shown on every later one.
struct Placer {
  // A Placer lives for one pass over one group, while the controls and the list of made controls
  // stay in the menu it refers to.
  SideMenu& m;
  // Carries the running position, so the order of the calls in a build function is the order on
  // the screen.
  SideStack stack;
  ui::Window* parent;

  // The other placing methods follow the same pattern. The stack is asked for a place even when
  // the entry is hidden, and is told so, which keeps it in step with the entries. The control is
  // created while hidden too, so a later pass can show it without setting it up again.
  void button(widgets::CPushButton& b, int entry, const char* label, const char* tip, widgets::ButtonCallback click,
              widgets::ButtonCallback right = nullptr) {
    const bool shown = side_entry_shown(entry);
    const ui::Rect r = stack.place(shown);
    // Has to be read before Create, which makes the control count as created. Tool tip, callbacks
    // and the entry in made belong to the first pass only; otherwise made would list the control
    // once for every pass.
    const bool first = !b.is_created();
    b.Create(label, r, parent, 0, !first);
    if (first) {
      if (tip != nullptr) b.set_tool_tip(tip);
      b.SetOnClick(click);
      if (right != nullptr) b.SetOnRightClick(right);
      m.made.push_back(&b);
    }
    // Runs on every pass, so an entry switched on or off since the last build takes effect here.
    show_if(b, shown);
  }
  void toggle(widgets::CToggleButton& t, int entry, widgets::ToggleDesc& d, const char* tip,
              widgets::ButtonCallback right = nullptr) {
    const bool shown = side_entry_shown(entry);
    const ui::Rect r = stack.place(shown);
    const bool first = !t.created();
    // Called on each pass with the same descriptor. It reads its state through the descriptor's
    // value pointer, so placing the toggle again does not change the state.
    t.Create(r, parent, &d);
    if (first) {
      if (tip != nullptr) t.set_tool_tip(tip);
      if (right != nullptr) t.SetOnRightClick(right);
      m.made.push_back(&t);
    }
    show_if(t, shown);
  }
  void list(widgets::CMultiSelect& l, int entry, widgets::ToggleDesc& d, const char* tip,
            widgets::ButtonCallback right = nullptr) {
    const bool shown = side_entry_shown(entry);
    const ui::Rect r = stack.place(shown);
    const bool first = !l.created();
    // Like a push button, the list is told by the last argument whether it already exists.
    l.Create(nullptr, r, parent, &d, 0, 0, nullptr, !first);
    if (first) {
      if (tip != nullptr) l.set_tool_tip(tip);
      if (right != nullptr) l.SetOnRightClick(right);
      m.made.push_back(&l);
    }
    show_if(l, shown);
  }
  // Unlike the others, this calls Create once and then only moves the field. The field is given
  // the address of the frame count, so that integer must outlive it; change may be null for a
  // field that only displays.
  void timecode(widgets::CTimecodeBut& f, int entry, widgets::NumericDesc& d, int* frames, const char* tip,
                widgets::TimecodeChange change) {
    const bool shown = side_entry_shown(entry);
    const ui::Rect r = stack.place(shown);
    if (f.created()) {
      f.move(r);
    } else {
      f.Create(r, parent, &d, frames);
      if (change != nullptr) f.SetOnChange(change);
      f.set_tool_tip(tip);
      m.made.push_back(&f);
    }
    show_if(f, shown);
  }
};

// Calls run from top to bottom of the editing panel. A control left out by a setting is never
// created and takes no place, whereas one hidden through its table entry is created and kept out
// of sight.
void build_editing_group(SideMenu& m, Placer& p) {
  const storage::MainSettings& ms = storage::main_settings();
  // Add, Insert and Delete share one table entry, so they are shown or hidden together.
  p.button(m.add_line, kSideAddLines, "Add Line", "Adds a line at the END of the move", on_add_line_click);
  p.button(m.insert_line, kSideAddLines, "Insert Line", "Inserts a line BEFORE the current waypoint",
           on_insert_line_click);
  p.button(m.delete_line, kSideAddLines, "Delete Line", "Deletes the currently selected line", on_delete_line_click);
  p.button(m.store, 0, "Store", "Store current positions into the current waypoint", on_store);
  p.button(m.start_at, 0, "Start At", "Modifies select axes to start motion at current position", on_start_at);
  p.button(m.make_this, kSideMake2D, "Make This...", "Offsets selected axes to the current position", on_make_this);
  if (ms.TargetTracking) {
    p.button(m.make_this_3d, kSideMake3D, "Make This 3D...", "Offsets selected carts to the current position",
             on_make_this_3d);
  }
  p.toggle(m.column_kind, 0, m.descs.column_kind, "Toggles time display frames/seconds absolute/incremental",
           on_timecode_calculator);
  p.button(m.scale, kSideScaleMove, "Scale...", "Adjusts the overall frame count of the move", on_scale);
  p.button(m.stretch, kSideStretchMove, "Stretch...", "Adjust the time between specified waypoints", on_stretch);
  p.toggle(m.move_lock, kSideMoveEditable, m.descs.move_lock, "Prevents editing of a move", on_lockable_setup);
  p.toggle(m.button_lock, kSideLockControls, m.descs.button_lock,
           "L: Locks Some Control Buttons. R: Select which to lock", on_lockable_setup);
  p.button(m.browse_edit, kSideBrowseEdit, "Browse Edit", "Brings up Browse Editing Control Dialog", on_browse_edit);
}

// Compares only the first nine characters, in capitals, so a suffix or a different case in the
// setting still matches. A shorter or empty name does not match.
bool zoom_link_model() {
  std::string model = storage::main_settings().KineModel.substr(0, 9);
  // toupper is undefined for negative values, and a plain char may be negative, so the lambda
  // takes an unsigned char.
  std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::toupper(c); });
  return model == "MVIRUDAVA";
}

// Two tests decide on the optional entries: available in the side menu table says whether the
// control is made at all, and side_entry_shown, inside the Placer, whether it is visible.
void build_control_group(SideMenu& m, Placer& p) {
  const storage::MainSettings& ms = storage::main_settings();
  p.toggle(m.hhb, 0, m.descs.hhb, "Turns the HHB and Grips sticks off and on & zeros them", on_hhb_page);
  p.toggle(m.stop_motion, kSideStopMotion, m.descs.stop_motion,
           "Switches between stop motion animation and moving step (go motion)", on_effects_page);
  p.toggle(m.single_step, kSideStopMotion, m.descs.single_step,
           "Switches between singles stepping and continuous stepping", on_effects_page);
  p.toggle(m.mimic, 0, m.descs.mimic,
           "Switches between Mimic Off and Mimic Learn - (Mimic axes playback in Mimic Off)", on_mimic_page);
  p.toggle(m.triggers, 0, m.descs.triggers, "Enables/Disables triggers", on_triggers_page);
  if (ms.TargetTracking) {
    p.toggle(m.tracking, 0, m.descs.tracking, "Switches on Target Tracking and changes modes", on_kinematics_page);
  }
  if (side_menu_table()[kSideCraneTracking].available != 0) {
    p.toggle(m.crane, kSideCraneTracking, m.descs.crane, "Drives Head to track target on manual crane");
  }
  if (side_menu_table()[kSideScaling].available != 0) {
    p.list(m.scaling, kSideScaling, m.descs.scaling, "Runs the Master Scaled move or the Slave scaled move",
           on_scaling_page);
  }
  // From here on, the lists that use control_toggle work on descriptors that belong to the control
  // modes, not to this menu. That is why destroy_side_menu has to detach them.
  p.list(m.head, 0, control_toggle(ControlToggle::Head),
         "Puts the head into a controlled mode - Level/Ninety etc");
  p.list(m.roll, 0, control_toggle(ControlToggle::Roll), "Set the roll to be independent or controlled");
  p.list(m.lookup, kSideLookup, control_toggle(ControlToggle::Lookup), "Sets any algorithmic axes to controlled mode");
  // One cart-mode setting: the multi-head rig's four target modes, every
  // other rig's ten Cartesian modes.
  const bool target_modes = ms.TargetTracking && control_mode_state().rig_model == kMulticamModel;
  p.list(m.carts, 0, control_toggle(target_modes ? ControlToggle::CartTargets : ControlToggle::Carts),
         "Switches into and between Cart Control modes");
  if (zoom_link_model()) {
    p.list(m.zoom, 0, control_toggle(ControlToggle::ZoomLink), "Switches into and between Zoom Control modes");
  }
  if (side_menu_table()[kSideTableFocus].available != 0) {
    p.list(m.autofocus, kSideTableFocus, control_toggle(ControlToggle::Autofocus), "Turns on Auto Focus", on_lens_page);
  }
  if (side_menu_table()[kSideAutoExp].available != 0) {
    p.list(m.auto_exp, kSideAutoExp, m.descs.auto_exp, "Turns on Auto Exponentials");
  }
}

// The camera, robot and timecode settings decide which controls exist. As in the other groups, the
// order of the calls sets the order in the stack.
void build_bottom_group(SideMenu& m, Placer& p) {
  const storage::MainSettings& ms = storage::main_settings();
  if (ms.CamInternal) {
    p.toggle(m.camera_dir, kSideCameraDirection, m.descs.camera_dir, "Switch the direction of the camera not the move",
             on_camera_page);
  }
  if (ms.CamHasTus) p.toggle(m.take_ups, kSideTakeUps, m.descs.take_ups, "Turns the Take Tension On/Off");
  if (ms.CamHasRack) p.toggle(m.rack, kSideRack, m.descs.rack, "Switch the Rack over between 'View' and 'Take'");
  if (ms.CamHasCap) p.toggle(m.cap, kSideCap, m.descs.cap, "Opens or Closes the Capping shutter");
  p.toggle(m.show_mimic, kSideMimicDisplay, control_toggle(ControlToggle::ShowMimic),
           "Show or hides the advanced mimic control screen");
  if (robot_configured()) {
    if (ms.Orvalt) p.toggle(m.safety, 0, m.descs.safety, "Switch the robot's safety circuit on or bypass it");
    p.toggle(m.robot_speed, kSideHighSpeed, control_toggle(ControlToggle::RobotSpeed), "Switch on high speed mode");
  }
  if (ms.TCReader != 0) {
    // Has no change callback, and its descriptor was made read-only in build_side_menu. It shows
    // whatever current_tc holds when it is painted.
    p.timecode(m.tc_current, kSideTimecode, m.tc_current_desc, &st().current_tc, "Currently Read Timecode", nullptr);
  }
  p.timecode(m.tc_start, kSideTimecode, m.tc_desc, &st().trigger_start_tc, "Timecode at which to trigger the move",
             on_trigger_start);
  // The setting picks one dialog control: 1 gives the engage toggle, which opens the robot dialog
  // on a right click, and 2 gives a plain button that opens it on a left click.
  if (ms.RemoteRobot == 1) {
    p.toggle(m.engage, 0, m.descs.engage, "Engage Staubli Robot (R) Shows the Staubli Status and Control Dialog",
             on_robot_dialog);
  } else if (ms.RemoteRobot == 2) {
    p.button(m.kuka, 0, "Kuka", "Shows the Kuka Control Dialog", on_robot_dialog);
  }
  if (control_mode_state().rig_model == kMulticamModel) p.button(m.vesquin, 0, "Vesquin Debug", nullptr, on_multicam_debug);
}

}  // namespace

SideMenuServices& side_menu_services() {
  static SideMenuServices s;
  return s;
}
// Assigns in place, so references already taken from side_menu_services stay valid and see the
// default hooks.
void reset_side_menu_services() { side_menu_services() = SideMenuServices{}; }

// The address never changes while the program runs. Descriptors keep pointers to the fields, so
// resetting the states by assignment leaves those pointers good.
SideMenuStates& side_menu_states() {
  static SideMenuStates s;
  return s;
}

// Returns null when there is no menu, so callers check it before use. The pointer is good only
// until destroy_side_menu.
SideMenu* side_menu() { return menu_slot().get(); }

// May be called without a menu; then only the states go back to their defaults. With one, the
// steps must keep their order: detach the controls, free them, then reset the states.
void destroy_side_menu() {
  if (SideMenu* m = side_menu()) {
    // The control-mode descriptors outlive the menu: they must not keep
    // pointing at its controls.
    for (int t = 0; t < kControlToggles; ++t) {
      widgets::ToggleDesc& d = control_toggle(static_cast<ControlToggle>(t));
      for (ui::Window* w : m->made) {
        // A reference to the slot, so that the assignment empties the entry in the descriptor and
        // not a copy. For slots a, x, b, where x belongs to the menu, this leaves a gap that the
        // partition below closes to a, b, null.
        for (ui::Window*& slot : d.bound_controls) {
          if (slot == w) slot = nullptr;
        }
        if (d.window == w) d.window = nullptr;
      }
      // Keep the remaining slots packed, as they were filled.
      std::stable_partition(d.bound_controls.begin(), d.bound_controls.end(), [](ui::Window* w) { return w != nullptr; });
    }
  }
  // Comes before the state reset, so that a trigger toggle destroyed while held still finds
  // test_bit_on set and clears the controller's bit.
  menu_slot().reset();
  side_menu_states() = SideMenuStates{};
}

// Safe to repeat with the same windows: existing controls are moved and not made twice. The client
// sizes are read on each call, so this has to run after the windows have their new size.
void build_side_menu(ui::Window& side, ui::Window& edit, ui::Window& control) {
  auto& slot = menu_slot();
  if (!slot) {
    slot = std::make_unique<SideMenu>();
    // Set before the timecode field is created with this descriptor in build_bottom_group.
    slot->tc_current_desc.read_only = 1;
    // Needs the slot filled but no controls yet: it copies the job's step settings into the
    // states, and the toggles made below then start from them. Later passes do not read the job
    // again.
    refresh_side_menu_from_job();
  }
  SideMenu& m = *slot;
  // Keeps the stacks working with a row of at least one pixel if the metrics give zero.
  const int bh = std::max(1, widgets::window_metrics().row_height);
  // Each group has its own stack and its own parent, because positions are relative to the
  // parent's client area.
  Placer editing{m, SideStack(edit.client_size().width, bh, side_panel_first_top(bh), false), &edit};
  build_editing_group(m, editing);
  Placer controls{m, SideStack(control.client_size().width, bh, side_panel_first_top(bh), false), &control};
  build_control_group(m, controls);
  const ui::Size s = side.client_size();
  // The bottom group takes its start from the height of the side window, so it moves when that
  // height changes, unlike the two panels above.
  Placer bottom{m, SideStack(s.width, bh, side_bottom_first_top(s.height, bh), true), &side};
  build_bottom_group(m, bottom);
  m.built = true;
}

void on_add_line() { add_line(); }
void on_insert_line() { insert_line(); }
void on_delete_line() { delete_line(); }

// A second press while the bit is on sends nothing. The flag is set before the hook runs, so a
// press handled during the hook returns at once.
void trigger_test_press() {
  SideMenuStates& s = st();
  if (s.test_bit_on) return;
  s.test_bit_on = true;
  (void)seam::ask(sv().set_test_bit, "SideMenuServices::set_test_bit", 7, kTriggerTestBit, 1);
}

// Does nothing unless a press came first, so release, lost focus and destruction can all call it
// and the controller is told only once.
void trigger_test_release() {
  SideMenuStates& s = st();
  if (!s.test_bit_on) return;
  s.test_bit_on = false;
  (void)seam::ask(sv().set_test_bit, "SideMenuServices::set_test_bit", 7, kTriggerTestBit, 0);
}

// Any non-zero state is stored as 1, since the toggle has two names: 5 becomes 1. Without a menu
// only the stored value changes, and the first build replaces it with the job's own setting.
void set_continuous_toggle(int state) {
  st().continuous_step = state != 0 ? 1 : 0;
  if (SideMenu* m = side_menu(); m != nullptr && m->single_step.created()) m->single_step.SetState(st().continuous_step);
}

// With a menu the change goes through the toggle's descriptor, which knows the state, the names
// and the callback. Without one the request goes straight to the hook, and its status is returned.
int switch_take_ups_toggle(int state) {
  SideMenu* m = side_menu();
  if (m == nullptr) return seam::ask(sv().switch_take_ups, "SideMenuServices::switch_take_ups", 7, state);
  return widgets::change_multi_toggle(&m->descs.take_ups, state, 1);
}

// Without a menu this only stores the state and returns 0; the engine flag is sent by the
// descriptor's callback, which runs on the other path.
int switch_scaling_toggle(int state) {
  SideMenu* m = side_menu();
  if (m == nullptr) {
    st().scaling = state;
    return 0;
  }
  return widgets::change_multi_toggle(&m->descs.scaling, state, 1);
}

int switch_tracking_toggle(int state) {
  SideMenu* m = side_menu();
  if (m != nullptr) return widgets::change_multi_toggle(&m->descs.tracking, state, 1);
  // No side window: the same toggle's rules and action on the same state.
  SideDescs d = make_descs();
  // The descriptor set is a local, but its value pointer leads to the static states, so the new
  // tracking state remains after the set is gone.
  return widgets::change_multi_toggle(&d.tracking, state, 1);
}

// The field reads trigger_start_tc through its pointer, so storing the number and asking for a
// repaint is enough. The number is stored even when there is no field to repaint.
void show_trigger_start_timecode(int frames) {
  st().trigger_start_tc = frames;
  SideMenu* m = side_menu();
  if (m != nullptr && m->tc_start.created()) m->tc_start.invalidate();
}

// Copies the job's step settings into the states as 0 or 1, which works without a menu. It sends
// nothing back to the job.
void refresh_side_menu_from_job() {
  SideMenuStates& s = st();
  s.step_mode = link::job_step_mode() != 0 ? 1 : 0;
  s.continuous_step = link::job_continuous_step() ? 1 : 0;
  SideMenu* m = side_menu();
  if (m == nullptr) return;
  // The integers changed without a click, so existing toggles must be given their new text and
  // repainted. On the first build they are not created yet and are passed over.
  for (widgets::CToggleButton* t : {&m->stop_motion, &m->single_step}) {
    if (t->created()) {
      t->set_text(t->shown_text());
      t->invalidate();
    }
  }
}

// Looks for an exact match, first among the texts on all controls, then among the tool tips, so a
// text match wins over a tool tip on an earlier control. Where two match, the one made first is
// returned. Hidden controls are found too, because only creation is checked. A toggle is matched
// by the text it shows now, so a search for one state's name can fail after a click.
ui::Window* side_menu_control(const std::string& text) {
  SideMenu* m = side_menu();
  if (m == nullptr) return nullptr;
  for (ui::Window* w : m->made) {
    if (!w->created()) continue;
    if (auto* b = dynamic_cast<widgets::CPushButton*>(w); b != nullptr && b->label() == text) return w;
    if (auto* t = dynamic_cast<widgets::CToggleButton*>(w); t != nullptr && t->shown_text() == text) return w;
  }
  for (ui::Window* w : m->made) {
    if (w->created() && w->tool_tip() == text) return w;
  }
  return nullptr;
}

// Measures constants only, so it can be used before the menu exists. It does not go through all
// the labels: a new one that may be wider than these has to be added here to count.
int side_menu_text_width(const ui::Font& font) {
  int widest = ui::measure_text(font, "Make This 3D...").width;
  for (const char* text : {kMoveLockNames[0], kMoveLockNames[1], kButtonLockNames[0], kButtonLockNames[1]}) {
    widest = std::max(widest, ui::measure_text(font, text).width);
  }
  return widest;
}

// Lists push buttons only, in the order they were first made. Hidden buttons are included, and
// without a menu the list is empty.
std::vector<std::string> side_menu_button_texts() {
  std::vector<std::string> texts;
  SideMenu* m = side_menu();
  if (m == nullptr) return texts;
  for (ui::Window* w : m->made) {
    if (auto* b = dynamic_cast<widgets::CPushButton*>(w); b != nullptr && w->created()) texts.push_back(b->label());
  }
  return texts;
}

}  // namespace tavix::editing
