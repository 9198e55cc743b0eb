/*
 * Builds three operator dialogs, for repeat runs, a part run between two timecodes, and adding
 * one-frame trigger events, and does the work behind their buttons. The controls are bound by
 * address to file-level state or to the shared run job, so run_repeats and timecode_part_run read
 * the operator's entries from there rather than from the widgets. One owner pointer per dialog
 * tells the show functions whether to raise the existing window or build a new one. Timecode
 * entries become frame numbers in the job record before run_part_range is called, while a new
 * trigger event starts from the part run range held elsewhere.
 */
#include "operator/runcontrol/run_dialogs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>

#include "common/blank.h"
#include "common/config_records.h"
#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_setup.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/part_run.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::runcontrol {

namespace {

// The two state objects outlive the dialogs, because the controls are given pointers into them and
// the run functions read them directly.
RepeatRunState g_repeat;
TimecodeRunState g_timecode;
// A non-null owner is taken to mean that its dialog exists. Each address goes to OpenCentered with
// one dialog type, which is what makes the static_casts in the show functions valid.
widgets::CDialogWindow* g_repeat_owner = nullptr;
widgets::CDialogWindow* g_timecode_owner = nullptr;
widgets::CDialogWindow* g_triggers_owner = nullptr;

constexpr int kRow = 24, kGap = 6;
constexpr int kFlagMoveType = 19;  // 1: a scaled move
constexpr int kFirstTrigger = 1, kLastTrigger = 10;
// Event slots run from 0 to kLastSlot inclusive, so a trigger record is searched over 11 slots.
constexpr int kLastSlot = 10;

jobs::JobRecord& job() { return jobs::job_state().job; }

// The order matters, since run_repeats tests repeat_mode against 1, the position of the second
// entry counting from 0.
const char* const kRepeatModes[] = {"Prompt", "Automatic"};
const char* const kRunTypes[] = {"A->B->A", "A->B A->B"};

// Both conditions are needed: with the Ombel setting on but a move that isn't scaled, the dialog
// leaves the scaling rows empty and the scale target is forced to 1.
bool scaled_repeats() {
  return storage::main_settings().Ombel && engine::move_state().jobflags[kFlagMoveType] == 1;
}

// ---- Repeat Run

struct RepeatDialog : widgets::CDialogWindow {
  std::array<ui::Label, 3> labels;
  widgets::NumericDesc repeats_desc, scaling_desc, after_desc;
  widgets::CNumericEdit repeats, scaling, after;
  widgets::ToggleDesc mode_desc{}, type_desc{};
  widgets::CMultiSelect mode, type;
  widgets::CCheckBox stay;
  std::array<ui::Button, 2> buttons;
};

// Handed to start_repeat_run as a callback, so it can be called when the dialog has already gone;
// hence the null test.
void close_repeat_dialog() {
  if (g_repeat_owner != nullptr) g_repeat_owner->destroy();
}

void repeat_action(widgets::CDialogWindow*, int) { run_repeats(); }

// Clears the descriptor first, so fields not set here hold their defaults. The names array is kept
// by pointer and must outlive the control, which the file-level arrays do.
void choice(widgets::ToggleDesc& d, int* value, const char* const* names, int count) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.names = names;
  d.count = count;
}

// Sets the integer fields and leaves the rest of the descriptor as it was, so a caller may add its
// own settings afterwards, as the repeat count does.
void whole_number(widgets::NumericDesc& d, int digits, float lo, float hi, int* value) {
  d.number_type = widgets::kNumInteger;
  d.digits = digits;
  d.decimals = 0;
  d.has_minimum = d.has_maximum = 1;
  d.minimum = lo;
  d.maximum = hi;
  d.value = widgets::BoundNumber(value);
}

// ---- Timecode Part Run

struct TimecodeDialog : widgets::CDialogWindow {
  ui::Label from_heading, to_heading;
  widgets::NumericDesc from_desc, to_desc;
  widgets::CTimecodeBut from, to;
  std::array<ui::Button, 2> buttons;
};

// The status can be dropped here because timecode_part_run reports bad frames and closes the
// dialog itself.
void timecode_action(widgets::CDialogWindow*, int) { (void)timecode_part_run(); }

// ---- Update Triggers

constexpr int kAddFirst = 11001;  // "Add" of trigger 1; up to trigger 10

