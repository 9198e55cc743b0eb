#include "operator/moveengine/memory_source.h"

#include <cstdlib>

namespace tavix::engine {

namespace {

class HeapMemory final : public MemorySource {
 public:
  void* alloc_zeroed(std::size_t bytes) override { return std::calloc(1, bytes == 0 ? 1 : bytes); }
  void release(void* p) noexcept override { std::free(p); }
};

}  // namespace

MemorySource& heap_memory() {
  static HeapMemory heap;
  return heap;
}

}  // namespace tavix::engine
