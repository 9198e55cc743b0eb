#pragma once
// PC keyboard jog: the letter pairs A/Z, S/X, D/C, F/V, G/B, H/N and J/M jog
// axes 0 to 6 while "KeyboardJog" is on (upper letter direction 1, lower
// direction 2), "O" moves axis 0 in its own modes 3 and 4, "=" and "-" step
// the hand-held box speed.
//
// Jogging is hold-to-run: a jog runs from its key-down to its key-up, a
// repeated key-down of a key already held (auto-repeat, or the same key
// handed on twice) sends nothing, and when the keyboard leaves the program's
// main window every jog still held is stopped. A key-up of a held key stops
// its jog once the release grace has passed without a press of the same
// key: auto-repeat can arrive as release/press pairs, which keep it held.
//
// Runs on the operator program's window thread.

#include <functional>

namespace tavix::ui {
class Window;
}

namespace tavix::shell {

inline constexpr int kKeyDownMsg = 256;
inline constexpr int kKeyUpMsg = 257;
// Longest gap between the release and the press of one auto-repeat pair as
// the window thread reads them (the pair itself carries one time).
inline constexpr int kRepeatGraceMs = 120;

struct KeyboardJogServices {
  // True while a joystick grip is active: "=" and "-" then do nothing.
  std::function<bool()> any_grip_active;
};
KeyboardJogServices& keyboard_jog_services();

// One key message (256 down, 257 up) with its virtual key code; the key
// dispatch hands every key of the main window here.
void pc_keyboard_jog(int message, int vk);
// A key let go anywhere, whatever the modifiers and wherever the keyboard
// is: stops that key's jog when it is held, and does nothing else.
void keyboard_jog_key_released(int vk);
// A repeat's press of key `vk`: a held key's jog goes on (the stop that the
// repeat's release set is called off); a key not held starts nothing.
void keyboard_jog_key_repeated(int vk);
// The keyboard left the main window (focus moved to another window or
// program, a dialog opened): stops every keyboard jog still held.
void keyboard_jog_release_all();
// Hands the keys of `main` (a top-level window) to the jog and stops every
// held jog when the keyboard leaves it; null stops watching.
void watch_keyboard_jog(ui::Window* main);
// The release grace (0: a key-up stops its jog at once).
void set_keyboard_jog_release_grace(int ms);
// Held keys whose release waits out the grace now.
int keyboard_jog_releases_pending();
// Keys held jogging now.
int keyboard_jogs_held();
void reset_keyboard_jog();

}  // namespace tavix::shell
