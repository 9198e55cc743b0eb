/*
 * Runs three operator pages: one edits an output trigger's record, one fires the outputs by hand,
 * and one sets up the inputs and works out the timecode at which to trigger the move. Fields are
 * bound to file-level working data, which Save and Apply pass on through TriggerPageActions, while
 * the test buttons drive the engine directly. A single output window serves all triggers: a switch
 * reloads the working record and refreshes the controls. The input page reads the engine, builds
 * its fields, computes the trigger point and then starts a timer that runs until the page closes.
 */
#include "operator/setup/jobtype/jobtype_triggers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/hold_button.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/input.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// Filled from outside through trigger_page_actions(); the Save and Apply buttons of both setup
// pages end in these calls.
TriggerPageActions g_actions;
// The output record being edited. The cells and form fields hold pointers into it, so another
// trigger is loaded by overwriting this object, never by swapping it for a different one.
TrigRecord g_work;
// The trigger that g_work belongs to. It is set together with g_work.number, and the two must stay
// equal.
int g_number = 0;
// The input setup being edited. It outlives the window, but a page that opens afresh starts again
// from the stored record.
Inpdata g_inputs;
// Preroll in frames at the move's speed, derived from the go-to time. Its field on the input page
// is read-only and bound to this variable.
float g_preroll = 0;
// The last reported input states, kept outside the window so that a page opened later can show
// them at once.
std::array<std::string, 3> g_states{"Open", "Open", "Open"};

// The row the Shift + Insert and Shift + Delete keys and operators reach:
// the fifteenth row is left alone by an operator.
constexpr int kLastFilledRow = kTriggerRows - 2;
// The rate of last resort when neither the job nor the settings give one.
constexpr float kFallbackFps = 25.0f;

// The attribute lets the compiler check the arguments against the format text.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // Longer text is cut at 511 characters; vsnprintf always leaves a terminator in the buffer.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

float camera_fps() { return jobs::job_state().job.f32(jobs::jobf::kMoveSpeed); }
float job_f(std::size_t off) { return jobs::job_state().job.f32(off); }
// With an external camera, output 0 belongs to the camera: the test page labels it so, and Next
// and Previous pass over it.
bool cam_external() { return storage::main_settings().CamExternal; }

std::string tc(int frames) {
  std::string s;
  (void)widgets::frames_to_timecode(s, frames);
  return s;
}

// The name is a fixed array, so the length search stops at its end even if no terminator is found.
std::string trigger_name(const TrigRecord& r) {
  return std::string(r.name.data(), strnlen(r.name.data(), r.name.size()));
}

// A cell of the On, Off or Stay columns: Shift + Insert and Shift + Delete
// of the editing block (not the keypad's) move the rows.
class TriggerCell : public widgets::CNumericEdit {
 public:
  int row = 0;
  // Set for the On and Off columns. In the Stay column the keys go to the ordinary number edit,
  // although a row move started elsewhere takes the Stay values along.
  bool rows_keys = false;

 protected:
  // Rows move when the key is released, so holding it down does not repeat the move. The press
  // itself still goes to the number edit.
  void on_key(const ui::KeyEvent& e) override {
    if (!e.down && rows_keys && (e.modifiers & ui::kModShift) != 0 && (e.modifiers & ui::kModKeypad) == 0 &&
        (e.key == ui::kKeyInsert || e.key == ui::kKeyDelete)) {
      edit_trigger_rows(e.key == ui::kKeyInsert, row);
      return;
    }
    widgets::CNumericEdit::on_key(e);
  }
};

// The cells point to the number descriptions in descs. Members are destroyed in reverse order, so
// descs must stay declared before cells to outlive them.
struct OutputWindow : widgets::CDialogWindow {
  ui::Label heading;
  std::array<ui::Button, 5> buttons;
  SetupForm form;
  ui::Edit name;
  ui::Label name_label;
  widgets::HoldButton test;
  std::array<ui::Label, 3> columns;
  std::array<widgets::NumericDesc, 3> descs;
  std::array<std::array<TriggerCell, kTriggerRows>, 3> cells;
};

// Null while the page is closed. The code below takes a non-null pointer to mean an open window
// and raises it instead of building a second one.
widgets::CDialogWindow* g_output = nullptr;
widgets::CDialogWindow* g_test = nullptr;
widgets::CDialogWindow* g_input = nullptr;

// The cast holds because build_output() is the one place that opens a window into g_output, and it
// opens an OutputWindow.
OutputWindow* output() { return static_cast<OutputWindow*>(g_output); }

// Maps a column (0 On, 1 Off, otherwise Stay) and a row to its place in g_work. The row is not
// checked here, so callers must keep it within 0 to kTriggerRows - 1.
float* column_value(int column, int row) {
  const auto k = static_cast<std::size_t>(row);
  switch (column) {
    case 0: return &g_work.on_times[k];
    case 1: return &g_work.off_times[k];
    default: return &g_work.durations[k];
  }
}

