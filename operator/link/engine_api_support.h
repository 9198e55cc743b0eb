#pragma once
// What the engine-API wrappers share inside the link: the entry table, the
// 16-bit argument check, and the three disciplines. Not for callers outside.

#include <cstdarg>
#include <cstdint>
#include <limits>

#include "common/engine_error.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_entries.h"

namespace tavix::link::api {

inline EngineEntries& E() { return engine_entries(); }

// The engine takes 16-bit numbers; anything outside is refused, never wrapped.
inline bool fits16(int v) {
  return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}
inline std::int16_t to16(int v) { return static_cast<std::int16_t>(v); }
inline constexpr Status kRefused = E_EXTENT;

// Marks the job changed (the marking discipline).
void mark();
// Logged: keeps the status; a failure (other than `accepted`, -1 none) is
// written as the operation's line and the decoded status.
Status logged(Status s, int accepted, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Kept: keeps the status.
Status kept(Status s);
// Selects axis n for the entry that follows (getnthaxis); its status.
Status select_axis(int n);
// Reads a 16-bit value through an entry (keys first, the value last) into
// *out, which a failure leaves alone.
template <class F, class... K>
Status read16(const F& entry, int* out, K... keys) {
  std::int16_t v = 0;
  const Status s = entry(keys..., &v);
  if (s == 0) *out = v;
  return s;
}
// The one seam for the entries not built yet.
inline Status later(const char* entry) { return E().later(entry); }

}  // namespace tavix::link::api
