/*
 * Runs three setup dialogs: one edits axis number, tacho scaling and encoder lines per safety
 * slot, one picks the slipping and reference axes, and one shows the limit bits of a single axis.
 * Shared state sits in g, which holds a pointer to each open window, so showing an open page
 * raises it instead of building a second. Saving writes a section of the configuration store to
 * file, while downloading sends the safety slots to the controller; neither does the other's work.
 * Axis numbers are floats in the store but ints in g, so they are copied in on opening and copied
 * back before either operation.
 */
#include "operator/setup/safety/safety_pages.h"

#include <mutex>

#include "common/nwd_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

constexpr int kInspectMs = 250;
constexpr int kNetworkDirectNone = 0;
// Cannot collide with a real reading: refresh_inspect_axis_limits widens the state word through an
// unsigned 16-bit type, so real values lie in 0 to 65535.
constexpr int kNoStateShown = -999;
constexpr std::size_t kLabelChars = 128;

// The configuration command's flag that sends the network-direct record.
constexpr int kNwdSend = 1;

// Numbers and descs are laid out slot by slot, three columns to a slot, so slot 2, column 1 is
// entry 7. The controls get their descriptors by address, which is why the descriptors live in the
// page beside them. With EasySelect on, column 0 uses lists and toggles instead and entry 3 * slot
// stays unused.
struct SafetyPage : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  std::array<ui::Label, 3> headings;
  std::array<widgets::NumericDesc, 3 * kSafetySlots> descs{};
  std::array<widgets::CNumericEdit, 3 * kSafetySlots> numbers;
  std::array<widgets::ToggleDesc, kSafetySlots> toggles{};
  std::array<widgets::CMultiSelect, kSafetySlots> lists;
};

struct ReferencePage : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  std::array<widgets::ToggleDesc, 2> toggles{};
  std::array<widgets::CMultiSelect, 2> lists;
  widgets::CCheckBox correction;
  ui::Label note;
};

// The order here is the order of InspectTexts::columns, and inspect_column_text pairs the two by
// index, so both must change together.
constexpr std::array<const char*, 5> kInspectHeadings{"Limit 1", "Datum", "Limit 2", "Zero Pulse", "Tripped?"};

struct InspectPage : widgets::CDialogWindow {
  std::array<ui::Button, 1> buttons;
  ui::Label state;
  std::array<ui::Label, 5> headings;
  std::array<ui::Label, 5> values;
};

// The controls on the safety page point into safety.axis and the name tables, so this state has to
// outlast the windows.
struct Pages {
  SafetyPageState safety;
  widgets::CDialogWindow* safety_owner = nullptr;
  widgets::CDialogWindow* reference_owner = nullptr;
  widgets::CDialogWindow* inspect_owner = nullptr;
  std::vector<std::string> axis_names;     // "No Axis", then each soft axis
  std::vector<const char*> axis_name_ptrs;
  // The last state and axis put on display; a refresh that reads the same pair again changes
  // nothing.
  int shown_state = kNoStateShown;
  int shown_axis = -1;
  std::string state_text = "No Axis Assigned";
  std::array<std::string, 5> column_texts{"Closed", "Limit2", "Open", "ZM", "Engaged"};
};
Pages g;

// Falls back to 14 when the metrics give no positive height, so that page heights and row steps
// never collapse to zero.
int row_height() {
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r : 14;
}
int screen_width() {
  const int w = widgets::window_metrics().screen_width;
  return w > 0 ? w : 640;
}
bool in_run_state() { return runcontrol::job_i(runcontrol::jobf::kStatus) != 0; }
bool easy_select() { return storage::main_settings().EasySelect != 0; }