// The Add buttons carry consecutive command ids from kAddFirst, one per trigger, so a single range
// test in on_command serves them. Id 11003, for example, gives 11003 - 11001 + 1, trigger 3. Other
// ids, such as Exit, must reach the base class to have their usual effect.
struct TriggersDialog : widgets::CDialogWindow {
  ui::Button exit;
  std::array<ui::Label, kLastTrigger> names;
  std::array<ui::Button, kLastTrigger> add;

 protected:
  void on_command(int id) override {
    if (id >= kAddFirst && id < kAddFirst + kLastTrigger) {
      (void)add_trigger_event(id - kAddFirst + kFirstTrigger);
      return;
    }
    widgets::CDialogWindow::on_command(id);
  }
};

// Trigger n as the settings hold it, its events and on/off state read
// through the engine's trigger table; false when that read failed.
bool read_trigger(int n, TrigRecord& r) {
  // Records are indexed by the trigger number itself, not by n - 1. The caller gets a copy, so
  // edits to r don't reach the settings by themselves.
  r = storage::settings_state().config.triggers.records[static_cast<std::size_t>(n)];
  return link::tio_get_trigger_data(&r, n) != 0;
}

// The length is bounded by the array size, so a name that fills it with no terminating zero is
// still read correctly.
std::string trigger_name(const TrigRecord& r) {
  return std::string(r.name.data(), strnlen(r.name.data(), r.name.size()));
}

}  // namespace

RepeatRunState& repeat_run_state() { return g_repeat; }
TimecodeRunState& timecode_run_state() { return g_timecode; }
// Assigns over the existing objects rather than replacing them, so addresses already bound to open
// controls stay valid.
void reset_run_dialog_states() {
  g_repeat = RepeatRunState{};
  g_timecode = TimecodeRunState{};
}

widgets::CDialogWindow* repeat_run_dialog() { return g_repeat_owner; }
widgets::CDialogWindow* timecode_part_run_dialog() { return g_timecode_owner; }
widgets::CDialogWindow* update_triggers_dialog() { return g_triggers_owner; }

void run_repeats() {
  link::RunJob& rj = link::run_job();
  // Every pass after a prompt, or each started by itself after the count-down.
  link::monitor_options().pass_option = g_repeat.repeat_mode == 1;
  // A scale target of 0 counts as unset and becomes 1, as does any target when the move isn't
  // scaled, so a value left from an earlier scaled job isn't carried into this run.
  if (!scaled_repeats() || rj.scale_target == 0.0f) rj.scale_target = 1.0f;
  start_repeat_run(g_repeat.repeats, g_repeat.stay_on_top != 0, close_repeat_dialog);
}

