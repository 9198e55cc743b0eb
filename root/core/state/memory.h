#pragma once
// The controller's memory accounting: every block the controller takes from
// its pool is counted; frees are not subtracted (the figures are what was
// ever taken, as the host's memory queries report them).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "root/core/state/host_cells.h"

namespace tavix::root {

// The pool size the host's queries measure against.
inline constexpr std::int32_t kPoolFigure = 1000000;

struct MemoryAccount {
  std::atomic<std::int32_t> mem_allocated{0};
  std::atomic<std::int32_t> mem_peak{0};
  std::atomic<std::int32_t> mem_poolfigure{kPoolFigure};
  void reset();
};

MemoryAccount& memory_account();

// Zero-filled block of count x size bytes; null when the pool has none (or
// the product overflows). Callers treat null as out of memory.
void* memalloc(std::size_t count, std::size_t size);
// Frees a block; a null pointer only logs.
void memfree(void* p);

// Command 77: selector 0 the pool figure, 1 the bytes taken, 2 the peak (then
// reset to the bytes taken). Reply kind int32. Returns 0.
std::int16_t getmemoryinfo(HostLinkState& st, int selector, std::int32_t* out);
// Command 78: out = pool figure - bytes taken; 2 with a null out.
std::int16_t getmemleft(HostLinkState& st, std::int32_t* out);

}  // namespace tavix::root
