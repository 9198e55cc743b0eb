#include "operator/moveengine/bezier_paths.h"

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr int kFlagProfileKind = 22;
constexpr float kFlatLimit = 1.5707964f;  // a quarter turn
constexpr float kCubicMag = 0.05f;

using Vec = std::array<float, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void set_point(bezpnt& p, int i, const float* xs, const float* ys, const float* zs, const BezHandles& h) {
  const auto k = static_cast<std::size_t>(i);
  p.cp[1] = {xs[k], ys[k], zs[k]};
  p.cp[0] = {h[0][k], h[1][k], h[2][k]};
  p.cp[2] = {h[3][k], h[4][k], h[5][k]};
}

bool cubic_profile_point(const bezpnt& p) {
  const std::int16_t kind = move_state().jobflags[kFlagProfileKind];
  return p.kind == 2 && (kind == 1 || kind == 2);
}

// atan2 with the first argument as the numerator; 0 for (0, 0).
float angle_of(float y, float x) { return (y == 0.0f && x == 0.0f) ? 0.0f : std::atan2(y, x); }

}  // namespace

double bezier_value(double s, double a, double b, double c, double d) {
  const double r = 1.0 - s;
  return r * r * r * a + 3.0 * s * r * r * b + 3.0 * s * s * r * c + s * s * s * d;
}

bezpnt* buildbez(const float* ntimes, const float* xs, const float* ys, const float* zs, const BezHandles& handles,
                 int n, bezpnt* path, std::int16_t rebuild) {
  if (rebuild != 0 || path == nullptr) {
    bezfree(path);
    bezpnt* first = nullptr;
    bezpnt* last = nullptr;
    for (int i = 0; i < n; ++i) {
      BezPtr owned = bezpnt_new();
      if (!owned) {
        bezfree(first);
        return nullptr;
      }
      bezpnt* p = owned.release();
      set_point(*p, i, xs, ys, zs, handles);
      p->ntime = ntimes[static_cast<std::size_t>(i)];
      p->angle = {0.0f, 0.0f, 0.0f};
      p->mag = 0.3f;
      p->parent = nullptr;
      p->prev = last;
      if (last != nullptr) last->next = p;
      if (first == nullptr) first = p;
      last = p;
    }
    path = first;
  } else {
    int i = 0;
    for (bezpnt* p = path; p != nullptr && i < n; p = p->next, ++i) set_point(*p, i, xs, ys, zs, handles);
    if (i < n) engine_print("R: only %d bezier points, expecting %d\n", i, n);
  }
  calccpnts(path);
  return path;
}

void calccpnts(bezpnt* path) {
  if (path == nullptr || path->next == nullptr) return;
  for (bezpnt* p = path; p != nullptr; p = p->next) calccpnt(p);
}

