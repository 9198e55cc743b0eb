/*
 * Runs the single camera format window on top of the shared format page data. A choice in a list
 * or a changed dimension goes to the format functions, which work on that data, and then the whole
 * window is filled again from it. The lists are bound to file-level integers and name arrays,
 * which are only copies for display and are rewritten on each refill. Building creates the
 * controls first, then loads the data, fills the controls and shows the window.
 */
#include "operator/setup/camera/camera_format_page.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "operator/setup/camera/camera_formats.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/messages.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// The controls and their number descriptors live inside the window object, because the fields are
// given pointers to the descriptors and both must last equally long.
struct FormatWindow : widgets::CDialogWindow {
  ui::Button reload;
  ui::Label title;
  std::array<ui::Button, 3> buttons;
  SetupForm form;
  std::array<ui::Label, 9> headings;
  std::array<widgets::NumericDesc, 6> descs;
  std::array<widgets::CNumericEdit, 6> fields;
  CAperture drawing;
};

// Null means that the page is closed. Only build() has it set, always for a FormatWindow, which is
// what makes the downcast in window() valid.
widgets::CDialogWindow* g_owner = nullptr;
int g_medium = 0, g_type = 0, g_format = 0, g_unit = 0;  // the lists' values
// These hold pointers into the strings of the format page, so they must be rebuilt whenever those
// name lists change.
std::vector<const char*> g_type_names, g_format_names;

FormatWindow* window() { return static_cast<FormatWindow*>(g_owner); }

// Every control shows the page: list names and choices, values, the drawing.
void show_page() {
  FormatWindow* d = window();
  if (d == nullptr) return;
  FormatPage& p = format_page();
  // All four choices are copied back, not just the one the operator touched, so a change that the
  // format functions made to another list shows as well.
  g_medium = p.medium;
  g_type = p.type;
  g_format = p.format;
  g_unit = p.unit;
  g_type_names.clear();
  for (const std::string& n : p.type_names) g_type_names.push_back(n.c_str());
  g_format_names.clear();
  for (const std::string& n : p.format_names) g_format_names.push_back(n.c_str());
  // Runs only after both vectors are complete, since push_back can move the array that `names`
  // points to. The label must match the one given to the form, trailing spaces included.
  auto refill = [&](const char* label, std::vector<const char*>& names) {
    widgets::ToggleDesc* t = d->form.toggle(label);
    if (t == nullptr) return;
    t->names = names.data();
    t->count = static_cast<std::int32_t>(names.size());
  };
  refill("Type:  ", g_type_names);
  refill("Format:  ", g_format_names);
  d->form.refresh();
  for (widgets::CNumericEdit& f : d->fields) {
    // Set on each pass, because picking another format can switch the page between editable and
    // fixed dimensions.
    f.SetReadOnly(!p.editable);
    f.Refresh();
  }
  d->drawing.show_format(p.shown);
}

std::int16_t on_medium(int index, int) {
  select_camera_medium(index);
  show_page();
  return 0;
}
std::int16_t on_type(int index, int) {
  select_camera_type(index);
  show_page();
  return 0;
}
std::int16_t on_format(int index, int) {
  select_camera_format(index);
  show_page();
  return 0;
}
std::int16_t on_unit(int index, int) {
  select_format_units(index);
  show_page();
  return 0;
}
// Refilling the whole window after one number keeps the other fields and the drawing in step with
// it.
void on_dimension(int index, float value) {
  on_format_dimension_change(index, value);
  show_page();
}

void on_apply(widgets::CDialogWindow*, int) {
  // During a run the call is made only for its message, and the page stays open with its entries.
  // Otherwise the window closes after the call, whatever the call returns.
  if (widgets::widget_state().run_active != 0) {
    (void)apply_camera_format(true);  // says why nothing was sent
    return;
  }
  (void)apply_camera_format(true);
  if (g_owner != nullptr) g_owner->destroy();
  // Cleared so that show_page() and the lookups see a closed page, and the next request builds a
  // new window.
  g_owner = nullptr;
}
void on_save(widgets::CDialogWindow*, int) { (void)save_camera_format(); }
void on_reset(widgets::CDialogWindow*, int) {
  shell::inform_box("Reset the camera type settings");
  reset_camera_format();
  show_page();
}