// Brings the open page into line with g_work after the record was replaced or its rows moved. With
// no page open it does nothing, so the functions that change the record can call it freely.
void refresh_output() {
  OutputWindow* d = output();
  if (d == nullptr) return;
  d->heading.set_text(format("Trigger %d Setup", g_number));
  d->name.set_text(trigger_name(g_work));
  d->form.refresh();
  for (auto& column : d->cells) {
    for (TriggerCell& c : column) c.Refresh();
  }
  d->invalidate();
}

void load_work(int n) {
  g_number = n;
  (void)link::tio_get_trigger_data(&g_work, n);
  // Set after the engine call, so the number is right whatever the fetched record carries in that
  // field.
  g_work.number = n;
}

// The name field holds 20 characters and the record's terminator.
void take_name() {
  // The name field is not bound to g_work as the cells are, so its text must be fetched before the
  // record is handed on.
  OutputWindow* d = output();
  if (d == nullptr) return;
  const std::string text = d->name.text();
  // Zeros go in first: when "Camera" becomes "Cam" no old letters stay behind, and the last byte,
  // which the copy never reaches, ends the text.
  g_work.name.fill('\0');
  std::memcpy(g_work.name.data(), text.data(), std::min(text.size(), g_work.name.size() - 1));
}

// The name is taken first because the action gets just the trigger number; the edited values stay
// in g_work.
void on_output_save(widgets::CDialogWindow*, int) {
  take_name();
  seam::run(g_actions.save_output, "TriggerPageActions::save_output", g_number);
}
void on_output_apply(widgets::CDialogWindow*, int) {
  take_name();
  seam::run(g_actions.apply_output, "TriggerPageActions::apply_output", g_number);
}
void on_next(widgets::CDialogWindow*, int) { show_next_output_trigger(); }
void on_previous(widgets::CDialogWindow*, int) { show_previous_output_trigger(); }

// The key is the operator's character, such as '*', which fill_frames() switches on.
void on_on_operator(float operand, int row, int key) { fill_on_frames(operand, row, key); }
void on_off_operator(float operand, int row, int key) { fill_off_frames(operand, row, key); }

// The hold buttons call this with true on press and false on release, so the output is on for as
// long as the button is held.
void test_bit(int n, bool on) { (void)link::ctl_set_test_bit(n, static_cast<std::int16_t>(on ? 1 : 0)); }

// Prefixes for trigger_control() lookups, as in "Off 3". The headings shown on the page have
// longer texts.
constexpr std::array<const char*, 3> kColumnNames{"On", "Off", "Stay"};

