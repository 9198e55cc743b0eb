// Lookup tables: the usable length of a calibration table, its check, and
// the input-indexed Hermite chain through its points.

#include <cmath>

#include "root/curves/cseg.h"

namespace tavix::root {

int tablecount(const float x[], const float y[], int count) {
  if (!x || !y) return 0;
  int n = 0;
  while (n < count && !isblank(x[n]) && !isblank(y[n])) ++n;
  return n;
}

int tablecheck(const float x[], const float y[], int count) {
  const int n = tablecount(x, y, count);
  if (n < 2) return n;
  const bool x_rises = x[0] < x[1];
  const bool y_rises = y[0] < y[1];
  for (int i = 1; i < n; ++i) {
    const float dx = x[i] - x[i - 1];
    const float dy = y[i] - y[i - 1];
    // Written as "not strictly on" so that a NaN step fails too.
    if (x_rises ? !(dx > 0.0f) : !(dx < 0.0f)) return 0;
    if (y_rises ? !(dy > 0.0f) : !(dy < 0.0f)) return 0;
  }
  return n;
}

CsegChain tablecurve(const float x[], const float y[], int count) {
  if (!x || !y || count < 2 || count > kTableMaxPoints) return CsegChain();
  // Every secant below divides by an x step: the inputs must all be real and
  // run strictly one way, else the curve would carry infinities.
  const bool rises = x[1] > x[0];
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return CsegChain();
    if (i > 0 && (rises ? !(x[i] > x[i - 1]) : !(x[i] < x[i - 1]))) return CsegChain();
  }
  auto secant = [&](int i) { return (y[i + 1] - y[i]) / (x[i + 1] - x[i]); };
  auto slope = [&](int i) {
    if (i == 0) return secant(0);
    if (i == count - 1) return secant(count - 2);
    return (secant(i - 1) + secant(i)) / 2.0f;
  };
  CsegChain chain = cseg_hermite(x[0], y[0], x[1], y[1], slope(0), slope(1));
  if (!chain) return chain;
  cseg* tail = chain.get();
  for (int i = 1; i + 1 < count; ++i) {
    tail = cseg_hermite(x[i], y[i], x[i + 1], y[i + 1], slope(i), slope(i + 1), tail);
    if (!tail) return CsegChain();  // the chain frees what was made
  }
  return chain;
}

}  // namespace tavix::root
