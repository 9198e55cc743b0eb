// The "HHB Control" jog window of the rig view's "Live" button.

#include <algorithm>
#include <cstring>

#include "common/seam.h"
#include "operator/editing/control_modes.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_api.h"
#include "operator/rigview/rig_view_controls.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/mainframe.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::rigview {

namespace {

constexpr int kExitCommand = 10502;

// Type codes that earn an axis a jog row by themselves. The roll axis is matched by its index in
// rig_jog_axes instead, so it is listed whatever its type.
bool is_live_type(int type) { return type == 4 || type == 5 || type == 32 || type == 64; }

void on_goto(ui::Window*, int) { seam::run(rig_view_seams().run_goto, "RigViewSeams::run_goto"); }

// Goes over every row because nothing here records which button is held. The refresh uses it while
// the window is hidden, and the close uses it before the window is destroyed.
void stop_every_jog(RigJogControls& j) {
  for (auto& row : j.rows) row->button.StopJog();
}

}  // namespace

// Packs the chosen axis numbers at the front of the array in table order. Entries past count stay
// 0, which would read as axis 0, so callers must stop at count. With five soft axes of types 4, 0,
// 5, 0, 64 and roll axis 3, the result is 0, 2, 3, 4 and count is 4.
std::array<int, 32> rig_jog_axes(int& count) {
  std::array<int, 32> axes{};
  count = 0;
  const auto& table = link::axis_table_state().table;
  // A negative setting gives an empty list, and one beyond the table stops at its last entry.
  const int soft = std::clamp(storage::main_settings().SoftAxes, 0, static_cast<int>(table.size()));
  const Rigdata& r = setup::rig_active();
  // With a negative model the roll index is not read, and -1 matches no i, so the type alone
  // decides.
  const int roll = r.model() < 0 ? -1 : r.i32(rig::kAxisRoll);
  for (int i = 0; i < soft; ++i) {
    if (is_live_type(table[static_cast<std::size_t>(i)].type) || i == roll) axes[static_cast<std::size_t>(count++)] = i;
  }
  return axes;
}

