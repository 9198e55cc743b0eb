// The small dialogs of the whole-move operations: rows of labelled number
// fields (some with spin arrows, the scale rows each with their own button)
// over a row of buttons. Each keeps one owner pointer; opening an open one
// only brings it to the front.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/shell/messages.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::runcontrol {

namespace {

// Builds five dialogs from tables of fields and buttons, with the numbers bound straight to
// transform_state(). Each show function raises its dialog if it is already open; otherwise open()
// measures the grid, makes the window and places the rows, callbacks are attached, and finish()
// shows it. The buttons call the move operations, which take no typed values as arguments because
// the fields edit the shared state. The grid is shared too and is measured afresh by each open(),
// so a dialog must be laid out completely before another is opened.
constexpr int kRows = 4;
// The grid of a dialog, measured in the dialog font when it opens: rows as
// tall as the framework's, labels as wide as its widest label, fields as
// wide as a timecode, buttons as wide as its widest button text; never
// smaller than the desktop's own sizes.
struct Grid {
  int row = 24, gap = 6, label = 130, field = 90, button = 70;
};
// Holds the measurements of the dialog opened last. row_top() and dialog_width() read it, so
// neither gives this dialog's layout until open() has set it.
Grid g_grid;

// One row of a dialog. The kind of pointer given as `value` decides whether the field is whole or
// real. A maximum above 0 also sets a minimum of 0, so a field that takes negative numbers must
// leave it at 0.
struct FieldSpec {
  std::string_view label;
  widgets::BoundNumber value;
  int digits = 5;
  int decimals = 0;
  bool negative = false;
  float maximum = 0;  // 0: none
  bool spin = false;
  std::string_view tip;
};

// Owns its controls and their descriptors by value. The fields receive pointers to the
// descriptors, so these belong in the dialog and not in the function that builds it. The row
// buttons and the timecode are used by the scale dialog alone.
struct OperationDialog : widgets::CDialogWindow {
  // add_field() indexes these arrays by row without a check, so a dialog with more than kRows
  // fields needs kRows raised first.
  std::array<ui::Label, kRows> labels;
  std::array<widgets::CNumericEdit, kRows> fields;
  std::array<widgets::NumericDesc, kRows> descs;
  std::array<ui::Button, kRows> row_buttons;
  widgets::CTimecodeBut timecode;
  widgets::NumericDesc timecode_desc;
  std::array<ui::Button, 3> buttons;
};

// One slot per dialog, indexed by the value of TransformDialog; a further kind needs a further
// slot. open() passes the slot's address to OpenCentered() as the owner pointer.
std::array<widgets::CDialogWindow*, 5> g_owners{};
widgets::CDialogWindow*& owner(TransformDialog which) { return g_owners[static_cast<std::size_t>(which)]; }

// True when the dialog was already open. The callers then return at once, before they refill any
// state, so numbers being edited are kept.
bool front(TransformDialog which) {
  widgets::CDialogWindow* d = owner(which);
  if (d == nullptr) return false;
  d->show();
  d->raise();
  return true;
}

// Rows count from 0. With the smallest sizes row 2 starts at 6 + 2 * 30 = 66.
int row_top(int row) { return g_grid.gap + row * (g_grid.row + g_grid.gap); }

// A labelled number field on `row`.
void add_field(OperationDialog& d, int row, const FieldSpec& f) {
  const auto r = static_cast<std::size_t>(row);
  const int y = row_top(row);
  widgets::create_label(d.labels[r], d, ui::Rect{g_grid.gap, y, g_grid.gap + g_grid.label, y + g_grid.row}, f.label,
                        ui::kAlignLeft);
  widgets::NumericDesc& desc = d.descs[r];
  // Follows the bound pointer: an integer target gives a whole-number field, anything else a real
  // one.
  desc.number_type = f.value.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
  desc.digits = f.digits;
  desc.decimals = f.decimals;
  desc.allow_negative = f.negative ? 1 : 0;
  // Both limits come together, so 10000 means 0 to 10000. With 0 neither limit is set here and
  // just the sign rule and the digits apply.
  if (f.maximum > 0) {
    desc.has_maximum = 1;
    desc.maximum = f.maximum;
    desc.has_minimum = 1;
    desc.minimum = 0;
  }
  desc.value = f.value;
  const ui::Rect field{g_grid.gap + g_grid.label, y, g_grid.gap + g_grid.label + g_grid.field, y + g_grid.row};
  if (f.spin) {
    d.fields[r].CreateWithSpin(field, d, &desc, false);
  } else {
    d.fields[r].CreateInDialog(field, d, &desc, false);
  }
  // The repeat dialog gives empty tips, and its fields get none.
  if (!f.tip.empty()) d.tool_tip().AddControlTip(d.fields[r], std::string(f.tip));
}

// Margin, label, field, gap, button, margin. With the smallest sizes that is 12 + 130 + 90 + 6 +
// 70 = 308.
int dialog_width() { return 2 * g_grid.gap + g_grid.label + g_grid.field + g_grid.gap + g_grid.button; }

// A dialog of `fields` rows and a closing row of `buttons`; null when it
// could not be made.
OperationDialog* open(TransformDialog which, const char* title, std::span<const FieldSpec> fields,
                      std::span<const widgets::ButtonSpec> buttons, int extra_rows = 0) {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const auto across = [&m](std::string_view text) { return ui::measure_text(m.dialog_font, text).width; };
  // Starts again from the smallest sizes, so a wide label in one dialog does not widen the next.
  g_grid = Grid{};
  g_grid.row = std::max(g_grid.row, m.row_height);
  // "Timecode" here and "Scale" below are measured for every dialog, because the scale dialog adds
  // them by hand and they appear in neither table.
  g_grid.label = std::max(g_grid.label, across("Timecode") + 2 * g_grid.gap);
  for (const FieldSpec& f : fields) g_grid.label = std::max(g_grid.label, across(f.label) + 2 * g_grid.gap);
  g_grid.field = std::max(g_grid.field, across("  00:00:00:00") + 2 * g_grid.gap);
  g_grid.button = std::max(g_grid.button, across("Scale") + 3 * g_grid.gap);
  for (const widgets::ButtonSpec& b : buttons) g_grid.button = std::max(g_grid.button, across(b.label) + 3 * g_grid.gap);
  // The rows of fields, any rows the dialog adds below them, its buttons.
  const int rows = static_cast<int>(fields.size());
  // The 1 is for the row of buttons. Four fields with no extra row give row_top(5) + 6 = 156 + 6 =
  // 162 at the smallest sizes; the scale dialog's two fields and one extra row give 126 + 6 = 132.
  const int height = row_top(rows + extra_rows + 1) + g_grid.gap;
  auto made = std::make_unique<OperationDialog>();
  // Kept because the unique_ptr is moved away in the next statement; the pointer is used only when
  // the window was made.
  OperationDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, dialog_width(), height, &owner(which), 0, nullptr) ==
      nullptr) {
    return nullptr;
  }
  for (int i = 0; i < rows; ++i) add_field(*d, i, fields[static_cast<std::size_t>(i)]);
  // The scale dialog passes no buttons, since row_top(rows) is where its timecode row goes, and
  // places its Exit row itself. Other callers may pass at most three, the size of d->buttons.
  if (!buttons.empty()) {
    widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), buttons.size()), buttons, *d, dialog_width(),
                               g_grid.button, row_top(rows));
  }
  return d;
}

