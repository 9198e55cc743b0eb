/*
 * Builds and runs the window in which an operator edits the settings of one axis. The controls are
 * bound straight to a single working record, g_axis_work, so an edit lands there at once, while
 * the axis name waits in its edit box until take_name copies it. show_axis_setup checks that
 * editing is allowed, loads the record from the file and then from the engine, and repaints the
 * open window or builds a new one. Save writes the record to the file, Apply downloads it and
 * reads back what the controller holds, and Previous and Next load another axis over it. With a
 * negative axis number the lens page has filled the record beforehand, and Apply copies it into
 * the working lens. Amperes, the shown preset and the speed boat flag are separate copies, so code
 * that changes the record directly has to refresh them before it repaints.
 */
#include "operator/setup/axis/axis_setup_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/setup/axis/axis_copy.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/axis/lookup_table_page.h"
#include "operator/setup/axis/mimic_calculators.h"
#include "operator/setup/axis/scaling_calculator.h"
#include "operator/setup/common/record_files.h"
#include "operator/setup/common/setup_rules.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/resource_table.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/tab_ctrl.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"
#include "platform/ui/app.h"
#include "platform/ui/menus.h"

namespace tavix::setup {

namespace {

constexpr int kCmdCopyAxis = 10509;
// rename_axis_menus adds the zero-based axis number to each of these three bases, so axis 3 owns
// the items 204, 1103 and 1203.
constexpr int kAxisMenuFirst = 201;
constexpr int kZeroMenuFirst = 1100;
constexpr int kHomeMenuFirst = 1200;

// Which position a field's "Store" takes.
enum class Store {
  None,
  Asked,       // the axis's position, asked from the controller
  AddOrAsked,  // menu "Add Store" adds the position to the field; the middle action stores it
  Polled,      // the position the poll read last, without asking the controller
};
// When a field may be typed into.
enum class Editable {
  Always,
  NoUnits,    // while "Units:  " is "No Units" (else worked out from the display scale)
  NewBoard,   // the axis's board is of the newer kind
  VeskBoard,  // the axis's board is a Vesk board
  SpeedBoat,  // while "Mimic:  " is "Speed Boat"
};

// One numeric control of a tab: its label, format and the field it edits
// (a float, or an int when `integer` is set).
struct FieldSpec {
  const char* label;
  int tab;
  int digits;
  int decimals;
  bool negative;
  float minimum;
  float maximum;
  // One of the two member pointers is set and the other is null. build() picks the number type and
  // the binding from that, and on_store leaves a field alone when this one is null.
  float Axisdata::*real;
  std::int32_t Axisdata::*integer;
  Store store;
  Editable editable;
  const char* tip;
};

constexpr float kNone = -1.0f;  // no lower limit; a maximum of 0: no limits at all

// The store kind comes before the edit rule, so a field that needs only the rule still has to
// spell out Store::None.
constexpr FieldSpec real(const char* label, int tab, int digits, int decimals, bool negative, float minimum,
                         float maximum, float Axisdata::*field, const char* tip, Store store = Store::None,
                         Editable editable = Editable::Always) {
  return FieldSpec{label, tab, digits, decimals, negative, minimum, maximum, field, nullptr, store, editable, tip};
}
// Whole-number fields take no store kind, because on_store writes through the float pointer alone.
// They also refuse a minus sign.
constexpr FieldSpec whole(const char* label, int tab, int digits, float minimum, float maximum,
                          std::int32_t Axisdata::*field, const char* tip, Editable editable = Editable::Always) {
  return FieldSpec{label, tab, digits, 0, false, minimum, maximum, nullptr, field, Store::None, editable, tip};
}

// The order matters twice. Fields fill the cells of their tab in table order, and the same index
// is used for g_descs, for the labels and for the controls, which is how spec_of gets from a
// control back to its row. Inserting a row before "Axis Display Scale" means changing
// kDisplayScale as well.
const std::array<FieldSpec, 36> kFields{{
    real("Axis Internal Scale", 0, 3, 7, false, kNone, 9999, &Axisdata::internal_scale,
         "Scales encoder movement to Metres/Radians", Store::None, Editable::NoUnits),
    real("Axis Display Scale", 0, 5, 7, true, kNone, 9999, &Axisdata::display_scale,
         "Scale encoder movement to display units"),
    real("Backlash Offset", 0, 3, 3, false, kNone, 999, &Axisdata::backlash_offset,
         "Motion required to remove backlash", Store::Asked),
    real("Axis Velocity", 0, 3, 2, false, 0.01f, 9999, &Axisdata::max_velocity, "Move warning limit on velocity"),
    real("Axis Acceleration", 0, 4, 2, false, 0.01f, 9999, &Axisdata::max_acceleration,
         "Move warning limit on acceleration"),
    real("Maximum Limit", 0, 4, 3, true, kNone, 0, &Axisdata::max_limit, "Maximum allowed position of axis",
         Store::Asked),
    real("Minimum Limit", 0, 4, 3, true, kNone, 0, &Axisdata::min_limit, "Minimum allowed position of axis",
         Store::Asked),
    real("Run-time Factor", 0, 1, 3, false, 0, 1, &Axisdata::run_factor, "Safety factor used in checking moves"),
    real("Goto Velocity", 0, 3, 3, false, 0, 1, &Axisdata::goto_velocity, "Fraction of Max Velocity used on gotos"),
    real("Goto Acceleration", 0, 3, 3, false, 0, 1, &Axisdata::goto_acceleration,
         "Fraction of Max Acceleration used on gotos"),
    real("Preroll Factor", 0, 1, 3, false, 0, 1, &Axisdata::preroll_factor, "Fraction of Max Acc used in pre-rolling"),
    real("Postroll Factor", 0, 1, 3, false, 0, 1, &Axisdata::postroll_factor,
         "Fraction of Max Acc used in post-rolling"),
    real("Zero Velocity", 0, 3, 2, true, kNone, 9999, &Axisdata::zero_velocity, "Velocity used for zeroing procedure"),
    real("Zero Time ", 0, 3, 2, false, 1, 999, &Axisdata::zero_time, "Time allowed for zeroing procedure"),
    real("Zero Offset ", 0, 4, 3, true, kNone, 9999, &Axisdata::zero_offset,
         "Distance from zero switch to designated zero position", Store::AddOrAsked),
    real("Zero At ", 0, 5, 3, true, kNone, 99999, &Axisdata::zero_at, "Position set to when zeroing complete",
         Store::Asked),
    real("Transport", 0, 5, 3, true, kNone, 99999, &Axisdata::transport,
         "Transport or storage position for this axis (e.g. arm retracted or tilt pointed down)", Store::Polled),
    real("HHBox Velocity", 1, 3, 2, false, kNone, 9999, &Axisdata::hhb_velocity, "Maximum Hand Held Box Velocity"),
    real("HHBox Acceleration", 1, 3, 2, false, kNone, 9999, &Axisdata::hhb_acceleration,
         "Maximum Hand Held Box Acceleration"),
    real("HHBox Jerk", 1, 3, 3, false, kNone, 9999, &Axisdata::hhb_jerk,
         "Jerk used to change acceleration - Set to 0.0 to disable"),
    real("Encoder Scale", 1, 3, 3, true, 0.01f, 9999, &Axisdata::encoder_scale, "Scaling for External encoder input"),
    real("Gain ", 1, 3, 4, true, kNone, 9999, &Axisdata::gripstick_gain,
         "Gain applied to amplify pressure on stick usually 1.0 - 5.0"),
    real("Velocity", 1, 3, 4, false, kNone, 9999, &Axisdata::gripstick_velocity,
         "Maximum Velocity to reach under grip stick control"),
    real("Fluid Friction ", 1, 3, 4, false, kNone, 9999, &Axisdata::gripstick_fluid_friction, "Fluid friction"),
    real("Acceleration", 1, 3, 4, false, kNone, 9999, &Axisdata::gripstick_acceleration,
         "Maximum Acceleration to use under grip stick control"),
    real("Moving Friction", 1, 3, 4, false, kNone, 9999, &Axisdata::gripstick_moving_friction,
         "Friction proportional to velocity"),
    real("Dead Band ", 1, 3, 4, false, kNone, 9999, &Axisdata::gripstick_deadband,
         "Deadband on grip stick - used to prevent drift"),
    real("Stiction", 1, 3, 4, false, kNone, 9999, &Axisdata::gripstick_static_friction, "Static (constant) friction"),
    whole("Damp 1/50 second", 1, 2, 0, 48, &Axisdata::mimic_window, "Damping for Encoder Position Control"),
    real("Speedboat Deadband", 1, 4, 0, false, 0, 10000, &Axisdata::mimic_deadband, "SpeedBoat Mode Mimic deadband",
         Store::None, Editable::SpeedBoat),
    real("Handwheel scaling", 1, 3, 4, true, kNone, 9999, &Axisdata::mimic_scaling,
         "Scaling of mimic controller to axis"),
    whole("Step Pulse (uS) ", 2, 2, 1, 50, &Axisdata::step_pulse, "Stepper pulse length in micro seconds (uS)",
          Editable::NewBoard),
    whole("Home Current (%) ", 2, 3, 2, 100, &Axisdata::homing_current,
          "% Maximum current allowed during Lens Calibration zeroing", Editable::NewBoard),
    real("Amplifier Current (A) ", 2, 5, 0, false, kNone, 99999, &Axisdata::amplifier_current,
         "Maximum current setting on Amplifier", Store::None, Editable::NewBoard),
    real("Temperature Limit ", 2, 3, 0, false, kNone, 9999, &Axisdata::temp_limit,
         "Vesk Axis Temp limit 0-255. Zero overrides limit and is dangerous!", Store::None, Editable::VeskBoard),
    whole("Trip Limit (Enc. Edges) ", 2, 4, kNone, 9999, &Axisdata::trip_limit,
          "Trip when out of position by this many Encoder edges. Zero overrides limit and is dangerous!",
          Editable::NewBoard),
}};
// The fields whose own behaviour the page adds.
constexpr std::size_t kDisplayScale = 1;

// The choice lists of the page: label, the axis file's key that names the
// options, the field, and the tab (0 Basic, 1 Control, 2 Tuning).
struct ListSpec {
  const char* label;
  // Looked up in the axis resource table when the window is built; the option texts and their
  // number come from there and not from this file.
  const char* key;
  std::int32_t Axisdata::*field;
  int tab;
  Editable editable;
  const char* tip;
};
constexpr std::array<ListSpec, 7> kLists{{
    {"Type:  ", "Type", &Axisdata::type, 0, Editable::Always, "Axis type - Target Tracking, Focus etc."},
    {"Units:  ", "Units", &Axisdata::units, 0, Editable::Always, "Calculate the Internal Scale based on Display Scale"},
    {"Zero:  ", "Zero Style", &Axisdata::zero_style, 0, Editable::Always, "Zeroing Style of Axis"},
    {"Mimic:  ", "Mimic Type", &Axisdata::mimic_type, 1, Editable::Always, "Axis mimic control type"},
    {"Motor Type: ", "Motor Type", &Axisdata::motor_type, 2, Editable::NewBoard,
     "Hardware type of axis - Mostly Servo or Stepper"},
    {"PWM Type: ", "Pwm Type", &Axisdata::pwm_type, 2, Editable::VeskBoard,
     "Amplifier Type. Contact Zolt if in doubt "},
    {"Current Preset: ", "Current Limit Preset", &Axisdata::current_limit_preset, 2, Editable::NewBoard, ""},
}};
// Positions within kLists. build() attaches the change handlers and the lens mode lock through
// them, so they have to move together with the rows of the table.
constexpr std::size_t kTypeList = 0;
constexpr std::size_t kUnitsList = 1;
constexpr std::size_t kMimicList = 3;
constexpr std::size_t kPresetList = 6;

struct CheckSpec {
  const char* label;
  std::int32_t Axisdata::*field;
  int tab;
  const char* tip;
};
constexpr std::array<CheckSpec, 3> kChecks{{
    {"Reverse Direction?", &Axisdata::direction, 0, "Reverse Axis direction +/-"},
    {"Has brake?", &Axisdata::brake, 1, "Should the estop be dropped if this axis moves on its own"},
    {"Limit Stop?", &Axisdata::limit_stop, 1, "Stop the move if this axis trips out"},
}};

// The buttons that open the page's calculators and tables, each on its tab.
struct ToolButtonSpec {
  const char* label;
  int tab;
  // Called through without a null check by on_tool, so a row needs a real function here.
  void (*open)();
  const char* tip;
};
const std::array<ToolButtonSpec, 4> kToolButtons{{
    {"Calc Scale", 0, show_scaling_calculator, "Starts a calculator to work out the display scale"},
    {"Manual Scaling", 1, show_mimic_scaling_calculator, "Scaling of mimic controller to axis"},
    {"Auto Scaling", 1, show_auto_mimic_calculator, "Scaling of mimic controller to axis"},
    {"Lookup Table", 1, show_algorithmic_setup, "Lookup Table for Lookup control"},
}};

// The current presets in tenths of an ampere ("Custom" takes the custom slot).
constexpr std::array<float, 4> kPresetCurrents{0.0f, 50.0f, 80.0f, 200.0f};
// The record holds tenths, so this limit is 255 there.
constexpr float kMaxAmps = 25.5f;

// The wiring controls: lists with the "EasySelect" setting, else numbers.
struct WiringSpec {
  const char* list_label;
  const char* number_label;
  std::int32_t Axisdata::*field;
  int tab;
  int base;      // the value of the list's first option
  int minimum;
  int maximum;   // numeric form
  const char* tip;
};
// The first three rows are the ones locked in lens mode, and build() chooses the option texts by
// row number, so the order is fixed. The base shifts the stored value: for the controller list it
// is -1, so "No Controller" stores -1, "Auto" 0 and "Mimic 1" 1, while "1" in the board list
// stores 1.
constexpr std::array<WiringSpec, 4> kWiring{{
    {"Board:  ", "Axis Board", &Axisdata::board, 0, 1, 0, 99, "Axis Board number usually 1-7"},
    {"Port:  ", "Axis Port", &Axisdata::port, 0, 1, 1, 4, "Port on an Axis Board 1-4"},
    {"Network:  ", "Axis Network", &Axisdata::pipe, 0, 0, 0, 2, "Pipe this Board is connected to. Main/Aux"},
    {"Controller:  ", "Controlling axis", &Axisdata::mimic_controller, 1, -1, -1, 12, "Mimic Controlling axis"},
}};
constexpr std::size_t kNetworkWiring = 2;
constexpr std::size_t kControllerWiring = 3;
constexpr std::array<const char*, 3> kNetworkNames{"Main", "Aux.", "Dummy"};
// Serves the port list too, which shows just the first four.
constexpr std::array<const char*, 8> kBoardNames{"1", "2", "3", "4", "5", "6", "7", "8"};
// Shown from the front, two entries plus four for each mimic board: no boards give 2 entries, one
// gives 6 and two give all 10.
constexpr std::array<const char*, 10> kControllerNames{"No Controller", "Auto",    "Mimic 1", "Mimic 2", "Mimic 3",
                                                        "Mimic 4",       "Mimic 5", "Mimic 6", "Mimic 7", "Mimic 8"};

// The controls are members and not separate allocations, so they live exactly as long as the
// window, and their addresses identify them: spec_of finds a field by comparing pointers.
struct AxisPage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Button copy;
  ui::Label title;
  std::array<ui::Button, 6> buttons;
  widgets::CTavixTabCtrl tabs;
  std::array<shell::CTavixWnd, 3> pages;
  ui::Label name_label;
  ui::Edit name;
  std::array<ui::Label, kFields.size()> labels;
  std::array<widgets::CNumericEdit, kFields.size()> fields;
  std::array<widgets::CMultiSelect, kLists.size()> lists;
  std::array<widgets::CCheckBox, kChecks.size()> checks;
  ui::Label amps_label;
  widgets::CNumericEdit amps;
  std::array<widgets::CScaleSlider, 3> gains;
  // Either these lists or the labels and number fields below are created, depending on the
  // "EasySelect" setting at build time. Code that touches them has to ask created() first.
  std::array<widgets::CMultiSelect, kWiring.size()> wiring_lists;
  std::array<ui::Label, kWiring.size()> wiring_labels;
  std::array<widgets::CNumericEdit, kWiring.size()> wiring_fields;
  std::array<widgets::CPushButton, kToolButtons.size()> tools;
  widgets::CRadioBox size;
};

// The gain sliders, each on its coefficient (signal, tacho, integral gain).
struct GainSpec {
  const char* label;
  int minimum;
  const char* tip;
};
// Row i drives coeffdata[i] of the record, so the order here is the order of the coefficients and
// cannot be changed for looks.
constexpr std::array<GainSpec, 3> kGains{{
    {"Signal Gain", 1, "Signal Gain - Motor Response - see Manual"},
    {"Tacho Gain", 0, "Tacho Gain - Motor Damping - see Manual"},
    {"Integral Gain", 1, "Integral Gain - Offset Error - see Manual"},
}};
constexpr int kMotorDtoA = 3;
constexpr int kMotorDtoAFeedback = 4;

// The controls hold pointers to the fields of this object. Another axis is therefore brought in by
// assigning over it, which keeps the addresses and changes only the values.
Axisdata g_axis_work{};
// Kept at namespace scope because build() hands the controls the address of each descriptor, which
// has to outlive that function.
std::array<widgets::NumericDesc, kFields.size()> g_descs{};
// Null while no window is open. page() casts it to AxisPage without checking, so no other kind of
// dialog may be stored here.
widgets::CDialogWindow* g_owner = nullptr;
std::array<widgets::ToggleDesc, kLists.size()> g_list_descs{};
std::array<std::array<const char*, storage::kMaxResourceOptions>, kLists.size()> g_list_names{};
widgets::NumericDesc g_amps_desc{};
std::array<widgets::ToggleDesc, kWiring.size()> g_wiring_lists{};
std::array<widgets::NumericDesc, kWiring.size()> g_wiring_descs{};
// The amperes field is bound to this copy and not to the record, which counts in tenths.
// take_record_values has to run after the record's limit changes, or the page shows the old
// figure.
float g_amps = 0;               // the Current Limit in amperes
// Starts at 20.0 A and is replaced whenever the operator leaves "Custom" for a fixed preset. It
// belongs to the page, not to an axis, so it survives a change of axis.
int g_custom_current = 200;     // "Custom" current limit, tenths of an ampere
// The preset list is bound to the record's own preset field, so the earlier choice has to be
// remembered separately for on_preset to know whether "Custom" is being left.
int g_shown_preset = 0;         // the preset the page showed before a choice
// The board flags of the edited axis: its board is of the newer kind, its
// board is a Vesk board. They decide which tuning fields may be typed into.
int g_new_board = 1;
int g_vesk_board = 1;
// Held in the negative because read_only_polarity treats this source like the units field:
// non-zero means locked. The deadband can be typed while this is 0.
int g_not_speed_boat = 1;       // "Mimic:  " is not "Speed Boat"
int g_lens_axis = 0;            // lens mode: -1..-4, the lens axis the page edits; 0 an axis
// Kept apart from g_lens_axis because that one already describes the new request when
// show_axis_setup decides whether the open window still fits it.
bool g_built_for_lens = false;  // the window was built in lens mode
constexpr int kSpeedBoat = 3;
// Also stands in for the board's kind when no board_kind hook is installed, which leaves the Vesk
// fields open.
constexpr int kVeskKind = 64;
constexpr std::array<const char*, 3> kSizeNames{" Normal", "Medium", "Small"};
// The values stored in motor_size, paired by position with the names above: "Medium" stores 5.
// Both arrays have to keep the same length.
constexpr std::array<int, 3> kSizeValues{1, 5, 10};

// The working copy's values the page shows in its own form.
void take_record_values() {
  // Tenths to amperes: a stored 80 is shown as 8.0.
  g_amps = g_axis_work.current_limit / 10.0f;
  g_shown_preset = g_axis_work.current_limit_preset;
  g_not_speed_boat = g_axis_work.mimic_type == kSpeedBoat ? 0 : 1;
}

// The board flags from the controller's board channel of the axis; a channel
// outside 1..15 has no table entry and keeps every field open.
void take_board_flags() {
  // The board number alone does not name a channel; the axis type and the network take part too.
  // The flags can thus differ between two axes with the same board number.
  const int channel = link::board_to_controller(g_axis_work.board, link::controller_type_flag(g_axis_work.type),
                                                g_axis_work.pipe);
  if (channel < 1 || channel > 15) {
    g_new_board = 1;
    g_vesk_board = 1;
    return;
  }
  const link::AxisSetupEnv& env = link::axis_table_state().env;
  // An answer of 0 counts as the newer kind, and so does a missing hook, so without controller
  // information the fields stay open.
  g_new_board = env.board_type && env.board_type(channel) != 0 ? 0 : 1;
  g_vesk_board = (env.board_kind ? env.board_kind(channel) : kVeskKind) == kVeskKind ? 1 : 0;
}

// Returns the address of the live flag instead of its value, so that a control can look at the
// current state later on. The null for Always is not meant to reach a control; build() tests for
// Always before it calls this.
const int* editable_source(Editable e) {
  switch (e) {
    case Editable::NoUnits: return &g_axis_work.units;
    case Editable::NewBoard: return &g_new_board;
    case Editable::VeskBoard: return &g_vesk_board;
    case Editable::SpeedBoat: return &g_not_speed_boat;
    case Editable::Always: break;
  }
  return nullptr;
}
// Read only while the source is non-zero (true) or zero (false).
bool read_only_polarity(Editable e) { return e == Editable::NoUnits || e == Editable::SpeedBoat; }

// The internal scale follows the display scale while a unit is chosen.
void follow_units() {
  const int u = g_axis_work.units;
  // Unit 0 and anything beyond 8 leave the internal scale as it is. With 0 the operator types it
  // by hand, which fits the NoUnits rule that unlocks the field. For units 1 to 8 it is the
  // display scale times the unit's factor, so a scale of 2 with a factor of 0.001 would give
  // 0.002.
  if (u <= 0 || u > 8) return;
  g_axis_work.internal_scale = g_axis_work.display_scale * metric_factor(u);
}

// The cast holds because build() is the one place that opens a window into g_owner, and it opens
// an AxisPage. A null owner stays null, so callers test the result.
AxisPage* page() { return static_cast<AxisPage*>(g_owner); }

std::string title_text() {
  char text[96];
  // Axes count from 0 in the record and from 1 on screen, so axis_number 0 reads "Axis 1 Setup". A
  // long name is cut to fit the buffer.
  std::snprintf(text, sizeof text, "Axis %d Setup - %s ", g_axis_work.axis_number + 1,
                fixed_text(g_axis_work.name).c_str());
  return text;
}

// The name field into the working copy (the other controls write it at once).
void take_name() {
  // With no window open the record keeps the name it has, so saving and applying also work without
  // the page.
  if (AxisPage* d = page(); d != nullptr && d->name.created()) set_fixed_text(g_axis_work.name, d->name.text());
}

// Every control shows the working copy again.
void repaint() {
  AxisPage* d = page();
  // Reached with no window when refresh_axis_setup is called while the page is closed; the record
  // is still right, there is just nothing to draw.
  if (d == nullptr) return;
  d->title.set_text(title_text());
  d->name.set_text(fixed_text(g_axis_work.name));
  for (shell::CTavixWnd& p : d->pages) {
    if (p.created()) (void)widgets::refresh_children(p);
  }
  for (widgets::CMultiSelect& l : d->lists) l.Reload();
  for (std::size_t i = 0; i < kWiring.size(); ++i) {
    // Only one of the two wiring forms exists in a given window, and the other is skipped.
    if (d->wiring_lists[i].created()) d->wiring_lists[i].Reload();
    if (d->wiring_fields[i].created()) d->wiring_fields[i].Refresh();
  }
  for (widgets::CNumericEdit& f : d->fields) f.Refresh();
  d->amps.Refresh();
  for (widgets::CCheckBox& c : d->checks) c.invalidate();
  d->size.Refresh();
  for (widgets::CScaleSlider& g : d->gains) g.UpdateReadout(true);
  d->invalidate();
}

// The arguments are not needed, since the list has its choice in the record's units field. The
// scale is worked out before the repaint so that both scales are shown in step.
int on_units(int, int) {
  follow_units();
  repaint();
  return 0;
}

// While a unit is chosen the internal scale's own field is read only, so it has to be worked out
// again here whenever the display scale changes.
void on_display_scale(float) {
  follow_units();
  repaint();
}

// Swaps the current limit along with the preset. Leaving "Custom" at 120 tenths for preset 2 keeps
// 120 in the custom slot and sets the limit to 80, which is 8.0 A. Going on to preset 3 sets 200
// and leaves the slot alone, and returning to preset 0 brings back the 120.
int on_preset(int, int preset) {
  // A choice without a table entry changes neither the limit nor the preset field.
  if (preset < 0 || preset >= static_cast<int>(kPresetCurrents.size())) return 0;
  if (preset == 0) {
    g_axis_work.current_limit = static_cast<float>(g_custom_current);
  } else {
    // Has to come before the next line overwrites the limit. The test on the shown preset stops a
    // fixed preset's current from landing in the custom slot. The slot holds whole tenths, so
    // 123.4 is kept as 123.
    if (g_shown_preset == 0) g_custom_current = static_cast<int>(std::lround(g_axis_work.current_limit));
    g_axis_work.current_limit = kPresetCurrents[static_cast<std::size_t>(preset)];
  }
  g_axis_work.current_limit_preset = preset;
  // Also moves g_shown_preset on to the new choice, which the next call relies on.
  take_record_values();
  repaint();
  return 0;
}

// A finished slider move sends the gains at once (not while the thumb is
// still dragged, and never to an axis driven by a DtoA output).
void on_gain(widgets::CScaleSlider*, float, int code) {
  if (code == widgets::kSliderCodeDragging) return;
  if (g_axis_work.motor_type == kMotorDtoA || g_axis_work.motor_type == kMotorDtoAFeedback) return;
  // Just the three gains and the motor size go to the controller here, read from the record that
  // the sliders are bound to. Other edits on the page wait for Apply. A refusal is logged and
  // opens no message box.
  const std::int16_t status =
      link::tio_send_coefficients(g_axis_work.coeffdata.data(), g_axis_work.axis_number, g_axis_work.motor_size);
  if (status != 0) log_error("Axis %d gains were not sent, status %d\n", g_axis_work.axis_number + 1, status);
}

// The speed boat flag is a copy derived from the mimic type, so it has to be taken again before
// the repaint, or the deadband field would keep its old lock.
int on_mimic(int, int) {
  take_record_values();
  repaint();
  return 0;
}

void on_amps(float amps) {
  // The descriptor of this field sets no limits, so the range is enforced here. Typing 30 gives
  // 25.5 A, stored as 255 tenths, and the repaint puts the corrected figure back into the field.
  const float a = std::isfinite(amps) ? std::clamp(amps, 0.0f, kMaxAmps) : 0.0f;
  g_amps = a;
  g_axis_work.current_limit = a * 10.0f;
  repaint();
}

// Loads axis n: its record from axis.dbf, then what the engine holds of it.
// The board flags follow unless `keep_flags` (Shift held on Previous/Next).
void load_axis(int n, bool keep_flags = false) {
  Axisdata work = g_axis_work;
  if (read_axis_dbf(&work, n) == 0) log_error("FAILED reset axis %s %d with maxpos %4.3f \n",
                                              fixed_text(work.name).c_str(), n, static_cast<double>(work.max_limit));
  (void)link::tio_download_axis(n, &work);
  // Set after both reads, so that whatever number they left in the copy, Save, Apply and the
  // stepping buttons work on axis n.
  work.axis_number = n;
  g_axis_work = work;
  take_record_values();
  // Runs after g_axis_work is assigned because it reads the board, type and network from there.
  // When it is skipped, the flags of the axis shown before stay in force.
  if (!keep_flags) take_board_flags();
}

// The "Store" actions of the position fields.
const FieldSpec* spec_of(const widgets::CNumericEdit* field) {
  AxisPage* d = page();
  if (d == nullptr) return nullptr;
  // Control i belongs to row i of kFields. The amperes field and the wiring fields are not in that
  // array, so they give null and on_store ignores them.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (&d->fields[i] == field) return &kFields[i];
  }
  return nullptr;
}

