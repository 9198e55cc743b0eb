#include "operator/moveengine/mimic_moves.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "common/engine_error.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

namespace {

constexpr std::int32_t kTypeTracking = 4;

// Four values of one segment at start + k (end - start) / 3.
using Four = std::array<float, 4>;
struct Piece {
  float start = 0.0f;
  float end = 0.0f;
  Four y{};
};

Four samples(const cseg* s) {
  const float d = (s->end - s->start) / 3.0f;
  Four y{};
  for (int k = 0; k < 4; ++k) {
    const float t = k == 3 ? s->end : s->start + static_cast<float>(k) * d;
    y[static_cast<std::size_t>(k)] = static_cast<float>(seg_value(s, t));
  }
  return y;
}

// A chain of cubics through each piece's four values; empty (status 1) when
// memory runs out.
CsegChain build(const std::vector<Piece>& pieces) {
  CsegChain out;
  for (const Piece& p : pieces) {
    CsegChain one = root::cseg_table(p.y[0], p.y[1], p.y[2], p.y[3], p.start, p.end - p.start);
    if (!one) {
      engine_print("Z: Out of memory on cseg allocate mimic smooth after zone \n");
      set_status(E_NOMEMORY);
      return {};
    }
    one->end = p.end;  // exactly where the next one starts
    out.append(std::move(one));
  }
  return out;
}

// The pieces of a chain as they stand (each segment resampled).
Piece piece_of(const cseg* s) { return Piece{s->start, s->end, samples(s)}; }

float frames_of_move() {
  const MoveState& m = move_state();
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return 0.0f;
  return m.lastwayp->time - m.firstwayp->time;
}

// The chain an operation on an axis (or Cartesian value) acts on: its
// smoothed copy when there is one, else the mimic move itself.
CsegChain& working_chain(bool cart, int index) {
  MoveCurves& c = move_state().curves;
  const auto i = static_cast<std::size_t>(index);
  if (cart) return c.cart_mimic_smooth[i] ? c.cart_mimic_smooth[i] : c.cart_mimic[i];
  return c.mimic_smooth[i] ? c.mimic_smooth[i] : c.mimic[i];
}

}  // namespace

std::int16_t axis_mimic(int axis) { return engine_host().axis_mimic_state(axis); }
std::int16_t cart_mimic(int n) { return engine_host().cart_mimic_state(n); }

double seg_value(const cseg* s, double t) { return root::cseg_eval(s, t); }

float seg_slope(const cseg* s, float t) {
  if (s == nullptr) return 0.0f;
  if (s->table == 0) return root::cseg_vel(s, t);
  const float d = (s->end - s->start) / 3.0f;
  if (d == 0.0f) return 0.0f;
  int k = static_cast<int>(std::floor((t - s->start) / d));
  k = k < 0 ? 0 : (k > 2 ? 2 : k);
  return (s->coef[k + 1] - s->coef[k]) / d;
}

void mimicdelete(int all) {
  const auto t0 = std::chrono::steady_clock::now();
  MoveState& m = move_state();
  MoveCurves& c = m.curves;
  const bool verbose = false;  // the verbose mimic log setting is not kept by this engine
  for (int a = 0; a < m.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::int16_t st = axis_mimic(a);
    if (!ismim36(st) && (!ismim123(st) || all != 0)) {
      c.mimic[i].reset();
      if (ismim123(st) && c.mimic_smooth[i]) {
        engine_print("Z:\tDeleting the mimc smooth move for mimic\taxis %d\t\n", a);
      }
      c.mimic_smooth[i].reset();
    }
    c.mimic_preroll[i].reset();
  }
  for (int v = 0; v < kVirtualAxes; ++v) {
    const auto i = static_cast<std::size_t>(v);
    const std::int16_t st = cart_mimic(v);
    if (!ismim36(st) && (!ismim123(st) || all != 0)) {
      c.cart_mimic[i].reset();
      c.cart_mimic_smooth[i].reset();
    }
  }
  if (verbose) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    engine_print("Z:\tMimic delete took %d %s\n", static_cast<int>(us.count()), "Contiguous");
  }
}

