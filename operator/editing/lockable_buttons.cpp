#include "operator/editing/lockable_buttons.h"

#include <memory>

#include "operator/editing/run_bar.h"
#include "operator/editing/status_block.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::editing {

namespace {

enum Lockable : int {
  kLockShoot,
  kLockBackToOne,
  kLockFwdRun,
  kLockBckRun,
  kLockBrowse,
  kLockFwdStep,
  kLockBckStep,
  kLockTurnover,
  kLockSlate,
  kLockTake,
  kLockDummyRecord,
  kLockMoveFps,
  kLockCamFps,
  kLockCameraSpeed,
  kLockMoveSpeed,
  kLockMoveSlider,
};

constexpr std::array<int, kLockables> kDefaults{1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

widgets::CDialogWindow*& owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

void on_ok(ui::Window*, int) {
  if (widgets::CDialogWindow* d = owner()) d->destroy();
}

}  // namespace

LockSettings& lock_settings() {
  static LockSettings s{kDefaults};
  return s;
}
void reset_lock_settings() { lock_settings() = LockSettings{kDefaults}; }

const std::array<const char*, kLockables>& lockable_names() {
  static constexpr std::array<const char*, kLockables> n{
      "Lock \"Shoot\"",    "Lock \"Back 2 1\"", "Lock \"FWD RUN\"",      "Lock \"BCK RUN\"",
      "Lock \"Browse\"",   "Lock \"FWD STP\"",  "Lock \"BCK STP\"",      "Lock \"Turnover\"",
      "Lock \"Shoot Slate\"", "Lock \"Take\"",  "Lock \"Dummy/Record\"", "Lock \"Move FPS\"",
      "Lock \"Cam FPS\"",  "Lock Camera Speed", "Lock Move Speed",       "Lock Move Slider"};
  return n;
}

void lock_run_buttons(int state) {
  const bool locking = state != 0;
  const LockSettings& s = lock_settings();
  auto applies = [&](int which) { return !locking || s.lock[static_cast<std::size_t>(which)] != 0; };
  RunBar& b = run_bar();
  auto button = [&](widgets::CPushButton& c, int which) {
    if (c.is_created() && applies(which)) c.enable(!locking);
  };
  auto toggle = [&](widgets::CToggleButton& c, int which) {
    if (c.created() && applies(which)) c.Disable(locking);
  };
  auto field = [&](widgets::CNumericEdit& c, int which) {
    if (c.created() && applies(which)) c.SetReadOnly(locking);
  };
  button(b.shoot, kLockShoot);
  button(b.back_to_one, kLockBackToOne);
  button(b.back_run, kLockBckRun);
  button(b.fwd_run, kLockFwdRun);
  button(b.browse, kLockBrowse);
  button(b.fwd_step, kLockFwdStep);
  button(b.back_step, kLockBckStep);
  button(b.turnover, kLockTurnover);
  button(b.slate, kLockSlate);
  button(b.take, kLockTake);
  toggle(b.camera_toggle, kLockDummyRecord);
  button(b.cam_fps, kLockCamFps);
  toggle(b.move_fps_toggle, kLockMoveFps);
  field(b.camera_speed_field, kLockCameraSpeed);
  field(b.move_speed_field, kLockMoveSpeed);
  widgets::CScaleSlider& slider = status_block().slider;
  if (slider.created() && applies(kLockMoveSlider)) slider.enable(!locking);
}

LockableButtonsSetup* lockable_buttons_setup() { return dynamic_cast<LockableButtonsSetup*>(owner()); }

void show_lockable_buttons_setup() {
  if (widgets::CDialogWindow* open = owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int r = m.row_height;
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  const int width = sw * 180 / 640;
  auto d = std::make_unique<LockableButtonsSetup>();
  LockableButtonsSetup* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Lockable Buttons Setup", width, 20 * r, &owner(), 0,
                                           nullptr) == nullptr) {
    return;
  }
  raw->ok.Create("Ok", ui::Rect{width * 2 / 5, r / 2, width * 3 / 5, r / 2 + r}, raw, widgets::kCmdExit, false);
  raw->ok.SetOnClick(on_ok);
  raw->ok.show();
  for (int i = 0; i < kLockables; ++i) {
    const int top = 2 * r + i * r;
    raw->boxes[static_cast<std::size_t>(i)].Create(lockable_names()[static_cast<std::size_t>(i)],
                                                   ui::Rect{r / 2, top, width - r / 2, top + r}, raw,
                                                   &lock_settings().lock[static_cast<std::size_t>(i)],
                                                   raw->NextControlId(), false);
    raw->boxes[static_cast<std::size_t>(i)].show();
  }
  raw->show();
  raw->FinishBuild();
}

}  // namespace tavix::editing