// The axis's position as the controller has it now.
std::optional<float> asked_position() {
  float position = 0;
  const int n = g_axis_work.axis_number;
  // Asks the controller at the moment of the call, unlike the polled reading that on_store uses
  // for its kind 2. A failure is logged and comes back as an empty result, so a field is not
  // overwritten with the 0 set above.
  const auto status = link::ctl_get_axis_position(1, n, &position);
  if (status != 0) {
    log_error("Error getting current axis %d position; %s\n", n, link::engine_error_text(status).c_str());
    return std::nullopt;
  }
  return position;
}

// Store kinds: 0 the position, 1 the position plus the field's value, 2 the
// position the poll read last.
void on_store(widgets::CNumericEdit* field, int kind) {
  const FieldSpec* f = spec_of(field);
  if (f == nullptr || f->real == nullptr) return;
  // A reference into the working record, so the assignments below are the store itself and the
  // field only has to be redrawn.
  float& value = g_axis_work.*(f->real);
  if (kind == 2) {
    const std::vector<float>& polled = shell::poll_state().readings.position;
    const int n = g_axis_work.axis_number;
    // The poll may hold readings for fewer axes than the page can edit; without one the field
    // keeps its value.
    if (n < 0 || static_cast<std::size_t>(n) >= polled.size()) return;
    value = polled[static_cast<std::size_t>(n)];
  } else {
    const std::optional<float> at = asked_position();
    if (!at) return;
    // With the axis at 12.5 and 1.5 in the field, kind 1 stores 14.0 and kind 0 stores 12.5.
    value = kind == 1 ? *at + value : *at;
  }
  // Redrawing this one control is enough, because none of the fields with a store action feeds a
  // derived value such as the internal scale or the amperes.
  field->Refresh();
}