void show_repeat_run_dialog() {
  if (g_repeat_owner != nullptr) {
    g_repeat_owner->show();
    g_repeat_owner->raise();
    static_cast<RepeatDialog*>(g_repeat_owner)->repeats.SelectAllAndFocus();
    return;
  }
  link::RunJob& rj = link::run_job();
  const bool scaled = scaled_repeats();
  // Done before the controls are built, so the End Scaling box is bound to a usable value from the
  // start.
  if (!scaled || rj.scale_target == 0.0f) rj.scale_target = 1.0f;
  constexpr int kWidth = 300, kLabel = 130;
  // Five rows are always used: repeats, mode, run type, stay on top and the buttons. Ombel adds
  // two for scaling, so the height is 5 * 30 + 6 = 156 or 7 * 30 + 6 = 216.
  const int rows = 5 + (storage::main_settings().Ombel ? 2 : 0);
  auto made = std::make_unique<RepeatDialog>();
  // The plain pointer is taken before ownership moves into OpenCentered, and must not be used if
  // that call returns null.
  RepeatDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Repeat Run", kWidth, rows * (kRow + kGap) + kGap,
                                           &g_repeat_owner, 0, nullptr) == nullptr) {
    return;
  }
  int y = kGap;
  // Returns the top of the current row and steps y on to the next, giving 6, 36, 66 and so on.
  // Calls must therefore follow the order of the rows on screen.
  const auto next_row = [&y] {
    const int top = y;
    y += kRow + kGap;
    return top;
  };
  int top = next_row();
  widgets::create_label(d->labels[0], *d, ui::Rect{kGap, top, kLabel, top + kRow}, "Repeats", ui::kAlignLeft);
  whole_number(d->repeats_desc, 3, 0, 999, &g_repeat.repeats);
  d->repeats_desc.active_at_run_time = 1;
  d->repeats.CreateWithSpin(ui::Rect{kLabel, top, kWidth - kGap, top + kRow}, *d, &d->repeats_desc, false);
  d->tool_tip().AddControlTip(d->repeats, "Number of time to run, 0 means indefinately");
  top = next_row();
  choice(d->mode_desc, &g_repeat.repeat_mode, kRepeatModes, 2);
  d->mode.CreateInDialog("Repeat ", ui::Rect{kGap, top, kWidth - kGap, top + kRow}, *d, &d->mode_desc,
                         d->NextControlId(), 0, &g_repeat.repeat_mode, false);
  d->tool_tip().AddControlTip(d->mode, "Run automatically or prompt for each run");
  top = next_row();
  choice(d->type_desc, &rj.direction_mode, kRunTypes, 2);
  d->type.CreateInDialog("Run Type ", ui::Rect{kGap, top, kWidth - kGap, top + kRow}, *d, &d->type_desc,
                         d->NextControlId(), 0, &rj.direction_mode, false);
  d->tool_tip().AddControlTip(d->type, "Run A-B and run B-A or A-B, then goto A and run A-B");
  top = next_row();
  d->stay.Create("Stay on top?", ui::Rect{kGap, top, kWidth - kGap, top + kRow}, d, &g_repeat.stay_on_top,
                 d->NextControlId(), false);
  d->tool_tip().AddControlTip(d->stay, "Leave the repeat run box on screen");
  if (scaled) {
    top = next_row();
    widgets::create_label(d->labels[1], *d, ui::Rect{kGap, top, kLabel, top + kRow}, "End Scaling", ui::kAlignLeft);
    d->scaling_desc.number_type = widgets::kNumReal;
    d->scaling_desc.digits = 3;
    d->scaling_desc.decimals = 2;
    d->scaling_desc.has_minimum = d->scaling_desc.has_maximum = 1;
    d->scaling_desc.minimum = 0;
    d->scaling_desc.maximum = 100;
    d->scaling_desc.value = widgets::BoundNumber(&rj.scale_target);
    d->scaling.CreateInDialog(ui::Rect{kLabel, top, kWidth - kGap, top + kRow}, *d, &d->scaling_desc, false);
    d->tool_tip().AddControlTip(d->scaling, "Scale factor for last repeat run");
    top = next_row();
    widgets::create_label(d->labels[2], *d, ui::Rect{kGap, top, kLabel, top + kRow}, "Repeat After", ui::kAlignLeft);
    whole_number(d->after_desc, 3, 0, 1000, &rj.scale_period);
    d->after.CreateWithSpin(ui::Rect{kLabel, top, kWidth - kGap, top + kRow}, *d, &d->after_desc, false);
    d->tool_tip().AddControlTip(d->after, "Repeat scale every this many runs");
  } else if (storage::main_settings().Ombel) {
    // The two scaling rows were counted in the height, so they are skipped here to keep the
    // buttons on the bottom row.
    next_row();
    next_row();
  }
  top = next_row();
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Run", widgets::kCmdApply, "Run the move the number of times stated"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, kWidth, 90,
                             top);
  d->SetApplyCallback(repeat_action, 0);
  d->show();
  d->raise();
  d->FinishBuild();
  d->repeats.SelectAllAndFocus();
}

