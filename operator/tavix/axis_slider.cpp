// The numeric editor's "%s - Slider": the "Move Axis with slider" dialog,
// which moves the axis whose column opened the menu to wherever its slider
// is dragged, between the axis's limits.

#include "operator/tavix/axis_slider.h"

#include <cmath>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/context_menus.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::app {

namespace {

// The menu command that opens the dialog; `install_axis_slider_command` registers it.
constexpr int kCmdSlider = 10042;
// The controller's move of one axis to a position.
constexpr int kMoveToPosition = 3;
constexpr int kDefaultRow = 25;
constexpr int kBlankRange = 20;

// The controls are members, so they live exactly as long as the dialog. `axis` stays -1, which
// `axis_in_use` rejects, until the opening code sets it.
struct SliderDialog : widgets::CDialogWindow {
  ui::Button exit;
  ui::Window pane;
  widgets::CScaleSlider slider;
  int axis = -1;
};

// Non-null while the dialog is open. Only a SliderDialog is opened on it, which the static casts
// below rely on.
widgets::CDialogWindow* g_owner = nullptr;
// The slider is given this variable's address, so it has to outlive the dialog.
float g_value = 0;

// A nonzero job status refuses the action with a beep and a log line.
bool run_armed() {
  if (link::job_status() == 0) return false;
  ui::beep(widgets::kRefusalBeepHz, widgets::kRefusalBeepMs);
  log_info("Control not active at run time\n");
  return true;
}

// Both upper bounds count: the axes configured, and the size of the run-state arrays indexed with
// the number.
bool axis_in_use(int axis) { return axis >= 0 && axis < storage::main_settings().SoftAxes && axis < link::kRunStateAxes; }

// Checks the axis and the run again on each move, because a run can be armed while the dialog
// stays open.
void slider_moved(widgets::CScaleSlider* slider, float position, int) {
  if (g_owner == nullptr || slider != &static_cast<SliderDialog*>(g_owner)->slider) return;
  const int axis = static_cast<SliderDialog*>(g_owner)->axis;
  if (!axis_in_use(axis) || run_armed()) return;
  (void)link::ctl_move_axis_mode(kMoveToPosition, axis, position);
}

// The whole-number range between an axis's limits; -20 to 20 when either is blank.
std::pair<int, int> slider_range(int axis) {
  const auto& records = shell::axis_tables().records;
  if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return {-kBlankRange, kBlankRange};
  const Axisdata& r = records[static_cast<std::size_t>(axis)];
  if (is_blank_value(r.min_limit) || is_blank_value(r.max_limit) || !std::isfinite(r.min_limit) ||
      !std::isfinite(r.max_limit)) {
    return {-kBlankRange, kBlankRange};
  }
  // Converting a float outside int's range is undefined, hence the clamp. Fractions are cut
  // towards zero: -10.7 gives -10.
  const auto whole = [](float v) { return static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f)); };
  return {whole(r.min_limit), whole(r.max_limit)};
}

}  // namespace

// An open dialog is only raised, before the context axis is even looked at. Otherwise the axis and
// run are checked first, so a refusal builds nothing.
void show_axis_slider() {
  if (g_owner != nullptr) {
    g_owner->show();
    g_owner->raise();
    return;
  }
  const int axis = editing::context_axis().axis;
  if (!axis_in_use(axis)) return;
  if (run_armed()) return;
  const int rh = widgets::window_metrics().row_height;
  const int r = rh > 0 ? rh : kDefaultRow;
  const int width = 9 * r;
  const int height = 8 * r;
  auto made = std::make_unique<SliderDialog>();
  SliderDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Move Axis with slider", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->axis = axis;
  // Read before the slider is created, so that it starts at the axis's present position.
  g_value = link::engine_readings().position[static_cast<std::size_t>(axis)];
  widgets::create_button(d->exit, *d, ui::Rect{r / 2, r / 4, r / 2 + 2 * r, r / 4 + r}, "Exit", widgets::kCmdExit,
                         "Cancel the Dialog");
  const int top = r / 4 + r + r / 2;
  if (d->pane.create(d, ui::Rect{0, top, width, height}, d->NextControlId(), "Axis Slider")) d->pane.show();
  const auto [minimum, maximum] = slider_range(axis);
  d->slider.Create("", 3, &g_value, ui::Rect{10, r, width - 10, r + 3 * r}, &d->pane, d->NextControlId(), minimum,
                   maximum);
  d->slider.SetRange(minimum, maximum, 1, 1.0f);
  d->slider.SetOnMove(slider_moved);
  d->slider.show();
  d->show();
  d->raise();
  d->FinishBuild();
}

widgets::CScaleSlider* axis_slider() {
  return g_owner != nullptr ? &static_cast<SliderDialog*>(g_owner)->slider : nullptr;
}

void install_axis_slider_command() { shell::main_commands().add(kCmdSlider, [](int) { show_axis_slider(); }); }

// The command goes first, so the menu cannot open the dialog again after it has been destroyed.
void uninstall_axis_slider_command() {
  shell::main_commands().remove(kCmdSlider);
  if (g_owner != nullptr) g_owner->destroy();
}

}  // namespace tavix::app
