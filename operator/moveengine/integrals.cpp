#include "operator/moveengine/integrals.h"

#include <algorithm>

#include "operator/moveengine/engine_host.h"

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

double cseg_antideriv(const cseg* s, double x) {
  if (s == nullptr) return 0.0;
  const double d = x - static_cast<double>(s->start);
  double sum = 0.0;
  double pw = d;
  for (int k = 0; k < 6; ++k) {
    sum += static_cast<double>(s->coef[k]) * pw / static_cast<double>(k + 1);
    pw *= d;
  }
  return sum;
}

float integrate_curve(const cseg* chain, float a, float b) {
  double sum = 0.0;
  const cseg* s = chain != nullptr ? root::cseg_find(chain, nullptr, a) : nullptr;
  if (s != nullptr && a == s->end && s->next != nullptr) s = s->next;
  for (; s != nullptr && b > s->start; s = s->next) {
    const float hi = std::min(b, s->end);
    const float lo = std::max(a, s->start);
    const double area_lo = cseg_antideriv(s, lo);
    const double area_hi = cseg_antideriv(s, hi);
    engine_print("Z:\tInt\tfrom %6.3f to %6.3f\t\n", static_cast<double>(lo), static_cast<double>(hi));
    engine_print("Z:\tStart Area %6.3f End Area %6.3f\t\n", area_lo, area_hi);
    sum += area_hi - area_lo;
  }
  engine_print("Z:\tIntegrate from %6.3f to\t%6.3f returns %6.3f\t\n", static_cast<double>(a),
          static_cast<double>(b), sum);
  return static_cast<float>(sum);
}

CsegChain cseg_integral(const cseg* s) {
  if (s == nullptr) {
    engine_print("Z:\tNull curve supplied\tto intergral - error \n");
    return {};
  }
  if (s->coef[5] != 0.0f) {
    engine_print("Z:\tError cannot integrate %d order\tpolynomial too big!\n", 5);
    return {};
  }
  CsegChain out = root::cseg_new(s->start, s->end - s->start, 0.0f, 0.0f, 0.0f, 0.0f);
  if (!out) {
    engine_print("Z:\tRun\tout\tof memory on integral \n");
    return out;
  }
  out->end = s->end;
  out->coef[0] = 0.0f;
  for (int k = 1; k < 6; ++k) out->coef[k] = s->coef[k - 1] / static_cast<float>(k);
  return out;
}

float curve_acc(const cseg* chain, float t, bool forward, float tick_period_secs) {
  if (!(tick_period_secs > 0.0f)) return 0.0f;
  const float h = forward ? tick_period_secs : -tick_period_secs;
  float q[4];
  for (int j = 0; j < 4; ++j) {
    const float tj = t + static_cast<float>(j) * h;
    q[j] = static_cast<float>(root::cseg_eval(root::cseg_find(chain, nullptr, tj), tj));
  }
  return (2.0f * q[0] - 5.0f * q[1] + 4.0f * q[2] - q[3]) / (h * h);
}

}  // namespace tavix::engine
