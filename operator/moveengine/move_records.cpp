#include "operator/moveengine/move_records.h"

#include <algorithm>
#include <cstring>

#include "operator/moveengine/move_state.h"

namespace tavix::engine {

void WaypRelease::operator()(wayp* w) const noexcept {
  if (w == nullptr) return;
  w->~wayp();  // frees the six per-axis arrays
  if (source != nullptr) source->release(w);
}

void SpntRelease::operator()(speedpnt* p) const noexcept {
  if (p != nullptr && source != nullptr) source->release(p);
}

void BezRelease::operator()(bezpnt* p) const noexcept {
  if (p != nullptr && source != nullptr) source->release(p);
}

WaypPtr adopt_wayp(wayp* w) { return WaypPtr(w, WaypRelease{move_state().memory}); }
SpntPtr adopt_spnt(speedpnt* p) { return SpntPtr(p, SpntRelease{move_state().memory}); }
BezPtr adopt_bezpnt(bezpnt* p) { return BezPtr(p, BezRelease{move_state().memory}); }

namespace {

// Copies n entries by their bytes (blank patterns, NaN payloads included).
template <class T>
void copy_bits(T* dst, const T* src, int n) {
  if (dst == nullptr || src == nullptr || n <= 0) return;
  std::memcpy(dst, src, sizeof(T) * static_cast<std::size_t>(n));
}

}  // namespace

void wayp_copy_values(wayp& dst, const wayp& src, int naxes) {
  if (&dst == &src) return;
  std::memcpy(&dst.time, &src.time, sizeof dst.time);
  std::memcpy(&dst.target, &src.target, sizeof dst.target);
  std::memcpy(&dst.foc_target, &src.foc_target, sizeof dst.foc_target);
  std::memcpy(&dst.horizon, &src.horizon, sizeof dst.horizon);
  std::memcpy(&dst.focal, &src.focal, sizeof dst.focal);
  std::memcpy(&dst.fstop, &src.fstop, sizeof dst.fstop);
  std::memcpy(&dst.fdxlen, &src.fdxlen, sizeof dst.fdxlen);
  dst.fdxtype = src.fdxtype;
  dst.poshold = src.poshold;
  std::memcpy(&dst.holdframes, &src.holdframes, sizeof dst.holdframes);
  std::memcpy(&dst.moveframes, &src.moveframes, sizeof dst.moveframes);
  dst.skip = src.skip;
  dst.ttpoint = src.ttpoint;
  copy_bits(dst.campnts.data(), src.campnts.data(), 6);
  copy_bits(dst.trgpnts.data(), src.trgpnts.data(), 6);
  copy_bits(dst.uppnts.data(), src.uppnts.data(), 6);
  copy_bits(dst.pos.get(), src.pos.get(), naxes);
  copy_bits(dst.tension.get(), src.tension.get(), naxes);
  copy_bits(dst.gradient.get(), src.gradient.get(), naxes);
  copy_bits(dst.upfair.get(), src.upfair.get(), naxes);
  copy_bits(dst.downfair.get(), src.downfair.get(), naxes);
  copy_bits(dst.fairflag.get(), src.fairflag.get(), naxes);
  copy_bits(dst.cart.data(), src.cart.data(), kVirtualAxes);
  copy_bits(dst.vel.data(), src.vel.data(), kVirtualAxes);
  copy_bits(dst.wparam.data(), src.wparam.data(), kVirtualAxes);
  copy_bits(dst.vupfair.data(), src.vupfair.data(), kVirtualAxes);
  copy_bits(dst.vdownfair.data(), src.vdownfair.data(), kVirtualAxes);
  copy_bits(dst.vfairflag.data(), src.vfairflag.data(), kVirtualAxes);
}

void bezfree(bezpnt* first) {
  while (first != nullptr) {
    bezpnt* next = first->next;
    adopt_bezpnt(first).reset();
    first = next;
  }
}

}  // namespace tavix::engine
