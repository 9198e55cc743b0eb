/*
 * Builds the main menu from the settings, the axis and lens tables and the menu state, greys the
 * commands nothing handles and hands the bar to the main window. A show hook repeats the greying
 * at each opening of a pop-up. It also starts the global keyboard: the services and context are
 * gathered into a KeyDispatch that a function static owns until stop_key_dispatch unhooks and
 * frees it. Overrides for send_command, tio_stop and beep must be in key_dispatch_services()
 * before the start, because those are copied; the other services are looked up at each key.
 */
#include "operator/shell/menu_install.h"

#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "common/log.h"

#include "common/seam.h"
#include "operator/shell/report_dialog.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/menu_state.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/widget_links.h"
#include "platform/ui/app.h"

namespace tavix::shell {

namespace {

// Strips trailing line ends only: "X\r\n" gives "X", while spaces and inner breaks stay.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Greys what nothing handles; pull-downs stay.
void grey_unhandled_items(ui::MenuTree& menu, const CMainWindow& main) {
  // This only ever clears `enabled`, so an item already greyed for another reason is never
  // switched back on.
  menu.for_each([&main](ui::MenuItem& item, ui::MenuTree* sub) {
    if (sub == nullptr && !item.separator && !command_handled(main, item.command)) item.enabled = false;
  });
}

}  // namespace

MainMenuData main_menu_data() {
  const storage::MainSettings& s = storage::main_settings();
  MainMenuData d;
  const AxisTables& axes = axis_tables();
  // One entry for each configured axis, whatever the table holds: with SoftAxes 4 and two names
  // loaded, entries 2 and 3 are empty strings, so that position n still means axis n.
  for (int n = 0; n < s.SoftAxes; ++n) {
    d.axis_names.push_back(static_cast<size_t>(n) < axes.names.size() ? trimmed(axes.names[static_cast<size_t>(n)])
                                                                      : std::string());
  }
  d.lens_names = lens_table().names;
  d.current_lens = lens_table().current;
  d.control_bar_layout = menu_state().control_bar_layout;
  d.undo_enabled = menu_state().undo_enabled;
  return d;
}

bool command_handled(const CMainWindow& main, int command) {
  return main.is_frame_command(command) || main_commands().handles(command);
}

void build_main_menu(CMainWindow& main) {
  ui::MenuTree tree = build_main_menu_tree(storage::main_settings(), main_menu_data());
  grey_unhandled_items(tree, main);
  // Which of the everyday commands this build can run.
  std::string enabled;
  // find() gives null for an id that is not in this configuration's tree; such an id is left out
  // of the log line just as a greyed one is.
  for (int id : {1500, 1501, 1505, 6096, 6097, 2400, 1020}) {
    const ui::MenuItem* item = tree.find(id);
    if (item != nullptr && item->enabled) enabled += std::to_string(id) + " ";
  }
  log_level(5, "Main menu built: %senabled\n", enabled.c_str());
  // And every command item this build leaves greyed, twenty a line (a log
  // line has a length limit).
  std::vector<int> greyed;
  tree.for_each([&greyed](ui::MenuItem& item, ui::MenuTree* sub) {
    if (sub == nullptr && !item.separator && !item.enabled) greyed.push_back(item.command);
  });
  // Blocks of twenty: 45 greyed ids give lines of 20, 20 and 5, and an empty list logs nothing.
  for (std::size_t at = 0; at < greyed.size(); at += 20) {
    std::string ids;
    for (std::size_t i = at; i < std::min(greyed.size(), at + 20); ++i) ids += std::to_string(greyed[i]) + " ";
    log_level(5, "Main menu greyed: %s\n", ids.c_str());
  }
  auto bar = std::make_unique<ui::MenuBar>(main);
  // The tree is moved away here, so anything that reads it, such as the logging above, has to come
  // earlier.
  bar->set_menus(std::move(tree));
  // The hook keeps a reference to `main`, so the window must outlive the bar. The greying runs
  // after init_menu_popup so that it has the last word on whatever that call did to the items.
  bar->set_show_hook([&main](ui::MenuTree& menu, int index) {
    main.init_menu_popup(menu, index, false);
    grey_unhandled_items(menu, main);
  });
  main.set_menu_bar(std::move(bar));
}

KeyDispatchServices& key_dispatch_services() {
  static KeyDispatchServices s;
  return s;
}

namespace {
// Owner of the running dispatcher; null before the first start and after a stop.
std::unique_ptr<KeyDispatch>& running_dispatch() {
  static std::unique_ptr<KeyDispatch> d;
  return d;
}
}  // namespace

void start_key_dispatch() {
  // Each seam is looked up when a key comes, so parts installed after
  // start-up (the keyboard jog) take part too.
  KeyDispatchServices s;
  // The lambda captures nothing and goes back to the shared services at each call; the string
  // names the seam for seam::run. This `s` is a local set of forwarders, not the shared object.
  s.switch_display = [](int k) { seam::run(key_dispatch_services().switch_display, "KeyDispatchServices::switch_display",
                                           k); };
  s.run_move = [](int k) { seam::run(key_dispatch_services().run_move, "KeyDispatchServices::run_move", k); };
  s.run_without_limits = [](int m) {
    seam::run(key_dispatch_services().run_without_limits, "KeyDispatchServices::run_without_limits", m);
  };
  s.press_run_button = [](const char* b) {
    seam::run(key_dispatch_services().press_run_button, "KeyDispatchServices::press_run_button", b);
  };
  s.show_multicam_panel = [] {
    seam::run(key_dispatch_services().show_multicam_panel, "KeyDispatchServices::show_multicam_panel");
  };
  s.pc_keyboard_jog = [](const ui::KeyEvent& e) {
    seam::run(key_dispatch_services().pc_keyboard_jog, "KeyDispatchServices::pc_keyboard_jog", e);
  };
  s.graph_keys = [](const ui::KeyEvent& e) {
    seam::run(key_dispatch_services().graph_keys, "KeyDispatchServices::graph_keys", e);
  };
  // These three are taken as they are now, so a later change in the shared services is not seen
  // until the next start. Whichever is empty gets the fallback below.
  s.send_command = key_dispatch_services().send_command;
  s.tio_stop = key_dispatch_services().tio_stop;
  s.beep = key_dispatch_services().beep;
  if (!s.send_command) {
    s.send_command = [](int command) {
      // The window is looked up for each command; with no main window the command is dropped.
      if (CMainWindow* m = main_window()) m->send_command(command);
    };
  }
  if (!s.tio_stop) s.tio_stop = [] { return widgets::operator_stop(); };
  if (!s.beep) s.beep = [](int hz, int ms) { ui::beep(hz, ms); };
  KeyDispatchContext c;
  // Without a main window the kind reads as 0, which is not in the list of graph displays below,
  // so no graph display is reported either.
  c.display_kind = [] { return main_window() != nullptr ? main_window()->display_kind() : 0; };
  // The display switch sets the flag for the graph displays, the table graph among them.
  c.graph_display = [] {
    const int k = main_window() != nullptr ? main_window()->display_kind() : 0;
    return k == 1 || k == 2 || k == 4 || k == 5 || k == 6 || k == 9;
  };
  // The settings are read at each call, so a changed setting counts from the next key on.
  c.multicam_control = [] { return storage::main_settings().MulticamControl; };
  c.spin_rig = [] { return storage::main_settings().SpinRig; };
  c.cam_external = [] { return storage::main_settings().CamExternal; };
  c.main_window = []() -> const ui::Window* { return main_window(); };
  c.report_dialog_open = [] { return report_dialog_open(); };
  running_dispatch() = std::make_unique<KeyDispatch>(std::move(s), std::move(c));
  // Only a raw pointer is handed over; running_dispatch() must keep the object alive as long as it
  // is installed.
  install_key_dispatch(running_dispatch().get());
}

void stop_key_dispatch() {
  // Unhook before destroying, or the installed pointer would outlive its object. With nothing
  // running, reset() does nothing.
  install_key_dispatch(nullptr);
  running_dispatch().reset();
}

}  // namespace tavix::shell
