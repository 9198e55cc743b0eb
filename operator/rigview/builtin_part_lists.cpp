#include "operator/rigview/builtin_part_lists.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/storage/config_keys.h"

namespace tavix::rigview {

namespace {

using P = std::array<float, 3>;
constexpr float kPi = 3.1415927f;

// Variant -> id of each slot in model set 1 (-1: the slot has no such
// variant and takes its variant-0 id).
struct SlotIds {
  int normal, red, blue, green;
};
constexpr std::array<SlotIds, 10> kSlotIds{{
    {1, 2, 3, 4},       // track
    {5, -1, -1, -1},    // carriage
    {6, -1, 7, 8},      // turret
    {9, -1, -1, -1},    // lift arm
    {10, 11, 12, 13},   // extension
    {14, 15, 16, 17},   // outer arm
    {18, -1, 19, 20},   // pan unit
    {21, 22, 23, 24},   // tilt unit
    {25, -1, 26, 27},   // camera body
    {28, 29, 30, 31},   // lift ballscrew
}};

// One face, its normal from its first three corners, wound so that the
// normal points along `outward`.
void face_out(std::vector<P> corners, const P& outward) {
  float tri[9], n[3];
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 3; ++i) tri[3 * c + i] = corners[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
  }
  triangle_normal(tri, n);
  if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0) {
    std::reverse(corners.begin(), corners.end());
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 3; ++i) tri[3 * c + i] = corners[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
    }
    triangle_normal(tri, n);
  }
  DrawSink& s = draw_sink();
  s.begin(corners.size() == 3 ? GL_TRIANGLES : GL_POLYGON);
  s.normal(n[0], n[1], n[2]);
  for (const P& p : corners) s.vertex(p[0], p[1], p[2]);
  s.end();
}

P mirror_z(const P& p) { return {p[0], p[1], -p[2]}; }

void material(GLenum pname, float r, float g, float b, float a = 0) {
  const float v[4] = {r, g, b, a};
  draw_sink().material(GL_FRONT_AND_BACK, pname, v);
}
// The fixed greys: light (0.3) and mid (0.2), specular 0.5, shininess 40.
void grey(float level) {
  material(GL_AMBIENT, level, level, level);
  material(GL_DIFFUSE, level, level, level);
  material(GL_SPECULAR, 0.5f, 0.5f, 0.5f);
  const float shine = 40;
  draw_sink().material(GL_FRONT_AND_BACK, GL_SHININESS, &shine);
}

// A prism along one axis: `ring` a convex polygon in the plane across it,
// from `a` to `b` along the axis; sides and both ends.
enum class Axis { X, Y, Z };
P on_axis(Axis axis, float u, float v, float w) {
  switch (axis) {
    case Axis::X: return {w, u, v};
    case Axis::Y: return {u, w, v};
    case Axis::Z: return {u, v, w};
  }
  return {u, v, w};
}
void prism(Axis axis, float cu, float cv, const std::vector<std::array<float, 2>>& ring, float a, float b) {
  const std::size_t n = ring.size();
  const P dir = on_axis(axis, 0, 0, b > a ? 1.0f : -1.0f);
  std::vector<P> end_a, end_b;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& p = ring[k];
    const auto& q = ring[(k + 1) % n];
    const float mu = (p[0] + q[0]) / 2, mv = (p[1] + q[1]) / 2;
    face_out({on_axis(axis, cu + p[0], cv + p[1], a), on_axis(axis, cu + q[0], cv + q[1], a),
              on_axis(axis, cu + q[0], cv + q[1], b), on_axis(axis, cu + p[0], cv + p[1], b)},
             on_axis(axis, mu, mv, 0));
    end_a.push_back(on_axis(axis, cu + p[0], cv + p[1], a));
    end_b.push_back(on_axis(axis, cu + p[0], cv + p[1], b));
  }
  face_out(end_a, {-dir[0], -dir[1], -dir[2]});
  face_out(end_b, dir);
}
std::vector<std::array<float, 2>> regular(int sides, float radius, float phase = 0) {
  std::vector<std::array<float, 2>> r;
  for (int k = 0; k < sides; ++k) {
    const float t = phase + 2 * kPi * static_cast<float>(k) / static_cast<float>(sides);
    r.push_back({radius * std::cos(t), radius * std::sin(t)});
  }
  return r;
}

// A cylinder about z centred on (cx, cy), from z = a to z = b: per segment
// one side face and one end triangle at each end.
void cylinder_about_z(float cx, float cy, float radius, int segments, float a, float b) {
  const float dir = b > a ? 1.0f : -1.0f;
  for (int k = 0; k < segments; ++k) {
    const float t0 = 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
    const float t1 = 2 * kPi * static_cast<float>(k + 1) / static_cast<float>(segments);
    const P p0a{cx + radius * std::cos(t0), cy + radius * std::sin(t0), a};
    const P p1a{cx + radius * std::cos(t1), cy + radius * std::sin(t1), a};
    const P p0b{p0a[0], p0a[1], b}, p1b{p1a[0], p1a[1], b};
    const float tm = (t0 + t1) / 2;
    face_out({p0a, p1a, p1b, p0b}, {std::cos(tm), std::sin(tm), 0});
    face_out({P{cx, cy, a}, p0a, p1a}, {0, 0, -dir});
    face_out({P{cx, cy, b}, p0b, p1b}, {0, 0, dir});
  }
}

