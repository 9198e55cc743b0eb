/*
 * Runs a chosen frame range of the move and keeps the dialog that picks it. The from and to fields
 * are bound to floats in g_state, so a range outlives the dialog; a swap or a history choice
 * changes those floats and then redraws the fields. part_run() clamps the range to the move,
 * writes it into the job record and hands over to run_part_range(), which prepares, starts and
 * monitors the run. Only a run that started enters the history, after which the dialog is refilled
 * or closed.
 */
#include "operator/runcontrol/part_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "operator/jobs/job_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_dialogs.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/shell/messages.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::runcontrol {

namespace {

// The dialog's fields hold pointers into this object, so reset_part_run_state() assigns over it in
// place rather than replacing it.
PartRunState g_state;
// Handed to OpenCentered() as the owner slot. The code here takes non-null to mean that the dialog
// is open.
widgets::CDialogWindow* g_owner = nullptr;

jobs::JobRecord& job() { return jobs::job_state().job; }

class HistoryList : public ui::ComboBox {
 protected:
  // List rows and history entries share their index, because reload_history() adds the entries in
  // order.
  void on_choice(int index) override { select_part_run_history(index); }
};

struct PartRunDialog : widgets::CDialogWindow {
  ui::Label from_heading, to_heading;
  ui::Button swap;
  widgets::CNumericEdit from, to;
  widgets::NumericDesc from_desc, to_desc;
  HistoryList history;
  std::array<ui::Button, 2> buttons;
  widgets::CCheckBox stay;
  bool small = false;

 protected:
  // Only the swap button is handled here; other commands, such as Apply and Exit, go on to the
  // base window.
  void on_command(int id) override {
    if (id == kSwapCommand) return swap_part_run_range();
    widgets::CDialogWindow::on_command(id);
  }

 public:
  static constexpr int kSwapCommand = widgets::kCmdExtra1;
};

// The cast holds because show_part_run_dialog() passes &g_owner only when it opens a
// PartRunDialog.
PartRunDialog* open_dialog() { return static_cast<PartRunDialog*>(g_owner); }

// Selects the newest entry, or nothing (-1) when there is no history.
void reload_history(PartRunDialog& d) {
  d.history.clear();
  for (const PartRunEntry& e : g_state.history) d.history.add_item(e.text);
  d.history.set_current(g_state.history.empty() ? -1 : 0);
}

// Needed after code changes the bound floats, as the fields do not follow by themselves. Does
// nothing without a dialog.
void redraw_fields() {
  if (PartRunDialog* d = open_dialog()) {
    d->from.Refresh();
    d->to.Refresh();
  }
}

// `which` is the number make_field() registered with the store action: 0 for the from field,
// otherwise the to field.
void set_to_current_frame(widgets::CNumericEdit* field, int which) {
  float& value = which == 0 ? g_state.part_from : g_state.part_to;
  value = job().f32(jobf::kCurrentFrame);
  if (field != nullptr) field->Refresh();
}

// The status can be dropped here because run_part_range() has already passed a failure to the run
// error analysis.
void part_run_command(widgets::CDialogWindow*, int) { (void)part_run(); }

void make_field(widgets::CNumericEdit& field, widgets::NumericDesc& desc, float* value, bool from,
                PartRunDialog& d, const ui::Rect& r) {
  desc.number_type = widgets::kNumReal;
  desc.digits = 6;
  desc.decimals = 0;
  desc.allow_negative = from ? 1 : 0;
  desc.has_maximum = 1;
  desc.maximum = 999999.0f;
  // Only the from field goes below zero, down to -200, which leaves room for a start ahead of
  // frame 0.
  if (from) {
    desc.has_minimum = 1;
    desc.minimum = -200.0f;
  }
  desc.value = widgets::BoundNumber(value);
  field.CreateInDialog(r, d, &desc, false);
  field.SetStoreAction([](widgets::CNumericEdit* f, int which) { set_to_current_frame(f, which); }, from ? 0 : 1,
                       "Set to current frame");
  if (from) field.SetMiddleAction([](widgets::CNumericEdit*, int) { show_update_triggers_dialog(); }, 0, "Update Triggers");
  d.tool_tip().AddControlTip(field, from ? "Part Run start M: Add Output at this frame R: Set to current frame"
                                         : "Frame to run the move to R: Set to current frame");
}

}  // namespace

