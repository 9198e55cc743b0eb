#pragma once
// The message monitor ("Output Monitor"): a small modeless window with the
// latest lines of the output log, each marked as an information or an
// error line, with filters, a pause and the program-wide log level. One
// monitor exists from start-up (created hidden) until shutdown; the menu's
// "Output &Monitor" shows and hides it.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/ui/controls.h"
#include "platform/ui/list_controls.h"
#include "platform/ui/window.h"

namespace tavix::shell {

// Control ids of the monitor window.
enum MonitorId : int {
  kMonHide = 7002,
  kMonUp = 7003,
  kMonInfo = 7004,
  kMonOnTop = 7005,
  kMonError = 7006,
  kMonLevel = 7007,
  kMonDown = 7008,
  kMonList = 7009,
  kMonPause = 7010,
  kMonClear = 7011,
};

inline constexpr std::size_t kMonitorLines = 500;
inline constexpr int kMaxLogLevel = 25;

class CMonitorDlg : public ui::Window {
 public:
  // Creates the window, hidden and centred on the screen.
  bool CreateMonitor();
  // Keeps a line (1 information, 0 error) and shows it unless paused or filtered.
  void AddLine(int kind, std::string_view text);
  // Rebuilds the list from the kept lines (unless paused).
  void Refill();
  // The bound values into the controls.
  void WriteControls();

  std::deque<std::string> lines;
  std::deque<std::uint8_t> line_kinds;
  bool paused = false;
  bool on_top = false;
  bool show_errors = true;
  bool show_info = true;

  ui::ListBox& list() { return list_; }
  ui::Edit& level_field() { return level_; }

 protected:
  void on_command(int id) override;
  void on_key(const ui::KeyEvent& e) override;
  bool on_close() override;
  void on_destroy() override;

 private:
  // The controls back into the bound values (the level field range-checked).
  bool read_controls();
  void select_last();

  ui::ListBox list_;
  ui::CheckButton on_top_btn_, info_btn_, error_btn_, pause_btn_;
  ui::Button up_, down_, hide_, clear_;
  ui::Label level_label_;
  ui::Edit level_;
};

// The one monitor and whether it is shown.
struct MonitorState {
  CMonitorDlg* window = nullptr;
  bool visible = false;
};
MonitorState& monitor_state();

bool monitor_create();
bool monitor_toggle();
bool monitor_add_line(int kind, std::string_view text);
bool monitor_close();

}  // namespace tavix::shell