void show_rig_jog_window(ui::Window* button, int) {
  RigViewPanelState& st = rig_view_panel_state();
  // Set ahead of the check for an open window, so pressing the button again also brings this mode
  // back if another had replaced it.
  rig_view_mode() = kModeHhb;
  if (st.rig_jog_window != nullptr) {
    st.rig_jog_window->set_focus();
    return;
  }
  int n = 0;
  const std::array<int, 32> axes = rig_jog_axes(n);
  const storage::MainSettings& ms = storage::main_settings();
  const int R = widgets::window_metrics().row_height;
  // With R = 20 the window is 140 wide and the controls span 120 from x0 = 10, which leaves 10 on
  // either side.
  const int width = 7 * R;
  int height = (n + 5) * R;
  if (ms.Ombel) height += static_cast<int>(1.5 * R);
  const ui::Size screen = ui::screen_size();
  // Keeps one row height free at the right: R = 20 on a screen 1920 wide gives left 1760 and a
  // right edge at 1900.
  const int left = screen.width - 7 * R - R;
  const int top = (screen.height - height) / 2;
  // The windows of a window closed before are let go only now: its Exit
  // button may have been running when it closed.
  st.jog = std::make_unique<RigJogControls>();
  RigJogControls& j = *st.jog;
  auto owned = std::make_unique<widgets::CDialogWindow>();
  // Ownership moves into Open, so only the returned pointer is used from here on.
  widgets::CDialogWindow* d = widgets::CDialogWindow::Open(std::move(owned), "HHB Control", left, top, width, height,
                                                          &st.rig_jog_window, 1, button);
  if (d == nullptr) return;
  const int x0 = R / 2;
  int y = R / 2;
  const ui::Font& font = widgets::window_metrics().dialog_font;
  if (ms.TargetTracking) {
    const bool multi = setup::rig_active().model() == 9;
    widgets::ToggleDesc& desc =
        editing::control_toggle(multi ? editing::ControlToggle::CartTargets : editing::ControlToggle::Carts);
    j.carts.CreateInDialog("", ui::Rect{x0, y, x0 + 6 * R, y + R}, *d, &desc, d->NextControlId(), 0, nullptr, false);
    j.carts.set_tool_tip("Switches into and between Cart Control modes");
    y += static_cast<int>(1.5 * R);
  }
  j.roll.CreateInDialog("", ui::Rect{x0, y, x0 + 6 * R, y + R}, *d, &editing::control_toggle(editing::ControlToggle::Roll),
                        d->NextControlId(), 0, nullptr, false);
  j.roll.set_tool_tip("Set the roll to be independent or controlled");
  y += static_cast<int>(1.5 * R);
  j.go_to.CreateInDialog("Goto", ui::Rect{x0, y, x0 + 3 * R, y + R}, *d, false);
  j.go_to.SetOnClick(on_goto);
  j.exit.Create("Exit", ui::Rect{x0 + 3 * R, y, x0 + 6 * R, y + R}, *d, kExitCommand);
  j.exit.set_font(font);
  j.exit.set_tool_tip("Cancel the Dialog");
  // Leaving the dialog has to go through this function, since it is what stops the jogs, the mode
  // and the timer.
  d->SetExitCallback(close_rig_jog_window);
  y += R;
  j.faster.CreateInDialog("Faster", ui::Rect{x0, y, x0 + 3 * R, y + R}, *d, false);
  j.faster.SetOnClickWithArg(rig_view_jog_speed, 1);
  j.slower.CreateInDialog("Slower", ui::Rect{x0 + 3 * R, y, x0 + 6 * R, y + R}, *d, false);
  j.slower.SetOnClickWithArg(rig_view_jog_speed, -1);
  y += static_cast<int>(1.5 * R);
  const auto& table = link::axis_table_state().table;
  for (int k = 0; k < n; ++k) {
    const int axis = axes[static_cast<std::size_t>(k)];
    // Rows are held by pointer so that their addresses survive the growth of j.rows; the position
    // field is handed the address of row->desc.
    auto row = std::make_unique<RigJogControls::Row>();
    row->axis = axis;
    const char* name = table[static_cast<std::size_t>(axis)].name.data();
    // The name may fill its array with no terminating zero, so the length is capped at the array
    // size. That size is the same for every entry, so entry 0 can supply it.
    row->button.Create(std::string(name, strnlen(name, table[0].name.size())), ui::Rect{x0, y, x0 + 3 * R, y + R}, d,
                       axis);
    row->button.set_font(font);
    // Slots go by axis number, not by row: with axes 0, 2, 3 the third row uses positions[3]. The
    // slot is filled before the field is bound to it.
    j.positions[static_cast<std::size_t>(axis)] = link::tio_get_axis_reading(axis);
    row->desc.digits = 3;
    row->desc.decimals = 3;
    row->desc.allow_negative = 1;
    row->desc.read_only = 1;
    row->desc.active_at_run_time = 1;
    row->desc.value = &j.positions[static_cast<std::size_t>(axis)];
    row->position.CreateBoundInDialog(ui::Rect{x0 + 3 * R, y, x0 + 6 * R, y + R}, *d, &row->desc, -1,
                                      &j.positions[static_cast<std::size_t>(axis)], false);
    row->position.SetReadOnly(true);
    j.rows.push_back(std::move(row));
    y += R;
  }
  // Paired with the kill_timer in close_rig_jog_window.
  if (shell::CMainWindow* m = shell::main_window()) m->set_timer(kTimerRigWindow, kRigWindowTimerMs);
  d->show();
  d->FinishBuild();
}

// Writes new readings into the slots the fields were bound to when the window was built, then has
// each field take up its value and repaint.
void refresh_rig_jog_window() {
  RigViewPanelState& st = rig_view_panel_state();
  if (st.rig_jog_window == nullptr || !st.jog) return;
  RigJogControls& j = *st.jog;
  // A jog window hidden under a held button would leave the axis running.
  if (!st.rig_jog_window->shown()) stop_every_jog(j);
  for (auto& row : j.rows) {
    if (!row->position.created()) continue;
    j.positions[static_cast<std::size_t>(row->axis)] = link::tio_get_axis_reading(row->axis);
    row->position.Refresh();
    row->position.invalidate();
  }
}

void close_rig_jog_window(widgets::CDialogWindow* dialog, int) {
  RigViewPanelState& st = rig_view_panel_state();
  rig_view_mode() = kModeStopped;
  // Must come before destroy, while the buttons that end the movement still belong to a live
  // window.
  if (st.jog) stop_every_jog(*st.jog);
  if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(kTimerRigWindow);
  // A caller without a dialog at hand may pass null; the tracked window is then closed, if there
  // is one.
  widgets::CDialogWindow* w = dialog != nullptr ? dialog : st.rig_jog_window;
  if (w != nullptr) w->destroy();
}

}  // namespace tavix::rigview
