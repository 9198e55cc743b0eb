/*
 * Keeps the number of one chosen serial port and the menu items that offer it. Command 7000
 * rebuilds the items by probing Com1 to Com20; an item's own command probes its port again before
 * making it the choice. The check marks only mirror the stored number, so a choice made while
 * there is no menu gets its mark at the next listing.
 */
#include "operator/tavix/archiver_ports.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "platform/devices/serial_port.h"

namespace tavix::app {

namespace {

constexpr int kCmdListPorts = 7000;
constexpr int kCmdPortFirst = 7001, kCmdPortLast = 7021;
constexpr int kListedPorts = 20;
constexpr int kCmdArchiver = 7030;

int g_port = -1;

std::string port_name(int n) {
  // Sixteen bytes hold any int: "Com", at most 11 characters and the terminator make 15.
  char name[16];
  std::snprintf(name, sizeof name, "Com%d", n);
  return name;
}

// Opening the port for this program alone tells whether it is there and free.
bool port_opens(int n) {
  devices::SerialPort probe;
  std::string error;
  const bool ok = probe.open(devices::com_port_path(n), error);
  probe.close();
  return ok;
}

// The submenu that holds the archiver item, or the menu itself.
ui::MenuTree& port_menu(ui::MenuTree& menu) {
  ui::MenuTree* found = nullptr;
  const auto holds_archiver = [](const ui::MenuTree& t) {
    return std::any_of(t.items.begin(), t.items.end(), [](const ui::MenuItem& i) { return i.command == kCmdArchiver; });
  };
  if (holds_archiver(menu)) return menu;
  menu.for_each([&](ui::MenuItem&, ui::MenuTree* sub) {
    if (found == nullptr && sub != nullptr && holds_archiver(*sub)) found = sub;
  });
  return found != nullptr ? *found : menu;
}

void remove_port_items(ui::MenuTree& menu) {
  // Runs backwards so that an erase shifts only entries already visited. The submenu at the same
  // index goes too, which keeps both lists in step.
  for (std::size_t i = menu.items.size(); i-- > 0;) {
    const int c = menu.items[i].command;
    ui::MenuTree* sub = menu.submenu(i);
    if (sub != nullptr) {
      remove_port_items(*sub);
    } else if (c >= kCmdPortFirst && c <= kCmdListPorts + kListedPorts) {
      menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < menu.submenus.size()) menu.submenus.erase(menu.submenus.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void set_checked(ui::MenuTree& menu, int command, bool on) {
  if (ui::MenuItem* item = menu.find(command)) item->checked = on;
}

ui::MenuTree* main_menu() {
  shell::CMainWindow* main = shell::main_window();
  ui::MenuBar* bar = main != nullptr ? main->menu_bar() : nullptr;
  return bar != nullptr ? &bar->menus() : nullptr;
}

}  // namespace

int archiver_port() { return g_port; }

void list_archiver_ports(ui::MenuTree& menu) {
  remove_port_items(menu);
  // Looked up after the removal, since erasing entries could leave an earlier reference dangling;
  // item 7030 lies outside the removed range.
  ui::MenuTree& into = port_menu(menu);
  for (int n = 1; n <= kListedPorts; ++n) {
    // The chosen port skips the probe, so it stays listed even while something holds it open.
    if (n != g_port && !port_opens(n)) continue;
    ui::MenuItem& item = into.add(kCmdListPorts + n, port_name(n));
    item.checked = n == g_port;
  }
}

void select_archiver_port(int command, ui::MenuTree& menu) {
  // The old mark is cleared while g_port still names it. Command 7003 gives n = 3; if Com3 fails
  // to open, g_port is already -1.
  if (g_port > 0) set_checked(menu, kCmdListPorts + g_port, false);
  g_port = -1;
  const int n = command - kCmdListPorts;
  if (!port_opens(n)) {
    shell::error_box("Could not open %s for QRD20 Comms\n", port_name(n).c_str());
    return;
  }
  g_port = n;
  set_checked(menu, command, true);
}

void install_archiver_port_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(kCmdListPorts, [](int) {
    if (ui::MenuTree* menu = main_menu()) list_archiver_ports(*menu);
  });
  map.add(kCmdPortFirst, kCmdPortLast, [](int command) {
    // Stands in when there is no main menu: marking finds no item, but the port is still chosen.
    ui::MenuTree scratch;
    ui::MenuTree* menu = main_menu();
    select_archiver_port(command, menu != nullptr ? *menu : scratch);
  });
}

void uninstall_archiver_port_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.remove(kCmdListPorts);
  map.remove(kCmdPortFirst, kCmdPortLast);
  g_port = -1;
}

}  // namespace tavix::app
