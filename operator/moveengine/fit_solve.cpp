#include "operator/moveengine/fit_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tavix::engine {

bool gauss_solve(std::span<float> a, std::span<float> b, std::span<float> x) {
  const std::size_t m = b.size();
  if (a.size() != m * m || x.size() != m) return false;
  auto A = [&](std::size_t r, std::size_t c) -> float& { return a[r * m + c]; };
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t p = i;
    for (std::size_t r = i + 1; r < m; ++r) {
      if (std::fabs(A(r, i)) > std::fabs(A(p, i))) p = r;
    }
    if (A(p, i) == 0.0f) return false;
    if (p != i) {
      for (std::size_t c = i; c < m; ++c) std::swap(A(i, c), A(p, c));
      std::swap(b[i], b[p]);
    }
    for (std::size_t r = i + 1; r < m; ++r) {
      const float f = A(r, i) / A(i, i);
      if (f == 0.0f) continue;
      for (std::size_t c = i; c < m; ++c) A(r, c) -= f * A(i, c);
      b[r] -= f * b[i];
    }
  }
  std::vector<float> sol(m);
  for (std::size_t i = m; i-- > 0;) {
    float s = b[i];
    for (std::size_t c = i + 1; c < m; ++c) s -= A(i, c) * sol[c];
    sol[i] = s / A(i, i);
    if (!std::isfinite(sol[i])) return false;
  }
  std::copy(sol.begin(), sol.end(), x.begin());
  return true;
}

// Row swaps of partial pivoting widen the upper band to ku + kl, so each row
// keeps columns r - kl .. r + ku + kl.
BandSystem::BandSystem(int m, int kl, int ku)
    : m_(m),
      kl_(kl),
      ku_(ku),
      width_(2 * kl + ku + 1),
      band_(static_cast<std::size_t>(m) * static_cast<std::size_t>(2 * kl + ku + 1), 0.0),
      rhs_(static_cast<std::size_t>(m), 0.0) {}

bool BandSystem::solve(std::vector<double>& x) {
  const int reach = kl_ + ku_;
  for (int i = 0; i < m_; ++i) {
    const int last_row = std::min(i + kl_, m_ - 1);
    const int last_col = std::min(i + reach, m_ - 1);
    int p = i;
    for (int r = i + 1; r <= last_row; ++r) {
      if (std::fabs(at(r, i)) > std::fabs(at(p, i))) p = r;
    }
    if (at(p, i) == 0.0) return false;
    if (p != i) {
      for (int c = i; c <= last_col; ++c) std::swap(at(i, c), at(p, c));
      std::swap(rhs_[static_cast<std::size_t>(i)], rhs_[static_cast<std::size_t>(p)]);
    }
    for (int r = i + 1; r <= last_row; ++r) {
      const double f = at(r, i) / at(i, i);
      if (f == 0.0) continue;
      for (int c = i; c <= last_col; ++c) at(r, c) -= f * at(i, c);
      rhs(r) -= f * rhs(i);
    }
  }
  x.assign(static_cast<std::size_t>(m_), 0.0);
  for (int i = m_ - 1; i >= 0; --i) {
    double s = rhs(i);
    const int last_col = std::min(i + reach, m_ - 1);
    for (int c = i + 1; c <= last_col; ++c) s -= at(i, c) * x[static_cast<std::size_t>(c)];
    const double v = s / at(i, i);
    if (!std::isfinite(v)) return false;
    x[static_cast<std::size_t>(i)] = v;
  }
  return true;
}

std::vector<float> polyfit(std::span<const float> x, std::span<const float> y, int order) {
  const int count = static_cast<int>(x.size());
  if (count == 0 || y.size() != x.size() || order < 0) return {};
  const int degree = std::min(order, count - 1);
  const int u = degree + 1;
  // Normal equations in double: sum x^(i+j) c_j = sum x^i y.
  std::vector<double> a(static_cast<std::size_t>(u * u), 0.0);
  std::vector<double> b(static_cast<std::size_t>(u), 0.0);
  for (int k = 0; k < count; ++k) {
    std::vector<double> pw(static_cast<std::size_t>(2 * u), 1.0);
    for (int e = 1; e < 2 * u; ++e) pw[static_cast<std::size_t>(e)] = pw[static_cast<std::size_t>(e - 1)] * x[static_cast<std::size_t>(k)];
    for (int i = 0; i < u; ++i) {
      b[static_cast<std::size_t>(i)] += pw[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(k)];
      for (int j = 0; j < u; ++j) a[static_cast<std::size_t>(i * u + j)] += pw[static_cast<std::size_t>(i + j)];
    }
  }
  BandSystem sys(u, u - 1, u - 1);
  for (int i = 0; i < u; ++i) {
    sys.rhs(i) = b[static_cast<std::size_t>(i)];
    for (int j = 0; j < u; ++j) sys.at(i, j) = a[static_cast<std::size_t>(i * u + j)];
  }
  std::vector<double> c;
  if (!sys.solve(c)) return {};
  std::vector<float> out(static_cast<std::size_t>(order + 1), 0.0f);
  for (int i = 0; i < u; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(c[static_cast<std::size_t>(i)]);
  return out;
}

}  // namespace tavix::engine
