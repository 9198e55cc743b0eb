#pragma once
// The one character that keyboard-driven widgets act on for a key press, and
// the arrow-key walk between sibling controls.

#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

// Navigation characters of the cursor block.
inline constexpr int kNavLeft = 'q';
inline constexpr int kNavUp = 's';
inline constexpr int kNavRight = 'r';
inline constexpr int kNavDown = 't';
inline constexpr int kNavInsert = 'u';
inline constexpr int kNavDelete = 'v';

// Maps a key code (PC virtual-key numbering) and its key-data flags
// (ui::ScanFlag bits: 0x40 keypad and cursor block, 0x100 extended) to the
// character widgets act on: digits and "* + - . /" from either keyboard,
// 'q' 's' 'r' 't' 'u' 'v' for the cursor block; 0 for keys that mean
// nothing. Main-keyboard keys pass through as their code, so F2 to F5
// (0x71..0x74) arrive as 'q' 'r' 's' 't'.
int TranslateKey(unsigned key, int flags, bool shift_down);
int TranslateKey(const ui::KeyEvent& e);

// Gives the focus to the descendant of `self`'s parent whose id is `self`'s
// id + delta; an edit field found there gets its whole text selected.
// Returns the window, or nullptr when there is none.
ui::Window* focus_sibling(ui::Window& self, int delta);

// The arrow-key walk of buttons, toggles and check boxes: Tab and 'r', 't'
// go to id + 1, 'q', 's' to id - 1. True when the character was one of them.
bool navigate_by_char(ui::Window& self, int c);

}  // namespace tavix::widgets
