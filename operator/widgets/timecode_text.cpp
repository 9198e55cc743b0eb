/*
 * Converts frame counts to duration texts, typed entries back to counts, and counts to and from
 * fixed four-field timecodes. Durations and entries share one table of view forms, while the
 * four-field pair takes its rate from the shared settings. Each conversion passes its rate through
 * effective_rate before calculating, so no division meets a zero. Limits are tested in floating
 * point before the casts to int, and refused entries and timecodes are logged.
 */
#include "operator/widgets/timecode_text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/blank.h"
#include "common/log.h"

namespace tavix::widgets {

namespace {

// Units of the typed fields, least significant (R1) first.
enum Unit : unsigned char { kNone, kFrames, kSeconds, kMinutes, kHours, kDays };

// The limit allows two digits per field plus the colons, 4 * 2 + 3 = 11 for HH:MM:SS:FF. A field
// typed where the unit is kNone adds nothing to the total.
struct Form {
  const char* name;
  int limit;
  std::array<Unit, 5> units;  // R1 .. R5
};

// The index is the form number. duration_text tests those numbers directly (1 and 2 fold the
// hours, 5 and up split off days), so a new order here needs the same change there.
constexpr std::array<Form, kViewFormCount> kForms{{
    {"HH:MM:SS:FF", 11, {kFrames, kSeconds, kMinutes, kHours, kNone}},
    {"MM:SS:FF", 8, {kFrames, kSeconds, kMinutes, kNone, kNone}},
    {"SS:FF", 5, {kFrames, kSeconds, kNone, kNone, kNone}},
    {"HH:MM:SS", 8, {kSeconds, kMinutes, kHours, kNone, kNone}},
    {"HH:MM", 5, {kMinutes, kHours, kNone, kNone, kNone}},
    {"DD:HH:MM:SS", 11, {kSeconds, kMinutes, kHours, kDays, kNone}},
    {"DD:HH:MM", 8, {kMinutes, kHours, kDays, kNone, kNone}},
    {"DD:HH", 5, {kHours, kDays, kNone, kNone, kNone}},
}};

bool known(int form) { return form >= 0 && form < kViewFormCount; }

constexpr int kMaxFields = 5;
constexpr double kMaxTimecodeHours = 255;  // "HH" of the link's texts

}  // namespace

TimecodeSettings& timecode_settings() {
  static TimecodeSettings s;
  return s;
}
void reset_timecode_settings() { timecode_settings() = TimecodeSettings{}; }

// NaN and infinity are passed over just as 0 is, first in the argument and then in the job's rate.
// The result is positive and finite, which the divisions below rely on.
float effective_rate(float rate) {
  float r = std::fabs(rate);
  if (r == 0 || !std::isfinite(r)) r = std::fabs(timecode_settings().job_frame_rate);
  // A job without a rate would divide by zero: take the usual rate.
  if (r == 0 || !std::isfinite(r)) r = kDefaultFrameRate;
  return r;
}

const char* view_form_name(int form) { return known(form) ? kForms[static_cast<size_t>(form)].name : ""; }
int view_form_entry_limit(int form) { return known(form) ? kForms[static_cast<size_t>(form)].limit : 11; }

std::string duration_text(float frames, float rate, int form) {
  if (is_blank_value(frames) || !std::isfinite(frames) || frames < 0) return {};
  const double r = effective_rate(rate);
  if (form < 0) form = timecode_settings().duration_form;
  char buf[64];
  if (!known(form)) {
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::min(static_cast<double>(frames), double{INT_MAX})));
    return buf;
  }
  // Whole seconds and the frames left, each rounded to the nearest frame, so
  // a count never rounds up into the next unit.
  const double f = frames;
  // At 25 frames a second, 24.6 gives floor(25.1 / 25) = 1 second and floor(24.6 - 25 + 0.5) = 0
  // frames; 24.4 gives 0 seconds and 24 frames.
  double secs = std::floor((f + 0.5) / r);
  double rest = std::floor(f - secs * r + 0.5);
  if (secs > double{UINT_MAX}) {
    secs = UINT_MAX;
    rest = 0;
  }
  unsigned long long s = static_cast<unsigned long long>(secs);
  // Rounding error at fractional rates could leave rest just below zero, and a negative value must
  // not be cast to unsigned.
  unsigned ff = static_cast<unsigned>(std::max(rest, 0.0));
  unsigned long long m = s / 60, h = m / 60, d = 0;
  s %= 60;
  m %= 60;
  // The order matters, as form 2 builds on the widened minutes: 3600 seconds first give m = 0 + 1
  // * 60 = 60, then s = 0 + 60 * 60 = 3600.
  if (form == 1 || form == 2) m += h * 60;
  if (form == 2) s += m * 60;
  if (form >= 5) {
    d = h / 24;
    h %= 24;
  }
  auto u = [](unsigned long long v) { return static_cast<unsigned>(std::min<unsigned long long>(v, UINT_MAX)); };
  switch (form) {
    case 0: std::snprintf(buf, sizeof buf, "%u:%02u:%02u:%02u f", u(h), u(m), u(s), ff); break;
    case 1: std::snprintf(buf, sizeof buf, "%u:%02u:%02u f", u(m), u(s), ff); break;
    case 2: std::snprintf(buf, sizeof buf, "%u:%02u f", u(s), ff); break;
    case 3: std::snprintf(buf, sizeof buf, "%u:%02u:%02u s", u(h), u(m), u(s)); break;
    case 4: std::snprintf(buf, sizeof buf, "%u:%02u m", u(h), u(m)); break;
    case 5: std::snprintf(buf, sizeof buf, "%u:%02u:%02u:%02u s", u(d), u(h), u(m), u(s)); break;
    case 6: std::snprintf(buf, sizeof buf, "%u:%02u:%02u m", u(d), u(h), u(m)); break;
    default: std::snprintf(buf, sizeof buf, "%u:%02u h", u(d), u(h)); break;
  }
  return buf;
}

