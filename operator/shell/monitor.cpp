/*
 * Shows output log lines in a window with filters for information and errors, a pause button and a
 * message level control. Lines arrive through an echo registered with the output log and go to
 * monitor_add_line, then to AddLine, which stores them and lists those the filters let through.
 * Refill rebuilds the list from the stored lines when a filter changes or a pause ends. The free
 * functions reach the window through monitor_state(), so monitor_create must succeed before
 * toggling has an effect. Hiding keeps the window and its lines; monitor_close destroys it.
 */
#include "operator/shell/monitor.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/shell/output_log.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_units.h"

namespace tavix::shell {

namespace {

// The window's template is in dialog units of the font its controls show.
ui::Rect du(int x, int y, int w, int h) { return ui::dialog_units(ui::control_font(), x, y, w, h); }

// Every line the output log writes reaches the monitor.
class MonitorEcho : public LogEcho {
 public:
  // Kind 1 is information and 0 is an error; AddLine and Refill filter on these two values.
  void add_monitor_line(std::string_view text, bool info) override { monitor_add_line(info ? 1 : 0, text); }
};

// The stored setting and the verbosity in force are changed together, so the level shown, which is
// read from the setting, matches what is logged.
void set_level(int level) {
  storage::main_settings().Debug = level;
  set_log_verbosity(level);
}

}  // namespace

MonitorState& monitor_state() {
  static MonitorState s;
  return s;
}

bool CMonitorDlg::CreateMonitor() {
  const ui::Rect size = du(0, 0, 323, 138);
  const ui::Size screen = ui::screen_size();
  const int x = (screen.width - size.width()) / 2;
  const int y = (screen.height - size.height()) / 2;
  if (!create(nullptr, ui::Rect{x, y, x + size.width(), y + size.height()}, 7001, "Output Monitor",
              ui::WindowKind::TopLevel)) {
    return false;
  }
  list_.create(this, du(1, 0, 321, 123), kMonList);
  on_top_btn_.create(this, du(1, 124, 34, 12), kMonOnTop, "On Top");
  info_btn_.create(this, du(39, 124, 34, 12), kMonInfo, "Info");
  error_btn_.create(this, du(77, 124, 34, 12), kMonError, "Error");
  // Right-aligned: a text wider than its template grows the label to the
  // left, into the gap after the "Error" button.
  ui::Rect level_rect = du(115, 126, 50, 8);
  const int level_text = ui::measure_text(ui::control_font(), "Message Level:").width + 2;
  // Moves the left edge out until the text fits, but keeps it one pixel clear of the "Error"
  // button, which ends at unit 111 (77 + 34). At two pixels a unit, the label spans 230 to 330; a
  // level_text of 120 asks for 210, and the limit 222 + 1 makes it 223.
  level_rect.left = std::max(du(111, 0, 0, 0).left + 1, std::min(level_rect.left, level_rect.right - level_text));
  level_label_.create(this, level_rect, 0, "Message Level:");
  level_label_.set_alignment(ui::kAlignRight | ui::kSingleLine);
  up_.create(this, du(167, 125, 11, 12), kMonUp, "^");
  level_.create(this, du(178, 125, 15, 12), kMonLevel);
  down_.create(this, du(194, 125, 11, 12), kMonDown, "v");
  hide_.create(this, du(210, 124, 34, 12), kMonHide, "Hide");
  pause_btn_.create(this, du(249, 124, 34, 12), kMonPause, "Pause");
  clear_.create(this, du(288, 124, 34, 12), kMonClear, "Clear");
  for (ui::Window* w : children()) w->show();
  WriteControls();
  return true;
}

void CMonitorDlg::WriteControls() {
  on_top_btn_.set_checked(on_top);
  info_btn_.set_checked(show_info);
  error_btn_.set_checked(show_errors);
  pause_btn_.set_checked(paused);
  level_.set_text(std::to_string(storage::main_settings().Debug));
}

bool CMonitorDlg::read_controls() {
  // The check boxes are taken over before the level is parsed, so they apply even when the level
  // is rejected and false is returned.
  on_top = on_top_btn_.checked();
  show_info = info_btn_.checked();
  show_errors = error_btn_.checked();
  paused = pause_btn_.checked();
  const std::string text = level_.text();
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own test, since strtol would give 0 with end at the terminator. "3x"
  // stops at the x, and a number too big for long becomes LONG_MAX, above the limit.
  if (text.empty() || end == nullptr || *end != '\0' || v < 0 || v > kMaxLogLevel) {
    error_box("Please enter an integer between 0 and %d.", kMaxLogLevel);
    level_.set_text(std::to_string(storage::main_settings().Debug));
    return false;
  }
  set_level(static_cast<int>(v));
  return true;
}

void CMonitorDlg::select_last() { list_.select(list_.count() - 1); }

void CMonitorDlg::AddLine(int kind, std::string_view text) {
  lines.emplace_back(text);
  line_kinds.push_back(static_cast<std::uint8_t>(kind));
  // The two queues are trimmed together, because a line and its kind are matched by index.
  if (lines.size() > kMonitorLines) {
    lines.pop_front();
    line_kinds.pop_front();
  }
  // The line is already stored at this point, so a paused or filtered line can still appear at the
  // next Refill.
  if (paused || (kind == 1 && !show_info) || (kind == 0 && !show_errors)) return;
  list_.add_item(text);
  // The list needs its own limit: it may still hold lines that have left the queue while filtered
  // lines were arriving.
  if (list_.count() > static_cast<int>(kMonitorLines)) list_.delete_item(0);
  select_last();
}

void CMonitorDlg::Refill() {
  (void)read_controls();
  // While paused the list stays as it is; the new filters take effect when the pause ends.
  if (paused) return;
  list_.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if ((line_kinds[i] == 1 && show_info) || (line_kinds[i] == 0 && show_errors)) list_.add_item(lines[i]);
  }
  select_last();
}