void on_save(widgets::CDialogWindow*, int) { save_axis(); }
void on_apply(widgets::CDialogWindow*, int) {
  // Decided by how the window was built, since that is what the operator sees; g_lens_axis then
  // says which lens axis receives the record.
  if (g_built_for_lens) {
    apply_lens_axis(g_lens_axis);
  } else {
    apply_axis();
  }
}
void on_reset(widgets::CDialogWindow*, int) { reset_axis(); }
void on_step(widgets::CDialogWindow*, int step) { step_axis(step); }
void on_copy(widgets::CDialogWindow* d, int) { show_copy_axis(d); }
// The argument is the row number that build() registered for the button.
void on_tool(ui::Window*, int which) { kToolButtons[static_cast<std::size_t>(which)].open(); }

// The cells the controls of a tab take, two a row (see build()).
int tab_cells(int tab) {
  // Counts the rows of a table that sit on this tab. One generic lambda serves all five tables
  // because each row type has a member called tab.
  const auto on = [tab](const auto& table) {
    return static_cast<int>(std::count_if(table.begin(), table.end(), [tab](const auto& e) { return e.tab == tab; }));
  };
  // The extra cell on the first tab is the axis name, which is in no table.
  int n = (tab == 0 ? 1 : 0) + on(kFields) + on(kLists) + on(kWiring) + on(kChecks);
  if (tab == 2) {
    ++n;         // the current limit
    // On the tuning tab 5 fields, 3 lists and the current limit make 9 cells, rounded up to 10.
    // The size row and three gain rows add 8, so the tab needs 18 cells in 9 rows. build() rounds
    // its slot counter in the same way, and the two have to agree or the window height comes out
    // wrong.
    n += n % 2;  // the size buttons and the gains take whole rows
    n += 2 + 2 * static_cast<int>(kGains.size());
  }
  return n + on(kToolButtons);
}

