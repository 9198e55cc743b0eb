/*
 * Builds the three calibration dialogs of the working lens and ties their buttons to the
 * calibration maths, the engine and the axis controller. Each show function opens a window through
 * open_page, lays out fields given pointers straight into the working lens, and ends with
 * finish_page. The file-wide state g holds the open windows, the focus axis record and the focus
 * results. On the focus page Calc fills g.results and Apply then moves them into the lens and, for
 * follow focus, the axis record, so Calc has to come first. The follow focus page also starts a
 * main-window timer for its live values, which is stopped when the page is destroyed.
 */
#include "operator/setup/lens/lens_calibration_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <deque>
#include <memory>
#include <string>

#include "common/blank.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/setup/lens/lens_calibration.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/setup_form.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/lens_records.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"

namespace tavix::setup {

namespace {

// Period passed to the main window's timer; 250 gives about four live updates a second.
constexpr int kLiveMs = 250;

// The window type behind all three pages. It owns its buttons, form and label strings, so they
// live exactly as long as the window does.
struct CalPage : widgets::CDialogWindow {
  // Sized for the focus page's four command buttons; the zoom and iris pages use the first three.
  std::array<ui::Button, 4> buttons;
  std::array<widgets::CPushButton, 4> axis_buttons;  // Zero, Rev Motor, Set Travel (, Axis Setup)
  ui::Label units;
  SetupForm form;
  // A deque because emplace_back leaves existing strings where they are. The form is handed
  // c_str() pointers, and a vector could move short strings when it grows.
  std::deque<std::string> labels;  // the row fields' labels, kept for the form
};

struct State {
  // Indexed by CalibrationPage. A null slot means that the page is not open.
  std::array<widgets::CDialogWindow*, 3> owners{};
  // Downloaded when the focus page is opened, and replaced when Rev Motor or Set Travel has sent a
  // changed record. Apply sends this record whole, so a stale copy would undo those changes.
  Axisdata focus_axis{};  // the engine's record of the head's focus axis
  FocusPageResults results;
  FocusLiveValues live;
  // The internal position at the last update, compared with the new one so that an axis at rest
  // causes no redraw.
  float live_seen = 0;
};
State g;

// The downcast holds because open_page is what fills the slots, and it creates nothing but CalPage
// windows.
CalPage* page(CalibrationPage p) { return static_cast<CalPage*>(g.owners[static_cast<std::size_t>(p)]); }

// Looks up the lens page's current head in a per-head role table. A head outside the table gives
// -1, the same as the callers' test for an unassigned axis (below 0).
int head_axis(const std::array<int, link::kHeads>& roles) {
  const int head = lens_setup_head();
  return head >= 0 && head < link::kHeads ? roles[static_cast<std::size_t>(head)] : -1;
}
int focus_axis() { return head_axis(link::axis_table_state().focus); }
int iris_axis() { return head_axis(link::axis_table_state().iris); }

// Adapts the engine calls to the two callbacks the calibration maths expects: one takes an index,
// the other a coefficient number and its value. Both pass the engine's status back as an int.
LensCoefSink engine_sink() {
  return {[](int index) { return static_cast<int>(link::tio_set_lens_number(index)); },
          [](int coef, float value) { return static_cast<int>(link::tio_set_lens_coef(coef, value)); }};
}

// Does nothing when the page is closed, so code that changes the lens can call it without checking
// first.
void refresh(CalibrationPage p) {
  if (CalPage* d = page(p)) d->form.refresh();
}

// Works on a local copy of the results and writes it back at the end, so a refused calculation
// normally leaves the shown results as they were. The TableFocus setting picks the model. For
// follow focus the two target distances are converted to internal units first; point 0 is infinity
// and its distance is not passed.
void calc_focus() {
  const Lensdata& l = working_lens().lens;
  FocusResults r{g.results.scaling, g.results.lens_factor, g.results.infinity_offset, g.results.table_offset};
  const bool ok = storage::main_settings().TableFocus
                      ? calc_table_focus(l, focus_axis() >= 0, r)
                      : calc_follow_focus(l, focus_axis() >= 0, g.focus_axis.internal_scale,
                                          link::units_to_internal(l.fifth_x[1]), link::units_to_internal(l.fifth_x[2]),
                                          r);
  // A refusal ends here, except for follow focus on a lens with lens_moves 0. That case goes on to
  // copy r back and redraw the page.
  if (!ok && !(l.lens_moves == 0 && !storage::main_settings().TableFocus)) return;
  g.results = {r.scaling, r.lens_factor, r.infinity_offset, r.table_offset};
  refresh(CalibrationPage::Focus);
}

// Moves the calculated results into the working lens. Table focus changes just the two offsets and
// closes the pages; follow focus rescales the axis and the stored positions and leaves the page
// open.
void apply_focus() {
  WorkingLens& w = working_lens();
  Lensdata& l = w.lens;
  const int axis = focus_axis();
  if (axis < 0) {
    shell::error_box("  No focus axis is assigned !!  ");
    return;
  }
  if (storage::main_settings().TableFocus) {
    // Both offsets are kept in the working lens, but just the table offset is sent to the engine
    // here, as coefficient 12.
    l.infinity_offset = g.results.infinity_offset;
    l.table_offset = g.results.table_offset;
    (void)link::tio_set_lens_coef(12, l.table_offset);
    // This destroys the focus page from within its own Apply callback, so nothing after it may
    // touch the page.
    close_lens_calibration_pages();
    return;
  }
  // A zero scaling would turn all three positions into 0 and would become the divisor of the next
  // Apply.
  if (g.results.scaling == 0.0f) {
    shell::error_box("  Scaling is calculated as 0.0    ");
    return;
  }
  // The stored positions move to the new units of the axis.
  for (std::size_t i = 0; i < 3; ++i) l.fifth_y[i] = l.fifth_y[i] / g.focus_axis.internal_scale * g.results.scaling;
  // Has to follow the loop above, which divides by the old scale. With an old scale of 1 and a new
  // one of 0.12484, position 0.02 becomes 0.0024968. Pressing Apply again without a new Calc then
  // divides and multiplies by the same number and leaves the positions as they are, apart from
  // rounding.
  g.focus_axis.internal_scale = g.results.scaling;
  // The engine call gets a copy, so whatever it does to the buffer cannot reach g.focus_axis.
  Axisdata sent = g.focus_axis;
  (void)link::tio_set_axis_record(axis, &sent, 1);
  l.lens_factor = g.results.lens_factor;
  refresh(CalibrationPage::Focus);
  // A lens with its own focus axis setup keeps an axis record in w.axes[0]. It is downloaded again
  // after the send so that it picks up the new scaling.
  if (l.customised_focus != 0) {
    (void)link::tio_download_axis(axis, &w.axes[0]);
    shell::inform_box("Lens Factor has been changed, and so has the focus axis scaling.\nThese changes have been "
                      "transferred into the lens setup.");
  } else {
    shell::inform_box("Lens Factor has been changed, and so \nhas the focus axis scaling.\nThese changes have not been "
                      "written to disk.");
  }
}

// Returns the new, still empty page, or null both when the page was already open and when the
// window could not be created. Callers stop on null, which keeps them from adding the fields a
// second time to an open page.
CalPage* open_page(CalibrationPage p, const char* title, int rows) {
  if (widgets::CDialogWindow* open = g.owners[static_cast<std::size_t>(p)]) {
    open->show();
    open->raise();
    return nullptr;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // The fallbacks 14 and 640 apply while the window metrics hold no positive value.
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // 55 percent of the screen but at least 480: a 1920 wide screen gives 1056, while 640 would give
  // 352 and so takes 480. page_width must use the same formula.
  const int width = std::max(screen * 55 / 100, 480);
  auto made = std::make_unique<CalPage>();
  // The raw pointer is taken before ownership moves into OpenCentered, and is used afterwards only
  // if that call succeeded.
  CalPage* d = made.get();
  // The height allows 6 pixels of spacing per row and two spare rows: 15 rows of height 14 give 15
  // * 20 + 28 = 328.
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, width, rows * (row + 6) + 2 * row,
                                           &g.owners[static_cast<std::size_t>(p)], 0, nullptr) == nullptr) {
    return nullptr;
  }
  d->set_command(widgets::kCmdExit, [](widgets::CDialogWindow* w, int) { w->destroy(); }, 0);
  return d;
}

// Last step of building a page, called after its fields are in place. specs may hold at most four
// entries, because first() on the button array has no defined result beyond its size.
void finish_page(CalPage* d, int width_buttons, std::span<const widgets::ButtonSpec> specs) {
  widgets::create_button_row(std::span(d->buttons).first(specs.size()), specs, *d, width_buttons,
                             (width_buttons - 40) / 4, 6);
  d->show();
  d->raise();
  d->FinishBuild();
}

// Repeats the width calculation of open_page, so that the form is laid out to the width the window
// was given. Change both together.
int page_width() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  return std::max((m.screen_width > 0 ? m.screen_width : 640) * 55 / 100, 480);
}
// Uses the same fallback as open_page, whose window height depends on this row height.
int row_height() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  return m.row_height > 0 ? m.row_height : 14;
}

