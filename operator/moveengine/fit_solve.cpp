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
BandSystem::BandSystem(int m, int kl, int ku) { reset(m, kl, ku); }

void BandSystem::reset(int m, int kl, int ku) {
  m_ = m;
  kl_ = kl;
  ku_ = ku;
  width_ = 2 * kl + ku + 1;
  band_.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(width_), 0.0);
  rhs_.assign(static_cast<std::size_t>(m), 0.0);
}

bool BandSystem::solve(std::vector<double>& x) {
  const int reach = kl_ + ku_;
  const std::size_t w = static_cast<std::size_t>(width_);
  double* const band = band_.data();
  double* const rhs = rhs_.data();
  // Row r's entry for column c lies at band[r * w + c - r + kl]: along a row
  // the columns are consecutive, so each elimination runs over two plain
  // rows of numbers.
  auto row_at = [&](int r, int c) { return band + static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c - r + kl_); };
  for (int i = 0; i < m_; ++i) {
    const int last_row = std::min(i + kl_, m_ - 1);
    const int last_col = std::min(i + reach, m_ - 1);
    const int span = last_col - i + 1;
    int p = i;
    for (int r = i + 1; r <= last_row; ++r) {
      if (std::fabs(*row_at(r, i)) > std::fabs(*row_at(p, i))) p = r;
    }
    if (*row_at(p, i) == 0.0) return false;
    if (p != i) {
      double* a = row_at(i, i);
      double* b = row_at(p, i);
      for (int k = 0; k < span; ++k) std::swap(a[k], b[k]);
      std::swap(rhs[i], rhs[p]);
    }
    const double* __restrict pivot_row = row_at(i, i);
    for (int r = i + 1; r <= last_row; ++r) {
      double* __restrict row = row_at(r, i);
      if (row[0] == 0.0) continue;  // nothing to eliminate (and no division to make)
      const double f = row[0] / pivot_row[0];
      if (f == 0.0) continue;
      for (int k = 0; k < span; ++k) row[k] -= f * pivot_row[k];
      rhs[r] -= f * rhs[i];
    }
  }
  x.assign(static_cast<std::size_t>(m_), 0.0);
  double* const out = x.data();
  for (int i = m_ - 1; i >= 0; --i) {
    double s = rhs[i];
    const int last_col = std::min(i + reach, m_ - 1);
    const double* row = row_at(i, i);
    // Most of a row's band is zero; every unknown found so far is finite, so
    // leaving out its zero terms leaves the sum exactly as it was.
    for (int c = i + 1; c <= last_col; ++c) {
      if (row[c - i] != 0.0) s -= row[c - i] * out[c];
    }
    const double v = s / row[0];
    if (!std::isfinite(v)) return false;
    out[i] = v;
  }
  return true;
}

namespace {

// Least squares through the normal equations in double: sum x^(i+j) c_j =
// sum x^i y, solved by elimination with partial pivoting. a is u x u, b and
// c have u entries; pw has room for 2u.
bool solve_normal_equations(std::span<const float> x, std::span<const float> y, int u, double* a, double* b,
                            double* pw, double* c) {
  const int count = static_cast<int>(x.size());
  for (int i = 0; i < u * u; ++i) a[i] = 0.0;
  for (int i = 0; i < u; ++i) b[i] = 0.0;
  for (int k = 0; k < count; ++k) {
    pw[0] = 1.0;
    for (int e = 1; e < 2 * u; ++e) pw[e] = pw[e - 1] * x[static_cast<std::size_t>(k)];
    for (int i = 0; i < u; ++i) {
      b[i] += pw[i] * y[static_cast<std::size_t>(k)];
      for (int j = 0; j < u; ++j) a[i * u + j] += pw[i + j];
    }
  }
  // Dense elimination, in the order of the banded solver (whose band covers
  // the whole of so small a system).
  for (int i = 0; i < u; ++i) {
    int p = i;
    for (int r = i + 1; r < u; ++r) {
      if (std::fabs(a[r * u + i]) > std::fabs(a[p * u + i])) p = r;
    }
    if (a[p * u + i] == 0.0) return false;
    if (p != i) {
      for (int col = i; col < u; ++col) std::swap(a[i * u + col], a[p * u + col]);
      std::swap(b[i], b[p]);
    }
    for (int r = i + 1; r < u; ++r) {
      const double f = a[r * u + i] / a[i * u + i];
      if (f == 0.0) continue;
      for (int col = i; col < u; ++col) a[r * u + col] -= f * a[i * u + col];
      b[r] -= f * b[i];
    }
  }
  for (int i = u - 1; i >= 0; --i) {
    double s = b[i];
    for (int col = i + 1; col < u; ++col) s -= a[i * u + col] * c[col];
    const double v = s / a[i * u + i];
    if (!std::isfinite(v)) return false;
    c[i] = v;
  }
  return true;
}

}  // namespace

bool polyfit(std::span<const float> x, std::span<const float> y, int order, std::span<float> out) {
  const int count = static_cast<int>(x.size());
  if (count == 0 || y.size() != x.size() || order < 0 || out.size() < static_cast<std::size_t>(order) + 1) {
    return false;
  }
  const int degree = std::min(order, count - 1);
  const int u = degree + 1;
  auto put = [&](const double* c) {
    for (std::size_t i = 0; i <= static_cast<std::size_t>(order); ++i) out[i] = 0.0f;
    for (int i = 0; i < u; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(c[i]);
    return true;
  };
  if (degree <= kSmallPolyfit) {
    constexpr int kU = kSmallPolyfit + 1;
    double a[kU * kU], b[kU], pw[2 * kU], c[kU];
    return solve_normal_equations(x, y, u, a, b, pw, c) && put(c);
  }
  const auto n = static_cast<std::size_t>(u);
  std::vector<double> a(n * n), b(n), pw(2 * n), c(n);
  return solve_normal_equations(x, y, u, a.data(), b.data(), pw.data(), c.data()) && put(c.data());
}

std::vector<float> polyfit(std::span<const float> x, std::span<const float> y, int order) {
  if (order < 0) return {};
  std::vector<float> out(static_cast<std::size_t>(order) + 1, 0.0f);
  if (!polyfit(x, y, order, out)) return {};
  return out;
}

}  // namespace tavix::engine
