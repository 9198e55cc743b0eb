// Zoom, field of view and iris through the lens's lookup curves. The field
// size s of focal length F at distance D across a gate of width g is D*g/F;
// tables of field sizes are given at the lens's field distance.

#include <cmath>

#include "root/curves/lens_model.h"

namespace tavix::root {
namespace {

// The distance at which the lens's field sizes are given; 0 counts as 1 m.
float field_dist(const Lensdata& d) { return d.field_distance == 0.0f ? 1.0f : d.field_distance; }

}  // namespace

float gate_width(float gate) {
  // 0.0254 m: one inch, the gate of the common film formats.
  return (gate >= 0.001f && gate <= 1.0f) ? gate : 0.0254f;
}

float fl2zpos(float F, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  if (lens.zoom_curve) return data2pos(lens.zoom_curve.get(), F);
  if (lens.zoom_field_curve) {
    if (F == 0.0f) return 0.0f;
    return data2pos(lens.zoom_field_curve.get(), field_dist(lens.data) * g / F);
  }
  return F;
}

float zpos2fl(float p, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  if (lens.zoom_curve) return pos2data(lens.zoom_curve.get(), p);
  if (lens.zoom_field_curve) {
    const float s = pos2data(lens.zoom_field_curve.get(), p);
    return s == 0.0f ? 0.0f : field_dist(lens.data) * g / s;
  }
  return p;
}

float fs2zpos(float s, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  if (lens.zoom_field_curve) return data2pos(lens.zoom_field_curve.get(), s);
  if (lens.zoom_curve) {
    if (s == 0.0f) return 0.0f;
    return data2pos(lens.zoom_curve.get(), field_dist(lens.data) * g / s);
  }
  return 0.0f;
}

float zpos2fs(float p, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  if (lens.zoom_field_curve) return pos2data(lens.zoom_field_curve.get(), p);
  if (lens.zoom_curve) {
    const float F = pos2data(lens.zoom_curve.get(), p);
    return F > 0.0f ? field_dist(lens.data) * g / F : 10.0f;
  }
  return 10.0f;
}

float fov2zpos(float A, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  const float half_tan = std::tan(A / 2.0f);
  if (lens.zoom_field_curve) {
    return data2pos(lens.zoom_field_curve.get(), half_tan * 2.0f * field_dist(lens.data));
  }
  if (lens.zoom_curve) {
    if (half_tan == 0.0f) return 0.0f;
    return data2pos(lens.zoom_curve.get(), (g / 2.0f) / half_tan);
  }
  return 0.0f;
}

float zpos2fov(float p, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  if (lens.zoom_field_curve) {
    return 2.0f * std::atan(pos2data(lens.zoom_field_curve.get(), p) / 2.0f / field_dist(lens.data));
  }
  if (lens.zoom_curve) return 2.0f * std::atan(g / 2.0f / pos2data(lens.zoom_curve.get(), p));
  return 1.0f;
}

float fov2fl(float A, float gate) {
  const float half_tan = std::tan(A / 2.0f);
  return half_tan == 0.0f ? 0.0f : (gate_width(gate) / 2.0f) / half_tan;
}

float fieldsize(float p, float D, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  const float F = zpos2fl(p, lens, g);
  return F > 0.0f ? D * g / F : 10.0f;
}

float fieldsize2zpos(float s, float D, const LensModel& lens, float gate) {
  const float g = gate_width(gate);
  if (s == 0.0f) return 0.0f;
  return fl2zpos(D * g / s, lens, g);
}

float fstop2iris(float N, const LensModel& lens) { return data2pos(lens.iris_curve.get(), N); }

float iris2fstop(float p, const LensModel& lens) { return pos2data(lens.iris_curve.get(), p); }

}  // namespace tavix::root