// A numeric field of one table row, labelled "<name> <row + 1>".
// The direct actions on the lens axis of a calibration page.
struct AxisActionTexts {
  const char* zero_label;
  const char* no_axis_zero;
  const char* no_axis_reverse;
  const char* no_axis_travel;
  const char* falling;  // Set Travel's advice when the positions fall (zoom, iris)
};
// Indexed by CalibrationPage, so the entries must stay in the order Focus, Zoom, Iris. Focus has
// no falling text because its travel comes from the axis limits and not from a table of positions.
constexpr std::array<AxisActionTexts, 3> kActionTexts{{
    {"Zero Focus", "Cannot zero focus ax, no focus axis type set", "Cannot reverse focus ax, no focus axis type set",
     "Cannot set the focus axis travel, no focus axis assigned", ""},
    {"Zero Zoom", "Cannot zero zoom ax, no zoom axis type set", "Cannot reverse zoom ax, no zoom axis type set",
     "Cannot set the zoom axis travel, no zoom axis assigned",
     "The zoom axis does not appear to go positive from zero.\nIt is recommended that you zero the zoom at the long "
     "end of the lens (hard stop) and go positive toward the shortend of the lens."},
    {"Zero Iris", "Cannot zero iris axis, no iris axis type set", "Cannot reverse iris ax, no iris axis type set",
     "Cannot set the iris axis travel, no iris axis assigned",
     "The iris axis does not appear to go positive from zero.\nIt is recommended that you zero the iris when the lens "
     "is wide open and go positive toward the closedend of the lens."},
}};
// Indexed by page and then by button, in the order add_axis_buttons creates them. The fourth text
// is empty for zoom and iris, which have three buttons.
constexpr std::array<std::array<const char*, 4>, 3> kActionTips{{
    {"Direct Zero the Focus Axis", "Reverse Motor Diection to make motor positions positive",
     "Set focus axis +ve limit & handwheel scaling based on current axis position",
     "Pull up the Focus Axis Setup - NOT the Lens Focus Axis Setup"},
    {"Zero the focus axis directly", "Reverse the zoom motor direction",
     "Set the maximum travel of the zoom lens to the current position", ""},
    {"Zero the iris axis directly", "Reverse the iris motor direction",
     "Set the maximum travel of the iris lens to the current position", ""},
}};