// Lays out the page from the top down: heading, buttons, name and test row, form fields, then the
// grid of cells. Each part moves the top edge on for the next, so their order here is their order
// on the screen.
void build_output() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // Without a measured row height the layout falls back to 14, so the sizes derived from it are
  // never zero.
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int width = std::max(m.screen_width * 4 / 10, 520);
  const int step = row + 6;
  // With a row height of 14 a step is 20, which gives 21.5 * 20 + 28 = 458, or 498 with the two
  // extra steps.
  const int height = static_cast<int>((21.5 + (storage::main_settings().Orvalt ? 2 : 0)) * step) + 2 * row;
  auto made = std::make_unique<OutputWindow>();
  // Taken before the window is moved into OpenCentered(), since made is empty after that. It may
  // be used only once the call has returned a window.
  OutputWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Output Triggers Setup", width, height, &g_output, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_output_save, 0);
  d->SetApplyCallback(on_output_apply, 0);
  d->SetPreviousCallback(on_previous, 0);
  d->SetNextCallback(on_next, 0);
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  widgets::create_label(d->heading, *d, ui::Rect{10, 6, width - 10, 6 + row + 4}, "", ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 5> kButtons{{
      {"Save", widgets::kCmdSave, "Save Output Setups"},
      {"Apply", widgets::kCmdApply, "Accept Output Setups"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Previous", widgets::kCmdPrevious, "Switch to previous Output"},
      {"Next", widgets::kCmdNext, "Switch to next Output"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 6, 16 + row);
  int top = 24 + 3 * row;
  const int half = (width - 30) / 2;
  // The label takes half of its half, or what its text needs.
  const int name_w = std::min(
      std::max(half / 2, ui::measure_text(widgets::window_metrics().dialog_font, "Trigger Name").width + 8), half - 3 * row);
  widgets::create_label(d->name_label, *d, ui::Rect{10, top, 10 + name_w, top + row}, "Trigger Name", ui::kAlignLeft);
  d->name.create(d, ui::Rect{10 + name_w, top, 10 + half, top + row}, d->NextControlId());
  // The same limit of one less than the array that take_name() applies when it copies the text.
  d->name.set_max_length(static_cast<int>(TrigRecord::kNameLen) - 1);
  d->name.show();
  (void)d->tool_tip().AddControlTip(d->name, "Trigger Name");
  d->test.CreateInDialog("Test", ui::Rect{20 + half, top, width - 10, top + row}, *d, false);
  // g_number is read when the button is pressed, not when it is built, so the button follows Next
  // and Previous.
  d->test.SetHold(ui::MouseButton::Left, [](bool held) { test_bit(g_number, held); });
  (void)d->tool_tip().AddControlTip(d->test, "Test Trigger, output fires when button is depressed");
  top += step;
  SetupForm& f = d->form;
  f.begin(*d, top, width, row + 2);
  f.check("Trigger Active?", &g_work.enabled, "Enable/Disable Trigger");
  f.new_row();
  f.number({"On Increment", &g_work.on_offset, false, 0, 9999, 2, "Increment on triggers each repeat pass", false, false});
  f.number({"On inc start", &g_work.state_172, false, 0, 240, 0, "Pass to start incrementing the on triggers", false,
            true});
  f.number({"Off Increment", &g_work.off_offset, true, -9999, 9999, 2, "Increment off triggers each repeat pass", true,
            false});
  f.number({"Off inc stop", &g_work.state_171, false, 0, 240, 0, "Pass to stop incrementing the off triggers", false,
            true});
  // Takes one row out of the form's flow for the column headings, so that the cells begin below
  // them.
  const ui::Rect heads = f.take_rows(1);
  const int col = (width - 20) / 3;
  static constexpr std::array<const char*, 3> kHeads{"On Frame", "Off Frame", "Stay On for"};
  for (int c = 0; c < 3; ++c) {
    const int left = 10 + c * col;
    widgets::create_label(d->columns[static_cast<std::size_t>(c)], *d, ui::Rect{left, heads.top, left + col, heads.bottom},
                          kHeads[static_cast<std::size_t>(c)], ui::kAlignCentre);
    // One description serves all the cells of a column. The cells keep its address, so it lives in
    // the window and not on the stack.
    widgets::NumericDesc& desc = d->descs[static_cast<std::size_t>(c)];
    desc.number_type = widgets::kNumReal;
    desc.digits = 6;
    desc.decimals = 2;
    desc.allow_negative = 1;
    desc.active_at_run_time = 1;
    widgets::number_format(desc);
  }
  static constexpr std::array<const char*, 3> kTips{"Frame at which output comes on", "Frame at which output goes off",
                                                    "Frames you want the trigger to stay on for (if 'off' is blank)"};
  for (int r = 0; r < kTriggerRows; ++r) {
    const ui::Rect line = f.take_rows(1);
    for (int c = 0; c < 3; ++c) {
      const int left = 10 + c * col;
      TriggerCell& cell = d->cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
      cell.row = r;
      cell.rows_keys = c < 2;
      // Binds the cell straight to its number in g_work. Loading another trigger therefore needs a
      // Refresh() but no new binding.
      cell.CreateBoundInDialog(ui::Rect{left + 4, line.top, left + col - 4, line.bottom}, *d,
                               &d->descs[static_cast<std::size_t>(c)], r, widgets::BoundNumber(column_value(c, r)),
                               false);
      // On and Off cells accept operators that run down their column; the Stay cells get no such
      // callback.
      if (c == 0) cell.SetOperatorCallback(on_on_operator);
      if (c == 1) cell.SetOperatorCallback(on_off_operator);
      (void)d->tool_tip().AddControlTip(cell, kTips[static_cast<std::size_t>(c)]);
    }
  }
  d->show();
  d->raise();
  d->FinishBuild();
  // Selecting the first cell's text lets the operator type over it straight away.
  d->cells[0][0].set_focus();
  d->cells[0][0].select_all();
}

// ---- Test page ----

struct TestWindow : widgets::CDialogWindow {
  ui::Button exit;
  std::array<widgets::HoldButton, kOutputTriggers> buttons;
};

// The names come from the stored configuration, not from g_work, so an edit that has not been
// applied does not show here. An output with an empty name is shown by its number, such as "Trig
// 3".
std::string test_label(int n) {
  if (n == 0 && cam_external()) return "Ext. Cam";
  const TrigRecord& r = storage::settings_state().config.triggers.records[static_cast<std::size_t>(n)];
  const std::string name = trigger_name(r);
  return name.empty() ? format("Trig %d", n) : name;
}

// ---- Input page ----

struct InputWindow : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  SetupForm form;
  std::array<widgets::NumericDesc, 2> tc_descs;
  std::array<widgets::CTimecodeBut, 2> timecodes;
  std::array<ui::Label, 2> tc_labels;
  std::array<ui::Label, 7> state_labels;
  // A copy of the job's run start taken when the page is built, because the field needs the
  // address of a float to bind to.
  float run_from = 0;
};

// Four ticks a second.
constexpr int kInputTimerMs = 250;

// Timer 9 runs while the input page is open: its tick shows the input bits.
void input_timer(bool run) {
  shell::CMainWindow* main = shell::main_window();
  // The timer belongs to the main window, so without one there is nothing to start or stop.
  if (main == nullptr) return;
  if (run) {
    main->set_timer(shell::TIMER_INPUT_TRIGGERS, kInputTimerMs);
  } else {
    main->kill_timer(shell::TIMER_INPUT_TRIGGERS);
  }
}

void on_input_save(widgets::CDialogWindow*, int) {
  seam::run(g_actions.save_inputs, "TriggerPageActions::save_inputs");
}
void on_input_apply(widgets::CDialogWindow*, int) {
  // The page closes only if the action reports success; otherwise it stays open with the values as
  // typed.
  if (!seam::ask(g_actions.apply_inputs, "TriggerPageActions::apply_inputs", false)) return;
  input_timer(false);
  if (g_input != nullptr) g_input->destroy();
  g_input = nullptr;
}
// The edits stay behind in g_inputs, but the next opening overwrites them with the stored record.
void on_input_exit(widgets::CDialogWindow*, int) {
  input_timer(false);
  if (g_input != nullptr) g_input->destroy();
  g_input = nullptr;
}
// The new rate is not needed as an argument, since the sums read both rates from g_inputs.
void on_timecode_rate(float) { compute_trigger_timecode(); }

// Starts from zero, so a call that delivers no time gives a preroll of zero instead of a stray
// value.
float goto_seconds() {
  float g = 0;
  (void)link::tio_get_goto_time(0, &g);
  return g;
}

}  // namespace

TriggerPageActions& trigger_page_actions() { return g_actions; }
// Hands out the live record, so a caller reads the operator's edits and can change them in place.
TrigRecord& trigger_work() { return g_work; }
int trigger_work_number() { return g_number; }
Inpdata& input_work() { return g_inputs; }
float& preroll_frames() { return g_preroll; }

widgets::CDialogWindow* output_triggers_window() { return g_output; }
widgets::CDialogWindow* trigger_test_window() { return g_test; }
widgets::CDialogWindow* input_triggers_window() { return g_input; }

std::string trigger_heading() { return output() != nullptr ? output()->heading.text() : ""; }
// An input outside 0 to 2 gives an empty text, which differs from both "Open" and "Closed".
std::string input_state_text(int input) {
  return input >= 0 && input < 3 ? g_states[static_cast<std::size_t>(input)] : "";
}

// Finds a control by name on whichever pages are open, trying the output page, then the test page,
// then the input page. "Off 3" is row 3 of the Off column, counted from 0.
ui::Window* trigger_control(std::string_view label) {
  if (OutputWindow* d = output()) {
    if (label == "Trigger Name") return &d->name;
    if (label == "Test") return &d->test;
    for (int c = 0; c < 3; ++c) {
      const std::string prefix = std::string(kColumnNames[static_cast<std::size_t>(c)]) + " ";
      if (label.substr(0, prefix.size()) == prefix) {
        const int r = std::atoi(std::string(label.substr(prefix.size())).c_str());
        if (r >= 0 && r < kTriggerRows) return &d->cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
      }
    }
    if (ui::Window* w = d->form.control(label)) return w;
  }
  // "Test 4", with a space and a number, is a button of the test page; plain "Test" above is the
  // single button of the output page.
  if (auto* t = static_cast<TestWindow*>(g_test); t != nullptr && label.substr(0, 5) == "Test ") {
    const int n = std::atoi(std::string(label.substr(5)).c_str());
    if (n >= 0 && n < kOutputTriggers) return &t->buttons[static_cast<std::size_t>(n)];
  }
  if (auto* in = static_cast<InputWindow*>(g_input); in != nullptr) {
    if (label == "Move Start") return &in->timecodes[0];
    if (label == "Trigger Point") return &in->timecodes[1];
    return in->form.control(label);
  }
  return nullptr;
}

// The record is loaded before looking for an open window, so calling this with the page open
// switches it to trigger n and replaces what was being edited.
void show_output_triggers_setup(int n) {
  if (n < 0 || n >= kOutputTriggers) return;
  log_level(10, "Building the Outputs dialog box.\n");
  load_work(n);
  if (g_output != nullptr) {
    refresh_output();
    g_output->raise();
    g_output->set_focus();
    return;
  }
  build_output();
  refresh_output();
}

void show_next_output_trigger() {
  int n = g_number + 1;
  // Past the last output it wraps round to 0, or to 1 when output 0 belongs to an external camera.
  if (n > kOutputTriggers - 1) n = cam_external() ? 1 : 0;
  load_work(n);
  refresh_output();
}

void show_previous_output_trigger() {
  const int first = cam_external() ? 1 : 0;
  int n = g_number - 1;
  // Stepping below the first usable output wraps round to the last one.
  if (n < first) n = kOutputTriggers - 1;
  load_work(n);
  refresh_output();
}

// Moves the On, Off and Stay values together so that a row stays one event. Unlike the operators
// it reaches the last row: an insert pushes that row's values out, and a delete leaves it blank.
void edit_trigger_rows(bool insert, int row) {
  if (row < 0 || row >= kTriggerRows) return;
  for (int c = 0; c < 3; ++c) {
    if (insert) {
      // Copies from the bottom up. Going down instead would overwrite each value before it was
      // moved and repeat one row all the way down. An insert at row 2 ends with row 2 copied into
      // row 3.
      for (int r = kTriggerRows - 1; r > row; --r) *column_value(c, r) = *column_value(c, r - 1);
      *column_value(c, row) = blank_float();
    } else {
      // Here the copying runs downwards for the same reason: each row must be read before it is
      // overwritten.
      for (int r = row; r < kTriggerRows - 1; ++r) *column_value(c, r) = *column_value(c, r + 1);
      *column_value(c, kTriggerRows - 1) = blank_float();
    }
  }
  refresh_output();
}

namespace {
// Applies one operator to the set values of a column from the given row down to the last but one.
// Adding 5 from row 12 changes rows 12 and 13 and leaves row 14 alone; a start beyond row 13
// changes nothing.
void fill_frames(int column, float operand, int row, int op) {
  if (row < 0) return;
  for (int r = row; r <= kLastFilledRow; ++r) {
    float& v = *column_value(column, r);
    // A blank means that no frame is set, so it must not turn into a number.
    if (is_blank_value(v)) continue;
    switch (op) {
      case '*': v *= operand; break;
      case '+': v += operand; break;
      case '-': v -= operand; break;
      case '/':
        // Dividing by zero leaves the value as it is.
        if (operand != 0.0f) v /= operand;
        break;
      default: break;
    }
  }
  // The sums work without a page, and if one is open just the cells in the range worked on are
  // redrawn.
  if (OutputWindow* d = output()) {
    for (int r = row; r <= kLastFilledRow; ++r) {
      d->cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(r)].Refresh();
    }
  }
}
}  // namespace

