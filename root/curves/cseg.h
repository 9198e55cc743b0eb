#pragma once
// Curve segments: the controller's one curve representation. Every move
// curve, go-to curve, recorded move, arc-length curve and calibration lookup
// is a doubly linked chain of `cseg`, each segment a polynomial of degree five
// in (t - start) or a four-point table.
//
// Times are on the clock that plays the curve: move curves run over the move
// clock (a fraction 0..1 of the move), go-to curves over seconds. An
// input-indexed curve (a calibration lookup) uses start/end for the input
// range of each segment and may run downwards.
//
// Threads: constructors, chain owners and tablecurve run at set-up (host-link
// requests, idle run states). cseg_eval, cseg_vel, cseg_acc, cseg_find,
// cseg_sample and calc_algo run on the tick: they allocate nothing.

#include <cstddef>
#include <cstdint>

namespace tavix::root {

// The search index of a chain (see cseg_index); held by the chain's head.
struct CsegIndex;

// One curve segment. The first eight words are the wire form (`CurveSegment`).
struct cseg {
  float start;
  float end;
  // c0..c5 of c0 + c1*dt + ... + c5*dt^5, dt = t - start. In a table segment
  // c0..c3 are four values at equal steps of (end - start) / 3.
  float coef[6];
  float dist_share;    // share of a path's length (arc-length builder only)
  std::int16_t break_mark;  // 1 on constant segments: a section break
  std::int16_t table;       // non-zero: table segment, linear interpolation
  cseg* next;
  cseg* prev;
  CsegIndex* index;  // on a chain's head: its search index, or null
};

// Owner of a whole chain: the one slot that holds a chain's head. Frees every
// segment along `next` when it goes or is reset. Movable, not copyable.
class CsegChain {
 public:
  CsegChain() = default;
  explicit CsegChain(cseg* head) : head_(head) {}
  ~CsegChain() { reset(); }
  CsegChain(CsegChain&& o) noexcept : head_(o.release()) {}
  CsegChain& operator=(CsegChain&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  CsegChain(const CsegChain&) = delete;
  CsegChain& operator=(const CsegChain&) = delete;

  cseg* get() const { return head_; }
  cseg* operator->() const { return head_; }
  explicit operator bool() const { return head_ != nullptr; }
  bool empty() const { return head_ == nullptr; }

  // Frees the chain held and takes `head` (may be null).
  void reset(cseg* head = nullptr);
  // Gives up the chain without freeing it.
  cseg* release() {
    cseg* h = head_;
    head_ = nullptr;
    return h;
  }
  // Last segment, or null for an empty chain.
  cseg* tail() const;
  // Number of segments.
  std::size_t size() const;
  // Links `other` after this chain's tail (or takes it when empty); `other`
  // ends up empty. Returns the first appended segment.
  cseg* append(CsegChain&& other);
  // Cuts the chain after `seg` (a segment of this chain) and returns what
  // followed it as a chain of its own. Used to drop a scratch head.
  CsegChain split_after(cseg* seg);

 private:
  cseg* head_ = nullptr;
};

// 1 when the 32-bit pattern is one of the five blank patterns, else 0.
std::int16_t isblank(std::uint32_t bits);
std::int16_t isblank(float v);

// ---- Constructors (set-up). Each returns an empty chain / null when memory
// is exhausted. ----

// A zero-filled segment (every field 0, no links); nothing is logged.
[[nodiscard]] CsegChain cseg_alloc();

// Segment from start to start + duration with position, velocity,
// acceleration and jerk at start. Logs the allocation error when memory runs
// out.
[[nodiscard]] CsegChain cseg_new(float start, float duration, float position, float velocity,
                                 float acceleration, float jerk);

// Constant segment starting at `start` with end 0 (the caller sets the end)
// and the section-break mark set. Also the scratch head of builders.
[[nodiscard]] CsegChain cseg_const(float value, float start);

// Cubic through four values at start, start + h, start + 2h, start + 3h,
// h = duration / 3. A zero or non-finite duration is refused (empty chain).
[[nodiscard]] CsegChain cseg_from4(float p0, float p1, float p2, float p3, float start,
                                   float duration);
// The same, under the move engine's name.
[[nodiscard]] inline CsegChain cseg_table(float y0, float y1, float y2, float y3, float start,
                                          float duration) {
  return cseg_from4(y0, y1, y2, y3, start, duration);
}

// Quintic from (P0, V0, A0) at `start` to (P1, V1, A1) at `end`, linked after
// `prev` (prev->next = new, new->prev = prev). `prev` owns it through its
// chain; a null `prev` is refused (returns null, allocates nothing) because
// the segment would have no owner: use the overload without `prev`.
cseg* cseg_append(float start, float end, float P0, float V0, float A0, float P1, float V1,
                  float A1, cseg* prev);
// The same quintic as the head of a new chain.
[[nodiscard]] CsegChain cseg_append(float start, float end, float P0, float V0, float A0,
                                    float P1, float V1, float A1);

// Cubic Hermite from (x0, y0) with slope m0 to (x1, y1) with slope m1, linked
// after `prev` (non-null; see cseg_append). Null when x1 == x0.
cseg* cseg_hermite(float x0, float y0, float x1, float y1, float m0, float m1, cseg* prev);
[[nodiscard]] CsegChain cseg_hermite(float x0, float y0, float x1, float y1, float m0, float m1);
// The move engine's name and argument order for the same segment.
inline cseg* cseg_cubic(float start, float end, float p0, float p1, float sv, float ev,
                        cseg* prev) {
  return cseg_hermite(start, p0, end, p1, sv, ev, prev);
}
[[nodiscard]] inline CsegChain cseg_cubic(float start, float end, float p0, float p1, float sv,
                                          float ev) {
  return cseg_hermite(start, p0, end, p1, sv, ev);
}

// ---- Lookup tables (set-up). ----

// How many leading points are usable: counting stops at `count` or at the
// first point whose x or y is blank. Negative counts give 0.
int tablecount(const float x[], const float y[], int count);
// The usable length when both columns then run strictly monotonic (each in
// its own direction), else 0.
int tablecheck(const float x[], const float y[], int count);
// Input-indexed chain of Hermite segments through (x[i], y[i]), i < count:
// slopes are the mean of the neighbouring secants (the end secant at each
// end). Empty for fewer than two or more than kTableMaxPoints points, for x
// not strictly monotonic, or for a blank or non-finite value.
inline constexpr int kTableMaxPoints = 20;
[[nodiscard]] CsegChain tablecurve(const float x[], const float y[], int count);

// ---- Go-to shapes (set-up). ----

// Rest-to-rest move from p0 to p1 over [0, T]: a quintic ease-in over the up
// fraction, a constant-velocity part, a quintic ease-out over the down
// fraction; shapes 5.0 give the planner's usual profile. Fractions summing
// over 1 drop the constant part. Empty when every part is empty or the
// inputs give no finite curve.
[[nodiscard]] CsegChain gotocurve(float p0, float p1, float T, float up, float down,
                                  float up_shape, float down_shape);
// The same, under the move engine's name.
[[nodiscard]] inline CsegChain cseg_ease(float p0, float p1, float duration, float up,
                                         float down, float up_shape, float down_shape) {
  return gotocurve(p0, p1, duration, up, down, up_shape, down_shape);
}

// ---- Evaluation (tick). ----

// Value at t (Horner, or linear in a table segment); 0 for a null segment.
double cseg_eval(const cseg* s, double t);
// First and second derivative at t; 0 for a null segment. Not for table
// segments.
float cseg_vel(const cseg* s, float t);
float cseg_acc(const cseg* s, float t);

// The segment whose [start, end] holds t, or null. When `cache` is given,
// holds a segment and t >= 0.0001, the walk starts there (one comparison per
// tick for a curve played forwards); the cache receives the result, null too.
// On an indexed chain (cseg_index) the segment is found by binary search over
// the segment times, with the result the walk would give: a time on the
// boundary of two segments is found in the earlier one when the walk would go
// forwards, in the later one when it would go backwards.
const cseg* cseg_find(const cseg* head, const cseg** cache, float t);

// ---- Search index (set-up). ----

// Indexes the chain at `head` for cseg_find (a time far from the cached
// segment then costs a binary search instead of a walk along the links). Only
// a time curve qualifies: no segment ends before it starts, and starts and
// ends never fall along the chain; any other chain keeps the walk. False
// when the chain does not qualify or memory is short (it is then walked).
// Whoever changes an indexed chain's times or links in place, other than
// through CsegChain, drops the index first (cseg_unindex); CsegChain drops it
// itself, and appending after the tail leaves it unused until it is built
// again. The index is freed with the head.
bool cseg_index(cseg* head);
void cseg_unindex(cseg* head);

// Position, velocity and acceleration of a chain at t through its cache.
struct CurveSample {
  double position = 0.0;
  float velocity = 0.0f;
  float acceleration = 0.0f;
  bool found = false;  // false: no segment covers t (all values 0)
};
CurveSample cseg_sample(const cseg* head, const cseg** cache, float t);

// Value of an input-indexed curve at `input`, the input first limited to the
// curve's range; 0 for a null curve.
float calc_algo(const cseg* head, float input);

// ---- Freeing (set-up). ----

// Frees every segment from `head` along `next`. Only for chains that no
// CsegChain owns (a CsegChain frees itself).
void cseg_freechain(cseg* head);
// Frees each non-empty slot's chain and empties it; returns count.
int cseg_freeall(CsegChain* slots, int count);

// ---- Finite differences over equally spaced samples (p0 newest for the
// backward forms, oldest for the forward forms; dt the spacing). ----
inline float bdiff_vel(float p0, float p1, float p2, float dt) {
  return (3.0f * p0 - 4.0f * p1 + p2) / (2.0f * dt);
}
inline float bdiff_acc(float p0, float p1, float p2, float p3, float dt) {
  return (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) / (dt * dt);
}
inline float fdiff_vel(float p0, float p1, float p2, float dt) {
  return (-3.0f * p0 + 4.0f * p1 - p2) / (2.0f * dt);
}
inline float fdiff_acc(float p0, float p1, float p2, float p3, float dt) {
  return (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) / (dt * dt);
}

}  // namespace tavix::root
