/*
 * Builds the view selection dialog and keeps it to one at a time through the owner() slot, which
 * opening, closing and targets_dialog() share. The controls are given pointers to the caller's
 * selection and show_track, so both must outlive the dialog. Apply runs apply_targets_selection,
 * which shows the chosen views and closes the dialog; Exit just destroys it.
 */
#include "operator/editing/graphs/targets_dialog.h"

#include "operator/editing/graphs/targets_window.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

namespace {

widgets::CDialogWindow*& owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

constexpr const char* kYesNo[] = {"Yes", "No"};
constexpr int kYesNoValues[] = {1, 0};
constexpr const char* kLabels[] = {" 3D VIEW ", " PLAN VIEW ", " SIDE VIEW ", " FRONT VIEW "};

}  // namespace

// Null when no dialog is open.
TargetsDialog* targets_dialog() { return dynamic_cast<TargetsDialog*>(owner()); }

void close_targets_dialog() {
  if (widgets::CDialogWindow* d = owner()) d->destroy();
}

void open_targets_dialog(std::array<int, 4>& selection, int* show_track) {
  if (widgets::CDialogWindow* open = owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int r = m.row_height;
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  // 180/640 of the screen width: 360 pixels on a screen 1280 wide.
  const int width = sw * 180 / 640;
  auto d = std::make_unique<TargetsDialog>();
  // Ownership moves into OpenCentered below, so the controls are reached through this plain
  // pointer, and just after the call has succeeded.
  TargetsDialog* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Graph Targets Setup", width, 8 * r, &owner(), 0, nullptr) ==
      nullptr)
    return;
  raw->title.Create("Targets Graphing Setup", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine,
                    ui::Rect{0, 0, width, r}, *raw, raw->NextControlId());
  raw->apply.Create("Apply", ui::Rect{width / 5, r, 2 * width / 5, 2 * r}, *raw, widgets::kCmdApply);
  raw->exit.Create("Exit", ui::Rect{3 * width / 5, r, 4 * width / 5, 2 * r}, *raw, widgets::kCmdExit);
  raw->SetApplyCallback([](widgets::CDialogWindow*, int) { apply_targets_selection(); }, 0);
  raw->SetExitCallback([](widgets::CDialogWindow* w, int) {
    if (w != nullptr) w->destroy();
  });
  // Four views and the track box take five rows from 2.5 r to 7.5 r, within the dialog's 8 r.
  int top = 5 * r / 2;
  for (std::size_t v = 0; v < raw->views.size(); ++v, top += r) {
    raw->views[v].Create(kLabels[v], 2, kYesNo, kYesNoValues, &selection[v], ui::Rect{10, top, width - 10, top + r}, raw,
                         0, false);
    raw->views[v].Show(true);
  }
  raw->show_track.Create("Show Track?", ui::Rect{10, top, width - 10, top + r}, raw, show_track, raw->NextControlId(),
                         false);
  raw->show_track.show();
  widgets::CTavixToolTip tips;
  tips.AddControlTip(raw->show_track, "Is the track shown in the 3D Displays?");
  raw->show();
  raw->FinishBuild();
}

}  // namespace tavix::graphs