// The variant table set inline: 0, then red (four-variant parts only),
// then blue; any other value takes the green row.
void inline_variant_material(int variant, bool has_red) {
  const float shine_normal = 40, shine_state = 0;
  if (variant == kVariantNormal) {
    material(GL_AMBIENT, 0, 0, 0);
    material(GL_DIFFUSE, 0.2f, 0.2f, 0.2f);
    material(GL_SPECULAR, 0.5f, 0.5f, 0.5f);
    draw_sink().material(GL_FRONT_AND_BACK, GL_SHININESS, &shine_normal);
    return;
  }
  const bool red = has_red && variant == kVariantRed, blue = variant == kVariantBlue;
  material(GL_AMBIENT, red ? 0.5f : 0, red || blue ? 0 : 0.5f, blue ? 0.5f : 0);
  material(GL_DIFFUSE, 0.5f, 0.5f, 0.5f);
  material(GL_SPECULAR, 0, 0, 0);
  draw_sink().material(GL_FRONT_AND_BACK, GL_SHININESS, &shine_state);
}

// Half a cylinder of 25 segments (2 pi / 50 each) about y from y0 to y1 on
// the +x side, with both half-disc ends.
void half_cylinder_y(float radius, float y0, float y1) {
  std::vector<P> top, bottom;
  for (int k = 0; k <= 25; ++k) {
    const float t = -kPi / 2 + 2 * kPi * static_cast<float>(k) / 50;
    top.push_back({radius * std::cos(t), std::max(y0, y1), radius * std::sin(t)});
    bottom.push_back({radius * std::cos(t), std::min(y0, y1), radius * std::sin(t)});
    if (k == 0) continue;
    const float tm = t - kPi / 50;
    face_out({bottom[static_cast<std::size_t>(k - 1)], bottom.back(), top.back(), top[static_cast<std::size_t>(k - 1)]},
             {std::cos(tm), 0, std::sin(tm)});
  }
  face_out(top, {0, 1, 0});
  face_out(bottom, {0, -1, 0});
}

// Half a cylinder of 25 segments about x, centred on y = yc, from x0 to x1,
// on the lower side, with both half-disc ends.
void half_cylinder_x_lower(float radius, float yc, float x0, float x1) {
  std::vector<P> e0, e1;
  for (int k = 0; k <= 25; ++k) {
    const float t = 2 * kPi * static_cast<float>(k) / 50;  // 0..pi: z from +r round underneath to -r
    const float y = yc - radius * std::sin(t), z = radius * std::cos(t);
    e0.push_back({x0, y, z});
    e1.push_back({x1, y, z});
    if (k == 0) continue;
    const float tm = t - kPi / 50;
    face_out({e0[static_cast<std::size_t>(k - 1)], e0.back(), e1.back(), e1[static_cast<std::size_t>(k - 1)]},
             {0, -std::sin(tm), std::cos(tm)});
  }
  const float dir = x1 > x0 ? 1.0f : -1.0f;
  face_out(e0, {-dir, 0, 0});
  face_out(e1, {dir, 0, 0});
}

// A flat-sided bracket section 20.2 wide: its outline in x, y (a convex
// quadrilateral) as the two side faces, and the faces across it named by
// their edges (corner index pairs).
void bracket_section(const std::array<std::array<float, 2>, 4>& q, std::initializer_list<std::array<int, 2>> across) {
  constexpr float w = 10.1f;
  float cx = 0, cy = 0;
  for (const auto& p : q) {
    cx += p[0] / 4;
    cy += p[1] / 4;
  }
  for (const float z : {w, -w}) {
    face_out({{q[0][0], q[0][1], z}, {q[1][0], q[1][1], z}, {q[2][0], q[2][1], z}, {q[3][0], q[3][1], z}},
             {0, 0, z});
  }
  for (const auto& e : across) {
    const auto& a = q[static_cast<std::size_t>(e[0])];
    const auto& b = q[static_cast<std::size_t>(e[1])];
    const P out{(a[0] + b[0]) / 2 - cx, (a[1] + b[1]) / 2 - cy, 0};
    face_out({{a[0], a[1], -w}, {b[0], b[1], -w}, {b[0], b[1], w}, {a[0], a[1], w}}, out);
  }
}

}  // namespace

int part_list_id(PartSlot slot, int model_set, int variant) {
  const SlotIds& s = kSlotIds[static_cast<std::size_t>(slot)];
  int id = variant == kVariantRed ? s.red : variant == kVariantBlue ? s.blue : variant == kVariantGreen ? s.green : -1;
  if (id < 0) id = s.normal;
  const int block = model_set == 1 ? 0 : model_set == 2 ? kIdsPerModelSet : 2 * kIdsPerModelSet;
  return id + block;
}

float& wheel_offset() {
  static float w = 50.1f;
  return w;
}
float& rail_height() {
  static float h = 15.9f;
  return h;
}

