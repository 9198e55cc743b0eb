#pragma once
// The splash window shown for six seconds at the end of start-up, and the
// "Please Wait..." progress window of a mailing.

#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/list_controls.h"
#include "platform/ui/window.h"

namespace tavix::shell {

inline constexpr int kSplashTimer = 234;
inline constexpr int kSplashMs = 6000;
inline constexpr int kCmdSplashOk = 10502;
// The command the splash's end sends the main window (no menu item uses it).
inline constexpr int kCmdBadResources = 10510;

class CSplash : public ui::Window {
 public:
  // Builds and shows the splash at once, centred on the main window's
  // screen size, with the printf-style text.
  explicit CSplash(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Ends the splash: the main window's bad-resources command runs, then the
  // window goes. Runs once, whichever of the OK button and the timer comes first.
  void Close();
  bool closed() const { return closed_; }
  std::string message() const { return message_.text(); }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_timer(int timer_id) override;
  void on_command(int id) override;

 private:
  ui::Label message_;
  ui::Button ok_;
  bool closed_ = false;
};

// Shows the splash (it owns itself and goes when it closes).
CSplash* show_splash_window(const std::string& text);

// Where the splash's end sends its command; the main window by default.
std::function<void(int command)>& splash_command_target();

class CProgressDlg : public ui::Window {
 public:
  // Creates the window, hidden and centred ("Please Wait...").
  bool CreateProgress();
  void SetText(const std::string& text);
  void SetPos(int position);
  std::string text() const { return text_control_.text(); }
  int position() const { return bar_.position(); }

 private:
  ui::Label text_control_;
  ui::ProgressBar bar_;
};

}  // namespace tavix::shell
