#pragma once
// Test double for the engine's memory source: counts live blocks and refuses
// the k-th allocation after it is armed.

#include <cstddef>

#include "operator/moveengine/memory_source.h"

namespace tavix::engine {

class CountingMemory final : public MemorySource {
 public:
  // Refuse the k-th allocation from now on (1 = the next one); 0 refuses none.
  void fail_at(int k) {
    fail_at_ = k;
    seen_ = 0;
  }
  void* alloc_zeroed(std::size_t bytes) override {
    ++seen_;
    if (fail_at_ > 0 && seen_ == fail_at_) return nullptr;
    void* p = heap_memory().alloc_zeroed(bytes);
    if (p != nullptr) ++live_;
    return p;
  }
  void release(void* p) noexcept override {
    if (p == nullptr) return;
    --live_;
    heap_memory().release(p);
  }
  int live() const { return live_; }
  int allocations_seen() const { return seen_; }

 private:
  int fail_at_ = 0;
  int seen_ = 0;
  int live_ = 0;
};

}  // namespace tavix::engine
