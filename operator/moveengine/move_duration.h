#pragma once
// How long a move runs: camera frames under a variable camera speed, run
// length in ticks, and normalised move time in seconds.

#include <cstdint>

namespace tavix::engine {

// The timing values a move-length query reads.
struct MoveTiming {
  float movestart = 0.0f;     // run start, normalised
  float moveend = 1.0f;       // run end, normalised
  float movedur_secs = 4.0f;  // seconds that normalised move time 0..1 takes
  float realtime_fps = 0.0f;  // the real-time frame rate
  float override_fps = 0.0f;  // used instead of the real-time rate when not 0
};

// Most camera frames counted for one run; the count stops there.
inline constexpr int kMaxCountedFrames = 10000;

struct MoveLength {
  float value = 0.0f;            // frames of the run, or the frame step asked for
  std::int32_t runticks = 0;     // run length in frame periods (only for a run query)
  bool run_query = false;
};

// The run's length in frame periods of the timing's rate (the override rate
// when set), cut to a whole number and saturated to the int32 range.
std::int32_t run_length_ticks(const MoveTiming& timing);

// v < 0: the run's length in camera frames, stepping normalised time by the
// engine host's camera-speed ratio once per frame (at most kMaxCountedFrames),
// and the run length in frame periods. v >= 0: the frame step at time v.
// The ratio reads the move record of ratio_record(timing).
MoveLength getmovelength(float v, const MoveTiming& timing);

// Seconds that a span of normalised move time takes at the move's camera
// speed: x * |(last - first waypoint frame) / camspeed|; x unchanged when the
// camera speed is 0 or a waypoint time is not set.
float normtoseconds(float x, float first_frame, float last_frame, float camspeed);
// The same for the engine's move.
float normtoseconds(float x);

}  // namespace tavix::engine