// Called last, once the controls and callbacks are in place. The first field ends up selected, so
// typing replaces its number, and every dialog therefore needs at least one field.
void finish(OperationDialog& d) {
  d.show();
  d.raise();
  d.FinishBuild();
  d.fields[0].SelectAllAndFocus();
}

// The dialogs here set no exit callback, so closing is left to CDialogWindow. Nothing here
// restores numbers already edited in transform_state().
constexpr widgets::ButtonSpec kExit{"Exit", widgets::kCmdExit, "Cancel the Dialog"};

// `source` is the number registered with the callback and names the row whose value is used: 0
// frames, 1 seconds, 2 timecode.
void scale_action(widgets::CDialogWindow*, int source) { scale_from_dialog(source); }
// This action and the three after it drop the operation's result and do not close the dialog
// themselves, so the same numbers can be applied again.
void stretch_action(widgets::CDialogWindow*, int) { (void)stretch_section(); }
void replicate_action(widgets::CDialogWindow*, int) { (void)replicate_section(); }
void repeat_action(widgets::CDialogWindow*, int) { (void)repeat_move(); }
void extend_action(widgets::CDialogWindow*, int) { (void)extend_move(); }
void store_job_action(widgets::CDialogWindow*, int) {
  seam::run(transform_hooks().store_job, "TransformHooks::store_job");
}

}  // namespace