PartRunState& part_run_state() { return g_state; }
void reset_part_run_state() { g_state = PartRunState{}; }

// Frames are cut to whole numbers before they are compared, so 10.2 and 10.7 count as the same
// range. The buffer is ample: two ints of 11 characters and the fixed text need 32 bytes with the
// terminator.
void remember_part_run(float from, float to) {
  PartRunEntry e;
  e.from = static_cast<int>(from);
  e.to = static_cast<int>(to);
  char text[50];
  std::snprintf(text, sizeof text, "From %d to %d", e.from, e.to);
  e.text = text;
  auto& h = g_state.history;
  const auto same = std::find_if(h.begin(), h.end(), [&](const PartRunEntry& x) { return x.from == e.from && x.to == e.to; });
  // Removing the old copy already makes room, so the oldest entry is dropped only when the range
  // is new and the list is full.
  if (same != h.end()) {
    h.erase(same);
  } else if (h.size() >= static_cast<std::size_t>(kPartRunHistory)) {
    h.pop_back();
  }
  h.insert(h.begin(), e);
}

int run_part_range() {
  const float start = job().f32(jobf::kMoveStart), end = job().f32(jobf::kMoveEnd);
  const float from = job().f32(jobf::kRunStart), to = job().f32(jobf::kRunEnd);
  // Warns but does not stop the run. The whole move in either direction passes without the
  // warning; for a move of 0 to 100, a range of 20 to 100 gets it.
  if (run_command_state().mimic_mode != 0 && mimic_axes_active() && !(from == start && to == end) &&
      !(from == end && to == start)) {
    shell::warning_box(" You can only mimic learn\n a full forward run ");
  }
  int status = prepjob(kPartRun);
  if (status == 0) {
    // Repeat passes are cleared before the start, so a part run does not take over a count set for
    // a repeat run.
    set_repeat_passes(0);
    status = tio_runjob();
    if (status == 0) {
      // Reached only once the engine has accepted the run; the job status, limit check and monitor
      // all depend on that.
      link::set_job_status(1);
      run_roll_limit_check(kPartRun);
      start_run_monitor();
    }
  }
  if (status != 0) run_error_analysis(status, kPartRun);
  return status;
}

int part_run() {
  stop_live_control();
  const float start = job().f32(jobf::kMoveStart);
  const float end = job().f32(jobf::kMoveEnd);
  // The range run stays inside the move; the typed range is kept as typed.
  const float lo = std::min(start, end), hi = std::max(start, end);
  // For a move of 0 to 100, a typed 20 to 150 runs 20 to 100. Using the smaller and larger move
  // end as bounds keeps std::clamp valid even if the move end lies before its start, and a from
  // above the to is left as it is, which gives a backward run.
  const float from = std::clamp(g_state.part_from, lo, hi);
  const float to = std::clamp(g_state.part_to, lo, hi);
  job().set_f32(jobf::kLastPartStart, g_state.part_from);
  job().set_f32(jobf::kLastPartEnd, g_state.part_to);
  job().set_f32(jobf::kRunStart, from);
  job().set_f32(jobf::kRunEnd, to);
  job().set_f32(jobf::kRunFrom, from);
  job().set_f32(jobf::kRunTo, to);
  // On failure the history and the dialog stay as they were, so the operator can correct the range
  // and try again.
  if (const int status = run_part_range(); status != 0) return status;
  // The typed range is remembered, not the clamped one, so choosing it again brings back what was
  // entered.
  remember_part_run(g_state.part_from, g_state.part_to);
  if (PartRunDialog* d = open_dialog()) {
    if (g_state.stay_on_top != 0) {
      // The range just run is now the first entry, so the list must be rebuilt to match the
      // history's indices.
      reload_history(*d);
    } else {
      d->destroy();
    }
  }
  return 0;
}

// Changes only the dialog's range; the job record gets it when part_run() is called.
void swap_part_run_range() {
  std::swap(g_state.part_from, g_state.part_to);
  redraw_fields();
}