void fill_on_frames(float operand, int row, int op) { fill_frames(0, operand, row, op); }
void fill_off_frames(float operand, int row, int op) { fill_frames(1, operand, row, op); }

// Gives each output its own hold button. A page that is already open is just raised, so its labels
// keep the names they were built with.
void show_trigger_test() {
  if (g_test != nullptr) {
    g_test->raise();
    g_test->set_focus();
    return;
  }
  auto& records = storage::settings_state().config.triggers.records;
  // Makes each stored record carry its own index as its number.
  for (int n = 0; n < kOutputTriggers; ++n) records[static_cast<std::size_t>(n)].number = n;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int step = row + 6;
  const int width = std::max(5 * step, 160);
  auto made = std::make_unique<TestWindow>();
  TestWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Trigger Test", width,
                                           static_cast<int>(13.5 * step) + 2 * row, &g_test, 0, nullptr) == nullptr) {
    return;
  }
  widgets::create_button(d->exit, *d, ui::Rect{10, 6, width - 10, 6 + row}, "Exit", widgets::kCmdExit,
                         "Cancel the Dialog");
  int top = 12 + row;
  for (int n = 0; n < kOutputTriggers; ++n) {
    widgets::HoldButton& b = d->buttons[static_cast<std::size_t>(n)];
    b.CreateInDialog(test_label(n), ui::Rect{10, top, width - 10, top + row}, *d, false);
    // The number is captured by value because the loop variable is gone by the time a button is
    // pressed.
    b.SetHold(ui::MouseButton::Left, [n](bool held) { test_bit(n, held); });
    (void)d->tool_tip().AddControlTip(b, "Test Trigger, output fires when button is depressed");
    top += step;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

// Brings g_inputs up to date with the engine before looking at the window, so a second call also
// renews the bits, edges and preroll of a page that is already open.
void show_input_triggers_setup() {
  Inpdata& in = g_inputs;
  // A page that opens edits the stored record (unapplied edits of an earlier
  // opening are gone); an open page keeps what is typed in it.
  if (g_input == nullptr) in = storage::settings_state().config.inputs;
  const storage::MainSettings& m = storage::main_settings();
  // Zero stands for a rate that is not set.
  if (in.timecode_speed_fps == 0.0f) in.timecode_speed_fps = m.DefaultFps;
  // A reference into the settings, so filling in the missing speed changes the setting itself and
  // not just this page.
  float& transfer = storage::misc_settings().transfer_speed;
  if (transfer <= 0.0f) transfer = camera_fps();
  // The inputs can be set up only while the job's status is zero.
  if (jobs::job_state().job.i32(jobs::jobf::kStatus) != 0) {
    shell::error_box("Illegal state for adjusting inputs\n");
    return;
  }
  // The first three places take the input bits from indexes 0 to 2, the last three the edges from
  // 15 to 17. All start at zero.
  std::array<std::int16_t, 6> read{};
  for (int k = 0; k < 3; ++k) {
    (void)link::ctl_get_trigger(k, &read[static_cast<std::size_t>(k)]);
    (void)link::ctl_get_trigger(15 + k, &read[static_cast<std::size_t>(3 + k)]);
  }
  // The engine counts bits from 0 and the page from 1, so a read of 0 shows as 1 and a read of -1
  // shows as 0.
  in.move_input_bit = read[0] + 1;
  in.camera_input_bit = read[1] + 1;
  in.step_input_bit = read[2] + 1;
  in.move_edge = read[3];
  in.camera_edge = read[4];
  in.step_edge = read[5];
  // The preroll is the go-to time of the planned move: planning moves
  // nothing (the rig stays where it is while the operator sets inputs up).
  g_preroll = goto_seconds() * camera_fps();
  std::array<std::uint8_t, 52> info{};
  if (link::ctl_get_run_info(info.data()) == 0) {
    float latched = 0;
    // The value is the fourth 4-byte word of a plain byte buffer. Copying it out avoids reading a
    // float through a pointer of another type.
    std::memcpy(&latched, info.data() + 3 * 4, sizeof latched);
    // Converting an infinity or a NaN to an integer is undefined, so such a value is passed over.
    // For a page about to be built, compute_trigger_timecode() replaces this figure further down.
    if (std::isfinite(latched)) in.trigger_point = static_cast<std::int32_t>(latched);
  }
  // An open page keeps its controls; they are bound to g_inputs and just have to show it again.
  if (g_input != nullptr) {
    static_cast<InputWindow*>(g_input)->form.refresh();
    g_input->raise();
    g_input->set_focus();
    return;
  }
  const widgets::WindowMetrics& wm = widgets::window_metrics();
  const int row = wm.row_height > 0 ? wm.row_height : 14;
  const int step = row + 6;
  const int width = std::max(wm.screen_width * 7 / 10, 560);
  auto made = std::make_unique<InputWindow>();
  InputWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Input Triggers Setup", width, 15 * step + 2 * row,
                                           &g_input, 0, nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_input_save, 0);
  d->SetApplyCallback(on_input_apply, 0);
  // This page needs its own exit handler because leaving it must also stop the timer.
  d->SetExitCallback(on_input_exit);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save Inputs Setup"},
      {"Apply", widgets::kCmdApply, "Accept Inputs Setup"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 4, 8);
  SetupForm& f = d->form;
  f.begin(*d, 16 + row, width, row + 2);
  const std::vector<const char*> edges{"Rising", "Both", "Falling"};
  f.number({"Move Input Bit", &in.move_input_bit, false, 0, 5, 0, "Input bit that triggers move", true, true});
  f.choice("Move Edge:", &in.move_edge, edges, "Define the triggering edge");
  f.number({"Camera Input Bit", &in.camera_input_bit, false, 0, 5, 0, "Input bit that triggers camera", true, true});
  f.choice("Camera Edge:", &in.camera_edge, edges, "Define the triggering edge");
  f.number({"Forward Step Input Bit", &in.step_input_bit, false, 0, 5, 0, "Input bit for forward stepping", true, true});
  f.choice("Forward Step Edge:", &in.step_edge, edges, "Define the triggering edge");
  f.number({"Preroll length (frames)", &g_preroll, false, 0, 0, 3, "Preroll time in frames at move speed", false, true})
      .SetReadOnly(true);
  // Set before the field is created, so the field has the right number to show from the start.
  d->run_from = job_f(jobs::jobf::kRunStart);
  f.number({"Run from", &d->run_from, true, 0, 0, 0, "Frame from which move is being run", false, true}).SetReadOnly(true);
  f.number({"Minimum length (frames)", &in.minimum_length_frames, false, 0, 99999, 3,
            "Minimum Preroll time in frames at move speed. 0 to turn off", true, true});
  (void)f.heading("Values only valid on precalced move at correct speed");
  // Negative rates are allowed: they reverse the direction in which trigger_timecode() counts the
  // preroll. A change of either rate works out the trigger point again.
  f.number({"Timecode Base FPS", &in.timecode_base_fps, true, -120, 120, 3, "Timecode base, usually 24,25,29.97 or 30",
            true, false})
      .SetOnChange(on_timecode_rate);
  f.number({"Timecode Speed FPS", &in.timecode_speed_fps, true, -500, 500, 3, "Speed timecode is being played at", true,
            false})
      .SetOnChange(on_timecode_rate);
  const ui::Rect tcs = f.take_rows(1);
  static constexpr std::array<const char*, 2> kTcLabels{"Move Start", "Trigger Point"};
  static constexpr std::array<const char*, 2> kTcTips{"Timecode matching start frame of move",
                                                      "Timecode at which to trigger move"};
  const int half = (width - 30) / 2;
  for (std::size_t i = 0; i < 2; ++i) {
    const int left = 10 + static_cast<int>(i) * (half + 10);
    widgets::create_label(d->tc_labels[i], *d, ui::Rect{left, tcs.top, left + half / 2, tcs.bottom}, kTcLabels[i],
                          ui::kAlignLeft);
    // Kept in the window because the timecode field is given its address.
    widgets::NumericDesc& desc = d->tc_descs[i];
    desc.number_type = widgets::kNumInteger;
    desc.has_maximum = 1;
    desc.maximum = 999999;
    desc.active_at_run_time = 1;
    d->timecodes[i].CreateInDialog(ui::Rect{left + half / 2, tcs.top, left + half, tcs.bottom}, *d, &desc,
                                   i == 0 ? &in.move_start : &in.trigger_point);
    (void)d->tool_tip().AddControlTip(d->timecodes[i], kTcTips[i]);
  }
  const ui::Rect states = f.take_rows(2);
  widgets::create_label(d->state_labels[0], *d, ui::Rect{10, states.top, width - 10, states.top + row},
                        "Input Trigger States", ui::kAlignCentre);
  const int col = (width - 20) / 3;
  // Label 0 is the heading, 1 to 3 are the input numbers and 4 to 6 the state texts. The two
  // functions that show states rely on that offset of 4.
  for (std::size_t i = 0; i < 3; ++i) {
    const int left = 10 + static_cast<int>(i) * col;
    const int y = states.top + row + 4;
    widgets::create_label(d->state_labels[1 + i], *d, ui::Rect{left, y, left + col / 2, y + row},
                          std::to_string(i + 1), ui::kAlignCentre);
    widgets::create_label(d->state_labels[4 + i], *d, ui::Rect{left + col / 2, y, left + col, y + row}, g_states[i],
                          ui::kAlignLeft);
  }
  d->show();
  d->raise();
  d->FinishBuild();
  // Runs after the fields exist, as it redraws the trigger point. It also fills in rates that are
  // still zero.
  compute_trigger_timecode();
  // Started last, so none of the early returns above leaves a timer running without a page.
  input_timer(true);
}

