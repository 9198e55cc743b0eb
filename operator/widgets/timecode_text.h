#pragma once
// Frame counts as duration or timecode texts in eight view forms, typed
// timecode texts back to frame counts, and the fixed "HH:MM:SS:FF" texts of
// the timecode link.
//
// Rates: 0 stands for the job's frame rate, a negative rate is used by its
// absolute value. Typed fields are bounded: a field no 16-bit unit holds, or
// a total no int holds, is refused with a message instead of wrapping.

#include <string>
#include <string_view>

namespace tavix::widgets {

inline constexpr float kDefaultFrameRate = 25.0f;
inline constexpr int kDefaultViewForm = 0;
inline constexpr int kViewFormCount = 8;
// The largest typed unit (a 16-bit field).
inline constexpr long kMaxTimecodeField = 32767;

// The settings these texts read: the job's frame rate (rate 0), the
// duration display setting (negative form) and the timecode link's rate
// (0: the job's rate). Filled by the program; reset for tests.
struct TimecodeSettings {
  float job_frame_rate = kDefaultFrameRate;
  int duration_form = kDefaultViewForm;
  float timecode_rate = 0;
};
TimecodeSettings& timecode_settings();
void reset_timecode_settings();

// The menu text of a view form ("HH:MM:SS:FF" ...), empty for other forms.
const char* view_form_name(int form);
// Characters a typed entry of the form may hold (11 for other forms).
int view_form_entry_limit(int form);

// `frames` at `rate` in view form `form` (negative: the duration display
// setting; 0..7 the forms; others the count as "%d"). Blank, negative and
// non-finite counts give an empty text.
std::string duration_text(float frames, float rate, int form);

// A typed text of up to five colon-separated fields (more are ignored),
// right-aligned to the form's units (a trailing ":" ignored), at `rate`.
struct TimecodeEntry {
  bool ok = false;
  int frames = 0;
  std::string error;  // why the entry was refused
};
TimecodeEntry read_timecode_entry(std::string_view text, float rate, int form);
// The same, 0 for a refused entry (whose reason is logged).
int timecode_entry_to_frames(std::string_view text, float rate, int form);

// Frame count `frames` as "HH:MM:SS:FF" at the timecode rate; returns the
// text's length. Counts that are negative or past 255 hours give an empty
// text (0) and a log line instead of wrapping.
int frames_to_timecode(std::string& out, int frames);
// "HH:MM:SS:FF" at the timecode rate as a frame count, also stored in `out`;
// a text without four fields (or with a field out of range) gives 0 and a
// log line.
int timecode_to_frames(int& out, std::string_view text);

// The rate a rate argument stands for (0: the job's, negative: its absolute value).
float effective_rate(float rate);

}  // namespace tavix::widgets
