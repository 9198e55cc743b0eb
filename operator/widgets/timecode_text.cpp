#include "operator/widgets/timecode_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/blank.h"
#include "common/log.h"

namespace tavix::widgets {

namespace {

// Units of the fields: seconds per unit, frames marked by 0.
constexpr double kDay = 86400, kHour = 3600, kMinute = 60, kSecond = 1, kFrame = 0;

struct Form {
  const char* name;
  int limit;
  int count;
  std::array<double, 4> units;  // most significant first
  const char* suffix;
};

constexpr std::array<Form, kViewFormCount> kForms{{
    {"HH:MM:SS:FF", 11, 4, {kHour, kMinute, kSecond, kFrame}, "f"},
    {"MM:SS:FF", 8, 3, {kMinute, kSecond, kFrame, 0}, "f"},
    {"SS:FF", 5, 2, {kSecond, kFrame, 0, 0}, "f"},
    {"HH:MM:SS", 8, 3, {kHour, kMinute, kSecond, 0}, "s"},
    {"HH:MM", 5, 2, {kHour, kMinute, 0, 0}, "m"},
    {"DD:HH:MM:SS", 11, 4, {kDay, kHour, kMinute, kSecond}, "s"},
    {"DD:HH:MM", 8, 3, {kDay, kHour, kMinute, 0}, "m"},
    {"DD:HH", 5, 2, {kDay, kHour, 0, 0}, "h"},
}};

bool known(int form) { return form >= 0 && form < kViewFormCount; }

}  // namespace

const char* view_form_name(int form) { return known(form) ? kForms[static_cast<size_t>(form)].name : ""; }
int view_form_entry_limit(int form) { return known(form) ? kForms[static_cast<size_t>(form)].limit : 11; }

std::string duration_text(float frames, float rate, int form) {
  if (is_blank_value(frames) || !std::isfinite(frames) || frames < 0) return {};
  if (rate <= 0 || !std::isfinite(rate)) rate = kDefaultFrameRate;
  if (form < 0) form = kDefaultViewForm;
  char buf[64];
  if (!known(form)) {
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::min(frames, 2.0e9f)));
    return buf;
  }
  const Form& f = kForms[static_cast<size_t>(form)];
  double secs_total = std::floor(static_cast<double>(frames) / rate);
  double frame_part = std::floor(static_cast<double>(frames) - secs_total * rate + 1e-6);
  unsigned v[4] = {};
  double rest = secs_total;
  for (int i = 0; i < f.count; ++i) {
    double u = f.units[static_cast<size_t>(i)];
    if (u == kFrame) {
      v[i] = static_cast<unsigned>(frame_part);
    } else if (i == 0) {
      v[i] = static_cast<unsigned>(std::min(std::floor(rest / u), 4.0e9));
      rest -= v[i] * u;
    } else {
      v[i] = static_cast<unsigned>(std::floor(rest / u));
      rest -= v[i] * u;
    }
  }
  if (f.count == 4) std::snprintf(buf, sizeof buf, "%u:%02u:%02u:%02u %s", v[0], v[1], v[2], v[3], f.suffix);
  else if (f.count == 3) std::snprintf(buf, sizeof buf, "%u:%02u:%02u %s", v[0], v[1], v[2], f.suffix);
  else std::snprintf(buf, sizeof buf, "%u:%02u %s", v[0], v[1], f.suffix);
  return buf;
}

int timecode_entry_to_frames(const std::string& text, float rate, int form) {
  if (rate <= 0 || !std::isfinite(rate)) rate = kDefaultFrameRate;
  if (!known(form)) form = kDefaultViewForm;
  const Form& f = kForms[static_cast<size_t>(form)];
  std::string t = text;
  if (!t.empty() && t.back() == ':') t.pop_back();
  // Split into at most four fields.
  std::array<long, 4> fields{};
  int n = 0;
  size_t start = 0;
  while (n < 4) {
    size_t colon = t.find(':', start);
    std::string part = t.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    fields[static_cast<size_t>(n++)] = std::strtol(part.c_str(), nullptr, 10);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Right-align the typed fields to the form's last fields.
  double frames = 0;
  int first = f.count - n;
  for (int i = 0; i < n; ++i) {
    int slot = first + i;
    if (slot < 0) continue;  // more fields than the form has: the leading ones drop
    double u = f.units[static_cast<size_t>(slot)];
    long v = fields[static_cast<size_t>(i)];
    frames += u == kFrame ? static_cast<double>(v) : static_cast<double>(v) * u * rate;
  }
  frames = std::clamp(frames, -2.0e9, 2.0e9);
  int result = static_cast<int>(std::lround(frames));
  log_info("Timecode entry %s is %d chars gives %d", text.c_str(), static_cast<int>(text.size()), result);
  return result;
}

}  // namespace tavix::widgets
