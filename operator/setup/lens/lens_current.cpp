/*
 * Puts one motor current limit into the lens axis records and the stored lenses. The dialog edits
 * the amperes held in g, and Apply passes that value on for all four lens axis slots. The axis
 * records are handled first, going to the engine and then into one new axis.dbf; the lens.dbf
 * entries follow as a separate pass. A failure on a single axis or lens is logged and counted
 * while the loop goes on, and the count decides whether the final box reports success.
 */
#include "operator/setup/lens/lens_current.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/common/record_files.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

struct CurrentPage : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  ui::Label note;
  SetupForm form;
};

// Static state that outlives the window: the form field points at amps, so the last value typed is
// still there when the page is opened again.
struct State {
  float amps = 1.5f;
  widgets::CDialogWindow* owner = nullptr;
};
State g;

// "Current Limit" is held in tenths of an ampere, 0 .. 255.
float tenths(float amps) { return std::clamp(std::round(amps * 10.0f), 0.0f, 255.0f); }

// An index outside the name table gives an empty string, so log lines can be built for whatever
// axis number the head tables hold.
std::string axis_name(int axis) {
  const auto& names = shell::axis_tables().names;
  return axis >= 0 && static_cast<std::size_t>(axis) < names.size() ? names[static_cast<std::size_t>(axis)] : "";
}

// A lens axis whose record was changed, to be saved with the others.
struct Changed {
  int axis;
  int head;
  std::size_t role;
  float amps;
};

// Returns the number of axes that failed. Each record is read from disk, changed, sent to the
// engine and only then copied into the file image, so an axis the engine refuses keeps its old
// record in axis.dbf.
int set_axis_currents(const std::array<float, 3>& amps) {
  const link::AxisTableState& roles = link::axis_table_state();
  static constexpr std::array<const char*, 3> kRole{"focus", "zoom", "iris"};
  int failures = 0;
  // Every changed record goes into one new axis.dbf, written once: the file
  // is replaced whole by each write, so a write per axis would rewrite it
  // up to 24 times.
  const std::filesystem::path path = storage::dbf_path(storage::settings_state().config_dir, storage::DbfId::Axis);
  std::vector<std::uint8_t> image;
  // The read returns an error code, so true here means success. Without an image the loop still
  // sends records to the engine, but counts each axis as not saved.
  const bool have_image = !storage::read_file_bytes(path, image);
  std::vector<Changed> changed;
  for (std::size_t head = 0; head < roles.focus.size(); ++head) {
    const std::array<int, 3> axes{roles.focus[head], roles.zoom[head], roles.iris[head]};
    for (std::size_t r = 0; r < axes.size(); ++r) {
      const int axis = axes[r];
      if (axis < 0) continue;
      const int h = static_cast<int>(head);
      const std::string name = axis_name(axis);
      Axisdata record{};
      if (read_axis_dbf(&record, axis) != 1) {
        log_error("Failed to read in the current %s axis %d, head %d -%s\n", kRole[r], axis, h, name.c_str());
        ++failures;
        continue;
      }
      // Only this field of the stored record changes. 1.5 A becomes 15, and anything from 25.5 A
      // up becomes 255, the top of the range.
      record.current_limit = tenths(amps[r]);
      // The call takes a pointer it could write through, so it gets a copy and the record meant
      // for the file stays as built here.
      Axisdata sent = record;
      if (link::tio_set_axis_record(axis, &sent, 1) != 0) {
        log_error("Failed to download the %s axis %d, head %d -%s\n", kRole[r], axis, h, name.c_str());
        ++failures;
        continue;
      }
      // Records never grow the file (the slot writer would).
      const std::size_t at = storage::dbf_slot_offset(storage::DbfId::Axis, axis);
      // The whole record must fit inside the image, not just its first byte; otherwise the copy
      // below would write past the end of the vector.
      if (!have_image || image.size() < at + Axisdata::kSize) {
        log_error("Failed to save the %s axis %d, head %d -%s to disk\n", kRole[r], axis, h, name.c_str());
        ++failures;
        continue;
      }
      const auto bytes = record_bytes(record);
      std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
      changed.push_back({axis, h, r, amps[r]});
    }
  }
  if (changed.empty()) return failures;
  const bool saved = !storage::write_file_atomic(path, image);
  // Success is logged only now because one write decides for all changed axes. If it fails, each
  // of them adds one failure, on top of those counted in the loop.
  for (const Changed& c : changed) {
    const std::string name = axis_name(c.axis);
    if (saved) {
      log_info("Set current for %s axis %d, head %d -%s to %4.3f\n", kRole[c.role], c.axis, c.head, name.c_str(),
               static_cast<double>(c.amps));
    } else {
      log_error("Failed to save the %s axis %d, head %d -%s to disk\n", kRole[c.role], c.axis, c.head,
                name.c_str());
      ++failures;
    }
  }
  return failures;
}

}  // namespace

