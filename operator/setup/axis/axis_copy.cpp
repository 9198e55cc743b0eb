/*
 * Changes the axis page's working record in two ways: an edited lookup table is checked, stored
 * and turned into a curve, or another axis's record is read from disk over it. Both write the
 * record only after the check or read has succeeded, so a refusal leaves it as it was. The copy
 * window binds its control to g_copy_source, and its Copy button hands that variable to
 * copy_axis_from, which saves an undo, copies, closes the window and refreshes the page. Window
 * state is file-level, so one copy window exists at a time.
 */
#include "operator/setup/axis/axis_copy.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr int kUndoCopyAxis = 28;
constexpr int kLookupPoints = static_cast<int>(Axisdata::kLookupCount);

root::CsegChain g_lookup_curve;
// 0-based. It outlives the window, so the next opening starts from the last choice.
int g_copy_source = 0;
// Null is taken throughout as "no copy window open".
widgets::CDialogWindow* g_copy_owner = nullptr;
// The page disabled for the copy window, or null when there is none to bring back.
ui::Window* g_copy_parent = nullptr;

// Only one of list and field is created, depending on the EasySelect setting. list.created() tells
// which.
struct CopyPage : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  widgets::CMultiSelect list;
  ui::Label field_label;
  widgets::CNumericEdit field;
};
// The controls are given the addresses of these descriptors, so they must not be locals of
// show_copy_axis.
widgets::ToggleDesc g_list_desc{};
widgets::NumericDesc g_field_desc{};
std::vector<std::string> g_names;
std::vector<const char*> g_name_ptrs;

// Leading points whose input and output are both set.
int leading_points(const float* inputs, const float* outputs, int count) {
  // Counting stops at the first gap and ignores what follows: inputs 0, 10, blank, 30 give 2.
  int n = 0;
  while (n < count && !is_blank_value(inputs[n]) && !is_blank_value(outputs[n])) ++n;
  return n;
}

// True when the column keeps the direction its first two points set.
bool monotonic(const float* v, int n) {
  // One point or none has no direction to break, so it passes.
  if (n < 2) return true;
  // An equal first pair counts as falling here and is then refused by the loop, since its
  // difference of 0 is not below 0.
  const bool rising = v[0] < v[1];
  for (int j = 1; j < n; ++j) {
    const float d = v[j] - v[j - 1];
    // Written as a negated comparison so that a difference that is not a number fails too. For 3,
    // 2, 2 the differences are -1 and 0, and the 0 is refused.
    if (rising ? !(d > 0) : !(d < 0)) return false;
  }
  return true;
}

void on_copy(widgets::CDialogWindow* dialog, int) { copy_axis_from(dialog, &g_copy_source); }

// The axis page comes back when the copy window goes.
void on_copy_destroyed(int) {
  if (g_copy_parent == nullptr) return;
  g_copy_parent->enable(true);
  g_copy_parent->invalidate();
  g_copy_parent->set_focus();
  // Cleared so that a further call does nothing.
  g_copy_parent = nullptr;
}

}  // namespace

int check_lens_table(const float* inputs, const float* outputs, int count, bool report) {
  const int n = leading_points(inputs, outputs, std::max(count, 0));
  // Both columns are checked in both directions: a table the curve builder
  // cannot follow is never passed on, whether or not it is reported.
  const char* failure = nullptr;
  // Inputs are tested first, so when both columns fail only the input message appears.
  if (!monotonic(inputs, n)) {
    failure = " Invalid spline input data \n 0 difference or change in direction";
  } else if (!monotonic(outputs, n)) {
    failure = " Invalid spline output data \n 0 difference or change in direction";
  }
  if (failure == nullptr) return n;
  // The text goes in as an argument, so it is never read as a format string.
  if (report) shell::error_box("%s", failure);
  return -1;
}

const root::CsegChain& axis_lookup_curve() { return g_lookup_curve; }
void reset_axis_lookup_curve() { g_lookup_curve.reset(); }

bool accept_lookup_table(const float* controller, const float* axis) {
  // Reporting is on, so a refused table shows two messages: the check's own and the one below.
  const int n = check_lens_table(controller, axis, kLookupPoints, true);
  if (n < 0) {
    shell::error_box("  Invalid Algo Spline input values. ");
    return false;
  }
  Axisdata& work = axis_work();
  // All 20 entries are stored, blanks and points after a gap included, while the curve takes only
  // the first n.
  std::copy(controller, controller + kLookupPoints, work.lookup_controller.begin());
  std::copy(axis, axis + kLookupPoints, work.lookup_axis.begin());
  g_lookup_curve = root::tablecurve(work.lookup_controller.data(), work.lookup_axis.data(), n);
  work.lookup_curve_ptr = 0;
  return true;
}

bool copy_axis_settings(Axisdata& work, int source) {
  // Reads into a copy, so nothing from a failed read reaches the working record.
  Axisdata read = work;
  if (read_axis_dbf(&read, source) == 0) return false;
  // Without these four lines the page's record would take on the source's number and wiring. Axis
  // 5 on board 3, port 4 copying from axis 2 gets that axis's name and velocities but stays 5, 3
  // and 4.
  read.axis_number = work.axis_number;
  read.board = work.board;
  read.port = work.port;
  read.control_mode = work.control_mode;
  work = read;
  return true;
}

