// The point-wise curve types: built interval by interval (or in a fixed
// pattern) rather than solved for whole runs.
#include <algorithm>
#include <array>
#include <cmath>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/fairing.h"
#include "operator/moveengine/fit_job.h"
#include "operator/moveengine/fit_points.h"
#include "operator/moveengine/fit_solve.h"

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

namespace {

bool push(const FitJob& j, ChainBuilder& b, CsegChain piece) {
  if (b.push(std::move(piece))) return true;
  j.st.fail(E_NOMEMORY);
  return false;
}

bool hold_line(const FitJob& j, ChainBuilder& b, int i) {
  return push(j, b, linseg(j.p(i), j.p(i + 1), j.t(i), j.t(i + 1)));
}

// Straight piece from t0 to t1 on the line through (ti, pi) with slope g.
CsegChain line_piece(float t0, float t1, float ti, float pi, float g) {
  return poly_seg(t0, t1, {pi + g * (t0 - ti), g, 0, 0, 0, 0});
}

// Cubic Hermite over interval i from velocity sv to ev.
bool cubic(const FitJob& j, ChainBuilder& b, int i, float sv, float ev) {
  return push(j, b, root::cseg_cubic(j.t(i), j.t(i + 1), j.p(i), j.p(i + 1), sv, ev));
}

// One quintic over interval i between the two boundary states.
bool quintic(const FitJob& j, ChainBuilder& b, int i, float sv, float sa, float ev, float ea) {
  return push(j, b, fitpoints(j.in.times.subspan(static_cast<std::size_t>(i), 2),
                              j.in.positions.subspan(static_cast<std::size_t>(i), 2), sv, sa,
                              ev, ea, j.st));
}

bool run_points(const FitJob& j, ChainBuilder& b, int rs, int k, float sv, float sa, float ev,
                float ea) {
  if (k < 2) return true;
  return push(j, b, fitpoints(j.in.times.subspan(static_cast<std::size_t>(rs), static_cast<std::size_t>(k)),
                              j.in.positions.subspan(static_cast<std::size_t>(rs), static_cast<std::size_t>(k)),
                              sv, sa, ev, ea, j.st));
}

}  // namespace

bool fit_two_faired(const FitJob& j, ChainBuilder& b) {
  return push(j, b, fairseg(j.p(0), j.p(1), j.t(0), j.t(1), j.ratio(0, 1), j.up(0), j.dn(1),
                            j.axis, j.s, j.st));
}

bool fit_linears(const FitJob& j, ChainBuilder& b) {
  for (int i = 0; i <= j.n - 2; ++i) {
    if (!push(j, b, line_piece(j.t(i), j.t(i + 1), j.t(i), j.p(i), j.g(i)))) return false;
  }
  return true;
}

bool fit_quadratics(const FitJob& j, ChainBuilder& b) {
  const int n = j.n;
  if (n == 2 && !j.hold(0)) return fit_two_faired(j, b);
  for (int i = 0; i <= n - 2; ++i) {
    if (j.hold(i)) {
      if (!hold_line(j, b, i)) return false;
      continue;
    }
    // The parabola through three neighbouring waypoints, on abscissae measured
    // from the interval's own start.
    const int first = i < n - 2 ? i : n - 3;
    std::array<float, 3> x{};
    std::array<float, 3> y{};
    for (int k = 0; k < 3; ++k) {
      x[static_cast<std::size_t>(k)] = j.t(first + k) - j.t(i);
      y[static_cast<std::size_t>(k)] = j.p(first + k);
    }
    std::array<float, 4> c{};
    if (!polyfit(x, y, 3, c)) {
      j.st.fail(E_BADMOVE);
      return false;
    }
    CsegChain seg = poly_seg(j.t(i), j.t(i + 1), {j.p(i), c[1], c[2], 0, 0, 0});
    if (!seg) {
      engine_print("Z: Error,\tout\tof memory on quadratic curve allocation\n");
      engine_print("Z:\tMemory allocation error\ton last\tquadratic fit %d \n", i);
      j.st.fail(E_NOMEMORY);
      return false;
    }
    b.push(std::move(seg));
  }
  return true;
}

bool fit_cubics(const FitJob& j, ChainBuilder& b) {
  const int n = j.n;
  float sv = j.start_slope();
  int rs = 0;
  int k = 1;
  bool last_hold = false;
  for (int i = 0; i <= n - 2; ++i) {
    last_hold = j.hold(i);
    if (!last_hold) {
      ++k;
      continue;
    }
    const bool ok = k == 2 ? cubic(j, b, i - 1, sv, 0.0f) : run_points(j, b, rs, k, sv, 0, 0, 0);
    if (!ok || !hold_line(j, b, i)) return false;
    rs = i + 1;
    k = 1;
    sv = 0.0f;
  }
  if (last_hold) return true;
  const float ev = j.end_slope();
  if (n == 2) return cubic(j, b, 0, sv, ev);
  return run_points(j, b, rs, k, sv, 0, ev, 0);
}