void build_track_section_list(int model_set, int variant, unsigned char narrow_rails) {
  const RigViewModel& m = rig_view_model();
  const float inner = narrow_rails != 0 ? 28.0f : 46.9f;
  const float step = narrow_rails != 0 ? 42.0f : 56.5f;
  const float outer = narrow_rails != 0 ? 42.0f : 60.7f;
  rail_height() = 15.9f;
  wheel_offset() = 50.1f;
  const float h = rail_height(), step_h = 10.6f;
  const float x0 = m.track_min - wheel_offset(), x1 = m.track_max + wheel_offset();
  ListScope list(part_list_id(PartSlot::Track, model_set, variant));
  set_variant_material(variant);
  const float deck = storage::draw_rig_settings().deck_height;
  if (deck != 0) draw_box(x1 - x0, deck, 121.92f, x0, -deck, -60.96f);
  for (const float side : {1.0f, -1.0f}) {
    const auto f = [&](std::vector<P> c, P out) {
      if (side < 0) {
        for (P& p : c) p = mirror_z(p);
        out = mirror_z(out);
      }
      face_out(std::move(c), out);
    };
    f({{x0, h, inner}, {x1, h, inner}, {x1, h, step}, {x0, h, step}}, {0, 1, 0});             // web top
    f({{x0, 0, inner}, {x1, 0, inner}, {x1, h, inner}, {x0, h, inner}}, {0, 0, -1});          // web inner side
    f({{x0, step_h, step}, {x1, step_h, step}, {x1, h, step}, {x0, h, step}}, {0, 0, 1});     // web above the step
    f({{x0, step_h, step}, {x1, step_h, step}, {x1, step_h, outer}, {x0, step_h, outer}}, {0, 1, 0});  // step top
    f({{x0, 0, outer}, {x1, 0, outer}, {x1, step_h, outer}, {x0, step_h, outer}}, {0, 0, 1});  // step outer side
    f({{x0, 0, inner}, {x1, 0, inner}, {x1, 0, outer}, {x0, 0, outer}}, {0, -1, 0});           // bottom
    for (const float x : {x0, x1}) {
      const float dx = x == x0 ? -1.0f : 1.0f;
      f({{x, 0, inner}, {x, 0, step}, {x, h, step}, {x, h, inner}}, {dx, 0, 0});               // web end
      f({{x, 0, step}, {x, 0, outer}, {x, step_h, outer}, {x, step_h, step}}, {dx, 0, 0});    // step end
    }
  }
  const float sleeper_y = (h - 8) / 2;
  for (float x = x0 + 30; x < x1 - 30; x += 60) draw_box(8, 8, 2 * inner, x, sleeper_y, -inner);
  draw_box(x1 - x0, 4, 4, x0, sleeper_y + 8, 0);
}

void build_carriage_list(int model_set) {
  ListScope list(part_list_id(PartSlot::Carriage, model_set, kVariantNormal));
  set_variant_material(kVariantNormal);
  for (const float x : {-53.0f, 45.0f}) {
    for (const float z : {-42.0f, 34.0f}) draw_box(6, 15.5f, 8, x, 16.2f, z);
  }
  // The chassis: a block with a bevelled layer on top.
  constexpr float e = 56.1f, lo = 31.7f, mid = 44.4f, top = 51.3f, bevel_top = 22.2f, bevel_low = 34.4f;
  face_out({{-bevel_top, top, -e}, {bevel_top, top, -e}, {e, top, -bevel_top}, {e, top, bevel_top},
            {bevel_top, top, e}, {-bevel_top, top, e}, {-e, top, bevel_top}, {-e, top, -bevel_top}},
           {0, 1, 0});
  for (const float sx : {1.0f, -1.0f}) {
    for (const float sz : {1.0f, -1.0f}) {
      const P out{sx, 0.5f, sz};
      face_out({{sx * bevel_top, top, sz * e}, {sx * e, top, sz * bevel_top}, {sx * e, mid, sz * bevel_low},
                {sx * bevel_low, mid, sz * e}},
               out);
      face_out({{sx * bevel_low, mid, sz * e}, {sx * e, mid, sz * e}, {sx * e, mid, sz * bevel_low}}, {0, 1, 0});
    }
  }
  // Each side wall: a hexagon up into the bevel and two corner rectangles.
  for (int side = 0; side < 4; ++side) {
    const auto at = [&](float along, float y) -> P {
      switch (side) {
        case 0: return {e, y, along};
        case 1: return {-e, y, along};
        case 2: return {along, y, e};
        default: return {along, y, -e};
      }
    };
    const P out = side == 0 ? P{1, 0, 0} : side == 1 ? P{-1, 0, 0} : side == 2 ? P{0, 0, 1} : P{0, 0, -1};
    face_out({at(-bevel_low, lo), at(bevel_low, lo), at(bevel_low, mid), at(bevel_top, top), at(-bevel_top, top),
              at(-bevel_low, mid)},
             out);
    face_out({at(bevel_low, lo), at(e, lo), at(e, mid), at(bevel_low, mid)}, out);
    face_out({at(-e, lo), at(-bevel_low, lo), at(-bevel_low, mid), at(-e, mid)}, out);
  }
  face_out({{-e, lo, -e}, {e, lo, -e}, {e, lo, e}, {-e, lo, e}}, {0, -1, 0});
  // The wheels: post, axle and wheel at each corner.
  const float w = wheel_offset();
  const std::array<std::array<float, 2>, 4> corners{{{-w, w}, {w, w}, {w, -w}, {-w, -w}}};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const float x = corners[k][0], z = corners[k][1], sz = z > 0 ? 1.0f : -1.0f;
    prism(Axis::Y, x, z, regular(6, 4.5f), 21.7f, 48.1f);
    prism(Axis::Z, x, 21.2f, regular(6, 1.3f), sz * 46.2f, sz * 61.5f);
    if (k == 0 || k == corners.size() - 1) grey(0.3f);
    cylinder_about_z(x, 21.2f, 10.6f, 20, sz * 56.5f, sz * 60.7f);
  }
}

