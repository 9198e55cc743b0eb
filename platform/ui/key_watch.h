#pragma once
// A watch over the keyboard of one top-level window, for work that must see
// its keys wherever the focus sits inside it (the keyboard jog), and must
// know when the keyboard leaves it.
//
// Key-downs reach the watch only when they are typed into the watched window
// itself, outside any text-entry control; key-ups always do (a release never
// starts anything). The leave call comes whenever the keyboard focus moves,
// a key is typed into another window (a dialog), or the program stops being
// the active one. Runs on the window thread.

#include <functional>

#include "platform/ui/input.h"

namespace tavix::ui {

class Window;

// Codes the watch reports: the letters A..Z, "=" (0xBB) and "-" (0xBD) of
// the main keyboard, as the PC's virtual keys.
using KeyWatchFn = std::function<void(const KeyEvent&)>;
using KeyLeaveFn = std::function<void()>;

// Watches `window`'s keyboard; replaces any earlier watch.
void set_key_watch(Window* window, KeyWatchFn on_key, KeyLeaveFn on_leave);
void clear_key_watch();

}  // namespace tavix::ui
