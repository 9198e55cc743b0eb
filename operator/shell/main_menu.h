#pragma once
// The operator program's menu bar, built in code from the configuration
// once at start-up: which items exist depends on the main configuration
// keys, read at build time; the axis, lens, output and zero-axis lists come
// from the loaded setup data. Every item carries the command id that the
// main window's command map sends to its handler.

#include <array>
#include <string>
#include <vector>

#include "operator/storage/config_keys.h"
#include "platform/ui/menus.h"

namespace tavix::shell {

// What the lists built from data show.
struct MainMenuData {
  std::vector<std::string> axis_names;    // axes 0 .. SoftAxes-1
  std::vector<std::string> lens_names;    // lenses 0 .. Lenses-1
  std::array<std::string, 11> output_names{};
  bool camera_axis = false;               // a camera axis exists
  int current_lens = -1;
  int control_bar_layout = 10600;
  bool undo_enabled = false;
};

// The whole bar. Items the configuration leaves out are not there at all;
// the developer-only items that stay are greyed without Developer.
ui::MenuTree build_main_menu_tree(const storage::MainSettings& s, const MainMenuData& data);

// Command ids the menu and its handlers share.
inline constexpr int kCmdUndo = 101;
inline constexpr int kCmdRedo = 102;
inline constexpr int kCmdUndoEnabled = 105;
inline constexpr int kCmdUndoHelp = 106;
inline constexpr int kCmdUndoDepthFirst = 107;  // .. 112: depths 5 .. 30
inline constexpr int kCmdUndoDepthLast = 112;
inline constexpr int kCmdAxisSetupFirst = 201;
inline constexpr int kCmdCartSetupFirst = 252;
inline constexpr int kCmdLensSetupFirst = 301;
inline constexpr int kCmdOutputsFirst = 432;
inline constexpr int kCmdDirectZeroFirst = 1100;
inline constexpr int kCmdHomeAxisFirst = 1200;
inline constexpr int kCmdDisplayFirst = 1000;  // .. 1013
inline constexpr int kCmdMonitor = 1020;
inline constexpr int kCmdControlBarFirst = 10600;  // .. 10606
inline constexpr int kCmdControlBarLast = 10606;
inline constexpr int kCmdRecentJobsFolderMarker = 1507;

}  // namespace tavix::shell
