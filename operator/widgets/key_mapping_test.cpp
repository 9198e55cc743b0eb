#include "operator/widgets/key_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

constexpr int kPad = ui::kScanHigh;                        // numeric keypad
constexpr int kCursor = ui::kScanHigh | ui::kScanExtended;  // cursor block

TEST(TranslateKey, MapsEveryBlockOfTheKeyboard) {
  struct Case {
    unsigned key;
    int flags;
    bool shift;
    int want;
  };
  const Case cases[] = {
      // Cursor block: navigation characters, nothing else.
      {ui::kKeyLeft, kCursor, false, 'q'},
      {ui::kKeyUp, kCursor, false, 's'},
      {ui::kKeyRight, kCursor, false, 'r'},
      {ui::kKeyDown, kCursor, false, 't'},
      {ui::kKeyInsert, kCursor, false, 'u'},
      {ui::kKeyDelete, kCursor, false, 'v'},
      {ui::kKeyHome, kCursor, false, 0},
      // Keypad with Num Lock on and off.
      {ui::kKeyNumpad0 + 7, kPad, false, '7'},
      {ui::kKeyUp, kPad, false, '8'},
      {ui::kKeyInsert, kPad, false, '0'},
      {0x23 /* End */, kPad, false, '1'},
      {0x22 /* Page Down */, kPad, false, '3'},
      {ui::kKeyClear, kPad, false, '5'},
      {0x21 /* Page Up */, kPad, false, '9'},
      {ui::kKeyDelete, kPad, false, '.'},
      {ui::kKeyDecimal, kPad, false, '.'},
      {ui::kKeyAdd, kPad, false, '+'},
      {ui::kKeySubtract, kPad, false, '-'},
      {ui::kKeyF1 + 6, kPad, false, 0},  // F7 has the keypad bit and means nothing
      // Main keyboard.
      {'8', 0, true, '*'},
      {'8', 0, false, '8'},
      {ui::kKeyMultiply, 0, false, '*'},  // keypad "*" has no keypad bit
      {ui::kKeyDivide, ui::kScanExtended, false, '/'},
      {ui::kKeyOemPlus, 0, false, '+'},
      {ui::kKeyOemMinus, 0, false, '-'},
      {ui::kKeyOemPeriod, 0, false, '.'},
      {ui::kKeyOemSlash, 0, false, '/'},
      {ui::kKeyReturn, ui::kScanExtended, false, ui::kKeyReturn},  // keypad Enter
      {ui::kKeyTab, 0, false, ui::kKeyTab},
      {ui::kKeyF1 + 1, 0, false, 'q'},  // F2 to F5 pass through as letters
      {ui::kKeyF1 + 4, 0, false, 't'},
      {'A', 0, false, 'A'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateKey(c.key, c.flags, c.shift), c.want) << "key " << c.key << " flags " << c.flags;
  }
}

// What a real key press carries once the window layer has rebuilt its bits.
class KeySink : public ui::Window {
 public:
  std::vector<int> chars;

 protected:
  void on_key(const ui::KeyEvent& e) override {
    if (e.down) chars.push_back(TranslateKey(e));
  }
};

TEST(TranslateKey, RealKeyEventsCarryTheirKeypadAndExtendedBits) {
  ui::ensure_application();
  KeySink w;
  ASSERT_TRUE(w.create(nullptr, ui::Rect{0, 0, 50, 50}, 0, "keys", ui::WindowKind::TopLevel));
  struct Case {
    int key;
    unsigned mods;
    int want;
  };
  const Case cases[] = {
      {ui::kKeyUp, ui::kModKeypad, '8'},  // keypad 8 with Num Lock off
      {ui::kKeyUp, 0, 's'},               // the cursor block's up key
      {ui::kKeyNumpad0 + 3, ui::kModKeypad, '3'},
      {ui::kKeyMultiply, ui::kModKeypad, '*'},
      {ui::kKeyDivide, ui::kModKeypad, '/'},
      {ui::kKeyReturn, ui::kModKeypad, ui::kKeyReturn},
      {ui::kKeyOemMinus, 0, '-'},
      {ui::kKeyOemPeriod, 0, '.'},
      {ui::kKeyDelete, 0, 'v'},
      {ui::kKeyF1 + 8, 0, 0},  // F9
      {'5', 0, '5'},
  };
  for (const Case& c : cases) testing::key_press(w, c.key, c.mods);
  ASSERT_EQ(w.chars.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(w.chars[i], cases[i].want) << "case " << i;
}

}  // namespace
}  // namespace tavix::widgets