void build() {
  // Metrics of zero or less fall back to a row of 14 and a screen of 640, so the layout still gets
  // usable sizes.
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // A screen 1920 wide gives 1056; at 640 the share would be 352, so the lower bound of 560
  // applies.
  const int width = std::max(screen * 55 / 100, 560);
  // Tall enough for the fullest tab's rows under the buttons and the tab bar.
  int rows = 0;
  for (int tab = 0; tab < 3; ++tab) rows = std::max(rows, (tab_cells(tab) + 1) / 2);
  // A cell is a row and a half, or the two lines a label takes where its
  // text wraps in the label's share of the column.
  const int label_w = (width - 30) / 2 * 11 / 20;
  bool wraps = false;
  // One label that is too wide is enough to raise the height of every cell, because cell() lays
  // all rows out with the same h. The width tested is the share that place() gives to a label.
  for (const FieldSpec& f : kFields) wraps = wraps || ui::measure_text(m.dialog_font, f.label).width > label_w;
  const int h = wraps ? std::max(row + row / 2, 2 * ui::measure_text(m.dialog_font, "Ag").height) : row + row / 2;
  // Adds up the layout below: 18 + 4 * row is where the tab control starts, and each row of cells
  // takes h + 4. With a row of 14, an h of 21 and the 13 rows of the first tab this comes to 449,
  // so the 460 in the next line decides. A change to the spacing below has to be repeated here.
  const int needed = 18 + 4 * row + 2 * row + 8 + rows * (h + 4) + 14;
  const int height = std::max({row * 25, 460, needed});
  auto made = std::make_unique<AxisPage>();
  // The window is handed over by the move below, so this plain pointer is what the rest of the
  // function works with. It must not be used when opening fails, hence the early return.
  AxisPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Axis Setup", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->help_topic = "Setting up an axis";
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  // The number is passed back as the handler's second argument, which lets Previous and Next share
  // on_step.
  d->SetPreviousCallback(on_step, -1);
  d->SetNextCallback(on_step, 1);
  d->SetExtra1Callback(on_reset, 0);
  d->SetExtra3Callback(on_copy, 0);
  const int u = row * 2;
  const int bw = (width - 40) / 6;
  // The title row's two buttons as wide as "Copy Axis" needs.
  const int tw = std::max(bw, widgets::button_width_for("Copy Axis"));
  widgets::create_button(d->reload, *d, ui::Rect{10, 6, 10 + tw, 6 + u}, "Reload", widgets::kCmdExtra1,
                         "Reload Default Settings from disk");
  widgets::create_label(d->title, *d, ui::Rect{20 + tw, 6, width - 20 - tw, 6 + u}, title_text(), ui::kAlignCentre);
  widgets::create_button(d->copy, *d, ui::Rect{width - 10 - tw, 6, width - 10, 6 + u}, "Copy Axis", kCmdCopyAxis,
                         "Copy data from another axis into this setup");
  static constexpr std::array<widgets::ButtonSpec, 6> kButtons{{
      {"Save", widgets::kCmdSave, "Saves current setup without accepting"},
      {"Apply", widgets::kCmdApply, "Implements current settings"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", widgets::kCmdManual, "Help on this page"},
      {"Previous", widgets::kCmdPrevious, "Selects previous axis aborting changes"},
      {"Next", widgets::kCmdNext, "Selects next axis aborting changes"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, bw - 6, 12 + u);
  // u is two rows, so this is the same 18 + 4 * row that the height was worked out with.
  const int tabs_top = 18 + 2 * u;
  const ui::Rect area{6, tabs_top, width - 6, height - 6};
  d->tabs.create(d, area, 300);
  static constexpr std::array<const char*, 3> kTitles{"Basic", "Control", "Tuning"};
  for (std::size_t i = 0; i < d->pages.size(); ++i) {
    (void)d->tabs.AddPage(kTitles[i], area, &d->pages[i], 301 + static_cast<int>(i), false);
  }
  d->tabs.show();
  // Two columns of a label and a control on each page.
  const int column = (width - 30) / 2;
  // Slots run left to right and then down. Slot 5 is the right-hand cell of the third row, and
  // with an h of 21 it starts 58 below the top of the page.
  auto cell = [&](int slot) {
    const int left = 8 + (slot % 2) * (column + 8);
    const int top = 8 + (slot / 2) * (h + 4);
    return ui::Rect{left, top, left + column, top + h};
  };
  // Gives the label 11/20 of the cell and returns the rest, less a gap of 4, as the rectangle for
  // the control.
  auto place = [&](shell::CTavixWnd& p, int slot, ui::Label& label, const char* text) {
    const ui::Rect r = cell(slot);
    label.create(&p, ui::Rect{r.left, r.top, r.left + column * 11 / 20, r.bottom}, p.NextControlId(), text);
    label.show();
    return ui::Rect{r.left + column * 11 / 20 + 4, r.top, r.right, r.bottom};
  };
  // One counter per tab, shared by all the loops below. The order in which controls are created is
  // therefore their order on the page, and whatever takes a slot here has to be counted in
  // tab_cells too.
  std::array<int, 3> next_slot{0, 0, 0};
  shell::CTavixWnd& basic = d->pages[0];
  const ui::Rect name_rect = place(basic, next_slot[0]++, d->name_label, "Axis name");
  d->name.create(&basic, name_rect, basic.NextControlId(), fixed_text(g_axis_work.name));
  // One character less than the record's fixed-length name field.
  d->name.set_max_length(static_cast<int>(Axisdata::kNameLen) - 1);
  d->name.show();
  (void)d->tool_tip().AddControlTip(d->name, "Axis Name - used at the top of the screen etc");
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const FieldSpec& f = kFields[i];
    widgets::NumericDesc& desc = g_descs[i];
    // Starts from a clean descriptor because the window can be built more than once in a run.
    desc = widgets::NumericDesc{};
    desc.number_type = f.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
    desc.digits = f.digits;
    desc.decimals = f.decimals;
    desc.allow_negative = f.negative ? 1 : 0;
    // A maximum of 0 turns off both limits, as for the two position limits. "HHBox Velocity", with
    // -1 and 9999, gets just the upper one, and "Axis Velocity", with 0.01 and 9999, gets both.
    desc.has_maximum = f.maximum > 0 ? 1 : 0;
    desc.maximum = f.maximum;
    desc.has_minimum = f.minimum >= 0 && f.maximum > 0 ? 1 : 0;
    desc.minimum = f.minimum >= 0 ? f.minimum : 0;
    desc.value = f.real != nullptr ? widgets::BoundNumber(&(g_axis_work.*f.real))
                                   : widgets::BoundNumber(&(g_axis_work.*f.integer));
    widgets::number_format(desc);
    shell::CTavixWnd& p = d->pages[static_cast<std::size_t>(f.tab)];
    const ui::Rect r = place(p, next_slot[static_cast<std::size_t>(f.tab)]++, d->labels[i], f.label);
    widgets::CNumericEdit& field = d->fields[i];
    field.Create(r, &p, p.NextControlId(), &desc, false);
    (void)d->tool_tip().AddControlTip(field, f.tip);
    // The polarity goes along with the address because the sources disagree: units and the speed
    // boat flag lock a field when non-zero, the board flags when zero.
    if (f.editable != Editable::Always) field.SetEnableSource(editable_source(f.editable), read_only_polarity(f.editable));
    switch (f.store) {
      case Store::Asked: field.SetStoreAction(on_store, 0, "Store"); break;
      case Store::AddOrAsked:
        // The two actions differ in the kind handed to on_store: 1 adds the position to what the
        // field holds, 0 replaces it.
        field.SetStoreAction(on_store, 1, "Add Store");
        field.SetMiddleAction(on_store, 0, "Store");
        break;
      case Store::Polled: field.SetStoreAction(on_store, 2, "Store"); break;
      case Store::None: break;
    }
    field.Refresh();
  }
  // Attached by position, so kDisplayScale has to point at the display scale's row in kFields.
  d->fields[kDisplayScale].SetOnChange(on_display_scale);
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    const ListSpec& l = kLists[i];
    const storage::ResourceEntry* key = storage::find_resource(storage::axis_resources(), l.key);
    widgets::ToggleDesc& desc = g_list_descs[i];
    desc = widgets::ToggleDesc{};
    // Without an entry for the key the list is still created and keeps its cell, but gets no
    // options from the table.
    if (key != nullptr) {
      g_list_names[i] = key->options;
      desc.count = key->count;
    }
    desc.names = g_list_names[i].data();
    desc.value = &(g_axis_work.*l.field);
    shell::CTavixWnd& p = d->pages[static_cast<std::size_t>(l.tab)];
    // The 0 before the bound value is the value of the first option, where the wiring lists pass
    // their base. Preset 0 is thus the first text in the list, which on_preset depends on.
    d->lists[i].Create(l.label, cell(next_slot[static_cast<std::size_t>(l.tab)]++), &p, &desc, p.NextControlId(), 0,
                       desc.value, false);
    // No polarity is passed here, unlike for the number fields, so a list may use only the board
    // flags, which are non-zero when editing is allowed. NoUnits or SpeedBoat would work the wrong
    // way round.
    if (l.editable != Editable::Always) d->lists[i].SetEnableFlag(editable_source(l.editable));
    if (*l.tip != '\0') (void)d->tool_tip().AddControlTip(d->lists[i], l.tip);
  }
  const storage::MainSettings& cfg = storage::main_settings();
  for (std::size_t i = 0; i < kWiring.size(); ++i) {
    const WiringSpec& w = kWiring[i];
    shell::CTavixWnd& p = d->pages[static_cast<std::size_t>(w.tab)];
    const ui::Rect r = cell(next_slot[static_cast<std::size_t>(w.tab)]++);
    // Read while building, so a change of the setting shows up the next time the window is built
    // and not in one that is already open.
    if (cfg.EasySelect != 0) {
      widgets::ToggleDesc& desc = g_wiring_lists[i];
      desc = widgets::ToggleDesc{};
      desc.value = &(g_axis_work.*w.field);
      if (i == 0) {
        desc.names = kBoardNames.data();
        // At least one board is offered and at most eight: a setting of 0 gives 1 entry and 12
        // gives 8.
        desc.count = std::clamp(cfg.Boards, 1, static_cast<int>(kBoardNames.size()));
      } else if (i == 1) {
        desc.names = kBoardNames.data();
        desc.count = 4;
      } else if (i == kNetworkWiring) {
        desc.names = kNetworkNames.data();
        desc.count = static_cast<int>(kNetworkNames.size());
      } else {
        desc.names = kControllerNames.data();
        // The setting is held to 0..2 because two boards already use up kControllerNames; a larger
        // count would run past its end.
        desc.count = 2 + 4 * std::clamp(cfg.VYQMimicBoards, 0, 2);
      }
      d->wiring_lists[i].Create(w.list_label, r, &p, &desc, p.NextControlId(), w.base, desc.value, false);
      (void)d->tool_tip().AddControlTip(d->wiring_lists[i], w.tip);
    } else {
      widgets::NumericDesc& desc = g_wiring_descs[i];
      desc = widgets::NumericDesc{};
      desc.number_type = widgets::kNumInteger;
      desc.digits = i == kNetworkWiring ? 1 : 2;
      desc.decimals = 0;
      // The controller row reaches down to -1, so it is the one that accepts a minus sign. Both
      // limits are set outright here, because in this table -1 is a real minimum and not the mark
      // for "no limit".
      desc.allow_negative = w.minimum < 0 ? 1 : 0;
      desc.has_minimum = 1;
      desc.minimum = static_cast<float>(w.minimum);
      desc.has_maximum = 1;
      desc.maximum = static_cast<float>(w.maximum);
      desc.value = widgets::BoundNumber(&(g_axis_work.*w.field));
      widgets::number_format(desc);
      d->wiring_labels[i].create(&p, ui::Rect{r.left, r.top, r.left + column * 11 / 20, r.bottom}, p.NextControlId(),
                                 w.number_label);
      d->wiring_labels[i].show();
      d->wiring_fields[i].Create(ui::Rect{r.left + column * 11 / 20 + 4, r.top, r.right, r.bottom}, &p,
                                 p.NextControlId(), &desc, false);
      (void)d->tool_tip().AddControlTip(d->wiring_fields[i], w.tip);
    }
  }
  d->lists[kUnitsList].SetOnChange(on_units);
  d->lists[kPresetList].SetOnChange(on_preset);
  d->lists[kMimicList].SetOnChange(on_mimic);
  for (std::size_t i = 0; i < kChecks.size(); ++i) {
    const CheckSpec& c = kChecks[i];
    shell::CTavixWnd& p = d->pages[static_cast<std::size_t>(c.tab)];
    d->checks[i].Create(c.label, cell(next_slot[static_cast<std::size_t>(c.tab)]++), &p, &(g_axis_work.*c.field),
                        p.NextControlId(), false);
    (void)d->tool_tip().AddControlTip(d->checks[i], c.tip);
  }
  // The current limit in amperes, typed only while the preset is "Custom".
  shell::CTavixWnd& tuning = d->pages[2];
  g_amps_desc = widgets::NumericDesc{};
  g_amps_desc.number_type = widgets::kNumReal;
  g_amps_desc.digits = 2;
  g_amps_desc.decimals = 1;
  // Bound to the ampere copy; on_amps carries an edit over into the record as tenths.
  g_amps_desc.value = widgets::BoundNumber(&g_amps);
  widgets::number_format(g_amps_desc);
  const ui::Rect amps_rect = place(tuning, next_slot[2]++, d->amps_label, "Current Limit (Amps)");
  d->amps.Create(amps_rect, &tuning, tuning.NextControlId(), &g_amps_desc, false);
  // The preset itself serves as the flag: 0 is "Custom" and leaves the field open, any other
  // preset locks it.
  d->amps.SetEnableSource(&g_axis_work.current_limit_preset, true);
  d->amps.SetOnChange(on_amps);
  d->amps.Refresh();
  (void)d->tool_tip().AddControlTip(d->amps,
                                    "Vesk Axis Current Limit 0-25.5 Amps. Zero overrides limit and is dangerous!");
  // The rows that follow span both columns, so they have to begin at an even slot. After 9 cells
  // this moves on to slot 10.
  next_slot[2] += next_slot[2] % 2;
  {
    const ui::Rect r = cell(next_slot[2]);
    next_slot[2] += 2;
    d->size.Create("Size", static_cast<int>(kSizeNames.size()), kSizeNames.data(), kSizeValues.data(),
                   &g_axis_work.motor_size, ui::Rect{r.left, r.top, width - 20, r.bottom}, &tuning, 3, false);
    static constexpr std::array<const char*, 3> kSizeTips{"Normal Axis", "Medium small axis like focus - do not use",
                                                          "Small Axis - do not use"};
    for (int i = 0; i < d->size.count(); ++i) {
      (void)d->tool_tip().AddControlTip(d->size.button(i), kSizeTips[static_cast<std::size_t>(i)]);
    }
  }
  for (std::size_t i = 0; i < kGains.size(); ++i) {
    const ui::Rect r = cell(next_slot[2]);
    next_slot[2] += 2;
    // The slider writes straight into the coefficient, which is why on_gain can send the record
    // without reading the slider.
    d->gains[i].Create(kGains[i].label, 1, &g_axis_work.coeffdata[i], ui::Rect{r.left, r.top, width - 20, r.bottom},
                       &tuning, tuning.NextControlId(), kGains[i].minimum, 100);
    d->gains[i].SetOnMove(on_gain);
    (void)d->tool_tip().AddControlTip(d->gains[i], kGains[i].tip);
  }
  for (std::size_t i = 0; i < kToolButtons.size(); ++i) {
    const ToolButtonSpec& t = kToolButtons[i];
    shell::CTavixWnd& p = d->pages[static_cast<std::size_t>(t.tab)];
    d->tools[i].Create(t.label, cell(next_slot[static_cast<std::size_t>(t.tab)]++), &p, p.NextControlId(), false);
    d->tools[i].SetOnClickWithArg(on_tool, static_cast<int>(i));
    (void)d->tool_tip().AddControlTip(d->tools[i], t.tip);
  }
  // A lens axis keeps its name, type and wiring, and has no file record to
  // save or step through.
  g_built_for_lens = g_lens_axis < 0;
  if (g_built_for_lens) {
    for (int command : {widgets::kCmdSave, widgets::kCmdPrevious, widgets::kCmdNext}) {
      // The buttons are found by their command number, and one that the dialog does not have is
      // skipped.
      if (ui::Window* b = d->child(command)) b->enable(false);
    }
    d->name.enable(false);
    d->lists[kTypeList].enable(false);
    // Covers board, port and network. The controller list or field comes after them in kWiring and
    // stays open for a lens axis.
    for (std::size_t i = 0; i <= kNetworkWiring; ++i) {
      if (d->wiring_lists[i].created()) d->wiring_lists[i].enable(false);
      if (d->wiring_fields[i].created()) d->wiring_fields[i].enable(false);
    }
  }
  d->show();
  d->raise();
  d->FinishBuild();
  d->name.set_focus();
}

}  // namespace