// The head's axis for the page's role, or -1 when there is none or when the number lies outside
// the axis table. Callers therefore need a single test for below 0.
int page_axis(CalibrationPage p) {
  const link::AxisTableState& t = link::axis_table_state();
  const int axis = p == CalibrationPage::Focus ? head_axis(t.focus)
                   : p == CalibrationPage::Zoom ? head_axis(t.zoom)
                                                : head_axis(t.iris);
  return axis >= 0 && axis < static_cast<int>(link::kAxisTableSize) ? axis : -1;
}

// The calibration positions of the page's axis (focus: its three points).
std::span<float> page_positions(CalibrationPage p) {
  // The span points into the working lens, so writing through it changes the lens. For zoom and
  // iris it covers the whole table, blank rows included.
  Lensdata& l = working_lens().lens;
  if (p == CalibrationPage::Focus) return std::span(l.fifth_y).first(3);
  if (p == CalibrationPage::Zoom) return l.zoom_positions;
  return l.iris_positions;
}

// The mimic scaling of an axis travelling `travel` units.
bool travel_scaling(const Axisdata& r, float travel, float& out) {
  // A display scale of 0 would divide by zero. The result is tested as well, since a large travel
  // or a tiny scale can overflow a float.
  if (r.display_scale == 0.0f || !std::isfinite(travel)) return false;
  // For example, a travel of 0.128 at display scale 1 gives 128000 / 64 / 2000 = 1.
  out = travel * 1000000.0f / (r.display_scale * 64.0f) / 2000.0f;
  return std::isfinite(out);
}

// Makes the axis's present position its zero in the controller. The positions already stored in
// the lens are not shifted.
void zero_page_axis(CalibrationPage p) {
  const AxisActionTexts& t = kActionTexts[static_cast<std::size_t>(p)];
  const int axis = page_axis(p);
  if (axis < 0) {
    shell::inform_box("%s", t.no_axis_zero);
    return;
  }
  const auto status = link::ctl_set_axis_position(axis, 0.0f);
  if (status != 0) shell::error_box("Could not zero axis - runstate? %d\n", status);
}

// Flips the motor direction in the engine's record and then changes the sign of the stored
// positions, so that they still name the same places on the lens. The order matters: if the
// download or the send fails, the positions stay untouched and still match the axis.
void reverse_page_axis(CalibrationPage p) {
  const AxisActionTexts& t = kActionTexts[static_cast<std::size_t>(p)];
  const int axis = page_axis(p);
  if (axis < 0) {
    shell::inform_box("%s", t.no_axis_reverse);
    return;
  }
  Axisdata record{};
  if (link::tio_download_axis(axis, &record) != 0) return;
  // Treats any nonzero direction as set: nonzero becomes 0 and 0 becomes 1.
  record.direction = record.direction != 0 ? 0 : 1;
  Axisdata sent = record;
  if (link::tio_set_axis_record(axis, &sent, 1) != 0) return;
  // Keeps the cached record in step. Otherwise the next focus Apply would send the old direction
  // back to the engine.
  if (p == CalibrationPage::Focus) g.focus_axis = sent;
  for (float& v : page_positions(p)) {
    // A blank marks an unused row and is not a position, so it keeps its value. Positions 0,
    // -0.01, -0.02 become 0, 0.01, 0.02.
    if (!is_blank_value(v)) v = -v;
  }
  refresh(p);
}