void build_lift_arm_list(int model_set) {
  const RigViewModel& m = rig_view_model();
  ListScope list(part_list_id(PartSlot::LiftArm, model_set, kVariantNormal));
  grey(0.2f);
  draw_box(60, 2, 90, -3.6f, 5.3f, -45);
  draw_box(25, 2, 72, 56.4f, 5.3f, -36);
  for (const float x : {-3.6f, 74.4f}) {
    for (const float z : {-36.0f, 32.2f}) draw_box(7, 3.8f, 3.8f, x, 7.3f, z);
  }
  if (rig_view_settings().counterweight_arm_length < m.jib_length) {
    draw_box(160, 30, 6, -160, 24, 39);
    draw_box(160, 30, 6, -160, 24, -45);
    for (const float z0 : {39.0f, -45.0f}) {
      const float z1 = z0 + 6;
      face_out({{54, 7.3f, z0}, {54, 7.3f, z1}, {0, 54, z1}, {0, 54, z0}}, {1, 1, 0});
      face_out({{0, 7.3f, z0}, {54, 7.3f, z0}, {0, 54, z0}}, {0, 0, -1});
      face_out({{0, 7.3f, z1}, {54, 7.3f, z1}, {0, 54, z1}}, {0, 0, 1});
    }
  }
  // The hinge under the plate.
  face_out({{-3.6f, 5.3f, -36}, {3.6f, 5.3f, -36}, {0, 0, -36}}, {0, 0, -1});
  face_out({{-3.6f, 5.3f, 36}, {3.6f, 5.3f, 36}, {0, 0, 36}}, {0, 0, 1});
  face_out({{3.6f, 5.3f, -36}, {3.6f, 5.3f, 36}, {0, 0, 36}, {0, 0, -36}}, {1, -0.7f, 0});
  face_out({{-3.6f, 5.3f, -36}, {-3.6f, 5.3f, 36}, {0, 0, 36}, {0, 0, -36}}, {-1, -0.7f, 0});
  // The strut pins at the end of the back length; brackets down to them
  // when they lie below the plate.
  const float c = m.back_length * std::cos(m.kink_angle), h = m.back_length * std::sin(m.kink_angle);
  if (h < 5.3f) {
    for (const float z0 : {30.2f, -36.0f}) {
      const float z1 = z0 + 5.8f;
      face_out({{c - 2.3f, h, z0}, {c - 2.3f, 5.3f, z0}, {c - 2.3f, 5.3f, z1}, {c - 2.3f, h, z1}}, {-1, 0, 0});
      face_out({{c + 2.3f, h, z0}, {c + 2.3f, 5.3f, z0}, {c + 2.3f, 5.3f, z1}, {c + 2.3f, h, z1}}, {1, 0, 0});
      face_out({{c - 2.3f, h, z0}, {c + 2.3f, h, z0}, {c + 2.3f, 5.3f, z0}, {c - 2.3f, 5.3f, z0}}, {0, 0, -1});
      face_out({{c - 2.3f, h, z1}, {c + 2.3f, h, z1}, {c + 2.3f, 5.3f, z1}, {c - 2.3f, 5.3f, z1}}, {0, 0, 1});
    }
  }
  cylinder_about_z(c, h, 2.3f, 20, 30.2f, 44.4f);
  cylinder_about_z(c, h, 2.3f, 20, -30.2f, -44.4f);
}

void build_extension_list(int model_set, int variant) {
  const RigViewModel& m = rig_view_model();
  const float j = m.jib_length;
  ListScope list(part_list_id(PartSlot::Extension, model_set, variant));
  set_variant_material(variant);
  const float xr = -3.6f - m.extend_max, xf = j - 45.4f, yb = 11.1f, yt = 52.3f, z = 36;
  face_out({{xr, yb, z}, {xf, yb, z}, {xf, yt, z}, {xr, yt, z}}, {0, 0, 1});
  face_out({{xr, yb, -z}, {xf, yb, -z}, {xf, yt, -z}, {xr, yt, -z}}, {0, 0, -1});
  face_out({{xr, yb, -z}, {xr, yb, z}, {xr, yt, z}, {xr, yt, -z}}, {-1, 0, 0});
  face_out({{xr, yt, -z}, {xr, yt, z}, {xf, yt, z}, {xf, yt, -z}}, {0, 1, 0});
  face_out({{xr, yb, -z}, {xr, yb, z}, {xf, yb, z}, {xf, yb, -z}}, {0, -1, 0});
  // The nose: side pentagons, a sloping front down to a fork whose two
  // cheeks hold the outer arm's pivot in the slot between them.
  const float xn = j - 3.1f, xu = j - 26.9f, xm = (xf + xn) / 2, ym = 29.85f, yl = -7.9f, yc = 7.4f, zs = 17;
  for (const float s : {1.0f, -1.0f}) {
    face_out({{xu, yl, s * z}, {xn, yl, s * z}, {xn, yc, s * z}, {xf, yt, s * z}, {xf, yb, s * z}}, {0, 0, s});
    face_out({{xm, ym, s * zs}, {xn, yc, s * zs}, {xn, yc, s * z}, {xm, ym, s * z}}, {1, 1, 0});   // cheek top
    face_out({{xm, yl, s * zs}, {xn, yl, s * zs}, {xn, yc, s * zs}, {xm, ym, s * zs}}, {0, 0, -s});  // slot side
    face_out({{xn, yl, s * zs}, {xn, yl, s * z}, {xn, yc, s * z}, {xn, yc, s * zs}}, {1, 0, 0});   // cheek front
  }
  face_out({{xf, yt, -z}, {xf, yt, z}, {xm, ym, z}, {xm, ym, -z}}, {1, 1, 0});                      // front slope
  face_out({{xm, yl, -zs}, {xm, yl, zs}, {xm, ym, zs}, {xm, ym, -zs}}, {1, 0, 0});                  // slot back
  face_out({{xf, yb, -z}, {xf, yb, z}, {xu, yl, z}, {xu, yl, -z}}, {-1, -1, 0});                    // underside
  face_out({{xu, yl, -z}, {xu, yl, z}, {xn, yl, z}, {xn, yl, -z}}, {0, -1, 0});                     // bottom
}

