/*
 * Builds the editor's right-click menus as plain item lists and carries out the chosen command.
 * Each show function collects the current facts, passes them to an item builder that reads no
 * global state, then sends the list through track and the chosen id through run_command. There,
 * the data-area toggles change the shared settings directly, while other ids go to the main
 * window. As a command is only a number, the axis a menu was opened for is kept in context_axis,
 * which must be set before the menu is tracked.
 */
#include "operator/editing/context_menus.h"

#include <cstdio>

#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/shell/mainframe.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/widget_links.h"

namespace tavix::editing {

namespace {

// The last field marks a separator, so it is false for a real entry.
ui::MenuItem item(int id, const std::string& text, bool checked = false, bool enabled = true) {
  return ui::MenuItem{id, text, checked, enabled, false};
}
// Carries id 0, which run_command ignores, and the separator flag, which keeps track from greying
// it.
ui::MenuItem separator() { return ui::MenuItem{0, "", false, true, true}; }

std::string named(const std::string& axis, const char* what) { return axis + " - " + what; }

// A chosen command goes to the main window's handlers.
void run_command(int cmd) {
  // Zero stands for no command, so nothing is sent on.
  if (cmd == 0) return;
  switch (cmd) {
    case kCmdAutoSave: toggle_auto_save(); return;
    case kCmdRippleThrough: toggle_ripple_through(); return;
    case kCmdShowTimelapse: toggle_show_timelapse(); return;
    case kCmdUndoListEntry:
    case kCmdDataMenuTitle: return;  // the lists only show what can be undone
    default: break;
  }
  // The main_command link takes precedence over the main window. With neither in place the command
  // is dropped.
  if (editor_state().links.main_command) {
    editor_state().links.main_command(cmd);
  } else if (shell::CMainWindow* main = shell::main_window()) {
    main->send_command(cmd);
  }
}

// The editor's own items (the data-area toggles and lists) are handled here.
bool own_command(int cmd) {
  // These ids are exempt from greying in track because run_command handles them itself. An id
  // added to the switch there belongs here too, or a main window that does not know it would grey
  // it. Goto Data is in neither, so it is sent on and can be greyed.
  return cmd == kCmdAutoSave || cmd == kCmdRippleThrough || cmd == kCmdShowTimelapse || cmd == kCmdUndoListEntry ||
         cmd == kCmdDataMenuTitle;
}

// A main-window command the program does not carry out is shown greyed.
int track(ui::Window* owner, ui::Point screen, std::vector<ui::MenuItem> items) {
  // Without a command_handled link nothing is greyed. Items already disabled by their builder stay
  // so, since this loop only ever clears the flag.
  if (const auto& handled = editor_state().links.command_handled) {
    for (ui::MenuItem& i : items) {
      if (!i.separator && !own_command(i.command) && !handled(i.command)) i.enabled = false;
    }
  }
  return ui::track_popup_menu(owner, screen, "&View", items, widgets::menu_mouse_watch());
}

// The client area's upper right corner in screen coordinates, so that a menu opens beside its
// heading and not over it.
ui::Point top_right(ui::Window* w) { return w->to_screen(ui::Point{w->client_size().width, 0}); }

}  // namespace

ContextAxis& context_axis() {
  static ContextAxis a;
  return a;
}

// The first groups are common to all axes, and the last one depends on the kind of axis. Every
// caption carries the axis name, as in "Pan - Goto Home".
std::vector<ui::MenuItem> axis_menu_items(const AxisMenuFacts& f) {
  const std::string& n = f.name;
  std::vector<ui::MenuItem> m;
  m.push_back(item(10004, named(n, "Axis Setup")));
  m.push_back(item(10003, named(n, "Mimic Setup"), false, !f.mimic_window_open));
  // The caption names the action, not the state: an inactive axis is offered "Make Active". Both
  // captions send the same command.
  m.push_back(item(10008, named(n, f.inactive ? "Make Active" : "Make Inactive")));
  m.push_back(separator());
  m.push_back(item(10009, named(n, "Goto Home")));
  m.push_back(item(10010, named(n, "Goto Position")));
  m.push_back(separator());
  m.push_back(item(10001, named(n, "Zero Home")));
  m.push_back(item(10002, named(n, "Zero Direct")));
  m.push_back(item(10005, named(n, "Zero At")));
  m.push_back(separator());
  m.push_back(item(10011, named(n, "Limits Test")));
  m.push_back(item(10040, named(n, "Limit Override")));
  m.push_back(item(10041, named(n, "Override off")));
  if (f.ombel_developer) {
    m.push_back(separator());
    m.push_back(item(10042, named(n, "Slider")));
  }
  m.push_back(separator());
  // The tests run in order and only the first match adds its items. A unit-switchable axis gets no
  // head, roll or lens items, and a type of 0x60 gets the focus items but not the zoom ones.
  if (f.unit_axis) {
    m.push_back(item(10025, named(n, "In Axis Units"), f.degrees == 0));
    m.push_back(item(10026, named(n, "In Degrees"), f.degrees != 0));
  } else if (f.head_mode_axis) {
    const char* names[] = {"Independent", "Level", "Ninety", "Relative", "Up"};
    // The command is the base plus the mode, so the names must stay in mode order: mode 2 ticks
    // "Ninety", command 10037. The five names use 10035 to 10039, and 10040 is already Limit
    // Override, so a sixth would clash.
    for (int i = 0; i < 5; ++i) m.push_back(item(10035 + i, named(n, names[i]), f.head_mode == i));
  } else if (f.roll_axis) {
    const char* names[] = {"Independent", "Level", "Relative", "Up"};
    // Same scheme from 10030. Roll has no "Ninety", so mode 2 is "Relative" here but "Ninety" for
    // the head.
    for (int i = 0; i < 4; ++i) m.push_back(item(10030 + i, named(n, names[i]), f.roll_mode == i));
  } else if ((f.type & 0x20) != 0) {
    m.push_back(item(10012, named(n, "Independent"), f.focus_mode == 0));
    // Command order and mode order differ here: 10013 is ticked for mode 2 and 10014 for mode 1,
    // so the base-plus-index scheme of the other groups would tick the wrong item.
    m.push_back(item(10013, named(n, "Follows Target"), f.focus_mode == 2));
    if (!f.multi_head) {
      m.push_back(item(10014, named(n, "Follows Object"), f.focus_mode == 1));
      m.push_back(separator());
      m.push_back(item(10022, "Copy Target to Object Distances"));
    }
  } else if ((f.type & 0x40) != 0) {
    const char* names[] = {"Independent", "Linearised", "in Focal Length", "in View Angle", "in Field Size"};
    // Uses 10015 to 10019. The iris items start at 10020, so there is no room for another zoom
    // mode in this run.
    for (int i = 0; i < 5; ++i) m.push_back(item(10015 + i, named(n, names[i]), f.zoom_mode == i));
  } else if ((f.type & 0x80) != 0) {
    m.push_back(item(10020, named(n, "Independent"), f.iris_mode == 0));
    m.push_back(item(10021, named(n, "in stops"), f.iris_mode == 1));
  }
  return m;
}

std::vector<ui::MenuItem> camera_menu_items(bool internal_camera_axis, bool external_camera, bool hold_move) {
  std::vector<ui::MenuItem> m;
  if (internal_camera_axis) {
    m.push_back(item(10101, "Camera - Zero Home"));
    m.push_back(item(10102, "Camera - Zero Direct"));
    m.push_back(separator());
    m.push_back(item(10103, "Internal Camera Setup"));
  }
  if (external_camera) m.push_back(item(10104, "External Camera Setup"));
  m.push_back(item(10105, "Pulse Ext. Camera Output"));
  m.push_back(separator());
  m.push_back(item(10110, "Hold Move Mode", hold_move));
  m.push_back(item(10112, "Convert to Hold/Move Mode..."));
  m.push_back(item(10111, "Help with Holds and Moves"));
  return m;
}

// Commands 10110 and 10111 are the same as in the camera menu, but the conversion offered is the
// opposite one, back to frames.
std::vector<ui::MenuItem> hold_move_menu_items(bool hold_move) {
  return {item(10110, "Hold Move Mode", hold_move), item(10111, "Help with Holds and Moves"), separator(),
          item(10113, "Convert to Frames Mode...")};
}

std::vector<ui::MenuItem> lens_units_menu_items(int unit) {
  const char* names[] = {"Measure in Metres", "Measure in Centimetres", "Measure in Feet", "Measure in Inches",
                         "Measure in Feet + Inches"};
  std::vector<ui::MenuItem> m;
  // Units run from 0 to 4 and map to 10121 to 10125, so unit 3 ticks "Measure in Inches", command
  // 10124. The setup entry takes 10120, just below the run.
  for (int i = 0; i < 5; ++i) m.push_back(item(10121 + i, names[i], unit == i));
  m.push_back(item(10120, "Lens Setup"));
  return m;
}

std::vector<ui::MenuItem> data_area_menu_items(bool auto_save, bool ripple, bool show_timelapse,
                                               const std::vector<std::string>* undo_names,
                                               const std::vector<std::string>* redo_names) {
  std::vector<ui::MenuItem> m;
  m.push_back(item(kCmdDataMenuTitle, "Context Menu"));
  m.push_back(separator());
  m.push_back(item(kCmdAutoSave, "Auto Save", auto_save));
  m.push_back(item(kCmdGotoData, "Goto Data"));
  m.push_back(item(kCmdRippleThrough, "Ripple Through", ripple));
  m.push_back(item(kCmdShowTimelapse, "Show Timelapse", show_timelapse));
  m.push_back(separator());
  // A null list and an empty one differ. Null means no list is available and gives the plain
  // "Undoable" entry, while an empty list adds nothing between the separators. The redo part works
  // the same way.
  if (undo_names == nullptr) {
    m.push_back(item(kCmdUndoListEntry, "Undoable"));
  } else {
    // All names share one command id, which run_command ignores, so choosing one undoes nothing.
    for (const std::string& s : *undo_names) m.push_back(item(kCmdUndoListEntry, "UNDO-" + s));
  }
  m.push_back(separator());
  if (redo_names == nullptr) {
    m.push_back(item(kCmdUndoListEntry, "Redoable"));
  } else {
    for (const std::string& s : *redo_names) m.push_back(item(kCmdUndoListEntry, "REDO-" + s));
  }
  return m;
}

void show_axis_menu(ui::Window* heading, int column) {
  const int dt = widgets::numeric_view().display_type;
  // The axis menu opens only in display types 0, 10 and 11.
  if (heading == nullptr || (dt != 0 && dt != 10 && dt != 11)) return;
  NumericScreen& s = numeric_screen();
  // The heading column counts from the first axis scrolled into view: column 2 with first_axis 6
  // is axis 8. The range test comes before context_axis is written, so a click outside the axes
  // keeps the earlier axis.
  const int axis = column + widgets::numeric_view().first_axis;
  if (axis < 0 || axis >= static_cast<int>(s.axes.size())) return;
  context_axis().axis = axis;
  context_axis().axis16 = static_cast<short>(axis);
  AxisMenuFacts f;
  const AxisColumn& col = s.axes[static_cast<size_t>(axis)];
  f.name = col.name;
  f.type = col.type;
  int inactive = 0;
  // The active state is asked for only once getnthaxis_v has succeeded for this axis. If it fails,
  // inactive stays 0 and the menu offers "Make Inactive". The same call is then repeated for the
  // current axis, so the lookup does not end on the clicked one.
  if (!failed(getnthaxis_v(axis))) (void)tio_get_active(1, &inactive);
  if (widgets::numeric_view().current_axis >= 0) (void)getnthaxis_v(widgets::numeric_view().current_axis);
  f.inactive = inactive != 0;
  f.mimic_window_open = seam::ask(editor_state().links.mimic_window_open, "EditorLinks::mimic_window_open", false);
  f.ombel_developer = storage::main_settings().Ombel && storage::main_settings().Developer;
  f.roll_axis = axis == s.rig.roll_axis;
  f.roll_mode = s.rig.roll_mode;
  run_command(track(heading, top_right(heading), axis_menu_items(f)));
}

void show_camera_menu(ui::Window* button, int) {
  if (button == nullptr) return;
  const storage::MainSettings& ms = storage::main_settings();
  run_command(track(button, top_right(button),
                    camera_menu_items(ms.CamInternal, ms.CamExternal, hold_move_mode())));
}

void show_hold_move_menu(ui::Window* button, int) {
  if (button == nullptr) return;
  run_command(track(button, top_right(button), hold_move_menu_items(hold_move_mode())));
}

void show_lens_units_menu(ui::Window* button, int) {
  if (button == nullptr) return;
  run_command(track(button, top_right(button), lens_units_menu_items(editor_state().job.lens_units)));
}

void show_data_area_menu(shell::CTavixWnd* window, ui::Point* at) {
  if (window == nullptr) return;
  const storage::MainSettings& ms = storage::main_settings();
  const EditorLinks& links = editor_state().links;
  std::vector<std::string> undo, redo;
  // Remembers whether an undo list can be had at all, because an empty vector alone could not tell
  // that from a list with no entries.
  const bool stacks = static_cast<bool>(links.undo_names);
  if (stacks) undo = links.undo_names();
  if (links.redo_names) redo = links.redo_names();
  const ui::Point corner = window->to_screen(ui::Point{0, 0});
  // The point is relative to the window, so the window's screen corner is added: a corner at 100,
  // 50 and a click at 20, 30 open the menu at 120, 80.
  const ui::Point screen = at != nullptr ? ui::Point{corner.x + at->x, corner.y + at->y} : corner;
  run_command(track(window, screen,
                    data_area_menu_items(ms.AutoStoreJob, ms.RippleThrough, ms.ShowTimelapse,
                                         stacks ? &undo : nullptr, links.redo_names ? &redo : nullptr)));
}

void toggle_auto_save() {
  storage::MainSettings& ms = storage::main_settings();
  ms.AutoStoreJob = !ms.AutoStoreJob;
}

void toggle_ripple_through() {
  storage::MainSettings& ms = storage::main_settings();
  ms.RippleThrough = !ms.RippleThrough;
}

// The panel follows the new value, so the setting is flipped before the call.
void toggle_show_timelapse() {
  storage::MainSettings& ms = storage::main_settings();
  ms.ShowTimelapse = !ms.ShowTimelapse;
  show_timelapse_panel(ms.ShowTimelapse);
}

}  // namespace tavix::editing
