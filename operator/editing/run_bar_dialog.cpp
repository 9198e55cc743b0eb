#include "operator/editing/run_bar_dialog.h"

#include <cstdio>
#include <memory>

#include "common/seam.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/run_bar_table.h"
#include "operator/editing/status_block.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::editing {

namespace {

const char* const kRowNames[] = {"Bottom", "Top"};
const int kRowValues[] = {0, 1};
const char* const kFootageNames[] = {" None ", "Footage", " Triggers "};
const int kFootageValues[] = {kFootageNone, kFootageCounters, kFootageTriggers};

widgets::CDialogWindow*& owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

void on_save(widgets::CDialogWindow*, int) {
  (void)seam::ask(run_bar_actions().save_layout_settings, "Run bar: save_layout_xml", false);
}
void on_apply(widgets::CDialogWindow*, int bar) { on_apply_custom_bar(bar); }
void on_exit(widgets::CDialogWindow* d, int) { d->destroy(); }
void on_footage(int) { refresh_footage_display(); }

void build(CustomiseBarDialog& d, int width, int r) {
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Saving these mods not yet available"},
      {"Apply", widgets::kCmdApply, "Use this modification to the Run Control Bar"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d.buttons, kButtons, d, width, width / 5, r / 2);
  d.footage.Create("On Bottom  ", 3, kFootageNames, kFootageValues, &run_bar_tables().footage_counter_display,
                   ui::Rect{r, 2 * r, width - r, 3 * r}, &d, 3, false);
  d.footage.SetOnSelect(on_footage);
  const int name_w = width * 2 / 5, location_w = width * 2 / 5;
  const int top = 7 * r / 2;
  widgets::create_label(d.name_heading, d, ui::Rect{r, top, r + name_w, top + r}, "Button Name", ui::kAlignLeft);
  widgets::create_label(d.location_heading, d, ui::Rect{r + name_w, top, r + name_w + location_w, top + r}, "Location",
                        ui::kAlignCentre);
  widgets::create_label(d.use_heading, d, ui::Rect{r + name_w + location_w, top, width - r, top + r}, "Use",
                        ui::kAlignCentre);
  const int rows_top = top + r;
  if (!d.rows.create(&d, ui::Rect{0, rows_top, width, 24 * r}, d.NextControlId())) return;
  d.rows.set_total_size(ui::Size{width - 2 * r, (kBarEntries - 1) * r});
  d.rows.show();
  BarTable& t = bar_table(kBarCustom1 + d.bar);
  for (int i = 1; i < kBarEntries; ++i) {
    RunControlEntry& e = t[static_cast<size_t>(i)];
    const int y = (i - 1) * r;
    ui::Label& name = d.names[static_cast<size_t>(i)];
    if (name.create(&d.rows, ui::Rect{r, y, r + name_w, y + r}, 0, e.name)) {
      name.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
      name.show();
    }
    widgets::CRadioBox& where = d.locations[static_cast<size_t>(i)];
    where.Create("", 2, kRowNames, kRowValues, &e.upper_row, ui::Rect{r + name_w, y, r + name_w + location_w, y + r},
                 &d.rows, 2, false);
    if (e.row_fixed != 0) where.Enable(false);
    if (e.follows_label == 0) {
      d.uses[static_cast<size_t>(i)].CreatePlain(
          "", ui::Rect{r + name_w + location_w + r, y, r + name_w + location_w + 2 * r, y + r}, &d.rows, &e.shown, 0);
      d.uses[static_cast<size_t>(i)].show();
    }
  }
}

}  // namespace

CustomiseBarDialog* customise_bar_dialog() { return dynamic_cast<CustomiseBarDialog*>(owner()); }

void show_customise_bar_dialog(int bar) {
  if (widgets::CDialogWindow* open = owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const int b = bar != 0 ? 1 : 0;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  const int width = sw / 2, height = 24 * m.row_height;
  auto d = std::make_unique<CustomiseBarDialog>();
  d->bar = b;
  CustomiseBarDialog* raw = d.get();
  const std::string title = b == 0 ? "Customise Run Control Bar 1" : "Customise Run Control Bar 2";
  if (widgets::CDialogWindow::OpenCentered(std::move(d), title, width, height, &owner(), 0, nullptr) == nullptr) return;
  raw->SetSaveCallback(on_save, 0);
  raw->SetApplyCallback(on_apply, b)->SetApplyData(b);
  raw->SetExitCallback(on_exit);
  build(*raw, width, m.row_height);
  // The window is made hidden: shown once its controls are in place.
  raw->show();
  raw->FinishBuild();
}

}  // namespace tavix::editing