void build_outer_arm_list(int model_set, int variant) {
  ListScope list(part_list_id(PartSlot::OuterArm, model_set, variant));
  inline_variant_material(variant, true);
  // The sector plate: a disc about the pivot, its lowest part cut off.
  constexpr float r = 23.3f, t = 1.3f, cut = -12.5f, chord = 19.7f, step = 2 * kPi / 50;
  for (int k = 8; k <= 41; ++k) {
    const float a0 = static_cast<float>(k) * step, a1 = static_cast<float>(k + 1) * step, am = (a0 + a1) / 2;
    const P p0{r * std::sin(a0), -r * std::cos(a0), 0}, p1{r * std::sin(a1), -r * std::cos(a1), 0};
    face_out({{p0[0], p0[1], -t}, {p1[0], p1[1], -t}, {p1[0], p1[1], t}, {p0[0], p0[1], t}},
             {std::sin(am), -std::cos(am), 0});
    face_out({{0, 0, t}, {p0[0], p0[1], t}, {p1[0], p1[1], t}}, {0, 0, 1});
    face_out({{0, 0, -t}, {p0[0], p0[1], -t}, {p1[0], p1[1], -t}}, {0, 0, -1});
  }
  face_out({{0, 0, t}, {chord, cut, t}, {-chord, cut, t}}, {0, 0, 1});
  face_out({{0, 0, -t}, {chord, cut, -t}, {-chord, cut, -t}}, {0, 0, -1});
  face_out({{-chord, cut, -t}, {chord, cut, -t}, {chord, cut, t}, {-chord, cut, t}}, {0, -1, 0});
  // The pan housing: a capped cylinder, then a taper open at the bottom.
  constexpr float rh = 14.8f, rt = 8.2f, y_top = 5.3f, y_mid = -16.4f, y_low = -24.2f;
  for (int k = 0; k < 50; ++k) {
    const float a0 = static_cast<float>(k) * step, a1 = static_cast<float>(k + 1) * step, am = (a0 + a1) / 2;
    const auto ring = [&](float rad, float a, float y) { return P{rad * std::cos(a), y, rad * std::sin(a)}; };
    face_out({ring(rh, a0, y_mid), ring(rh, a1, y_mid), ring(rh, a1, y_top), ring(rh, a0, y_top)},
             {std::cos(am), 0, std::sin(am)});
    face_out({P{0, y_top, 0}, ring(rh, a0, y_top), ring(rh, a1, y_top)}, {0, 1, 0});
    face_out({ring(rt, a0, y_low), ring(rt, a1, y_low), ring(rh, a1, y_mid), ring(rh, a0, y_mid)},
             {std::cos(am), -0.8f, std::sin(am)});
  }
}

void build_pan_unit_list(int model_set, int variant) {
  RigViewModel& m = rig_view_model();
  const float yb = 24.2f - m.outer_arm_length;
  {
    ListScope list(part_list_id(PartSlot::PanUnit, model_set, variant));
    inline_variant_material(variant, false);
    half_cylinder_y(10.1f, 0, -10.1f);
    bracket_section({{{0, 0}, {-24.2f, 0}, {-20.3f, -10.1f}, {0, -10.1f}}}, {{0, 1}, {2, 3}});
    bracket_section({{{-24.2f, 0}, {-44, -20.9f}, {-34.6f, -24.9f}, {-20.3f, -10.1f}}}, {{0, 1}, {2, 3}});
    bracket_section({{{-44, -20.9f}, {-44, yb}, {-34.6f, yb}, {-34.6f, -24.9f}}}, {{0, 1}, {2, 3}});
    half_cylinder_x_lower(10.1f, yb, -34.6f, -44);
  }
  m.tilt_arm_offset = 34.6f;
}

void build_tilt_unit_list(int model_set, int variant) {
  const RigViewModel& m = rig_view_model();
  ListScope list(part_list_id(PartSlot::TiltUnit, model_set, variant));
  inline_variant_material(variant, true);
  if (head_style() == 1) draw_box(10, 16, m.tilt_arm_offset + 8, -5, -8, -8);
  DrawSink& s = draw_sink();
  s.translate(0, 0, 34.6f);
  s.rotate(90, 1, 0, 0);
  half_cylinder_y(10.1f, 0, -7);
  bracket_section({{{0, 0}, {-16.5f, 0}, {-10, -7}, {0, -7}}}, {{0, 1}, {2, 3}});
  bracket_section({{{-16.5f, 0}, {-29.6f, -13.1f}, {-22.7f, -19.7f}, {-10, -7}}}, {{0, 1}, {2, 3}});
  // The vertical section: its walls whole down to -24.5, below that a V
  // opening about the ring, closed by two triangles a wall.
  constexpr float w = 10.1f, xo = -29.6f, xi = -22.7f, yv = -24.5f, yr = -34.6f;
  for (const float z : {w, -w}) {
    face_out({{xo, -13.1f, z}, {xo, yr, z}, {xi, yr, z}, {xi, -19.7f, z}}, {0, 0, z});
  }
  face_out({{xo, -13.1f, -w}, {xo, yv, -w}, {xo, yv, w}, {xo, -13.1f, w}}, {-1, 0, 0});
  face_out({{xi, -19.7f, -w}, {xi, yv, -w}, {xi, yv, w}, {xi, -19.7f, w}}, {1, 0, 0});
  for (const float x : {xo, xi}) {
    for (const float z : {w, -w}) face_out({{x, yv, 0}, {x, yv, z}, {x, yr, z}}, {x == xo ? -1.0f : 1.0f, 0, 0});
  }
  // The roll bearing ring about x at y = -34.6: bore and end faces all
  // round, the outer surface on the lower half.
  constexpr float bore = 7, outer = 10.1f, step = 2 * kPi / 50;
  for (int k = 0; k < 50; ++k) {
    const float a0 = static_cast<float>(k) * step, a1 = static_cast<float>(k + 1) * step, am = (a0 + a1) / 2;
    const auto at = [&](float x, float rad, float a) { return P{x, yr - rad * std::sin(a), rad * std::cos(a)}; };
    face_out({at(xo, bore, a0), at(xi, bore, a0), at(xi, bore, a1), at(xo, bore, a1)}, {0, std::sin(am), -std::cos(am)});
    face_out({at(xi, bore, a0), at(xi, outer, a0), at(xi, outer, a1), at(xi, bore, a1)}, {1, 0, 0});
    face_out({at(xo, bore, a0), at(xo, outer, a0), at(xo, outer, a1), at(xo, bore, a1)}, {-1, 0, 0});
    if (k < 25) {
      face_out({at(xo, outer, a0), at(xi, outer, a0), at(xi, outer, a1), at(xo, outer, a1)},
               {0, -std::sin(am), std::cos(am)});
    }
  }
  s.rotate(-90, 1, 0, 0);
  s.translate(0, 0, -34.6f);
}