void select_part_run_history(int index) {
  // Also turns away the -1 of an empty list.
  if (index < 0 || static_cast<std::size_t>(index) >= g_state.history.size()) return;
  const PartRunEntry& e = g_state.history[static_cast<std::size_t>(index)];
  g_state.part_from = static_cast<float>(e.from);
  g_state.part_to = static_cast<float>(e.to);
  // Unlike a swap, a choice goes into the job record at once. It is not clamped to the move here;
  // part_run() does that.
  job().set_f32(jobf::kRunStart, g_state.part_from);
  job().set_f32(jobf::kLastPartStart, g_state.part_from);
  job().set_f32(jobf::kRunEnd, g_state.part_to);
  job().set_f32(jobf::kLastPartEnd, g_state.part_to);
  redraw_fields();
}

widgets::CDialogWindow* part_run_dialog() { return g_owner; }

void show_part_run_dialog(bool small) {
  if (PartRunDialog* open = open_dialog()) {
    open->show();
    open->raise();
    open->from.SelectAllAndFocus();
    return;
  }
  if (g_state.history.size() > static_cast<std::size_t>(kPartRunHistory)) g_state.history.resize(kPartRunHistory);
  // The standard form in fixed pixels (rows 24 high, columns 72 wide); the
  // compact one from the row height, without "Stay on top?" (it stays).
  const int rh = small ? std::max(widgets::window_metrics().row_height, 16) : 24;
  const int width = small ? rh * 21 / 2 : 252;
  const int height = small ? rh * 9 / 2 : 192;
  const int col = small ? (width - 20) / 3 : 72;
  // The compact form has no check box, so the flag is set here to make part_run() keep the window
  // open.
  if (small) g_state.stay_on_top = 1;
  auto made = std::make_unique<PartRunDialog>();
  PartRunDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Part Run", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->small = small;
  // The three columns are centred: in the standard form 3 * 72 = 216 of 252 pixels, leaving 18 on
  // each side. Rows are 24 + 6 = 30 apart and start at y = 6.
  const int left = (width - 3 * col) / 2;
  const int row = rh + rh / 4;
  int y = rh / 4;
  widgets::create_label(d->from_heading, *d, ui::Rect{left, y, left + col, y + rh}, "From", ui::kAlignCentre);
  widgets::create_button(d->swap, *d, ui::Rect{left + col + 4, y, left + 2 * col - 4, y + rh}, "<->",
                         PartRunDialog::kSwapCommand, "Switch the to and from frames");
  widgets::create_label(d->to_heading, *d, ui::Rect{left + 2 * col, y, left + 3 * col, y + rh}, "To",
                        ui::kAlignCentre);
  y += row;
  // Two fields share the width of three columns, one and a half each, with a gap of 8 between
  // them.
  make_field(d->from, d->from_desc, &g_state.part_from, true, *d, ui::Rect{left, y, left + col + col / 2 - 4, y + rh});
  make_field(d->to, d->to_desc, &g_state.part_to, false, *d,
             ui::Rect{left + col + col / 2 + 4, y, left + 3 * col, y + rh});
  y += row;
  d->history.create(d, ui::Rect{left, y, left + 3 * col, y + rh}, d->NextControlId());
  d->history.show();
  d->history.set_font(widgets::window_metrics().dialog_font);
  d->tool_tip().AddControlTip(d->history, "Last 10 part runs executed");
  reload_history(*d);
  y += row;
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Part Run", widgets::kCmdApply, "Part run the move between the points specified"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, width,
                             col + col / 2 - 8, y);
  if (!small) {
    y += row;
    d->stay.Create("Stay on top?", ui::Rect{left, y, left + 3 * col, y + rh}, d, &g_state.stay_on_top,
                   d->NextControlId(), false);
    d->tool_tip().AddControlTip(d->stay, "Remain on top for repeated part runs");
  }
  d->SetApplyCallback(part_run_command, 0);
  d->show();
  d->raise();
  d->FinishBuild();
  d->from.SelectAllAndFocus();
}

}  // namespace tavix::runcontrol
