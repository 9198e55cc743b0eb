/*
 * Edits one cart record at a time through a single file-level working copy whose members the
 * page's controls are bound to directly. Opening or stepping loads the record into that copy
 * first, then either builds the window or refreshes the one already open, so retargeting needs no
 * new controls. Save and Apply take the copy as it stands, to the table on disk and to the
 * controller respectively. The descriptors and the units text are file-level too, and the units
 * text has to be set before the page is built or repainted because both read it.
 */
#include "operator/setup/common/setup_rules.h"
#include "operator/setup/axis/cart_setup_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "common/log.h"
#include "operator/link/engine_setup.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::setup {

namespace {

// One numeric field of the page. Exactly one of `real` and `whole` is set, and `integer` says
// which; build() dereferences the matching one without a null check, so the flag and the pointer
// must agree.
struct CartField {
  const char* label;
  int digits;
  int decimals;
  bool integer;
  bool negative;
  float minimum;  // below 0: no lower limit
  float maximum;
  float Cartdata::*real;
  std::int32_t Cartdata::*whole;
  const char* tip;
};

// Only this exact value means no lower limit, since build() compares for equality. The -99 of
// "Handwheel Scaling " is therefore a real minimum.
constexpr float kNone = -1.0f;

// build() places these by index: 0 to 4, then the mimic choice, 5 and 6, then the controller, then
// 7. Inserting or reordering a row means changing those loops as well. The labels double as lookup
// keys, trailing spaces included.
const std::array<CartField, 8> kFields{{
    {"HHBox Velocity", 3, 4, false, false, kNone, 9999, &Cartdata::hhb_velocity, nullptr,
     "Maximum speed of this axis when in cart control"},
    {"HHBox Acceleration", 3, 3, false, false, kNone, 9999, &Cartdata::hhb_acceleration, nullptr,
     "Maximum acceleration used in cart control"},
    {"HHBox Jerk ", 3, 3, false, false, kNone, 9999, &Cartdata::hhb_jerk, nullptr,
     "Rate of change of acceleration in cart control"},
    {"Maximum Limit ", 4, 2, false, true, kNone, 9999, &Cartdata::max_limit, nullptr,
     "Maximum limit - INOP ver 4.0 Set huge +ve"},
    {"Minimum Limit ", 4, 2, false, true, kNone, 9999, &Cartdata::min_limit, nullptr,
     "Minimum Limit - INOP ver 4.0 Set huge -ve"},
    {"Damp 1/50 Second ", 2, 0, true, false, 0, 48, nullptr, &Cartdata::damping,
     "Damping used in mimic 1 unit = 1/50 second"},
    {"Vel Deadband Edges ", 4, 0, false, false, 0, 10000, &Cartdata::velocity_deadband, nullptr,
     "Dead band (encoder slots) when in speed boat mode"},
    {"Handwheel Scaling ", 3, 2, false, true, -99, 999, &Cartdata::handwheel_scaling, nullptr,
     "Scaling of controlling encoder to cart movement"},
}};

const char* const kMimicNames[] = {"H.H. Box", "Encoder Pos.", "Encoder Vel.", "Speed Boat", "Encoder Pot"};
// The list shows the first 2 + 4 * boards of these, so with two boards all ten are used.
const char* const kControllerNames[] = {"No Controller", "None",    "Mimic 1", "Mimic 2", "Mimic 3",
                                        "Mimic 4",       "Mimic 5", "Mimic 6", "Mimic 7", "Mimic 8"};

// Either `controller` or the pair `controller_label` and `controller_field` is created, depending
// on EasySelect at build time. Code that touches them has to ask created() first.
struct CartPage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Label name;
  std::array<ui::Button, 5> buttons;
  ui::Label units;
  std::array<ui::Label, kFields.size()> labels;
  std::array<widgets::CNumericEdit, kFields.size()> fields;
  widgets::CMultiSelect mimic;
  widgets::CMultiSelect controller;
  ui::Label controller_label;
  widgets::CNumericEdit controller_field;
};

// The bound controls hold pointers to members of this object, so a new record is copied into it
// and the object itself is never replaced.
Cartdata g_cart_work{};
// Null while no window is open. build() hands its address to OpenCentered.
widgets::CDialogWindow* g_owner = nullptr;
// The descriptors live outside the page because the controls are given pointers to them.
std::array<widgets::NumericDesc, kFields.size()> g_descs{};
widgets::NumericDesc g_controller_desc{};
widgets::ToggleDesc g_mimic_desc{};
widgets::ToggleDesc g_controller_list{};
std::string g_units;