void build_camera_body_list(int model_set, int variant) {
  const RigViewModel& m = rig_view_model();
  storage::DrawRigSettings& ds = storage::draw_rig_settings();
  const float a = m.optical_offset + 1;
  float b = m.camera_offset_x + 1;
  if (a >= b) b = a + 2;
  ListScope list(part_list_id(PartSlot::CameraBody, model_set, variant));
  DrawSink& s = draw_sink();
  // The lens before any material: it shows in the material current when
  // the list is called.
  s.push_matrix();
  s.rotate(-90, 0, 0, 1);  // the cylinder's +y along +x
  draw_cylinder_y(a, b, 4.8f, 50, 0, 0);
  s.pop_matrix();
  set_variant_material(variant);
  const bool long_head = head_style() == 1 && m.rig_type == 1;
  if (long_head) ds.camera_length = m.optical_offset - 5;
  const float len = ds.camera_length, hgt = ds.camera_height, wid = ds.camera_width;
  draw_box(len, hgt, wid, a - len, -hgt / 2, -wid / 2);
  const auto disc = [&](float cx, float cy, float thickness) {
    s.push_matrix();
    s.translate(cx, cy, 0);
    draw_cylinder_z(-thickness / 2, thickness / 2, 9, 50, 0, 0);
    s.pop_matrix();
  };
  if (long_head) {
    disc(a - len - 18, 0, 13);
  } else {
    disc(a - 4.5f, hgt / 2 + 9, 5.2f);
    disc(a - 22.5f, hgt / 2 + 9, 5.2f);
  }
}

// ---- Turret and lift ballscrew ----

