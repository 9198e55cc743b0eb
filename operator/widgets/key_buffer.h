#pragma once
// The typed-number entry of the older numeric fields and the editor cells:
// characters are gathered here (sign, integer digits up to the field's digit
// count, point, decimals up to its decimals) until Enter or an operator key
// completes the number.

#include <string>

namespace tavix::widgets {

struct EntryRules {
  int digits = 4;
  int decimals = 2;
  bool allow_negative = true;
  bool real = true;
  int highest_digit = '9';     // digits above it are refused with a beep
  bool start_on_plus = false;  // editor cells also start an entry on "+"
  bool escape_gives_code = false;  // editor cells: Escape answers kEscaped
};

class KeyBuffer {
 public:
  enum Result {
    kNothing,     // nothing changed
    kIncomplete,  // the text changed; show it
    kValue,       // a number is delivered in `value`
    kEscaped,     // Escape with text, when the rules ask for the code
    kRefused,     // a digit above the highest: the entry ended
  };
  // Feeds one character; `current` is the bound value, delivered by Escape.
  Result feed(int c, const EntryRules& rules, float current, float* value);
  const std::string& text() const { return text_; }
  bool editing() const { return editing_; }
  // Ends an entry in progress as Enter would; kNothing when none runs.
  Result complete(const EntryRules& rules, float* value);
  void reset();

 private:
  std::string text_;
  bool editing_ = false;
  int digits_typed_ = 0;
  int digit_limit_ = 0;
  bool point_typed_ = false;
  bool minus_typed_ = false;
  bool clear_pending_ = false;
};

}  // namespace tavix::widgets