void calccpnt(bezpnt* p) {
  if (p == nullptr || (p->prev == nullptr && p->next == nullptr)) {
    engine_print("Z: something's wrong, no bezier curve\n");
    return;
  }
  const Vec& here = p->cp[1];
  Vec a = p->prev != nullptr ? sub(here, p->prev->cp[1]) : Vec{};
  Vec b = p->next != nullptr ? sub(p->next->cp[1], here) : Vec{};
  if (p->prev == nullptr) a = b;
  if (p->next == nullptr) b = a;
  const float la = length(a);
  const float lb = length(b);

  if (cubic_profile_point(*p)) {
    p->mag = kCubicMag;
    const bool end = p->next == nullptr || (p->prev == nullptr && move_state().jobflags[kFlagProfileKind] != 2);
    if (end && !(p->angle[0] >= 0.0f && p->angle[0] <= kFlatLimit)) p->angle[0] = 0.0f;
    const float dx = p->mag * std::cos(p->angle[0]);
    const float dy = p->mag * std::sin(p->angle[0]);
    p->cp[0][0] = here[0] - dx;
    p->cp[0][1] = here[1] - dy;
    p->cp[2][0] = here[0] + dx;
    p->cp[2][1] = here[1] + dy;
    return;
  }

  // Each chord weighted by the other's length: T points along the sum of the
  // unit chords.
  const Vec t{lb * a[0] + la * b[0], lb * a[1] + la * b[1], lb * a[2] + la * b[2]};
  const float lt = length(t);
  Vec d{};
  if (lt != 0.0f) {
    const float tx = t[0] / lt, ty = t[1] / lt, tz = t[2] / lt;
    const float a0 = p->angle[0], a1 = p->angle[1], a2 = p->angle[2];
    const float x1 = std::cos(a0) * tx - std::sin(a0) * ty;
    const float y1 = std::sin(a0) * tx + std::cos(a0) * ty;
    const float x2 = std::cos(a1) * x1 - std::sin(a1) * tz;
    const float z1 = std::sin(a1) * x1 + std::cos(a1) * tz;
    const float y2 = std::cos(a2) * y1 - std::sin(a2) * z1;
    const float z2 = std::sin(a2) * y1 + std::cos(a2) * z1;
    d = {x2, y2, z2};
  }
  if (move_state().jobflags[kFlagHandleMode] == 2 && !is_blank_value(p->cp[0][0])) return;
  for (std::size_t k = 0; k < 3; ++k) {
    p->cp[0][k] = here[k] - p->mag * la * d[k];
    p->cp[2][k] = here[k] + p->mag * lb * d[k];
  }
}

std::uint16_t calcangles(bezpnt* path) {
  if (path == nullptr) {
    engine_print("Z: something's wrong, no bezier curve\n");
    return 12;
  }
  if (path->next == nullptr) {
    engine_print("Z: something's wrong, no second bezier point\n");
    return 12;
  }
  for (bezpnt* p = path; p != nullptr; p = p->next) {
    const Vec c = p->next != nullptr ? sub(p->next->cp[1], p->cp[1]) : sub(p->cp[1], p->prev->cp[1]);
    const Vec h = sub(p->cp[2], p->cp[1]);
    const float lc = length(c);
    // Coincident points have no chord to measure a handle against: the
    // magnitude and angles stay 0 rather than becoming no number.
    p->mag = lc != 0.0f ? length(h) / lc : 0.0f;
    p->angle[0] = angle_of(c[0], c[1]) - angle_of(h[0], h[1]);
    p->angle[1] = angle_of(c[0], c[2]) - angle_of(h[0], h[2]);
    p->angle[2] = angle_of(c[1], c[2]) - angle_of(h[1], h[2]);
  }
  return 0;
}

void printbezpath() {
  engine_print("Z: Printing the Bezier camera path 3D\n");
  int n = 1;
  for (const bezpnt* p = move_state().cambez; p != nullptr; p = p->next, ++n) {
    engine_print("Z:bezier pnt %d, mag=%6.3f  angles=%6.3f %6.3f %6.3f\n", n, static_cast<double>(p->mag),
                 static_cast<double>(p->angle[0] * kDegPerRad), static_cast<double>(p->angle[1] * kDegPerRad),
                 static_cast<double>(p->angle[2] * kDegPerRad));
    for (int k = 0; k < 3; ++k) {
      const auto& c = p->cp[static_cast<std::size_t>(k)];
      engine_print("Z:x%d=%6.3f, y%d=%6.3f, z%d=%6.3f \n", k, static_cast<double>(c[0]), k, static_cast<double>(c[1]),
                   k, static_cast<double>(c[2]));
    }
  }
}

double bezarea(double a, double b, const bezpnt* p) {
  if (p == nullptr || p->next == nullptr) {
    engine_print("Z: Error end bseg in bezarea \n");
    return 1.0;
  }
  const bezpnt* q = p->next;
  const double x0 = p->cp[1][0];
  const double span = q->cp[1][0] - x0;
  auto y = [&](double x) {
    const double s = span != 0.0 ? (x - x0) / span : 0.0;
    return bezier_value(s, p->cp[1][1], p->cp[2][1], q->cp[0][1], q->cp[1][1]);
  };
  return (b - a) * (y(a) + y(b)) / 2.0;
}

}  // namespace tavix::engine
