#pragma once
// The numeric editor's right-click menus: the axis menu (axis headings), the
// camera menu ("Frame"), the hold/move menu ("Hold", "Move"), the distance
// unit menu ("Target") and the data-area menu (the grid). Every item is a
// main-window command, except the data-area toggles handled here.

#include <string>
#include <vector>

#include "operator/shell/child_windows.h"
#include "platform/ui/menus.h"
#include "platform/ui/window.h"

namespace tavix::editing {

// Main-window command ids of the editor's menus.
inline constexpr int kCmdAutoSave = 10301;
inline constexpr int kCmdGotoData = 2518;
inline constexpr int kCmdRippleThrough = 10303;
inline constexpr int kCmdShowTimelapse = 10304;
inline constexpr int kCmdDataMenuTitle = 10300;
inline constexpr int kCmdUndoListEntry = 104;

// The axis of the last axis menu (heading column + first shown axis).
struct ContextAxis {
  int axis = 0;
  short axis16 = 0;
};
ContextAxis& context_axis();

// What the axis menu needs to know of the axis and the rig.
struct AxisMenuFacts {
  std::string name;
  int type = 0;               // 0x20 focus, 0x40 zoom, 0x80 iris
  bool inactive = false;      // inactive in the move
  bool mimic_window_open = false;
  bool ombel_developer = false;
  bool unit_axis = false;     // the rig's unit-switchable rotation axis
  int degrees = 0;            // its degree-display flag
  bool head_mode_axis = false;
  int head_mode = 0;
  bool roll_axis = false;
  int roll_mode = 0;
  int focus_mode = 0;         // 0 independent, 1 follows object, 2 follows target
  bool multi_head = false;    // kinematic model 9: per-axis lens modes
  int zoom_mode = 0;
  int iris_mode = 0;
};
std::vector<ui::MenuItem> axis_menu_items(const AxisMenuFacts& f);
std::vector<ui::MenuItem> camera_menu_items(bool internal_camera_axis, bool external_camera, bool hold_move);
std::vector<ui::MenuItem> hold_move_menu_items(bool hold_move);
std::vector<ui::MenuItem> lens_units_menu_items(int unit);
std::vector<ui::MenuItem> data_area_menu_items(bool auto_save, bool ripple, bool show_timelapse,
                                               const std::vector<std::string>* undo_names,
                                               const std::vector<std::string>* redo_names, bool undo_on);

// Right-click actions of the headings (a push button's callback form).
void show_axis_menu(ui::Window* heading, int column);
void show_camera_menu(ui::Window* button, int value);
void show_hold_move_menu(ui::Window* button, int value);
void show_lens_units_menu(ui::Window* button, int value);
// The grid's right-button callback; `at` in the window, or null for its corner.
void show_data_area_menu(shell::CTavixWnd* window, ui::Point* at);

// Data-area toggles (main-window commands 10301, 10303, 10304).
void toggle_auto_save();
void toggle_ripple_through();
void toggle_show_timelapse();

}  // namespace tavix::editing