widgets::CDialogWindow* transform_dialog(TransformDialog which) { return owner(which); }

void show_scale_dialog() {
  if (front(TransformDialog::kScale)) return;
  // The job has to prepare without an error before its length and speed are read below. Any status
  // but 0 is kept in prep_state() and no dialog opens.
  if (const std::uint16_t s = prepjob(kPrepareOnly); s != 0) {
    prep_state().last_engine_status = s;
    shell::error_box("Invalid Move to Scale");
    return;
  }
  TransformState& st = transform_state();
  const jobs::JobRecord& job = jobs::job_state().job;
  const float length = job.f32(jobf::kMoveLength);
  const float speed = job.f32(jobf::kMoveSpeed);
  // All three rows start at the present duration, each in its own unit, and are refilled at each
  // fresh opening.
  st.scale_frames = length;
  // A speed of 0 or less shows 0 seconds instead of dividing by it. A length of 240 at speed 24
  // shows 10.
  st.scale_seconds = speed > 0 ? length / speed : 0;
  // The cast drops any fraction: 100.7 becomes 100.
  st.scale_timecode_frames = static_cast<int>(length);
  const std::array<FieldSpec, 2> fields{{
      {"Frames", &st.scale_frames, 6, 0, false, 999999, false, "New move duration in frames"},
      {"Seconds", &st.scale_seconds, 6, 1, false, 99999, false, "New move duration in seconds at current speed"},
  }};
  // A third row for the timecode, then the Exit row.
  OperationDialog* d = open(TransformDialog::kScale, "Scale Move Duration", fields, {}, 1);
  if (d == nullptr) return;
  // Row 3: the timecode field; each row its own "Scale".
  const int y = row_top(2);
  widgets::create_label(d->labels[2], *d, ui::Rect{g_grid.gap, y, g_grid.gap + g_grid.label, y + g_grid.row}, "Timecode",
                        ui::kAlignLeft);
  d->timecode_desc.digits = 11;
  d->timecode.CreateInDialog(ui::Rect{g_grid.gap + g_grid.label, y, g_grid.gap + g_grid.label + g_grid.field, y + g_grid.row}, *d,
                             &d->timecode_desc, &st.scale_timecode_frames);
  d->timecode.SetViewFormat(5);
  d->timecode.EnableMenu(true);
  const char* tips[3] = {"New move duration in frames", "New move duration in seconds at current speed",
                         "New move duration in timecode based on transfer speed, R: Set Format"};
  d->tool_tip().AddControlTip(d->timecode, tips[2]);
  // Entry i belongs to row i and must agree with the callbacks set below: Apply for frames, the
  // two extra commands for seconds and timecode.
  const int commands[3] = {widgets::kCmdApply, widgets::kCmdExtra1, widgets::kCmdExtra1 + 1};
  // Right-aligned in the window. With the smallest sizes the buttons start at 308 - 6 - 70 = 232,
  // one gap after the fields end at 226.
  const int bx = dialog_width() - g_grid.gap - g_grid.button;
  for (int i = 0; i < 3; ++i) {
    const int top = row_top(i);
    widgets::create_button(d->row_buttons[static_cast<std::size_t>(i)], *d,
                           ui::Rect{bx, top, bx + g_grid.button, top + g_grid.row}, "Scale", commands[i], tips[i]);
  }
  const std::array<widgets::ButtonSpec, 1> exit{{kExit}};
  // Row 3 lies below the timecode; open() left room for it through extra_rows and the button row
  // it counts in each height.
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), 1), exit, *d, dialog_width(), g_grid.button,
                             row_top(3));
  d->SetApplyCallback(scale_action, 0);
  d->SetExtra1Callback(scale_action, 1);
  d->SetExtra2Callback(scale_action, 2);
  finish(*d);
}