// Derives the axis's mimic scaling from its travel. Focus takes the controller's present position
// as the new upper limit and measures from min_limit. Zoom and iris measure between the first and
// last filled rows of their table and leave the limits alone.
void set_page_travel(CalibrationPage p) {
  const AxisActionTexts& t = kActionTexts[static_cast<std::size_t>(p)];
  const int axis = page_axis(p);
  if (axis < 0) {
    shell::inform_box("%s", t.no_axis_travel);
    return;
  }
  Axisdata record{};
  if (link::tio_download_axis(axis, &record) != 0) return;
  float travel = 0;
  if (p == CalibrationPage::Focus) {
    float position = 0;
    if (link::ctl_get_axis_position(1, axis, &position) != 0) return;
    record.max_limit = position;
    travel = record.max_limit - record.min_limit;
  } else {
    const std::span<float> positions = page_positions(p);
    // n ends as the last row before the first blank one, searching from row 1. With rows 0 to 3
    // filled and row 4 blank it is 3; with no blank it is the last row of the table.
    std::size_t n = positions.size() - 1;
    for (std::size_t i = 1; i < positions.size(); ++i) {
      if (is_blank_value(positions[i])) {
        n = i - 1;
        break;
      }
    }
    // Without a first position there is nothing to measure from, and the action ends without a
    // message.
    if (is_blank_value(positions[0])) return;
    // Advice only: the travel is still set, using the absolute difference, so 0 to -0.128 counts
    // as 0.128.
    if (positions[n] < positions[0]) shell::inform_box("%s", t.falling);
    travel = std::fabs(positions[n] - positions[0]);
  }
  float scaling = 0;
  if (!travel_scaling(record, travel, scaling)) {
    shell::error_box("The axis's display scale is 0: no travel can be set\n");
    return;
  }
  record.mimic_scaling = scaling;
  Axisdata sent = record;
  // The cache follows only when the engine accepted the record, so it does not run ahead of the
  // axis.
  if (link::tio_set_axis_record(axis, &sent, 1) == 0 && p == CalibrationPage::Focus) g.focus_axis = sent;
}

// Declared early because on_axis_action calls it and its body comes further down.
void open_focus_axis_setup();

// The button's argument packs page and action as page * 10 + button. 12 is Zoom (1) with Set
// Travel (2), and 3 is Focus with Axis Setup.
void on_axis_action(ui::Window*, int value) {
  const auto p = static_cast<CalibrationPage>(value / 10);
  switch (value % 10) {
    case 0: zero_page_axis(p); break;
    case 1: reverse_page_axis(p); break;
    case 2: set_page_travel(p); break;
    default: open_focus_axis_setup(); break;
  }
}

// The row of Zero, Rev Motor and Set Travel buttons of page `p`.
void add_axis_buttons(CalPage* d, CalibrationPage p, int width) {
  const ui::Rect r = d->form.take_rows(1);
  const std::array<const char*, 4> labels{kActionTexts[static_cast<std::size_t>(p)].zero_label, "Rev Motor",
                                          "Set Travel", "Axis Setup"};
  // The focus page also opens the real focus axis's setup page.
  const std::size_t count = p == CalibrationPage::Focus ? 4 : 3;
  const int bw = (width - 40) / 4;
  // Spreads the leftover width evenly over the spaces around the buttons. At width 1056 a button
  // is 254 wide, so four buttons leave gaps of 8 and three leave gaps of 73.
  const int gap = (width - static_cast<int>(count) * bw) / static_cast<int>(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const int left = gap + static_cast<int>(i) * (bw + gap);
    d->axis_buttons[i].Create(labels[i], ui::Rect{left, r.top, left + bw, r.bottom}, d, d->NextControlId(), false);
    d->axis_buttons[i].SetOnClickWithArg(on_axis_action, static_cast<int>(p) * 10 + static_cast<int>(i));
    (void)d->tool_tip().AddControlTip(d->axis_buttons[i], kActionTips[static_cast<std::size_t>(p)][i]);
  }
}

// The position a row's store action takes: the axis's position asked from
// the controller, unchanged.
void store_page_position(widgets::CNumericEdit* field, int page) {
  const int axis = page_axis(static_cast<CalibrationPage>(page));
  if (axis < 0) return;
  float position = 0;
  // If the controller does not answer, the field keeps its old value.
  if (link::ctl_get_axis_position(1, axis, &position) != 0) return;
  field->SetValue(position);
  field->Refresh();
}