// Turns the two timecodes into move frames, stores the range in the job and runs it. A frame
// outside the move is reported and replaced by the matching end of the move, and the run still
// goes ahead. Returns the status of run_part_range, where 0 also closes the dialog.
int timecode_part_run() {
  stop_live_control();
  const float start = job().f32(jobf::kMoveStart), end = job().f32(jobf::kMoveEnd);
  // A move may be stored with its start after its end, so the range tests use the ordered pair.
  const float lo = std::min(start, end), hi = std::max(start, end);
  // The timecode of the move's first frame, at the timecode rate.
  const int origin = g_timecode.tc_move_start;
  float rate = widgets::widget_state().timecode_base_fps;
  // Written as a negated test so that a NaN rate also falls back to the move speed. If that isn't
  // positive either, the ratio below becomes 1 and no division takes place.
  if (!(rate > 0.0f)) rate = job().f32(jobf::kMoveSpeed);
  const float speed = job().f32(jobf::kMoveSpeed);
  const float ratio = rate > 0.0f ? speed / rate : 1.0f;
  // A timecode of 0 means no entry: the start then comes from the job's run start and the end from
  // the move's end. Otherwise the value becomes an offset from the timecode of the move's first
  // frame.
  const float s = g_timecode.tc_from != 0 ? static_cast<float>(g_timecode.tc_from - origin) : job().f32(jobf::kRunStart);
  const float e = g_timecode.tc_to != 0 ? static_cast<float>(g_timecode.tc_to - origin) : end;
  const int first = static_cast<int>(start);
  // Scales the offset from timecode frames to move frames, dropping fractions. With a move
  // starting at frame 10, origin 1000, entry 1050, speed 50 and rate 25, the offset is 50, the
  // ratio 2 and the result 10 + 100 = 110.
  const int from = first + static_cast<int>(std::trunc(std::trunc(s) * ratio));
  const int to = first + static_cast<int>(std::trunc(std::trunc(e) * ratio));
  log_level(1, "Move start is %d end is %d\n", from, to);
  const auto inside = [lo, hi](int f) { return static_cast<float>(f) >= lo && static_cast<float>(f) <= hi; };
  if (inside(from)) {
    job().set_f32(jobf::kRunStart, static_cast<float>(from));
  } else {
    shell::warning_box(" Bad start frame %d", from);
    job().set_f32(jobf::kRunStart, start);
  }
  if (inside(to)) {
    job().set_f32(jobf::kRunEnd, static_cast<float>(to));
  } else {
    shell::error_box(inside(from) ? "  Bad stop frame" : "  Bad stop frame  ");
    job().set_f32(jobf::kRunEnd, end);
  }
  const float run_start = std::clamp(job().f32(jobf::kRunStart), lo, hi);
  const float run_end = std::clamp(job().f32(jobf::kRunEnd), lo, hi);
  job().set_f32(jobf::kRunStart, run_start);
  job().set_f32(jobf::kRunEnd, run_end);
  // The same range goes into the last-part and run-from/run-to fields as well, so the three pairs
  // agree before run_part_range is called.
  job().set_f32(jobf::kLastPartStart, run_start);
  job().set_f32(jobf::kRunFrom, run_start);
  job().set_f32(jobf::kLastPartEnd, run_end);
  job().set_f32(jobf::kRunTo, run_end);
  const int status = run_part_range();
  // On any other status the dialog stays up with its entries, ready for another try.
  if (status == 0 && g_timecode_owner != nullptr) g_timecode_owner->destroy();
  return status;
}

void show_timecode_part_run_dialog() {
  if (g_timecode_owner != nullptr) {
    g_timecode_owner->show();
    g_timecode_owner->raise();
    static_cast<TimecodeDialog*>(g_timecode_owner)->from.set_focus();
    return;
  }
  // Two equal columns with three gaps: (300 - 18) / 2 = 141, so From spans 6 to 147 and To spans
  // 153 to 294.
  constexpr int kWidth = 300, kCol = (kWidth - 3 * kGap) / 2;
  auto made = std::make_unique<TimecodeDialog>();
  TimecodeDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Timecode Part Run", kWidth, 3 * (kRow + kGap) + kGap,
                                           &g_timecode_owner, 0, nullptr) == nullptr) {
    return;
  }
  int y = kGap;
  widgets::create_label(d->from_heading, *d, ui::Rect{kGap, y, kGap + kCol, y + kRow}, "From", ui::kAlignCentre);
  widgets::create_label(d->to_heading, *d, ui::Rect{2 * kGap + kCol, y, kWidth - kGap, y + kRow}, "To",
                        ui::kAlignCentre);
  y += kRow + kGap;
  for (widgets::NumericDesc* desc : {&d->from_desc, &d->to_desc}) desc->digits = 11;
  d->from.CreateInDialog(ui::Rect{kGap, y, kGap + kCol, y + kRow}, *d, &d->from_desc, &g_timecode.tc_from);
  d->to.CreateInDialog(ui::Rect{2 * kGap + kCol, y, kWidth - kGap, y + kRow}, *d, &d->to_desc, &g_timecode.tc_to);
  d->tool_tip().AddControlTip(d->from, "Timecode to start running the move from");
  d->tool_tip().AddControlTip(d->to, "Timecode to run the move to");
  y += kRow + kGap;
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Part Run", widgets::kCmdApply, "Part run the move between the points specified"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, kWidth, 90, y);
  d->SetApplyCallback(timecode_action, 0);
  d->show();
  d->raise();
  d->FinishBuild();
  d->from.set_focus();
}