void CMonitorDlg::on_command(int id) {
  switch (id) {
    case kMonHide:
      monitor_state().visible = false;
      hide();
      return;
    case kMonUp:
    case kMonDown: {
      // Starts from the stored setting, not from the edit field, so a number typed but not yet
      // read is overwritten.
      int level = storage::main_settings().Debug + (id == kMonUp ? 1 : -1);
      if (level > kMaxLogLevel) level = kMaxLogLevel;
      if (level < 0) level = 0;
      set_level(level);
      level_.set_text(std::to_string(level));
      return;
    }
    case kMonInfo:
    case kMonError: Refill(); return;
    case kMonPause:
      (void)read_controls();
      // Catches up with the lines stored during the pause.
      if (!paused) Refill();
      return;
    case kMonClear:
      lines.clear();
      line_kinds.clear();
      list_.clear();
      return;
    case kMonOnTop: {
      (void)read_controls();
      // Taken before the window is re-made, so that it can be put back in the same place
      // afterwards.
      const ui::Rect r = rect();
      // Re-made as the other kind of top-level window at the same place.
      set_top_most(on_top);
      move(r);
      return;
    }
    default: return;
  }
}

void CMonitorDlg::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  if (e.key == ui::kKeyReturn) {
    // Enter hides the monitor; it stays for the next "Output Monitor".
    monitor_state().visible = false;
    hide();
    e.consumed = true;
  } else if (e.key == ui::kKeyEscape) {
    (void)monitor_toggle();
    e.consumed = true;
  }
}

bool CMonitorDlg::on_close() {
  (void)monitor_toggle();
  return false;
}

void CMonitorDlg::on_destroy() {
  // A dialog that was never registered must not clear the entry of the one that was.
  if (monitor_state().window == this) {
    monitor_state().window = nullptr;
    monitor_state().visible = false;
  }
}

bool monitor_create() {
  // Static because the output log is given its address and goes on using it after this function
  // returns.
  static MonitorEcho echo;
  if (monitor_state().window != nullptr) return true;
  auto dlg = std::make_unique<CMonitorDlg>();
  if (!dlg->CreateMonitor()) return false;
  // Registered only after creation succeeded, with ownership passed on by the move; the state
  // keeps a plain pointer that on_destroy clears.
  monitor_state().window = static_cast<CMonitorDlg*>(ui::Window::adopt_self(std::move(dlg)));
  output_log().add_echo(&echo);
  return true;
}

bool monitor_toggle() {
  CMonitorDlg* m = monitor_state().window;
  if (m == nullptr) return false;
  MonitorState& st = monitor_state();
  st.visible = !st.visible;
  if (st.visible) {
    // The level or flags may have changed while hidden, so the controls are brought up to date
    // before showing.
    m->WriteControls();
    m->show();
    m->raise();
  } else {
    m->hide();
  }
  return true;
}

// Returns true even without a monitor, in which case the line is dropped here.
bool monitor_add_line(int kind, std::string_view text) {
  if (CMonitorDlg* m = monitor_state().window) m->AddLine(kind, text);
  return true;
}

bool monitor_close() {
  if (CMonitorDlg* m = monitor_state().window) m->destroy();
  return true;
}

}  // namespace tavix::shell