// Strips line ends from the tail only, so "X\r\n" becomes "X", and a name made of nothing but line
// ends becomes empty.
std::string shown_name(std::string name) {
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// The axis name table for a list whose first entry "No Axis" stores -1.
void fill_axis_names() {
  g.axis_names.assign(1, shell::kNoAxisName);
  const auto& names = shell::axis_tables().names;
  // A negative axis count is treated as zero, which leaves "No Axis" as the sole entry.
  const int axes = std::max(storage::main_settings().SoftAxes, 0);
  for (int a = 0; a < axes; ++a) {
    // Axes beyond the name table get a numbered name counted from 1. With three soft axes and two
    // names "X" and "Y", the list reads No Axis, X, Y, Axis 3.
    g.axis_names.push_back(a < static_cast<int>(names.size()) ? shown_name(names[static_cast<std::size_t>(a)])
                                                              : "Axis " + std::to_string(a + 1));
  }
  g.axis_name_ptrs.clear();
  // The pointers are collected in a second pass, once the strings are all in place. Taking c_str()
  // while the vector still grows would leave pointers to strings that a reallocation had moved.
  for (const std::string& n : g.axis_names) g.axis_name_ptrs.push_back(n.c_str());
}

// Binds a list straight to an int through value, so that int must live as long as the control. The
// callers pass fields of g.safety or of the configuration store, never locals.
void axis_list(widgets::CMultiSelect& list, widgets::ToggleDesc& desc, widgets::CDialogWindow& d, const char* label,
               const ui::Rect& r, int* value) {
  desc.value = value;
  desc.names = g.axis_name_ptrs.data();
  desc.count = static_cast<std::int32_t>(g.axis_name_ptrs.size());
  desc.active_at_run_time = 0;  // refused while a run is armed
  list.CreateInDialog(label, r, d, &desc, -1, -1, value, false);
}

void number_desc(widgets::NumericDesc& d, widgets::BoundNumber value, int digits, int decimals, bool negative,
                 float maximum) {
  // The number type follows from which kind of pointer the caller bound: an int target gives an
  // integer field, anything else a real one.
  d.number_type = value.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
  d.digits = digits;
  d.decimals = decimals;
  d.allow_negative = negative ? 1 : 0;
  d.has_maximum = 1;
  d.maximum = maximum;
  d.active_at_run_time = 1;
  d.value = value;
  // Comes last because it works on the descriptor as filled in above.
  widgets::number_format(d);
}

storage::ConfigRecords& config() { return storage::settings_state().config; }

void take_axis_numbers_from_store() {
  for (int i = 0; i < kSafetyEntries; ++i) {
    const float v = config().safety.axis[static_cast<std::size_t>(i)];
    // The range is tested before the cast, since converting a float that does not fit an int is
    // undefined. Fractions are cut towards zero, so 2.7 gives 2, while 1000, -3 and NaN fail the
    // test and become -1, no axis.
    g.safety.axis[static_cast<std::size_t>(i)] = v >= -1.0f && v < 1000.0f ? static_cast<int>(v) : -1;
  }
}
void put_axis_numbers_in_store() {
  for (int i = 0; i < kSafetyEntries; ++i) {
    config().safety.axis[static_cast<std::size_t>(i)] = static_cast<float>(g.safety.axis[static_cast<std::size_t>(i)]);
  }
}

void on_safety_save(widgets::CDialogWindow*, int) { save_axis_safety(); }
void on_safety_apply(widgets::CDialogWindow*, int) { download_axis_safety(); }
void on_reference_save(widgets::CDialogWindow*, int) { save_reference_axis(); }
void on_inspect_exit(widgets::CDialogWindow*, int) { close_inspect_axis_limits(); }
// Stops the timer however the window goes away; reset_safety_pages, for one, destroys it without
// passing through close_inspect_axis_limits.
void on_inspect_destroyed(int) {
  if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(shell::TIMER_AXIS_LIMITS);
}

// Sends one slot whole: the slot is emptied first so that the controller
// never works out an axis's board coefficients from a half-written pair;
// the axis goes last and makes it resend them from the new pair.
int send_slot(int slot, float axis, float tacho, float lines) {
  // Returns the first nonzero result and sends nothing further. A failure after this step
  // therefore leaves the slot emptied at the controller, and the caller has to send a complete set
  // again.
  if (const int s = link::ctl_set_safety_param(slot, -1.0f); s != 0) return s;
  if (const int s = link::ctl_set_safety_param(kSafetyTachoIndex + slot, tacho); s != 0) return s;
  if (const int s = link::ctl_set_safety_param(kSafetyLinesIndex + slot, lines); s != 0) return s;
  return link::ctl_set_safety_param(slot, axis);
}

}  // namespace

SafetyPageState& safety_page_state() { return g.safety; }

// Windows are destroyed before g is replaced, because their controls still point at the values and
// names held there.
void reset_safety_pages() {
  for (widgets::CDialogWindow* w : {g.safety_owner, g.reference_owner, g.inspect_owner}) {
    if (w != nullptr) w->destroy();
  }
  g = Pages{};
}

