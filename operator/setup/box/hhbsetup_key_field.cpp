/*
 * Turns typed characters into the contents of one key cell and draws that cell. CAlNumBut::on_key
 * reduces a key press to a character code and feed() passes it to HhbKeyEntry::enter_char, which
 * collects text in the shared buffer until it reports the end of an entry; store_key then parses
 * the text into the live keypad table. Painting goes the other way: shown_text() reads the table
 * back, or the buffer while an entry is open. As the cells share one buffer, an open entry has to
 * end before another cell starts one, which on_focus sees to.
 */
#include "operator/setup/box/hhbsetup_key_field.h"

#include <cctype>
#include <cstdlib>

#include "common/log.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

SharedKeyBuffer g_buffer{};

constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;
// Axis 32's index is the one that unmaps a key.
constexpr int kUnmappingAxisNumber = kKeyUnassigned + 1;

bool is_operator(int c) { return c == '+' || c == '-' || c == '*' || c == '/'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

SharedKeyBuffer& shared_key_buffer() { return g_buffer; }

char function_letter(int code) {
  return code < 26 ? static_cast<char>('A' + code) : static_cast<char>('a' + code - 26);
}

// Kinds and codes that cannot be shown give an empty string, so a cleared key draws blank.
// Function code 27 gives "b" ('a' + 27 - 26); axis 5 gives "+5", a text that store_key parses back
// to 5.
std::string key_cell_text(std::int32_t kind, std::int32_t value) {
  if (kind == Keypad::kKeyFunction && value >= 0 && value < kHhbFunctionCodes) {
    return std::string(1, function_letter(value));
  }
  if (kind == Keypad::kAxis && value != 0) {
    char t[16];
    std::snprintf(t, sizeof t, "%+d", value);
    return t;
  }
  return "";
}

void HhbKeyEntry::end_buffer() { g_buffer.text[static_cast<std::size_t>(pos_)] = '\0'; }

// The tests run in order and the first match wins, which settles what a minus means: in front it
// is a sign, after "5" it ends the entry with "5". Backspace in an empty entry completes it with
// no text, and store_key then clears the key.
bool HhbKeyEntry::enter_char(int c) {
  SharedKeyBuffer& b = g_buffer;
  // 1. The first character starts an entry.
  if (!editing_ && c != 0 && c != kEnter && c != kEscape) {
    // The buffer still holds the text of the last entry, perhaps another cell's, so a new entry
    // starts by emptying it.
    editing_ = true;
    pos_ = 0;
    count_ = 0;
    b.complete = false;
    decimal_ = false;
    minus_ = false;
    limit_ = digits_;
    end_buffer();
  }
  if (editing_ && c == kEnter) {  // 2
    end_buffer();
    b.complete = true;
  } else if (pos_ > 0 && is_operator(c)) {  // 3: the operator itself is not kept
    end_buffer();
    b.complete = true;
  } else if (c == '-' && pos_ == 0) {  // 4
    b.text[static_cast<std::size_t>(pos_++)] = '-';
    minus_ = true;
    end_buffer();
  } else if (c == '.' && !decimal_ && decimals_ > 0) {  // 5 (never on key cells)
    b.text[static_cast<std::size_t>(pos_++)] = '.';
    decimal_ = true;
    limit_ = decimals_;
    count_ = 0;
    end_buffer();
  } else if (c == kEscape && pos_ > 0) {  // 6: stored again from the unchanged text
    editing_ = false;
    pos_ = 0;
    return true;
  } else if (is_digit(c) || (is_letter(c) && count_ < limit_)) {  // 7
    // The buffer keeps its terminator: a 20th character is refused.
    if (pos_ + 1 >= static_cast<int>(kKeyEntryBuffer)) return false;
    b.text[static_cast<std::size_t>(pos_++)] = static_cast<char>(c);
    ++count_;
    end_buffer();
  } else if (c != kBackspace && c != kDelete) {  // 8
    return false;
  } else if (pos_ > 0) {  // 9
    const char gone = b.text[static_cast<std::size_t>(--pos_)];
    if (gone == '.') {
      decimal_ = false;
      // Counts afresh the digits in front of the removed point: "-12." leaves pos_ at 3, less one
      // for the sign, so 2.
      count_ = minus_ ? pos_ - 1 : pos_;
      limit_ = digits_;
    } else if (gone == '-') {
      minus_ = false;
    } else {
      --count_;
    }
    end_buffer();
  } else {
    end_buffer();
    b.complete = true;
  }
  if (b.complete) {  // 10
    b.complete = false;
    const std::string typed = b.text.data();
    pos_ = 0;
    count_ = 0;
    decimal_ = false;
    minus_ = false;
    // Digits are not held to the limit while they are typed, so the cut happens here: with a limit
    // of 3, "1234" becomes "123". A minus sign takes up one of the three places.
    text_ = typed.substr(0, static_cast<std::size_t>(limit_));
    editing_ = false;
    return true;
  }
  return false;  // 11: the caller draws the entry in progress
}

// A leading letter wins over what follows it: "A12" is function code 0 and is cut to "A".
// Otherwise atoi reads the number and gives 0 for an empty text or a lone minus, which is refused.
// A refusal also removes the key's old assignment, since the entry becomes kNone.
void HhbKeyEntry::store_key(Keypad& keypad, int bank, int entry, int axes) {
  if (bank < 0 || bank >= static_cast<int>(Keypad::kBanks) || entry < 0 || entry >= kHhbFirstStickEntry) return;
  auto& e = keypad.entries[static_cast<std::size_t>(bank)][static_cast<std::size_t>(entry)];
  const auto refuse = [&] {
    text_.clear();
    e = {Keypad::kNone, 999};
  };
  if (!text_.empty() && is_letter(static_cast<unsigned char>(text_[0]))) {
    const char letter = text_[0];
    text_.resize(1);
    const int code = letter <= 'Z' ? letter - 'A' : letter - 'a' + 26;
    if (code >= kHhbFunctionCodes) {
      log_level(2, "It is not a valid function key %d\n", code);
      refuse();
      return;
    }
    log_level(2, "It is a valid function key %d\n", code);
    e = {Keypad::kKeyFunction, code};
    return;
  }
  const int n = std::atoi(text_.c_str());
  // With 6 axes "-6" is kept and "7" is refused; with 0 axes no number passes.
  if (n == 0 || n > axes || n < -axes || n == kUnmappingAxisNumber || n == -kUnmappingAxisNumber) {
    refuse();
    return;
  }
  e = {Keypad::kAxis, n};
}

// ---- The drawn cell ----

bool CAlNumBut::Create(const ui::Rect& rect, ui::Window* parent, int id, int key_index, Context* context) {
  key_ = key_index;
  context_ = context;
  if (!create(parent, rect, id, "")) return false;
  set_focusable(true);
  // Typed keys are the cell's own, never jogs or speed steps.
  set_text_entry(true);
  set_font(widgets::window_metrics().dialog_font);
  return true;
}

// The stick entries are read from bank 0 whichever bank the page shows; the other keys follow the
// page's choice through the pointer.
int CAlNumBut::bank() const {
  if (key_ >= kHhbFirstStickEntry && key_ < kHhbFirstStickEntry + 4) return 0;
  return context_ != nullptr && context_->bank != nullptr ? *context_->bank : 0;
}

std::string CAlNumBut::shown_text() const {
  if (entry_.editing()) return entry_.buffer();
  const Keypad& k = hhb_keypad();
  const int b = bank();
  if (key_ < 0 || key_ >= static_cast<int>(Keypad::kEntries) || b < 0 || b > 1) return "";
  return key_cell_text(k.kind(static_cast<std::size_t>(b), static_cast<std::size_t>(key_)),
                       k.value(static_cast<std::size_t>(b), static_cast<std::size_t>(key_)));
}

void CAlNumBut::feed(int c) {
  // An entry ended by Escape stores the key's text as it was.
  if (!entry_.editing()) entry_.set_text(shown_text());
  if (entry_.enter_char(c)) {
    entry_.store_key(hhb_keypad(), bank(), key_, context_ != nullptr ? context_->axes : 0);
  }
  invalidate();
}

// The event is consumed before the key-up test, so releases are marked as well as presses. A text
// longer than one byte leaves c at 0 and is dropped.
void CAlNumBut::on_key(const ui::KeyEvent& e) {
  e.consumed = true;
  if (!e.down) return;
  int c = 0;
  if (e.key == ui::kKeyReturn) c = kEnter;
  else if (e.key == ui::kKeyEscape) c = kEscape;
  else if (e.key == ui::kKeyBack) c = kBackspace;
  else if (e.key == ui::kKeyDelete) c = kDelete;
  else if (e.text.size() == 1) c = static_cast<unsigned char>(e.text[0]);
  if (c == 0) return;
  feed(c);
}

void CAlNumBut::on_focus(bool gained) {
  if (!gained && entry_.editing()) feed(kEnter);  // leaving a cell stores it
  focus_ = gained;
  invalidate();
}

void CAlNumBut::on_mouse(const ui::MouseEvent& e) {
  e.consumed = true;
  if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Left) set_focus();
}

void CAlNumBut::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  const ui::Rect cell{0, 0, s.width, s.height};
  const ui::Colour back = context_ != nullptr ? context_->background : ui::rgb(255, 255, 255);
  ui::Brush brush;
  if (pressed_) {
    p.fill_rect(ui::Rect{3, 3, s.width - 3, s.height - 3}, kPressedKeyColour);
    brush.colour = kPressedKeyColour;
  } else {
    p.fill_rect(cell, back);
    brush.colour = ui::rgb(255, 255, 255);
  }
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
  p.set_brush(brush);
  p.rectangle(ui::Rect{1, 1, s.width - 1, s.height - 1});
  // Focus is a second rectangle one pixel inside the first, with the same brush colour, so a key
  // held down keeps its pressed colour while focused.
  if (focus_) {
    p.set_brush(ui::Brush{brush.colour, true});
    p.rectangle(ui::Rect{2, 2, s.width - 2, s.height - 2});
  }
  p.set_text_colour(pressed_ ? ui::rgb(255, 255, 255) : ui::rgb(0, 0, 0));
  p.text(cell, shown_text(), ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

}  // namespace tavix::setup
