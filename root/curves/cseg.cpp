#include "root/curves/cseg.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/blank.h"
#include "root/curves/curve_memory.h"

namespace tavix::root {

// Segment times in chain order, for a binary search: the chain's segments,
// their starts and their ends, each `count` long, in one block after this
// header. `tail` tells whether the chain has grown since (tail->next set).
struct CsegIndex {
  const cseg* tail;
  std::size_t count;
  const cseg** segs;
  float* starts;
  float* ends;
};

namespace {

// A zero-filled segment from the curve allocator, or null.
cseg* alloc_seg() {
  void* mem = curve_alloc(sizeof(cseg));
  if (!mem) return nullptr;
  return std::construct_at(static_cast<cseg*>(mem));
}

void link_after(cseg* prev, cseg* s) {
  if (!prev) return;
  s->prev = prev;
  s->next = prev->next;
  if (prev->next) prev->next->prev = s;
  prev->next = s;
}

// A span so short that its powers underflow would leave infinities in the
// higher coefficients: such a segment holds its start value instead, as one of
// zero length does.
void hold_if_not_finite(cseg* s) {
  for (int n = 1; n < 6; ++n) {
    if (!std::isfinite(s->coef[n])) {
      for (int k = 1; k < 6; ++k) s->coef[k] = 0.0f;
      return;
    }
  }
}

void fill_quintic(cseg* s, float start, float end, float P0, float V0, float A0, float P1,
                  float V1, float A1) {
  s->start = start;
  s->end = end;
  s->coef[0] = P0;
  const float T = end - start;
  if (T == 0.0f) return;
  const float D = P1 - P0;
  const float T2 = T * T;
  const float T3 = T2 * T;
  s->coef[1] = V0;
  s->coef[2] = A0 / 2.0f;
  s->coef[3] = (20.0f * D - (8.0f * V1 + 12.0f * V0) * T + (A1 - 3.0f * A0) * T2) / (2.0f * T3);
  s->coef[4] =
      (-30.0f * D + (14.0f * V1 + 16.0f * V0) * T + (3.0f * A0 - 2.0f * A1) * T2) / (2.0f * T3 * T);
  s->coef[5] = (12.0f * D - 6.0f * (V1 + V0) * T + (A1 - A0) * T2) / (2.0f * T3 * T2);
  hold_if_not_finite(s);
}

void fill_hermite(cseg* s, float x0, float y0, float x1, float y1, float m0, float m1) {
  const float h = x1 - x0;
  s->start = x0;
  s->end = x1;
  s->coef[0] = y0;
  s->coef[1] = m0;
  s->coef[2] = (3.0f * y1 - 3.0f * y0 - 2.0f * m0 * h - m1 * h) / (h * h);
  s->coef[3] = (m1 * h + m0 * h + 2.0f * y0 - 2.0f * y1) / (h * h * h);
  hold_if_not_finite(s);
}

}  // namespace

// ---- Search index ----

namespace {

// The index of a chain that has not changed since it was built, or null.
const CsegIndex* live_index(const cseg* head) {
  const CsegIndex* x = head->index;
  return x != nullptr && x->tail->next == nullptr ? x : nullptr;
}

// First position whose value is >= t (count when none), by halving.
std::size_t first_at_least(const float* v, std::size_t n, float t) {
  std::size_t lo = 0;
  while (n > 0) {
    const std::size_t half = n / 2;
    if (v[lo + half] < t) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

// First position whose value is > t (count when none).
std::size_t first_above(const float* v, std::size_t n, float t) {
  std::size_t lo = 0;
  while (n > 0) {
    const std::size_t half = n / 2;
    if (v[lo + half] <= t) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

// What the walk from `from` (a segment of the indexed chain) finds for t,
// found by binary search. Forwards the walk stops at the first segment that
// ends at or after t, backwards at the last that starts at or before t; with
// starts and ends that never fall along the chain those are the same
// segments wherever the walk starts.
const cseg* indexed_find(const CsegIndex& x, const cseg* from, float t) {
  if (t >= from->start && t <= from->end) return from;
  // A curve played forwards (or backwards) moves on by at most a segment a
  // tick: the neighbour the walk reaches first is looked at before searching.
  if (t > from->end) {
    if (from->next == nullptr) return nullptr;
    if (t <= from->next->end) return t < from->next->start ? nullptr : from->next;
    const std::size_t k = first_at_least(x.ends, x.count, t);
    if (k == x.count) return nullptr;
    const cseg* s = x.segs[k];
    return t < s->start ? nullptr : s;  // in a gap between two segments
  }
  if (from->prev == nullptr) return nullptr;
  if (t >= from->prev->start) return t > from->prev->end ? nullptr : from->prev;
  const std::size_t k = first_above(x.starts, x.count, t);
  if (k == 0) return nullptr;
  const cseg* s = x.segs[k - 1];
  return t > s->end ? nullptr : s;
}

}  // namespace

bool cseg_index(cseg* head) {
  if (head == nullptr) return false;
  cseg_unindex(head);
  std::size_t n = 0;
  const cseg* tail = head;
  for (const cseg* s = head; s != nullptr; s = s->next) {
    const bool in_order = s->start <= s->end && (s == head || (s->start >= s->prev->start && s->end >= s->prev->end));
    if (!in_order) return false;  // also a NaN time: no comparison holds
    tail = s;
    ++n;
  }
  const std::size_t bytes = sizeof(CsegIndex) + n * (sizeof(const cseg*) + 2 * sizeof(float));
  void* mem = std::malloc(bytes);
  if (mem == nullptr) return false;
  auto* x = static_cast<CsegIndex*>(mem);
  x->tail = tail;
  x->count = n;
  x->segs = reinterpret_cast<const cseg**>(x + 1);
  x->starts = reinterpret_cast<float*>(x->segs + n);
  x->ends = x->starts + n;
  std::size_t i = 0;
  for (const cseg* s = head; s != nullptr; s = s->next, ++i) {
    x->segs[i] = s;
    x->starts[i] = s->start;
    x->ends[i] = s->end;
  }
  head->index = x;
  return true;
}

void cseg_unindex(cseg* head) {
  if (head == nullptr || head->index == nullptr) return;
  std::free(head->index);
  head->index = nullptr;
}

// ---- CsegChain ----

void CsegChain::reset(cseg* head) {
  cseg* old = head_;
  head_ = head;
  if (old != head) cseg_freechain(old);
}

cseg* CsegChain::tail() const {
  cseg* s = head_;
  while (s && s->next) s = s->next;
  return s;
}

std::size_t CsegChain::size() const {
  std::size_t n = 0;
  for (const cseg* s = head_; s; s = s->next) ++n;
  return n;
}

cseg* CsegChain::append(CsegChain&& other) {
  cseg* first = other.release();
  if (!first) return nullptr;
  if (!head_) {
    head_ = first;
    first->prev = nullptr;
    return first;
  }
  // Neither index describes the joined chain.
  cseg_unindex(head_);
  cseg_unindex(first);
  cseg* t = tail();
  t->next = first;
  first->prev = t;
  return first;
}

CsegChain CsegChain::split_after(cseg* seg) {
  if (!seg || !seg->next) return CsegChain();
  cseg_unindex(head_);
  cseg* rest = seg->next;
  seg->next = nullptr;
  rest->prev = nullptr;
  return CsegChain(rest);
}

// ---- Blanks ----

std::int16_t isblank(std::uint32_t bits) { return is_blank_bits(bits) ? 1 : 0; }
std::int16_t isblank(float v) { return isblank(std::bit_cast<std::uint32_t>(v)); }

// ---- Constructors ----

CsegChain cseg_alloc() { return CsegChain(alloc_seg()); }

CsegChain cseg_new(float start, float duration, float position, float velocity,
                   float acceleration, float jerk) {
  cseg* s = alloc_seg();
  if (!s) {
    curve_log("R: Memory allocation error on cseg from %4.3f to %4.3f\n", start,
              start + duration);
    return CsegChain();
  }
  s->start = start;
  s->end = start + duration;
  s->coef[0] = position;
  s->coef[1] = velocity;
  s->coef[2] = acceleration * 0.5f;
  s->coef[3] = jerk / 6.0f;
  return CsegChain(s);
}

CsegChain cseg_const(float value, float start) {
  cseg* s = alloc_seg();
  if (!s) return CsegChain();
  s->start = start;
  s->coef[0] = value;
  s->break_mark = 1;
  return CsegChain(s);
}

CsegChain cseg_from4(float p0, float p1, float p2, float p3, float start, float duration) {
  // Three equal steps must have a length, or the derivatives below divide by 0.
  if (!(duration != 0.0f) || !std::isfinite(duration)) {
    curve_log("R: Table segment at %4.3f refused, duration %4.3f\n", start, duration);
    return CsegChain();
  }
  const float h = duration / 3.0f;
  const float v = (-11.0f * p0 + 18.0f * p1 - 9.0f * p2 + 2.0f * p3) / (6.0f * h);
  const float a = (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) / (h * h);
  const float j = (-p0 + 3.0f * p1 - 3.0f * p2 + p3) / (h * h * h);
  return cseg_new(start, duration, p0, v, a, j);
}

cseg* cseg_append(float start, float end, float P0, float V0, float A0, float P1, float V1,
                  float A1, cseg* prev) {
  if (!prev) return nullptr;
  cseg* s = alloc_seg();
  if (!s) return nullptr;
  fill_quintic(s, start, end, P0, V0, A0, P1, V1, A1);
  link_after(prev, s);
  return s;
}

CsegChain cseg_append(float start, float end, float P0, float V0, float A0, float P1, float V1,
                      float A1) {
  cseg* s = alloc_seg();
  if (!s) return CsegChain();
  fill_quintic(s, start, end, P0, V0, A0, P1, V1, A1);
  return CsegChain(s);
}

cseg* cseg_hermite(float x0, float y0, float x1, float y1, float m0, float m1, cseg* prev) {
  if (!prev || x1 == x0) return nullptr;
  cseg* s = alloc_seg();
  if (!s) return nullptr;
  fill_hermite(s, x0, y0, x1, y1, m0, m1);
  link_after(prev, s);
  return s;
}

CsegChain cseg_hermite(float x0, float y0, float x1, float y1, float m0, float m1) {
  if (x1 == x0) return CsegChain();
  cseg* s = alloc_seg();
  if (!s) return CsegChain();
  fill_hermite(s, x0, y0, x1, y1, m0, m1);
  return CsegChain(s);
}

// ---- Evaluation ----

double cseg_eval(const cseg* s, double t) {
  if (!s) return 0.0;
  const double dt = t - static_cast<double>(s->start);
  if (s->table) {
    const float h = s->end - s->start;
    const float step = h / 3.0f;
    if (step == 0.0f) return s->coef[0];
    double kd = std::trunc(dt / step);
    if (!(kd >= 0.0)) kd = 0.0;  // also catches NaN
    if (kd > 2.0) kd = 2.0;
    const int k = static_cast<int>(kd);
    const double ck = s->coef[k];
    const double ck1 = s->coef[k + 1];
    return ck + (ck1 - ck) * (dt - k * static_cast<double>(step)) / step;
  }
  double r = 0.0;
  for (int n = 5; n >= 0; --n) r = r * dt + s->coef[n];
  return r;
}

float cseg_vel(const cseg* s, float t) {
  if (!s) return 0.0f;
  const float dt = t - s->start;
  if (s->table) {
    // Slope of the interval that holds t (the same interval cseg_eval uses).
    const float step = (s->end - s->start) / 3.0f;
    if (step == 0.0f) return 0.0f;
    float kf = std::trunc(dt / step);
    if (!(kf >= 0.0f)) kf = 0.0f;
    if (kf > 2.0f) kf = 2.0f;
    const int k = static_cast<int>(kf);
    return (s->coef[k + 1] - s->coef[k]) / step;
  }
  float r = 0.0f;
  for (int n = 5; n >= 1; --n) r = r * dt + static_cast<float>(n) * s->coef[n];
  return r;
}

float cseg_acc(const cseg* s, float t) {
  if (!s || s->table) return 0.0f;
  const float dt = t - s->start;
  return 2.0f * s->coef[2] + dt * (6.0f * s->coef[3] + dt * (12.0f * s->coef[4] + dt * 20.0f * s->coef[5]));
}

const cseg* cseg_find(const cseg* head, const cseg** cache, float t) {
  const cseg* s = head;
  if (cache && *cache && t >= 0.0001f) s = *cache;
  if (s != nullptr && head != nullptr) {
    if (const CsegIndex* x = live_index(head)) {
      s = t == t ? indexed_find(*x, s, t) : nullptr;  // NaN: no segment holds it
      if (cache) *cache = s;
      return s;
    }
  }
  // The walk goes one way only: a chain with a gap (or a time that is NaN)
  // would otherwise bounce between two segments for ever.
  int dir = 0;
  while (s) {
    if (t > s->end) {
      if (dir < 0) {
        s = nullptr;
        break;
      }
      dir = 1;
      s = s->next;
    } else if (t < s->start) {
      if (dir > 0) {
        s = nullptr;
        break;
      }
      dir = -1;
      s = s->prev;
    } else if (t >= s->start && t <= s->end) {
      break;
    } else {
      s = nullptr;  // NaN time: no segment holds it
    }
  }
  if (cache) *cache = s;
  return s;
}

CurveSample cseg_sample(const cseg* head, const cseg** cache, float t) {
  CurveSample out;
  const cseg* s = cseg_find(head, cache, t);
  if (!s) return out;
  out.position = cseg_eval(s, t);
  out.velocity = cseg_vel(s, t);
  out.acceleration = cseg_acc(s, t);
  out.found = true;
  return out;
}

float calc_algo(const cseg* head, float input) {
  if (!head) return 0.0f;
  const cseg* s = head;
  if (head->end > head->start) {
    while (input > s->end && s->next) s = s->next;
    if (input > s->end) {
      input = s->end;
    } else {
      while (input < s->start && s->prev) s = s->prev;
      if (input < s->start) input = s->start;
    }
  } else {
    while (input < s->end && s->next) s = s->next;
    if (input < s->end) {
      input = s->end;
    } else {
      while (input > s->start && s->prev) s = s->prev;
      if (input > s->start) input = s->start;
    }
  }
  return static_cast<float>(cseg_eval(s, input));
}

// ---- Freeing ----

void cseg_freechain(cseg* head) {
  while (head) {
    cseg* next = head->next;
    cseg_unindex(head);
    curve_free(head);
    head = next;
  }
}

int cseg_freeall(CsegChain* slots, int count) {
  for (int i = 0; slots && i < count; ++i) slots[i].reset();
  return count;
}

}  // namespace tavix::root
