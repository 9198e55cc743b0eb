/*
 * Turns the control net of a NURBS surface or patch into a triangle mesh. read_surface copies the
 * net out of the element and records the first fault it finds in the surface's error, which
 * triangulate_surface checks before doing anything else. Each direction is then sampled on its
 * own, by nurbs_samples or patch_samples, into lists of control point indices and weights. The
 * grid is the product of the two lists, so each vertex blends every pairing of one u sample's
 * points with one v sample's. A refusal at any stage travels as text in `why`, and an empty `why`
 * means carry on.
 */
#include "platform/fbx/fbx_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/fbx/fbx_geometry_read.h"

namespace tavix::fbx {

namespace {

// Limits of a net this reader draws; beyond them a file is damaged.
constexpr int kMaxOrder = 16;
// Step comes from the file and multiplies the grid in both directions, so read_surface clamps it
// to 1..64.
constexpr int kMaxStep = 64;
// A bicubic vertex blends 16 points, so both limits are met at 1048576 vertices. Order 16 in both
// directions blends 256, and there the blend limit already stops at 65536 vertices.
constexpr std::int64_t kMaxGridVertices = std::int64_t{1} << 20;
// Point blends a triangulation may cost (grid points times the control
// points each blends).
constexpr std::int64_t kMaxBlendTerms = std::int64_t{1} << 24;

// An absent element gives empty text, which form_of and basis_of turn into their defaults.
std::string_view nth_text(const Element* e, std::size_t k) { return e ? e->text(k) : std::string_view(); }

int form_of(std::string_view s) {
  if (s == "Periodic") return kFormPeriodic;
  if (s == "Closed") return kFormClosed;
  return kFormOpen;
}

// Unknown or absent text falls back to the cubic Bezier basis.
int basis_of(std::string_view s) {
  if (s == "BezierQuadric") return kPatchBezierQuadric;
  if (s == "Cardinal") return kPatchCardinal;
  if (s == "BSpline") return kPatchBSpline;
  if (s == "Linear") return kPatchLinear;
  return kPatchBezier;
}

// The int at k of a pair such as "Dimensions: 4,4"; `fallback` when the
// file gives none.
int pair_int(const std::vector<double>& v, std::size_t k, int fallback) {
  // A value that is present but not finite, or too large for the cast, becomes -1 instead of the
  // fallback. A count or order of -1 is then refused, while a step of -1 is clamped to 1.
  // Fractions are cut off.
  if (k >= v.size()) return fallback;
  const double d = v[k];
  return std::isfinite(d) && std::fabs(d) < 1.0e9 ? static_cast<int>(d) : -1;
}

// One sample of a direction: the control points (along the direction) it
// blends, with their weights, and its parameter from 0 to 1.
struct Sample {
  // Index along this direction only, already wrapped into 0..count - 1, and the weight. An index
  // may occur twice when a short closed net wraps round.
  std::vector<std::pair<int, double>> blend;
  double param = 0.0;
};

// A string, since adding a char to a literal such as "knot vector " would move the pointer instead
// of appending.
std::string axis_name(char axis) { return std::string(1, axis); }

// B-spline basis functions of degree p at t in span i (knots[i] <= t <
// knots[i + 1]), for the control points i - p .. i.
std::vector<double> bspline_basis(const std::vector<double>& knots, int i, int p, double t) {
  // Builds the degree up from 0 to p in place; `saved` carries the share each lower function
  // passes to its right neighbour. With knots 0,0,1,1, p = 1, i = 1 and t = 0.25, left[1] is 0.25
  // and right[1] is 0.75, giving weights 0.75 and 0.25.
  std::vector<double> n(static_cast<std::size_t>(p) + 1, 0.0), left(n.size(), 0.0), right(n.size(), 0.0);
  n[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[static_cast<std::size_t>(j)] = t - knots[static_cast<std::size_t>(i + 1 - j)];
    right[static_cast<std::size_t>(j)] = knots[static_cast<std::size_t>(i + j)] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[static_cast<std::size_t>(r) + 1] + left[static_cast<std::size_t>(j - r)];
      // Repeated knots can make the denominator 0; that term then counts as 0.
      const double tmp = den != 0.0 ? n[static_cast<std::size_t>(r)] / den : 0.0;
      n[static_cast<std::size_t>(r)] = saved + right[static_cast<std::size_t>(r) + 1] * tmp;
      saved = left[static_cast<std::size_t>(j - r)] * tmp;
    }
    n[static_cast<std::size_t>(j)] = saved;
  }
  return n;
}

// The samples of a NURBS direction; empty with the reason when its knots
// do not fit its points.
std::vector<Sample> nurbs_samples(const SurfaceDirection& d, char axis, std::string& why) {
  const int p = d.order - 1;
  if (d.order < 2 || d.order > kMaxOrder) {
    why = "order " + std::to_string(d.order) + " in " + axis_name(axis);
    return {};
  }
  // A periodic direction repeats its first p points after its last.
  const int n = d.form == kFormPeriodic ? d.count + p : d.count;
  // Only the periodic form adds points, so an open or closed direction needs at least `order` of
  // its own. A periodic one may have fewer because its indices wrap.
  if (d.count < (d.form == kFormPeriodic ? 2 : d.order)) {
    why = std::to_string(d.count) + " control points in " + axis_name(axis) + " for order " + std::to_string(d.order);
    return {};
  }
  // Four points of order 4 need 8 knots when open; when periodic, n is 7 and 11 are needed.
  const std::size_t want = static_cast<std::size_t>(n) + static_cast<std::size_t>(d.order);
  if (d.knots.size() != want) {
    why = "knot vector " + axis_name(axis) + " has " + std::to_string(d.knots.size()) + " knots, " + std::to_string(want) +
          " expected";
    return {};
  }
  for (std::size_t k = 0; k < d.knots.size(); ++k) {
    // Finite, non-decreasing knots are what the span loop and the basis functions rely on.
    if (!std::isfinite(d.knots[k]) || (k > 0 && d.knots[k] < d.knots[k - 1])) {
      why = "knot vector " + axis_name(axis) + " out of order at knot " + std::to_string(k);
      return {};
    }
  }
  // The curve is defined only from knot p to knot n. Requiring t1 > t0 keeps the division for
  // `param` valid and guarantees at least one span with length.
  const double t0 = d.knots[static_cast<std::size_t>(p)], t1 = d.knots[static_cast<std::size_t>(n)];
  if (!(t1 > t0)) {
    why = "knot vector " + axis_name(axis) + " spans no parameter range";
    return {};
  }
  std::vector<Sample> out;
  auto add = [&](int span, double t) {
    Sample s;
    s.param = (t - t0) / (t1 - t0);
    const std::vector<double> b = bspline_basis(d.knots, span, p, t);
    // A span is never below p, so the index cannot be negative. The remainder sends the repeated
    // points of a periodic direction back to the first ones.
    for (int j = 0; j <= p; ++j) s.blend.emplace_back((span - p + j) % d.count, b[static_cast<std::size_t>(j)]);
    out.push_back(std::move(s));
  };
  int last = p;
  for (int i = p; i < n; ++i) {
    const double a = d.knots[static_cast<std::size_t>(i)], b = d.knots[static_cast<std::size_t>(i) + 1];
    // Repeated knots leave spans without length, which would only duplicate samples. For order 4
    // and knots 0,0,0,0,1,1,2,2,2,2, spans 3 and 5 are drawn and span 4 is skipped; with step 4
    // that makes 9 samples.
    if (!(b > a)) continue;
    for (int s = 0; s < d.step; ++s) add(i, a + (b - a) * s / d.step);
    last = i;
  }
  add(last, t1);  // the end of the range, in the last span that has length
  return out;
}

// The basis of a patch span at t in 0..1, one weight a point of the span.
std::vector<double> patch_basis(int basis, double t) {
  const double s = 1.0 - t, t2 = t * t, t3 = t2 * t;
  // The weights of each basis sum to 1. At t = 0 Cardinal gives 0,1,0,0 and so passes through its
  // second point, while BSpline gives 1/6, 4/6, 1/6, 0 and only comes near it.
  switch (basis) {
    case kPatchBezierQuadric: return {s * s, 2.0 * t * s, t2};
    case kPatchCardinal:
      return {0.5 * (-t3 + 2.0 * t2 - t), 0.5 * (3.0 * t3 - 5.0 * t2 + 2.0), 0.5 * (-3.0 * t3 + 4.0 * t2 + t), 0.5 * (t3 - t2)};
    case kPatchBSpline:
      return {s * s * s / 6.0, (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0, (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0, t3 / 6.0};
    case kPatchLinear: return {s, t};
    default: return {s * s * s, 3.0 * t * s * s, 3.0 * t2 * s, t3};
  }
}

// The samples of a patch direction; empty with the reason when its point
// count does not make whole spans of its basis.
std::vector<Sample> patch_samples(const SurfaceDirection& d, char axis, std::string& why) {
  const bool closed = d.form != kFormOpen;
  const int c = d.count;
  int spans = 0, stride = 1, first = 0;  // span j blends points first + j * stride ...
  int least = 2;
  switch (d.basis) {
    case kPatchBezier:
    case kPatchBezierQuadric: {
      const int degree = d.basis == kPatchBezier ? 3 : 2;
      stride = degree;
      least = closed ? degree : degree + 1;
      // Neighbouring spans share their end point. Seven open cubic points make 2 spans, 0..3 and
      // 3..6; closed, 6 points make 2, the second blending 3, 4, 5 and 0.
      if (c >= least && (closed ? c % degree == 0 : (c - 1) % degree == 0)) spans = closed ? c / degree : (c - 1) / degree;
      break;
    }
    case kPatchCardinal:
    case kPatchBSpline:
      least = closed ? 3 : 4;
      spans = c >= least ? (closed ? c : c - 3) : 0;
      // A closed direction starts one point early, so that span 0 of 5 points blends 4, 0, 1 and 2
      // and runs between points 0 and 1.
      first = closed ? -1 : 0;
      break;
    default:  // linear
      least = closed ? 3 : 2;
      spans = c >= least ? (closed ? c : c - 1) : 0;
      break;
  }
  if (spans <= 0) {
    why = std::to_string(c) + " control points in " + axis_name(axis) + " make no whole span of the patch's basis";
    return {};
  }
  std::vector<Sample> out;
  auto add = [&](int span, double t) {
    Sample s;
    s.param = (span + t) / spans;
    const std::vector<double> b = patch_basis(d.basis, t);
    for (std::size_t j = 0; j < b.size(); ++j) {
      // The remainder of -1 is -1 in C++, hence the added c and the second remainder.
      const int k = ((first + span * stride + static_cast<int>(j)) % c + c) % c;
      s.blend.emplace_back(k, b[j]);
    }
    out.push_back(std::move(s));
  };
  for (int j = 0; j < spans; ++j) {
    for (int s = 0; s < d.step; ++s) add(j, static_cast<double>(s) / d.step);
  }
  // Spans are sampled from t = 0 up to but not including 1, so the far end is added once. In a
  // closed direction it lands on the first sample's position but keeps parameter 1, leaving
  // separate vertices at the seam.
  add(spans - 1, 1.0);
  return out;
}

}  // namespace

// Does not throw a bad net away: the result comes back with `error` set and no points. Knots,
// orders and span counts are checked later, when the directions are sampled.
Surface read_surface(const Element& e, bool nurbs) {
  Surface s;
  s.nurbs = nurbs;
  const std::vector<double> dims = element_numbers(e.child("Dimensions"));
  s.u.count = pair_int(dims, 0, 0);
  s.v.count = pair_int(dims, 1, 0);
  const std::vector<double> step = element_numbers(e.child("Step"));
  s.u.step = std::clamp(pair_int(step, 0, 4), 1, kMaxStep);
  s.v.step = std::clamp(pair_int(step, 1, 4), 1, kMaxStep);
  if (nurbs) {
    const Element* order = e.child("NurbsSurfaceOrder");
    if (!order) order = e.child("NurbOrder");
    const std::vector<double> o = element_numbers(order);
    s.u.order = pair_int(o, 0, 4);
    s.v.order = pair_int(o, 1, 4);
    const Element* form = e.child("Form");
    s.u.form = form_of(nth_text(form, 0));
    s.v.form = form_of(nth_text(form, 1));
    s.u.knots = element_numbers(e.child("KnotVectorU"));
    s.v.knots = element_numbers(e.child("KnotVectorV"));
  } else {
    const Element* type = e.child("PatchType");
    s.u.basis = basis_of(nth_text(type, 0));
    s.v.basis = basis_of(nth_text(type, 1));
    const std::vector<double> closed = element_numbers(e.child("Closed"));
    s.u.form = pair_int(closed, 0, 0) != 0 ? kFormClosed : kFormOpen;
    s.v.form = pair_int(closed, 1, 0) != 0 ? kFormClosed : kFormOpen;
  }
  const std::vector<double> pts = element_numbers(e.child("Points"));
  if (s.u.count <= 0 || s.v.count <= 0) {
    s.error = "no net dimensions";
    return s;
  }
  // Widened before multiplying, as two counts just under 1e9 would overflow an int.
  const std::int64_t want = std::int64_t{s.u.count} * s.v.count;
  if (pts.size() % 4 != 0 || static_cast<std::int64_t>(pts.size() / 4) != want) {
    s.error = std::to_string(pts.size() / 4) + " control points for a net of " + std::to_string(s.u.count) + " by " +
              std::to_string(s.v.count);
    return s;
  }
  s.points.reserve(pts.size() / 4);
  for (std::size_t k = 0; k < pts.size(); k += 4) {
    // Patches also store four numbers a point, but their fourth is ignored and the weight set to
    // 1.
    const std::array<double, 4> p{pts[k], pts[k + 1], pts[k + 2], nurbs ? pts[k + 3] : 1.0};
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]) || !(p[3] > 0.0)) {
      s.error = "control point " + std::to_string(k / 4) + " is not a finite point of positive weight";
      s.points.clear();
      return s;
    }
    s.points.push_back(p);
  }
  return s;
}