// The cast holds because build() opens nothing but a CartPage through `g_owner`.
CartPage* page() { return static_cast<CartPage*>(g_owner); }

// Carts 6 to 11 (the angles and the up vector) are set up in degrees.
std::string units_for(int n) { return n >= 6 && n <= 11 ? "Units in Degrees" : "Units in Metres"; }

// A hook that was never installed counts as "no".
bool asks(const std::function<bool()>& f) { return f && f(); }

// Does nothing without a window, so reset_cart() and step_cart() can change the working copy while
// the page is closed.
void repaint() {
  CartPage* d = page();
  if (d == nullptr) return;
  d->name.set_text(fixed_text(g_cart_work.name));
  d->units.set_text(g_units);
  (void)widgets::refresh_children(*d);
  d->mimic.Reload();
  if (d->controller.created()) d->controller.Reload();
  d->invalidate();
}

// Cart n from carts.dbf, then as the engine holds it, with its built-in name.
bool load_cart(int n, Cartdata& into) {
  // Works on a local copy, so a failure in either read leaves `into` as it was.
  Cartdata work = g_cart_work;
  if (read_cart_dbf(&work, n, true) == 0) return false;
  if (link::tio_get_cart_record(n, &work) != 0) return false;
  // The whole name is cleared first so that no tail of a longer name from the record survives
  // behind the shorter built-in one.
  if (n >= 0 && n < kNamedCarts) {
    work.name.fill('\0');
    std::snprintf(work.name.data(), Cartdata::kNameLen, "%s", cart_names[static_cast<std::size_t>(n)]);
  }
  // Set after both reads, so saving, applying and stepping use the cart asked for, whatever number
  // the record carried.
  work.number = n;
  into = work;
  return true;
}

void on_save(widgets::CDialogWindow*, int) { save_cart(); }
void on_apply(widgets::CDialogWindow*, int) { download_carts(); }
void on_reset(widgets::CDialogWindow*, int) { reset_cart(); }
void on_step(widgets::CDialogWindow*, int step) { step_cart(step); }