namespace {

// One face with its corners in the order given (the caller winds it), its
// normal from the first three.
void emit_face(std::initializer_list<P> corners) {
  float tri[9], n[3];
  auto it = corners.begin();
  for (int c = 0; c < 3; ++c, ++it) {
    for (int i = 0; i < 3; ++i) tri[3 * c + i] = (*it)[static_cast<std::size_t>(i)];
  }
  triangle_normal(tri, n);
  DrawSink& s = draw_sink();
  s.begin(corners.size() == 3 ? GL_TRIANGLES : GL_POLYGON);
  s.normal(n[0], n[1], n[2]);
  for (const P& p : corners) s.vertex(p[0], p[1], p[2]);
  s.end();
}

// Rectangles in a plane across one axis, wound to face `sign` along it when
// the extents run from low to high (reversed extents turn them inside out).
void rect_x(float x, float y0, float y1, float z0, float z1, float sign) {
  if (sign > 0) emit_face({{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}});
  else emit_face({{x, y0, z1}, {x, y1, z1}, {x, y1, z0}, {x, y0, z0}});
}
void rect_y(float y, float x0, float x1, float z0, float z1, float sign) {
  if (sign > 0) emit_face({{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}});
  else emit_face({{x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {x0, y, z0}});
}
void rect_z(float z, float x0, float x1, float y0, float y1, float sign) {
  if (sign > 0) emit_face({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
  else emit_face({{x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}});
}

// A flat outline in x, y at depth z, facing -z at the near side of a panel
// pair and +z at the far one.
void panel_z(const std::vector<std::array<float, 2>>& outline, float z) {
  std::vector<P> c;
  for (const auto& p : outline) c.push_back({p[0], p[1], z});
  face_out(c, {0, 0, z});
}

// One material block of four calls: ambient, diffuse, specular, shininess.
void material_block(P ambient, float diffuse, float specular, float shine) {
  material(GL_AMBIENT, ambient[0], ambient[1], ambient[2]);
  material(GL_DIFFUSE, diffuse, diffuse, diffuse);
  material(GL_SPECULAR, specular, specular, specular);
  draw_sink().material(GL_FRONT_AND_BACK, GL_SHININESS, &shine);
}
// The variant block (or, with mid_grey, the mid-grey block) of the turret
// (variants 0, then 1, else green) and the ballscrew (0, 4, 1, else green).
void block_material(int variant, bool has_red, bool mid_grey) {
  if (variant == kVariantNormal) {
    material_block(mid_grey ? P{0.2f, 0.2f, 0.2f} : P{0, 0, 0}, 0.2f, 0.5f, 40);
  } else if (has_red && variant == kVariantRed) {
    material_block({0.5f, 0, 0}, 0.5f, 0, 0);
  } else if (variant == kVariantBlue) {
    material_block({0, 0, 0.5f}, 0.5f, 0, 0);
  } else {
    material_block({0, 0.5f, 0}, 0.5f, 0, 0);
  }
}

int turret_id(int model_set, int variant) {
  const int base = variant == kVariantBlue ? 7 : variant == kVariantGreen ? 8 : 6;
  return base + (model_set == 1 ? 0 : model_set == 2 ? kIdsPerModelSet : 2 * kIdsPerModelSet);
}
int ballscrew_id(int model_set, int variant) {
  const int base = variant == kVariantRed ? 29 : variant == kVariantBlue ? 30 : variant == kVariantGreen ? 31 : 28;
  return base + (model_set == 1 ? 0 : model_set == 2 ? kIdsPerModelSet : 2 * kIdsPerModelSet);
}

}  // namespace

void build_turret_list(int model_set, int variant) {
  const RigViewModel& m = rig_view_model();
  const float H = m.outer_arm_top, Lp = m.lift_pivot_offset;
  ListScope list(turret_id(model_set, variant));
  block_material(variant, false, false);

  // Body: 125 mirrored segment pairs of a 250-segment circle of radius 49.7,
  // open below y = 50.8, under a roof that falls to the front and the rear.
  constexpr float r = 49.7f, low = 50.8f;
  const auto roof = [&](int k, float x) {
    if (k < 72) return H - 17.1f - 0.82948f * x;
    if (k < 88) return H - 7.3f;
    return H + 23.0f + 1.0208f * x;
  };
  for (int k = 0; k < 125; ++k) {
    const float a0 = static_cast<float>(k) * 2 * kPi / 250, a1 = static_cast<float>(k + 1) * 2 * kPi / 250;
    const float x0 = r * std::cos(a0), z0 = -r * std::sin(a0);
    const float x1 = r * std::cos(a1), z1 = -r * std::sin(a1);
    // The +z side from the angle 2 pi - a.
    const float mx0 = r * std::cos(2 * kPi - a0), mz0 = -r * std::sin(2 * kPi - a0);
    const float mx1 = r * std::cos(2 * kPi - a1), mz1 = -r * std::sin(2 * kPi - a1);
    const float h0 = roof(k, x0), h1 = roof(k, x1);
    emit_face({{x0, h0, z0}, {x0, low, z0}, {x1, low, z1}, {x1, h1, z1}});
    emit_face({{mx1, h1, mz1}, {mx1, low, mz1}, {mx0, low, mz0}, {mx0, h0, mz0}});
    emit_face({{x1, h1, z1}, {mx1, h1, mz1}, {mx0, h0, mz0}, {x0, h0, z0}});
  }

  // Lift pivot wedge along z from -36 to 36.
  const std::array<float, 2> apex{Lp, H}, rear{Lp - 9.0f, H - 7.4f}, front{Lp + 8.9f, H - 7.4f};
  face_out({{apex[0], apex[1], 36}, {rear[0], rear[1], 36}, {front[0], front[1], 36}}, {0, 0, 1});
  face_out({{apex[0], apex[1], -36}, {rear[0], rear[1], -36}, {front[0], front[1], -36}}, {0, 0, -1});
  face_out({{apex[0], apex[1], -36}, {front[0], front[1], -36}, {front[0], front[1], 36}, {apex[0], apex[1], 36}},
           {7.4f, 8.9f, 0});
  face_out({{apex[0], apex[1], -36}, {rear[0], rear[1], -36}, {rear[0], rear[1], 36}, {apex[0], apex[1], 36}},
           {-7.4f, 9.0f, 0});
  rect_y(H - 7.4f, rear[0], front[0], -36, 36, -1);

  // Rear deck frame: two side panels, then the floors and the riser.
  for (const float z : {-28.6f, 28.6f}) {
    panel_z({{-48.7f, 59.3f}, {-40.7f, 59.3f}, {-40.7f, 85.7f}, {-48.7f, 85.7f}}, z);
    panel_z({{-78.8f, 59.3f}, {-48.7f, 59.3f}, {-48.7f, 64.6f}, {-78.8f, 64.6f}}, z);
    panel_z({{-48.7f, 85.7f}, {-40.7f, 83.1f}, {-78.8f, 83.1f}, {-78.8f, 85.7f}}, z);
    panel_z({{-81.5f, 59.3f}, {-78.8f, 59.3f}, {-78.8f, 85.7f}, {-81.5f, 85.7f}}, z);
    panel_z({{-81.5f, 77.8f}, {-81.5f, 43.9f}, {-86.2f, 43.9f}, {-86.2f, 75.7f}}, z);
    panel_z({{-86.2f, 48.7f}, {-86.2f, 43.9f}, {-132.8f, 43.9f}, {-126.5f, 48.7f}}, z);
    panel_z({{-132.8f, 43.9f}, {-132.8f, 50.3f}, {-81.5f, 84.1f}, {-81.5f, 77.8f}}, z);
  }
  rect_y(59.3f, -81.5f, -40.7f, -28.6f, 28.6f, -1);
  rect_x(-81.5f, 43.9f, 59.3f, -28.6f, 28.6f, 1);
  rect_y(43.9f, -132.8f, -81.5f, -28.6f, 28.6f, -1);

  // Rear housing, mid grey.
  block_material(variant, false, true);
  for (const float z : {-28.0f, 28.0f}) {
    panel_z({{-54, 110.1f}, {-54, 59.8f}, {-75.7f, 59.8f}, {-75.7f, 105.3f}}, z);
    panel_z({{-75.7f, 105.3f}, {-75.7f, 59.8f}, {-81.5f, 59.8f}, {-81.5f, 100}}, z);
    panel_z({{-81.5f, 100}, {-81.5f, 44.4f}, {-97.9f, 44.4f}, {-97.9f, 83.6f}}, z);
    panel_z({{-97.9f, 83.6f}, {-97.9f, 44.4f}, {-132.8f, 44.4f}, {-132.8f, 81.5f}}, z);
  }
  rect_x(-54, 59.8f, 110.1f, -28, 28, 1);
  const std::array<std::array<float, 2>, 4> ridge{{{-54, 110.1f}, {-75.7f, 105.3f}, {-97.9f, 83.6f}, {-132.8f, 81.5f}}};
  for (std::size_t i = 0; i + 1 < ridge.size(); ++i) {
    const auto& a = ridge[i];
    const auto& b = ridge[i + 1];
    face_out({{a[0], a[1], -28}, {b[0], b[1], -28}, {b[0], b[1], 28}, {a[0], a[1], 28}}, {b[1] - a[1], a[0] - b[0], 0});
  }
  rect_x(-132.8f, 43.9f, 81.5f, -28, 28, -1);

  // Ballscrew mount round its pivot P.
  block_material(variant, false, false);
  const float px = Lp + m.rail_radius, py = H - m.lift_constant;
  for (const auto& band : {std::array<float, 2>{-43.9f, -36}, std::array<float, 2>{36, 43.9f}}) {
    const P l0{px - 6.4f, py - 2, band[0]}, r0{px + 6.3f, py - 2, band[0]}, t0{px, py, band[0]};
    const P l1{px - 6.4f, py - 2, band[1]}, r1{px + 6.3f, py - 2, band[1]}, t1{px, py, band[1]};
    face_out({t0, l0, r0}, {0, 0, -1});
    face_out({t1, l1, r1}, {0, 0, 1});
    face_out({t0, r0, r1, t1}, {2, 6.3f, 0});
    face_out({t0, l0, l1, t1}, {-2, 6.4f, 0});
  }
  const std::vector<std::array<float, 2>> block{
      {px + 0.5f, py - 22.1f}, {px + 6.3f, py - 2}, {px - 11.1f, py - 2}, {px - 11.1f, py - 22.1f}};
  panel_z(block, 43.9f);
  panel_z(block, -43.9f);
  face_out({{block[0][0], block[0][1], -43.9f}, {block[1][0], block[1][1], -43.9f}, {block[1][0], block[1][1], 43.9f},
            {block[0][0], block[0][1], 43.9f}},
           {20.1f, -5.8f, 0});
  rect_y(py - 22.1f, px - 11.1f, px + 0.5f, -43.9f, 43.9f, -1);
  rect_x(px - 11.1f, py - 22.1f, py - 2, -43.9f, 43.9f, -1);
  rect_y(py - 2, px - 11.1f, px + 6.3f, -43.9f, 43.9f, 1);
}

void build_lift_ballscrew_list(int model_set, int variant) {
  const RigViewModel& m = rig_view_model();
  const float lmin = m.lift_min, lmax = m.lift_max, zero = m.lift_zero;
  ListScope list(ballscrew_id(model_set, variant));
  // The plate in the +z band first, then its twin; `out` is the side
  // facing away from the turret's middle.
  for (const float out : {1.0f, -1.0f}) {
    block_material(variant, true, false);
    const float zo = 43.9f * out, zi = 36 * out;
    const float z_lo = std::min(zo, zi), z_hi = std::max(zo, zi);
    const float top = lmax + 6.3f, slot_lo = lmin - 2.3f, slot_hi = lmax + 2.3f;
    // Slotted bar.
    rect_x(-6.3f, 2.1f, top, z_lo, z_hi, -1);
    rect_y(top, -6.3f, 6.3f, z_lo, z_hi, 1);
    const auto face_pieces = [&](float z, float sign) {
      rect_z(z, -6.3f, -2.3f, 2.1f, top, sign);
      rect_z(z, -2.3f, 2.3f, 2.1f, slot_lo, sign);
      rect_z(z, -2.3f, 2.3f, slot_hi, top, sign);
      rect_z(z, 2.3f, 6.3f, 2.1f, top, sign);
    };
    face_pieces(zo, out);
    rect_x(6.3f, 2.1f, top, z_lo, z_hi, 1);
    face_pieces(zi, -out);
    rect_x(-2.3f, slot_lo, slot_hi, z_lo, z_hi, 1);
    rect_y(slot_lo, -2.3f, 2.3f, z_lo, z_hi, 1);
    rect_x(2.3f, slot_lo, slot_hi, z_lo, z_hi, -1);
    rect_y(slot_hi, -2.3f, 2.3f, z_lo, z_hi, -1);
    // Foot: apex on the pivot.
    face_out({{0, 0, zi}, {-6.3f, 2.1f, zi}, {6.3f, 2.1f, zi}}, {0, 0, -out});
    face_out({{0, 0, zo}, {-6.3f, 2.1f, zo}, {6.3f, 2.1f, zo}}, {0, 0, out});
    face_out({{0, 0, z_lo}, {-6.3f, 2.1f, z_lo}, {-6.3f, 2.1f, z_hi}, {0, 0, z_hi}}, {-2.1f, -6.3f, 0});
    face_out({{0, 0, z_lo}, {6.3f, 2.1f, z_lo}, {6.3f, 2.1f, z_hi}, {0, 0, z_hi}}, {2.1f, -6.3f, 0});
    // Zero marks, mid grey, 0.5 outside the outer face.
    block_material(variant, true, true);
    const float zm = 44.4f * out;
    face_out({{-3, zero, zm}, {-5.6f, zero - 1.5f, zm}, {-5.6f, zero + 1.5f, zm}}, {0, 0, out});
    face_out({{3, zero, zm}, {5.6f, zero - 1.5f, zm}, {5.6f, zero + 1.5f, zm}}, {0, 0, out});
  }
}

}  // namespace tavix::rigview