widgets::CNumericEdit& row_field(CalPage* d, const std::string& name, int i, float* value, int decimals,
                                 bool negative) {
  // Numbering starts at 1 for the user: "Zoom Position" with i = 2 becomes "Zoom Position 3".
  // calibration_control finds fields by this text, so a change here changes the lookup too.
  const std::string& label = d->labels.emplace_back(name + " " + std::to_string(i + 1));
  return d->form.number({label.c_str(), value, negative, 0, 99999, decimals, ""});
}

// Shift + Insert on a row of the zoom or iris table puts a blank row there
// (the last row drops off); Shift + Delete takes the row out (a blank row
// comes in at the end). Every column of the table moves together.
template <std::size_t N>
void edit_table_rows(std::span<std::array<float, N>* const> columns, int key, int row) {
  // Rows outside the table are ignored, which also keeps the iterator arithmetic below within the
  // array.
  if (row < 0 || static_cast<std::size_t>(row) >= N) return;
  const auto r = static_cast<std::size_t>(row);
  for (std::array<float, N>* c : columns) {
    if (key == ui::kKeyInsert) {
      // Copies from the back because source and target overlap and the rows move towards the end.
      // Inserting at row 1 turns 1, 2, 3, 4 into 1, blank, 2, 3.
      std::copy_backward(c->begin() + static_cast<std::ptrdiff_t>(r), c->end() - 1, c->end());
      (*c)[r] = blank_float();
    } else {
      // Here the rows move towards the front, so a forward copy is right. Deleting row 1 of 1, 2,
      // 3, 4 gives 1, 3, 4, blank. On the last row the copied range is empty and the row is just
      // blanked.
      std::copy(c->begin() + static_cast<std::ptrdiff_t>(r) + 1, c->end(), c->begin() + static_cast<std::ptrdiff_t>(r));
      c->back() = blank_float();
    }
  }
}

bool row_edit_key(int key, int flags) {
  constexpr int kCursorBlock = ui::kScanHigh | ui::kScanExtended;
  // Both flag bits have to be present, hence the comparison with the whole mask; a plain nonzero
  // test would accept either one alone.
  return (key == ui::kKeyInsert || key == ui::kKeyDelete) && (flags & kCursorBlock) == kCursorBlock &&
         (ui::held_modifiers() & ui::kModShift) != 0;
}

// Key handler of the zoom position fields; row is the index given when the handler was attached.
void edit_zoom_rows(int key, int, int flags, int row) {
  if (!row_edit_key(key, flags)) return;
  Lensdata& l = working_lens().lens;
  // All four columns shown on the page, nodal positions (third_x) included. Leaving one out would
  // pair its values with the wrong zoom positions after an insert or delete.
  const std::array<std::array<float, Lensdata::kZoomPoints>*, 4> columns{&l.zoom_positions, &l.zoom_focal_lengths,
                                                                          &l.zoom_fields, &l.third_x};
  edit_table_rows<Lensdata::kZoomPoints>(columns, key, row);
  // The shift changes fields other than the one that has the key focus, so the whole page is
  // redrawn.
  refresh(CalibrationPage::Zoom);
}

// Same scheme as the zoom rows, with the two iris columns. It is attached to both columns of the
// page.
void edit_iris_rows(int key, int, int flags, int row) {
  if (!row_edit_key(key, flags)) return;
  Lensdata& l = working_lens().lens;
  const std::array<std::array<float, Lensdata::kIrisPoints>*, 2> columns{&l.iris_positions, &l.iris_fstops};
  edit_table_rows<Lensdata::kIrisPoints>(columns, key, row);
  refresh(CalibrationPage::Iris);
}

// The axis's position: asked from the controller when the system has
// hardware (or a network-direct link), else the last polled one.
bool axis_position_now(int axis, float& position) {
  // Returns false only when the controller was asked and reported a failure; the polled reading
  // counts as a success.
  const storage::MainSettings& s = storage::main_settings();
  if (s.Hardware != 0 || s.NetworkDirect != 0) return link::ctl_get_axis_position(1, axis, &position) == 0;
  position = link::tio_get_axis_reading(axis);
  return true;
}

// A store action of the focus page: the axis's position in its internal
// units (the units the focus model's scaling applies to).
void store_position_scaled(widgets::CNumericEdit* field, int axis) {
  // Also catches the -1 that stands for a missing focus or track axis, in which case the field is
  // left alone.
  if (axis < 0 || axis >= static_cast<int>(link::kAxisTableSize)) return;
  float position = 0;
  if (!axis_position_now(axis, position)) return;
  (void)link::getnthaxis_v(axis);
  Axisdata record{};
  if (link::tio_download_axis(axis, &record) != 0 || record.display_scale == 0.0f) return;
  // Dividing by the display scale undoes the display units and multiplying by the internal scale
  // applies the internal ones. Position 10 with display scale 1000 and internal scale 0.5 stores
  // 0.005. The check above keeps the divisor from being 0.
  field->SetValue(position / record.display_scale * record.internal_scale);
  field->Refresh();
}

