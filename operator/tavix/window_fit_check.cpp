#include "operator/tavix/window_fit_check.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "operator/shell/main_menu.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/shutdown.h"
#include "operator/shell/window_list.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"
#include "platform/ui/menus.h"
#include "platform/ui/text_fit.h"

// Qt last: its keyword macros must not meet the records' field names.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace tavix::app {

namespace {

// A menu item that opens a window says so by its "...".
bool opens_window(const std::string& text) {
  std::string t = text;
  const std::size_t tab = t.find('\t');
  if (tab != std::string::npos) t.erase(tab);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t.size() > 3 && t.compare(t.size() - 3, 3, "...") == 0;
}

std::string trimmed(std::string t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.pop_back();
  return t;
}

struct Check {
  shell::CMainWindow* main = nullptr;
  std::ofstream out;
  // The commands to open, in menu order, each with its menu text.
  std::vector<std::pair<int, std::string>> commands;
};

// Opens the window of `command`, measures every window it opened and
// closes them. A modal window is measured and closed from a timer inside
// its own loop.
void check_command(Check& c, int command, const std::string& text) {
  const shell::WindowRow* row = shell::window_row(command);
  ui::process_events();
  const std::vector<ui::Window*> before = ui::shown_top_windows();
  bool modal_seen = false;
  auto closer = std::make_unique<QTimer>();
  closer->setSingleShot(false);
  closer->setInterval(500);
  QObject::connect(closer.get(), &QTimer::timeout, [&c, &modal_seen, command] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal_seen = true;
      const std::vector<ui::ClippedText> cut = ui::clipped_texts_of_modal();
      for (const ui::ClippedText& t : cut) {
        c.out << "CUT " << command << " " << modal->windowTitle().toStdString() << ": \"" << t.text << "\" room "
              << t.room.width << " needs " << t.needed.width << "\n";
      }
      modal->close();
    }
  });
  closer->start();
  c.main->send_command(command);
  for (int k = 0; k < 5; ++k) ui::process_events();
  closer->stop();
  std::vector<ui::Window*> opened;
  for (ui::Window* w : ui::shown_top_windows()) {
    if (w != c.main && std::find(before.begin(), before.end(), w) == before.end()) opened.push_back(w);
  }
  std::string titles;
  for (ui::Window* w : opened) titles += (titles.empty() ? "" : " | ") + w->text();
  if (row == nullptr) {
    c.out << "NOROW " << command << " " << text << " opened [" << titles << "]\n";
  } else if (opened.empty() && !modal_seen) {
    c.out << "NOTOPENED " << command << " " << row->title << "\n";
  } else {
    c.out << "OPENED " << command << " " << row->title << " [" << titles << "]\n";
  }
  for (ui::Window* w : opened) {
    const std::string title = w->text();
    for (const ui::ClippedText& t : ui::clipped_texts(*w)) {
      c.out << "CUT " << command << " " << title << ": \"" << trimmed(t.text) << "\" room " << t.room.width << "x"
            << t.room.height << " needs " << t.needed.width << "x" << t.needed.height << "\n";
    }
    for (const std::string& f : ui::layout_faults(*w)) c.out << "LAYOUT " << command << " " << title << ": " << f << "\n";
  }
  for (ui::Window* w : opened) {
    if (w->created()) w->destroy();
  }
  for (int k = 0; k < 3; ++k) ui::process_events();
  c.out.flush();
}

}  // namespace

void start_window_fit_check(shell::CMainWindow& main, const std::string& report) {
  auto check = std::make_shared<Check>();
  check->main = &main;
  check->out.open(report, std::ios::trunc);
  // Every row, and every enabled menu item that opens a window.
  ui::MenuTree tree = shell::build_main_menu_tree(storage::main_settings(), shell::main_menu_data());
  std::set<int> listed;
  tree.for_each([&](ui::MenuItem& item, ui::MenuTree* sub) {
    if (sub != nullptr || item.separator || item.command == 0 || listed.count(item.command) != 0) return;
    if (shell::window_row(item.command) == nullptr && !opens_window(item.text)) return;
    if (!shell::command_handled(main, item.command)) return;
    listed.insert(item.command);
    check->commands.emplace_back(item.command, item.text);
  });
  for (const shell::WindowRow& r : shell::window_list()) {
    if (listed.insert(r.command).second) check->commands.emplace_back(r.command, std::string(r.title));
  }
  // Once start-up's own windows have come and gone.
  QTimer::singleShot(2000, [check] {
    for (const auto& [command, text] : check->commands) check_command(*check, command, text);
    check->out << "END " << check->commands.size() << "\n";
    check->out.close();
    shell::close_program(*check->main);
  });
}

}  // namespace tavix::app
