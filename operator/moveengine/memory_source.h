#pragma once
// Where the move engine gets the memory of its records (waypoints, their
// per-axis arrays, camera-speed points, bezier points). The default source is
// the C heap; tests install a source that refuses chosen allocations so that
// every out-of-memory path can be driven on purpose.

#include <cstddef>

namespace tavix::engine {

class MemorySource {
 public:
  virtual ~MemorySource() = default;
  // Zero-filled block of `bytes`, or nullptr when memory runs out.
  virtual void* alloc_zeroed(std::size_t bytes) = 0;
  // Gives back a block from alloc_zeroed; nullptr does nothing.
  virtual void release(void* p) noexcept = 0;
};

// The C heap.
MemorySource& heap_memory();

// Deleter that hands a block back to the source it came from.
struct MemoryRelease {
  MemorySource* source = nullptr;
  void operator()(void* p) const noexcept {
    if (source != nullptr) source->release(p);
  }
};

}  // namespace tavix::engine