void show_stretch_dialog() {
  if (front(TransformDialog::kStretch)) return;
  // Nothing is filled in here, so the fields show what transform_state() already holds, such as
  // the numbers from the last use. The replicate, repeat and extend dialogs work the same way.
  TransformState& st = transform_state();
  const std::array<FieldSpec, 3> fields{{
      {"From waypoint", &st.stretch_from, 5, 0, false, 10000, false, "Start of section to stretch"},
      {"To Waypoint", &st.stretch_to, 5, 0, false, 10000, false, "End of section to stretch"},
      {"New stretch end", &st.stretch_end, 5, 0, false, 10000, false, "New end frame of stretch section"},
  }};
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Stretch", widgets::kCmdApply, "Stretch section of move"},
      kExit,
  }};
  OperationDialog* d = open(TransformDialog::kStretch, "Stretch", fields, kButtons);
  if (d == nullptr) return;
  d->SetApplyCallback(stretch_action, 0);
  finish(*d);
}

void show_replicate_dialog() {
  if (front(TransformDialog::kReplicate)) return;
  TransformState& st = transform_state();
  // Four fields use every row that kRows allows. Their maximum of 0 sets no upper limit, and
  // negative numbers are still refused through allow_negative.
  const std::array<FieldSpec, 4> fields{{
      {"Replicate from", &st.replicate_from, 2, 0, false, 0, true, "Waypoint designating start of replicate section"},
      {"Replicate to", &st.replicate_to, 2, 0, false, 0, true, "Waypoint designating end of replicate section"},
      {"Replicate times", &st.replicate_times, 2, 0, false, 0, true, "Number of times to replicate"},
      {"Hold Frames/cycle", &st.hold_frames, 3, 0, false, 0, true, "Hold at end of each replication"},
  }};
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Replicate", widgets::kCmdApply, "Replicate move per entered data"},
      kExit,
  }};
  OperationDialog* d = open(TransformDialog::kReplicate, "Replicate", fields, kButtons);
  if (d == nullptr) return;
  d->SetApplyCallback(replicate_action, 0);
  finish(*d);
}

void show_repeat_move_dialog() {
  if (front(TransformDialog::kRepeat)) return;
  TransformState& st = transform_state();
  const std::array<FieldSpec, 2> fields{{
      {"Repeat times", &st.repeat_times, 2, 0, false, 0, true, ""},
      {"Frames  back to 1", &st.frames_back, 3, 0, false, 0, true, ""},
  }};
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{{"Repeat", widgets::kCmdApply, ""}, kExit}};
  OperationDialog* d = open(TransformDialog::kRepeat, "Repeat Move", fields, kButtons);
  if (d == nullptr) return;
  d->SetApplyCallback(repeat_action, 0);
  finish(*d);
}

void show_extend_dialog() {
  if (front(TransformDialog::kExtend)) return;
  TransformState& st = transform_state();
  // "Extend By:" accepts negative numbers and so has no maximum, which would bring a minimum of 0
  // with it. "Extend At:" is held to 0 to 10000.
  const std::array<FieldSpec, 2> fields{{
      {"Extend At:", &st.extend_at, 5, 0, false, 10000, true, "Extend move from this frame"},
      {"Extend By:", &st.extend_by, 5, 0, true, 0, true, "Number of frames to extend it by"},
  }};
  // These three fill d->buttons, so a fourth would need a larger array.
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save Move", widgets::kCmdSave, "It's a good idea to save the move before you do this :-)"},
      {"Extend", widgets::kCmdApply, "Extend move per entered data"},
      kExit,
  }};
  OperationDialog* d = open(TransformDialog::kExtend, "Extend Move", fields, kButtons);
  if (d == nullptr) return;
  // Save Move has its own command and callback, so saving the job and extending the move stay
  // separate steps.
  d->SetSaveCallback(store_job_action, 0);
  d->SetApplyCallback(extend_action, 0);
  finish(*d);
}

}  // namespace tavix::runcontrol
