/*
 * Compiles GL display lists for rig parts and playing fields straight from coordinates. A builder
 * opens a ListScope on its list id, usually sets a material, then issues shapes through the
 * drawing primitives or draw_sink(), so they land in that list. Dimensions read from the view
 * model, settings or track data are frozen into the list, which has to be built again after they
 * change. The carriage builder must run before the lift column builder, because it stores the
 * height the column subtracts. The four fields share one list id, so the last one built is the one
 * that remains.
 */
#include "operator/rigview/coded_part_lists.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <initializer_list>

#include "operator/rigview/builtin_part_lists.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/storage/config_keys.h"

namespace tavix::rigview {

namespace {

using P = std::array<float, 3>;
constexpr float kPi = 3.1415927f;
// set_variant_material has no case for this value and falls to its white default; a case 15 added
// there would recolour the field markings.
constexpr int kWhite = 15;
constexpr int kFieldList = 300;

// The offsets are not the variant values: kVariantRed is 4 but selects first + 1, so
// variant_id(20, kVariantRed) is 21, while blue (1) gives 22 and green (2) gives 23. An unknown
// variant shares the normal list.
int variant_id(int first, int variant) {
  switch (variant) {
    case kVariantRed: return first + 1;
    case kVariantBlue: return first + 2;
    case kVariantGreen: return first + 3;
    default: return first;
  }
}

// Sends one primitive group under a single normal, computed from the first three corners. Those
// must not lie on one line and must run counter-clockwise seen from the visible side. With fewer
// than three corners the normal stays (0, 1, 0).
void emit(GLenum mode, std::initializer_list<P> corners) {
  float tri[9] = {}, n[3] = {0, 1, 0};
  if (corners.size() >= 3) {
    auto it = corners.begin();
    for (int c = 0; c < 3; ++c, ++it) {
      for (int i = 0; i < 3; ++i) tri[3 * c + i] = (*it)[static_cast<std::size_t>(i)];
    }
    triangle_normal(tri, n);
  }
  DrawSink& s = draw_sink();
  s.begin(mode);
  s.normal(n[0], n[1], n[2]);
  for (const P& p : corners) s.vertex(p[0], p[1], p[2]);
  s.end();
}

// Line segments, each a pair of points, in one group.
void lines(float width, std::initializer_list<std::array<P, 2>> segments) {
  DrawSink& s = draw_sink();
  // GL accepts no width change between begin and end, so it comes first. It is not restored
  // afterwards and also applies to later line groups.
  s.line_width(width);
  s.begin(GL_LINES);
  for (const auto& seg : segments) {
    s.vertex(seg[0][0], seg[0][1], seg[0][2]);
    s.vertex(seg[1][0], seg[1][1], seg[1][2]);
  }
  s.end();
}

// An upward facing ground rectangle at height y.
void ground(float x0, float x1, float z0, float z1, float y) {
  // This corner order gives a +y normal only while x0 < x1 and z0 < z1.
  emit(GL_POLYGON, {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}});
}

// The base and top's plain grey, set inline.
void hexapod_material() {
  DrawSink& s = draw_sink();
  const float amb[4] = {0, 0, 0, 0}, dif[4] = {0.5f, 0.5f, 0.5f, 0}, specular[4] = {0, 0, 0, 0}, shine = 0;
  s.material(GL_FRONT_AND_BACK, GL_AMBIENT, amb);
  s.material(GL_FRONT_AND_BACK, GL_DIFFUSE, dif);
  s.material(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  s.material(GL_FRONT_AND_BACK, GL_SHININESS, &shine);
}

// A kinematics point (cm) where the view draws it.
P joint(const std::array<float, 3>& k) { return {-k[1], k[2], -k[0]}; }
float distance(const P& a, const P& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A knuckle block from `start` along +x for `length`, `height` thick
// (hanging below the joint when negative), 10 wide, with both ends closed
// by a wedge cut at 60 degrees.
void knuckle(const P& start, float length, float height) {
  // Orders the two heights so that y0 is the lower one for either sign: start y 0 with height -8
  // gives y0 = -8 and y1 = 0.
  const float y0 = height < 0 ? start[1] + height : start[1], y1 = height < 0 ? start[1] : start[1] + height;
  draw_box(length, y1 - y0, 10, start[0], y0, start[2] - 5);
  // 10 / tan(60 degrees) is about 5.77, so each wedge reaches that far past the box on the z0 side
  // and tapers to nothing at z1.
  const float cut = 10 / std::tan(kPi / 3);  // run of the 60-degree cut across the block's width
  const float z0 = start[2] - 5, z1 = start[2] + 5;
  for (const float sign : {1.0f, -1.0f}) {
    const float xe = sign > 0 ? start[0] + length : start[0], xt = xe + sign * cut;
    if (sign > 0) {
      emit(GL_POLYGON, {{xt, y0, z0}, {xt, y1, z0}, {xe, y1, z1}, {xe, y0, z1}});
      emit(GL_TRIANGLES, {{xe, y1, z0}, {xe, y1, z1}, {xt, y1, z0}});
    } else {
      // The mirrored end lists its corners in the opposite order; with the order of the other
      // branch its normals would point into the block.
      emit(GL_POLYGON, {{xe, y0, z1}, {xe, y1, z1}, {xt, y1, z0}, {xt, y0, z0}});
      emit(GL_TRIANGLES, {{xe, y1, z1}, {xe, y1, z0}, {xt, y1, z0}});
    }
  }
}

// The three sectors of knuckle blocks and the six-sided outline on one
// ring of joints.
void hexapod_ring(const std::array<std::array<float, 3>, 6>& joints, float height) {
  // Only two blocks are computed, one from joint 3 with the length to joint 4 and one from joint 1
  // with the length to joint 6. The turns of 120 and 240 degrees make the other four, so the
  // joints must repeat every third of a turn about y, and both blocks must run along +x.
  const P j1 = joint(joints[0]), j3 = joint(joints[2]), j4 = joint(joints[3]), j6 = joint(joints[5]);
  DrawSink& s = draw_sink();
  for (const float turn : {0.0f, 120.0f, 240.0f}) {
    s.push_matrix();
    if (turn != 0) s.rotate(turn, 0, 1, 0);
    knuckle(j3, distance(j3, j4), height);
    knuckle(j1, distance(j6, j1), height);
    s.pop_matrix();
  }
  s.begin(GL_LINES);
  for (std::size_t k = 0; k < 6; ++k) {
    // The outline uses the six real joints, outside the turned frames; the modulo joins the sixth
    // joint back to the first. The line width is whatever is current.
    const P a = joint(joints[k]), b = joint(joints[(k + 1) % 6]);
    s.vertex(a[0], a[1], a[2]);
    s.vertex(b[0], b[1], b[2]);
  }
  s.end();
}

}  // namespace

// ---- Hexapod ----

void build_hexapod_base_list() {
  const RigViewModel& m = rig_view_model();
  ListScope list(1);
  hexapod_material();
  const float deck = rig_view_settings().deck_height();
  // Places the top of a positive deck at y = 0, centred on the origin: 121.92 / 2 = 60.96.
  if (deck != 0) draw_box(121.92f, deck, 121.92f, -60.96f, -deck, -60.96f);
  hexapod_ring(m.hexapod_base_joints, -m.base_height);
}

void build_hexapod_top_list() {
  const RigViewModel& m = rig_view_model();
  ListScope list(2);
  hexapod_material();
  const float h = m.base_height;
  // Traces the camera offset from the point at base height: first along -z, then along -x, then
  // up, with the x and y offsets swapped in the same way as in joint().
  const P a{0, h, 0}, b{0, h, -m.camera_offset_x}, c{-m.camera_offset_y, h, -m.camera_offset_x},
      d{-m.camera_offset_y, h + m.camera_offset_z, -m.camera_offset_x};
  lines(1, {{a, b}, {b, c}, {c, d}});
  hexapod_ring(m.hexapod_top_joints, m.hexapod_top_height_from_pivot);
}

void build_strut_tube_list(int, int variant) {
  ListScope list(variant_id(3, variant));
  set_variant_material(variant);
  // draw_cylinder_z runs towards -z for positive ends, so the tube covers z = 0 down to minus half
  // the zero length.
  draw_cylinder_z(0, rig_view_model().hexapod_strut_length_at_zero / 2, 5, 50, 0, 0);
}

void build_strut_rod_list(int, int) {
  const RigViewModel& m = rig_view_model();
  ListScope list(7);
  // The negative end puts the rod on the +z side. With a zero length of 100 and a maximum of 30 it
  // spans z = 80 to 0. No material is recorded here, so the rod takes the one in force when the
  // list is called.
  draw_cylinder_z(-(m.hexapod_strut_length_at_zero / 2 + m.strut_max[0]), 0, 2.5f, 50, 0, 0);
}

// ---- Orthogonal rig ----

void build_orthogonal_carriage_list(int model_set) {
  RigViewModel& m = rig_view_model();
  ListScope list(part_list_id(PartSlot::Carriage, model_set, kVariantNormal));
  set_variant_material(kVariantNormal);
  // Rounds down to a whole centimetre after adding 1: a rail height of 15.9 gives trunc(16.9) =
  // 16, and the 15 thick carriage then ends at 31.
  const float floor_y = std::trunc(rail_height() + 1);
  draw_box(120, 15, 120, -60, floor_y, -60);
  m.ortho_carriage_height = floor_y + 15;
}

void build_lift_column_list(int, int variant) {
  RigViewModel& m = rig_view_model();
  // Needs the ortho_carriage_height written by build_orthogonal_carriage_list. The stored height
  // keeps its fraction while the box is cut to whole centimetres: 200 - 31 + 50.5 stores 219.5 and
  // draws 219.
  m.ortho_column_height = m.arm_pivot_height - m.ortho_carriage_height + m.lift_max;
  ListScope list(variant_id(20, variant));
  set_variant_material(variant);
  draw_box(25, std::trunc(m.ortho_column_height), 25, -12, 0, -12);
}

void build_pan_yoke_list(int, int variant) {
  const storage::DrawRigSettings& d = storage::draw_rig_settings();
  const float H = d.head_height, T = d.tilt_to_side;
  ListScope list(variant_id(251, variant));
  set_variant_material(variant);
  DrawSink& s = draw_sink();
  s.push_matrix();
  if (swan_orientation() == 2) {
    // Together with the half turn about z this sends height y to 2H - y and x to -x, turning the
    // yoke upside down about height H: with H = 60, the foot at 0 moves to 120.
    s.translate(0, 2 * H, 0);
    s.rotate(180, 0, 0, 1);
  }
  draw_cylinder_y(0, 2, 10, 50, 0, 0);
  // Everything below is raised by the thickness of the foot disc, so the heights that follow count
  // from its top.
  s.translate(0, 2, 0);
  draw_box(24, 6, 16, -12, 0, 0);
  // Slices 15 to 44 of 60, at 6 degrees each, cover 90 to 270 degrees, which is the half on the -z
  // side; it rounds off the back of the box that starts at z = 0.
  draw_cylinder_y(0, 6, 12, 60, 15, 45);
  for (const float x : {-8.5f, 8.5f}) {
    s.push_matrix();
    s.translate(x, 3.5f, 0);
    // The negative end makes these rods run towards +z, from 0 to 40.
    draw_cylinder_z(0, -40, 2.5f, 50, 0, 0);
    s.pop_matrix();
  }
  draw_box(23, 12.5f, 6.5f, -11.5f, 0, T);
  for (const float x : {-8.5f, 8.5f}) draw_cylinder_at(x, 5, T + 3.25f, 55, 2.5f, 50);
  draw_box(23, 16, 8, -11.5f, H - 8, T);
  s.push_matrix();
  s.translate(0, H, T);
  draw_cylinder_z(0, 1, 5, 50, 0, 0);
  s.pop_matrix();
  s.pop_matrix();
}

void build_tilt_cradle_list(int, int variant) {
  const storage::DrawRigSettings& d = storage::draw_rig_settings();
  const float T = d.tilt_to_side, C = d.camera_height;
  ListScope list(variant_id(255, variant));
  set_variant_material(variant);
  DrawSink& s = draw_sink();
  draw_box(20, 16, 5, -10, -8, T - 6);
  for (const float x : {-7.5f, 7.5f}) draw_cylinder_at(x, -4 - C / 2, T - 3.5f, 35, 1.75f, 50);
  // Heights are tied to C so that the parts stack: with C = 20 this clamp and the one below fill y
  // = -19 to -14, and the last plate fills -14 to -10. Its top at -C / 2 centres a body of height
  // C on the origin.
  draw_box(20, 5, 8, -10, -9 - C / 2, T - 10);
  for (const float x : {-7.5f, 7.5f}) {
    s.push_matrix();
    s.translate(x, -6.5f - C / 2, T - 6);
    draw_cylinder_z(0, 30, 1.75f, 50, 0, 0);
    s.pop_matrix();
  }
  draw_box(20, 5, 12, -10, -9 - C / 2, -6);
  draw_box(30, 4, 12, -15, -4 - C / 2, -6);
}

// Records a material and no geometry, so calling the list changes the colour of whatever is drawn
// after it.
void build_roll_colour_list(int, int variant) {
  ListScope list(variant_id(259, variant));
  set_variant_material(variant);
}

// ---- Playing fields ----

void build_soccer_field_list() {
  ListScope list(kFieldList);
  DrawSink& s = draw_sink();
  s.push_matrix();
  set_variant_material(kVariantGreen);
  // Lies 1 below the markings so that the two surfaces do not compete in the depth buffer.
  ground(-5000, 5000, -3500, 3500, -1);
  set_variant_material(kWhite);
  lines(3, {{P{0, 0, -3500}, P{0, 0, 3500}},
            {P{-5000, 0, -3500}, P{5000, 0, -3500}},
            {P{5000, 0, -3500}, P{5000, 0, 3500}},
            {P{5000, 0, 3500}, P{-5000, 0, 3500}},
            {P{-5000, 0, 3500}, P{-5000, 0, -3500}}});
  s.begin(GL_LINES);
  for (int k = 0; k < 30; ++k) {
    // The centre circle is 30 chords of 12 degrees each, at the width of 3 left by the preceding
    // lines() call.
    const float a0 = 2 * kPi * static_cast<float>(k) / 30, a1 = 2 * kPi * static_cast<float>(k + 1) / 30;
    s.vertex(915 * std::cos(a0), 0, 915 * std::sin(a0));
    s.vertex(915 * std::cos(a1), 0, 915 * std::sin(a1));
  }
  s.end();
  for (const float end : {1.0f, -1.0f}) {
    const float g = 5000 * end;
    for (const auto& [depth, half] : {std::array<float, 2>{1650, 2015}, std::array<float, 2>{550, 916}}) {
      // Multiplying by end moves inwards from either goal line: 5000 - 1650 = 3350 on one side and
      // -5000 + 1650 = -3350 on the other.
      const float in = g - end * depth;
      lines(3, {{P{g, 0, -half}, P{in, 0, -half}}, {P{in, 0, -half}, P{in, 0, half}}, {P{in, 0, half}, P{g, 0, half}}});
    }
  }
  // A box grows towards +x from its position, so the second goal starts at -5030 to end at -5000;
  // both frames stand just outside the field.
  for (const float x : {5000.0f, -5030.0f}) {
    set_variant_material(x > 0 ? kVariantRed : kVariantBlue);
    draw_box_at(x, 0, -366, 30, 244, 30);
    draw_box_at(x, 0, 336, 30, 244, 30);
    draw_box_at(x, 244, -366, 30, 30, 732);
  }
  s.pop_matrix();
}

void build_tennis_court_list() {
  ListScope list(kFieldList);
  DrawSink& s = draw_sink();
  s.push_matrix();
  constexpr float base = 1188.72f, service = 640.08f, doubles = 548.64f, singles = 411.48f;
  set_variant_material(kVariantGreen);
  ground(-1901.952f, 1901.952f, -1042.416f, 1042.416f, -1);
  set_variant_material(kWhite);
  lines(5, {{P{-base, 0, doubles}, P{base, 0, doubles}},
            {P{-base, 0, -doubles}, P{base, 0, -doubles}},
            {P{-base, 0, singles}, P{base, 0, singles}},
            {P{-base, 0, -singles}, P{base, 0, -singles}}});
  lines(7.5f, {{P{base, 0, -doubles}, P{base, 0, doubles}}, {P{-base, 0, -doubles}, P{-base, 0, doubles}}});
  lines(5, {{P{service, 0, -singles}, P{service, 0, singles}},
            {P{-service, 0, -singles}, P{-service, 0, singles}},
            {P{-service, 0, 0}, P{service, 0, 0}},
            {P{base, 0, 0}, P{base - 25, 0, 0}},
            {P{-base, 0, 0}, P{-base + 25, 0, 0}}});
  // The net: grey posts and cord, white band and strap, the grey mesh.
  set_variant_material(kVariantNormal);
  // Subtracting half of the 12.192 thickness centres each post on its z.
  for (const float z : {-502.92f, 502.92f}) draw_box_at(-6.096f, 0, z - 6.096f, 12.192f, 91.44f, 12.192f);
  lines(1.2f, {{P{0, 90.44f, -502.92f}, P{0, 90.44f, 502.92f}}});
  set_variant_material(kWhite);
  draw_box_at(-0.5f, 86.44f, -487.832f, 1, 5, 975.665f);
  draw_box_at(-0.5f, 5, 1.25f, 1, 81.44f, 2.5f);
  set_variant_material(kVariantNormal);
  s.line_width(0.2f);
  s.begin(GL_LINES);
  for (int k = 0; k < 12; ++k) {
    // The twelfth line is at 5 + 7.5 * 11 = 87.5, inside the white band that begins at 86.44,
    // where the vertical lines stop.
    const float y = 5 + 7.5f * static_cast<float>(k);
    s.vertex(0, y, -487.832f);
    s.vertex(0, y, 487.832f);
  }
  s.end();
  s.begin(GL_LINES);
  for (int k = 0; k <= 130; ++k) {
    const float z = -487.832f + 7.5f * static_cast<float>(k);
    s.vertex(0, 5, z);
    s.vertex(0, 86.44f, z);
  }
  s.end();
  s.pop_matrix();
}

void build_baseball_field_list() {
  ListScope list(kFieldList);
  DrawSink& s = draw_sink();
  s.push_matrix();
  constexpr float b = 2743.2f;
  // Gives each sector its own centre, since draw_cylinder_y builds around the y axis of the
  // current frame.
  const auto at = [&](float x, float z, auto draw) {
    s.push_matrix();
    s.translate(x, 0, z);
    draw();
    s.pop_matrix();
  };
  set_variant_material(kVariantGreen);
  // Slices 40 to 59 of 80 span 180 to 270 degrees, the quarter towards -x and -z where the field
  // lies, with home at the origin. The layers that follow rise in small steps so that later ones
  // cover earlier ones.
  at(609.6f, 609.6f, [] { draw_cylinder_y(-1, -0.5f, 12801.6f, 80, 40, 60); });
  set_variant_material(14);
  at(91.44f, 91.44f, [] { draw_cylinder_y(-0.5f, 0, 3919.73f, 80, 40, 60); });
  at(-1371.6f, -1371.6f, [] { draw_cylinder_y(-0.5f, 0, 2895.6f, 160, 67, 133); });
  set_variant_material(kVariantGreen);
  // The grass stops 91.44 inside the base lines: 2743.2 - 91.44 = 2651.76.
  ground(-2651.76f, -91.44f, -2651.76f, -91.44f, 0.5f);
  set_variant_material(14);
  draw_cylinder_at(-1371.6f, 0, -1371.6f, 1, 274.32f, 50);
  // At each of these three bases the slice range picks the quarter facing the infield, here 90 to
  // 180 degrees, towards +x and -z.
  at(-b, 0, [] { draw_cylinder_y(1, 1.5f, 396.24f, 80, 20, 40); });
  at(-b, -b, [] { draw_cylinder_y(1, 1.5f, 396.24f, 80, 0, 20); });
  at(0, -b, [] { draw_cylinder_y(1, 1.5f, 396.24f, 80, 60, 80); });
  draw_cylinder_at(0, 0, 0, 1, 396.24f, 80);
  set_variant_material(kVariantNormal);
  lines(1, {{P{0, 3, 0}, P{-b, 3, 0}}, {P{-b, 3, 0}, P{-b, 3, -b}}, {P{-b, 3, -b}, P{0, 3, -b}}, {P{0, 3, -b}, P{0, 3, 0}}});
  set_variant_material(kWhite);
  for (const auto& [x, z] : {std::array<float, 2>{-b, 0}, std::array<float, 2>{-b, -b}, std::array<float, 2>{0, -b}}) {
    draw_box_at(x - 20, 1.5f, z - 20, 40, 5, 40);
  }
  s.push_matrix();
  s.rotate(-45, 0, 1, 0);
  draw_box_at(-20, 1.5f, -20, 40, 5, 40);
  s.pop_matrix();
  // Foul lines from first and third base out to 12192 from home.
  draw_box_at(-12192, 0, -5, 9448.8f, 1, 10);
  draw_box_at(-5, 0, -12192, 10, 1, 9448.8f);
  s.pop_matrix();
}

void build_racetrack_list() {
  const setup::MvirudavaData& d = setup::mvirudava_data();
  const float L = d.straight_length * 100, W = d.track_width * 100, R = d.curve_radius * 100, Pw = d.path_width * 100;
  ListScope list(kFieldList);
  DrawSink& s = draw_sink();
  s.push_matrix();
  set_variant_material(kVariantGreen);
  // The grass reaches two path widths beyond the track on all sides, and its top at y = -1 carries
  // the underside of the straights.
  draw_box(W + 4 * Pw, 1, L + 2 * R + 4 * Pw, -2 * Pw, -2, -R - 2 * Pw);
  set_variant_material(6);
  draw_box(Pw, 1, L, -Pw, -1, 0);
  draw_box(Pw, 1, L, W, -1, 0);
  for (const bool far : {true, false}) {
    std::array<float, 3> inner_prev{}, outer_prev{};
    for (int k = 0; k <= 20; ++k) {
      const float phi = static_cast<float>(k) * kPi / 20;
      // Blends the radius from W / 2 at the ends of the bend, where it must meet the straights, to
      // R at its middle. With W / 2 = 500 and R = 300, 60 degrees gives 300 + 0.5 * 200 = 400.
      const float rho = R + std::fabs(std::cos(phi)) * (W / 2 - R);
      const auto point = [&](float dd) {
        // The near bend is the far one turned by half a circle, so the same corner order faces up
        // on both.
        return far ? std::array<float, 3>{W / 2 + dd * std::cos(phi), 0, L + dd * std::sin(phi)}
                   : std::array<float, 3>{W / 2 - dd * std::cos(phi), 0, -dd * std::sin(phi)};
      };
      const auto inner = point(rho), outer = point(rho + Pw);
      // The first step only supplies the starting edge; 21 points make 20 quads.
      if (k > 0) {
        s.begin(GL_POLYGON);
        s.normal(0, 1, 0);
        for (const auto& q : {inner_prev, inner, outer, outer_prev}) s.vertex(q[0], q[1], q[2]);
        s.end();
      }
      inner_prev = inner;
      outer_prev = outer;
    }
  }
  s.pop_matrix();
}

// On false no list is compiled, and list 300 keeps what an earlier call put there.
bool build_playing_field_list(int field_type) {
  switch (field_type) {
    case 1: build_soccer_field_list(); return true;
    case 2: build_tennis_court_list(); return true;
    case 4: build_baseball_field_list(); return true;
    case 6: build_racetrack_list(); return true;
    default: return false;
  }
}

}  // namespace tavix::rigview