std::uint16_t mimicreverse(std::int16_t selector, std::int16_t axis) {
  MoveState& m = move_state();
  if (m.runstate != 0) return E_RUNSTATE;
  const bool cart = selector != 0;
  if (axis < 0 || axis >= (cart ? kVirtualAxes : m.naxes)) return set_status(E_EXTENT);
  CsegChain& chain = working_chain(cart, axis);
  if (!chain) return set_status(E_EXTENT);
  std::vector<Piece> pieces;
  for (const cseg* s = chain.tail(); s != nullptr; s = s->prev) {
    const float len = s->end - s->start;
    const float d = len / 3.0f;
    Piece p{1.0f - s->end, 1.0f - s->start, {}};
    for (int k = 0; k < 4; ++k) {
      const float t = k == 3 ? s->start : s->end - static_cast<float>(k) * d;
      p.y[static_cast<std::size_t>(k)] = static_cast<float>(seg_value(s, t));
    }
    pieces.push_back(p);
  }
  CsegChain out = build(pieces);
  if (!out) return set_status(E_NOMEMORY);  // the old chain is kept
  chain = std::move(out);
  return set_status(0);
}

std::uint16_t mimicoffset(std::int16_t kind, float v) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  const int index = m.caxis;
  const bool cart = kind != 0;
  if (cart ? (index < 0 || index >= kVirtualAxes) : (index < 0 || index >= m.naxes)) return set_status(E_MISC);
  if ((cart ? cart_mimic(index) : axis_mimic(index)) != 3) return set_status(E_MISC);
  float add = v;
  if (cart) {
    if (index >= 6 && index <= 8) add = v / kDegPerRad;
  } else {
    const AxisScales s = axis_scales(index);
    add = static_cast<float>(trunc_i32(v / s.display));
  }
  CsegChain& chain = cart ? m.curves.cart_mimic[static_cast<std::size_t>(index)] : m.curves.mimic[static_cast<std::size_t>(index)];
  for (cseg* s = chain.get(); s != nullptr; s = s->next) s->coef[0] += add;
  return set_status(0);
}

CsegChain mimicsmooth(cseg* chain, float b, float c) {
  // 1. Short successors are absorbed; everything goes into table form.
  for (cseg* s = chain; s != nullptr; s = s->next) {
    while (s->next != nullptr && (s->next->end - s->next->start) < (s->end - s->start) / 3.0f) {
      cseg* gone = s->next;
      // The joined span is sampled from both pieces, each over its own time.
      const float start = s->start, end = gone->end, d = (end - start) / 3.0f;
      Four y{};
      for (int k = 0; k < 4; ++k) {
        const float t = k == 3 ? end : start + static_cast<float>(k) * d;
        y[static_cast<std::size_t>(k)] = static_cast<float>(seg_value(t <= s->end ? s : gone, t));
      }
      s->end = end;
      for (int k = 0; k < 4; ++k) s->coef[k] = y[static_cast<std::size_t>(k)];
      s->coef[4] = s->coef[5] = 0.0f;
      s->table = 1;
      s->next = gone->next;
      if (gone->next != nullptr) gone->next->prev = s;
      gone->next = nullptr;
      gone->prev = nullptr;
      root::cseg_freechain(gone);
      engine_print("Z: Smoothing delete short curve");
    }
    if (s->table == 0) {
      const Four y = samples(s);
      for (int k = 0; k < 4; ++k) s->coef[k] = y[static_cast<std::size_t>(k)];
      s->coef[4] = s->coef[5] = 0.0f;
      s->table = 1;
    }
  }
  std::vector<Piece> pieces;
  const cseg* s = chain;
  for (; s != nullptr && s->end < b; s = s->next) pieces.push_back(piece_of(s));
  bool first = true;
  float carry = 0.0f;
  for (; s != nullptr && s->start <= c; s = s->next) {
    Piece p = piece_of(s);
    const float d = (p.end - p.start) / 3.0f;
    float n = 0.0f;
    if (s->next == nullptr) {
      n = p.y[3] + (p.y[3] - p.y[2]);
    } else if (s->next->end - s->next->start < d) {
      n = static_cast<float>(seg_value(s->next, s->end));
    } else {
      n = static_cast<float>(seg_value(s->next, s->next->start + d));
    }
    if (!first) p.y[0] = carry;
    p.y[1] = (p.y[0] + p.y[2]) / 2.0f;
    p.y[2] = (p.y[1] + p.y[3]) / 2.0f;
    p.y[3] = (p.y[2] + n) / 2.0f;
    carry = p.y[3];
    first = false;
    pieces.push_back(p);
  }
  for (; s != nullptr; s = s->next) pieces.push_back(piece_of(s));
  return build(pieces);
}