// Bit 0 is the first input. A value of 5 has bits 0 and 2 set, so inputs 1 and 3 read "Closed" and
// input 2 reads "Open". The texts are kept even while the page is closed.
void show_input_states(int bits) {
  for (std::size_t i = 0; i < 3; ++i) g_states[i] = (bits & (1 << i)) != 0 ? "Closed" : "Open";
  if (auto* d = static_cast<InputWindow*>(g_input); d != nullptr) {
    for (std::size_t i = 0; i < 3; ++i) d->state_labels[4 + i].set_text(g_states[i]);
  }
}

// Reports a single input, counted from 0. On an open page it also colours the label: white on red
// for closed, black on grey for open.
void show_input_state(int input, bool closed) {
  if (input < 0 || input >= 3) return;
  const auto i = static_cast<std::size_t>(input);
  g_states[i] = closed ? "Closed" : "Open";
  auto* d = static_cast<InputWindow*>(g_input);
  if (d == nullptr) return;
  ui::Label& label = d->state_labels[4 + i];
  label.set_text(g_states[i]);
  label.set_background(closed ? ui::rgb(255, 0, 0) : ui::rgb(192, 192, 192));
  label.set_text_colour(closed ? ui::rgb(255, 255, 255) : ui::rgb(0, 0, 0));
}