// Hands out the live record, not a copy. Code that changes it from outside has to call
// refresh_axis_setup for an open page to follow.
Axisdata& axis_work() { return g_axis_work; }
widgets::CDialogWindow* axis_setup_window() { return g_owner; }

// Finds a control by the exact text of its label, trailing blanks included: "Type:  " matches and
// "Type:" does not. A wiring control is found only under the label of the form that was created.
// The result is null for an unknown label or a closed page, and otherwise belongs to the window
// and is gone once that closes.
ui::Window* axis_setup_control(std::string_view label) {
  AxisPage* d = page();
  if (d == nullptr) return nullptr;
  if (label == "Axis name") return &d->name;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (label == kFields[i].label) return &d->fields[i];
  }
  if (label == "Size") return &d->size;
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    if (label == kLists[i].label) return &d->lists[i];
  }
  for (std::size_t i = 0; i < kChecks.size(); ++i) {
    if (label == kChecks[i].label) return &d->checks[i];
  }
  if (label == "Current Limit (Amps)") return &d->amps;
  for (std::size_t i = 0; i < kWiring.size(); ++i) {
    if (label == kWiring[i].list_label && d->wiring_lists[i].created()) return &d->wiring_lists[i];
    if (label == kWiring[i].number_label && d->wiring_fields[i].created()) return &d->wiring_fields[i];
  }
  for (std::size_t i = 0; i < kGains.size(); ++i) {
    if (label == kGains[i].label) return &d->gains[i];
  }
  for (std::size_t i = 0; i < kToolButtons.size(); ++i) {
    if (label == kToolButtons[i].label) return &d->tools[i];
  }
  return nullptr;
}