CsegChain mimicsmoothend(const cseg* chain, float a, float b) {
  std::vector<Piece> pieces;
  const cseg* s = chain;
  for (; s != nullptr && s->end < a; s = s->next) pieces.push_back(piece_of(s));
  bool first = true;
  float v = 0.0f;
  for (; s != nullptr && s->start <= b; s = s->next) {
    const float len = s->end - s->start, d = len / 3.0f;
    if (first) v = static_cast<float>(seg_value(s, s->start));
    first = false;
    const float e1 = static_cast<float>(seg_value(s, s->start + d));
    const float e2 = static_cast<float>(seg_value(s, s->start + 2.0f * d));
    const float e3 = static_cast<float>(seg_value(s, s->end));
    const float g = s->next != nullptr ? static_cast<float>(seg_value(s->next, s->end + d)) : e3;
    Piece p{s->start, s->end, {}};
    if (s->next != nullptr && s->next->start <= b) {
      p.y = {v, e1 / 2 + v / 4 + e2 / 4, e2 / 2 + e1 / 4 + e3 / 4, e3 / 2 + e2 / 4 + g / 4};
    } else {
      p.y = {v, e1 / 3 + (2.0f / 3.0f) * (e1 / 2 + v / 4 + e2 / 4), (2.0f / 3.0f) * e2 + (1.0f / 3.0f) * (e2 / 2 + e1 / 4 + e3 / 4),
             e3};
      engine_print("Z: Smooth end at %6.3f \n", static_cast<double>(s->end));
    }
    v = p.y[3];
    pieces.push_back(p);
  }
  for (; s != nullptr; s = s->next) pieces.push_back(piece_of(s));
  return build(pieces);
}

CsegChain mimicfit(const cseg* chain, float b, float c) {
  CsegChain out;
  const auto copy = [&out](const cseg* s) {
    CsegChain one = root::cseg_alloc();
    if (!one) return false;
    one->start = s->start;
    one->end = s->end;
    for (int k = 0; k < 6; ++k) one->coef[k] = s->coef[k];
    one->table = s->table;
    out.append(std::move(one));
    return true;
  };
  const auto fail = [&out]() {
    engine_print("Z: Out of memory on fitting the curve\n");
    set_status(E_NOMEMORY);
    out.reset();
    return CsegChain{};
  };
  const cseg* s = chain;
  for (; s != nullptr && s->end < b; s = s->next) {
    if (!copy(s)) return fail();
  }
  while (s != nullptr && s->start <= c && s->next != nullptr) {
    const cseg* n = s->next;
    CsegChain one = root::cseg_cubic(s->start, n->end, static_cast<float>(seg_value(s, s->start)),
                                     static_cast<float>(seg_value(n, n->end)), seg_slope(s, s->start), seg_slope(n, n->end));
    if (!one) return fail();
    out.append(std::move(one));
    s = n->next;
  }
  for (; s != nullptr; s = s->next) {
    if (!copy(s)) return fail();
  }
  return out;
}

void mimicbump(cseg* chain, float a, float b, float amplitude) {
  const float m = (a + b) / 2.0f, w = (b - a) / 2.0f;
  if (!(w > 0.0f)) return;  // an empty zone raises nothing
  const auto bump = [&](float t) {
    const float off = std::fabs(t - m);
    return off > w ? 0.0f : std::sin(((w - off) / w) * 1.5707964f);
  };
  for (cseg* s = chain; s != nullptr; s = s->next) {
    if (!(s->end > a && s->start < b)) continue;
    const float d = (s->end - s->start) / 3.0f;
    Four y = samples(s);
    for (int k = 0; k < 4; ++k) {
      const float t = k == 3 ? s->end : s->start + static_cast<float>(k) * d;
      y[static_cast<std::size_t>(k)] += amplitude * bump(t);
    }
    CsegChain one = root::cseg_table(y[0], y[1], y[2], y[3], s->start, s->end - s->start);
    if (!one) continue;  // this segment stays as it was
    for (int k = 0; k < 6; ++k) s->coef[k] = one->coef[k];
    s->table = 0;
  }
}

