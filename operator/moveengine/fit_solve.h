#pragma once
// Small linear algebra of curve fitting: a dense solver, a banded solver for
// the spline systems (whose rows only reach a few neighbouring unknowns) and
// the least-squares polynomial fit.

#include <span>
#include <vector>

namespace tavix::engine {

// Solves A x = b for an m x m row-major A (m = b.size()); A and b are changed
// in place. Gaussian elimination with partial pivoting. False, x untouched,
// when the sizes do not match or the system is singular.
bool gauss_solve(std::span<float> a, std::span<float> b, std::span<float> x);

// A square banded system: row r holds unknowns r - kl .. r + ku. Solved by
// Gaussian elimination with partial pivoting in O(m (kl + ku) kl).
class BandSystem {
 public:
  BandSystem() = default;
  BandSystem(int m, int kl, int ku);
  // Makes it an all-zero system of that shape, keeping the storage it has
  // (a system solved for each axis of a move allocates once).
  void reset(int m, int kl, int ku);
  int size() const { return m_; }
  // Coefficient of unknown c in row r; c must lie in r - kl .. r + ku.
  double& at(int r, int c) { return band_[index(r, c)]; }
  double& rhs(int r) { return rhs_[static_cast<std::size_t>(r)]; }
  // Solves the system (destroying it); false when it is singular or the
  // solution is not finite.
  bool solve(std::vector<double>& x);

 private:
  std::size_t index(int r, int c) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(c - r + kl_);
  }
  int m_ = 0, kl_ = 0, ku_ = 0, width_ = 1;
  std::vector<double> band_;
  std::vector<double> rhs_;
};

// Least-squares polynomial of degree min(order, count - 1) through the points
// (x[i], y[i]); coefficients c0..c(order), entries above the fitted degree 0.
// Empty when there are no points, the sizes differ, order is negative or the
// abscissae do not determine the fit (repeated x).
std::vector<float> polyfit(std::span<const float> x, std::span<const float> y, int order);
// The same into out (order + 1 entries), allocating nothing for degrees up to
// kSmallPolyfit; false where the other gives an empty result.
inline constexpr int kSmallPolyfit = 7;
bool polyfit(std::span<const float> x, std::span<const float> y, int order, std::span<float> out);

}  // namespace tavix::engine