widgets::CDialogWindow* axis_safety_window() { return g.safety_owner; }
// Returns the control that was really built for the cell: the list for column 0 under EasySelect,
// otherwise a number field. Null means that the page is closed or the slot or column is out of
// range.
ui::Window* axis_safety_control(int slot, int column) {
  auto* d = static_cast<SafetyPage*>(g.safety_owner);
  if (d == nullptr || slot < 0 || slot >= kSafetySlots || column < 0 || column > 2) return nullptr;
  const auto k = static_cast<std::size_t>(slot);
  if (column == 0 && easy_select()) return &d->lists[k];
  return &d->numbers[3 * k + static_cast<std::size_t>(column)];
}
widgets::CDialogWindow* reference_axis_window() { return g.reference_owner; }
widgets::CDialogWindow* inspect_axis_limits_window() { return g.inspect_owner; }

void show_axis_safety_setup() {
  ui::beep(1440, 100);
  if (g.safety_owner != nullptr) {
    g.safety_owner->raise();
    return;
  }
  // Done only when a page is built. Reloading on a mere raise would overwrite axis numbers the
  // operator has typed but not yet saved or applied.
  take_axis_numbers_from_store();
  fill_axis_names();
  const int row = row_height();
  // Three columns, each as wide as its heading needs.
  int heading = 0;
  for (const char* t : {"Axis Number", "Tacho Scaling", "Encoder Lines"}) {
    heading = std::max(heading, ui::measure_text(widgets::window_metrics().dialog_font, t).width + 8);
  }
  // Takes the largest of a share of the screen, a floor of 300 and the room the headings need. On
  // a 1024 wide screen with headings of 110 that is max(400, 300, 330) = 400.
  const int width = std::max({screen_width() * 250 / 640, 300, 3 * heading});
  const int height = 8 * (row + 6) + 2 * row;
  auto made = std::make_unique<SafetyPage>();
  SafetyPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Axis Safety Setup", width, height, &g.safety_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_safety_save, 0);
  d->SetApplyCallback(on_safety_apply, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Save Safety Setups"},
      {"Apply", widgets::kCmdApply, "Accept Safety Setups"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 6, 6);
  const int third = width / 3;
  // Leaves room for the button row and a gap above the headings; with a row height of 14 the
  // headings start at 6 + 28 + 21 = 55.
  int top = 6 + row * 2 + row * 3 / 2;
  const std::array<const char*, 3> titles{easy_select() ? "Axis" : "Axis Number", "Tacho Scaling", "Encoder Lines"};
  for (int c = 0; c < 3; ++c) {
    widgets::create_label(d->headings[static_cast<std::size_t>(c)], *d,
                          ui::Rect{c * third, top, (c + 1) * third, top + row}, titles[static_cast<std::size_t>(c)],
                          ui::kAlignCentre);
  }
  // Tacho and encoder fields are bound directly to the store, so edits reach it at once, even if
  // the page is then left without saving. Only the axis column goes through g.safety.
  SafetyLimits& safety = config().safety;
  for (int i = 0; i < kSafetySlots; ++i) {
    const auto k = static_cast<std::size_t>(i);
    top += row + 6;
    const auto cell = [&](int c) { return ui::Rect{c * third + 4, top, (c + 1) * third - 4, top + row + 2}; };
    if (easy_select()) {
      axis_list(d->lists[k], d->toggles[k], *d, "", cell(0), &g.safety.axis[k]);
      (void)d->tool_tip().AddControlTip(d->lists[k], "Axis Number");
    } else {
      widgets::NumericDesc& a = d->descs[3 * k];
      number_desc(a, &g.safety.axis[k], 2, 0, true, 999);
      d->numbers[3 * k].CreateInDialog(cell(0), *d, &a, false);
      (void)d->tool_tip().AddControlTip(d->numbers[3 * k], "Axis Number");
    }
    widgets::NumericDesc& t = d->descs[3 * k + 1];
    // Tacho scaling may be negative and has two decimals, whereas encoder lines below are whole
    // numbers that may not be negative.
    number_desc(t, &safety.tacho[k], 2, 2, true, 999);
    d->numbers[3 * k + 1].CreateInDialog(cell(1), *d, &t, false);
    (void)d->tool_tip().AddControlTip(d->numbers[3 * k + 1], "Tacho Volts per 1000 RPM");
    widgets::NumericDesc& e = d->descs[3 * k + 2];
    number_desc(e, &safety.enc_lines[k], 4, 0, false, 9999);
    d->numbers[3 * k + 2].CreateInDialog(cell(2), *d, &e, false);
    (void)d->tool_tip().AddControlTip(d->numbers[3 * k + 2], "Encoder Lines per rev");
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

void save_axis_safety() {
  // With the page closed, g may still hold numbers from an earlier session of it, so the store is
  // read first and those leftovers are not written over it. The round trip also turns out-of-range
  // stored numbers into -1.
  if (g.safety_owner == nullptr) take_axis_numbers_from_store();
  put_axis_numbers_in_store();
  // Any result other than 1 counts as failure. The store in memory has already taken the new axis
  // numbers by then and keeps them.
  if (storage::config_dbf_io(storage::kSectionSafety, storage::kConfigWrite) != 1) {
    shell::error_box("Writing out the safety data failed\n");
    return;
  }
  if (log_verbosity() != 0) log_info("Writing out the safety data succeeded\n");
}

void download_axis_safety() {
  // Refused whenever the job status is nonzero, before anything in the store or the controller is
  // touched.
  if (in_run_state()) {
    shell::error_box(" Illegal runstate for downloading\n         axis safety data ");
    return;
  }
  // Without the page the store's axis numbers are the ones to send.
  if (g.safety_owner == nullptr) take_axis_numbers_from_store();
  // Changes the store in memory only; nothing reaches the file until save_axis_safety runs.
  put_axis_numbers_in_store();
  const SafetyLimits& safety = config().safety;
  for (int i = 0; i < kSafetySlots; ++i) {
    const auto k = static_cast<std::size_t>(i);
    SafetyPageState::Accepted& last = g.safety.accepted[k];
    if (send_slot(i, safety.axis[k], safety.tacho[k], safety.enc_lines[k]) == 0) {
      // Recorded only after all four sends of the slot succeeded, so it is always a complete set
      // that can be sent again when a later download fails.
      last = {safety.axis[k], safety.tacho[k], safety.enc_lines[k]};
      continue;
    }
    log_info("Error downloading safety data %d \n", i);
    // The controller keeps the slot it last took, never a mix of old and new.
    (void)send_slot(i, last.axis, last.tacho, last.lines);
    // The operator sees slots counted from 1 while the log above counts from 0. The loop then goes
    // on, so one failed slot does not hold back the others.
    shell::error_box("Error downloading safety data %d \nThe slot keeps its previous axis %d", i + 1,
                     static_cast<int>(last.axis));
  }
}

// The lock covers the three writes and the send, so other code that takes the same mutex cannot
// change the record halfway. The whole record goes out, with its other fields as they stand, and
// the send's result is returned.
int nwd_set_slippage_correction(int on, int slipping_axis, int reference_axis) {
  std::lock_guard<std::mutex> lock(link::nwd_mutex());
  auto& rec = link::link_state().nwd_dat;
  nwd::put32(rec, nwd::slippage_correction, on);
  nwd::put32(rec, nwd::slipping_axis, slipping_axis);
  nwd::put32(rec, nwd::reference_axis, reference_axis);
  return link::ctl_nwd_config(kNwdSend, rec.data());
}

void show_reference_axis_setup() {
  if (g.reference_owner != nullptr) {
    g.reference_owner->raise();
    return;
  }
  fill_axis_names();
  const int row = row_height();
  const int width = std::max(screen_width() * 250 / 640, 300);
  const int height = 11 * (row + 6);
  auto made = std::make_unique<ReferencePage>();
  ReferencePage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Reference Axis Setup", width, height, &g.reference_owner,
                                           0, nullptr) == nullptr) {
    return;
  }
  d->SetSaveCallback(on_reference_save, 0);
  // The controls below are bound to this store record itself, so there is no copy to write back
  // before saving.
  ReferenceAxis& r = config().reference;
  // Building the page hands the stored values to the controller, saved or not.
  (void)nwd_set_slippage_correction(r.slippage_correction, r.slipping_axis, r.reference_axis);
  const int bw = width / 4;
  widgets::create_button(d->buttons[0], *d, ui::Rect{10, 6, 10 + bw, 6 + 2 * row}, "Save", widgets::kCmdSave,
                         "Save Reference Axis Setups");
  widgets::create_button(d->buttons[1], *d, ui::Rect{width - 10 - bw, 6, width - 10, 6 + 2 * row}, "Exit",
                         widgets::kCmdExit, "Cancel the Dialog");
  int top = 6 + 2 * row;
  // Each call moves down two rows and returns the next strip, so the order of calls sets the
  // layout. With a row height of 14 the strips start at 62, 90, 118 and 146.
  const auto line = [&] {
    top += 2 * row;
    return ui::Rect{10, top, width - 10, top + row + 2};
  };
  axis_list(d->lists[0], d->toggles[0], *d, "Slipping Axis:  ", line(), &r.slipping_axis);
  (void)d->tool_tip().AddControlTip(d->lists[0], "Slipping motor axis");
  axis_list(d->lists[1], d->toggles[1], *d, "Reference Axis:  ", line(), &r.reference_axis);
  (void)d->tool_tip().AddControlTip(d->lists[1], "Reference encoder axis");
  d->correction.Create("Slippage Correction?:  ", line(), d, &r.slippage_correction, d->NextControlId(), false);
  (void)d->tool_tip().AddControlTip(d->correction, "Turn slippage correction on or off");
  widgets::create_label(d->note, *d, line(), "After saving, you must restart Tavix in order to apply these settings",
                        ui::kAlignCentre);
  d->show();
  d->raise();
  d->FinishBuild();
}

// Writes the section to file and sends nothing to the controller, which received values only when
// the page was built.
void save_reference_axis() {
  if (storage::config_dbf_io(storage::kSectionReferenceAxis, storage::kConfigWrite) != 1) {
    shell::error_box("Writing out the reference axis data failed\n");
    return;
  }
  if (log_verbosity() != 0) log_info("Writing out the reference axis data succeeded\n");
}

// Bits 1 to 3 are the three switches, bit 0 the trip, and a high byte of zero means the zero pulse
// is present. The sentence lists the switches from bit 3 down, the columns from bit 1 up: state 2
// reads "0  0  1  ZM 1  Engaged 0", with columns Open, Closed, Closed, Present, Engaged.
InspectTexts inspect_texts(int state, std::string_view axis_name) {
  const bool zero_pulse = (state & 0xFF00) == 0;
  char text[kLabelChars + 64];
  // The explicit precision is needed because a string_view need not end in a null; it also caps
  // the name at 64 characters.
  std::snprintf(text, sizeof text, "%.*s state is %d  %d  %d  ZM %d  Engaged %d ", static_cast<int>(std::min<std::size_t>(axis_name.size(), 64)),
                axis_name.data(), (state >> 3) & 1, (state >> 2) & 1, (state >> 1) & 1, zero_pulse ? 1 : 0, state & 1);
  InspectTexts t;
  t.state = std::string(text).substr(0, kLabelChars);
  t.columns = {(state & 2) != 0 ? "Open" : "Closed", (state & 4) != 0 ? "Open" : "Closed",
               (state & 8) != 0 ? "Open" : "Closed", zero_pulse ? "Present" : "Absent",
               (state & 1) != 0 ? "Tripped" : "Engaged"};
  return t;
}

// Prefers the axis selected in the numeric view, then the camera axis, then axis 0. The result is
// never negative, which lets the refresh use it as an index after checking only the upper bound.
int inspected_axis() {
  const int current = widgets::numeric_view().current_axis;
  if (current >= 0) return current;
  const int camera = link::axis_table_state().camera_axis;
  return camera >= 0 ? camera : 0;
}

void show_inspect_axis_limits() {
  if (g.inspect_owner != nullptr) {
    g.inspect_owner->raise();
    return;
  }
  // Forces the first successful refresh to fill the new labels, even if the axis state has not
  // changed since the page was last open.
  g.shown_state = kNoStateShown;
  if (log_verbosity() > 5) log_level(4, "Building the Inspect dialog box.\n");
  const int row = row_height();
  // Five columns, each as wide as its heading and its states need.
  int column_text = 0;
  for (const char* t : {"Limit 1", "Datum", "Limit 2", "Zero Pulse", "Tripped?", "Closed", "Limit2", "Open", "Engaged",
                        "Tripped"}) {
    column_text = std::max(column_text, ui::measure_text(widgets::window_metrics().dialog_font, t).width + 8);
  }
  const int width = std::max({screen_width() * 280 / 640, 360, 5 * column_text + 20});
  const int height = 6 * (row + 6) + row;
  auto made = std::make_unique<InspectPage>();
  InspectPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Inspect Axis Limits", width, height, &g.inspect_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->set_top_most(true);
  d->set_command(widgets::kCmdExit, on_inspect_exit, 0);
  d->SetDestroyCallback(on_inspect_destroyed, 0);
  static constexpr std::array<widgets::ButtonSpec, 1> kButtons{{{"Exit", widgets::kCmdExit, "Cancel the Dialog"}}};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 4, 6);
  // Puts back the placeholder texts, so a reopened page does not start with the readings of its
  // previous showing.
  g.state_text = "No Axis Assigned";
  g.column_texts = {"Closed", "Limit2", "Open", "ZM", "Engaged"};
  int top = 6 + 2 * row + 6;
  widgets::create_label(d->state, *d, ui::Rect{10, top, width - 10, top + row + 2}, g.state_text, ui::kAlignCentre);
  const int column = (width - 20) / 5;
  top += row + 10;
  for (std::size_t c = 0; c < 5; ++c) {
    const int left = 10 + static_cast<int>(c) * column;
    widgets::create_label(d->headings[c], *d, ui::Rect{left, top, left + column, top + row + 2}, kInspectHeadings[c],
                          ui::kAlignCentre);
    widgets::create_label(d->values[c], *d, ui::Rect{left, top + row + 6, left + column, top + 2 * row + 8},
                          g.column_texts[c], ui::kAlignCentre);
  }
  d->show();
  d->raise();
  d->FinishBuild();
  // Started last, once the labels exist, and not reached at all if the window failed to open.
  if (shell::CMainWindow* m = shell::main_window()) m->set_timer(shell::TIMER_AXIS_LIMITS, kInspectMs);
}

