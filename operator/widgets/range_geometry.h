#pragma once
// The arithmetic of the timeline range control, apart from its window: the
// value texts (frames or timecode), the frame-to-pixel mapping of the track,
// the ruler's tick step and the moves of the selection by its body or its
// handles. Values are frames.

#include <string>

namespace tavix::widgets {

// "%d" of the value with `frames`, else "h:mm:ss.ff" at `fps` frames a second.
std::string range_value_text(int value, bool frames, int fps);

struct RangeTrack {
  int minimum = 0;
  int maximum = 0;
  int length = 0;  // pixels between the end margins
  int margin = 15;  // pixels left free at each end

  // Frames a pixel: (maximum - minimum) / length, 1 when that is 0.
  double units_per_pixel() const;
  // The pixel of frame v: rounded (v - minimum) / units per pixel + margin.
  int x_of(int v) const;
};

// The smallest of 1, 2, 5, 10, 20, 50 ... frames whose pixel length on the
// track is at least `spacing` pixels.
int range_tick_step(const RangeTrack& t, int spacing);

enum class RangePart { Body = 0, LeftHandle = 1, RightHandle = 2 };

struct RangeSelection {
  int start = 0;
  int end = 0;
  // Moves by `d` frames: the body keeps its length inside minimum..maximum;
  // a handle stays between the range end and the other handle. True when
  // start or end changed.
  bool move(RangePart part, int d, int minimum, int maximum);
};

}  // namespace tavix::widgets
