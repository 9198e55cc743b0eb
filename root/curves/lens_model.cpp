// The lens's lookup curves: building them from the record's tables and
// looking values up on them.

#include "root/curves/lens_model.h"

#include <cmath>
#include <cstring>

#include "root/curves/curve_memory.h"

namespace tavix::root {
namespace {

// One table segment over the curve's whole input range, holding the curve's
// values at four equal steps: a coarse lens needs no more.
CsegChain reduce_to_table(const CsegChain& curve, float x_first, float x_last) {
  CsegChain t = cseg_alloc();
  if (!t) return t;
  t->start = x_first;
  t->end = x_last;
  t->table = 1;
  for (int k = 0; k < 4; ++k) {
    const float x = x_first + (x_last - x_first) * static_cast<float>(k) / 3.0f;
    t->coef[k] = static_cast<float>(cseg_eval(tablefind(curve.get(), x), x));
  }
  return t;
}

// Builds one lookup curve; returns its point count, or -1 when memory ran out.
int build_one(CsegChain& slot, const float* x, const float* y, int max_points, bool as_table) {
  slot.reset();
  const int n = tablecheck(x, y, max_points);
  if (n < 2) return 0;  // one point has no interval: no curve
  CsegChain c = tablecurve(x, y, n);
  if (!c) return -1;
  if (as_table) {
    c = reduce_to_table(c, x[0], x[n - 1]);
    if (!c) return -1;
    slot = std::move(c);
    return 4;
  }
  slot = std::move(c);
  return n;
}

}  // namespace

bool lens_build_curves(LensModel& lens) {
  Lensdata& d = lens.data;
  constexpr int kZoom = static_cast<int>(Lensdata::kZoomPoints);
  constexpr int kIris = static_cast<int>(Lensdata::kIrisPoints);
  // Table flags: focal-length, third, zoom-field, iris.
  const int iris = build_one(lens.iris_curve, d.iris_fstops.data(), d.iris_positions.data(), kIris,
                             d.table_flags[3] != 0);
  const int field = build_one(lens.zoom_field_curve, d.zoom_fields.data(), d.zoom_positions.data(),
                              kZoom, d.table_flags[2] != 0);
  const int third = build_one(lens.third_curve, d.third_x.data(), d.zoom_positions.data(), kZoom,
                              d.table_flags[1] != 0);
  const int focal = build_one(lens.zoom_curve, d.zoom_focal_lengths.data(),
                              d.zoom_positions.data(), kZoom, d.table_flags[0] != 0);
  const int fifth = build_one(lens.fifth_curve, d.fifth_x.data(), d.fifth_y.data(), kZoom, false);
  d.iris_points = iris < 0 ? 0 : iris;
  d.zoom_field_points = field < 0 ? 0 : field;
  d.third_points = third < 0 ? 0 : third;
  d.focal_length_points = focal < 0 ? 0 : focal;
  return iris >= 0 && field >= 0 && third >= 0 && focal >= 0 && fifth >= 0;
}

bool lens_build_curve(LensModel& lens, LensCurve which, int points) {
  constexpr int kTablePoints = 20;
  struct Source {
    std::size_t x_offset, y_offset;
    CsegChain LensModel::*slot;
    std::int32_t Lensdata::*count;
    int flag;
  };
  static constexpr Source kSources[] = {
      {692, 612, &LensModel::iris_curve, &Lensdata::iris_points, 3},
      {372, 292, &LensModel::zoom_field_curve, &Lensdata::zoom_field_points, 2},
      {452, 292, &LensModel::third_curve, &Lensdata::third_points, 1},
      {532, 292, &LensModel::zoom_curve, &Lensdata::focal_length_points, 0},
  };
  static_assert(692 + sizeof(float) * kTablePoints <= sizeof(Lensdata));
  const Source& src = kSources[static_cast<int>(which)];
  Lensdata& d = lens.data;
  float x[kTablePoints];
  float y[kTablePoints];
  const auto* bytes = reinterpret_cast<const unsigned char*>(&d);
  std::memcpy(x, bytes + src.x_offset, sizeof x);
  std::memcpy(y, bytes + src.y_offset, sizeof y);
  const bool usable = points >= 2 && points <= kTablePoints && tablecheck(x, y, points) == points;
  const int built = build_one(lens.*src.slot, x, y, usable ? points : 0, d.table_flags[static_cast<std::size_t>(src.flag)] != 0);
  d.*src.count = built < 0 ? 0 : built;
  return built >= 0;
}

bool lens_set_record(LensModel& lens, const Lensdata& record) {
  lens.data = record;
  return lens_build_curves(lens);
}

const cseg* tablefind(const cseg* curve, float v) {
  const cseg* s = curve;
  if (!s) return nullptr;
  if (s->end > s->start) {
    while (v > s->end && s->next) s = s->next;
    while (v < s->start && s->prev) s = s->prev;
  } else {
    while (v < s->end && s->next) s = s->next;
    while (v > s->start && s->prev) s = s->prev;
  }
  return s;
}

float data2pos(const cseg* curve, float v) {
  if (!curve) {
    curve_log("Z: Null seg in data2pos for data %6.3f - Error\n", v);
    return 0.0f;
  }
  // A blank (or any value that is no number) stays as it is rather than
  // becoming a NaN of the polynomial.
  if (!std::isfinite(v)) return v;
  return static_cast<float>(cseg_eval(tablefind(curve, v), v));
}

float pos2data(const cseg* curve, float p) {
  if (!curve || !std::isfinite(p)) return p;
  // Walk to the segment whose values bracket p, one way only (a table whose
  // values turn back must not make the walk bounce).
  const cseg* s = curve;
  float ya = 0.0f;
  float yb = 0.0f;
  int dir = 0;
  for (;;) {
    ya = static_cast<float>(cseg_eval(s, s->start));
    yb = static_cast<float>(cseg_eval(s, s->end));
    const bool rising = yb > ya;
    const bool back = rising ? p < ya : p > ya;
    const bool on = rising ? p > yb : p < yb;
    if (back && s->prev && dir <= 0) {
      s = s->prev;
      dir = -1;
    } else if (on && s->next && dir >= 0) {
      s = s->next;
      dir = 1;
    } else {
      break;
    }
  }
  if (ya == yb) return s->start;  // a flat segment: every input gives p or none
  // Keep Newton's method near the segment: at most half a span beyond it.
  const float half = (yb - ya) / 2.0f;
  const float lo = std::fmin(ya - half, yb + half);
  const float hi = std::fmax(ya - half, yb + half);
  if (p < lo) p = lo;
  if (p > hi) p = hi;
  float x = s->start + (s->end - s->start) * (p - ya) / (yb - ya);
  for (int i = 0; i < 50; ++i) {
    const float y = static_cast<float>(cseg_eval(s, x));
    if (std::fabs(p - y) < 0.001f) break;
    const float slope = cseg_vel(s, x);
    if (slope == 0.0f || !std::isfinite(slope)) break;
    const float nx = x - (y - p) / slope;
    if (!std::isfinite(nx)) break;
    x = nx;
  }
  return x;
}

}  // namespace tavix::root
