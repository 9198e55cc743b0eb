#pragma once
// Small numeric helpers of the controller: range clamps for the four widths,
// tolerance and range tests, rounding, timecode to frames and a safe arc
// cosine. Pure; tick and host link alike.

#include <cstdint>

namespace tavix::root {

// *p = low when *p < low (even when low > high), else min(*p, high). Return p.
float* fclamp(float* p, float low, float high);
double* dclamp(double* p, double low, double high);
std::int32_t* iclamp(std::int32_t* p, std::int32_t low, std::int32_t high);
std::int16_t* sclamp(std::int16_t* p, std::int16_t low, std::int16_t high);
// The move engine's name for an index clamp.
inline std::int16_t* clamp_index(std::int16_t* p, std::int16_t low, std::int16_t high) {
  return sclamp(p, low, high);
}

// 1 when |a - b| < |tolerance| (strictly), else 0.
std::int16_t isnear(float a, float b, float tolerance);
// 1 when low < x < high (both strictly), else 0.
std::int16_t inrange(float x, float low, float high);

// x + 0.5 truncated toward zero: the nearest whole number for x >= -0.5.
float roundnear(float x);
// x truncated toward zero, as a float.
float ftrunc(float x);

// Frames from the start of day 0 at |frame_rate|, rounded to the nearest
// frame; limited to the int32 range (0 for a rate that is no number).
std::int32_t tc2frames(std::int16_t days, std::int16_t hours, std::int16_t minutes,
                       std::int16_t seconds, std::int16_t frames, float frame_rate);

// Arc cosine in radians; a cosine a rounding error beyond +-1 counts as +-1.
float f_acos(float x);

}  // namespace tavix::root
