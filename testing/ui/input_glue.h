#pragma once
// Real key, mouse, wheel and focus events for window tests: each goes through
// the application's event dispatch to the window's widget, as a user's would
// (event filters, the control's own handling, focus changes). Key codes and
// modifiers are the window layer's (platform/ui/input.h).

#include <string_view>

#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace tavix::testing {

// One key pressed and released; `mods` holds ui::Modifier bits (kModKeypad
// sends the keypad's key).
void key_click(ui::Window& w, int key, unsigned mods = 0);
void key_press(ui::Window& w, int key, unsigned mods = 0);
void key_release(ui::Window& w, int key, unsigned mods = 0);
// A held key's auto-repeat: `times` pairs of release and press, both marked
// as repeats, as the keyboard sends them while a key stays down.
void key_auto_repeat(ui::Window& w, int key, int times, unsigned mods = 0);
// Types printable ASCII text, one key click per character.
void type_text(ui::Window& w, std::string_view text);

void mouse_press(ui::Window& w, ui::MouseButton b, ui::Point at, unsigned mods = 0);
void mouse_release(ui::Window& w, ui::MouseButton b, ui::Point at, unsigned mods = 0);
void mouse_click(ui::Window& w, ui::MouseButton b, ui::Point at, unsigned mods = 0);
void mouse_double_click(ui::Window& w, ui::MouseButton b, ui::Point at);
// The pointer leaves the window.
void mouse_leave(ui::Window& w);
// The pointer moves to `at` (window coordinates, outside it too) with `held`
// down, as while the window holds the pointer after a press.
void mouse_drag(ui::Window& w, ui::MouseButton held, ui::Point at, unsigned mods = 0);
// A click queued for the event loop, as one made while the window thread is
// busy: it reaches the window only when events are next handled.
void post_mouse_click(ui::Window& w, ui::MouseButton b, ui::Point at);
// The middle of the window's client area.
ui::Point centre_of(const ui::Window& w);
// Wheel notches (120 each), positive away from the user.
void wheel(ui::Window& w, int delta, ui::Point at);

// Shows the window's top-level window, makes it the active window and gives
// `w` the keyboard focus, as a click would. True when `w` holds the focus.
bool give_focus(ui::Window& w);

}  // namespace tavix::testing
