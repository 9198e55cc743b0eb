#pragma once
// Three small pages beside the hand-held box setup: "Encoder Test" (the live
// reading of every mimic input channel, the axes it controls, a zero button
// per channel), "Rig Safety Limit Information" (per axis: limits on, near a
// limit, over velocity or acceleration, cart limited; opened by the status
// poll when a limit trips) and "Test Numeric Entry Widgets" (a test copy of
// the input-trigger fields).
//
// Window thread only; the refreshes are main-window timers 14 and 22.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kEncoderTestMs = 100;
inline constexpr int kRigSafetyMs = 500;
inline constexpr int kRigSafetyAxes = 32;
// Flag-free polls (100 ms each) before an automatically opened page closes.
inline constexpr int kRigSafetyQuietPolls = 50;

struct MimicRow {
  std::string label;  // "Mimic Ax %d" or "Aux Mimic Ax %d"
  int channel;        // engine channel
};
// The rows of the Encoder Test from the mimic board settings.
std::vector<MimicRow> encoder_test_rows(int first_mimic_axis);
// The Lines column of a reading.
std::string encoder_lines_text(float reading);
// Names of the axes whose mimic controller is `controller`, joined by " + "
// (55 characters at most).
std::string encoder_controlling_text(int controller);

void show_encoder_test();
void refresh_encoder_test();
void zero_encoder_channel(int channel);
void close_encoder_test();
widgets::CDialogWindow* encoder_test_window();
// The row's Position / Lines text as shown, for the operator's tests.
std::string encoder_test_cell(int row, int column);

struct RigSafetyFlags {
  std::array<std::int32_t, kRigSafetyAxes> on{}, near{}, over_velocity{}, over_acceleration{}, cart{}, cart_name{};
  std::array<std::int32_t, kRigSafetyAxes> alarm{};
  // The values last painted of the five indicators.
  std::array<std::int32_t, kRigSafetyAxes> painted_on{}, painted_near{}, painted_velocity{}, painted_acceleration{},
      painted_cart{};
  bool open = false;
  int quiet_polls = 0;
};
RigSafetyFlags& rig_safety_flags();

void update_rig_safety_flags();
bool any_rig_safety_flag();
bool rig_safety_flags_changed();
void show_rig_safety_limits();
void refresh_rig_safety_limits();
void close_rig_safety_limits();
void close_rig_safety_limits_if_open();
// The status poll's step: opens the page on a tripped limit (modes above
// 1), closes an automatically opened page after 5 quiet seconds.
void rig_safety_step();
widgets::CDialogWindow* rig_safety_window();
// A dialog moved to (x, y): the rig safety page keeps that place for its
// next opening (coordinates above 0 only).
void rig_safety_page_moved(widgets::CDialogWindow* window, int x, int y);
// The colours of axis row i's name (background, text), for the tests.
std::pair<ui::Colour, ui::Colour> rig_safety_name_colours(int axis);

void show_numeric_entry_test();
widgets::CDialogWindow* numeric_entry_test_window();

// Where the pages reach the program: the main window for the timers, the
// axis state words the poll reads.
struct TestPageServices {
  std::function<ui::Window*()> main_window;
  std::function<std::int16_t(int axis)> axis_state_word;
};
TestPageServices& test_page_services();

void reset_test_pages();

}  // namespace tavix::setup
