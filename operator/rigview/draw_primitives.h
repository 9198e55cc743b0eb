#pragma once
// The shapes and materials all model drawing rests on: face normals, solid
// and outline boxes, faceted cylinders, an octahedron, an axis cross, and
// the plain-colour and display-variant materials. Every solid face is
// issued with one normal (of its first three corners) before its corners,
// wound counter-clockwise seen from outside. They go to draw_sink(): drawn
// at once or into the display list being compiled; each balances its own
// matrix steps.
//
// Window thread.

namespace tavix::rigview {

// Display variants: which copy of a part's list is drawn.
inline constexpr int kVariantNormal = 0;
inline constexpr int kVariantBlue = 1;   // velocity above its threshold
inline constexpr int kVariantGreen = 2;  // acceleration above its threshold
inline constexpr int kVariantRed = 4;    // beyond a limit

// The unit normal of corners tri[0..2], tri[3..5], tri[6..8] into out.
void triangle_normal(const float* tri, float* out);
// Scales v to unit length (three Newton steps, single precision); the
// length divided by, or 0 for a vector under 1e-10 (set to zero).
float normalise_vector(float* v);

// Solid box from the corner to corner + size; negative sizes are folded.
void draw_box(float sx, float sy, float sz, float cx, float cy, float cz);
// Solid box from the position to position + size, in a translated frame.
void draw_box_at(float px, float py, float pz, float sx, float sy, float sz);
void draw_box_outline(float a, float b, float c);
void draw_octahedron(float s);
void draw_axis_cross(float s);
// Faceted cylinder along +Y from y = a to y = b; slices first .. end - 1
// (end 0: all; limited to the slice count).
void draw_cylinder_y(float a, float b, float radius, int slices, short first_slice, int end_slice);
// The same turned to run along -Z, from z = -a to z = -b.
void draw_cylinder_z(float a, float b, float radius, int slices, short first_slice, int end_slice);
void draw_cylinder_at(float cx, float base_y, float cz, float height, float radius, int slices);

void set_material_colour(float r, float g, float b, float emission);
void set_variant_material(int variant);

}  // namespace tavix::rigview
