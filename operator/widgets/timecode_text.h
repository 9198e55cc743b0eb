#pragma once
// Frame counts as duration or timecode texts in eight view forms, and typed
// timecode texts back to frame counts.

#include <string>

namespace tavix::widgets {

inline constexpr float kDefaultFrameRate = 25.0f;
inline constexpr int kDefaultViewForm = 0;
inline constexpr int kViewFormCount = 8;

// The menu text of a view form ("HH:MM:SS:FF" ...), empty for other forms.
const char* view_form_name(int form);
// Characters a typed entry of the form may hold (11 for other forms).
int view_form_entry_limit(int form);

// `frames` at `rate` (0: the default rate) in view form `form` (negative:
// the default form; 0..7 the forms, frames below one second last; others
// "%d"). Blank or negative counts give an empty text.
std::string duration_text(float frames, float rate, int form);

// A typed text of up to four colon-separated fields, right-aligned to the
// form's fields (a trailing ":" ignored), as a frame count at `rate`.
int timecode_entry_to_frames(const std::string& text, float rate, int form);

}  // namespace tavix::widgets