void refresh_inspect_axis_limits() {
  auto* d = static_cast<InspectPage*>(g.inspect_owner);
  const int axis = inspected_axis();
  std::int16_t word = 0;
  // Passes 1 when the NetworkDirect setting is 0, and 0 for every other value.
  const int small = storage::main_settings().NetworkDirect == kNetworkDirectNone ? 1 : 0;
  if (link::ctl_get_axis_state(small, axis, &word) != 0) {
    std::fprintf(stdout, "Error getting axis state axis %d \n", axis);
    // Leaves the shown texts, state and axis alone, so the next call simply tries again.
    return;
  }
  // Going through the unsigned type avoids sign extension: a word of 0xFF00 becomes 65280 and not
  // -256.
  const int state = static_cast<std::uint16_t>(word);
  // The axis is compared too, since two axes may share a state while the name in the text differs.
  // Returning here also limits the log to changes.
  if (state == g.shown_state && axis == g.shown_axis) return;
  const auto& names = shell::axis_tables().names;
  const std::string name = axis < static_cast<int>(names.size()) ? shown_name(names[static_cast<std::size_t>(axis)])
                                                                 : "Axis " + std::to_string(axis + 1);
  InspectTexts t = inspect_texts(state, name);
  g.state_text = std::move(t.state);
  g.column_texts = std::move(t.columns);
  log_info("Limits - %s \n", g.state_text.c_str());
  // The texts in g are updated even with no window open, so inspect_state_text and
  // inspect_column_text still give the latest reading.
  if (d != nullptr) {
    d->state.set_text(g.state_text);
    d->state.invalidate();
    for (std::size_t c = 0; c < 5; ++c) d->values[c].set_text(g.column_texts[c]);
  }
  g.shown_state = state;
  g.shown_axis = axis;
}

void close_inspect_axis_limits() {
  // The timer is stopped first and without regard to whether a window exists, so calling this with
  // the page closed does no more than that.
  if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(shell::TIMER_AXIS_LIMITS);
  if (g.inspect_owner != nullptr) g.inspect_owner->destroy();
}

std::string inspect_state_text() { return g.state_text; }

// The heading must match exactly, including the question mark in "Tripped?"; anything else gives
// an empty string. Until a refresh succeeds, the answers are placeholders such as "ZM".
std::string inspect_column_text(std::string_view heading) {
  for (std::size_t c = 0; c < kInspectHeadings.size(); ++c) {
    if (heading == kInspectHeadings[c]) return g.column_texts[c];
  }
  return {};
}

}  // namespace tavix::setup
