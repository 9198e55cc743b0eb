/*
 * Turns shapes and materials into calls on draw_sink(). Solid shapes are split into flat faces,
 * and face() obtains a normal through triangle_normal and normalise_vector before it sends the
 * corners, so corner order decides which way a surface is lit. The three cylinder entry points
 * share cylinder_slices and differ in how they place or turn it. Material calls change state that
 * outlives the shape, so a caller sets the material before drawing.
 */
#include "operator/rigview/draw_primitives.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "operator/rigview/draw_sink.h"

namespace tavix::rigview {

namespace {

using P3 = std::array<float, 3>;

// One face: its normal from the first three corners, then the corners.
void face(GLenum mode, std::initializer_list<P3> corners) {
  // Reads three corners without checking the count, so each caller must pass at least three.
  // Corners on one line would give a zero normal.
  DrawSink& s = draw_sink();
  const P3* c = corners.begin();
  const float tri[9] = {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
  float n[3];
  triangle_normal(tri, n);
  s.begin(mode);
  s.normal(n[0], n[1], n[2]);
  for (const P3& p : corners) s.vertex(p[0], p[1], p[2]);
  s.end();
}

// Adds two vertices only; the caller must already have opened a GL_LINES group.
void line(const P3& a, const P3& b) {
  DrawSink& s = draw_sink();
  s.vertex(a[0], a[1], a[2]);
  s.vertex(b[0], b[1], b[2]);
}

void material4(GLenum pname, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  draw_sink().material(GL_FRONT_AND_BACK, pname, v);
}

void shininess(float v) { draw_sink().material(GL_FRONT_AND_BACK, GL_SHININESS, &v); }

}  // namespace

float normalise_vector(float* v) {
  const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
  const float l = ax * ax + ay * ay + az * az;
  const float m = std::max({ax, ay, az});
  // Tests the largest component, not the length, and returns before the divisions by m and s
  // below.
  if (m < 1e-10f) {
    v[0] = v[1] = v[2] = 0.0f;
    return 0.0f;
  }
  // This is twice the first Newton step for the square root of l, starting from m; the 0.25 in the
  // next line makes up for the missing half. For (3, 4, 0), l = 25 and m = 4 give 10.25, then
  // about 5.0015, then 5.0000 to four decimals.
  float s = m + l / m;
  s = s * 0.25f + l / s;
  s = (s + l / s) * 0.5f;
  const float inv = 1.0f / s;
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
  return s;
}

void triangle_normal(const float* t, float* out) {
  const float px = t[0], py = t[1], pz = t[2], qx = t[3], qy = t[4], qz = t[5], rx = t[6], ry = t[7], rz = t[8];
  // The cross product (q - p) x (r - p) multiplied out. For p = (0, 0, 0), q = (0, 0, 1), r = (1,
  // 0, 0) only out[1] is non-zero, giving +y; swapping two corners reverses it.
  out[0] = (qz - rz) * py + (rz - pz) * qy + (pz - qz) * ry;
  out[1] = (qx - rx) * pz + (rx - px) * qz + (px - qx) * rz;
  out[2] = (qy - ry) * px + (ry - py) * qx + (py - qy) * rx;
  normalise_vector(out);
}

void draw_box(float sx, float sy, float sz, float cx, float cy, float cz) {
  // Shifts the corner by the folded size so the box covers the same space: size -10 at 5 becomes
  // size 10 at -5. Without this the faces would be wound inside out.
  if (sx < 0) { sx = -sx; cx -= sx; }
  if (sy < 0) { sy = -sy; cy -= sy; }
  if (sz < 0) { sz = -sz; cz -= sz; }
  const float x0 = cx, x1 = cx + sx, y0 = cy, y1 = cy + sy, z0 = cz, z1 = cz + sz;
  face(GL_POLYGON, {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}});
  face(GL_POLYGON, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});
  face(GL_POLYGON, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}});
  face(GL_POLYGON, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}});
  face(GL_POLYGON, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});
  face(GL_POLYGON, {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}});
}

// Unlike draw_box this does not fold negative sizes, so they must be positive for the normals to
// point outwards.
void draw_box_at(float px, float py, float pz, float sx, float sy, float sz) {
  DrawSink& s = draw_sink();
  s.push_matrix();
  s.translate(px, py, pz);
  face(GL_POLYGON, {{0, 0, 0}, {0, sy, 0}, {sx, sy, 0}, {sx, 0, 0}});
  face(GL_POLYGON, {{sx, 0, 0}, {sx, sy, 0}, {sx, sy, sz}, {sx, 0, sz}});
  face(GL_POLYGON, {{sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}, {0, 0, sz}});
  face(GL_POLYGON, {{0, 0, sz}, {0, sy, sz}, {0, sy, 0}, {0, 0, 0}});
  face(GL_POLYGON, {{0, 0, 0}, {sx, 0, 0}, {sx, 0, sz}, {0, 0, sz}});
  face(GL_POLYGON, {{0, sy, 0}, {0, sy, sz}, {sx, sy, sz}, {sx, sy, 0}});
  s.pop_matrix();
}

void draw_box_outline(float a, float b, float c) {
  DrawSink& s = draw_sink();
  s.begin(GL_LINES);
  line({0, 0, 0}, {a, 0, 0});
  line({0, b, 0}, {a, b, 0});
  line({0, b, c}, {a, b, c});
  line({0, 0, c}, {a, 0, c});
  // The four edges along x are done; each pass adds the closed rectangle at one end, for twelve
  // edges in all.
  for (const float x : {0.0f, a}) {
    line({x, 0, 0}, {x, b, 0});
    line({x, b, 0}, {x, b, c});
    line({x, b, c}, {x, 0, c});
    line({x, 0, c}, {x, 0, 0});
  }
  s.end();
}