namespace {

// A chain's pieces moved to [1 - (1 - start) L / L', ...]: the same values
// over the later part of a move grown from L to L' frames at its start.
std::vector<Piece> squeezed(const cseg* head, float ratio) {
  std::vector<Piece> out;
  for (const cseg* s = head; s != nullptr; s = s->next) {
    Piece p = piece_of(s);
    // Both ends by the same rule: a joined chain stays joined.
    p.start = 1.0f - (1.0f - s->start) * ratio;
    p.end = 1.0f - (1.0f - s->end) * ratio;
    out.push_back(p);
  }
  return out;
}

}  // namespace

std::uint16_t insmimicdata(float* frames) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  const float v = std::fabs(m.camspeed[0]);
  if (v == 0.0f) return set_status(E_MISC);
  // The values the controller kept of the learn; without them nothing is
  // known of the pre-roll, and nothing is inserted.
  float info[6] = {};
  if (const std::uint16_t st = engine_host().ctl_mimic_insert_info(info); st != 0) {
    engine_print("Z: InsmimicData failed\n");
    return set_status(st);
  }
  const float e = info[0];
  const int steps = static_cast<int>(info[1]);
  const int points = static_cast<int>(info[3]);
  const float q = info[5];
  engine_print("Z: Insmim pre_end %4.3f mim_rec %d, saverect %4.3f ppc %d\n", static_cast<double>(e), steps,
               static_cast<double>(q), points);
  m.engstatus = 0;
  MoveCurves& c = m.curves;
  int learnt = -1;
  for (int a = 0; a < m.naxes && learnt < 0; ++a) {
    const std::int16_t st = axis_mimic(a);
    if (st == 1 || st == 2) learnt = a;
  }
  if (learnt < 0 || !c.mimic_preroll[static_cast<std::size_t>(learnt)]) {
    engine_print("Z: No mimic learning axes to insert %d try carts \n", m.naxes);
    if (frames != nullptr) *frames = 1.0f;
    engine_print("Z: Preroll of %d frames inserted \n", 1);
    return 0;
  }
  const JobState& j = job_state();
  const int n = std::max(0, j.record.i32(mrec::kMimicGranularity));
  const float tick = m.runprep.tickperiod;
  const float M = tick * 3.0f * static_cast<float>(n + 1);
  int count = 0;
  for (const cseg* s = c.mimic_preroll[static_cast<std::size_t>(learnt)].get(); s != nullptr; s = s->next) {
    ++count;
    if (s->end - s->start > M + 0.01f) {
      engine_print("Z: CSeg I:%d jump %6.3f to %6.3f ??\n", count, static_cast<double>(s->end),
                   static_cast<double>(s->start));
    }
  }
  const float L = frames_of_move();
  const float P = static_cast<float>(count - 1) * M + static_cast<float>(n + 1) * tick * static_cast<float>(steps);
  const float A = P - (L / v) * e;
  const float F = v * A;
  engine_print("Z: Insert %6.3f frames %6.3f time \n", static_cast<double>(F), static_cast<double>(F / v));
  const float L2 = L + F;
  // A move without length, or one the insert would empty, has no later part
  // to squeeze the learnt move into.
  if (!(L > 0.0f) || !(L2 > 0.0f) || !std::isfinite(L2)) return set_status(E_NOTIME);
  const float ratio = L / L2;

  // Every new chain is built before anything changes: memory running out
  // leaves the move as it was.
  struct NewChains {
    int axis;
    CsegChain mimic;   // squeezed, with the pre-roll in front when learnt
    CsegChain smooth;  // a squeezed smoothed copy, when kept
  };
  std::vector<NewChains> built;
  const float b = static_cast<float>(n + 1) * tick / (L2 / v);
  for (int a = 0; a < m.naxes; ++a) {
    if (!ismim123(axis_mimic(a))) continue;
    const auto i = static_cast<std::size_t>(a);
    NewChains nc{a, {}, {}};
    const cseg* pre = c.mimic_preroll[i].get();
    // The move after the pre-roll is the smoothed one when there is one.
    const cseg* main = c.mimic_smooth[i] ? c.mimic_smooth[i].get() : c.mimic[i].get();
    if (pre != nullptr) {
      std::vector<Piece> pieces;
      float u = (F / v - A) / (L2 / v);
      const std::size_t segs = c.mimic_preroll[i].size();
      std::size_t k = 0;
      for (const cseg* s = pre; s != nullptr; s = s->next, ++k) {
        Piece p = piece_of(s);
        // The last one holds `points` recorded steps: it starts back by the
        // steps it lacks, and the one before it ends there.
        p.start = k + 1 == segs ? std::max(0.0f, u - static_cast<float>(3 - points) * b) : u;
        p.end = p.start + 3.0f * b;
        if (!pieces.empty()) pieces.back().end = p.start;
        pieces.push_back(p);
        u += 3.0f * b;
      }
      std::vector<Piece> after = squeezed(main, ratio);
      if (!pieces.empty() && !after.empty() && pieces.back().end < after.front().start) {
        engine_print("Z: End of pre extended from %6.3f to %6.3f ax %d \n", static_cast<double>(pieces.back().end),
                     static_cast<double>(after.front().start), a);
      }
      // The pre-roll ends where the move begins: the chain stays joined.
      if (!pieces.empty() && !after.empty()) pieces.back().end = after.front().start;
      pieces.insert(pieces.end(), after.begin(), after.end());
      // Pieces the values above leave without length cannot be built.
      for (const Piece& p : pieces) {
        if (!(p.end > p.start)) return set_status(E_NOTIME);
      }
      nc.mimic = build(pieces);
      if (!nc.mimic) return set_status(E_NOMEMORY);
    } else {
      if (c.mimic[i]) {
        nc.mimic = build(squeezed(c.mimic[i].get(), ratio));
        if (!nc.mimic) return set_status(E_NOMEMORY);
      }
      if (c.mimic_smooth[i]) {
        nc.smooth = build(squeezed(c.mimic_smooth[i].get(), ratio));
        if (!nc.smooth) return set_status(E_NOMEMORY);
      }
    }
    if (cseg* last = nc.mimic.tail(); last != nullptr) last->end = 1.0f;
    if (cseg* last = nc.smooth.tail(); last != nullptr) last->end = 1.0f;
    built.push_back(std::move(nc));
  }

  // The move grows by F frames at its start.
  const float t0 = c.mimic_preroll[static_cast<std::size_t>(learnt)]->start;
  for (wayp* w = m.firstwayp != nullptr ? m.firstwayp->next : nullptr; w != nullptr; w = w->next) w->time += F;
  engine_print("Z: mim move Old start %6.3f new start %6.3f \n", static_cast<double>(t0),
               static_cast<double>(1.0f - (1.0f - t0) * ratio));
  engine_print("Z: Old len %6.3f new len %6.3f \n", static_cast<double>(L), static_cast<double>(L2));
  for (NewChains& nc : built) {
    const auto i = static_cast<std::size_t>(nc.axis);
    const bool joined = static_cast<bool>(c.mimic_preroll[i]);
    c.mimic[i] = std::move(nc.mimic);
    c.mimic_smooth[i] = std::move(nc.smooth);
    c.mimic_preroll[i].reset();
    if (joined && c.mimic[i]) {
      const float at = 1.0f - (1.0f - q) * ratio;
      const AxisScales sc = axis_scales(nc.axis);
      const Axisdata* rec = engine_host().axis_record(nc.axis);
      engine_print("Z: Axis %s posn at saverectime is %6.3f \n", rec != nullptr ? rec->name.data() : "",
                   seg_value(root::cseg_find(c.mimic[i].get(), nullptr, at), at) * static_cast<double>(sc.display));
    }
  }
  m.recalc.needmove = 1;
  if (frames != nullptr) *frames = F;
  engine_print("Z: Preroll of %d frames inserted \n", static_cast<int>(F));
  return set_status(0);
}