void on_store_focus(widgets::CNumericEdit* field, int) { store_position_scaled(field, focus_axis()); }
void on_store_track(widgets::CNumericEdit* field, int) {
  const auto& rig = link::lens_setup_state().env.rig;
  // The rig callback may be unset and may return null. Both lead to axis -1, and nothing is
  // stored.
  const Rigdata* r = rig ? rig() : nullptr;
  // The rig record's second integer names its track axis.
  store_position_scaled(field, r != nullptr ? r->i32(1) : -1);
}

// May run more than once for one page: close_lens_calibration_pages calls it, and so does the
// focus page's destroy callback.
void stop_live_timer() {
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_LENS_VALUES);
}

void open_focus_axis_setup() {
  const int axis = page_axis(CalibrationPage::Focus);
  if (axis < 0) {
    shell::inform_box("No focus axis type set");
    return;
  }
  // The real axis's page, not the lens's stored focus axis record.
  show_axis_setup(axis);
}

void help_follow_focus() {
  shell::inform_box(
      "CALIBRATING A FOLLOW FOCUS LENS.\nBy entering 3 positions of focus and the relevant object distance\nthe "
      "programme can work out the variables needed to make most lenses\nfollow focus accurately. (Does not work well "
      "for some macro lenses and\nanamorphic lenses).  The first position is always at infinity with the\nlens "
      "zeroed.  The next 2 positions are about 1/2 way through the lens travel\nand the closest mark on the lens.  "
      "If the lens is not marked, then choose\npoints that are about 1/2 way through travel and close focus, and "
      "measure\nthe focus distance when the object is sharp.  Once these positions are entered\nthe variables "
      "required are worked out when the 'Calc' button is pressed.");
}

void help_table_focus() {
  shell::inform_box(
      "CALIBRATING A TABLE LENS.\nThere are 2 unknown values when calibrating a table focus\nThese are the exact "
      "height of the camera above the table at 0\nand the exact distance from the lens zero to infinity focus.\nThese "
      "are established by entering 2 positions of track and focus when\nthe image is sharp, one as high as possible, "
      "and the other as close\nas possible, but NOT through 1:1.  Simply move the axes to the positions\nVerify that "
      "the image is sharp and store the 2 positions in the columns\nprovided.  Once the 'Calc' button is pressed, "
      "the offsets will be worked out.");
}

}  // namespace

FocusLiveValues& focus_live_values() { return g.live; }

// Runs on the timer while the follow focus page is open, and once during its building. The axis
// record is downloaded at each run, so a scaling changed by Apply shows at the next tick.
void update_focus_live_values() {
  const int axis = focus_axis();
  if (axis < 0) return;
  // The status poll's last reading: no request to the controller each tick.
  const float position = link::tio_get_axis_reading(axis);
  Axisdata record{};
  if (link::tio_download_axis(axis, &record) != 0 || record.display_scale == 0.0f) return;
  const float internal = position / record.display_scale * record.internal_scale;
  // The two fields were given pointers to g.live, so the values have to be stored before the
  // fields are refreshed below.
  g.live.internal = internal;
  g.live.display = position;
  if (internal != g.live_seen) {
    if (CalPage* d = page(CalibrationPage::Focus)) {
      for (const char* label : {"Curr Int.", "Curr Disp."}) {
        // A label that finds no numeric field gives null and is skipped. This happens on the first
        // call, made before the two fields have been created.
        if (auto* f = dynamic_cast<widgets::CNumericEdit*>(d->form.control(label))) f->Refresh();
      }
    }
  }
  g.live_seen = internal;
}

FocusPageResults& focus_page_results() { return g.results; }

// Null while the page is closed.
widgets::CDialogWindow* calibration_window(CalibrationPage p) { return g.owners[static_cast<std::size_t>(p)]; }

ui::Window* calibration_control(CalibrationPage p, std::string_view label) {
  CalPage* d = page(p);
  return d != nullptr ? d->form.control(label) : nullptr;
}

// Destroys whichever pages are open; closed ones have null slots and are skipped.
void close_lens_calibration_pages() {
  stop_live_timer();
  for (widgets::CDialogWindow* w : g.owners) {
    if (w != nullptr) w->destroy();
  }
}