int& copy_axis_source() { return g_copy_source; }
widgets::CDialogWindow* copy_axis_window() { return g_copy_owner; }

ui::Window* copy_axis_source_control() {
  // The cast holds because show_copy_axis, which fills this pointer, opens nothing but a CopyPage.
  auto* d = static_cast<CopyPage*>(g_copy_owner);
  if (d == nullptr) return nullptr;
  return d->list.created() ? static_cast<ui::Window*>(&d->list) : &d->field;
}

void close_copy_axis() {
  if (g_copy_owner != nullptr) g_copy_owner->destroy();
  g_copy_owner = nullptr;
}

void copy_axis_from(widgets::CDialogWindow*, int* source) {
  // A null source becomes -1 and is refused by the same range check as any other bad number.
  const int from = source != nullptr ? *source : -1;
  // Has to come before the copy, which overwrites the record.
  jobs::save_undo(kUndoCopyAxis);
  // The working copy keeps its values when the source cannot be read.
  if (from < 0 || from >= setup_axis_count() || !copy_axis_settings(axis_work(), from)) {
    // The window stays open, so the operator can pick another axis.
    shell::error_box("File read error, axis data not read in.\n");
    return;
  }
  close_copy_axis();
  refresh_axis_setup();
}

void show_copy_axis(widgets::CDialogWindow* parent) {
  if (g_copy_owner != nullptr) {
    g_copy_owner->raise();
    g_copy_owner->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // The minimums win on a small screen: with the fallbacks, 640 * 3 / 10 = 192 becomes 260 and 14
  // * 4 = 56 becomes 90.
  const int width = std::max(screen * 3 / 10, 260);
  const int height = std::max(row * 4, 90);
  auto made = std::make_unique<CopyPage>();
  // Taken before the move, which leaves the unique_ptr empty.
  CopyPage* d = made.get();
  // Owned by no window: a disabled owner would disable it too, so the axis
  // page is disabled by hand while it is open and enabled again when it goes.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Copy Axis", width, height, &g_copy_owner, 0, nullptr) ==
      nullptr) {
    // Returns before the page is disabled, so a window that fails to open does not lock it.
    return;
  }
  g_copy_parent = parent;
  if (parent != nullptr) parent->enable(false);
  d->SetDestroyCallback(on_copy_destroyed, 0);
  d->SetExtra1Callback(on_copy, 0);
  // Height of one of the two rows. At a height of 90 it is 39, which puts the second row from 47
  // to 86.
  const int u = height / 2 - 6;
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Copy", widgets::kCmdExtra1, "Copy axis data from selected axis into this setup"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 3, 4);
  const int count = setup_axis_count();
  // The remembered choice may lie past the last axis if there are now fewer: 7 with a count of 4
  // becomes 3.
  g_copy_source = std::clamp(g_copy_source, 0, count - 1);
  const ui::Rect second{8, 8 + u, width - 8, 8 + 2 * u};
  if (storage::main_settings().EasySelect != 0) {
    const auto& names = shell::axis_tables().names;
    // Brought to full size before any c_str() is taken, since resizing later could leave the
    // pointers dangling. Axes without a name stay empty.
    g_names.assign(static_cast<std::size_t>(count), "");
    g_name_ptrs.clear();
    for (int i = 0; i < count; ++i) {
      if (static_cast<std::size_t>(i) < names.size()) g_names[static_cast<std::size_t>(i)] = names[static_cast<std::size_t>(i)];
      g_name_ptrs.push_back(g_names[static_cast<std::size_t>(i)].c_str());
    }
    g_list_desc = widgets::ToggleDesc{};
    g_list_desc.value = &g_copy_source;
    g_list_desc.count = count;
    g_list_desc.names = g_name_ptrs.data();
    d->list.CreateInDialog("Copy from Axis: ", second, *d, &g_list_desc, d->NextControlId(), 0, &g_copy_source, false);
    (void)d->tool_tip().AddControlTip(d->list, "axis to copy data from");
  } else {
    g_field_desc = widgets::NumericDesc{};
    g_field_desc.number_type = widgets::kNumInteger;
    g_field_desc.digits = 2;
    g_field_desc.has_maximum = 1;
    // Axis numbers are typed 0-based here, so with 8 axes the field takes 0 to 7.
    g_field_desc.maximum = static_cast<float>(count - 1);
    g_field_desc.has_minimum = 1;
    g_field_desc.minimum = 0;
    g_field_desc.value = widgets::BoundNumber(&g_copy_source);
    widgets::number_format(g_field_desc);
    d->field_label.create(d, ui::Rect{second.left, second.top, width / 2, second.bottom}, d->NextControlId(),
                          "Copy Setup Axis:");
    d->field_label.show();
    d->field.Create(ui::Rect{width / 2 + 4, second.top, second.right, second.bottom}, d, d->NextControlId(),
                    &g_field_desc, false);
    (void)d->tool_tip().AddControlTip(d->field, "axis to copy data from");
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::setup
