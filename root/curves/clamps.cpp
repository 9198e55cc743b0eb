/*
 * Stateless numeric helpers: the four clamps change the caller's value through one shared
 * template, while the others take values and return a result.
 */
#include "root/curves/clamps.h"

#include <cmath>
#include <limits>

namespace tavix::root {
namespace {

template <class T>
T* clamp_in_place(T* p, T low, T high) {
  if (!p) return p;
  // A floating-point NaN fails both comparisons and stays as it is.
  if (*p < low) {
    *p = low;
  } else if (*p > high) {
    *p = high;
  }
  return p;
}

}  // namespace

float* fclamp(float* p, float low, float high) { return clamp_in_place(p, low, high); }
double* dclamp(double* p, double low, double high) { return clamp_in_place(p, low, high); }
std::int32_t* iclamp(std::int32_t* p, std::int32_t low, std::int32_t high) {
  return clamp_in_place(p, low, high);
}
std::int16_t* sclamp(std::int16_t* p, std::int16_t low, std::int16_t high) {
  return clamp_in_place(p, low, high);
}

// The comparison is strict, so a tolerance of 0 gives 0 even for equal values, as does any NaN.
std::int16_t isnear(float a, float b, float tolerance) {
  return std::fabs(a - b) < std::fabs(tolerance) ? 1 : 0;
}

std::int16_t inrange(float x, float low, float high) { return (low < x && x < high) ? 1 : 0; }

float roundnear(float x) { return std::trunc(x + 0.5f); }

float ftrunc(float x) { return std::trunc(x); }

std::int32_t tc2frames(std::int16_t days, std::int16_t hours, std::int16_t minutes,
                       std::int16_t seconds, std::int16_t frames, float frame_rate) {
  const double secs = ((static_cast<double>(days) * 24.0 + hours) * 60.0 + minutes) * 60.0 + seconds;
  // One hour, 1 second and 12 frames at 24 give 3601 * 24 + 12 + 0.5 = 86436.5, truncated to
  // 86436.
  const double total = std::trunc(secs * std::fabs(static_cast<double>(frame_rate)) + frames + 0.5);
  // NaN would pass both limit tests below and reach the integer cast, which is undefined for it.
  if (std::isnan(total)) return 0;
  // A timecode that no int32 holds (thousands of days) saturates.
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (total >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (total <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(total);
}

float f_acos(float x) {
  // Beyond +-1 std::acos returns NaN; 1.0000001 becomes 1 and gives 0.
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  return std::acos(x);
}

}  // namespace tavix::root
