/*
 * Builds and runs the hand-held box setup dialog: the key grid and sticks, the force sticks and,
 * when that setting is on, a joystick tab. show_hhb_setup() switches the box off, loads the
 * profile and either refreshes the open page or has build() create it. The controls are bound by
 * pointer to the live setup, so edits land there, and Save, Apply and Reload act on the whole of
 * it. build() also sets a timer on the main window, and refresh_hhb_live_values() polls the inputs
 * and held keys. However the page goes, on_destroyed() stops the timer and gives the box its
 * former mode back.
 */
#include "operator/setup/common/setup_rules.h"
#include "operator/setup/box/hhbsetup_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/setup/box/hhbsetup_key_field.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/tab_ctrl.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"

namespace tavix::setup {

namespace {

constexpr int kGridRows = 6;
constexpr int kGridColumns = 5;
constexpr int kStickFields = 4;
constexpr int kJoystickValues = 8;
constexpr int kHidInputRows = 16;
constexpr int kHidButtons = 30;
// The "Name User" button and the set_command() call in build() must use the same number, or the
// button has no handler.
constexpr int kCmdNameUser = 10520;

// The function texts the page lists under "Allowed Keys:" (codes 0..27).
constexpr std::array<const char*, 28> kFunctionTexts{
    "A. Stop",       "B. Shift",       "C. Limit O/R",    "D. Goto",         "E. Shoot",        "F. Store",
    "G. Fwd Run",    "H. Back Run",    "I. Clear Job",    "J. Add Line",     "K. Shoot Slate",  "L. Fast",
    "M. Slow",       "N. Fwd Step",    "O. Bck Step",     "P. Turnover",     "Q. Back->1",      "R. Check Move",
    "S. Browse",     "T. Take",        "U. Store Goto 1", "V. Store Goto 2", "W. Store Goto 3", "X. Store Goto 4",
    "Y. Goto 1",     "Z. Goto 2",      "a. Goto 3",       "b. Goto 4"};

constexpr std::array<const char*, 2> kBankNames{" Normal Keys ", " Shift Keys "};
constexpr std::array<const char*, 2> kBoxTypes{"New Style", "Old Style"};

// The HID controller's input rows: label and where the row's settings sit.
struct InputRow {
  const char* label;
  int input;         // 0..11: the [12] arrays; -1 a rotation speed; -2 dial 4
  int rotation;      // 0..2 for the rotation-speed rows
  // May be true only for inputs 8 to 11, because bind_input_row() subtracts 8 to find the dial's
  // scaling slot.
  bool scale;
};
// A row's place here is also the number handed to hid_input_value() and the index of its controls,
// descriptors and live value. Moving a row therefore changes which input is asked for its live
// value.
constexpr std::array<InputRow, 14> kInputRows{{
    {"X Axis:   ", 0, 0, false},     {"Y Axis:   ", 1, 0, false},     {"Z Axis:   ", 2, 0, false},
    {"X Rotate:   ", 3, 0, false},   {"Y Rotate:   ", 4, 0, false},   {"Z Rotate:   ", 5, 0, false},
    {"XV Rotate:   ", -1, 0, false}, {"YV Rotate:   ", -1, 1, false}, {"ZV Rotate:   ", -1, 2, false},
    {"Slider 0:   ", 6, 0, false},   {"Dial 0:   ", 8, 0, true},      {"Dial 1:   ", 9, 0, true},
    {"Dial 2:   ", 10, 0, true},     {"Dial 3:   ", 11, 0, true},
}};

// A "Button" list that can be bound to the other bank's slot.
struct ButtonList : widgets::CMultiCombo {
  // The pointer is held twice, in the control and in its descriptor. Both are switched before
  // Reload(), so that the list and its descriptor keep naming the same slot.
  void bind(int* value) {
    value_ = value;
    if (desc_ != nullptr) desc_->value = value;
    Reload();
  }
};

// The scale field is created for the dial rows alone; test created() before using it, as
// refresh_hhb_page_for_user() does.
struct InputControls {
  widgets::CMultiSelect drives;
  widgets::CCheckBox invert, position, log;
  widgets::CNumericEdit deadband, scale, live;
};

// Owns the controls of the page, so they go when the window is destroyed. The data they are bound
// to lies outside, in the live setup and in the globals below. The third entry of pages and the
// joystick controls stay uncreated when that tab is left out.
struct HhbPage : widgets::CDialogWindow {
  ui::Button reload;
  std::array<ui::Button, 3> buttons;  // Save, Apply, Exit
  widgets::CMultiSelect user;
  ui::Button name_user;
  widgets::CTavixTabCtrl tabs;
  std::array<shell::CTavixWnd, 3> pages;
  // "HHB"
  widgets::CMultiSelect box_type;
  ui::Label stick_heading;
  std::array<widgets::CNumericEdit, kStickFields> sticks;
  std::array<ui::Label, kStickFields> stick_marks;
  widgets::CToggleButton key_bank;
  std::array<CAlNumBut, kHhbKeys> keys;
  ui::Label values_heading;
  std::array<widgets::CNumericEdit, kJoystickValues> values;
  ui::Label allowed_keys;
  std::array<ui::Label, 36> key_texts;
  ui::Label allowed_axes;
  // The number of labels follows the axis count. Each is allocated on its own so that it keeps its
  // address when the vector grows.
  std::vector<std::unique_ptr<ui::Label>> axis_texts;
  // "Force Sticks"
  ui::Label force_heading;
  std::array<ui::Label, kHhbForceSticks> force_labels;
  std::array<widgets::CNumericEdit, kHhbForceSticks> force;
  std::array<widgets::CNumericEdit, kHhbForceSticks> force_values;
  // "Joystick"
  ui::ScrollView scroll;
  widgets::CCheckBox creep, zoom, shift_store;
  widgets::CNumericEdit min_speed;
  std::array<ui::Label, 5> column_heads;
  std::array<InputControls, kInputRows.size()> inputs;
  widgets::CToggleButton button_bank;
  std::array<ButtonList, kHidButtons> hid_buttons;
  std::array<widgets::CNumericEdit, kHidButtons> hid_button_values;
};

// Outlives the page: the last tab and the chosen key banks are found here again at the next
// opening.
HhbSetupState g_state{};
HhbSetupServices g_services{};
widgets::CDialogWindow* g_owner = nullptr;
CAlNumBut::Context g_key_context{};
// Descriptors the controls keep pointers to, alive while the page is.
widgets::ToggleDesc g_user_desc{}, g_type_desc{}, g_bank_desc{}, g_button_bank_desc{};
std::array<const char*, storage::HhbProfiles::kProfiles> g_user_name_ptrs{};
std::array<widgets::NumericDesc, kStickFields> g_stick_descs{};
std::array<widgets::NumericDesc, kHhbForceSticks> g_force_descs{}, g_force_value_descs{};
std::array<widgets::NumericDesc, kJoystickValues> g_value_descs{};
// Sixteen slots, of which the fourteen rows of kInputRows use 0 to 13.
std::array<std::int32_t, kHidInputRows> g_hid_live{};
std::array<std::int32_t, kHidButtons> g_hid_button_live{};
widgets::NumericDesc g_min_speed_desc{};
std::array<widgets::NumericDesc, kInputRows.size()> g_deadband_descs{}, g_scale_descs{}, g_live_descs{};
std::array<widgets::NumericDesc, kHidButtons> g_button_value_descs{};
std::array<widgets::ToggleDesc, kInputRows.size()> g_drive_descs{};
std::array<widgets::ToggleDesc, kHidButtons> g_button_descs{};
// "None", "HHB Speed", "Head Select", then each axis' name.
std::vector<std::string> g_axis_choice_names;
std::vector<const char*> g_axis_choice_ptrs;
std::vector<const char*> g_button_function_ptrs{"None"};

// The cast holds because g_owner is set only by build(), which opens an HhbPage. It gives null
// while no page is open, and callers have to test for that.
HhbPage* page() { return static_cast<HhbPage*>(g_owner); }

// The linked configuration's count comes first and the stored SoftAxes is the fallback: 0
// configured and SoftAxes 6 give 6. A negative setting becomes 0, so loops over the axes simply do
// not run.
int axes() {
  const int n = link::link_state().settings.configured_axes;
  return n > 0 ? n : std::max(0, storage::main_settings().SoftAxes);
}

// Index 3 without a name becomes "Axis 4". Trailing blanks and line ends are cut, which also lets
// fill_axis_choice_names() compare two results as equal text.
std::string axis_name(int a) {
  const auto& names = shell::axis_tables().names;
  std::string n = a >= 0 && static_cast<std::size_t>(a) < names.size() ? names[static_cast<std::size_t>(a)]
                                                                         : "Axis " + std::to_string(a + 1);
  while (!n.empty() && (n.back() == '\n' || n.back() == ' ')) n.pop_back();
  return n;
}

// The first head's six axes under the multi-head model.
constexpr std::array<const char*, 6> kMultiHeadNames{"Multi 1 - Pan",    "Multi 1 - Tilt",   "Multi 1 - Focus",
                                                     "Multi 1 - Axis 4", "Multi 1 - Axis 5", "Multi 1 - Axis 6"};
constexpr std::size_t kChoiceNameLen = 40;

// The three fixed choices take places 0 to 2, so axis a stands at a + 3: axis index 1 is choice 4.
// Under the multi-head model an axis whose name matches one of the first head's axes gets that
// role in brackets; the first match ends the search.
void fill_axis_choice_names() {
  g_axis_choice_names = {"None", "HHB Speed", "Head Select"};
  const bool multi_head = storage::main_settings().KineModel == "MVIRUDAVA";
  const shell::HhbState& h = shell::hhb_state();
  for (int a = 0; a < axes(); ++a) {
    std::string n = axis_name(a);
    if (multi_head) {
      for (std::size_t k = 0; k < kMultiHeadNames.size(); ++k) {
        const int head_axis = h.head_axis_table[k][0];
        if (head_axis >= 0 && axis_name(head_axis) == n) {
          n += " (" + std::string(kMultiHeadNames[k]) + ")";
          break;
        }
      }
    }
    // Each entry holds 40 characters with its terminator.
    if (n.size() > kChoiceNameLen - 1) n.resize(kChoiceNameLen - 1);
    g_axis_choice_names.push_back(n);
  }
  // The pointers are collected after the last name is in. Taken earlier, they could dangle,
  // because a growing vector moves its strings.
  g_axis_choice_ptrs.clear();
  for (const std::string& s : g_axis_choice_names) g_axis_choice_ptrs.push_back(s.c_str());
}

void repaint_keys() {
  HhbPage* d = page();
  if (d == nullptr) return;
  for (CAlNumBut& k : d->keys) k.invalidate();
}

std::int16_t on_key_bank(int state, int) {
  if (state == 1) {
    // Stop, shift and the limit override also work with shift held.
    Keypad& k = hhb_keypad();
    // The copy replaces whatever the shift bank held at that key. It is made when the page
    // switches to the shift bank, so a change to codes 0 to 2 in the normal bank reaches the shift
    // bank at the next switch.
    for (std::size_t e = 0; e < kHhbKeys; ++e) {
      if (k.kind(0, e) == Keypad::kKeyFunction && k.value(0, e) >= 0 && k.value(0, e) <= 2) {
        k.entries[1][e] = k.entries[0][e];
      }
    }
  }
  repaint_keys();
  return 0;
}

// Points the thirty lists at the normal or the shift slots of the live map. The descriptors are
// switched even if the joystick tab was not built; the controls are touched only once created.
void bind_button_lists(int bank) {
  HhbPage* d = page();
  JoystickMap& m = hhb_live().joystick_map;
  for (std::size_t n = 0; n < kHidButtons; ++n) {
    g_button_descs[n].value = bank == 1 ? &m.shift_buttons[n] : &m.buttons[n];
    if (d != nullptr && d->hid_buttons[n].created()) d->hid_buttons[n].bind(g_button_descs[n].value);
  }
}

std::int16_t on_button_bank(int state, int) {
  bind_button_lists(state);
  return 0;
}

int on_user_change(int, int value) {
  on_hhb_user_selected(value);
  return 0;
}
int on_type_change(int, int value) {
  show_hhb_type_keys(value);
  return 0;
}

void on_save(widgets::CDialogWindow*, int) { save_hhb_setup(); }
void on_apply(widgets::CDialogWindow*, int) {
  // A refusal leaves the live edits in place and the page open; nothing is sent.
  if (!may_download("HHB Setups")) return;
  download_hhb_setup();
  HhbPage* d = page();
  if (d != nullptr) d->invalidate();
}
// The controls keep showing their old contents until told to read the live data again, hence the
// refresh after the reset.
void on_reset(widgets::CDialogWindow* w, int) {
  reset_hhb_setup(w);
  refresh_hhb_page_for_user();
}
void on_exit(widgets::CDialogWindow*, int) { close_hhb_setup(); }
void on_name_user(widgets::CDialogWindow*, int) { rename_hhb_user(); }

// The page went away by any road: the box gets its mode back.
void on_destroyed(int) {
  // The open flag makes this run once per opening, though both the destroy callback and
  // close_hhb_setup() can lead here. It is cleared first, so a second call returns at once and
  // cannot set the box mode again.
  HhbSetupState& s = g_state;
  if (!s.open) return;
  s.open = false;
  shell::hhb_state().setup_page_holds_buttons = false;
  if (ui::Window* main = g_services.main_window ? g_services.main_window() : nullptr) {
    main->kill_timer(shell::TIMER_HHB_SETUP);
  }
  if (g_services.set_box_mode) g_services.set_box_mode(s.saved_box_mode);
  // The drive lists' descriptors point into these names, so they are dropped here, when the page
  // goes, and not while it is in use.
  g_axis_choice_names.clear();
  g_axis_choice_ptrs.clear();
}

// Returned by value: the caller stores it in one of the global descriptors, because the control
// keeps a pointer to it. Limits are not set here and are added by the caller where they apply.
widgets::NumericDesc integer_desc(int digits, bool negative, int* value, bool read_only) {
  widgets::NumericDesc d{};
  d.number_type = widgets::kNumInteger;
  d.digits = digits;
  d.decimals = 0;
  d.allow_negative = negative ? 1 : 0;
  d.value = widgets::BoundNumber(value);
  d.read_only = read_only ? 1 : 0;
  d.active_at_run_time = 1;
  widgets::number_format(d);
  return d;
}

void make_field(widgets::CNumericEdit& f, shell::CTavixWnd& p, const ui::Rect& r, widgets::NumericDesc* desc) {
  f.Create(r, &p, p.NextControlId(), desc, false);
  if (desc->read_only != 0) f.SetReadOnly(true);
}

void label(ui::Label& l, ui::Window& p, int id, const ui::Rect& r, const std::string& text, unsigned align) {
  l.create(&p, r, id, text);
  l.set_alignment(align);
  l.set_font(widgets::window_metrics().dialog_font);
  l.show();
}

// Lays out three equal columns with gaps of 8. A width of 330 gives columns of 100 that start at
// 8, 116 and 224, the last ending at 324. Control heights are 1.7 rows, rounded down: 23 for a row
// of 14.
void build_hhb_tab(HhbPage* d, shell::CTavixWnd& p, int width, int row) {
  const int u = row * 17 / 10;
  const int column = (width - 30) / 3;
  int top = 6;
  g_type_desc = widgets::ToggleDesc{};
  g_type_desc.value = &hhb_live().box_type;
  g_type_desc.count = 2;
  g_type_desc.names = kBoxTypes.data();
  d->box_type.Create("HHB Type:   ", ui::Rect{8, top, 8 + column, top + u}, &p, &g_type_desc, p.NextControlId(), 0,
                     &hhb_live().box_type, false);
  d->box_type.SetOnChange(on_type_change);
  (void)d->tool_tip().AddControlTip(d->box_type, "Select which type of HHB you want to configure");
  top += u + 4;
  label(d->stick_heading, p, p.NextControlId(), ui::Rect{8, top, 8 + column, top + u}, "Joystick Assignments",
        ui::kAlignCentre);
  // Two sticks: each one's first field above " | ", its second left of " ---- ".
  const int fw = column / 5;
  top += u + 2;
  Keypad& k = hhb_keypad();
  for (int s = 0; s < 2; ++s) {
    const int left = 8 + s * (column / 2);
    for (int f = 0; f < 2; ++f) {
      // Stick 0 has fields 0 and 1, stick 1 has fields 2 and 3. Each is bound straight to the
      // value half of its entry in bank 0, so these numbers do not pass through store_key() and
      // its checks; the limits of -16 and 16 stand in the descriptor.
      const int n = s * 2 + f;
      g_stick_descs[static_cast<std::size_t>(n)] =
          integer_desc(2, true, &k.entries[0][static_cast<std::size_t>(kHhbFirstStickEntry + n)][1], false);
      auto& desc = g_stick_descs[static_cast<std::size_t>(n)];
      desc.has_maximum = 1;
      desc.maximum = 16;
      desc.has_minimum = 1;
      desc.minimum = -16;
      const ui::Rect r = f == 0 ? ui::Rect{left + fw, top, left + 2 * fw, top + u}
                                : ui::Rect{left, top + u + 2, left + fw, top + 2 * u + 2};
      make_field(d->sticks[static_cast<std::size_t>(n)], p, r, &desc);
      (void)d->tool_tip().AddControlTip(d->sticks[static_cast<std::size_t>(n)], "Joysticks");
      const ui::Rect mark = f == 0 ? ui::Rect{left + fw, top + u + 2, left + 2 * fw, top + 2 * u + 2}
                                   : ui::Rect{left + fw, top + 2 * u + 4, left + 2 * fw, top + 3 * u + 4};
      label(d->stick_marks[static_cast<std::size_t>(n)], p, p.NextControlId(), mark, f == 0 ? " | " : " ---- ",
            ui::kAlignCentre);
    }
  }
  top += 3 * u + 8;
  g_bank_desc = widgets::ToggleDesc{};
  g_bank_desc.value = &g_state.key_bank;
  g_bank_desc.count = 2;
  g_bank_desc.names = kBankNames.data();
  g_bank_desc.active_at_run_time = 1;
  g_bank_desc.callback = on_key_bank;
  d->key_bank.Create(ui::Rect{8, top, 8 + column, top + u}, &p, &g_bank_desc);
  (void)d->tool_tip().AddControlTip(d->key_bank, "Toggles between Normal Keys & Shift Keys");
  top += u + 6;
  // The cells follow the bank through this pointer, so switching banks needs no more than a
  // repaint. The axis limit used by store_key() is taken here, as the page is built.
  g_key_context.bank = &g_state.key_bank;
  g_key_context.axes = axes();
  g_key_context.background = d->back_colour();
  const int kw = column / kGridColumns;
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      // Keys are numbered along the rows: row 2, column 3 is key 13. key_matrix_bits() splits the
      // number the same way, so both must change together.
      const int n = r * kGridColumns + c;
      CAlNumBut& key = d->keys[static_cast<std::size_t>(n)];
      (void)key.Create(ui::Rect{8 + c * kw, top + r * (u + 2), 8 + (c + 1) * kw - 2, top + r * (u + 2) + u}, &p,
                       p.NextControlId(), n, &g_key_context);
      key.set_tool_tip("Function (Letter) or Motion (Number) Key");
      key.show();
    }
  }
  // Second column: the live stick values.
  const int mid = 16 + column;
  int vt = 6;
  label(d->values_heading, p, p.NextControlId(), ui::Rect{mid, vt, mid + column, vt + u}, "Joystick Values",
        ui::kAlignCentre);
  vt += u + 4;
  // Two columns of four read-only fields: value 5 stands in the second column, second line. They
  // show g_state.joystick_values, which refresh_hhb_live_values() fills.
  for (int i = 0; i < kJoystickValues; ++i) {
    g_value_descs[static_cast<std::size_t>(i)] = integer_desc(3, true, &g_state.joystick_values[static_cast<std::size_t>(i)], true);
    const int left = mid + (i / 4) * (column / 2);
    const int t = vt + (i % 4) * (u + 2);
    make_field(d->values[static_cast<std::size_t>(i)], p, ui::Rect{left, t, left + column / 2 - 6, t + u},
               &g_value_descs[static_cast<std::size_t>(i)]);
  }
  vt += 4 * (u + 2) + 6;
  label(d->allowed_axes, p, p.NextControlId(), ui::Rect{mid, vt, mid + column, vt + u}, "Allowed Axes:",
        ui::kAlignLeft);
  vt += u;
  d->axis_texts.clear();
  // Two axes to a line: axis index 3 goes to the right half of the second line.
  for (int a = 0; a < axes(); ++a) {
    // A 32-character text: long names are cut.
    std::string t = std::to_string(a + 1) + ". " + axis_name(a);
    if (t.size() > 31) t.resize(31);
    auto l = std::make_unique<ui::Label>();
    label(*l, p, p.NextControlId(), ui::Rect{mid + (a % 2) * (column / 2), vt + (a / 2) * row,
                                              mid + (a % 2 + 1) * (column / 2), vt + (a / 2 + 1) * row},
          t, ui::kAlignLeft);
    d->axis_texts.push_back(std::move(l));
  }
  // Third column: the function texts (the last 8 codes have none).
  const int right = 24 + 2 * column;
  label(d->allowed_keys, p, p.NextControlId(), ui::Rect{right, 6, right + column, 6 + u}, "Allowed Keys:",
        ui::kAlignLeft);
  for (std::size_t i = 0; i < d->key_texts.size(); ++i) {
    const std::string t = i < kFunctionTexts.size() ? kFunctionTexts[i] : "";
    const int c = static_cast<int>(i) / 18;
    const int r = static_cast<int>(i) % 18;
    label(d->key_texts[i], p, p.NextControlId(),
          ui::Rect{right + c * (column / 2), 8 + u + r * row, right + (c + 1) * (column / 2), 8 + u + (r + 1) * row},
          t, ui::kAlignLeft);
  }
}

