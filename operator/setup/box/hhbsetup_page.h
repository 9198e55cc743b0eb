#pragma once
// The "Hand Held Box Setup" page: the user profile, the box type, what each
// of the box's 30 keys does (normal and shifted), which axes its joysticks
// and force sticks drive, and, with a HID controller configured, how its
// inputs and buttons are used. It edits the live tables directly, shows the
// box's live stick values and held keys, and keeps the box switched off
// while it is open: no key or stick drives an axis, only the emergency-stop
// toggle passes.
//
// Window thread only; the live refresh is main-window timer 10.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

class CAlNumBut;

inline constexpr int kHhbRefreshMs = 150;

// For each key of the grid, the key-state byte and bit that show it pressed
// (pressed while the bit is 0).
struct KeyBit {
  int byte;
  int bit;
};
KeyBit key_matrix_bits(int key);

// The corner keys a "New Style" box does not have.
inline constexpr std::array<int, 6> kNewStyleMissingKeys{0, 4, 10, 14, 25, 29};

struct HhbSetupState {
  int key_bank = 0;              // 0 " Normal Keys ", 1 " Shift Keys "
  int joystick_button_bank = 0;  // the same for the HID buttons
  std::array<std::int32_t, 8> joystick_values{};
  std::array<std::int32_t, 16> force_values{};
  std::array<std::uint8_t, 8> key_bytes{};
  std::array<std::uint8_t, 8> previous_key_bytes{};
  int last_tab = 0;
  int saved_box_mode = 0;        // the box mode the page switched off
  bool open = false;
};
HhbSetupState& hhb_setup_state();

// What the page reaches elsewhere. Empty members: the page does without
// (and the box mode is neither read nor switched).
struct HhbSetupServices {
  std::function<int()> box_mode;                // the hand-held box toggle's state
  std::function<void(int mode)> set_box_mode;   // switches the box and repaints its toggle
  std::function<ui::Window*()> main_window;     // for timer 10
  // The HID input code's live value of Joystick-tab row n, button n, shuttle slot n.
  std::function<int(int row)> hid_input_value;
  std::function<int(int button)> hid_button_value;
};
HhbSetupServices& hhb_setup_services();

void show_hhb_setup();
void close_hhb_setup();
widgets::CDialogWindow* hhb_setup_window();
void refresh_hhb_live_values();
void refresh_hhb_page_for_user();
void show_hhb_type_keys(int type);
void on_hhb_user_selected(int index);
void rename_hhb_user();
// Renames the current user to `name` as the dialog's OK does (at most 28
// characters); false for the "Default" user, which is refused.
bool rename_hhb_user_to(std::string_view name);

// The page's controls, for the operator's tests: key cell 0..29, joystick
// field 0..3, force-stick field 0..15, and the named controls.
CAlNumBut* hhb_key_cell(int key);
ui::Window* hhb_joystick_field(int n);
ui::Window* hhb_force_field(int n);
ui::Window* hhb_force_value_field(int n);
ui::Window* hhb_joystick_value_field(int n);
ui::Window* hhb_setup_control(std::string_view label);

void reset_hhb_setup_state();

}  // namespace tavix::setup
