#include "operator/tavix/window_fit_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "operator/editing/side_menu.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/main_menu.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/shutdown.h"
#include "operator/shell/window_list.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/text_fit.h"

// Qt last: its keyword macros must not meet the records' field names.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
  // What to open, in menu order: a command with its menu text, or a
  // side-menu button by its text (command 0).
  struct Opener {
    int command;
    std::string text;
  };
  std::vector<Opener> openers;
  // Closes the boxes start-up shows, until the check begins.
  std::unique_ptr<QTimer> startup;
};

// The one check of this run: its report is opened before start-up, whose
// own boxes are measured and closed as they come.
std::shared_ptr<Check>& the_check() {
  static std::shared_ptr<Check> c;
  return c;
}

void measure(Check& c, const std::string& who, ui::Window& w) {
  const std::string title = w.text();
  for (const ui::ClippedText& t : ui::clipped_texts(w)) {
    c.out << "CUT " << who << " " << title << ": \"" << trimmed(t.text) << "\" room " << t.room.width << "x"
          << t.room.height << " needs " << t.needed.width << "x" << t.needed.height << "\n";
  }
  for (const std::string& f : ui::layout_faults(w)) c.out << "LAYOUT " << who << " " << title << ": " << f << "\n";
}

// Measures and closes the modal window shown now, if any; its title, or
// nothing.
std::optional<std::string> close_modal(Check& c, const std::string& who) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) {
    // A window of the program's own running its modal loop.
    ui::Window* w = ui::running_modal();
    if (w == nullptr || !w->created()) return std::nullopt;
    const std::string title = w->text();
    measure(c, who, *w);
    w->close();
    return title;
  }
  const std::string title = modal->windowTitle().toStdString();
  for (const ui::ClippedText& t : ui::clipped_texts_of_modal()) {
    c.out << "CUT " << who << " " << title << ": \"" << trimmed(t.text) << "\" room " << t.room.width << "x"
          << t.room.height << " needs " << t.needed.width << "x" << t.needed.height << "\n";
  }
  modal->close();
  return title;
}