// One line per force stick: its number, the axis it drives and its live value. The axis fields are
// bound to the live stick table and take from minus to plus the axis count; the value fields are
// read-only and filled by the polling.
void build_force_tab(HhbPage* d, shell::CTavixWnd& p, int width, int row) {
  const int u = row * 17 / 10;
  label(d->force_heading, p, p.NextControlId(), ui::Rect{8, 6, width / 2, 6 + u}, "Axis Number", ui::kAlignCentre);
  auto& sticks = hhb_force_sticks();
  for (int k = 0; k < kHhbForceSticks; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int top = 8 + u + k * (row + 4);
    label(d->force_labels[i], p, p.NextControlId(), ui::Rect{8, top, 48, top + row + 2}, std::to_string(k + 1) + ".",
          ui::kAlignRight);
    g_force_descs[i] = integer_desc(2, true, &sticks[i], false);
    g_force_descs[i].has_maximum = 1;
    g_force_descs[i].maximum = static_cast<float>(axes());
    g_force_descs[i].has_minimum = 1;
    g_force_descs[i].minimum = -static_cast<float>(axes());
    make_field(d->force[i], p, ui::Rect{56, top, 56 + width / 6, top + row + 2}, &g_force_descs[i]);
    (void)d->tool_tip().AddControlTip(d->force[i], "Axis to be controlled by this grip stick");
    g_force_value_descs[i] = integer_desc(3, true, &g_state.force_values[i], true);
    make_field(d->force_values[i], p, ui::Rect{64 + width / 6, top, 64 + width / 3, top + row + 2},
               &g_force_value_descs[i]);
  }
}