// Opens the page for a lens with lens_moves set and an assigned focus axis, and otherwise reports
// why not. The table layout has two pairs of focus and track positions; the follow layout has
// three pairs of focus position and target distance.
void show_focus_calibration() {
  Lensdata& l = working_lens().lens;
  // Reloads the results from the working lens ahead of the checks and of open_page. Calling this
  // with the page already open therefore drops results that were calculated but not applied.
  g.results = {g.results.scaling, l.lens_factor, l.infinity_offset, l.table_offset};
  if (l.lens_moves == 0) {
    shell::error_box("Lens calibration is only available for \"Lens Moves\" type lenses.\n  If this is the type of lens "
                     "you have, check the box and try again");
    return;
  }
  const int axis = focus_axis();
  if (axis < 0) {
    shell::error_box("  No focus axis is assigned !!  ");
    return;
  }
  (void)link::tio_download_axis(axis, &g.focus_axis);
  // The scaling shown before the first Calc is the one the axis uses now, so applying it unchanged
  // leaves the positions alone.
  g.results.scaling = g.focus_axis.internal_scale;
  const bool table = storage::main_settings().TableFocus;
  if (!table) {
    // Point 0 is infinity focus: position 0, no distance.
    l.fifth_y[0] = 0.0f;
    // calc_follow_focus refuses a first position other than 0.0, so it is forced here. The
    // distance can be blank because calc_focus passes just the distances of points 1 and 2.
    l.fifth_x[0] = blank_float();
  }
  CalPage* d = open_page(CalibrationPage::Focus, "Focus Calibration", 15);
  if (d == nullptr) return;
  d->SetCalcCallback([](widgets::CDialogWindow*, int) { calc_focus(); }, 0);
  d->SetApplyCallback([](widgets::CDialogWindow*, int) { apply_focus(); }, 1);
  d->SetHelpCallback(
      [](widgets::CDialogWindow*, int) {
        // Reads the setting when Help is pressed, not when the page was opened.
        if (storage::main_settings().TableFocus) {
          help_table_focus();
        } else {
          help_follow_focus();
        }
      },
      0);
  // The live values stop with the page, however it closes.
  d->SetDestroyCallback([](int) { stop_live_timer(); }, 0);
  const int width = page_width();
  d->form.begin(*d, 12 + 2 * row_height(), width, row_height() + 2);
  (void)d->form.heading(table ? "Track Position" : "Target Distance");
  for (int i = 0; i < (table ? 2 : 3); ++i) {
    row_field(d, "Focus Position", i, &l.fifth_y[static_cast<std::size_t>(i)], 6, true)
        .SetStoreAction(on_store_focus, 0, "Store");
    // Track positions may be negative, show six decimals and can be stored from the axis. Target
    // distances are typed in, show two decimals and have no Store button.
    widgets::CNumericEdit& second = row_field(d, table ? "Track Position" : "Target Distance", i,
                                              &l.fifth_x[static_cast<std::size_t>(i)], table ? 6 : 2, table);
    if (table) second.SetStoreAction(on_store_track, 0, "Store");
  }
  d->form.new_row();
  if (!table) {
    // Cleared first, so that a failed update leaves zeros and not the values of an earlier page;
    // the update then gives the fields a current reading from the start.
    g.live = {};
    g.live_seen = 0;
    update_focus_live_values();
    d->form.number({"Curr Int.", &g.live.internal, true, 0, 99999, 6, "Focus axis position in internal units"})
        .enable(false);
    d->form.number({"Curr Disp.", &g.live.display, true, 0, 99999, 3, "Focus axis position in display units"})
        .enable(false);
    d->form.new_row();
  }
  if (table) {
    d->form.number({"Infinity Offset", &g.results.infinity_offset, true, 0, 99999, 4, ""}).enable(false);
    d->form.number({"Table Offset", &g.results.table_offset, true, 0, 99999, 3, ""}).enable(false);
  } else {
    d->form.number({"Lens Scaling", &g.results.scaling, true, 0, 99999, 7, ""}).enable(false);
    d->form.number({"Lens Factor", &g.results.lens_factor, true, 0, 99999, 3, ""}).enable(false);
  }
  (void)d->form.number({"Focal Length(mm) ", &l.focal_length, false, 1, 1000, 2, "Focal Length in millimetres"})
      .enable(false);
  d->form.new_row();
  if (!table) {
    add_axis_buttons(d, CalibrationPage::Focus, width);
    static constexpr std::array<const char*, 5> kUnitNames{"Metres", "Centimetres", "Feet", "Inches", "FeetNInches"};
    // The setting is used as an array index, so it is clamped: 7 shows as FeetNInches and -1 as
    // Metres.
    const int unit = std::clamp(storage::main_settings().MeasureType, 0, static_cast<int>(kUnitNames.size()) - 1);
    widgets::create_label(d->units, *d, d->form.take_rows(1),
                          std::string("Measure distance in: ") + kUnitNames[static_cast<std::size_t>(unit)],
                          ui::kAlignCentre);
  }
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Calc", widgets::kCmdCalc, "Calibrate the lens based on entered data"},
      {"Apply", widgets::kCmdApply, "Apply the newly calculated values to current lens"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", widgets::kCmdHelp, "Display some help on this dialog"},
  }};
  finish_page(d, width, kButtons);
  if (!table) {
    // Started once the page is complete. Without a main window the page still works, but the live
    // values stay as they were at opening.
    if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_LENS_VALUES, kLiveMs);
  }
}

