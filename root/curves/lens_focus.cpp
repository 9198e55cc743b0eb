// Focus and distance: the thin-lens equation in Newton's form, x * x' = f^2,
// with x the image distance (the lens's extension beyond infinity focus) and
// x' the object distance beyond the front focal point.

#include <cmath>

#include "root/curves/curve_memory.h"
#include "root/curves/lens_model.h"

namespace tavix::root {
namespace {

// The camera mount's nodal offset: along Z for mounts 1 and 2 (and any
// snorkel), along Y for mount 3, against Y for mount 4, else along X.
float mount_offset(const Rigdata& rig, const Lensdata& lens) {
  const std::int32_t mount = rig.i32(rig::kCameraMount);
  if (mount == 1 || mount == 2 || lens.snorkel) return lens.z_nodal_offset;
  if (mount == 3) return lens.y_nodal_offset;
  if (mount == 4) return -lens.y_nodal_offset;
  return lens.x_nodal_offset;
}

}  // namespace

void lensnode(const Rigdata& rig, Lensdata& lens) {
  const float k =
      lens.measure_optical_offset + lens.lens_factor - lens.focal_length - lens.measure_offset;
  lens.node_offset = mount_offset(rig, lens) - k;
}

float fp2md(float p, const Lensdata& lens) {
  if (isblank(p)) {
    curve_log("Z: Error, trying to convert blank focpos\n");
    return p;
  }
  const float x = p + lens.infinity_offset;
  if (!(x > 0.0f)) return 1000.0f;  // at or beyond infinity focus
  const float f2 = lens.focal_length_sq;
  const float a = lens.lens_moves ? x + f2 / x : f2 / x;
  float d = lens.lens_factor + a - lens.measure_offset;
  const float n = lens.measure_normal_offset;
  if (n != 0.0f) d = std::sqrt(d * d + n * n);
  return d < 1000.0f ? d : 1000.0f;
}

float md2id(float d, const Lensdata& lens) {
  if (isblank(d)) {
    curve_log("Z: Error, trying to convert (md2id) blank measure dist\n");
    return d;
  }
  const float n = lens.measure_normal_offset;
  if (n != 0.0f) d = std::sqrt(std::fabs(d * d - n * n));
  const float f2 = lens.focal_length_sq;
  if (lens.lens_moves) {
    // The extension x solves x^2 + g x + f^2 = 0; the smaller root is the
    // near-infinity solution. No root: closer than the lens can focus.
    // (-g - sqrt(D)) / 2 loses every digit to cancellation at long distances
    // in float; the roots multiply to f^2, so take f^2 over the larger one.
    const float g = lens.lens_factor - d - lens.measure_offset;
    const float D = g * g - 4.0f * f2;
    if (D < 0.0f) return 0.0f;
    const float larger = (-g + std::sqrt(D)) / 2.0f;
    if (larger <= 0.0f) return (-g - std::sqrt(D)) / 2.0f;  // g >= 0: no cancellation
    return f2 / larger;
  }
  const float e = d + lens.measure_offset - lens.lens_factor;
  return e == 0.0f ? 0.0f : f2 / e;
}

float md2fp(float d, const Lensdata& lens) {
  if (isblank(d)) {
    curve_log("Z: Error, trying to convert blank measure dist\n");
    return d;
  }
  return md2id(d, lens) - lens.infinity_offset;
}

float td2id(float t, const Lensdata& lens) {
  if (isblank(t)) {
    curve_log("Z: Error, trying to convert (td2id) blank targ dist\n");
    return t;
  }
  const float e = t - lens.focal_length + lens.view_offset + lens.node_offset;
  // A target at the front focal point has no image: hold infinity focus
  // rather than hand an infinity to the axis.
  return e == 0.0f ? 0.0f : lens.focal_length_sq / e;
}

float td2fp(float t, const Lensdata& lens) {
  if (isblank(t)) {
    curve_log("Z: Error, trying to convert blank targ dist\n");
    return t;
  }
  return td2id(t, lens) - lens.infinity_offset;
}

float md2td(float d, const Lensdata& lens, const Rigdata& rig) {
  if (isblank(d)) return d;
  const float m = mount_offset(rig, lens);
  const float n = lens.measure_normal_offset;
  const float along = n != 0.0f ? std::sqrt(std::fabs(d * d - n * n)) : d;
  if (lens.lens_moves) {
    return along + lens.measure_optical_offset - (m + md2id(d, lens) + lens.view_offset);
  }
  return along + lens.measure_optical_offset - m - lens.view_offset;
}

// The rig is not read: the node offset (lensnode) already carries the mount.
float td2md(float t, const Lensdata& lens, [[maybe_unused]] const Rigdata& rig) {
  if (isblank(t)) {
    curve_log("Z: Error, trying to convert (td2md) blank targ dist\n");
    return t;
  }
  float d;
  if (lens.snorkel) {
    d = t - lens.measure_offset + lens.view_offset + lens.z_nodal_offset;
  } else if (lens.lens_moves) {
    d = t + lens.view_offset + lens.node_offset - lens.focal_length + lens.lens_factor +
        td2id(t, lens) - lens.measure_offset;
  } else {
    d = t - lens.focal_length + lens.lens_factor - lens.measure_offset + lens.view_offset;
  }
  const float n = lens.measure_normal_offset;
  if (n != 0.0f) d = std::sqrt(d * d + n * n);
  return d;
}

int fp2dist(float r, float p, const Lensdata& lens, float& node, float& distance) {
  const float x = p + lens.infinity_offset;
  node = lens.lens_moves ? r + lens.table_offset - x : r + lens.table_offset;
  distance = x == 0.0f ? 0.0f : node - lens.focal_length_sq / x;
  return 1;
}

int dist2fp(float a, float b, const Lensdata& lens, float& node, float& focus_position) {
  const float gap = std::fabs(a - b);
  // A subject on the reference point cannot be focused: stay at infinity
  // focus rather than divide by zero.
  const float c = gap == 0.0f ? 0.0f : lens.focal_length_sq / gap;
  focus_position = c - lens.infinity_offset;
  node = lens.lens_moves ? a - lens.table_offset + c : a - lens.table_offset;
  return 1;
}

}  // namespace tavix::root
