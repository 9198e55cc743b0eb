/*
 * Builds a modal two-button window, runs its loop until a button, Escape or the close box has set
 * an answer, and reports whether that answer was to initialise. The window's handlers only record
 * the answer; the loop's condition reads it, and the function that asked destroys the window
 * afterwards. With no screen, or when the window cannot be created, the same question goes to a
 * message box.
 */
#include "operator/remote/remote_connect_dialog.h"

#include "operator/shell/messages.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/painter.h"

namespace tavix::remote {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 260;

class ConnectDialog : public ui::Window {
 public:
  ui::Button initialise, reconnect;
  int answer = 0;  // 0 open, 1 initialise, 2 reconnect

 protected:
  void on_command(int id) override {
    if (id == kConnectInitialise) answer = 1;
    if (id == kConnectReconnect) answer = 2;
  }
  void on_key(const ui::KeyEvent& e) override {
    if (e.down && e.key == ui::kKeyEscape) {
      e.consumed = true;
      answer = 2;
    }
  }
  // Counts as reconnecting, like Escape. The handler only records this; the loop's condition then
  // ends the loop and ask_remote_connect destroys the window.
  bool on_close() override {
    answer = 2;
    return false;
  }
};

ConnectDialog* g_dialog = nullptr;
bool g_without_screen = false;

}  // namespace

bool ask_remote_connect() {
  if (ui::no_screen() && !g_without_screen) return shell::ask_ok_cancel("Connection to Equipment", "Initialise the rig?");
  ConnectDialog d;
  const ui::Size screen = ui::screen_size();
  // Centred: a 1920 x 1080 screen gives left 640, top 410, right 1280, bottom 670.
  const ui::Rect at{(screen.width - kWidth) / 2, (screen.height - kHeight) / 2, (screen.width + kWidth) / 2,
                    (screen.height + kHeight) / 2};
  if (!d.create(nullptr, at, 196, "Connection to Equipment", ui::WindowKind::TopMost)) {
    return shell::ask_ok_cancel("Connection to Equipment", "Initialise the rig?");
  }
  // Two large buttons in a 40-pixel face, side by side.
  ui::Font big;
  big.pixel_height = 40;
  big.weight = 400;
  d.initialise.create(&d, ui::Rect{40, 60, 300, 180}, kConnectInitialise, "Initialise Rig");
  d.reconnect.create(&d, ui::Rect{340, 60, 600, 180}, kConnectReconnect, "Reconnect to Rig");
  for (ui::Button* b : {&d.initialise, &d.reconnect}) {
    b->set_font(big);
    b->show();
  }
  d.show();
  d.raise();
  d.set_focus();
  // Set only around the loop, because d is a local and the pointer would dangle once this function
  // returns.
  g_dialog = &d;
  ui::run_modal(d, [&d] { return d.answer != 0; });
  g_dialog = nullptr;
  const bool initialise = d.answer == 1;
  d.destroy();
  return initialise;
}

void show_connect_without_screen(bool on) { g_without_screen = on; }

ui::Window* remote_connect_window() { return g_dialog; }

}  // namespace tavix::remote