// Opens the zoom page, one row per zoom point with position, focal length, field size and nodal
// position.
void show_zoom_calibration() {
  Lensdata& l = working_lens().lens;
  // The callback is optional. It runs before open_page, so the graph also switches when the page
  // is already open.
  if (setup_page_state().choose_table_graph) setup_page_state().choose_table_graph(1);
  CalPage* d = open_page(CalibrationPage::Zoom, "Zoom Calibration", 17);
  if (d == nullptr) return;
  // A missing axis gives a message but does not stop the page, so the table can still be filled in
  // by hand.
  if (head_axis(link::axis_table_state().zoom) < 0) {
    shell::error_box("Cannot calibrate the Zoom, no Zoom axis is assigned !! ");
  }
  d->SetCalcCallback([](widgets::CDialogWindow*, int) { calc_zoom_calibration(working_lens().lens); }, 0);
  d->SetApplyCallback(
      [](widgets::CDialogWindow* w, int) {
        // The window closes only when the apply succeeds; after a refusal the entered rows stay on
        // screen for correction.
        if (apply_zoom_calibration(working_lens().lens, engine_sink())) w->destroy();
      },
      1);
  const int width = page_width();
  d->form.begin(*d, 12 + 2 * row_height(), width, row_height() + 2);
  for (int i = 0; i < static_cast<int>(Lensdata::kZoomPoints); ++i) {
    const auto k = static_cast<std::size_t>(i);
    widgets::CNumericEdit& position = row_field(d, "Zoom Position", i, &l.zoom_positions[k], 6, true);
    // The row index is bound here, so Shift + Insert or Delete acts on the row whose position
    // field has the key. The other zoom columns do not react to these keys.
    position.SetOnKeyUp(edit_zoom_rows, i);
    position.SetStoreAction(store_page_position, static_cast<int>(CalibrationPage::Zoom), "Store");
    row_field(d, "Focal Length", i, &l.zoom_focal_lengths[k], 2, false);
    row_field(d, "Field Size", i, &l.zoom_fields[k], 2, false);
    row_field(d, "Nodal Position", i, &l.third_x[k], 2, false);
  }
  (void)d->form.number({"Field Distance", &l.field_distance, false, 0, 9999, 2,
                        "Distance from the lens at which the field size is being measured"});
  add_axis_buttons(d, CalibrationPage::Zoom, width);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Calc", widgets::kCmdCalc, "Calibrate the Zoom based on entered data"},
      {"Apply", widgets::kCmdApply, "Apply these settings to the current lens"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  finish_page(d, width, kButtons);
}

// Opens the iris page of positions and f-stops. It makes no axis check of its own, as
// calibrate_iris is told whether an axis exists and refuses without one.
void show_iris_calibration() {
  Lensdata& l = working_lens().lens;
  if (setup_page_state().choose_table_graph) setup_page_state().choose_table_graph(2);
  CalPage* d = open_page(CalibrationPage::Iris, "Iris Calibration", 9);
  if (d == nullptr) return;
  // Calc and Apply run the same calibration with the same engine sink, so Calc already sends to
  // the engine. Apply differs in closing the page on success.
  d->SetCalcCallback([](widgets::CDialogWindow*, int) { (void)calibrate_iris(working_lens().lens, iris_axis() >= 0, engine_sink()); }, 0);
  d->SetApplyCallback(
      [](widgets::CDialogWindow* w, int) {
        if (calibrate_iris(working_lens().lens, iris_axis() >= 0, engine_sink())) w->destroy();
      },
      1);
  const int width = page_width();
  d->form.begin(*d, 12 + 2 * row_height(), width, row_height() + 2);
  for (int i = 0; i < static_cast<int>(Lensdata::kIrisPoints); ++i) {
    const auto k = static_cast<std::size_t>(i);
    widgets::CNumericEdit& position = row_field(d, "Iris Position", i, &l.iris_positions[k], 6, true);
    position.SetOnKeyUp(edit_iris_rows, i);
    position.SetStoreAction(store_page_position, static_cast<int>(CalibrationPage::Iris), "Store");
    row_field(d, "F Stop", i, &l.iris_fstops[k], 2, false).SetOnKeyUp(edit_iris_rows, i);
  }
  add_axis_buttons(d, CalibrationPage::Iris, width);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Calc", widgets::kCmdCalc, "Calibrate the Iris based on entered data"},
      {"Apply", widgets::kCmdApply, "Apply these settings to the current lens"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  finish_page(d, width, kButtons);
}

}  // namespace tavix::setup
