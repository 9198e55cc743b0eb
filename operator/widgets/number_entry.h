#pragma once
// What the numeric fields share: formats, parsing, operator keys and the
// range test with its refusal text.

#include <optional>
#include <string>

#include "operator/widgets/numeric_desc.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

// printf of one number with a field's format: "%d"-type formats take the
// value truncated toward zero, the others the float.
std::string format_value(const std::string& fmt, bool integer, float value);

// Parses typed text: integer fields as a whole number (digits after the
// leading sign; out-of-range text saturates), real fields as a float, an
// empty real text giving the blank value.
float parse_entry(const std::string& text, bool integer);

// Combines an operator key with the variable's current value: '*' current x
// entered, '+' current + entered, '-' current - entered, '/' current /
// entered (whole-number division for integer fields). Nothing for a
// division by zero, a result that is no finite number, or one no int holds.
std::optional<float> apply_operator(int op, bool integer, float current, float entered);

inline bool is_operator_key(int c) { return c == '*' || c == '+' || c == '-' || c == '/'; }

// The range test of the numeric fields: the refusal text for `value`, or
// nothing when it may be stored. A blank real value always passes; a real
// that is no number or infinite (and not blank) is refused.
std::optional<std::string> range_refusal(const NumericDesc& d, bool integer, float value, const std::string& fmt);

// Places a field's label at the left of `rect`: up to 4 row heights from its
// right end, or the descriptor's label fraction of its width when that lies
// strictly between 0.1 and 0.9. Made once (with the dialog font when asked),
// moved by later calls. Returns the label's right edge, -1 without a label.
int place_field_label(ui::Label& label, ui::Window* parent, const NumericDesc& d, const ui::Rect& rect,
                      bool dialog_font);

// The head of every refusal: "Number ... is out of range and has been ignored".
std::string out_of_range_text(bool integer, float value);

// Shows a refusal text in the "Input Error" box owned by `owner`.
void show_input_error(ui::Window* owner, const std::string& text);

}  // namespace tavix::widgets
