#include "operator/widgets/key_buffer.h"

#include "operator/widgets/number_entry.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

void KeyBuffer::reset() {
  text_.clear();
  editing_ = false;
  digits_typed_ = 0;
  point_typed_ = false;
  minus_typed_ = false;
  clear_pending_ = false;
}

KeyBuffer::Result KeyBuffer::complete(const EntryRules& rules, float* value) {
  if (!editing_) return kNothing;
  *value = parse_entry(text_, !rules.real);
  if (rules.real && text_.empty()) *value = 0;  // an entry with no characters reads as 0
  reset();
  return kValue;
}

KeyBuffer::Result KeyBuffer::feed(int c, const EntryRules& rules, float current, float* value) {
  bool digit = c >= '0' && c <= '9';
  if (!editing_ && (digit || c == '-' || c == '.' || (rules.start_on_plus && c == '+'))) {
    reset();
    editing_ = true;
    digit_limit_ = rules.digits;
  }
  if (c == 13) return editing_ ? complete(rules, value) : kNothing;
  if (is_operator_key(c) && !text_.empty()) return complete(rules, value);
  if (c == '-' && text_.empty() && rules.allow_negative) {
    text_ += '-';
    minus_typed_ = true;
    return kIncomplete;
  }
  if (c == '.' && !point_typed_ && rules.decimals != 0 && editing_) {
    text_ += '.';
    point_typed_ = true;
    digit_limit_ = rules.decimals;
    digits_typed_ = 0;
    return kIncomplete;
  }
  if (c == 27 && !text_.empty()) {
    reset();
    if (rules.escape_gives_code) return kEscaped;
    *value = current;
    return kValue;
  }
  if (digit && editing_) {
    if (digits_typed_ >= digit_limit_) return kIncomplete;
    if (c > rules.highest_digit) {
      text_ += 'X';
      ui::beep(440, 100);
      editing_ = false;
      return kRefused;
    }
    text_ += static_cast<char>(c);
    ++digits_typed_;
    return kIncomplete;
  }
  if (c == 8) {
    if (text_.empty() || (clear_pending_ && rules.real)) {
      if (!rules.real) return kNothing;
      reset();
      *value = parse_entry("", false);  // the blank value
      return kValue;
    }
    char gone = text_.back();
    text_.pop_back();
    if (gone == '.') {
      point_typed_ = false;
      digit_limit_ = rules.digits;
      digits_typed_ = static_cast<int>(text_.size()) - (minus_typed_ ? 1 : 0);
    } else if (gone == '-') {
      minus_typed_ = false;
    } else if (digits_typed_ > 0) {
      --digits_typed_;
    }
    return kIncomplete;
  }
  return kNothing;
}

}  // namespace tavix::widgets
