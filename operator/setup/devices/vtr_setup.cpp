/*
 * Keeps five VTR timing values in step between the stored settings, the VTR code and the setup
 * page. The settings array is the working copy: opening the page first refills it from the VTR
 * code, the fields write each change back to it, Apply sends it out and Save writes it to disk.
 * The page shows integer copies held in the module state, so these have to be refilled before the
 * fields are refreshed. One page at most is open, tracked by the owner pointer.
 */
#include "operator/setup/devices/vtr_setup.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <memory>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// The VTR code's status when it is not in this build.
constexpr int kNotBuilt = 7;

struct VtrField {
  const char* label;
  const char* tip;
};
// The position in this table is the parameter number sent to the VTR code, so reordering rows
// would attach a label to another value.
constexpr std::array<VtrField, kVtrParameters> kFields{{
    {"Edit Delay Frames", "Frames from Command to record till machine starts recording"},
    {"Edit Delay Ticks", "Edit Delay Ticks adds to the above 1/50 seconds"},
    {"Move Sync Ticks", "Ticks (1/50s) needed to lock synch"},
    {"Minimum Preroll", "Tape pre-roll >= 75 frames"},
    {"Servo Lock Ticks", "Ticks (1/50s) needed for tape to get to speed"},
}};

struct VtrPage : widgets::CDialogWindow {
  ui::Label heading;
  std::array<ui::Button, 3> buttons;
  // Each field is given the address of its descriptor, so the descriptors live in the page beside
  // the fields.
  std::array<widgets::NumericDesc, kVtrParameters> descs{};
  std::array<widgets::CNumericEdit, kVtrParameters> fields;
  std::array<ui::Label, 2> notes;
};

struct VtrState {
  // Null is read as "page closed" throughout; OpenCentered receives its address.
  widgets::CDialogWindow* owner = nullptr;
  // The fields' view of the five 16-bit values.
  std::array<int, kVtrParameters> shown{};
};
VtrState g;
VtrCodePort g_port;

// A reference into the shared settings, so a write through it changes what Save and Apply use
// next.
std::array<std::int16_t, 5>& values() { return storage::settings_state().vtr; }

// The cast holds because only show_vtr_setup hands out this owner pointer, and it opens a VtrPage.
VtrPage* page() { return static_cast<VtrPage*>(g.owner); }

// Copies first and refreshes second, as the fields are bound to the copies and not to the
// settings. With the page closed only the copies change.
void show_values() {
  for (int n = 0; n < kVtrParameters; ++n) g.shown[static_cast<std::size_t>(n)] = values()[static_cast<std::size_t>(n)];
  if (VtrPage* d = page()) {
    for (auto& f : d->fields) f.Refresh();
  }
}

// The index is the parameter number given when the field was created. A float holds every 16-bit
// integer exactly, so the narrowing loses nothing within the field's limits.
void on_field(int index, float value) {
  if (index >= 0 && index < kVtrParameters) {
    values()[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
  }
}

void on_save(widgets::CDialogWindow*, int) { save_vtr_settings(); }
void on_apply(widgets::CDialogWindow*, int) { (void)download_vtr_setup(); }
void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}

}  // namespace

VtrCodePort& vtr_code_port() { return g_port; }

// The value passes through an unsigned 16-bit cast so that a negative one cannot sign-extend over
// the number. Parameter 2 with value -1 becomes 0x0002FFFF.
int vtr_req_set_parameter(int unit, int number, std::int16_t value) {
  const std::int32_t word = static_cast<std::int32_t>((static_cast<std::uint32_t>(number) << 16) |
                                                      static_cast<std::uint16_t>(value));
  const int status = seam::ask(g_port.set_parameter, "VtrCodePort::set_parameter", kNotBuilt, unit, word);
  log_level(2, "Set vtr parameter %d to %4x code %d\n", number, static_cast<unsigned>(static_cast<std::uint16_t>(value)),
            status);
  return status;
}

int vtr_req_get_parameter(int unit, int number, std::int16_t& out) {
  // Starts from the caller's present value, so the port is handed a defined number.
  std::int32_t answer = out;
  // Only the number is sent; the low half stays zero. In the answer the low half is taken as
  // signed: 0x0002FFFB gives 0xFFFB, which is -5.
  const std::int32_t word = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) << 16);
  const int status = seam::ask(g_port.get_parameter, "VtrCodePort::get_parameter", kNotBuilt, unit, word, answer);
  // A request that failed leaves the value as it was.
  if (status == 0) out = static_cast<std::int16_t>(answer & 0xFFFF);
  // Logged after the update, so a failed request shows the old value beside its status.
  if (log_verbosity() > 0) log_error("Returned vtr parameter %d as %d code %d\n", number, out, status);
  return status;
}

