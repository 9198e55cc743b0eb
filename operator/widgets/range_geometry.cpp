#include "operator/widgets/range_geometry.h"

#include <algorithm>
#include <cstdio>

namespace tavix::widgets {

std::string range_value_text(int value, bool frames, int fps) {
  char text[48];
  if (frames || fps <= 0) {
    std::snprintf(text, sizeof text, "%d", value);
  } else {
    const int s = value / fps;
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%02d", s / 3600, (s / 60) % 60, s % 60, value % fps);
  }
  return text;
}

double RangeTrack::units_per_pixel() const {
  const double u = length != 0 ? static_cast<double>(maximum - minimum) / length : 0.0;
  return u == 0.0 ? 1.0 : u;
}

int RangeTrack::x_of(int v) const {
  return static_cast<int>(static_cast<double>(v - minimum) / units_per_pixel() + 0.5) + margin;
}

int range_tick_step(const RangeTrack& t, int spacing) {
  const double upp = t.units_per_pixel();
  for (int decade = 1; decade <= 100000000; decade *= 10) {
    for (int m : {1, 2, 5}) {
      if (static_cast<double>(m) * decade / upp >= spacing) return m * decade;
    }
  }
  return 1000000000;
}

bool RangeSelection::move(RangePart part, int d, int minimum, int maximum) {
  const int old_start = start;
  const int old_end = end;
  switch (part) {
    case RangePart::Body: {
      const int span = end - start;
      start += d;
      end += d;
      if (start < minimum) {
        start = minimum;
        end = minimum + span;
      }
      if (end > maximum) {
        end = maximum;
        start = maximum - span;
      }
      break;
    }
    case RangePart::LeftHandle: start = std::clamp(start + d, minimum, std::max(minimum, end)); break;
    case RangePart::RightHandle: end = std::clamp(end + d, std::min(start, maximum), maximum); break;
  }
  return start != old_start || end != old_end;
}

}  // namespace tavix::widgets