void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // The fallbacks stand in when the metrics hold no size. With 14 and 640 the width is raised from
  // 384 to 560, the drawing is 504 by 378 and the window is 12 * 20 + 378 = 618 high.
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen * 6 / 10, 560);
  const int drawing_w = width * 9 / 10;
  const int drawing_h = drawing_w * 3 / 4;
  const int height = 12 * (row + 6) + drawing_h;
  auto made = std::make_unique<FormatWindow>();
  // Taken before the move, which leaves `made` empty. It may be used only once OpenCentered has
  // returned non-null.
  FormatWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Camera Format Setup", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetExtra1Callback(on_reset, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, ""},
      {"Apply", widgets::kCmdApply, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  create_page_top(*d, d->reload, d->title, "Camera Type Setup", d->buttons, kButtons, width, row);
  const int u = row * 2;
  SetupForm& f = d->form;
  f.begin(*d, 18 + 2 * u, width, row + 2);
  // Each list is bound to its file-level integer. "Custom" in the type and format lists is a
  // placeholder that show_page() replaces with the real names.
  f.choice("Medium:  ", &g_medium, {kMediumNames.begin(), kMediumNames.end()}, "").SetOnSelect(on_medium);
  f.choice("Type:  ", &g_type, {"Custom"}, "").SetOnSelect(on_type);
  f.choice("Format:  ", &g_format, {"Custom"}, "").SetOnSelect(on_format);
  f.choice("Units:  ", &g_unit, {"mm", "inches"}, "").SetOnSelect(on_unit);
  // Three column pairs: headings, "Width"/"Height", the six fields.
  const ui::Rect heads = f.take_rows(1);
  const ui::Rect subs = f.take_rows(1);
  const ui::Rect values = f.take_rows(1);
  // At width 560 a column is 90 wide, so the fields start at 10, 100, 190 and so on, and each
  // heading spans two columns, starting at 10, 190 and 370.
  const int col = (width - 20) / 6;
  static constexpr std::array<const char*, 3> kHeads{"Full Sensor", "Aperture", "Inner Lines"};
  for (std::size_t i = 0; i < 3; ++i) {
    const int left = 10 + static_cast<int>(i) * 2 * col;
    widgets::create_label(d->headings[i], *d, ui::Rect{left, heads.top, left + 2 * col, heads.bottom}, kHeads[i],
                          ui::kAlignCentre);
  }
  for (std::size_t i = 0; i < 6; ++i) {
    const int left = 10 + static_cast<int>(i) * col;
    // Labels 0 to 2 are the group headings, so the Width and Height labels take 3 to 8. Even
    // values are widths and odd ones heights.
    ui::Label& sub = d->headings[3 + i];
    widgets::create_label(sub, *d, ui::Rect{left, subs.top, left + col, subs.bottom}, i % 2 == 0 ? "Width" : "Height",
                          ui::kAlignCentre);
    widgets::NumericDesc& desc = d->descs[i];
    desc.number_type = widgets::kNumReal;
    desc.digits = 3;
    desc.decimals = 3;
    desc.allow_negative = 1;  // a safe area shows as a negative width
    desc.has_maximum = 1;
    desc.maximum = 99;
    desc.active_at_run_time = 1;
    // Bound to the page's own number rather than to a copy in the window, so the format functions
    // and the field share one value.
    desc.value = widgets::BoundNumber(&format_page().values[i]);
    widgets::number_format(desc);
    d->fields[i].CreateBoundInDialog(ui::Rect{left + 2, values.top, left + col - 2, values.bottom}, *d, &desc,
                                     static_cast<int>(i), widgets::BoundNumber(&format_page().values[i]), false);
    d->fields[i].SetOnChangeIndexed(on_dimension);
  }
  const int top = f.bottom() + 4;
  d->drawing.create(d, ui::Rect{(width - drawing_w) / 2, top, (width + drawing_w) / 2, top + drawing_h},
                    d->NextControlId());
  d->drawing.show();
  // Loaded once all the controls exist, as show_page() writes to each of them, and before the
  // window is shown, so the placeholder names are replaced first.
  load_format_page();
  show_page();
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

widgets::CDialogWindow* camera_format_setup_window() { return g_owner; }
CAperture* camera_format_drawing() { return window() != nullptr ? &window()->drawing : nullptr; }

ui::Window* camera_format_control(std::string_view label) {
  FormatWindow* d = window();
  if (d == nullptr) return nullptr;
  static constexpr std::array<std::string_view, 6> kDims{"Dimension 0", "Dimension 1", "Dimension 2",
                                                         "Dimension 3", "Dimension 4", "Dimension 5"};
  // The dimension fields are not part of the form, so their names are tried first and any other
  // label is left to the form.
  for (std::size_t i = 0; i < kDims.size(); ++i) {
    if (label == kDims[i]) return &d->fields[i];
  }
  return d->form.control(label);
}

void show_camera_format_setup() {
  // An open page is only brought to the front. Its data is not loaded again, so entries not yet
  // saved stay as they are.
  if (g_owner != nullptr) {
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  build();
}

}  // namespace tavix::setup