void show_preroll(bool needmove) {
  auto* d = static_cast<InputWindow*>(g_input);
  if (d == nullptr) return;
  // The text must match the label given when the field was built. The cast yields null both for a
  // missing control and for one of another kind.
  auto* field = dynamic_cast<widgets::CNumericEdit*>(d->form.control("Preroll length (frames)"));
  if (field == nullptr) return;
  if (needmove) {
    // The planned go-to is out of date until the move is worked out again.
    field->set_text("");
    return;
  }
  // The field is bound to g_preroll, so the new value has to be stored before the refresh.
  g_preroll = goto_seconds() * camera_fps();
  field->Refresh();
}

// Shows a record supplied by the caller instead of one fetched from the engine. It replaces any
// edits in g_work, and n overrides the number inside the record.
void show_output_trigger_record(const TrigRecord& record, int n) {
  if (n < 0 || n >= kOutputTriggers) return;
  g_work = record;
  g_work.number = n;
  g_number = n;
  refresh_output();
}

// A pure sum on its inputs; the camera rate must not be zero. With a base of 24, a camera at 12
// fps, a run from frame 60 of a move starting at 10 and a start timecode of 5000, the run starts
// at 5000 + 2 * 50 = 5100. A go-to of 1.5 seconds at timecode speed 24 takes 36 frames, so the
// trigger point is 5064.
TriggerTimecode trigger_timecode(const TriggerTimecodeInput& in) {
  TriggerTimecode out;
  const float d = in.timecode_base / in.camera_fps * (in.run_start - in.move_start_frame);
  // With no timecode speed the preroll is counted at the camera's rate.
  out.preroll_tc = in.timecode_speed != 0.0f ? in.goto_secs * in.timecode_speed : in.goto_secs * in.camera_fps;
  out.start = static_cast<int>(static_cast<float>(in.move_start_tc) + d);
  // The fraction is dropped, so 36.9 counts as 36 frames.
  int q = static_cast<int>(out.preroll_tc);
  // A backward run meets its preroll at higher timecodes: 36 becomes -36, and the trigger point
  // moves from 5064 to 5136. The sign changes here are independent, so two of them cancel out.
  if (in.run_end < in.run_start) q = -q;
  if (in.timecode_base <= 0.0f) q = -q;
  // A negative speed has already made the preroll negative, so this turns it positive: -24 over
  // 1.5 seconds gives -36, then 36.
  if (in.timecode_speed <= 0.0f) q = -q;
  out.offset = q;
  out.trigger_point = out.start - q;
  return out;
}

