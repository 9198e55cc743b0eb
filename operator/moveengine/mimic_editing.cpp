#include "operator/moveengine/mimic_editing.h"

#include <algorithm>
#include <cmath>

#include "common/engine_error.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/mimic_moves.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

namespace {

constexpr std::int16_t kCartCode = 0x100;
constexpr std::int32_t kTypeCamera = 8;

MimicEdit& ed() { return move_state().mimic_edit; }

CsegChain& mimic_slot(bool cart, int n) {
  MoveCurves& c = move_state().curves;
  return cart ? c.cart_mimic[static_cast<std::size_t>(n)] : c.mimic[static_cast<std::size_t>(n)];
}
CsegChain& smooth_slot(bool cart, int n) {
  MoveCurves& c = move_state().curves;
  return cart ? c.cart_mimic_smooth[static_cast<std::size_t>(n)] : c.mimic_smooth[static_cast<std::size_t>(n)];
}
std::int16_t& work_entry(bool cart, int n) {
  MoveCurves& c = move_state().curves;
  return cart ? c.cart_mimic_work[static_cast<std::size_t>(n)] : c.mimic_work[static_cast<std::size_t>(n)];
}
bool in_range(bool cart, int n) { return n >= 0 && n < (cart ? kVirtualAxes : move_state().naxes); }

void to_buffer(const cseg* s) {
  MimicEdit& e = ed();
  e.cursor = s;
  e.segbuf = *s;
  e.segbuf.next = e.segbuf.prev = nullptr;
  e.segbuf.index = nullptr;
}

float* buffer_value(std::int16_t i) {
  cseg& b = ed().segbuf;
  if (i == 0) return &b.start;
  if (i == 1) return &b.end;
  return &b.coef[i - 2];
}

// Braking segment in place of the chain's last segment (see mimicstop).
void stop_chain(CsegChain& chain, bool cart, int n) {
  MoveState& m = move_state();
  cseg* last = chain.tail();
  if (last == nullptr) return;
  // From the end of the segment before the last one; a one-segment curve
  // brakes from its own start.
  const cseg* from = last->prev != nullptr ? last->prev : last;
  const float at = last->prev != nullptr ? from->end : from->start;
  const float p = static_cast<float>(seg_value(from, at));
  const float v = seg_slope(from, at);
  const float a = from->table != 0 ? 0.0f : root::cseg_acc(from, at);
  const float dur = m.movedur > 0.0f ? m.movedur : 1.0f;
  const float vs = v / dur;
  float b = 0.0f;
  if (cart) {
    if (const Cartdata* c = engine_host().cart_record(n); c != nullptr) b = 0.75f * c->hhb_acceleration;
  } else if (const Axisdata* r = engine_host().axis_record(n); r != nullptr && r->display_scale != 0.0f) {
    b = r->max_acceleration / r->display_scale * r->postroll_factor;
  }
  const float T = b != 0.0f ? 4.0f * std::fabs(vs / b) : 1.0f;
  const float s = p + vs * T / 2.0f;
  const float start = last->start;
  const float end = start + T / dur;
  CsegChain fresh = root::cseg_append(start, end, p, v, a, s, 0.0f, 0.0f);
  if (!fresh) return;  // out of memory: the curve stays as it was
  if (end < 1.0f) {
    CsegChain hold = root::cseg_const(s, end);
    if (hold) {
      hold->end = 1.0f;
      fresh.append(std::move(hold));
    }
  }
  if (!cart) {
    const float ds = axis_scales(n).display;
    engine_print("Z: Mimic Axis %d stop at %5.3f from %5.3f over %5.3f from vel %5.3f \n", n, static_cast<double>(s * ds),
                 static_cast<double>(p * ds), static_cast<double>(T), static_cast<double>(vs * ds));
  }
  if (last->prev == nullptr) {
    chain = std::move(fresh);
  } else {
    CsegChain old = chain.split_after(last->prev);
    chain.append(std::move(fresh));
  }
}

// Stretches [0, f] of a chain over [0, 1].
void rescale(CsegChain& chain, float f) {
  root::cseg_unindex(chain.get());
  for (cseg* s = chain.get(); s != nullptr; s = s->next) {
    s->start /= f;
    s->end /= f;
    if (s->table != 0) continue;  // a table holds values, not rates
    float p = 1.0f;
    for (int j = 1; j < 6; ++j) {
      p *= f;
      s->coef[j] *= p;
    }
  }
}

// Frees every segment after the one covering f.
void cut_after(CsegChain& chain, float f, int axis) {
  const cseg* at = root::cseg_find(chain.get(), nullptr, f);
  if (at == nullptr) {
    engine_print("Z: Axis %d is mimic save, yet no move state %d ?\n", axis, 0);
    return;
  }
  CsegChain rest = chain.split_after(const_cast<cseg*>(at));
}

}  // namespace

