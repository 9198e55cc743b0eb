/*
 * Opens the dialog that chooses which axes are graphed. The shown flags are copied into a separate
 * choice array and one Yes/No box per axis edits that copy, so nothing reaches the graphs until
 * Apply calls apply_axis_selection; Exit just destroys the dialog. The static pointer in owner()
 * marks the open dialog, and a second request raises it instead of building another.
 */
#include "operator/editing/graphs/graph_axes_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "operator/editing/graphs/graphics_window.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::graphs {

namespace {

widgets::CDialogWindow*& owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

constexpr const char* kYesNo[] = {"Yes", "No"};
constexpr int kYesNoValues[] = {1, 0};

void on_apply(widgets::CDialogWindow* d, int) { apply_axis_selection(d); }
void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}

std::string axis_name(int i) {
  const auto& recs = shell::axis_tables().records;
  // An index outside the table gets a numbered name: 2 becomes "Axis 3".
  if (i < 0 || static_cast<std::size_t>(i) >= recs.size()) return "Axis " + std::to_string(i + 1);
  const auto& n = recs[static_cast<std::size_t>(i)].name;
  // The name may fill its array without a terminator, hence the bounded length.
  return std::string(n.data(), strnlen(n.data(), n.size()));
}

}  // namespace

void close_graph_axes_dialog() {
  if (widgets::CDialogWindow* d = owner()) d->destroy();
}

GraphAxesDialog* graph_axes_dialog() { return dynamic_cast<GraphAxesDialog*>(owner()); }

void show_axis_graphing_setup() {
  if (widgets::CDialogWindow* open = owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  GraphState& s = graph_state();
  // Keeps the loops inside the fixed arrays; with no axes the dialog has a title and buttons but
  // no rows.
  const int axes = std::clamp(s.soft_axes, 0, kMaxGraphAxes);
  for (int i = 0; i < axes; ++i) s.choice[static_cast<std::size_t>(i)] = s.shown[static_cast<std::size_t>(i)];
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int r = m.row_height;
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  const int width = sw * 180 / 640;
  auto d = std::make_unique<GraphAxesDialog>();
  GraphAxesDialog* raw = d.get();
  // Three row heights beyond the axes leave room for title, buttons and gaps: four axes at a row
  // of 24 give 168.
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Graph Axes", width, (axes + 3) * r, &owner(), 0, nullptr) ==
      nullptr)
    return;
  raw->title.Create("Axis Graphing Setup", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine,
                    ui::Rect{0, 0, width, r}, *raw, raw->NextControlId());
  raw->apply.Create("Apply", ui::Rect{width / 5, r, 2 * width / 5, 2 * r}, *raw, widgets::kCmdApply);
  raw->exit.Create("Exit", ui::Rect{3 * width / 5, r, 4 * width / 5, 2 * r}, *raw, widgets::kCmdExit);
  raw->SetApplyCallback(on_apply, 0);
  raw->SetExitCallback(on_exit);
  for (int i = 0; i < axes; ++i) {
    auto box = std::make_unique<widgets::CRadioBox>();
    const int top = 5 * r / 2 + i * r;
    const std::string name = axis_name(i);
    // The box keeps working on s.choice, which outlives the dialog.
    box->Create(name.c_str(), 2, kYesNo, kYesNoValues, &s.choice[static_cast<std::size_t>(i)],
                ui::Rect{10, top, width - 10, top + r}, raw, 0, false);
    box->Show(true);
    raw->choices.push_back(std::move(box));
  }
  raw->show();
  raw->FinishBuild();
}

}  // namespace tavix::graphs
