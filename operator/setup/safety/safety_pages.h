#pragma once
// The pages that guard and inspect the axes: "Axis Safety Setup" (the
// controller's safety table: up to four axes with their tacho scaling and
// encoder lines), "Reference Axis Setup" (slippage correction) and "Inspect
// Axis Limits" (the limit, datum, zero-pulse and trip inputs of one axis,
// four times a second).
//
// Window thread only.

#include <array>
#include <string>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kSafetySlots = 4;       // shown and sent
inline constexpr int kSafetyEntries = 8;     // stored
inline constexpr int kSafetyTachoIndex = 8;  // controller table: 8 + slot
inline constexpr int kSafetyLinesIndex = 16; // controller table: 16 + slot

struct SafetyPageState {
  std::array<int, kSafetyEntries> axis{};  // the page's axis numbers, -1 none
  // The values the controller last took for each slot (axis, tacho, lines).
  struct Accepted {
    float axis = -1.0f, tacho = 0.0f, lines = 0.0f;
  };
  std::array<Accepted, kSafetySlots> accepted{};
};
SafetyPageState& safety_page_state();
void reset_safety_pages();

void show_axis_safety_setup();
void save_axis_safety();
// Apply: refused in a run state; each slot goes out whole (see the .cpp).
void download_axis_safety();
widgets::CDialogWindow* axis_safety_window();
// The control of a slot (0..3) in a column (0 axis, 1 tacho, 2 lines), or null.
ui::Window* axis_safety_control(int slot, int column);

void show_reference_axis_setup();
void save_reference_axis();
widgets::CDialogWindow* reference_axis_window();
// Puts the slippage settings into the network-direct configuration and sends it.
int nwd_set_slippage_correction(int on, int slipping_axis, int reference_axis);

void show_inspect_axis_limits();
// Main-window timer 6: one state request, the page redrawn on a change.
void refresh_inspect_axis_limits();
void close_inspect_axis_limits();
widgets::CDialogWindow* inspect_axis_limits_window();
// The state line and the shown text under a column heading ("Limit 1" ...).
std::string inspect_state_text();
std::string inspect_column_text(std::string_view heading);

// What the inspection shows for an axis's state word: bit 0 tripped, bits
// 1, 2, 3 limit 1, datum, limit 2 open, bits 8..15 all clear with the zero
// pulse present.
struct InspectTexts {
  std::string state;                 // the state line, at most 128 characters
  std::array<std::string, 5> columns;  // "Limit 1", "Datum", "Limit 2", "Zero Pulse", "Tripped?"
};
InspectTexts inspect_texts(int state, std::string_view axis_name);

// The axis the inspection shows: the editor's current axis, else the camera
// axis, else 0.
int inspected_axis();

}  // namespace tavix::setup