TimecodeEntry read_timecode_entry(std::string_view text, float rate, int form) {
  TimecodeEntry e;
  const float r = effective_rate(rate);
  if (!known(form)) form = kDefaultViewForm;
  std::string t(text);
  if (!t.empty() && t.back() == ':') t.pop_back();
  // Up to five fields; the last one typed is the least significant.
  std::array<long, kMaxFields> typed{};
  int n = 0;
  size_t start = 0;
  while (n < kMaxFields) {
    size_t colon = t.find(':', start);
    std::string part = t.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty or non-numeric field reads as 0, so an empty text is a valid entry of 0 frames.
    long v = std::strtol(part.c_str(), nullptr, 10);
    if (v < 0 || v > kMaxTimecodeField) {
      e.error = "Timecode field " + part + " is out of range and has been ignored";
      log_error("%s\n", e.error.c_str());
      return e;
    }
    typed[static_cast<size_t>(n++)] = v;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  double secs = 0;
  long ff = 0;
  const Form& f = kForms[static_cast<size_t>(form)];
  // Units are matched from the right, so "1:2" is 1 second and 2 frames in form 0, but 1 day and 2
  // hours in form 7.
  for (int i = 0; i < n; ++i) {
    long v = typed[static_cast<size_t>(n - 1 - i)];  // R(i+1)
    switch (f.units[static_cast<size_t>(i)]) {
      case kFrames: ff = v; break;
      case kSeconds: secs += static_cast<double>(v); break;
      case kMinutes: secs += v * 60.0; break;
      case kHours: secs += v * 3600.0; break;
      case kDays: secs += v * 86400.0; break;
      case kNone: break;
    }
  }
  // Adding 0.5 before truncating rounds to the nearest frame. Fields within bounds can still
  // exceed int here: 32767 days at 25 frames a second are about 7.1e10 frames and are refused.
  const double total = std::trunc(static_cast<double>(static_cast<float>(secs * r)) + static_cast<double>(ff) + 0.5);
  if (total > double{INT_MAX}) {
    e.error = "Timecode " + t + " is out of range and has been ignored";
    log_error("%s\n", e.error.c_str());
    return e;
  }
  e.ok = true;
  e.frames = static_cast<int>(total);
  log_level(4, "Timecode entry %s is %d chars gives %d\n", t.c_str(), static_cast<int>(t.size()), e.frames);
  return e;
}

// A 0 can also be a genuine entry; a caller that must tell the two apart needs read_timecode_entry
// and its ok flag.
int timecode_entry_to_frames(std::string_view text, float rate, int form) {
  TimecodeEntry e = read_timecode_entry(text, rate, form);
  return e.ok ? e.frames : 0;
}

int frames_to_timecode(std::string& out, int frames) {
  out.clear();
  const double r = effective_rate(timecode_settings().timecode_rate);
  const double n = frames;
  // Each larger unit is taken off before the next division: 90025 at 25 leaves 25 frames after 1
  // hour, hence 0 minutes, 1 second and 0 frames.
  const double hh = std::trunc(n / (3600 * r));
  if (frames < 0 || hh > kMaxTimecodeHours) {
    log_error("Timecode of frame %d is out of range\n", frames);
    return 0;
  }
  const double mm = std::trunc((n - 3600 * r * hh) / (60 * r));
  const double ss = std::trunc((n - 3600 * r * hh - 60 * r * mm) / r);
  const double ff = std::trunc(n - r * (3600 * hh + 60 * mm + ss) + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", static_cast<int>(hh), static_cast<int>(mm),
                static_cast<int>(ss), static_cast<int>(ff));
  out = buf;
  return static_cast<int>(out.size());
}

int timecode_to_frames(int& out, std::string_view text) {
  out = 0;
  std::string t(text);
  int hh = 0, mm = 0, ss = 0, ff = 0;
  // All four conversions must succeed; "12:00" yields two and is refused, with out already set to
  // 0.
  if (std::sscanf(t.c_str(), "%2d:%2d:%2d:%2d", &hh, &mm, &ss, &ff) < 4) {
    log_error("Sscanf ascii conversion failed %s?? \n", t.c_str());
    return 0;
  }
  if (hh < 0 || mm < 0 || ss < 0 || ff < 0) {
    log_error("Timecode %s is out of range\n", t.c_str());
    return 0;
  }
  const double r = effective_rate(timecode_settings().timecode_rate);
  const double total = std::trunc((hh * 3600.0 + mm * 60.0 + ss) * r + ff + 0.5);
  if (total > double{INT_MAX}) {
    log_error("Timecode %s is out of range\n", t.c_str());
    return 0;
  }
  out = static_cast<int>(total);
  return out;
}

}  // namespace tavix::widgets