std::uint16_t setsmoothing(std::int16_t kind, float v) {
  MoveState& m = move_state();
  if (m.movelocked != 0) return set_status(E_LOCKED);
  MimicEdit& e = ed();
  switch (kind) {
    case 0: e.smooth_start = v; break;
    case 1: e.smooth_end = v; break;
    case 2: e.smooth_param = trunc_i32(v); break;
    case 3: {
      const bool cart = v != 0.0f;
      if (!in_range(cart, m.caxis)) return set_status(E_AXIS);
      smooth_slot(cart, m.caxis).reset();
      work_entry(cart, m.caxis) = 0;
      break;
    }
    default:
      engine_print("Z: Illegal param for smoothing - %d\n", kind);
      return set_status(E_PARAMNUM);
  }
  return set_status(0);
}

std::uint16_t supersmooth(std::int16_t flags) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  m.engstatus = 0;
  MimicEdit& e = ed();
  float start = std::clamp(e.smooth_start, 0.0f, 1.0f);
  float end = std::clamp(e.smooth_end, 0.0f, 1.0f);
  const bool cart = (flags & 1) != 0;
  const int n = m.caxis;
  if (!in_range(cart, n)) return set_status(E_AXIS);
  CsegChain& smooth = smooth_slot(cart, n);
  CsegChain& mimic = mimic_slot(cart, n);
  cseg* source = smooth ? smooth.get() : mimic.get();
  if (source == nullptr) {
    engine_print(cart ? "Z:\tError no virt curve\tto smooth axis %d\n" : "Z:\tError no curve to smooth axis %d\n", n);
    return set_status(E_MISC);
  }
  if (cart) engine_print("Z:\tSmth virt move %d curve\t%d %d\n", n, mimic ? 1 : 0, smooth ? 1 : 0);
  CsegChain result;
  if ((flags & 0x10) != 0) {
    start = 0.0f;
    end = 1.0f;
    engine_print("Z:\tSuper smooth %s\t%d\n", cart ? "Virt" : "Axis", n);
    result = mimicfit(source, start, end);
  } else {
    result = mimicsmooth(source, start, end);
  }
  // Out of memory: both curves stay as they were.
  if (!result) return set_status(E_NOMEMORY);
  smooth.reset();
  mimic = std::move(result);
  work_entry(cart, n) = 0;
  return set_status(0);
}

std::uint16_t editcurve(float start, float end, float offset, std::int16_t axis, std::int16_t virt) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  m.engstatus = 0;
  const bool cart = virt != 0;
  if (!in_range(cart, axis)) return set_status(E_AXIS);
  CsegChain& smooth = smooth_slot(cart, axis);
  cseg* curve = smooth ? smooth.get() : mimic_slot(cart, axis).get();
  if (curve == nullptr) {
    engine_print(cart ? "Z:\tError no virt curve\tto edit\taxis %d\n" : "Z:\tError no curve to edit axis\t%d\n", axis);
    return 0;
  }
  const float first = m.firstwayp != nullptr ? m.firstwayp->time : 0.0f;
  const float len = m.lastwayp != nullptr ? m.lastwayp->time - first : 0.0f;
  if (!(len > 0.0f)) return set_status(E_NOTIME);  // no frames to place the span in
  const float a = (start - first) / len;
  const float b = (end - first) / len;
  float amp = offset;
  if (!cart) {
    amp = offset / axis_scales(axis).display;
  } else if (axis >= 6 && axis <= 8) {
    amp = offset / kDegPerRad;
  }
  root::cseg_unindex(curve);
  mimicbump(curve, a, b, amp);
  return m.engstatus;
}

std::uint16_t mimicedit(std::int16_t kind, float v) {
  if (guard_runstate() != 0) return E_RUNSTATE;
  note_move_change();
  MimicEdit& e = ed();
  switch (kind) {
    case 0: e.edit_start = v; break;
    case 1: e.edit_end = v; break;
    case 2: e.edit_offset = v; break;
    case 3: e.edit_virtual = trunc_i32(v); break;
    case 4: e.edit_axis = trunc_i32(v); break;
    case 5:
      return editcurve(e.edit_start, e.edit_end, e.edit_offset, static_cast<std::int16_t>(e.edit_axis),
                       static_cast<std::int16_t>(e.edit_virtual));
    default:
      engine_print("Z: Illegal param for mimic edit -\t%d\n", kind);
      return set_status(E_PARAMNUM);
  }
  return set_status(0);
}

std::uint16_t selmimcurve(std::int16_t code) {
  MimicEdit& e = ed();
  const bool cart = (code & kCartCode) != 0;
  const int n = code & 0xFF;
  e.selection = code;
  const cseg* first = in_range(cart, n) ? mimic_slot(cart, n).get() : nullptr;
  if (first == nullptr) {
    e.cursor = nullptr;
    e.segbuf.next = e.segbuf.prev = nullptr;
    return set_status(E_EXTENT);
  }
  to_buffer(first);
  return set_status(0);
}

std::uint16_t nextmimseg(std::int16_t code) {
  MimicEdit& e = ed();
  if (code != e.selection) return set_status(E_AXIS);
  if (e.cursor == nullptr || e.cursor->next == nullptr) return set_status(E_EXTENT);
  to_buffer(e.cursor->next);
  return set_status(0);
}