// Finds the settings behind one row. Rows with an input number use the general arrays, the others
// the rotation-speed arrays. scale stays null except for the dials, where input 10 gives
// dial_scaling[2]; the caller takes null to mean that the row has no scale field.
void bind_input_row(std::size_t n, JoystickMap& m, int*& drives, int*& invert, int*& position, int*& log,
                    int*& deadband, float*& scale) {
  const InputRow& r = kInputRows[n];
  scale = nullptr;
  if (r.input >= 0) {
    const auto i = static_cast<std::size_t>(r.input);
    drives = &m.drives[i];
    invert = &m.invert[i];
    position = &m.position[i];
    log = &m.log[i];
    deadband = &m.deadband[i];
    if (r.scale) scale = &m.dial_scaling[i - 8];
  } else {
    const auto i = static_cast<std::size_t>(r.rotation);
    drives = &m.rot_speed_drives[i];
    invert = &m.rot_speed_invert[i];
    position = &m.rot_speed_position[i];
    log = &m.rot_speed_log[i];
    deadband = &m.rot_speed_deadband[i];
  }
}

// The controls are children of the scroll view, so their ids are numbered by hand: 1 to 4 for the
// settings on top, then upward from 10. Keep new ids out of both runs.
void build_joystick_tab(HhbPage* d, shell::CTavixWnd& p, int width, int height, int row) {
  const int u = row * 17 / 10;
  d->scroll.create(&p, ui::Rect{0, 0, width - 16, height}, p.NextControlId());
  d->scroll.set_total_size(ui::Size{width - 40, 59 * row});
  d->scroll.show();
  ui::Window& s = d->scroll;
  JoystickMap& m = hhb_live().joystick_map;
  int top = 6;
  const int half = (width - 60) / 2;
  d->creep.Create("Use Creep:   ", ui::Rect{8, top, 8 + half, top + u}, &s, &m.use_creep, 1, false);
  d->zoom.Create("Pan/Tilt Speed Responds to Zoom:   ", ui::Rect{16 + half, top, 16 + 2 * half, top + u}, &s,
                 &m.speed_follows_zoom, 2, false);
  top += u + 4;
  g_min_speed_desc = integer_desc(3, false, &m.min_hhb_percent, false);
  std::snprintf(g_min_speed_desc.label, sizeof g_min_speed_desc.label, "Min HHB %%:");
  g_min_speed_desc.has_minimum = 1;
  g_min_speed_desc.minimum = 1;
  g_min_speed_desc.has_maximum = 1;
  g_min_speed_desc.maximum = 100;
  d->min_speed.Create(ui::Rect{8, top, 8 + half, top + u}, &s, 3, &g_min_speed_desc, false);
  (void)d->tool_tip().AddControlTip(d->min_speed, "Minimum Percentage of HHB speed (Min: 1, Max: 100)");
  d->shift_store.Create("Hold SHIFT to store Positions:   ", ui::Rect{16 + half, top, 16 + 2 * half, top + u}, &s,
                        &m.shift_stores_positions, 4, false);
  top += u + 6;
  const int lw = width / 6, cw = width / 14;
  constexpr std::array<const char*, 5> kHeads{"Invert", "Position", "Log", "Deadband", "Scale"};
  int id = 10;
  for (std::size_t h = 0; h < kHeads.size(); ++h) {
    label(d->column_heads[h], s, id++, ui::Rect{8 + lw + static_cast<int>(h) * cw, top, 8 + lw + static_cast<int>(h + 1) * cw, top + u},
          kHeads[h], ui::kAlignCentre);
  }
  top += u + 2;
  for (std::size_t n = 0; n < kInputRows.size(); ++n) {
    InputControls& c = d->inputs[n];
    // The pointers are given to the controls, which read and write the live map through them. They
    // must point into that map and not at locals.
    int *drives = nullptr, *invert = nullptr, *position = nullptr, *log = nullptr, *deadband = nullptr;
    float* scale = nullptr;
    bind_input_row(n, m, drives, invert, position, log, deadband, scale);
    g_drive_descs[n] = widgets::ToggleDesc{};
    g_drive_descs[n].value = drives;
    g_drive_descs[n].count = static_cast<std::int32_t>(g_axis_choice_ptrs.size());
    g_drive_descs[n].names = g_axis_choice_ptrs.data();
    const int t = top + static_cast<int>(n) * (u + 2);
    c.drives.Create(kInputRows[n].label, ui::Rect{8, t, 8 + lw, t + u}, &s, &g_drive_descs[n], id++, 0, drives, false);
    c.invert.CreatePlain("", ui::Rect{8 + lw, t, 8 + lw + cw, t + u}, &s, invert, id++);
    c.position.CreatePlain("", ui::Rect{8 + lw + cw, t, 8 + lw + 2 * cw, t + u}, &s, position, id++);
    c.log.CreatePlain("", ui::Rect{8 + lw + 2 * cw, t, 8 + lw + 3 * cw, t + u}, &s, log, id++);
    g_deadband_descs[n] = integer_desc(4, false, deadband, false);
    c.deadband.Create(ui::Rect{8 + lw + 3 * cw, t, 8 + lw + 4 * cw, t + u}, &s, id++, &g_deadband_descs[n], false);
    if (scale != nullptr) {
      widgets::NumericDesc& sd = g_scale_descs[n];
      // Scales are real numbers with four decimals and may be negative; there is a maximum but no
      // minimum.
      sd = widgets::NumericDesc{};
      sd.number_type = widgets::kNumReal;
      sd.digits = 3;
      sd.decimals = 4;
      sd.allow_negative = 1;
      sd.has_maximum = 1;
      sd.maximum = 9999;
      sd.value = widgets::BoundNumber(scale);
      widgets::number_format(sd);
      c.scale.Create(ui::Rect{8 + lw + 4 * cw, t, 8 + lw + 5 * cw, t + u}, &s, id++, &sd, false);
    }
    g_live_descs[n] = integer_desc(4, true, &g_hid_live[n], true);
    c.live.Create(ui::Rect{8 + lw + 5 * cw + 4, t, 8 + lw + 6 * cw, t + u}, &s, id++, &g_live_descs[n], false);
    c.live.SetReadOnly(true);
  }
  top += static_cast<int>(kInputRows.size()) * (u + 2) + 6;
  g_button_bank_desc = widgets::ToggleDesc{};
  g_button_bank_desc.value = &g_state.joystick_button_bank;
  g_button_bank_desc.count = 2;
  g_button_bank_desc.names = kBankNames.data();
  g_button_bank_desc.active_at_run_time = 1;
  g_button_bank_desc.callback = on_button_bank;
  d->button_bank.Create(ui::Rect{8, top, 8 + half, top + u}, &s, &g_button_bank_desc);
  top += u + 4;
  for (std::size_t n = 0; n < kHidButtons; ++n) {
    g_button_descs[n] = widgets::ToggleDesc{};
    // The bank choice is kept from the last opening, so the lists must start with the matching
    // slots; on_button_bank() comes into play when the toggle is used.
    g_button_descs[n].value = g_state.joystick_button_bank == 1 ? &m.shift_buttons[n] : &m.buttons[n];
    g_button_descs[n].count = static_cast<std::int32_t>(g_button_function_ptrs.size());
    g_button_descs[n].names = g_button_function_ptrs.data();
    g_button_descs[n].active_at_run_time = 1;
    char text[24];
    std::snprintf(text, sizeof text, "Button %02d:   ", static_cast<int>(n + 1));
    const int t = top + static_cast<int>(n) * (u + 2);
    d->hid_buttons[n].Create(text, ui::Rect{8, t, 8 + half, t + u}, &s, &g_button_descs[n], id++, 0,
                             g_button_descs[n].value, false);
    g_button_value_descs[n] = integer_desc(3, true, &g_hid_button_live[n], true);
    d->hid_button_values[n].Create(ui::Rect{12 + half, t, 12 + half + cw, t + u}, &s, id++, &g_button_value_descs[n],
                                   false);
    d->hid_button_values[n].SetReadOnly(true);
  }
}

