#pragma once
// The program-wide input filter: every key press and release and every
// mouse-button press of the program passes it once, before any window sees
// it, wherever the focus is (dialogs and menus included).

#include <functional>

#include "platform/ui/input.h"

namespace tavix::ui {

class Window;

struct InputMessage {
  enum Kind { KeyDown, KeyUp, ButtonDown } kind = KeyDown;
  KeyEvent key;      // KeyDown, KeyUp
  MouseEvent mouse;  // ButtonDown (position in the target's widget)
  // The window the event goes to (the nearest one of the widget it is
  // delivered to), or null.
  Window* target = nullptr;
  // The program's active top-level window when it is one of ours, and
  // whether the program has the active window at all (false: another
  // program is in the foreground).
  Window* foreground = nullptr;
  bool program_active = false;
  // The event goes to a control that takes typed keys as its own: a
  // text-entry control (an edit field, a number cell of ours) or a menu.
  bool text_entry = false;
};

enum class InputVerdict {
  Pass,           // delivered as usual
  Consume,        // not delivered
  AsMiddleButton, // a button press delivered as a middle-button press
};

using InputFilter = std::function<InputVerdict(const InputMessage&)>;
// Installs the filter (empty: none); returns the previous one.
InputFilter set_input_filter(InputFilter filter);

}  // namespace tavix::ui
