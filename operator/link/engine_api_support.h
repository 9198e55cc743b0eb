#pragma once
// What the engine-API wrappers share inside the link: the entry table, the
// 16-bit argument check, and the three disciplines. Not for callers outside.

#include <cstdarg>
#include <cstdint>
#include <limits>

#include "common/engine_error.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_entries.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/move_state.h"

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
// Kept: keeps the status (its low byte).
inline Status kept(Status s) {
  link_state().last_status = s & 0xFF;
  return s;
}

// Axes the engine itself knows: any of them may be asked for, however few
// the configuration names.
inline constexpr int kEngineAxes = 24;
// The log lines of a refused axis selection.
void axis_number_too_great(int n);
void axis_not_selected(int n, Status s);
// Selects axis n of the move `m` for the entry that follows (getnthaxis); its
// status. Inline: the editor selects an axis for every cell it reads.
inline Status select_axis(int n, const engine::MoveState& m) {
  if (n > link_state().settings.configured_axes && n > kEngineAxes) {
    axis_number_too_great(n);
    return E_EXTENT;
  }
  // The engine holds axes 0 .. naxes - 1; any other is the end of its data.
  Status s = E_EXTENT;
  if (n >= 0 && n < m.naxes) s = E().getax(to16(n));
  kept(s);
  if (s != 0) axis_not_selected(n, s);
  return s;
}
inline Status select_axis(int n) { return select_axis(n, engine::move_state()); }
// Reads a 16-bit value through an entry (keys first, the value last) into
// *out, which a failure leaves alone.
template <class F, class... K>
Status read16(const F& entry, int* out, K... keys) {
  std::int16_t v = 0;
  const Status s = entry(keys..., &v);
  if (s == 0) *out = v;
  return s;
}

}  // namespace tavix::link::api