bool fit_quartics(const FitJob& j, ChainBuilder& b) {
  const int n = j.n;
  if (n == 2 && !j.hold(0)) return fit_two_faired(j, b);
  float q = 0.0f;
  float sv = j.start_slope();
  j.tension_override(0, sv);
  for (int i = 0; i <= n - 2; ++i) {
    if (j.hold(i)) {
      if (!hold_line(j, b, i)) return false;
      q = 0.0f;
      sv = 0.0f;
      continue;
    }
    CsegChain seg;
    if (i < n - 2 && !j.hold(i + 1)) {
      // One quartic reaching the next waypoint at the averaged slope, starting
      // with the velocity and acceleration the previous one ended with.
      float vm = (j.g(i) + j.g(i + 1)) / 2.0f;
      j.tension_override(i + 1, vm);
      // Worked in double: the carried acceleration can grow large on long
      // moves, and the coefficients cancel each other at the far end.
      const double h = j.h(i);
      const double h2 = h * h;
      const double h3 = h2 * h;
      const double d = static_cast<double>(j.p(i + 1)) - j.p(i);
      const double c4 = (vm - 3.0 * d / h + 2.0 * sv + (q / 2.0) * h) / h3;
      const double c3 = (d - c4 * h2 * h2 - (q / 2.0) * h2 - sv * h) / h3;
      seg = poly_seg(j.t(i), j.t(i + 1),
                     {j.p(i), sv, q / 2.0f, static_cast<float>(c3), static_cast<float>(c4), 0});
      if (!seg) engine_print("Z: Error,\tout\tof memory on quartic curve allocation\n");
      // Velocity and acceleration where it ends, carried into the next one.
      sv = vm;
      q = static_cast<float>(q + 6.0 * c3 * h + 12.0 * c4 * h2);
    } else if (i < n - 2) {
      // Followed by a hold: come to rest.
      seg = root::cseg_append(j.t(i), j.t(i + 1), j.p(i), sv, q, j.p(i + 1), 0.0f, 0.0f);
      q = 0.0f;
      sv = 0.0f;
    } else {
      float ev = j.end_slope();
      j.tension_override(n - 1, ev);
      seg = root::cseg_append(j.t(i), j.t(i + 1), j.p(i), sv, q, j.p(i + 1), ev, 0.0f);
    }
    if (!b.push(std::move(seg))) {
      engine_print("Z:\tMemory allocation error\ton last\tquartic fit %d \n", i);
      j.st.fail(E_NOMEMORY);
      return false;
    }
  }
  return true;
}

// Quintics estimate each inner waypoint's acceleration from the neighbouring
// slopes, scaled by the waypoint's gradient (2.0 when unset); Quik Quintics
// use the plain estimate and only fill the gradients in.
bool fit_quintics(const FitJob& j, ChainBuilder& b, bool quik) {
  const int n = j.n;
  if (n == 2 && !j.hold(0)) return fit_two_faired(j, b);
  float sv = j.start_slope();
  j.tension_override(0, sv);
  if (j.gradient_blank(0)) j.set_gradient(0, quik ? 0.0f : 2.0f);
  float sa = 0.0f;
  for (int i = 0; i <= n - 2; ++i) {
    if (j.hold(i)) {
      if (!hold_line(j, b, i)) return false;
      sv = sa = 0.0f;
      continue;
    }
    float ev;
    float ea;
    if (i < n - 2) {
      ev = (j.g(i) + j.g(i + 1)) / 2.0f;
      j.tension_override(i + 1, ev);
      const float fd = 2.0f * (j.g(i + 1) - j.g(i)) / (j.h(i) + j.h(i + 1));
      if (!quik) {
        ea = j.gradient_or(i + 1, 2.0f) * fd;
      } else {
        if (j.gradient_blank(i + 1) && !j.in.gradient.empty()) {
          j.set_gradient(i + 1, j.in.gradient[static_cast<std::size_t>(i)]);
        }
        ea = ev == 0.0f ? 0.0f : fd;
      }
    } else {
      ea = 0.0f;
      ev = j.end_slope();
    }
    if (!quintic(j, b, i, sv, sa, ev, ea)) return false;
    sv = ev;
    sa = ea;
  }
  return true;
}