std::uint16_t convertmimic(std::int16_t kind, std::int16_t index) {
  MoveState& m = move_state();
  if (guard_runstate() != 0) return E_RUNSTATE;
  note_move_change();
  std::uint16_t status = 0;
  if (kind != 0) {
    engine_print("Z: Convert move on cart %d to a mimic move  %d %d\n", index, 0, 0);
    if (index < 0 || index >= kVirtualAxes) return set_status(E_AXIS);
    const auto i = static_cast<std::size_t>(index);
    status = movetomimic(m.curves.tt_curve[i].get(), m.curves.cart_mimic[i], index, true);
  } else {
    engine_print("Z: Convert move on ax %d to a mimic move  %d %d\n", index, 0, 0);
    if (index < 0 || index >= m.naxes) return set_status(E_AXIS);
    const auto i = static_cast<std::size_t>(index);
    status = movetomimic(m.curves.fitted[i].get(), m.curves.mimic[i], index, false);
  }
  return set_status(status);
}

std::uint16_t movetomimic(const cseg* source, CsegChain& slot, int index, bool cart) {
  MoveState& m = move_state();
  if (slot) {
    engine_print("Z: Axis is already a mimic axis?? %d \n", index);
    return E_PARAMNUM;
  }
  const bool tracked =
      m.jobflags[kFlagTargetTracking] != 0 && (cart || (axis_scales(index).type & kTypeTracking) != 0);
  if (source == nullptr && !tracked) {
    engine_print("Z: Error cannot convert a NULL move ax %d \n", index);
    return E_PARAMNUM;
  }
  const float L = frames_of_move();
  const float r = L > 0.0f ? 1.0f / L : 1.0f;
  if (tracked) run_initlargeangle(0.0f);
  const cseg* cache = nullptr;
  // One sample at normalised time h; false when there is none.
  std::uint16_t sample_status = 0;
  const auto sample = [&](float h, float* out) {
    if (tracked) {
      // The tracking run time answers for tracked values (its own status).
      sample_status = tt_runtime(h, 0);
      if (sample_status != 0) return false;
      const JobState& j = job_state();
      *out = cart ? j.run_cart[static_cast<std::size_t>(index)]
                  : j.run_pos[static_cast<std::size_t>(index)] / axis_scales(index).internal;
      return true;
    }
    const cseg* s = root::cseg_find(source, &cache, h);
    if (s == nullptr) return false;
    *out = static_cast<float>(seg_value(s, h));
    return true;
  };

  CsegChain out;
  struct Sample {
    float t;
    float v;
  };
  std::vector<Sample> all;
  std::array<float, 4> buf{};
  int filled = 0;
  float last_end = -1.0f;
  for (int k = 0; static_cast<float>(k) <= L; ++k) {
    const float h = L > 0.0f ? static_cast<float>(k) / L : 0.0f;
    float v = 0.0f;
    if (!sample(h, &v)) {
      if (sample_status != 0) return sample_status;
      continue;
    }
    all.push_back({h, v});
    buf[static_cast<std::size_t>(filled++)] = v;
    if (filled == 4) {
      CsegChain one = root::cseg_table(buf[0], buf[1], buf[2], buf[3], static_cast<float>(k - 3) / L, 3.0f * r);
      if (!one) {
        engine_print("Z: Out of memory on create mimic move ax %d\n", index);
        return E_NOMEMORY;
      }
      // Segment ends fall on the sample times themselves, so the chain stays joined.
      one->end = h;
      last_end = h;
      out.append(std::move(one));
      buf[0] = v;
      filled = 1;
    }
    if (L <= 0.0f) break;
  }
  if (all.empty()) {
    engine_print("Z: Error cannot convert a NULL move ax %d \n", index);
    return E_PARAMNUM;
  }
  if (!(out && last_end == all.back().t)) {
    cseg* prev = out.tail();
    CsegChain one;
    if (all.size() >= 4) {
      const std::size_t n = all.size();
      one = root::cseg_table(all[n - 4].v, all[n - 3].v, all[n - 2].v, all[n - 1].v, all.back().t - 3.0f * r, 3.0f * r);
    } else {
      // Fewer than four frames: four samples spread over the whole move.
      Four y{};
      for (int k = 0; k < 4; ++k) {
        float v = all.back().v;
        if (!sample(static_cast<float>(k) / 3.0f, &v)) v = all.back().v;
        y[static_cast<std::size_t>(k)] = v;
      }
      one = root::cseg_table(y[0], y[1], y[2], y[3], 0.0f, 1.0f);
    }
    if (!one) {
      engine_print("Z: Out of memory on create mimic move ax %d\n", index);
      return E_NOMEMORY;
    }
    one->end = 1.0f;
    if (prev != nullptr) {
      prev->end = one->start;
    } else {
      engine_print("Z: This is silly - a move that is less than 4 frames long ??\n");
    }
    out.append(std::move(one));
  }
  slot = std::move(out);
  return 0;
}

}  // namespace tavix::engine
