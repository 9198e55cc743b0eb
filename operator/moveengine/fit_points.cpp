#include "operator/moveengine/fit_points.h"

#include <new>
#include <vector>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/fit_build.h"
#include "operator/moveengine/fit_solve.h"

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

CsegChain fitpoints(std::span<const float> times, std::span<const float> positions, float sv,
                    float sa, float ev, float ea, FitState& st) {
  const std::size_t n = times.size();
  if (n < 2 || positions.size() != n) return {};
  if (n == 2) {
    CsegChain q = root::cseg_append(times[0], times[1], positions[0], sv, sa, positions[1], ev, ea);
    if (!q) st.fail(E_NOMEMORY);
    return q;
  }
  return splinefit(times, positions, sv, sa, ev, ea, st);
}

cseg* fitpoints(std::span<const float> times, std::span<const float> positions, float sv,
                float sa, float ev, float ea, cseg* prev, FitState& st) {
  if (times.size() < 2) return prev;
  return link_after(prev, fitpoints(times, positions, sv, sa, ev, ea, st));
}

// Unknowns, interval by interval: the first interval's c3, c4 (c1 = sv and
// c2 = sa / 2 are fixed), each middle interval's c1, c2, c3, the last
// interval's c1..c4. Three equations per interval: reach the end point, then
// match acceleration and velocity of the next interval (of ea, ev at the end).
// Every row reaches at most three unknowns back and three ahead, so the
// system is banded and solves in time linear in the number of points.
CsegChain splinefit(std::span<const float> times, std::span<const float> positions, float sv,
                    float sa, float ev, float ea, FitState& st) {
  const int n = static_cast<int>(times.size());
  if (n < 3 || positions.size() != times.size()) return fitpoints(times, positions, sv, sa, ev, ea, st);
  const int intervals = n - 1;
  const int m = 3 * intervals;
  auto off = [](int j) { return j == 0 ? 0 : 2 + 3 * (j - 1); };

  // One system's storage for every axis fitted on this thread: a move of
  // 1,000 waypoints needs a quarter of a megabyte for it.
  thread_local BandSystem sys;
  thread_local std::vector<double> x;
  try {
    sys.reset(m, 3, 3);
    for (int j = 0; j < intervals; ++j) {
      const double h = static_cast<double>(times[j + 1]) - times[j];
      const double d = static_cast<double>(positions[j + 1]) - positions[j];
      const int r = 3 * j;
      const int o = off(j);
      const bool last = j == intervals - 1;
      const int nx = last ? 0 : off(j + 1);  // next interval's c1; its c2 is nx + 1
      if (j == 0) {
        // c3 at o, c4 at o + 1.
        sys.at(r, o) = h * h * h;
        sys.at(r, o + 1) = h * h * h * h;
        sys.rhs(r) = d - sv * h - sa * h * h / 2.0;
        sys.at(r + 1, o) = 6.0 * h;
        sys.at(r + 1, o + 1) = 12.0 * h * h;
        sys.at(r + 2, o) = 3.0 * h * h;
        sys.at(r + 2, o + 1) = 4.0 * h * h * h;
        // With three or more points the first interval is never the last.
        sys.at(r + 1, nx + 1) = -2.0;
        sys.rhs(r + 1) = -sa;
        sys.at(r + 2, nx) = -1.0;
        sys.rhs(r + 2) = -(sv + sa * h);
      } else {
        // c1 at o, c2 at o + 1, c3 at o + 2, and on the last interval c4 at o + 3.
        sys.at(r, o) = h;
        sys.at(r, o + 1) = h * h;
        sys.at(r, o + 2) = h * h * h;
        sys.rhs(r) = d;
        sys.at(r + 1, o + 1) = 2.0;
        sys.at(r + 1, o + 2) = 6.0 * h;
        sys.at(r + 2, o) = 1.0;
        sys.at(r + 2, o + 1) = 2.0 * h;
        sys.at(r + 2, o + 2) = 3.0 * h * h;
        if (last) {
          sys.at(r, o + 3) = h * h * h * h;
          sys.at(r + 1, o + 3) = 12.0 * h * h;
          sys.rhs(r + 1) = ea;
          sys.at(r + 2, o + 3) = 4.0 * h * h * h;
          sys.rhs(r + 2) = ev;
        } else {
          sys.at(r + 1, nx + 1) = -2.0;
          sys.at(r + 2, nx) = -1.0;
        }
      }
    }
    if (!sys.solve(x)) {
      st.fail(E_BADMOVE);
      return {};
    }
  } catch (const std::bad_alloc&) {
    engine_print("Z:\tRan\tout\tof memory on array allocation points %d\n", n);
    st.fail(E_NOMEMORY);
    return {};
  }

  ChainBuilder b;
  for (int j = 0; j < intervals; ++j) {
    const int o = off(j);
    std::array<float, 6> c{positions[j], 0, 0, 0, 0, 0};
    auto xv = [&](int i) { return static_cast<float>(x[static_cast<std::size_t>(i)]); };
    if (j == 0) {
      c[1] = sv;
      c[2] = sa / 2.0f;
      c[3] = xv(o);
      c[4] = xv(o + 1);
    } else {
      c[1] = xv(o);
      c[2] = xv(o + 1);
      c[3] = xv(o + 2);
      if (j == intervals - 1) c[4] = xv(o + 3);
    }
    if (!b.push(poly_seg(times[j], times[j + 1], c))) {
      st.fail(E_NOMEMORY);
      return {};
    }
  }
  return b.finish();
}

}  // namespace tavix::engine