// Inserts a one-frame event into trigger n, keeping the on times in ascending order. The work is
// done on a copy, so any return before the final call leaves the trigger as it was. The result is
// false for a bad number, a failed read or write, no slot found, or an event already starting on
// that frame.
bool add_trigger_event(int n) {
  // Trigger 0 is accepted as meaning the first trigger.
  if (n == 0) n = kFirstTrigger;
  if (n < kFirstTrigger || n > kLastTrigger) return false;
  const PartRunState& pr = part_run_state();
  float f = pr.part_from;
  // Running backwards from 40 to 10 the event covers 39 to 40, the first frame travelled; running
  // forwards from 10 to 40 it covers 10 to 11.
  if (pr.part_from > pr.part_to) f = pr.part_from - 1.0f;  // a backwards range
  log_info("Adding an event %d to %d on trigger %d\n", static_cast<int>(f), static_cast<int>(f + 1.0f), n);
  TrigRecord r;
  if (!read_trigger(n, r)) return false;
  // The shift below reads from this untouched copy. Working upwards within r alone would repeat
  // the new event through the later slots.
  const TrigRecord before = r;
  int slot = 0;
  while (slot <= kLastSlot) {
    const float on = r.on_times[static_cast<std::size_t>(slot)];
    // Stops at the first blank slot or the first event not before f. With on times 5, 20, blank
    // and f = 10 it stops at slot 1, and the shift then gives 5, 10, 20.
    if (is_blank_value(on) || !(on < f)) break;
    ++slot;
  }
  if (slot > kLastSlot) return false;  // every event starts before it
  if (r.on_times[static_cast<std::size_t>(slot)] == f) return false;
  r.on_times[static_cast<std::size_t>(slot)] = f;
  r.off_times[static_cast<std::size_t>(slot)] = f + 1.0f;
  for (int k = slot + 1; k <= kLastSlot; ++k) {
    r.on_times[static_cast<std::size_t>(k)] = before.on_times[static_cast<std::size_t>(k - 1)];
    r.off_times[static_cast<std::size_t>(k)] = before.off_times[static_cast<std::size_t>(k - 1)];
  }
  return link::tio_set_trigger_data(&r, n) != 0;
}

void show_update_triggers_dialog() {
  // An existing window is raised as it stands; the names and Add states were read when it was
  // built and aren't refreshed here.
  if (g_triggers_owner != nullptr) {
    g_triggers_owner->show();
    g_triggers_owner->raise();
    return;
  }
  constexpr int kWidth = 260, kName = 170;
  auto made = std::make_unique<TriggersDialog>();
  TriggersDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Update Triggers", kWidth,
                                           (kLastTrigger + 1) * (kRow + kGap) + kGap, &g_triggers_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  // Exit takes the top row and the ten triggers follow, which is why the height allows for
  // kLastTrigger + 1 rows.
  int y = kGap;
  widgets::create_button(d->exit, *d, ui::Rect{(kWidth - 90) / 2, y, (kWidth + 90) / 2, y + kRow}, "Exit",
                         widgets::kCmdExit, "Cancel the Dialog");
  for (int n = kFirstTrigger; n <= kLastTrigger; ++n) {
    y += kRow + kGap;
    // The control arrays count from 0 while triggers count from 1, and the command id uses the
    // same offset so that on_command can recover n.
    const auto i = static_cast<std::size_t>(n - kFirstTrigger);
    TrigRecord r;
    const bool read = read_trigger(n, r);
    widgets::create_label(d->names[i], *d, ui::Rect{kGap, y, kName, y + kRow}, read ? trigger_name(r) : "",
                          ui::kAlignLeft);
    widgets::create_button(d->add[i], *d, ui::Rect{kName + kGap, y, kWidth - kGap, y + kRow}, "Add",
                           kAddFirst + n - kFirstTrigger, "Add a 1 frame trigger at the part run start frame");
    // Add is usable only for a trigger that was read successfully and is switched on; a failed
    // read also leaves the name blank.
    d->add[i].enable(read && r.enabled != 0);
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::runcontrol
