#pragma once
// Where curve segments get their memory and where the curve code writes its
// log lines. The controller core owns a memory budget and a host-facing log;
// it installs both here at start-up. Until then segments come from the C heap
// and lines go to the shared log helpers. Set-up only: never change the hooks
// while a tick is running.

#include <cstddef>

namespace tavix::root {

struct CurveHooks {
  // Returns zero-filled memory of the given size, or nullptr when the budget
  // is spent. Must be paired with `release`.
  void* (*allocate)(std::size_t bytes) = nullptr;
  void (*release)(void* p) = nullptr;
  // Receives one finished log line (the text as the controller writes it,
  // usually ending in '\n').
  void (*log_line)(const char* line) = nullptr;
};

// The hooks in force (never null members after reset).
const CurveHooks& curve_hooks();
// Installs new hooks; null members keep the defaults. Returns the previous set.
CurveHooks set_curve_hooks(const CurveHooks& hooks);
// Back to the C heap and the shared log helpers.
void reset_curve_hooks();

// Zero-filled memory from the hooks' allocator; nullptr when exhausted.
void* curve_alloc(std::size_t bytes);
void curve_free(void* p);

// printf-style controller log line through the hooks.
void curve_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix::root