// One cubic per interval at averaged slopes. A hold after a moving stretch
// gets a cubic that stops on it; a hold before any motion is a flat line.
bool fit_quikcubics(const FitJob& j, ChainBuilder& b) {
  const int n = j.n;
  float sv = j.start_slope();
  j.tension_override(0, sv);
  bool moved = false;
  for (int i = 0; i <= n - 3; ++i) {
    if (!j.hold(i)) {
      float ev = (j.g(i) + j.g(i + 1)) / 2.0f;
      j.tension_override(i + 1, ev);
      if (!cubic(j, b, i, sv, ev)) return false;
      sv = ev;
      moved = true;
      continue;
    }
    if (!(moved ? cubic(j, b, i, sv, 0.0f) : hold_line(j, b, i))) return false;
    sv = 0.0f;
  }
  float ev = j.end_slope();
  j.tension_override(n - 1, ev);
  return cubic(j, b, n - 2, sv, ev);
}

// Straight lines between waypoints, blended by quintics around the inner
// waypoints (the blend does not pass through the waypoint) and, with
// fairings, eased in and out at the ends.
bool fit_bounces(const FitJob& j, ChainBuilder& b) {
  const int n = j.n;
  const int last = n - 1;
  // Blend lengths after (upf) and before (dnf) each waypoint, never negative.
  std::vector<float> upf(static_cast<std::size_t>(n), 0.0f);
  std::vector<float> dnf(static_cast<std::size_t>(n), 0.0f);
  if (j.up(0) == 0.0f) {
    engine_print("Z:\t0 fairing bounce axis %d \n", j.axis);
  }
  for (int i = 0; i < last; ++i) {
    if (i > 0 || j.up(0) != 0.0f) upf[static_cast<std::size_t>(i)] = std::max(0.0f, j.fair_fraction(j.up(i), j.h(i)));
  }
  for (int i = 1; i <= last; ++i) {
    if (i < last || j.dn(last) != 0.0f) dnf[static_cast<std::size_t>(i)] = std::max(0.0f, j.fair_fraction(j.dn(i), j.h(i - 1)));
  }
  // Blends at both ends of an interval may not overlap: share it out, as the
  // faired piece shrinks excessive fairings.
  for (int i = 0; i < last; ++i) {
    float& a = upf[static_cast<std::size_t>(i)];
    float& d = dnf[static_cast<std::size_t>(i + 1)];
    if (a + d > j.h(i)) {
      const float k = j.h(i) / (a + d);
      a *= k;
      d = j.h(i) - a;
    }
  }
  auto line_at = [&](int i, float t) { return j.p(i) + j.g(i) * (t - j.t(i)); };

  float tcur = j.t(0);
  if (upf[0] > 0.0f) {
    const float tf = j.t(0) + upf[0];
    if (!push(j, b, root::cseg_append(j.t(0), tf, j.p(0), 0, 0, line_at(0, tf), j.g(0), 0))) return false;
    tcur = tf;
  }
  for (int i = 0; i < last; ++i) {
    // Never before the previous blend's end, whatever the rounding.
    const float ta = std::max(tcur, j.t(i + 1) - dnf[static_cast<std::size_t>(i + 1)]);
    if (!push(j, b, line_piece(tcur, ta, j.t(i), j.p(i), j.g(i)))) return false;
    if (i + 1 < last) {
      const float tb = j.t(i + 1) + upf[static_cast<std::size_t>(i + 1)];
      if (!push(j, b, root::cseg_append(ta, tb, line_at(i, ta), j.g(i), 0, line_at(i + 1, tb),
                                        j.g(i + 1), 0))) {
        return false;
      }
      tcur = tb;
    } else if (dnf[static_cast<std::size_t>(last)] > 0.0f) {
      if (!push(j, b, root::cseg_append(ta, j.t(last), line_at(i, ta), j.g(i), 0, j.p(last), 0, 0))) {
        return false;
      }
    }
  }
  return true;
}

// Exactly four waypoints: ease up to speed, hold it, ease down to rest.
bool fit_ramps(const FitJob& j, ChainBuilder& b) {
  if (j.n != 4) {
    engine_print("Z: Axis %d wrong # of keys for ramp curve  - %d should be 4\n", j.axis, j.n);
    j.st.fail(E_BADMOVE);
    return false;
  }
  const float s = (j.p(2) - j.p(1)) / (j.t(2) - j.t(1));
  return push(j, b, root::cseg_append(j.t(0), j.t(1), j.p(0), 0, 0, j.p(1), s, 0)) &&
         push(j, b, line_piece(j.t(1), j.t(2), j.t(1), j.p(1), s)) &&
         push(j, b, root::cseg_append(j.t(2), j.t(3), j.p(2), s, 0, j.p(3), 0, 0));
}

// Cubics through velocities given per waypoint (carried in the up-fairing
// array).
bool fit_velocities(const FitJob& j, ChainBuilder& b) {
  for (int i = 0; i <= j.n - 2; ++i) {
    if (!cubic(j, b, i, j.up(i), j.up(i + 1))) return false;
  }
  return true;
}

}  // namespace tavix::engine
