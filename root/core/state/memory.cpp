#include "root/core/state/memory.h"

#include <cstdlib>
#include <limits>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"

namespace tavix::root {

namespace {
MemoryAccount g_account;
}  // namespace

void MemoryAccount::reset() {
  mem_allocated.store(0);
  mem_peak.store(0);
  mem_poolfigure.store(kPoolFigure);
}

MemoryAccount& memory_account() { return g_account; }

void* memalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / size) {
    return nullptr;
  }
  void* p = std::calloc(count, size);  // the pool's zeroing allocator
  if (p == nullptr) return nullptr;
  const auto bytes = static_cast<std::int32_t>(count * size);
  const std::int32_t now = g_account.mem_allocated.fetch_add(bytes) + bytes;
  std::int32_t peak = g_account.mem_peak.load();
  while (now > peak && !g_account.mem_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void memfree(void* p) {
  if (p == nullptr) {
    logmsg("R: Error, trying to free a NULL pointer - would crash\n");
    return;
  }
  std::free(p);
}

std::int16_t getmemoryinfo(HostLinkState& st, int selector, std::int32_t* out) {
  st.replykind = 0x60;
  switch (selector) {
    case 0: *out = g_account.mem_poolfigure.load(); break;
    case 1: *out = g_account.mem_allocated.load(); break;
    case 2:
      *out = g_account.mem_peak.load();
      g_account.mem_peak.store(g_account.mem_allocated.load());
      break;
    default: break;
  }
  return 0;
}

std::int16_t getmemleft(HostLinkState& st, std::int32_t* out) {
  st.replystatus = 0;
  st.replykind = 0x60;
  if (out == nullptr) {
    logmsg("Z: Bad pointer in call to getmemleft\n");
    return E_EXTENT;
  }
  *out = g_account.mem_poolfigure.load() - g_account.mem_allocated.load();
  return 0;
}

}  // namespace tavix::root
