/*
 * Builds the shell's two small windows: a splash that ends itself, and a progress window that its
 * caller drives. The splash's constructor creates the frame, label and OK button and starts a
 * timer; the button and the timer both lead to Close, which sends one command and destroys the
 * windows. The progress window is still hidden when CreateProgress returns, so the caller has to
 * show it, and it then takes text and a position from 0 to 100.
 */
#include "operator/shell/splash.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "operator/shell/mainframe.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_units.h"

namespace tavix::shell {

std::function<void(int)>& splash_command_target() {
  static std::function<void(int)> target;
  return target;
}

CSplash::CSplash(const char* format, ...) {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int cx = m.screen_width / 2;
  const int cy = m.screen_height / 2;
  if (!create(nullptr, ui::Rect{cx - 175, cy - 132, cx + 175, cy + 142}, 0, "Tavix", ui::WindowKind::TopMost)) {
    // A failed create leaves no label, button or timer; show_splash_window sees this through
    // created() and returns null.
    return;
  }
  const ui::Size r = client_size();
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off, since the terminating zero takes the last byte.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  message_.create(this, ui::Rect{10, 104, r.width - 10, 204}, 65535, text);
  message_.set_alignment(ui::kAlignCentre);
  message_.set_font(m.dialog_font);
  message_.show();
  const int mid = r.width / 2;
  ok_.create(this, ui::Rect{mid - 50, r.height - 30, mid + 50, r.height - 10}, kCmdSplashOk, "OK");
  ok_.set_font(m.dialog_font);
  ok_.show();
  // The logo bitmap is not shipped with this build: the background shows
  // without it, as when it cannot be drawn.
  show();
  set_timer(kSplashTimer, kSplashMs);
}

void CSplash::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, ui::button_face_colour());
}

void CSplash::on_timer(int timer_id) {
  if (timer_id != kSplashTimer) return;
  kill_timer(kSplashTimer);
  Close();
}

void CSplash::on_command(int id) {
  if (id == kCmdSplashOk) Close();
}

void CSplash::Close() {
  if (closed_) return;
  // Set before the command goes out, so that a Close reached again from inside the command's
  // handler returns at once.
  closed_ = true;
  // The timer dies here too: a closed splash never fires again.
  kill_timer(kSplashTimer);
  if (splash_command_target()) {
    splash_command_target()(kCmdBadResources);
  } else if (CMainWindow* main = main_window()) {
    main->send_command(kCmdBadResources);
  }
  message_.destroy();
  ok_.destroy();
  destroy();
}

CSplash* show_splash_window(const std::string& text) {
  // The text goes in as an argument, not as the format, so a percent sign in it is shown as it
  // stands.
  auto splash = std::make_unique<CSplash>("%s", text.c_str());
  if (!splash->created()) return nullptr;
  return static_cast<CSplash*>(ui::Window::adopt_self(std::move(splash)));
}

bool CProgressDlg::CreateProgress() {
  // 236 x 55 dialog units of the font its controls show.
  const ui::Font font = ui::control_font();
  const ui::Rect size = ui::dialog_units(font, 0, 0, 236, 55);
  const int w = size.width();
  const int h = size.height();
  const ui::Size screen = ui::screen_size();
  const int x = (screen.width - w) / 2;
  const int y = (screen.height - h) / 2;
  if (!create(nullptr, ui::Rect{x, y, x + w, y + h}, 136, "Please Wait...", ui::WindowKind::TopLevel)) return false;
  text_control_.create(this, ui::dialog_units(font, 20, 13, 198, 8), 7291, "");
  text_control_.set_alignment(ui::kAlignLeft | ui::kSingleLine);
  bar_.create(this, ui::dialog_units(font, 18, 27, 200, 12), 7290);
  bar_.set_range(0, 100);
  text_control_.show();
  bar_.show();
  return true;
}

void CProgressDlg::SetText(const std::string& text) { text_control_.set_text(text); }
void CProgressDlg::SetPos(int position) { bar_.set_position(position); }

}  // namespace tavix::shell
