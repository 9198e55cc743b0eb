#include "operator/shell/progress_windows.h"

#include <chrono>
#include <memory>

#include "common/log.h"
#include "operator/shell/controller_calls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/list_controls.h"

namespace tavix::shell {

namespace {

// Posted to a progress window at a step; its arrival shows the event loop ran.
constexpr int kMsgLoopAlive = 0x4A1;

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t now_ms() {
  const ProgressState& st = progress_state();
  return st.now_ms ? st.now_ms() : steady_ms();
}

class ProgressDialog : public widgets::CDialogWindow {
 public:
  explicit ProgressDialog(ProgressSlot* slot) : slot_(slot) {}
  ui::Label caption;
  ui::ProgressBar bar;
  widgets::CPushButton stop;

 protected:
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override {
    if (msg == kMsgLoopAlive) {
      if (slot_->window == this) slot_->alive_pending = false;
      return 0;
    }
    return CDialogWindow::on_message(msg, wparam, lparam);
  }

 private:
  ProgressSlot* slot_;
};

ProgressDialog* dialog_of(const ProgressSlot& slot) { return static_cast<ProgressDialog*>(slot.window); }

// The Stop button: the operator's stop of the rig, then the window goes away.
// The operation that runs the window learns of the stop from the rig's state.
void stop_pressed(ui::Window*, int) {
  (void)controller().operator_stop();
  progress_end();
}

void restart(ProgressSlot& slot, const std::string& caption, int steps) {
  ProgressDialog* dlg = dialog_of(slot);
  slot.steps = steps;
  dlg->bar.set_range(0, progress_range(steps));
  dlg->bar.set_position(0);
  dlg->show();
  dlg->raise();
  dlg->set_focus();
  dlg->caption.set_text(caption);
  slot.alive_pending = false;
  slot.running = true;
}

void open(ProgressSlot& slot, const std::string& caption, int steps, bool with_stop) {
  if (steps <= 0) return;
  if (slot.window != nullptr) {
    restart(slot, caption, steps);
    return;
  }
  const int u = widgets::window_metrics().row_height;
  auto made = std::make_unique<ProgressDialog>(&slot);
  ProgressDialog* dlg = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Progress", 18 * u, 5 * u, &slot.window, 0, nullptr) ==
      nullptr) {
    return;
  }
  const ui::Font& font = widgets::window_metrics().dialog_font;
  dlg->caption.create(dlg, ui::Rect{0, u / 2, 18 * u, u / 2 + u}, kProgressCaptionId, caption);
  dlg->caption.set_alignment(ui::kAlignCentre);
  dlg->caption.set_font(font);
  dlg->caption.show();
  dlg->bar.create(dlg, ui::Rect{3 * u, 2 * u, 15 * u, 3 * u}, kProgressBarId);
  dlg->bar.show();
  if (with_stop) {
    const int left = (18 * u - 3 * u) / 2;
    const int top = u * 7 / 2;
    dlg->stop.Create("Stop", ui::Rect{left, top, left + 3 * u, top + u}, dlg, kProgressStopId, false);
    dlg->stop.SetOnClick(stop_pressed);
  }
  dlg->show();
  dlg->FinishBuild();
  restart(slot, caption, steps);
}

// Handles the waiting window events when the event loop has not run since an
// earlier step for kPumpAfterMs: the caller is a long loop on the window thread.
void keep_responsive(ProgressSlot& slot) {
  ProgressState& st = progress_state();
  const std::int64_t now = now_ms();
  if (!slot.alive_pending) {
    slot.alive_pending = true;
    slot.alive_posted_ms = now;
    slot.window->post_message(kMsgLoopAlive, 0, 0);
    return;
  }
  if (st.pumping || now - slot.alive_posted_ms < kPumpAfterMs) return;
  st.pumping = true;
  ++st.pumps;
  // Only the progress window takes input meanwhile: the operation that runs
  // is not to be re-entered from another window's click.
  ui::process_events_for(*slot.window);
  st.pumping = false;
}

int step(ProgressSlot& slot, int value, const char* log_format) {
  if (!slot.running) return -1;
  if (slot.window == nullptr) return 0;
  dialog_of(slot)->bar.set_position(progress_position(value, slot.steps));
  log_level(30, log_format, value);
  keep_responsive(slot);
  // The events handled may have stopped the progress (Stop) or closed the window.
  if (!slot.running) return -1;
  return slot.window != nullptr ? 1 : 0;
}

}  // namespace

int progress_range(int steps) {
  if (steps <= 0) return 0;
  return steps > kProgressRangeMax ? kProgressRangeMax : steps;
}

int progress_position(int step, int steps) {
  if (steps <= 0) return 0;
  if (step < 0) step = 0;
  if (step > steps) step = steps;
  if (steps <= kProgressRangeMax) return step;
  return static_cast<int>(static_cast<std::int64_t>(step) * kProgressRangeMax / steps);
}

ProgressState& progress_state() {
  static ProgressState s;
  return s;
}

void reset_progress_windows() {
  ProgressState& st = progress_state();
  if (st.general.window != nullptr) st.general.window->destroy();
  if (st.network.window != nullptr) st.network.window->destroy();
  st = ProgressState{};
}

void progress_start(const std::string& caption, int steps) {
  log_level(5, "Start progressing the %s of %d steps\n", caption.c_str(), steps);
  open(progress_state().general, caption, steps, true);
}

int progress_step(int value) { return step(progress_state().general, value, "progressing step %d\n"); }

int progress_end() {
  ProgressSlot& slot = progress_state().general;
  if (!slot.running || slot.window == nullptr) return 0;
  slot.running = false;
  slot.window->hide();
  return 1;
}

bool progress_running() { return progress_state().general.running; }

void net_progress_start(const std::string& caption, int steps) {
  open(progress_state().network, caption, steps, false);
}

int net_progress_step(int value) { return step(progress_state().network, value, "Net progressing step %d\n"); }

void net_progress_end() {
  ProgressSlot& slot = progress_state().network;
  if (!slot.running || slot.window == nullptr) return;
  // The running flag stays: a later step answers 0 until the next start.
  slot.window->destroy();
  slot.window = nullptr;
}

}  // namespace tavix::shell