int setup_axis_count() {
  const int soft = storage::main_settings().SoftAxes;
  // A missing or negative setting still counts as one axis, so axis 0 can be opened.
  return soft > 0 ? soft : 1;
}

void rename_axis_menus(int n, const char* name) {
  shell::CMainWindow* main = shell::main_window();
  if (main == nullptr || main->menu_bar() == nullptr) return;
  const std::string text = record_menu_text(n, name);
  for (int first : {kAxisMenuFirst, kZeroMenuFirst, kHomeMenuFirst}) {
    // An axis need not have an item in each of the three menus, so each one is looked for before
    // its text is changed.
    if (main->menu_bar()->has(first + n)) main->menu_bar()->set_item_text(first + n, text);
  }
}

// Opens the page on an axis, or for n from -1 down to -kLensAxisSlots on a lens axis that the
// caller has already put into the working record. The refusals come before anything is loaded, so
// a refused call leaves the current edit as it was.
void show_axis_setup(int n) {
  if (n < -kLensAxisSlots || n >= setup_axis_count()) {
    shell::error_box("Illegal axis %d to set up\n", n);
    return;
  }
  // Begins at 0, which the test below refuses, so a query that does not fill it in cannot open the
  // page.
  std::int16_t state = 0;
  (void)link::ctl_get_run_state(&state);
  if (state != 1 && state != 2) {
    shell::error_box("Illegal state for adjusting axis setups %d\n", state);
    return;
  }
  // The hook is optional; where none is installed, nothing holds the page back.
  if (setup_page_state().mimic_blocks_axis_setup && setup_page_state().mimic_blocks_axis_setup()) {
    shell::error_box(
        "Axis setups cannot be adjusted when the mimic\n display is activated as it also accesses these setups\n"
        " hide the mimic display to access other values\n");
    return;
  }
  g_lens_axis = n < 0 ? n : 0;
  if (n >= 0) {
    log_level(20, "Set up axis %d name %s ", n, n < static_cast<int>(shell::axis_tables().names.size())
                                                    ? shell::axis_tables().names[static_cast<std::size_t>(n)].c_str()
                                                    : "");
    load_axis(n);
  } else {
    // The lens page filled the working copy with its lens axis.
    take_record_values();
    take_board_flags();
  }
  if (n >= 0 && setup_page_state().choose_table_graph) setup_page_state().choose_table_graph(0);
  // A window built for the other kind of record is built again.
  if (g_owner != nullptr && g_built_for_lens != (n < 0)) close_axis_setup();
  if (g_owner != nullptr) {
    repaint();
    g_owner->show();
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  build();
}

bool axis_setup_in_lens_mode() { return g_owner != nullptr && g_built_for_lens; }

void apply_lens_axis(int which) {
  // Guards the index below: -1 goes to entry 0 and -4 to entry 3, while 0 or a positive number
  // would give no valid entry.
  if (which < -kLensAxisSlots || which > -1) {
    shell::error_box("Illegal lens axis %d to download\n", which);
    return;
  }
  take_name();
  // Copies the whole record into the working lens in memory; nothing is sent to the controller at
  // this point.
  working_lens().axes[static_cast<std::size_t>(-which - 1)] = g_axis_work;
}

void refresh_axis_setup() {
  // The derived copies come first, because the repaint draws the amperes and the speed boat lock
  // from them.
  take_record_values();
  repaint();
}

void close_axis_setup() {
  // The copy window is opened with this page as its parent, so it is closed while the page still
  // exists.
  close_copy_axis();
  if (g_owner != nullptr) g_owner->destroy();
  // Cleared so that page() gives null from here on and the next show_axis_setup builds a new
  // window.
  g_owner = nullptr;
}

// Writes the working record as it stands, whether or not it has been applied. The typed name has
// to be taken first, as it is the one value that the controls do not put into the record
// themselves.
void save_axis() {
  take_name();
  if (!may_save()) return;
  const int n = g_axis_work.axis_number;
  // A result of 0 means that the record was not written.
  if (write_axis_dbf(&g_axis_work, n) == 0) {
    log_error("FAILED Save axis %s %d with maxpos %4.3f \n", fixed_text(g_axis_work.name).c_str(), n,
              static_cast<double>(g_axis_work.max_limit));
  }
  rename_axis_menus(n, fixed_text(g_axis_work.name).c_str());
}

void reset_axis() {
  const int n = g_axis_work.axis_number;
  // The file is read into a copy, so a failed read leaves the edited record untouched. Unlike
  // load_axis, this does not lay the engine's values over the file's, which is how Reload gets
  // back to the stored settings.
  Axisdata work = g_axis_work;
  if (read_axis_dbf(&work, n) == 0) {
    log_error("FAILED reset axis %s %d with maxpos %4.3f \n", fixed_text(work.name).c_str(), n,
              static_cast<double>(work.max_limit));
  } else {
    g_axis_work = work;
    take_record_values();
  }
  rename_axis_menus(n, fixed_text(g_axis_work.name).c_str());
  repaint();
  report_reset("axis", n);
}

void apply_axis() {
  take_name();
  // The name has already been taken at this point, so a refusal leaves it in the working record
  // but renames no menu and sends nothing.
  if (!may_download("Axis Setups")) return;
  const int n = g_axis_work.axis_number;
  const std::string name = fixed_text(g_axis_work.name);
  rename_axis_menus(n, name.c_str());
  auto& names = shell::axis_tables().names;
  // The name table may be shorter than the number of axes, so the entry is checked before it is
  // written.
  if (n >= 0 && static_cast<std::size_t>(n) < names.size()) names[static_cast<std::size_t>(n)] = name;
  // Just a warning; the download goes ahead with the name as typed.
  if (name.find(' ') != std::string::npos) {
    shell::warning_box(
        " Your axis name contains a space which is allowed\n but may inhibit importing data.  Try using an \n"
        " underscore or hyphen instead.\n");
  }
  // The download corrects the record it is given (port, gains of analogue
  // drives, the mimic board): the page works on that record from now on.
  const std::int16_t status = link::tio_set_axis_record(n, &g_axis_work, 1);
  if (status != 0) {
    // A refused download is never shown as done.
    shell::error_box("Axis %d setup was not downloaded, controller status %d\n", n + 1, status);
  } else {
    // What the controller now holds, in the page's terms (its clamps
    // included): the page shows it and Save stores it.
    Axisdata held = g_axis_work;
    (void)link::tio_download_axis(n, &held);
    // Number and name are put back after the read-back, so the page stays on the same axis and
    // keeps the name the operator typed.
    held.axis_number = n;
    held.name = g_axis_work.name;
    g_axis_work = held;
  }
  // Runs after a refusal too, since the download works on the page's own record and may have
  // changed it.
  take_record_values();
  repaint();
  seam::run(setup_page_state().show_axis_headings, "SetupPageState::show_axis_headings");
}

void step_axis(int step) {
  const bool keep_flags = (ui::held_modifiers() & ui::kModShift) != 0;
  const int n = step_record(g_axis_work.axis_number, step, setup_axis_count());
  // Replaces the working record without saving it, so edits that were not saved or applied are
  // dropped.
  load_axis(n, keep_flags);
  repaint();
}

}  // namespace tavix::setup

namespace tavix::setup {

namespace {

// Shared by hide_axis and show_axis. It changes the flag in the in-memory axis table and leaves
// the axis file and the working record of the setup page alone.
void set_hidden(int n, int hidden) {
  auto& table = link::axis_table_state().table;
  // The table's size is the limit here and not the configured number of axes, so an axis without
  // an entry is logged and skipped.
  if (n < 0 || static_cast<std::size_t>(n) >= table.size()) {
    log_error("No axis %d to hide or show\n", n);
    return;
  }
  table[static_cast<std::size_t>(n)].hidden = hidden;
  seam::run(setup_page_state().show_axis_headings, "SetupPageState::show_axis_headings");
}

}  // namespace

void hide_axis(int n) { set_hidden(n, 1); }
void show_axis(int n) { set_hidden(n, 0); }

}  // namespace tavix::setup