void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // Fallbacks for metrics that are still zero. With 14 and 640 the width works out as 640 * 625 /
  // 1000 = 400 and is raised to 520.
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  const int width = std::max(screen * 625 / 1000, 520);
  const int u = row * 2;
  // Eight fields and two choices make ten cells, two to a line: (8 + 2 + 1) / 2 = 5 lines, the 1
  // rounding an odd count up. The other 3 lines are the two button rows and the units text.
  const int rows = 3 + static_cast<int>(kFields.size() + 2 + 1) / 2;
  const int height = std::max(row * 21 / 2, 12 + rows * (u + 4));
  auto made = std::make_unique<CartPage>();
  // Taken before the move below, which empties `made`. If opening fails, `d` must not be used.
  CartPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Cartesians Setup", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetPreviousCallback(on_step, -1);
  d->SetNextCallback(on_step, 1);
  d->SetExtra1Callback(on_reset, 0);
  const int bw = (width - 40) / 5;
  widgets::create_button(d->reload, *d, ui::Rect{10, 6, 10 + bw, 6 + u}, "Reload", widgets::kCmdExtra1,
                         "Reload Default Settings from disk");
  widgets::create_label(d->name, *d, ui::Rect{20 + bw, 6, width - 10, 6 + u}, fixed_text(g_cart_work.name),
                        ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 5> kButtons{{
      {"Save", widgets::kCmdSave, "Saves the carts setup to disk"},
      {"Apply", widgets::kCmdApply, "Applies the carts setup"},
      {"Exit", widgets::kCmdExit, "Aborts the display without accepting changes"},
      {"Previous", widgets::kCmdPrevious, "Selects previous axis aborting changes"},
      {"Next", widgets::kCmdNext, "Selects next axis aborting changes"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, bw - 6, 10 + u);
  widgets::create_label(d->units, *d, ui::Rect{10, 14 + 2 * u, width - 10, 14 + 3 * u}, g_units, ui::kAlignCentre);
  const int column = (width - 30) / 2;
  const int first = 18 + 3 * u;
  // Even slots go left and odd ones right: slot 3 is the right-hand cell of the second line.
  auto cell = [&](int slot) {
    const int left = 8 + (slot % 2) * (column + 8);
    const int top = first + (slot / 2) * (u + 4);
    return ui::Rect{left, top, left + column, top + u};
  };
  // Gives the label 11/20 of the column and returns what remains, less a gap of 4, for the
  // control.
  auto split = [&](const ui::Rect& r, ui::Label& label, const char* text) {
    label.create(d, ui::Rect{r.left, r.top, r.left + column * 11 / 20, r.bottom}, d->NextControlId(), text);
    label.show();
    return ui::Rect{r.left + column * 11 / 20 + 4, r.top, r.right, r.bottom};
  };
  int slot = 0;
  auto numeric = [&](std::size_t i) {
    const CartField& f = kFields[i];
    widgets::NumericDesc& desc = g_descs[i];
    // Starts from a blank descriptor, so nothing is left over from an earlier window.
    desc = widgets::NumericDesc{};
    desc.number_type = f.integer ? widgets::kNumInteger : widgets::kNumReal;
    desc.digits = f.digits;
    desc.decimals = f.decimals;
    desc.allow_negative = f.negative ? 1 : 0;
    desc.has_maximum = 1;
    desc.maximum = f.maximum;
    desc.has_minimum = f.minimum != kNone ? 1 : 0;
    desc.minimum = f.minimum != kNone ? f.minimum : 0;
    // Binds straight to the working copy; the other member pointer is null for this field.
    desc.value = f.integer ? widgets::BoundNumber(&(g_cart_work.*f.whole)) : widgets::BoundNumber(&(g_cart_work.*f.real));
    widgets::number_format(desc);
    const ui::Rect r = split(cell(slot++), d->labels[i], f.label);
    d->fields[i].Create(r, d, d->NextControlId(), &desc, false);
    (void)d->tool_tip().AddControlTip(d->fields[i], f.tip);
  };
  // `slot` advances with each control, so the order of creation is the layout: fields 0 to 4 fill
  // slots 0 to 4, Mimic takes 5, fields 5 and 6 take 6 and 7, the controller 8 and the last field
  // 9.
  for (std::size_t i = 0; i < 5; ++i) numeric(i);
  g_mimic_desc = widgets::ToggleDesc{};
  g_mimic_desc.value = &g_cart_work.mimic_type;
  g_mimic_desc.count = 5;
  g_mimic_desc.names = kMimicNames;
  d->mimic.CreateInDialog("Mimic:  ", cell(slot++), *d, &g_mimic_desc, d->NextControlId(), 0, &g_cart_work.mimic_type,
                          false);
  (void)d->tool_tip().AddControlTip(d->mimic, "Mimic control type");
  for (std::size_t i = 5; i < 7; ++i) numeric(i);
  const storage::MainSettings& s = storage::main_settings();
  if (s.EasySelect != 0) {
    // The clamp keeps the count at 2, 6 or 10, never beyond the end of kControllerNames.
    const int boards = std::clamp(s.VYQMimicBoards, 0, 2);
    g_controller_list = widgets::ToggleDesc{};
    g_controller_list.value = &g_cart_work.mimic_controller;
    g_controller_list.count = 2 + 4 * boards;
    g_controller_list.names = kControllerNames;
    d->controller.CreateInDialog("Controller:  ", cell(slot++), *d, &g_controller_list, d->NextControlId(), -1,
                                 &g_cart_work.mimic_controller, false);
    (void)d->tool_tip().AddControlTip(d->controller, "Controlling encoder for mimic");
  } else {
    g_controller_desc = widgets::NumericDesc{};
    g_controller_desc.number_type = widgets::kNumInteger;
    g_controller_desc.digits = 2;
    g_controller_desc.allow_negative = 1;
    g_controller_desc.has_minimum = 1;
    g_controller_desc.minimum = -1;
    g_controller_desc.has_maximum = 1;
    g_controller_desc.maximum = 32;
    g_controller_desc.value = widgets::BoundNumber(&g_cart_work.mimic_controller);
    widgets::number_format(g_controller_desc);
    const ui::Rect r = split(cell(slot++), d->controller_label, "Controlling Axis ");
    d->controller_field.Create(r, d, d->NextControlId(), &g_controller_desc, false);
    (void)d->tool_tip().AddControlTip(d->controller_field, "Controlling encoder for mimic");
  }
  numeric(7);
  d->show();
  d->raise();
  d->FinishBuild();
  d->fields[0].set_focus();
}

}  // namespace

Cartdata& cart_work() { return g_cart_work; }
widgets::CDialogWindow* cartesians_setup_window() { return g_owner; }
std::string cartesians_units_text() { return g_units; }

// Matches the label exactly, trailing spaces included: "HHBox Jerk" without its final space finds
// nothing. Of the two controller labels, only the one belonging to the variant that was built
// gives a control.
ui::Window* cartesians_setup_control(std::string_view label) {
  CartPage* d = page();
  if (d == nullptr) return nullptr;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (label == kFields[i].label) return &d->fields[i];
  }
  if (label == "Mimic:  ") return &d->mimic;
  if (label == "Controller:  ") return d->controller.created() ? &d->controller : nullptr;
  if (label == "Controlling Axis ") return d->controller_field.created() ? &d->controller_field : nullptr;
  return nullptr;
}

