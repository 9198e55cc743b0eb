#include "operator/widgets/key_mapping.h"

#include "common/log.h"
#include "platform/ui/controls.h"

namespace tavix::widgets {

namespace {

// Virtual-key codes that only this mapping names.
constexpr unsigned kVkNext = 0x22;  // Page Down
constexpr unsigned kVkPrior = 0x21;
constexpr unsigned kVkEnd = 0x23;
constexpr unsigned kVkHome = 0x24;
constexpr unsigned kVkClear = 0x0C;

int cursor_block(unsigned key) {
  switch (key) {
    case ui::kKeyLeft: return kNavLeft;
    case ui::kKeyUp: return kNavUp;
    case ui::kKeyRight: return kNavRight;
    case ui::kKeyDown: return kNavDown;
    case ui::kKeyInsert: return kNavInsert;
    case ui::kKeyDelete: return kNavDelete;
    default: return 0;
  }
}

int numeric_keypad(unsigned key) {
  if (key >= ui::kKeyNumpad0 && key <= ui::kKeyNumpad0 + 9u) return static_cast<int>('0' + key - ui::kKeyNumpad0);
  switch (key) {
    // The keypad's own keys with Num Lock off.
    case ui::kKeyInsert: return '0';
    case kVkEnd: return '1';
    case ui::kKeyDown: return '2';
    case kVkNext: return '3';
    case ui::kKeyLeft: return '4';
    case kVkClear: return '5';
    case ui::kKeyRight: return '6';
    case kVkHome: return '7';
    case ui::kKeyUp: return '8';
    case kVkPrior: return '9';
    case ui::kKeyDelete:
    case ui::kKeyDecimal: return '.';
    case ui::kKeyMultiply: return '*';
    case ui::kKeyAdd: return '+';
    case ui::kKeySubtract: return '-';
    case ui::kKeyDivide: return '/';
    default: return 0;
  }
}

int main_keyboard(unsigned key, bool shift_down) {
  if (key == '8' && shift_down) return '*';
  switch (key) {
    case ui::kKeyMultiply: return '*';
    case ui::kKeyAdd:
    case ui::kKeyOemPlus: return '+';
    case ui::kKeySubtract:
    case ui::kKeyOemMinus: return '-';
    case ui::kKeyDecimal:
    case ui::kKeyOemPeriod: return '.';
    case ui::kKeyDivide:
    case ui::kKeyOemSlash: return '/';
    default: return static_cast<int>(key);
  }
}

}  // namespace

int TranslateKey(unsigned key, int flags, bool shift_down) {
  int c;
  if ((flags & ui::kScanHigh) != 0 && (flags & ui::kScanExtended) != 0) c = cursor_block(key);
  else if ((flags & ui::kScanHigh) != 0) c = numeric_keypad(key);
  else c = main_keyboard(key, shift_down);
  log_level(6, "Convert key press val: %d  Char:%c  - sendcharval :%d sendchar:%c nFlags %4x\n", key,
            static_cast<char>(key), c, static_cast<char>(c), flags);
  return c;
}

int TranslateKey(const ui::KeyEvent& e) {
  return TranslateKey(static_cast<unsigned>(e.key), static_cast<int>(e.scan_flags), (e.modifiers & ui::kModShift) != 0);
}

ui::Window* focus_sibling(ui::Window& self, int delta) {
  ui::Window* parent = self.parent();
  if (parent == nullptr) return nullptr;
  ui::Window* target = parent->descendant(self.id() + delta);
  if (target == nullptr) return nullptr;
  target->set_focus();
  if (auto* edit = dynamic_cast<ui::Edit*>(target)) edit->select_all();
  return target;
}

bool navigate_by_char(ui::Window& self, int c) {
  if (c == kNavLeft || c == kNavUp) {
    focus_sibling(self, -1);
    return true;
  }
  if (c == kNavRight || c == kNavDown || c == ui::kKeyTab) {
    focus_sibling(self, +1);
    return true;
  }
  return false;
}

}  // namespace tavix::widgets
