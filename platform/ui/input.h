#pragma once
// Mouse, wheel and key input as the window layer hands it to windows.

#include <string>

#include "platform/ui/geometry.h"

namespace tavix::ui {

// Modifier bits held during an input event.
enum Modifier : unsigned {
  kModShift = 0x1,
  kModControl = 0x2,
  kModAlt = 0x4,
  kModKeypad = 0x8,  // the key came from the numeric keypad
};

enum class MouseButton { None, Left, Right, Middle };
enum class MouseAction { Press, Release, DoubleClick, Move, Leave };

// A handler sets `consumed` to keep an event from the control's own handling
// (an edit field then never sees a swallowed key or click).
struct MouseEvent {
  MouseAction action = MouseAction::Move;
  MouseButton button = MouseButton::None;
  Point pos;  // client coordinates
  unsigned modifiers = 0;
  mutable bool consumed = false;
};

struct WheelEvent {
  int delta = 0;  // 120 per notch, positive away from the user
  Point pos;
  unsigned modifiers = 0;
  mutable bool consumed = false;
};

// Key codes follow the PC virtual-key numbering, which the stored key maps of
// the hand-held box and keyboard jog use: letters and digits are their ASCII
// capitals, the keypad digits 96..105.
enum Key : int {
  kKeyNone = 0,
  kKeyBack = 0x08,
  kKeyTab = 0x09,
  kKeyClear = 0x0C,  // keypad 5 with Num Lock off
  kKeyReturn = 0x0D,
  kKeyShift = 0x10,
  kKeyControl = 0x11,
  kKeyAlt = 0x12,
  kKeyEscape = 0x1B,
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyInsert = 0x2D,
  kKeyDelete = 0x2E,
  kKeyNumpad0 = 0x60,  // .. kKeyNumpad0 + 9
  kKeyMultiply = 0x6A,
  kKeyAdd = 0x6B,
  kKeySubtract = 0x6D,
  kKeyDecimal = 0x6E,
  kKeyDivide = 0x6F,
  kKeyF1 = 0x70,  // .. kKeyF1 + 11
  // Main-keyboard punctuation (the PC's "OEM" keys).
  kKeyOemPlus = 0xBB,
  kKeyOemComma = 0xBC,
  kKeyOemMinus = 0xBD,
  kKeyOemPeriod = 0xBE,
  kKeyOemSlash = 0xBF,
};

// Bits of KeyEvent::scan_flags, as a PC keyboard's key data carries them:
// kScanHigh is bit 6 of the scan code (the numeric keypad, the cursor block
// and F6 to F12 have it), kScanExtended marks the extended keys (the cursor
// block beside the keypad, keypad Enter and "/").
enum ScanFlag : unsigned {
  kScanHigh = 0x40,
  kScanExtended = 0x100,
};

struct KeyEvent {
  bool down = true;
  bool auto_repeat = false;
  int key = kKeyNone;
  unsigned modifiers = 0;
  std::string text;  // the characters typed, UTF-8
  unsigned scan_flags = 0;  // ScanFlag bits rebuilt from the key and its origin
  mutable bool consumed = false;
};

}  // namespace tavix::ui