void draw_octahedron(float s) {
  // Four faces share the top point and the next four the bottom one; the lower ones go round the
  // other way so that their normals still point outwards.
  face(GL_TRIANGLES, {{s, 0, 0}, {0, 0, -s}, {0, s, 0}});
  face(GL_TRIANGLES, {{0, 0, -s}, {-s, 0, 0}, {0, s, 0}});
  face(GL_TRIANGLES, {{-s, 0, 0}, {0, 0, s}, {0, s, 0}});
  face(GL_TRIANGLES, {{0, 0, s}, {s, 0, 0}, {0, s, 0}});
  face(GL_TRIANGLES, {{0, 0, -s}, {s, 0, 0}, {0, -s, 0}});
  face(GL_TRIANGLES, {{-s, 0, 0}, {0, 0, -s}, {0, -s, 0}});
  face(GL_TRIANGLES, {{0, 0, s}, {-s, 0, 0}, {0, -s, 0}});
  face(GL_TRIANGLES, {{s, 0, 0}, {0, 0, s}, {0, -s, 0}});
}

void draw_axis_cross(float s) {
  DrawSink& k = draw_sink();
  k.begin(GL_LINES);
  line({-s, 0, 0}, {s, 0, 0});
  line({0, -s, 0}, {0, s, 0});
  line({0, 0, -s}, {0, 0, s});
  k.end();
}

namespace {

void cylinder_slices(float a, float b, float radius, int slices, int first, int end, float dx, float dz) {
  // Guards the division below; a zero or negative count draws nothing.
  if (slices <= 0) return;
  const float step = 6.2831855f / static_cast<float>(slices);
  // An end of 0 means the whole circle, and a larger one is cut to the slice count: 60 slices with
  // end 100 stop at 60. If first is not below the result, nothing is drawn.
  const int stop = end == 0 ? slices : std::min(end, slices);
  // Angles start at +z and turn towards +x, so with 80 slices, slice 20 begins at +x and slice 40
  // at -z. Callers pick partial sectors by this rule.
  const auto rim = [&](float t, float y) { return P3{radius * std::sin(t) + dx, y, radius * std::cos(t) + dz}; };
  for (int i = first; i < stop; ++i) {
    const float t0 = static_cast<float>(i) * step, t1 = static_cast<float>(i + 1) * step;
    // Each slice is a side face and two cap triangles. A partial sector gets no walls along its
    // cut edges.
    face(GL_POLYGON, {rim(t0, b), rim(t0, a), rim(t1, a), rim(t1, b)});
    face(GL_TRIANGLES, {{dx, b, dz}, rim(t0, b), rim(t1, b)});
    face(GL_TRIANGLES, {{dx, a, dz}, rim(t1, a), rim(t0, a)});
  }
}

}  // namespace

void draw_cylinder_y(float a, float b, float radius, int slices, short first_slice, int end_slice) {
  cylinder_slices(a, b, radius, slices, first_slice, end_slice, 0, 0);
}

void draw_cylinder_z(float a, float b, float radius, int slices, short first_slice, int end_slice) {
  DrawSink& s = draw_sink();
  s.push_matrix();
  // Turns local +y to -z and local +z to +y, so slice 0 starts at the top of the turned cylinder.
  s.rotate(-90.0f, 1, 0, 0);
  cylinder_slices(a, b, radius, slices, first_slice, end_slice, 0, 0);
  s.pop_matrix();
}

void draw_cylinder_at(float cx, float base_y, float cz, float height, float radius, int slices) {
  DrawSink& s = draw_sink();
  s.push_matrix();
  // The centre goes into the vertices as an offset; the matrix itself is not changed.
  cylinder_slices(base_y, base_y + height, radius, slices, 0, 0, cx, cz);
  s.pop_matrix();
}

void set_material_colour(float r, float g, float b, float emission) {
  material4(GL_AMBIENT, r, g, b, 0);
  material4(GL_DIFFUSE, 0.5f, 0.5f, 0.5f, 0);
  // set_variant_material sends no emission, so the value set here stays in force until another
  // call replaces it.
  material4(GL_EMISSION, r * emission, g * emission, b * emission, 0);
  material4(GL_SPECULAR, 0, 0, 0, 0);
  shininess(0);
}

void set_variant_material(int variant) {
  switch (variant) {
    case kVariantNormal:
      material4(GL_AMBIENT, 0, 0, 0, 0);
      material4(GL_DIFFUSE, 0.2f, 0.2f, 0.2f, 0);
      material4(GL_SPECULAR, 0.5f, 0.5f, 0.5f, 0);
      shininess(40);
      return;
    case kVariantBlue:
    case kVariantGreen:
    case kVariantRed:
    case 6:
    case 14: {
      // Red and 6 both reach the last arm and share one ambient colour; the variants here differ
      // in ambient only.
      const P3 amb = variant == kVariantBlue    ? P3{0, 0, 0.5f}
                     : variant == kVariantGreen ? P3{0, 0.5f, 0}
                     : variant == 14            ? P3{0.9f, 0.9f, 0}
                                                : P3{0.5f, 0, 0};
      material4(GL_AMBIENT, amb[0], amb[1], amb[2], 0);
      material4(GL_DIFFUSE, 0.5f, 0.5f, 0.5f, 0);
      material4(GL_SPECULAR, 0, 0, 0, 0);
      shininess(0);
      return;
    }
    default:  // white: the playing fields and any variant without a row
      material4(GL_AMBIENT, 1, 1, 1, 1);
      material4(GL_DIFFUSE, 1, 1, 1, 1);
      material4(GL_SPECULAR, 0, 0, 0, 0);
      shininess(1);
      return;
  }
}

}  // namespace tavix::rigview
