/*
 * Solves for the cubic through two keys in powers of the time since the first, so value and
 * gradient there give a and b directly.
 */
#include "sceneexchange/cubic_fit.h"

#include "sceneexchange/quobel_log.h"

namespace tavix::quobel {

void fit_cubic_segment(cartwayp& start, const cartwayp& end) {
  const float x0 = start.time, x1 = end.time;
  const float y0 = start.value, y1 = end.value;
  const float g0 = start.grad, g1 = end.grad;
  const float dx = x1 - x0;
  if (dx == 0.0f) {
    fbx_print("Z:\tError, dx in cubic spline is 0.0 ! \n");
    start.seg_start = blank();
    return;
  }
  const float dx2 = dx * dx;
  const float dx3 = dx2 * dx;
  start.seg_start = x0;
  start.seg_end = x1;
  start.a = y0;
  start.b = g0;
  // With values 0 and 4, zero gradients and dx 2, c is 12 / 4 = 3 and d is -8 / 8 = -1.
  start.c = (3 * y1 - 3 * y0 - 2 * dx * g0 - dx * g1) / dx2;
  start.d = (dx * g1 + dx * g0 + 2 * y0 - 2 * y1) / dx3;
}

}  // namespace tavix::quobel