// Expects points.size() to equal u.count * v.count, as read_surface ensures, because the blend
// indexes the points unchecked.
Mesh triangulate_surface(const Surface& s, std::string& why, std::int64_t* budget) {
  why = s.error;
  if (!why.empty()) return {};
  const std::vector<Sample> su = s.nurbs ? nurbs_samples(s.u, 'U', why) : patch_samples(s.u, 'U', why);
  if (!why.empty()) return {};
  const std::vector<Sample> sv = s.nurbs ? nurbs_samples(s.v, 'V', why) : patch_samples(s.v, 'V', why);
  if (!why.empty()) return {};
  const std::int64_t nu = static_cast<std::int64_t>(su.size()), nv = static_cast<std::int64_t>(sv.size());
  const std::int64_t terms = static_cast<std::int64_t>(su.front().blend.size() * sv.front().blend.size());
  // Tested before any vertex is made, and a refusal leaves the budget as it was. The grid limit
  // also keeps the int vertex indices below in range. A 5 by 5 bicubic grid costs 25 * 16 = 400.
  if (nu * nv > kMaxGridVertices || nu * nv * terms > kMaxBlendTerms || (budget && nu * nv * terms > *budget)) {
    why = "divided into too many points (" + std::to_string(nu) + " by " + std::to_string(nv) + ")";
    return {};
  }
  if (budget) *budget -= nu * nv * terms;
  Mesh m;
  m.name = s.name;
  m.points.reserve(static_cast<std::size_t>(nu * nv));
  m.uv.uvs.reserve(m.points.capacity());
  // v is the outer loop, so vertex (i, j) has index j * nu + i. The triangles below depend on this
  // order, and UVs are pushed in step with points to match by control point.
  for (const Sample& b : sv) {
    for (const Sample& a : su) {
      // The rational blend of the points both samples touch.
      double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
      for (const auto& [kv, bv] : b.blend) {
        for (const auto& [ku, bu] : a.blend) {
          const std::array<double, 4>& p = s.points[static_cast<std::size_t>(kv) * static_cast<std::size_t>(s.u.count) +
                                                    static_cast<std::size_t>(ku)];
          const double f = bu * bv * p[3];
          x += f * p[0];
          y += f * p[1];
          z += f * p[2];
          w += f;
        }
      }
      // Dividing by the blended weight lets heavier points pull harder: x of 0 and 10 with weights
      // 1 and 3, blended half and half, give 15 / 2 = 7.5.
      if (w != 0.0) {
        x /= w;
        y /= w;
        z /= w;
      }
      m.points.push_back({x, y, z});
      m.uv.uvs.push_back({a.param, b.param});
    }
  }
  m.uv.mapping = kMapByControlPoint;
  m.has_layer0 = true;
  const int w = static_cast<int>(nu);
  for (int j = 0; j + 1 < static_cast<int>(nv); ++j) {
    for (int i = 0; i + 1 < w; ++i) {
      // The corners in order round the cell, split along a-c so both triangles wind the same way.
      // With w = 5, i = 2 and j = 1 they are 7, 8, 13 and 12.
      const int a = j * w + i, b = a + 1, c = a + w + 1, d = a + w;
      m.polygon_vertices.insert(m.polygon_vertices.end(), {a, b, c, a, c, d});
      m.polygon_sizes.insert(m.polygon_sizes.end(), {3, 3});
    }
  }
  return m;
}

}  // namespace tavix::fbx