// Waits, serving events, until the controller's job is at rest: a window
// opened before (a go-to, a prepared run) may leave it busy for a while on a
// loaded machine, and a page that refuses a busy job would be measured as
// its refusal. False when it is still busy after a generous while.
bool job_at_rest() {
  QElapsedTimer waited;
  waited.start();
  while (runcontrol::job_i(runcontrol::jobf::kStatus) != 0) {
    if (waited.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// Opens the window of one opener, measures every window it opened and
// closes them. A modal window is measured and closed from a timer inside
// its own loop.
void check_opener(Check& c, const Check::Opener& o) {
  const shell::WindowRow* row = o.command != 0 ? shell::window_row(o.command) : shell::side_window_row(o.text);
  const std::string who = o.command != 0 ? std::to_string(o.command) : "side \"" + o.text + "\"";
  ui::process_events();
  if (!job_at_rest()) c.out << "BUSY " << who << " the job was still running before it opened\n";
  const std::vector<ui::Window*> before = ui::shown_top_windows();
  std::vector<std::string> modal_titles;
  auto closer = std::make_unique<QTimer>();
  closer->setSingleShot(false);
  closer->setInterval(200);
  QObject::connect(closer.get(), &QTimer::timeout, [&c, &modal_titles, &who] {
    if (std::optional<std::string> title = close_modal(c, who)) modal_titles.push_back(*title);
  });
  closer->start();
  if (o.command != 0) {
    c.main->send_command(o.command);
  } else if (auto* b = dynamic_cast<widgets::CPushButton*>(editing::side_menu_control(o.text)); b != nullptr) {
    b->Press();
  }
  for (int k = 0; k < 5; ++k) ui::process_events();
  closer->stop();
  std::vector<ui::Window*> opened;
  for (ui::Window* w : ui::shown_top_windows()) {
    if (w != c.main && std::find(before.begin(), before.end(), w) == before.end()) opened.push_back(w);
  }
  std::vector<std::string> titles = modal_titles;
  for (ui::Window* w : opened) titles.push_back(w->text());
  std::string shown;
  for (const std::string& t : titles) shown += (shown.empty() ? "" : " | ") + t;
  if (row == nullptr) {
    c.out << "NOROW " << who << " " << o.text << " opened [" << shown << "]\n";
  } else if (row->view) {
    c.out << "OPENED " << who << " (view) [" << shown << "]\n";
    measure(c, who, *c.main);
    if (const char* grab = std::getenv("TAVIX_FIT_GRAB"); grab != nullptr && *grab != '\0') {
      (void)c.main->grab_png(std::string(grab) + "/" + who + "_main.png");
    }
    c.main->send_command(shell::kCmdDisplayFirst);  // back to the numeric view and its side menu
  } else if (titles.empty() && row->screen_only && ui::no_screen()) {
    c.out << "UNSEEN " << who << " " << row->title << " (answered without a screen)\n";
  } else if (titles.empty()) {
    c.out << "NOTOPENED " << who << " " << row->title << "\n";
  } else if (std::find(titles.begin(), titles.end(), std::string(row->title)) == titles.end()) {
    c.out << "TITLE " << who << " row says \"" << row->title << "\", opened [" << shown << "]\n";
  } else {
    c.out << "OPENED " << who << " " << row->title << " [" << shown << "]\n";
  }
  for (ui::Window* w : opened) measure(c, who, *w);
  // TAVIX_FIT_GRAB=<folder>: a picture of each window opened, to look at.
  if (const char* grab = std::getenv("TAVIX_FIT_GRAB"); grab != nullptr && *grab != '\0') {
    std::string name = o.command != 0 ? std::to_string(o.command) : "side";
    for (char ch : o.text) name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    for (std::size_t n = 0; n < opened.size(); ++n) {
      (void)opened[n]->grab_png(std::string(grab) + "/" + name + "_" + std::to_string(n) + ".png");
    }
  }
  for (ui::Window* w : opened) {
    if (w->created()) w->destroy();
  }
  for (int k = 0; k < 3; ++k) ui::process_events();
  c.out.flush();
}

}  // namespace

void start_window_fit_startup(const std::string& report) {
  auto check = std::make_shared<Check>();
  check->out.open(report, std::ios::trunc);
  check->startup = std::make_unique<QTimer>();
  check->startup->setInterval(200);
  QObject::connect(check->startup.get(), &QTimer::timeout, [c = check.get()] { (void)close_modal(*c, "startup"); });
  check->startup->start();
  the_check() = std::move(check);
}

void start_window_fit_check(shell::CMainWindow& main, const std::string& report) {
  if (the_check() == nullptr) start_window_fit_startup(report);
  std::shared_ptr<Check> check = the_check();
  check->main = &main;
  // Every row, and every enabled menu item that opens a window.
  ui::MenuTree tree = shell::build_main_menu_tree(storage::main_settings(), shell::main_menu_data());
  std::set<int> listed;
  tree.for_each([&](ui::MenuItem& item, ui::MenuTree* sub) {
    if (sub != nullptr || item.separator || item.command == 0 || listed.count(item.command) != 0) return;
    if (shell::window_row(item.command) == nullptr && !opens_window(item.text)) return;
    if (!shell::command_handled(main, item.command)) return;
    listed.insert(item.command);
    check->openers.push_back({item.command, item.text});
  });
  for (const shell::WindowRow& r : shell::window_list()) {
    if (r.command != 0 && listed.insert(r.command).second) check->openers.push_back({r.command, std::string(r.title)});
  }
  // Every side-menu button that opens a window, and every side row.
  std::set<std::string> sides;
  for (const std::string& text : editing::side_menu_button_texts()) {
    if ((shell::side_window_row(text) != nullptr || opens_window(text)) && sides.insert(text).second) {
      check->openers.push_back({0, text});
    }
  }
  for (const shell::WindowRow& r : shell::window_list()) {
    if (r.command == 0 && sides.insert(std::string(r.side)).second) {
      check->out << "NOTOPENED side \"" << r.side << "\" " << r.title << " (no such side-menu button)\n";
    }
  }
  // Once start-up's own windows have come and gone.
  QTimer::singleShot(2000, [check] {
    // Start-up's boxes that come later (the ones the first events bring)
    // are met by each window's own closer from here on.
    check->startup->stop();
    for (const Check::Opener& o : check->openers) check_opener(*check, o);
    check->out << "END " << check->openers.size() << "\n";
    check->out.close();
    // Its question about the job, if it asks one, is closed too.
    check->startup->start();
    shell::close_program(*check->main);
  });
}

}  // namespace tavix::app