// The checks run before anything is loaded, so a refusal leaves an open page and its record
// untouched.
void show_cartesians_setup(int n) {
  if (n < 0 || n >= kCartsInUse) {
    shell::error_box("Illegal cart %d to set up\n", n);
    return;
  }
  if (asks(setup_page_state().mimic_blocks_cart_setup)) {
    shell::error_box(
        "Cart setups cannot be adjusted when the mimic\n display is activated as it also accesses these setups\n"
        " hide the mimic display to access other values\n");
    return;
  }
  // The status of the call is not looked at; if the call leaves this 0 unchanged, the test below
  // refuses.
  std::int16_t state = 0;
  (void)link::ctl_get_run_state(&state);
  if (state != 1 && state != 2) {
    shell::error_box("Illegal state for adjusting axis setups %d\n", state);
    return;
  }
  if (!load_cart(n, g_cart_work)) return;
  g_units = units_for(n);
  // The controls are already bound to the working copy, so an open window only needs repainting.
  if (g_owner != nullptr) {
    repaint();
    g_owner->show();
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  build();
}

void close_cartesians_setup() {
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
}

void save_cart() {
  if (!may_save()) return;
  // A return of 0 means the write failed.
  if (write_cart_dbf(&g_cart_work, g_cart_work.number) == 0) {
    log_error("FAILED Save cart %s %d with maxpos %4.3f \n", fixed_text(g_cart_work.name).c_str(), g_cart_work.number,
              static_cast<double>(g_cart_work.max_limit));
  }
}

// Takes the record from disk only, unlike load_cart(), which lets the engine's values follow.
// Nothing is sent until Apply.
void reset_cart() {
  const int n = g_cart_work.number;
  // Read into a copy, so that a failed read keeps the edits on the page.
  Cartdata work = g_cart_work;
  if (read_cart_dbf(&work, n, true) == 0) {
    log_error("FAILED read cart %s %d with maxpos %4.3f \n", fixed_text(work.name).c_str(), n,
              static_cast<double>(work.max_limit));
  } else {
    g_cart_work = work;
  }
  repaint();
  report_reset("cart", n);
}

void download_carts() {
  if (asks(setup_page_state().mimic_learn_on)) {
    shell::error_box(" Mimic Learn must be turned off before \n making any changes to cart parameters ");
    return;
  }
  if (!may_download("Cart Setups")) return;
  const int n = g_cart_work.number;
  const std::uint16_t status = link::tio_send_cart_data(n, g_cart_work);
  // The message counts carts from 1 while the record number counts from 0, hence n + 1.
  if (status != 0) {
    // A refused download is never shown as done.
    shell::error_box("Cart %d setup was not downloaded, controller status %d\n", n + 1, status);
  }
}

// A successful load overwrites the working copy, so edits that were neither saved nor applied are
// lost.
void step_cart(int step) {
  const int n = step_record(g_cart_work.number, step, kCartsInUse);
  // A cart that cannot be read is not shown: the page stays where it was.
  if (!load_cart(n, g_cart_work)) return;
  g_units = units_for(n);
  repaint();
}

}  // namespace tavix::setup
