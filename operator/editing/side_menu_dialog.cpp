#include "operator/editing/side_menu_dialog.h"

#include <algorithm>
#include <memory>

#include "common/seam.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::editing {

namespace {

widgets::CDialogWindow*& owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

void on_save(widgets::CDialogWindow*, int) { (void)save_side_menu(); }
void on_apply(widgets::CDialogWindow*, int) { apply_side_menu(); }
void on_exit(widgets::CDialogWindow* d, int) { d->destroy(); }

void build(CustomiseSideMenuDialog& d, int width, int r) {
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save the side menu in the layout settings"},
      {"Apply", widgets::kCmdApply, "Use this side menu now"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d.buttons, kButtons, d, width, width / 5, r / 2);
  const int name_w = width * 2 / 5, location_w = width * 2 / 5;
  const int top = 2 * r;
  widgets::create_label(d.name_heading, d, ui::Rect{r, top, r + name_w, top + r}, "Button Name", ui::kAlignLeft);
  widgets::create_label(d.location_heading, d, ui::Rect{r + name_w, top, r + name_w + location_w, top + r}, "Location",
                        ui::kAlignCentre);
  widgets::create_label(d.show_heading, d, ui::Rect{r + name_w + location_w, top, width - r, top + r}, "Show",
                        ui::kAlignCentre);
  const int rows_top = top + r;
  if (!d.rows.create(&d, ui::Rect{0, rows_top, width, 28 * r}, d.NextControlId())) return;
  d.rows.set_total_size(ui::Size{width - 2 * r, (kSideEntries - 1) * r});
  d.rows.show();
  SideMenuTable& t = side_menu_table();
  for (int i = 1; i < kSideEntries; ++i) {
    SideMenuEntry& e = t[static_cast<std::size_t>(i)];
    const std::size_t k = static_cast<std::size_t>(i);
    const int y = (i - 1) * r;
    if (d.names[k].create(&d.rows, ui::Rect{r, y, r + name_w, y + r}, 0, e.name)) {
      d.names[k].set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
      d.names[k].show();
    }
    if (d.locations[k].create(&d.rows, ui::Rect{r + name_w, y, r + name_w + location_w, y + r}, 0,
                              side_location_name(e.location))) {
      d.locations[k].set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
      d.locations[k].show();
    }
    widgets::CCheckBox& box = d.shows[k];
    box.CreatePlain("", ui::Rect{r + name_w + location_w + r, y, r + name_w + location_w + 2 * r, y + r}, &d.rows,
                    &e.shown, 0);
    // A feature this configuration lacks cannot be switched on.
    if (e.available == 0) box.enable(false);
    box.show();
  }
}

}  // namespace

CustomiseSideMenuDialog* customise_side_menu_dialog() { return dynamic_cast<CustomiseSideMenuDialog*>(owner()); }

bool save_side_menu() {
  return seam::ask(run_bar_actions().save_layout_settings, "RunBarActions::save_layout_settings", false);
}

void apply_side_menu() { seam::run(run_bar_actions().layout_main_window, "RunBarActions::layout_main_window"); }

void show_customise_side_menu_dialog() {
  if (widgets::CDialogWindow* open = owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int sw = storage::main_settings().ScreenWidth > 0 ? storage::main_settings().ScreenWidth : m.screen_width;
  // Half the screen, or wider where the names' column (two fifths of it)
  // would cut the longest name in the dialog font.
  int widest = 0;
  for (int i = 1; i < kSideEntries; ++i) {
    widest = std::max(widest, ui::measure_text(m.dialog_font, side_menu_table()[static_cast<std::size_t>(i)].name).width);
  }
  const int width = std::max(sw / 2, (widest + m.row_height / 2) * 5 / 2), height = 29 * m.row_height;
  auto d = std::make_unique<CustomiseSideMenuDialog>();
  CustomiseSideMenuDialog* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Customise Side Menu Controls", width, height, &owner(), 0,
                                           nullptr) == nullptr) {
    return;
  }
  raw->SetSaveCallback(on_save, 0);
  raw->SetApplyCallback(on_apply, 0);
  raw->SetExitCallback(on_exit);
  build(*raw, width, m.row_height);
  raw->show();
  raw->FinishBuild();
}

}  // namespace tavix::editing
