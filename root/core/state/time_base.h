#pragma once
// The time base every controller part uses (kernel ticks of 100
// microseconds), the rounding of times to whole ticks, and the float buffer
// helpers of the record handlers.

#include <cstdint>

#include "platform/rtk/clock.h"

namespace tavix::root {

// Time base: kernel ticks of 100 microseconds.
rtk::KernelTime rttime_now();
rtk::KernelTime rttime_now2();
inline rtk::KernelTime rttime_add(rtk::KernelTime t, std::uint64_t n) { return t + n; }
inline void rttime_waituntil(rtk::KernelTime) {}
std::uint32_t rtmsecs();
std::uint64_t rtusecs();
void rtsleep(std::uint64_t ticks);
// Sleeps ms milliseconds in kernel ticks of the length the start-up measured
// (set_kernel_tick_us; the nominal length until then).
int rtsleepms(std::uint32_t ms);
void set_kernel_tick_us(std::uint32_t us);
// Rounds seconds up to whole ticks of tick_secs; writes the rounded time back
// and returns the tick count. A non-positive tick length, or a time that is
// not a number or beyond an int32 count of ticks, leaves seconds alone and
// returns 0.
std::int32_t roundtoticks(float& seconds, float tick_secs);

// Four bytes at the cursor as a float (no alignment needed); advances by 4.
float buf_getfloat(const std::uint8_t*& cursor);
void buf_putfloat(float value, std::uint8_t*& cursor);

}  // namespace tavix::root