// Gathers the job, the go-to time and the typed rates, stores the resulting trigger point and
// tells the operator the figures. It works without the page too; the unnamed argument is not used.
void compute_trigger_timecode(int) {
  Inpdata& in = g_inputs;
  const storage::MainSettings& m = storage::main_settings();
  // A job without a camera speed counts at the program's default rate: the
  // sums divide by it.
  const float fps = camera_fps();
  // The job's own speed comes first, then the default setting, then the fixed rate, so the divisor
  // is always above zero.
  const float rate = fps > 0.0f ? fps : (m.DefaultFps > 0.0f ? m.DefaultFps : kFallbackFps);
  float& transfer = storage::misc_settings().transfer_speed;
  // A rate of zero is filled in from the transfer speed if that is positive, otherwise from the
  // rate found above.
  if (in.timecode_base_fps == 0.0f) in.timecode_base_fps = transfer > 0.0f ? transfer : rate;
  if (in.timecode_speed_fps == 0.0f) in.timecode_speed_fps = transfer > 0.0f ? transfer : rate;
  // Comes after the two lines above, so a transfer speed that was zero lets them use the job's
  // rate before it takes the default itself.
  if (transfer == 0.0f) transfer = m.DefaultFps;
  const float g = goto_seconds();
  g_preroll = g * rate;
  log_level(2, "Preroll length is %4.3f time is %4.3f\n", static_cast<double>(g_preroll), static_cast<double>(g));
  TriggerTimecodeInput t;
  t.camera_fps = rate;
  t.move_start_frame = job_f(jobs::jobf::kMoveStart);
  t.run_start = job_f(jobs::jobf::kRunStart);
  t.run_end = job_f(jobs::jobf::kRunEnd);
  t.goto_secs = g;
  t.move_start_tc = in.move_start;
  t.timecode_base = in.timecode_base_fps;
  t.timecode_speed = in.timecode_speed_fps;
  const TriggerTimecode r = trigger_timecode(t);
  in.trigger_point = r.trigger_point;
  // The timecode texts are temporary strings, which live until the end of this call, so their
  // pointers stay valid while the message is put together.
  shell::inform_box(
      "Running from Frame %d  to frame %d  TC speed is %4.3f. \n Preroll in move frames is %3.1f, Offset is %d "
      "Timecode frames\n Move Start %s \n  Part Start %s \n Trigger %s",
      static_cast<int>(t.run_start), static_cast<int>(t.run_end), static_cast<double>(in.timecode_speed_fps),
      static_cast<double>(r.preroll_tc), r.offset, tc(in.move_start).c_str(), tc(r.start).c_str(),
      tc(in.trigger_point).c_str());
  // The trigger point was written to the record directly and not through its field, so the field
  // has to be told to redraw.
  if (auto* w = static_cast<InputWindow*>(g_input); w != nullptr) w->timecodes[1].invalidate();
}

// Closes whichever of the three pages are open; calling it with none open does nothing.
void close_trigger_pages() {
  if (g_input != nullptr) input_timer(false);
  // Goes through the addresses of the page pointers, not copies of them, so that each one can be
  // set to null and its page can be opened again.
  for (widgets::CDialogWindow** w : {&g_output, &g_test, &g_input}) {
    if (*w != nullptr) (*w)->destroy();
    *w = nullptr;
  }
}

}  // namespace tavix::setup