// Creates the window first and the tabs after it, because the tab contents take their size, parent
// and ids from what exists by then. The raw pointer d is used for the rest, as ownership passes to
// OpenCentered().
void build(int width, int height) {
  const auto started = std::chrono::steady_clock::now();
  // Logs the time since the start at eight numbered steps, when the Developer setting is on. The
  // "line" it prints is the step number.
  const auto developer_line = [&](int line) {
    if (!storage::main_settings().Developer) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log_info("To line %d took %d ms \n", line, static_cast<int>(ms));
  };
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  auto made = std::make_unique<HhbPage>();
  HhbPage* d = made.get();
  // Has to come before build_hhb_tab(), which copies the dialog's background colour for the key
  // cells.
  if (storage::main_settings().TavixColour) d->SetBackColour(ui::rgb(0, 140, 0));
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Hand Held Box Setup", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    // The page was moved into the call, so d must not be used on this path. show_hhb_setup() sees
    // that g_owner is null and undoes the switching off of the box.
    return;
  }
  developer_line(1);
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetExitCallback(on_exit);
  d->SetExtra1Callback(on_reset, 0);
  d->set_command(kCmdNameUser, on_name_user, 0);
  d->SetDestroyCallback(on_destroyed, 0);
  const int u = row * 2;
  const int bw = (width - 60) / 7;
  widgets::create_button(d->reload, *d, ui::Rect{8, 6, 8 + bw, 6 + u}, "Reload", widgets::kCmdExtra1,
                         "Reload Default Settings from disk");
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Save", widgets::kCmdSave, "Saves the HHB setups to disk"},
      {"Apply", widgets::kCmdApply, "Applies the HHB Setups"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    const int left = 16 + bw + static_cast<int>(i) * (bw + 8);
    widgets::create_button(d->buttons[i], *d, ui::Rect{left, 6, left + bw, 6 + u}, kButtons[i].label,
                           kButtons[i].command, kButtons[i].tip);
  }
  developer_line(2);
  storage::HhbProfiles& prof = storage::settings_state().hhb;
  storage::init_hhb_user_names(prof);
  // These point at the name buffers themselves. A rename writes into the same buffers, so the
  // selector needs only a Reload() to show it.
  for (std::size_t n = 0; n < g_user_name_ptrs.size(); ++n) g_user_name_ptrs[n] = prof.user_names[n].data();
  g_user_desc = widgets::ToggleDesc{};
  g_user_desc.value = &hhb_user();
  g_user_desc.count = storage::HhbProfiles::kProfiles;
  g_user_desc.names = g_user_name_ptrs.data();
  const int ul = 40 + 4 * (bw + 8);
  // "Name User" keeps the width its text needs; the user selector gives it up.
  const int name_left =
      std::min(ul + 2 * bw + 8, width - 8 - ui::measure_text(widgets::window_metrics().dialog_font, "Name User").width - 12);
  d->user.CreateInDialog("User:  ", ui::Rect{ul, 6, name_left - 8, 6 + u}, *d, &g_user_desc, d->NextControlId(), 0,
                         &hhb_user(), false);
  d->user.SetOnChange(on_user_change);
  (void)d->tool_tip().AddControlTip(d->user, "Select User Settings required");
  widgets::create_button(d->name_user, *d, ui::Rect{name_left, 6, width - 8, 6 + u}, "Name User", kCmdNameUser,
                         "Name a User configuration");
  developer_line(3);
  const int tabs_top = 14 + u;
  const ui::Rect area{6, tabs_top, width - 6, height - 6};
  d->tabs.create(d, area, 300);
  const bool joystick = storage::main_settings().Joystick;
  static constexpr std::array<const char*, 3> kTitles{"HHB", "Force Sticks", "Joystick"};
  // Without the joystick setting the third page is never added, and for that reason other
  // functions look at page_count() before they touch its controls.
  const std::size_t tab_count = joystick ? 3 : 2;
  for (std::size_t i = 0; i < tab_count; ++i) {
    (void)d->tabs.AddPage(kTitles[i], area, &d->pages[i], 301 + static_cast<int>(i), false);
  }
  d->tabs.show();
  const int inner_w = width - 12;
  // The page's own height, known once AddPage() has placed it, sets the height of the joystick
  // tab's scroll view.
  const int inner_h = d->pages[0].rect().bottom - d->pages[0].rect().top;
  build_hhb_tab(d, d->pages[0], inner_w, row);
  developer_line(4);
  build_force_tab(d, d->pages[1], inner_w, row);
  developer_line(5);
  if (joystick) build_joystick_tab(d, d->pages[2], inner_w, inner_h, row);
  developer_line(6);
  // Hides the keys the chosen type lacks; the cells have to exist by now.
  show_hhb_type_keys(hhb_live().box_type);
  // The remembered tab may no longer exist: a last tab of 2 with two tabs becomes 1.
  const int tab = std::clamp(g_state.last_tab, 0, static_cast<int>(tab_count) - 1);
  d->tabs.set_current(tab);
  d->tabs.on_tab_changed(tab);
  developer_line(7);
  if (ui::Window* main = g_services.main_window ? g_services.main_window() : nullptr) {
    // The timer belongs to the main window and would run on after the page, so on_destroyed() has
    // to stop it there.
    main->set_timer(shell::TIMER_HHB_SETUP, kHhbRefreshMs);
  }
  d->show();
  d->raise();
  d->FinishBuild();
  developer_line(8);
}

}  // namespace