float& lens_current_amps() { return g.amps; }

// The fourth current goes only into lens.dbf, since the head tables used above name just focus,
// zoom and iris. Axis changes are not undone when lens.dbf then fails, so false can mean that part
// of the work was done.
bool set_lens_axes_current(float focus, float zoom, float iris, float fourth) {
  int failures = set_axis_currents({focus, zoom, iris});

  // Every lens but the job's lens, read and written back in one pass over
  // lens.dbf: the file is replaced once, and the current-lens block stays.
  const std::filesystem::path path = lens_dbf_path();
  std::vector<std::uint8_t> image;
  if (auto ec = storage::read_file_bytes(path, image)) {
    shell::error_box("Lens File %s could not be opened.\nPlease contact your programmer.\n", path.c_str());
    return false;
  }
  const int lenses = storage::main_settings().Lenses;
  const std::array<float, kLensAxisSlots> amps{focus, zoom, iris, fourth};
  std::vector<int> written;
  // With Lenses at 20 this covers lenses 1 to 19. A count of 0 or 1 leaves the list empty, and the
  // file is then not rewritten.
  for (int n = 1; n < lenses; ++n) {
    const std::size_t at = lens_entry_offset(n);
    // A lens whose axis slots the file cuts short is left as it is.
    if (image.size() < at + kLensEntryBytes) {
      log_error("Failed to read in Lens %d\n", n);
      ++failures;
      continue;
    }
    Lensdata lens{};
    LensAxes axes{};
    // Filler slots decode nothing and are written back as they were.
    decode_lens_entry(image.data() + at, lens, &axes, true);
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i].current_limit = tenths(amps[i]);
    encode_lens_entry(lens, &axes, image.data() + at);
    written.push_back(n);
  }
  if (!written.empty()) {
    // An error code that tests true means the write failed. None of the edited entries reached the
    // disk then, so every one is logged as failed.
    if (storage::write_file_atomic(path, image)) {
      for (int n : written) log_error("Failed to write out Lens %d\n", n);
      return false;
    }
    for (int n : written) log_info("Wrote out Lens %d with adjusted current settings OK\n", n);
  }
  return failures == 0;
}

void apply_lens_current() {
  const float a = g.amps;
  if (set_lens_axes_current(a, a, a, a)) {
    shell::inform_box("Changing Current limits to %4.3f succeeded\n", static_cast<double>(a));
  } else {
    shell::error_box("Changing Current limits to %4.3f failed for some axes or lenses; the log lists them\n",
                     static_cast<double>(a));
  }
}

void close_set_lens_current() {
  if (g.owner != nullptr) g.owner->close();
}

widgets::CDialogWindow* set_lens_current_window() { return g.owner; }

ui::Window* set_lens_current_control(std::string_view label) {
  auto* d = static_cast<CurrentPage*>(g.owner);
  return d != nullptr ? d->form.control(label) : nullptr;
}

void show_set_lens_current() {
  if (g.owner != nullptr) {
    g.owner->show();
    g.owner->raise();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // About a third of the screen, but at least 320 pixels: 1920 gives 672, while 640 would give 224
  // and is raised to 320.
  const int width = std::max(screen * 35 / 100, 320);
  const int height = 5 * (row + 6) + 2 * row;
  auto made = std::make_unique<CurrentPage>();
  // Ownership moves into OpenCentered, so this plain pointer may be used only after the call has
  // returned a window.
  CurrentPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Set Lens Current", width, height, &g.owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetApplyCallback([](widgets::CDialogWindow*, int) { apply_lens_current(); }, 1);
  d->set_command(widgets::kCmdExit, [](widgets::CDialogWindow*, int) { close_set_lens_current(); }, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Apply", widgets::kCmdApply, "Edit the current setting in axis.dbf and lens.dbf for all lens axes"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  const int bw = (width - 40) / 3;
  widgets::create_button_row(d->buttons, kButtons, *d, width, bw, 6);
  // Leaves room for the button row above. With a row height of 14 the note spans 40 to 56 and the
  // form starts at 62.
  const int u = row * 2;
  widgets::create_label(d->note, *d, ui::Rect{10, 12 + u, width - 10, 12 + u + row + 2}, "Only for use by Zolt Personnel",
                        ui::kAlignCentre);
  // The number field is given the address of g.amps, which is where apply_lens_current reads the
  // value.
  d->form.begin(*d, 18 + u + row + 2, width, row + 2);
  (void)d->form.number({"Current(amps) ", &g.amps, false, 0.1f, 100.0f, 2,
                        "The maximum current to set for all lens axes in axis and lens data files", true});
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::setup