std::uint16_t getmimseg(std::int16_t i, float* out) {
  if (i < 0 || i > 7) return set_status(E_FIELDTYPE);
  *out = *buffer_value(i);
  move_state().valkind = 0x80;
  return set_status(0);
}

std::uint16_t setmimseg(std::int16_t i, float v) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  if (i < 0 || i > 7) return set_status(E_FIELDTYPE);
  *buffer_value(i) = v;
  return set_status(0);
}

std::uint16_t addmimseg(std::int16_t code) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  const bool cart = (code & kCartCode) != 0;
  const int n = code & 0xFF;
  if (!in_range(cart, n)) return set_status(E_AXIS);
  CsegChain one = root::cseg_alloc();
  if (!one) return set_status(E_NOMEMORY);
  const cseg& b = ed().segbuf;
  one->start = b.start;
  one->end = b.end;
  for (int k = 0; k < 6; ++k) one->coef[k] = b.coef[k];
  one->table = 0;
  mimic_slot(cart, n).append(std::move(one));
  return set_status(0);
}

void set_mimic_trunc_fraction(float f) { ed().trunc_fraction = f; }

std::uint16_t mimictruncate() {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  m.engstatus = 0;
  const float f = ed().trunc_fraction;
  bool ok = m.firstwayp != nullptr && m.lastwayp != nullptr && m.lastwayp->prev != nullptr && f > 0.0f && f <= 1.0f;
  const float first = m.firstwayp != nullptr ? m.firstwayp->time : 0.0f;
  const float stop = m.lastwayp != nullptr ? first + (m.lastwayp->time - first) * f : first;
  if (ok && stop >= m.lastwayp->prev->time && stop <= m.lastwayp->time) {
    engine_print("Z: Move is OK to truncate\n");
  } else {
    engine_print("Z: Cannot truncate move as stop frame was wrong %6.3f \n", static_cast<double>(stop));
    ok = false;
  }
  for (int a = 0; ok && a < m.naxes; ++a) {
    const AxisScales sc = axis_scales(a);
    if (ismim123(axis_mimic(a)) || sc.type == 0 || sc.type == kTypeCamera) continue;
    const auto i = static_cast<std::size_t>(a);
    const bool active = m.axis_inactive[i] == 0;
    if (m.curves.postroll[i]) {
      if (active) {
        engine_print("Z: Axis %d had a postroll ie it was still moving\n", a);
        ok = false;
      } else {
        engine_print("Z Axis %d has a postroll %d, but is inactive ?\n", a, m.axis_inactive[i]);
      }
    } else if (active) {
      const cseg* s = root::cseg_find(m.curves.fitted[i].get(), nullptr, f);
      if (s != nullptr && (seg_slope(s, f) != 0.0f || (s->table == 0 && root::cseg_acc(s, f) != 0.0f))) {
        engine_print("Z: Axis %d had a vel or acc - ie it was still moving\n", a);
        ok = false;
      }
    }
  }
  if (!ok) {
    (void)mimicstop();
    m.engstatus = E_BADMOVE;
    m.recalc.needmove = 1;
    return m.engstatus;
  }
  for (int a = 0; a < m.naxes; ++a) {
    const std::int16_t st = axis_mimic(a);
    if (!ismim123(st)) continue;
    CsegChain& chain = m.curves.mimic[static_cast<std::size_t>(a)];
    if (st == 3) cut_after(chain, f, a);
    rescale(chain, f);
    if (cseg* last = chain.tail(); last != nullptr && last->end != 1.0f) {
      engine_print("Axis %d end segment ends at %6.3f made 1.0\n", a, static_cast<double>(last->end));
      last->end = 1.0f;
    }
  }
  if (m.jobflags[kFlagTargetTracking] != 0) {
    for (int v = 0; v < kVirtualAxes; ++v) {
      const std::int16_t st = cart_mimic(v);
      if (!ismim123(st)) continue;
      CsegChain& chain = m.curves.cart_mimic[static_cast<std::size_t>(v)];
      if (st == 3) cut_after(chain, f, v);
      rescale(chain, f);
    }
  }
  m.lastwayp->time = stop;
  engine_print("Mimic move truncated to %6.3f \n", static_cast<double>(stop));
  engine_print("Z: Mimic truncate AND preroll will error\n");
  m.recalc.needmove = 1;
  return m.engstatus;
}

std::uint16_t mimicstop() {
  MoveState& m = move_state();
  for (int a = 0; a < m.naxes; ++a) {
    if (ismim123(axis_mimic(a))) stop_chain(m.curves.mimic[static_cast<std::size_t>(a)], false, a);
  }
  if (m.jobflags[kFlagTargetTracking] != 0) {
    for (int v = 0; v < kVirtualAxes; ++v) {
      if (ismim123(cart_mimic(v))) stop_chain(m.curves.cart_mimic[static_cast<std::size_t>(v)], true, v);
    }
  }
  return 0;
}

}  // namespace tavix::engine