// The column picks the byte and the row the bit within it. Key 13 is column 3, row 2, which gives
// byte 5, bit 2. A key outside the grid gives -1 for both, which must not be used as an index.
KeyBit key_matrix_bits(int key) {
  static constexpr std::array<int, kGridColumns> kBytes{2, 6, 1, 5, 3};
  static constexpr std::array<int, kGridRows> kBits{3, 4, 2, 1, 5, 6};
  if (key < 0 || key >= kHhbKeys) return {-1, -1};
  return {kBytes[static_cast<std::size_t>(key % kGridColumns)], kBits[static_cast<std::size_t>(key / kGridColumns)]};
}

HhbSetupState& hhb_setup_state() { return g_state; }
HhbSetupServices& hhb_setup_services() { return g_services; }
widgets::CDialogWindow* hhb_setup_window() { return g_owner; }

void reset_hhb_setup_state() {
  // The page goes before the services are cleared, because its destroy callback needs them to stop
  // the timer and to restore the box mode.
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
  g_state = HhbSetupState{};
  g_services = HhbSetupServices{};
}

// The choice names and the profile are loaded before build(), which binds controls to both. If the
// page is already open it is refreshed and brought to the front instead.
void show_hhb_setup() {
  HhbSetupState& s = g_state;
  // 1. The box is off while the page is open; its mode comes back on close.
  if (!s.open) {
    // Saved only on the first call of an opening. A second call would read the mode set here, 0,
    // and the real one would be lost.
    s.saved_box_mode = g_services.box_mode ? g_services.box_mode() : 0;
    if (g_services.set_box_mode) g_services.set_box_mode(0);
    s.open = true;
  }
  shell::hhb_state().setup_page_holds_buttons = true;
  // 2. 0.8 x the screen wide, 7.5 rows and 29 small rows high.
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 1024;
  // Wider where the key functions' texts need it: the first tab's third
  // column shows them in two halves of its width.
  int key_text = 0;
  for (const char* t : kFunctionTexts) key_text = std::max(key_text, ui::measure_text(m.dialog_font, t).width + 6);
  // The first tab is 12 narrower than the dialog, so a text width of 100 gives a dialog of at
  // least 630, columns of 196 and halves of 98. That still holds the text, as the 100 includes 6
  // to spare.
  const int width = std::max(screen * 8 / 10, 6 * key_text + 30);
  // A row of 14 gives 105 plus 29 times 11, so 424.
  const int height = row * 15 / 2 + 29 * (row * 85 / 100);
  fill_axis_choice_names();
  load_hhb_profile();
  if (g_owner != nullptr) {
    refresh_hhb_page_for_user();
    g_owner->show();
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  build(width, height);
  if (g_owner == nullptr) on_destroyed(0);  // the window system refused: nothing holds the box off
}

void close_hhb_setup() {
  HhbPage* d = page();
  // Read before the window is destroyed, since the tab control goes with it. A negative answer for
  // no current tab is stored as 0.
  if (d != nullptr && d->tabs.created()) g_state.last_tab = std::max(0, d->tabs.current());
  if (g_owner != nullptr) {
    g_owner->destroy();  // restores the box through the destroy callback
  } else {
    on_destroyed(0);
  }
  g_owner = nullptr;
}

// Type 0, "New Style", hides the cells listed in kNewStyleMissingKeys and other types show them.
// Only the display changes; the entries of hidden keys stay in the table.
void show_hhb_type_keys(int type) {
  HhbPage* d = page();
  if (d == nullptr) return;
  for (int k : kNewStyleMissingKeys) d->keys[static_cast<std::size_t>(k)].show(type != 0);
  d->invalidate();
}

// Needed whenever the live setup is changed other than by the controls, as after a profile load or
// a reset. The bindings still point at the right places, so the controls are told to read or draw
// again; only the button lists are bound anew, for the current bank.
void refresh_hhb_page_for_user() {
  HhbPage* d = page();
  if (d == nullptr) return;
  d->box_type.Reload();
  d->box_type.invalidate();
  show_hhb_type_keys(hhb_live().box_type);
  for (auto& f : d->sticks) f.Refresh();
  for (auto& f : d->force) f.Refresh();
  repaint_keys();
  if (d->user.created()) d->user.Reload();
  if (d->tabs.page_count() > 2) {
    for (auto& c : d->inputs) {
      c.drives.Reload();
      c.deadband.Refresh();
      if (c.scale.created()) c.scale.Refresh();
      c.invert.invalidate();
      c.position.invalidate();
      c.log.invalidate();
    }
    d->min_speed.Refresh();
    bind_button_lists(g_state.joystick_button_bank);
  }
  d->invalidate();
}

void on_hhb_user_selected(int index) {
  // Set before the load, which is given no argument to tell it the user.
  hhb_user() = index;
  load_hhb_profile();
  refresh_hhb_page_for_user();
}

// Profile 0 keeps its name. The index is clamped first, so a value out of range cannot reach
// outside the name arrays. The name goes both to the stored copy and to the shown one, and the two
// have to stay alike.
bool rename_hhb_user_to(std::string_view name) {
  storage::HhbProfiles& p = storage::settings_state().hhb;
  const int user = std::clamp<int>(hhb_user(), 0, storage::HhbProfiles::kProfiles - 1);
  if (user == 0) {
    shell::error_box("Can't change the name of the \"Default\" user");
    return false;
  }
  storage::init_hhb_user_names(p);
  auto& stored = p.names[static_cast<std::size_t>(user)];
  auto& shown = p.user_names[static_cast<std::size_t>(user)];
  // At most 28 characters, always ending inside both buffers.
  const std::size_t n = std::min({name.size(), storage::HhbProfiles::kShownNameLen, stored.size() - 1, shown.size() - 1});
  // Clearing the whole buffer provides the terminator and removes the tail of a longer old name:
  // "Bob" over "Alexander" would otherwise leave "Bobxander".
  stored.fill('\0');
  std::copy_n(name.begin(), n, stored.begin());
  shown.fill('\0');
  std::copy_n(stored.begin(), n, shown.begin());
  HhbPage* d = page();
  if (d != nullptr && d->user.created()) d->user.Reload();
  return true;
}

void rename_hhb_user() {
  // Tested before asking, so that the operator does not type a name that would then be refused.
  if (hhb_user() == 0) {
    shell::error_box("Can't change the name of the \"Default\" user");
    return;
  }
  const std::optional<std::string> name = ui::ask_text(g_owner, "Name Current User", "Name User", false);
  if (name) (void)rename_hhb_user_to(*name);
}

// Has two sources: with the joystick setting on, the values come from the HID services; otherwise
// the engine is asked for sticks, force values and key bytes. It does nothing while the page is
// closed, so a late timer tick does no harm.
void refresh_hhb_live_values() {
  HhbPage* d = page();
  if (d == nullptr) return;
  if (storage::main_settings().Joystick) {
    // The HID input code keeps these; the engine is asked nothing.
    if (d->tabs.page_count() < 3) return;
    for (std::size_t n = 0; n < kInputRows.size(); ++n) {
      // Without a service the field keeps showing the last value.
      if (g_services.hid_input_value) g_hid_live[n] = g_services.hid_input_value(static_cast<int>(n));
      d->inputs[n].live.Refresh();
    }
    for (std::size_t n = 0; n < kHidButtons; ++n) {
      if (g_services.hid_button_value) g_hid_button_live[n] = g_services.hid_button_value(static_cast<int>(n));
      d->hid_button_values[n].Refresh();
      d->hid_buttons[n].Reload();
    }
    return;
  }
  HhbSetupState& s = g_state;
  // Errors leave the fields at their last values.
  for (int i = 0; i < kJoystickValues; ++i) {
    // The variable works both ways: it carries the index into the call and the reading out of it,
    // so it has to be set again for each value. The first argument is 0 here and 1 for the force
    // sticks below.
    std::int16_t v = static_cast<std::int16_t>(i);
    if (link::ctl_get_hhb_input(0, &v) != 0) continue;
    auto& held = s.joystick_values[static_cast<std::size_t>(i)];
    // Fields are refreshed on a change alone, which spares redrawing steady values at each tick.
    if (v != held) {
      held = v;
      d->values[static_cast<std::size_t>(i)].Refresh();
    }
  }
  for (int k = 0; k < kHhbForceSticks; ++k) {
    std::int16_t v = static_cast<std::int16_t>(k);
    if (link::ctl_get_hhb_input(1, &v) != 0) continue;
    auto& held = s.force_values[static_cast<std::size_t>(k)];
    if (v != held) {
      held = v;
      d->force_values[static_cast<std::size_t>(k)].Refresh();
    }
  }
  for (int i = 0; i < 8; ++i) {
    std::int16_t v = 0;
    // The call counts the bytes from 1 and the array from 0. After a failure the old byte stays,
    // so its keys keep their present look.
    if (link::ctl_get_hhb_key(i + 1, &v) == 0) s.key_bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
  }
  for (int n = 0; n < kHhbKeys; ++n) {
    const KeyBit kb = key_matrix_bits(n);
    const auto byte = static_cast<std::size_t>(kb.byte);
    if (s.key_bytes[byte] == s.previous_key_bytes[byte]) continue;
    CAlNumBut& key = d->keys[static_cast<std::size_t>(n)];
    // A clear bit means the key is down. Key 13 uses byte 5, bit 2: 0xFF there shows it up and
    // 0xFB shows it pressed.
    const bool pressed = (s.key_bytes[byte] & (1u << kb.bit)) == 0;
    if (pressed != key.IsPressed()) {
      key.SetPressed(pressed);
      key.invalidate();
    }
  }
  // Copied after the loop, because the six keys of a column share one byte. Updating it inside the
  // loop would make the first key hide the change from the other five.
  s.previous_key_bytes = s.key_bytes;
}

// Gives null while the page is closed or for a key outside the grid. The cell belongs to the page,
// so the pointer must not be kept beyond its closing; the same goes for the field functions that
// follow.
CAlNumBut* hhb_key_cell(int key) {
  HhbPage* d = page();
  if (d == nullptr || key < 0 || key >= kHhbKeys) return nullptr;
  return &d->keys[static_cast<std::size_t>(key)];
}
ui::Window* hhb_joystick_field(int n) {
  HhbPage* d = page();
  return d != nullptr && n >= 0 && n < kStickFields ? &d->sticks[static_cast<std::size_t>(n)] : nullptr;
}
ui::Window* hhb_force_field(int n) {
  HhbPage* d = page();
  return d != nullptr && n >= 0 && n < kHhbForceSticks ? &d->force[static_cast<std::size_t>(n)] : nullptr;
}
ui::Window* hhb_force_value_field(int n) {
  HhbPage* d = page();
  return d != nullptr && n >= 0 && n < kHhbForceSticks ? &d->force_values[static_cast<std::size_t>(n)] : nullptr;
}
ui::Window* hhb_joystick_value_field(int n) {
  HhbPage* d = page();
  return d != nullptr && n >= 0 && n < kJoystickValues ? &d->values[static_cast<std::size_t>(n)] : nullptr;
}

// Labels are compared exactly, with their trailing blanks: "User:" without the two spaces finds
// nothing. "Joystick" gives null when that tab was not built. Save, Apply and Exit are found by
// their button text; "Reload" is not in that array and gives null.
ui::Window* hhb_setup_control(std::string_view label) {
  HhbPage* d = page();
  if (d == nullptr) return nullptr;
  if (label == "User:  ") return &d->user;
  if (label == "HHB Type:   ") return &d->box_type;
  if (label == "Name User") return &d->name_user;
  if (label == "Keys") return &d->key_bank;
  if (label == "Tabs") return &d->tabs;
  if (label == "Joystick") return d->tabs.page_count() > 2 ? &d->pages[2] : nullptr;
  if (label == "Buttons") return &d->button_bank;
  for (std::size_t i = 0; i < d->buttons.size(); ++i) {
    if (label == d->buttons[i].text()) return &d->buttons[i];
  }
  return nullptr;
}

}  // namespace tavix::setup