int download_vtr_setup() {
  int status = 0;
  // A failed request does not stop the loop; the remaining values are still sent.
  for (int n = 0; n < kVtrParameters; ++n) status = vtr_req_set_parameter(0, n, values()[static_cast<std::size_t>(n)]);
  return status;
}

void vtr_after_reload(bool vtrs_read) {
  // With no VTRs configured nothing is sent, and a failed read is not logged either.
  if (storage::main_settings().VTRs == 0) return;
  if (vtrs_read) (void)download_vtr_setup();
  else log_info("Failed to read in the VTR data\n");
}

void save_vtr_settings() {
  // Only a result of 1 counts as written.
  if (storage::write_vtrs_dbf() != 1) shell::error_box("Error saving VTR data to disk in file vtrs.dbf. File error ?\n");
}

widgets::CDialogWindow* vtr_setup_window() { return g.owner; }

ui::Window* vtr_field(int n) {
  VtrPage* d = page();
  return d != nullptr && n >= 0 && n < kVtrParameters ? &d->fields[static_cast<std::size_t>(n)] : nullptr;
}

void show_vtr_setup(int /*command*/) {
  // Runs before the check for an open page, so both paths show fresh values. A successful read
  // replaces the stored value; a failed one leaves it to be shown.
  for (int n = 0; n < kVtrParameters; ++n) (void)vtr_req_get_parameter(0, n, values()[static_cast<std::size_t>(n)]);
  if (g.owner != nullptr) {
    // Open already: the fields show the values read now.
    show_values();
    g.owner->raise();
    return;
  }
  for (int n = 0; n < kVtrParameters; ++n) g.shown[static_cast<std::size_t>(n)] = values()[static_cast<std::size_t>(n)];
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // The fallbacks keep the layout usable when the metrics hold no sizes yet.
  const int h = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // Scales with the screen but stays at least 20 rows wide: with a 14 pixel row, a 1024 pixel
  // screen gives 384, while a 640 one gives 280 rather than 240.
  const int width = std::max(screen * 240 / 640, 20 * h);
  // Has to cover the vertical steps below. With a 14 pixel row it is 184, and the last note ends
  // at 182.
  const int height = 11 * h + 5 * 6;
  auto made = std::make_unique<VtrPage>();
  // Taken before the move, because the unique_ptr is empty afterwards.
  VtrPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "VTR Setup", width, height, &g.owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  widgets::create_label(d->heading, *d, ui::Rect{0, 4, width, 4 + h}, "VTR SETUP", ui::kAlignCentre | ui::kSingleLine);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save VTR Setups"},
      {"Apply", widgets::kCmdApply, "Accept VTR Setups"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 6, 4 + h + 4);
  int top = 4 + 2 * h + 4 + h / 2 + 4;
  for (int n = 0; n < kVtrParameters; ++n) {
    const auto i = static_cast<std::size_t>(n);
    widgets::NumericDesc& desc = d->descs[i];
    std::snprintf(desc.label, sizeof desc.label, "%s", kFields[i].label);
    desc.number_type = widgets::kNumInteger;
    // Six places are enough for the longest value, -32768 with its sign.
    desc.digits = 6;
    desc.decimals = 0;
    desc.allow_negative = 1;
    // The values are 16 bits wide: a wider number would be stored wrapped.
    desc.has_maximum = 1;
    desc.maximum = 32767;
    desc.has_minimum = 1;
    desc.minimum = -32768;
    desc.label_alignment = 1;
    // Called once the digits, decimals and limits are all in the descriptor.
    widgets::number_format(desc);
    // The bound integer belongs to the module state, so it outlives the page. The n passed here is
    // the index on_field uses to pick the setting.
    d->fields[i].CreateBoundInDialog(ui::Rect{width / 6, top, width - width / 6, top + h + 2}, *d, &desc, n,
                                     &g.shown[i], false);
    d->fields[i].SetOnChangeIndexed(on_field);
    (void)d->tool_tip().AddControlTip(d->fields[i], kFields[i].tip);
    top += h + 6;
  }
  top += h / 2;
  widgets::create_label(d->notes[0], *d, ui::Rect{0, top, width, top + h}, "Default: Edit Delays 3; Edit Ticks 1",
                        ui::kAlignCentre | ui::kSingleLine);
  top += h;
  widgets::create_label(d->notes[1], *d, ui::Rect{0, top, width, top + h}, "Move Sync 4; Preroll > 75; Servo 50",
                        ui::kAlignCentre | ui::kSingleLine);
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::setup
