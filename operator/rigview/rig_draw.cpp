/*
 * Draws one frame of the rig as a chain of matrix moves: a drawer translates and rotates from the
 * base outwards and calls each part's list where the chain stands at that moment.
 * read_rig_frame_inputs gathers the move and job state, and draw_rig_frame picks a drawer by the
 * rig's model and sub type, then adds the waypoints, path and target markers. Axis positions,
 * speeds and limits come from the shared rig_view_model, and part_variant turns them into a part's
 * colour. The drawers may leave the matrix at the end of their chain, so whatever follows starts
 * again from the entry matrix kept one level down the stack.
 */
#include "operator/rigview/rig_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/graphs/targets_window.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/rig_maths.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/storage/config_keys.h"
#include "root/curves/cseg.h"
#include "root/curves/kinematics.h"

namespace tavix::rigview {

namespace {

// Degrees per radian: multiply to go from the angle maths to the rotate calls, divide to go from
// model angles to sin and cos.
constexpr double kDeg = 180.0 / 3.14159265358979323846;

DrawSink& S() { return draw_sink(); }
const RigViewModel& M() { return rig_view_model(); }
const storage::DrawRigSettings& DS() { return storage::draw_rig_settings(); }

// The field holds an axis number and a negative one means the rig lacks that axis; a rig without a
// model has no axes at all.
bool has_axis(const Rigdata& r, std::size_t field) { return r.model() >= 0 && r.i32(field) >= 0; }

// The values go in by position: position, velocity, acceleration, minimum, maximum, then the
// velocity and acceleration limits. Swapping two still compiles but tests the axis against the
// wrong limit, so the helpers below keep this same order.
RoleState track() {
  const RigViewModel& m = M();
  return {m.track_pos, m.track_vel, m.track_acc, m.track_min, m.track_max, m.track_max_vel, m.track_max_acc};
}
RoleState lift() {
  const RigViewModel& m = M();
  return {m.lift_pos, m.lift_vel, m.lift_acc, m.lift_min, m.lift_max, m.lift_max_vel, m.lift_max_acc};
}
RoleState extend() {
  const RigViewModel& m = M();
  return {m.extend_pos, m.extend_vel, m.extend_acc, m.extend_min, m.extend_max, m.extend_max_vel, m.extend_max_acc};
}
RoleState rotate() {
  const RigViewModel& m = M();
  return {m.rotate_pos, m.rotate_vel, m.rotate_acc, m.rotate_min, m.rotate_max, m.rotate_max_vel, m.rotate_max_acc};
}
RoleState outer_arm() {
  const RigViewModel& m = M();
  return {m.outer_arm_pos, m.outer_arm_vel, m.outer_arm_acc, m.outer_arm_min, m.outer_arm_max,
          m.outer_arm_max_vel, m.outer_arm_max_acc};
}
RoleState pan() {
  const RigViewModel& m = M();
  return {m.pan_pos, m.pan_vel, m.pan_acc, m.pan_min, m.pan_max, m.pan_max_vel, m.pan_max_acc};
}
RoleState tilt() {
  const RigViewModel& m = M();
  return {m.tilt_pos, m.tilt_vel, m.tilt_acc, m.tilt_min, m.tilt_max, m.tilt_max_vel, m.tilt_max_acc};
}
RoleState roll() {
  const RigViewModel& m = M();
  return {m.roll_pos, m.roll_vel, m.roll_acc, m.roll_min, m.roll_max, m.roll_max_vel, m.roll_max_acc};
}
// Swaps in the angle really drawn while speeds and limits stay the role's. The copy is taken by
// value, so the model isn't touched.
RoleState with_p(RoleState r, float p) {
  r.p = p;
  return r;
}

// The part in the variant its role's state asks for; a part without a red
// list never takes the red test.
void part(const PartListIds& ids, const RoleState& r, unsigned rule) {
  // With this flag an axis beyond its range goes on to the speed and acceleration tests, so the
  // part can still turn blue or green.
  if (ids.red < 0) rule |= kRuleNoRed;
  call_part_list(ids, part_variant(r, rule));
}
void part(const PartListIds& ids) { call_part_list(ids, kVariantNormal); }

void rot_y(double deg) { S().rotate(static_cast<float>(deg), 0, 1, 0); }
void rot_z(double deg) { S().rotate(static_cast<float>(deg), 0, 0, 1); }
void rot_x(double deg) { S().rotate(static_cast<float>(deg), 1, 0, 0); }
void tr(double x, double y, double z) { S().translate(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)); }

void deck() {
  const RigViewModel& m = M();
  const float d = rig_view_settings().deck_height();
  // The deck reaches 50.1 past both track limits: a track of 0 to 1000 gives a box 1100.2 long
  // starting at -50.1. Its top is at y = 0 and it hangs down by d, which reaches the floor because
  // draw_rig_frame has already moved up by the same height.
  if (d != 0) draw_box((m.track_max - m.track_min) + 2 * 50.1f, d, 121.92f, m.track_min - 50.1f, -d, -60.96f);
}

// The camera body at the camera offsets.
void camera(bool offsets = true) {
  const RigViewModel& m = M();
  // The model's offsets have z upwards while the drawing has y upwards, so y and z change places
  // here.
  if (offsets) tr(m.camera_offset_x, m.camera_offset_z, m.camera_offset_y);
  // The body shows the roll acceleration alone: -12 against a limit of 10 gives green. Roll speed
  // and range aren't tested here.
  call_part_list(part_lists::camera_body, std::fabs(m.roll_acc) > m.roll_max_acc ? kVariantGreen : kVariantNormal);
}

int head_order(const Rigdata& rig) { return rig.i32(rig::kHeadOrderPTR); }

// The head on a neck at height d above the frame.
void neck_head_mount(const Rigdata& rig, double d) {
  const RigViewModel& m = M();
  const int swan = swan_orientation();
  const bool down = rig_view_settings().neck_down == 1;
  if (head_style() == 5) {
    // For swan orientations 1 and 2 this offset cancels the one inside draw_alt_pan_tilt_head
    // (33.2 + 3.0 = 36.2, with the opposite sign), so the tilt axis ends up at the mount height.
    // Change the two together.
    const double o = swan == 2 ? -36.2 : 36.2;
    tr(0, down ? d - 11.5 + o : d + o, 0);
    draw_alt_pan_tilt_head(m.pan_pos, m.tilt_pos);
    // Takes back the last moves of the head, 20 down and 1.6 sideways (30.0 - 7.2 - 8.2 - 13.0),
    // so that the roll turns about the line through the pan and tilt axes.
    tr(0, 20, swan == 2 ? -1.6 : 1.6);
    rot_x(-m.roll_pos);
  } else {
    const double o = swan == 2 ? -21 : 21;
    tr(0, down ? d - 11.5 + o : d + o, 0);
    draw_pan_tilt_roll_head(m.pan_pos, m.tilt_pos, m.roll_pos, head_order(rig));
    // Undoes the -8 that draw_pan_tilt_roll_head leaves in z, bringing the camera back onto the
    // pan axis.
    tr(0, 0, 8);
  }
}

// The arm angle of a lift mechanism: the triangle of the pivot radius P,
// the back length B and the lift l.
double lift_arm_angle(double l, double sign_k) {
  const RigViewModel& m = M();
  const double P = m.lift_pivot_radius, B = m.back_length, C = m.lift_constant, K = m.kink_angle;
  // Law of cosines for the angle between P and B, opposite the lift l: P = 50, B = 120, l = 130
  // gives acos(0) = 90 degrees. The offset C then takes off asin(C / P), 30 degrees for C = 25,
  // leaving 60 before the kink. The result is in radians, and a zero P or B drops its term instead
  // of dividing by zero.
  const double denom = 2 * P * B;
  const double a = denom != 0 ? safe_acos((P * P + B * B - l * l) / denom) : 0.0;
  const double c = P != 0 ? safe_asin(C / P) : 0.0;
  // The sign lets rigs whose kink bends the other way share the formula: the built-in arm passes 1
  // and draw_heldane_rig passes -1.
  return a - (c + sign_k * K);
}
// The ballscrew's angle; a lift of 0 takes angle 0.
double ballscrew_angle(double l) {
  const RigViewModel& m = M();
  const double P = m.lift_pivot_radius, B = m.back_length, C = m.lift_constant;
  // Both values are divisors below. The angle is the one between P and l in the triangle of
  // lift_arm_angle: P = 50, B = 120, l = 130 gives 67.4 degrees, and C = 25 takes off 60, leaving
  // 7.4.
  if (l == 0 || P == 0) return 0.0;
  return safe_acos((P * P + l * l - B * B) / (2 * P * l)) - safe_acos(C / P);
}

// Back to the rig's base frame: the entry matrix with the deck and the turn.
void back_to_base_frame() {
  // The pop drops the chain walked so far, so a caller must have closed its own pushes first. The
  // deck move and the quarter turn have to match those in draw_rig_frame, or parts drawn after
  // this won't meet the rest of the rig.
  S().pop_matrix();
  S().push_matrix();
  tr(0, rig_view_settings().deck_height(), 0);
  rot_y(90);
}

void draw_box_d(double sx, double sy, double sz, double cx, double cy, double cz) {
  draw_box(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz), static_cast<float>(cx),
           static_cast<float>(cy), static_cast<float>(cz));
}

void octahedron_marker(float x, float y, float z, const float ambient[4]) {
  // Swaps the working matrix for a fresh copy of the entry matrix, so x, y and z count from there
  // and not from the previous marker. The moved copy stays on the stack for the next user to pop.
  S().pop_matrix();
  S().push_matrix();
  tr(x, y, z);
  const float diffuse[4] = {0.5f, 0.5f, 0.5f, 0};
  const float zero[4] = {0, 0, 0, 0};
  const float shininess = 0;
  S().material(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  S().material(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  S().material(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
  S().material(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
  draw_octahedron(3);
}

// A point is drawn just when all three coordinates are set; one blank among them would put the
// marker at a meaningless place.
bool not_blank3(const std::array<float, 16>& w, int first) {
  return !is_blank_value(w[first]) && !is_blank_value(w[first + 1]) && !is_blank_value(w[first + 2]);
}

}  // namespace

// Rounding, or a lift the triangle can't reach, can push the cosine just past 1 or -1, where acos
// gives NaN and would spoil the matrix for the rest of the chain. Clamped, 1.0000001 gives an
// angle of 0.
double safe_acos(double x) { return std::acos(x > 1 ? 1 : x < -1 ? -1 : x); }
double safe_asin(double x) { return std::asin(x > 1 ? 1 : x < -1 ? -1 : x); }

// The first match wins: out of range is red, too fast is blue, too much acceleration is green.
// With limits 0 to 100, a position of 105 is red even while speeding. The tests are strict, so an
// axis standing exactly on its limit stays normal.
int part_variant(const RoleState& r, unsigned rule) {
  const bool aware = (rule & kRuleBlankAware) != 0;
  // A blank limit means no limit when the rule asks for it; without the flag the blank's own value
  // would be compared like a real one.
  const bool above = !(aware && is_blank_value(r.max)) && r.p > r.max;
  const bool below = !(aware && is_blank_value(r.min)) && r.p < r.min;
  // For the first stage of a telescopic column: it shows the lower limit and nothing else, while
  // the moving stages show the rest.
  if ((rule & kRuleRedLow) != 0) return below ? kVariantRed : kVariantNormal;
  if ((rule & kRuleNoRed) == 0 && (above || below)) return kVariantRed;
  if ((rule & kRuleLimitsOnly) != 0) return kVariantNormal;
  if (std::fabs(r.v) > r.max_vel) return kVariantBlue;
  if (std::fabs(r.a) > r.max_acc) return kVariantGreen;
  return kVariantNormal;
}

// The reference is the switch itself: writing through it shows (non-zero) or hides the waypoints
// from the next read_rig_frame_inputs on.
int& rig_view_show_waypoints() {
  static int v = 0;
  return v;
}
int& rig_view_show_path() {
  static int v = 0;
  return v;
}

// Step of the path's run parameter, which goes from 0 to 1: 50 segments give 0.02. Without
// segments a move of no length falls back to 0.01; otherwise the step is 0, which draw_rig_frame
// takes as no path.
float path_step(float plot_segs, float move_frames) {
  if (plot_segs > 0) return 1.0f / plot_segs;
  return move_frames == 0 ? 0.01f : 0.0f;
}

RigFrameInputs read_rig_frame_inputs() {
  RigFrameInputs in;
  in.rig = setup::rig_active();
  in.show_waypoints = rig_view_show_waypoints();
  in.show_path = rig_view_show_path();
  in.plot_segs = graphs::targets_state().plot_segs;
  in.move_frames = link::job_move_length();
  const SceneJob job = read_scene_job();
  in.cart_mode = job.cart_mode;
  in.roll_mode = job.roll_mode;
  in.computer_focus = job.focus_mode;
  // Starts at 0, so a call that writes nothing leaves the control off.
  std::int16_t xyz = 0;
  (void)engine::getflag(21, &xyz);
  in.xyz_control = xyz;
  in.ombel = storage::main_settings().Ombel;
  const ViewCamera& c = view_cameras()[static_cast<std::size_t>(current_camera())];
  in.orbit_centre = {c.centre.GetX(), c.centre.GetY(), c.centre.GetZ()};
  // The waypoints are selected one by one only when something of the move
  // is drawn.
  if (in.show_waypoints != 0 || in.show_path != 0) {
    // A non-zero answer means there is no first point. Otherwise the call has also selected that
    // point, which is why the loop below reads before it moves on.
    in.move_empty = link::tio_first_point(0) != 0;
    if (!in.move_empty && in.show_waypoints != 0) {
      do {
        std::array<float, 16> w{};
        for (int i = 0; i < 16; ++i) (void)link::tio_get_waypoint_cart(i, &w[static_cast<std::size_t>(i)]);
        // The point is copied because the next selection replaces what the link calls read. The
        // 10000 in the loop's condition bounds the work should the link never report an end.
        in.waypoints.push_back(w);
      } while (link::tio_next_point(0) == 0 && in.waypoints.size() < 10000);
    }
  }
  // The link answers 0 for success; the callback turns that into true.
  in.run_cart = [](int index, float t, float& out) { return link::tio_get_tt_run_position(index, t, &out) == 0; };
  // The curves are looked up when the callback runs, not when the inputs are read. A curve number
  // out of range, an empty chain or a time without a segment gives 0.
  in.notional = [](int n, float t) {
    const auto& chain = engine::move_state().curves.notional;
    if (n < 0 || n >= static_cast<int>(chain.size()) || chain[static_cast<std::size_t>(n)].empty()) return 0.0f;
    const root::cseg* cache = nullptr;
    const root::cseg* s = root::cseg_find(chain[static_cast<std::size_t>(n)].get(), &cache, t);
    return s != nullptr ? static_cast<float>(root::cseg_eval(s, t)) : 0.0f;
  };
  // Converts a reading from display to internal units: with scales 100 and 1, a reading of 250
  // becomes 2.5. A display scale of 0 would divide by zero and gives 0 instead.
  in.height_metres = [](int axis) {
    const engine::AxisScales sc = engine::axis_scales(axis);
    return sc.display != 0 ? link::tio_get_axis_reading(axis) * sc.internal / sc.display : 0.0f;
  };
  return in;
}

// Reading and drawing are kept apart, so draw_rig_frame can also be handed inputs made elsewhere.
void draw_rig() { draw_rig_frame(read_rig_frame_inputs()); }

void draw_rig_frame(const RigFrameInputs& in) {
  const Rigdata& rig = in.rig;
  const float step = path_step(in.plot_segs, in.move_frames);

  // The orbit centre is in the view's own coordinates, so the cross has its own push and is drawn
  // before the deck height and the turn come in.
  S().push_matrix();
  tr(in.orbit_centre[0], in.orbit_centre[1], in.orbit_centre[2]);
  draw_axis_cross(15);
  S().pop_matrix();

  S().push_matrix();  // the entry matrix E stays below
  // The upper copy is the one the drawers move about. Later steps pop it and push a new one to get
  // back to the entry matrix, so a drawer must leave the stack as deep as it found it.
  S().push_matrix();
  tr(0, rig_view_settings().deck_height(), 0);
  // The rig drawers take x as the direction of the track; this quarter turn fits that to the
  // view's axes.
  rot_y(90);

  const int type = rig.model();
  const int sub = rig.i32(rig::kSubType);
  switch (type) {
    case 0:
      if (sub == 1) draw_sarvik_rig(rig);
      else if (sub == 2) draw_orbek_rig(rig);
      break;
    case 1:
      switch (sub) {
        case 0: draw_builtin_arm_rig(rig); break;
        case 1: draw_heldane_rig(rig); break;
        case 2:
        case 7: draw_orbek_rig(rig); break;
        case 3: draw_lustrel_rig(rig); break;
        case 4: draw_jib_arm_rig(rig); break;
        case 6: draw_sarvik_rig(rig); break;
        default: log_error("Drawing non existant heldane mode kmodel_type %d\n", sub); break;
      }
      break;
    case 2: draw_dolly_column_rig(rig); break;
    case 3: draw_orthogonal_rig(rig); break;
    case 4: draw_head_only_rig(rig); break;
    case 8:
      if (sub == 0) draw_orbek_rig(rig);
      else if (sub == 1) draw_jib_arm_rig(rig);
      else if (sub == 2) draw_lustrel_rig(rig);
      break;
    case 9: draw_multi_head_rig(in); break;
    case 10: draw_hexapod_rig(rig); break;
    case 11: draw_robot_rig(rig); break;
    case 12: draw_turntable_rig(rig); break;
    default: break;  // 5, 6, 7 and the rest: only the markers
  }
  rot_y(-90);

  if (in.show_waypoints != 0) {
    for (const std::array<float, 16>& w : in.waypoints) {
      static constexpr float kBlue[4] = {0, 0, 0.99f, 0};
      static constexpr float kRed[4] = {0.99f, 0, 0, 0};
      static constexpr float kGreen[4] = {0, 0.99f, 0, 0};
      // Waypoints are in metres with z upwards, the view in hundredths with y upwards: (1, 2, 3)
      // is drawn at (-200, 300, -100). Values 0 to 2 are the position, 3 to 5 the target and 9 to
      // 11 the up point; the last two are drawn just in the modes that use them.
      if (not_blank3(w, 0)) octahedron_marker(-w[1] * 100, w[2] * 100, -w[0] * 100, kBlue);
      if ((in.cart_mode == 1 || in.cart_mode == 3) && not_blank3(w, 3))
        octahedron_marker(-w[4] * 100, w[5] * 100, -w[3] * 100, kRed);
      if (in.roll_mode == 3 && not_blank3(w, 9)) octahedron_marker(-w[10] * 100, w[11] * 100, -w[9] * 100, kGreen);
    }
  }

  if (in.show_path != 0 && !in.move_empty && in.run_cart) {
    // The path's vertices are in entry coordinates, so whatever the rig drawer or the waypoint
    // markers left must go first.
    S().pop_matrix();
    S().push_matrix();
    set_material_colour(0, 0, 1, 0);
    const bool target = in.cart_mode == 1 || in.cart_mode == 3;
    const bool up = in.roll_mode == 3;
    std::array<float, 9> prev{};
    // The first read also tells whether there is a path to run. Leaving here has to undo both
    // pushes itself, or the stack would grow with each such frame.
    if (!in.run_cart(0, 0, prev[0])) {
      S().pop_matrix();
      S().pop_matrix();
      return;
    }
    // Packs up to three points into nine values: position in 0 to 2, target in 3 to 5 and up point
    // in 6 to 8, the last from link indices 9 to 11. The first sample passes 1 because its value 0
    // has already been read above.
    auto read = [&](float t, std::array<float, 9>& v, int first) {
      for (int i = first; i < 3; ++i) (void)in.run_cart(i, t, v[static_cast<std::size_t>(i)]);
      if (target)
        for (int i = 3; i < 6; ++i) (void)in.run_cart(i, t, v[static_cast<std::size_t>(i)]);
      if (up)
        for (int i = 0; i < 3; ++i) (void)in.run_cart(9 + i, t, v[static_cast<std::size_t>(6 + i)]);
    };
    read(0, prev, 1);
    // k picks the triple to join: 0, 3 or 6. The axes and the scale of 100 are the same as for the
    // waypoints, so the path runs through their markers.
    auto segment = [](const std::array<float, 9>& a, const std::array<float, 9>& b, int k) {
      S().begin(GL_LINES);
      S().vertex(-a[k + 1] * 100, a[k + 2] * 100, -a[k] * 100);
      S().vertex(-b[k + 1] * 100, b[k + 2] * 100, -b[k] * 100);
      S().end();
    };
    if (step > 0) {
      for (int i = 1;; ++i) {
        // Multiplying by i, instead of adding the step up, keeps rounding from building up over
        // many samples: 4 segments give t = 0.25, 0.5 and 0.75.
        const float t = step * static_cast<float>(i);
        if (!(t < 1)) break;
        std::array<float, 9> now{};
        read(t, now, 0);
        segment(prev, now, 0);
        if (target) segment(prev, now, 3);
        if (up) segment(prev, now, 6);
        prev = now;
      }
    }
  }

  // The current target, up point and camera orientation.
  const std::array<float, 16>& c = rig_view_carts();
  // An exact 0 counts as not set, like a blank, so an unfilled target draws no marker. The carts
  // are already in drawing units and aren't multiplied by 100 as the waypoints are.
  auto usable = [](float v) { return !is_blank_value(v) && v != 0; };
  const float big = type == 9 ? 80.0f : 2.0f;
  if (in.computer_focus != 0 && usable(c[3])) {
    set_part_material(0);
    S().pop_matrix();
    S().push_matrix();
    tr(-c[4], c[5], -c[3]);
    draw_octahedron(big);
  }
  if (in.ombel && usable(c[9])) {
    set_part_material(2);
    S().pop_matrix();
    S().push_matrix();
    tr(-c[10], c[11], -c[9]);
    draw_octahedron(big);
  }
  if (in.computer_focus == 0 && type == 9 && in.xyz_control != 0 && usable(c[3])) {
    set_part_material(4);
    S().pop_matrix();
    S().push_matrix();
    tr(-c[4], c[5], -c[3]);
    draw_octahedron(40);
  }
  if (in.ombel) {
    set_part_material(13);
    S().pop_matrix();
    S().push_matrix();
    // The marker stands off the camera position by (50, 0, 50) turned by the camera's angles, so
    // it swings round as the camera turns. With blank angles the offset stays 0 and it sits on the
    // camera itself.
    Vector3 p(0, 0, 0);
    if (!is_blank_value(c[6])) {
      Quaternion q;
      euler_to_quat(static_cast<float>(c[6] / kDeg), static_cast<float>(c[7] / kDeg), static_cast<float>(c[8] / kDeg), q);
      quat_rotate_inverse(p, q, 50, 0, 50);
    }
    p.Set(p.GetX() + c[0], p.GetY() + c[1], p.GetZ() + c[2]);
    tr(-p.GetY(), p.GetZ(), -p.GetX());
    draw_octahedron(2);
  }
  set_material_colour(0, 0, 0, 0);
  // Drops the working copy and then the entry matrix, leaving the stack as deep as the caller had
  // it.
  S().pop_matrix();
  S().pop_matrix();
}

void draw_pan_tilt_roll_head(float pan_deg, float tilt_deg, float roll_deg, int order) {
  rot_y(pan_deg);
  // The rule without red never looks at the position, so the model's pan state will do even when
  // pan_deg is another head's angle.
  part(part_lists::head_pt, pan(), kRuleNoRed);
  // Goes to the tilt axis, 21 up or, with swan orientation 1, 21 down, and 8 to the side. The side
  // step is still in the matrix on return and callers take it back.
  tr(0, swan_orientation() == 1 ? -21 : 21, -8);
  // The order of the two turns matters: with order 1 the roll carries the tilt, with order 0 the
  // tilt carries the roll. Other values apply no roll.
  if (order == 1) rot_x(-roll_deg);
  rot_z(tilt_deg);
  // The angle handed in is tested, not the model's tilt, so in a rig with several heads each is
  // coloured by its own tilt.
  part(part_lists::head_platform, with_p(tilt(), tilt_deg), kRuleFull);
  if (order == 0) rot_x(-roll_deg);
}

void draw_alt_pan_tilt_head(float pan_deg, float tilt_deg) {
  // Mirrors the offsets for a head mounted the other way up. The drop of 20 before the fourth part
  // is not mirrored, so callers add 20 back whatever the orientation.
  const double s = swan_orientation() == 1 ? -1 : 1;
  rot_y(pan_deg);
  const int pv = part_variant(pan(), kRuleNoRed);
  call_part_list(part_lists::vesk_pan, pv);
  tr(0, 33.2 * s, 30.0 * s);
  call_part_list(part_lists::vesk_tilt1, pv);
  tr(0, 3.0 * s, -7.2 * s);
  call_part_list(part_lists::vesk_tilt2, pv);
  rot_z(tilt_deg);
  const int tv = part_variant(with_p(tilt(), tilt_deg), kRuleFull);
  call_part_list(part_lists::vesk_tilt3, tv);
  tr(0, -20, -8.2 * s);
  call_part_list(part_lists::vesk_tilt4, tv);
  tr(0, 0, -13.0 * s);
  call_part_list(part_lists::vesk_tilt5, tv);
}

void draw_rail_sections(float length, float shift, float height) {
  const RigViewModel& m = M();
  const double travel = static_cast<double>(m.track_max) - m.track_min;
  int n = 0;
  if (travel > 0 && length > 0) {
    const double q = travel / length;
    n = static_cast<int>(std::floor(q));
    // Rounds up to whole sections, with a margin so that a travel of exactly two lengths doesn't
    // gain a third through rounding. A travel of 1000 with sections of 299 gives 3.34, so 4
    // sections.
    if (q - n > 1e-9) ++n;
  }
  double x = 0;
  const int v = part_variant(track(), kRuleFull);
  if (n >= 1) {
    x = m.track_min + length / 2.0 - shift;
    tr(x, 0, 0);
    call_part_list(part_lists::rail, v);
    for (int i = 1; i < n; ++i) {
      tr(length, 0, 0);
      x += length;
      call_part_list(part_lists::rail, v);
    }
  }
  // x is the middle of the last section drawn, so this goes from there to the carriage and up by
  // height. With four sections of 299 from 0, x is 1046.5 and a track position of 200 means a move
  // of -846.5. Callers rely on it: they don't apply the track position themselves.
  tr(m.track_pos - x, height, 0);
}

void draw_orbek_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  const double P = m.lift_pivot_radius, B = m.back_length, C = m.lift_constant, R = m.rail_radius,
               K = m.kink_angle, Z = m.lift_zero, l = m.lift_pos;
  const double beta = m.column_lift_flag == 2 && l != 0 && P != 0
                          ? safe_acos((P * P + l * l - B * B) / (2 * P * l)) - safe_acos(C / P)
                          : 0.0;
  // Length of the lift side of the triangle: its length at the zero lift, plus the travel since.
  // The max keeps a tiny negative from rounding out of the square root.
  const double s = (l - Z) + std::sqrt(std::max(0.0, P * P + B * B - 2 * P * B * std::cos((P != 0 ? safe_asin(C / P) : 0) - K)));
  // The constant terms make the arm level at the zero lift when P is the hypotenuse of C and R: C
  // = 30, R = 40, P = 50 and no kink give 36.87 - 90 + 53.13 = 0 degrees. A longer lift side opens
  // the angle and raises the arm.
  const double alpha = (B * P != 0 ? safe_acos((B * B + P * P - s * s) / (2 * B * P)) : 0) - M_PI / 2 + std::atan2(R, C) + K;
  const double a = alpha * kDeg, b = beta * kDeg;
  deck();
  draw_rail_sections(299, 0, 47.4f);
  part(part_lists::base);
  rot_y(m.rotate_pos);
  part(part_lists::turret, rotate(), kRuleNoRed);
  tr(31.0, 24.6, -28.6);
  rot_z(-b);
  part(part_lists::strut, lift(), kRuleLimitsOnly);
  // The turn must be undone before the offset; in the other order the chain wouldn't return to the
  // turret's frame.
  rot_z(b);
  tr(-31.0, -24.6, 28.6);
  tr(0, 87.1, 0);
  rot_z(a);
  part(part_lists::arm);
  rot_z(-a);
  // The second bar pivots 39.5 above the arm, so the chain levels out, climbs, turns by the same
  // angle, draws and then retraces its steps to the arm's pivot.
  tr(0, 39.5, 0);
  rot_z(a);
  part(part_lists::orbek_parallelogram);
  rot_z(-a);
  tr(0, -39.5, 0);
  rot_z(a);
  tr(m.jib_length, 0, 0);
  // Turning back at the arm's tip keeps the swan neck upright at any arm angle, as the
  // parallelogram does.
  rot_z(-a);
  part(part_lists::orbek_swan_neck);
  const bool down = rig_view_settings().neck_down == 1;
  tr(65.1, down ? -17.0 : 45.0, 0);
  // The constants are the heights already climbed: 47.4 + 87.1 + 45 = 179.5 with the neck up, and
  // 47.4 + 87.1 - 17 - 11.5 = 106 with it down, where neck_head_mount takes the 11.5 off again.
  // With a level arm the head thus sits at arm_pivot_height.
  neck_head_mount(rig, down ? m.arm_pivot_height - 106.0 : m.arm_pivot_height - 179.5);
  camera();
}

void draw_sarvik_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  const double B = m.back_length, C = m.lift_constant, R = m.rail_radius, K = m.kink_angle, Z = m.lift_zero;
  const double h = m.lift_pos - Z + C;
  // Third side of a triangle with sides B and Z, found from the column height h and the sideways
  // distance R. The angles of the arm and the strut both come from it.
  const double r = std::sqrt(h * h + R * R);
  const double alpha = M_PI / 2 - std::atan2(R, h) - (B * r != 0 ? safe_acos((B * B + r * r - Z * Z) / (2 * B * r)) : 0) - K -
                       0.0454230010509491;
  const double gamma = (r * Z != 0 ? safe_acos((r * r + Z * Z - B * B) / (2 * r * Z)) : 0) -
                       (r != 0 ? safe_acos(h / r) : 0) + 0.038773659616708755;
  const double e = m.lift_pos - Z;
  // The limits are compared with the travel from the zero lift, not the raw position, and all
  // three column stages share the result.
  const int cv = e > m.lift_max || e < m.lift_min ? kVariantRed : kVariantNormal;
  deck();
  draw_rail_sections(299, 35.5f, 31.6f);
  part(part_lists::base);
  tr(0, 6.4, 0);
  rot_y(m.rotate_pos);
  part(part_lists::turret, rotate(), kRuleNoRed);
  tr(-22.5, 13.3, 0);
  rot_z(gamma * kDeg);
  part(part_lists::strut);
  rot_z(-gamma * kDeg);
  tr(22.5, -31.85, 0);
  call_part_list(part_lists::column1, cv);
  // The two moving stages take half the travel each: 40 of travel lifts the middle one by 20 and
  // the top one by 40.
  tr(0, e / 2 + 15.9, 0);
  call_part_list(part_lists::column2, cv);
  tr(0, e / 2 + 52.8 + 14.484, 0);
  call_part_list(part_lists::column3, cv);
  tr(0, 4.3, 0);
  part(part_lists::sarvik_arm_ears);
  tr(0, 11.05, 0);
  rot_z(alpha * kDeg);
  part(part_lists::arm);
  rot_z(-alpha * kDeg);
  tr(0, 30, 0);
  rot_z(alpha * kDeg);
  part(part_lists::sarvik_parallel_bars);
  rot_z(-alpha * kDeg);
  tr(0, -30, 0);
  rot_z(alpha * kDeg);
  // The jib's line leans 2.602546 degrees from the arm, the same 0.045423 radians that are added
  // when turning back after the jib length. Both must agree for the front parts to stay upright.
  rot_z(2.602546);
  tr(m.jib_length, 0, 0);
  rot_z(-(alpha + 0.045423) * kDeg);
  part(part_lists::sarvik_parallel_front);
  const bool down = rig_view_settings().neck_down == 1;
  tr(53.2, down ? -4.75 : 39.75, 0);
  part(part_lists::sarvik_swan_neck);
  // As in draw_orbek_rig, the constant sums the heights climbed so far with the column at its
  // zero: 157.734 with the neck up, 101.734 with it down.
  neck_head_mount(rig, down ? m.arm_pivot_height - 101.734 : m.arm_pivot_height - 157.734);
  camera();
}

void draw_dolly_column_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  deck();
  draw_rail_sections(299, 35.5f, 31.6f);
  part(part_lists::dolly_base);
  tr(0, -12.15, 0);
  part(part_lists::column1, lift(), kRuleRedLow);
  // Half of the travel goes into each moving stage. Together with the minimum added before the
  // mount, the heights come to 73.25 + lift_pos, so the 73.25 taken off there puts the head at
  // arm_pivot_height + lift_pos.
  tr(0, (m.lift_pos - m.lift_min) / 2 + 2.2, 0);
  part(part_lists::column2, lift(), kRuleFull);
  tr(0, (m.lift_pos - m.lift_min) / 2 + 51.6, 0);
  part(part_lists::column3, lift(), kRuleFull);
  tr(0, m.lift_min, 0);
  neck_head_mount(rig, m.arm_pivot_height - 73.25);
  camera();
}

void draw_builtin_arm_rig(const Rigdata&) {
  const RigViewModel& m = M();
  const double theta = lift_arm_angle(m.lift_pos, 1) * kDeg;
  const double beta = ballscrew_angle(m.lift_pos) * kDeg;
  part(part_lists::builtin_track, track(), kRuleFull);
  tr(m.track_pos, 0, 0);
  part(part_lists::builtin_carriage);
  rot_y(m.rotate_pos);
  part(part_lists::builtin_turret, rotate(), kRuleNoRed);
  tr(m.lift_pivot_offset, m.outer_arm_top, 0);
  rot_z(theta);
  part(part_lists::builtin_lift_arm);
  tr(m.extend_pos, 0, 0);
  part(part_lists::builtin_extension, extend(), kRuleFull);
  tr(m.jib_length, m.outer_arm_pivot_offset, 0);
  rot_z(m.outer_arm_pos);
  part(part_lists::builtin_outer_arm, outer_arm(), kRuleFull);
  // The pan unit hangs 24.2 below the pivot and the later 24.2 - outer_arm_length completes the
  // drop, so the tilt axis lies a full outer arm length down. The quarter turn is for the pan
  // unit's list alone and is undone after it.
  tr(0, -24.2, 0);
  rot_y(90);
  rot_y(m.pan_pos);
  part(part_lists::builtin_pan_unit, pan(), kRuleNoRed);
  rot_y(-90);
  tr(0, 24.2 - m.outer_arm_length, 0);
  rot_z(m.tilt_pos);
  // This head's tilt unit is drawn half a turn round; the turn is taken out again so that the roll
  // and camera aren't affected.
  if (head_style() == 3) rot_z(180);
  part(part_lists::builtin_tilt_unit, tilt(), kRuleFull);
  if (head_style() == 3) rot_z(-180);
  rot_x(-m.roll_pos);
  camera(false);
  // The ballscrew stands between turret and arm and not at the camera end, so the chain is walked
  // again from the base with the same track position and rotation.
  back_to_base_frame();
  tr(m.track_pos, 0, 0);
  rot_y(m.rotate_pos);
  tr(m.lift_pivot_offset + m.rail_radius, m.outer_arm_top - m.lift_constant, 0);
  rot_z(-beta);
  part(part_lists::builtin_ballscrew, lift(), kRuleLimitsOnly);
}

void draw_heldane_rig(const Rigdata&) {
  const RigViewModel& m = M();
  // With this flag the lift position already is the arm's angle in degrees, so the triangle isn't
  // solved and the strut is drawn in the arm's own frame.
  const bool direct = m.column_lift_flag == 3;
  const double theta = direct ? m.lift_pos : lift_arm_angle(m.lift_pos, -1) * kDeg;
  const double beta = direct ? 0.0 : ballscrew_angle(m.lift_pos) * kDeg;
  deck();
  draw_rail_sections(1200, 0, 0);
  part(part_lists::base);
  part(part_lists::heldane_hydraulic_base);
  rot_y(m.rotate_pos);
  part(part_lists::turret, rotate(), kRuleNoRed);
  tr(m.lift_pivot_offset, m.outer_arm_top, 0);
  rot_z(theta);
  part(part_lists::subarm);
  if (direct) {
    tr(0, -25, 0);
    part(part_lists::strut, lift(), kRuleLimitsOnly);
    tr(0, 25, 0);
  }
  tr(m.jib_length + m.extend_pos, m.outer_arm_pivot_offset, 0);
  part(part_lists::arm, extend(), kRuleFull);
  rot_z(m.outer_arm_pos);
  part(part_lists::outer_arm, outer_arm(), kRuleFull);
  const int pv = part_variant(pan(), kRuleNoRed);
  const int tv = part_variant(tilt(), kRuleFull);
  const float L = m.outer_arm_length;
  // The branches differ in offsets but with the joints at 0 all end L below the pivot with no
  // sideways step left: style 4 gives -14.8 - (L - 83.5) - 64.7 - 4 = -L. The default goes 37.5 -
  // 38.0 + 0.5 = 0 in z and -22.6 + 22.6 = 0 in x. Keep the sums when changing a number, or the
  // camera will sit off the axes.
  switch (head_style()) {
    case 1:
      tr(0, -25.7, 0);
      rot_y(m.pan_pos);
      call_part_list(part_lists::arm_head_pantilt, pv);
      tr(0, 25.7 - L, 0);
      rot_z(m.tilt_pos);
      call_part_list(part_lists::arm_head_roll, tv);
      rot_x(-m.roll_pos);
      break;
    case 4:
      tr(0, -14.8 - (L - 83.5), 0);
      rot_y(m.pan_pos);
      call_part_list(part_lists::arm_head_pantilt, pv);
      tr(0, -64.7, 43.5);
      rot_z(m.tilt_pos);
      call_part_list(part_lists::arm_head_roll, tv);
      tr(-17, 0, -43.5);
      rot_x(-m.roll_pos);
      part(part_lists::arm_head_platform);
      tr(17, -4, 0);
      break;
    case 3:
      tr(0, -25.7, 0);
      rot_y(m.pan_pos);
      call_part_list(part_lists::arm_head_pantilt, pv);
      tr(0, 25.7 - L, 37.5);
      rot_z(m.tilt_pos);
      rot_z(180);
      call_part_list(part_lists::arm_head_roll, tv);
      tr(-22.8, 0, -38.0);
      // The half turns here and above flip the list of the platform; the two turns after it take
      // them out again, leaving just the roll.
      rot_x(180 - m.roll_pos);
      part(part_lists::arm_head_platform);
      rot_x(-180);
      rot_z(-180);
      tr(-22.8, 0, 0.5);
      break;
    default:
      tr(0, -25.7, 0);
      rot_y(m.pan_pos);
      call_part_list(part_lists::arm_head_pantilt, pv);
      tr(0, 25.7 - L, 37.5);
      rot_z(m.tilt_pos);
      call_part_list(part_lists::arm_head_roll, tv);
      tr(-22.6, 0, -38.0);
      rot_x(-m.roll_pos);
      part(part_lists::arm_head_platform);
      tr(22.6, 0, 0.5);
      break;
  }
  camera();
  if (!direct) {
    back_to_base_frame();
    tr(m.track_pos, 0, 0);
    rot_y(m.rotate_pos);
    tr(m.lift_pivot_offset + m.rail_radius, m.outer_arm_top - m.lift_constant, 59.2);
    rot_z(-beta);
    part(part_lists::strut, lift(), kRuleLimitsOnly);
  }
}

void draw_lustrel_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  deck();
  draw_rail_sections(299, 0, 18.9f);
  part(part_lists::base);
  tr(0, 1, 0);
  part(part_lists::column1, lift(), kRuleRedLow);
  tr(0, m.lift_pos / 2, 0);
  part(part_lists::column2, lift(), kRuleFull);
  tr(0, m.lift_pos / 2 + 3.0, 0);
  part(part_lists::column3, lift(), kRuleFull);
  tr(0, 91.8, 0);
  rot_y(m.rotate_pos);
  part(part_lists::column_rotate, rotate(), kRuleBlankAware);
  // The extension is a side branch: the neck is placed from the rotating head's frame, so the
  // matrix is kept and restored round it.
  S().push_matrix();
  tr(-35.0, 13.7, 0);
  // Lays the column lists on their side: their upward y now points along the arm, so the same
  // three stages serve as the extension.
  rot_z(-90);
  part(part_lists::column1, extend(), kRuleRedLow);
  tr(0, m.extend_pos / 2, 0);
  part(part_lists::column2, extend(), kRuleFull);
  tr(0, m.extend_pos / 2 + 3.0, 0);
  part(part_lists::column3, extend(), kRuleFull);
  S().pop_matrix();
  // Together with the heights climbed, the drop of 63.6 below and the 21 down inside the head,
  // this leaves the tilt axis at arm_pivot_height + lift_pos.
  tr(m.jib_length + m.extend_pos - 6.2, m.arm_pivot_height - 91.1 + 21 + 13.75 + 26.25, 0);
  part(part_lists::lustrel_front_neck);
  tr(6.2, -63.6, 0);
  // The head hangs from this neck. It reads the orientation from the shared setting, so the value
  // must be set before the call.
  swan_orientation() = 1;
  draw_pan_tilt_roll_head(m.pan_pos, m.tilt_pos, m.roll_pos, head_order(rig));
  tr(0, 0, 8);
  camera();
}

void draw_jib_arm_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  const double B = m.back_length, Z = m.lift_zero;
  double theta = 0;
  if (m.column_lift_flag == 2 || m.column_lift_flag == 8) {
    // liftmodel is handed hundredths of the view's units, counted from the zero lift, and its
    // result is taken as radians. A lift it can't solve may not be finite, and then the arm is
    // drawn level.
    float l = static_cast<float>((m.lift_pos - Z) * 0.01);
    theta = root::liftmodel(l, nullptr, rig) * kDeg;
    if (!std::isfinite(theta)) theta = 0;
  } else if (m.column_lift_flag == 3) {
    theta = m.lift_pos;
  }
  const double half = (m.extend_max - m.extend_min) / 2.0;
  const double k = half - m.jib_length - m.extend_min;
  part(part_lists::rail, track(), kRuleBlankAware);
  tr(m.track_pos, 0, 0);
  tr(0, 20, 0);
  part(part_lists::base);
  tr(0, -20, 0);
  rot_y(m.rotate_pos);
  tr(0, 100, 0);
  part(part_lists::turret, rotate(), kRuleNoRed);
  tr(0, -100, 0);
  tr(m.lift_pivot_offset, m.arm_pivot_height + m.outer_arm_length - m.outer_arm_pivot_offset, 0);
  rot_z(theta);
  part(part_lists::arm, extend(), kRuleFull);
  draw_box_d(m.jib_length + B + m.extend_min - 40, 25, 15, -B, -12.5, -7.5);
  // The boxes telescope: beyond the minimum extension, the middle one moves half as far as the
  // inner one, so 40 of extension shifts them by 20 and 40.
  draw_box_d(half + 40, 20, 10, (m.extend_pos - m.extend_min) / 2 - k - 60, -10, -5);
  draw_box_d(half + 40, 15, 5, (m.extend_pos - m.extend_min) - k - 40, -7.5, -2.5);
  // The two side boxes slide back by a third of the extension: at 90 they start at -50 - 30 = -80.
  draw_box_d(30, 60, 20, -50 - m.extend_pos / 3.0, -30, 11);
  draw_box_d(30, 60, 20, -50 - m.extend_pos / 3.0, -30, -31);
  tr(m.jib_length + m.extend_pos, 0, 0);
  tr(0, m.outer_arm_pivot_offset, 0);
  // Without an outer arm axis the arm's angle is turned back, so the head hangs upright whatever
  // the lift.
  if (!has_axis(rig, rig::kAxisOuterArm)) rot_z(-theta);
  else rot_z(m.outer_arm_pos);
  draw_cylinder_z(-2.5f, 2.5f, 7.5f, 60, -15, 15);
  draw_box(15, 5, 15, -7.5f, -2.5f, -7.5f);
  // Takes off the whole height gained so far, because draw_head_only_rig adds arm_pivot_height
  // itself. With a level arm the head ends up outer_arm_length below the outer pivot.
  tr(0, -(m.arm_pivot_height + m.outer_arm_length), 0);
  draw_head_only_rig(rig);
}

void draw_head_only_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  if (head_style() == 5) {
    const double o = swan_orientation() == 1 ? -36.2 : 36.2;
    tr(0, m.arm_pivot_height - o, 0);
    draw_alt_pan_tilt_head(m.pan_pos, m.tilt_pos);
    tr(0, 20, DS().head_orientation != 0 ? -1.6 : 1.6);
    rot_x(-m.roll_pos);
  } else {
    // The sign is the opposite of the step to the tilt axis inside the head's drawer, so the tilt
    // axis lies at arm_pivot_height in either orientation.
    const double o = swan_orientation() == 1 ? -21 : 21;
    tr(0, m.arm_pivot_height - o, 0);
    draw_pan_tilt_roll_head(m.pan_pos, m.tilt_pos, m.roll_pos, head_order(rig));
    tr(0, 0, 8);
  }
  camera();
}

void draw_orthogonal_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  part(part_lists::builtin_track, track(), kRuleFull);
  tr(m.track_pos, 0, 0);
  part(part_lists::ortho_carriage);
  rot_y(m.rotate_pos);
  part(part_lists::column_rotate, rotate(), kRuleBlankAware);
  tr(-25, m.ortho_carriage_height, 0);
  const double e = m.lift_pos - m.lift_zero;
  if (has_axis(rig, rig::kAxisLift)) {
    // The column is judged by its travel from the zero lift, so that value replaces the raw
    // position.
    part(part_lists::ortho_lift_column, with_p(lift(), static_cast<float>(e)), kRuleBlankAware);
  } else {
    draw_box_d(25, m.ortho_column_height, 25, -12.5, 0, -12.5);
  }
  // The head's height and the 12.5 taken off here are added back on the way to the tilt axis,
  // which therefore lies at the carriage height plus the column height, less lift_max, plus the
  // travel.
  tr(25, m.ortho_column_height - m.lift_max + e - DS().head_height - 12.5, 0);
  // Turns y to run sideways so that the lateral beam can be drawn along it. The side offset is
  // applied in this frame too and stays in force after the turn back.
  rot_x(90);
  tr(0, -m.camera_side_offset, 0);
  draw_box_d(25, m.lateral_max - m.lateral_min, 25, -12.5, m.lateral_min, -12.5);
  rot_x(-90);
  tr(0, 12.5, -m.lateral_pos);
  rot_y(m.pan_pos);
  part(part_lists::ortho_pan_yoke, pan(), kRuleBlankAware);
  tr(0, DS().head_height, 0);
  rot_z(m.tilt_pos);
  part(part_lists::ortho_tilt_cradle, tilt(), kRuleFull);
  if (has_axis(rig, rig::kAxisRoll)) {
    rot_x(m.roll_pos);
    part(part_lists::ortho_roll_colour, roll(), kRuleFull);
  }
  part(part_lists::camera_body);
}

void multi_head_angles(int head, float& pan_deg, float& tilt_deg) {
  // Held to the eight heads of the tables, so -1 reads the first and 9 the last.
  const auto i = static_cast<std::size_t>(head < 0 ? 0 : head > 7 ? 7 : head);
  pan_deg = M().head_pan_pos[i] + setup::mvirudava_data().pan_offset[i];
  tilt_deg = M().head_tilt_pos[i];
}

void draw_multi_head_rig(const RigFrameInputs& in) {
  const Rigdata& rig = in.rig;
  const RigViewModel& m = M();
  const setup::MvirudavaData& mh = setup::mvirudava_data();
  double h = 0;
  const int height_axis = rig.i32(rig::kMultiHeightAxis);
  // Without a height axis or a callback the plane that the sight lines aim at stays at the floor,
  // h = 0.
  if (height_axis >= 0 && in.height_metres) h = in.height_metres(height_axis);
  const auto& ref = mh.ref_points[0];
  glColor3f(1, 1, 0);
  S().line_width(10);
  S().begin(GL_LINES);
  auto floor_vertex = [](const std::array<float, 3>& p) { S().vertex(p[0] * 100, 0, -p[1] * 100); };
  floor_vertex(ref[0]);
  floor_vertex(ref[1]);
  // Two reference points give a single line; the third closes it to a triangle.
  if (mh.use_point_c != 0) {
    floor_vertex(ref[1]);
    floor_vertex(ref[2]);
    floor_vertex(ref[2]);
    floor_vertex(ref[0]);
  }
  S().end();
  S().line_width(1);
  const float colours[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  for (int k = 0; k < (mh.use_point_c != 0 ? 3 : 2); ++k) {
    set_material_colour(colours[k][0], colours[k][1], colours[k][2], 0);
    const auto& p = ref[static_cast<std::size_t>(k)];
    draw_box(4, 4, 4, p[0] * 100 - 2, -2, -p[1] * 100 - 2);
  }
  set_material_colour(0, 0, 0, 0);
  const double L = rig.f32(rig::kTiltOffPlaneLimit);
  for (int i = 0; i < 8; ++i) {
    const auto& pos = mh.head_position[static_cast<std::size_t>(i)];
    // A blank x marks a head that has no place yet, and it is skipped.
    if (is_blank_value(pos[0])) continue;
    S().push_matrix();
    float pn = 0, tl = 0;
    multi_head_angles(i, pn, tl);
    const double x = pos[0], y = pos[1], z = pos[2];
    const double pr = pn / kDeg, trd = tl / kDeg, lr = L / kDeg;
    S().begin(GL_LINES);
    S().vertex(static_cast<float>(x * 100), static_cast<float>(z * 100), static_cast<float>(-y * 100));
    // Looking down more steeply than L, the sight line ends where it meets the plane at height h:
    // a head 2 m above it at -45 degrees reaches 200 out. Otherwise that point would be very far
    // off or not exist, so the length is fixed by L instead: 400 for the same height and L = 30.
    if (tl < -L) {
      const double t = std::tan(-trd);
      const double r = t != 0 ? (z - h) * 100 / t : 0;
      S().vertex(static_cast<float>(x * 100 + r * std::cos(pr)), static_cast<float>(h * 100),
                 static_cast<float>(-y * 100 - r * std::sin(pr)));
    } else {
      const double sl = std::sin(lr);
      const double D = sl != 0 ? (z - h) * 100 / sl : 0;
      const double rho = D * std::cos(trd);
      S().vertex(static_cast<float>(x * 100 + rho * std::cos(pr)), static_cast<float>(h * 100 + z * 100 + D * std::sin(trd)),
                 static_cast<float>(-y * 100 - rho * std::sin(pr)));
    }
    S().end();
    if (head_style() == 5) {
      tr(x * 100, z * 100 - 36.2, -y * 100);
      draw_alt_pan_tilt_head(pn, tl);
      tr(0, 20, DS().head_orientation != 0 ? -1.6 : 1.6);
      rot_x(-m.roll_pos);
    } else {
      const double o = swan_orientation() == 1 ? -21 : 21;
      tr(x * 100, z * 100 - o, -y * 100);
      draw_pan_tilt_roll_head(pn, tl, m.roll_pos, head_order(rig));
      tr(0, 0, 8);
    }
    camera();
    S().pop_matrix();
  }
  if (mh.field_type != 0 && !is_blank_value(mh.field_rotation)) {
    S().push_matrix();
    tr(mh.field_translation[0] * 100, mh.field_translation[2] * 100, -mh.field_translation[1] * 100);
    rot_y(mh.field_rotation);
    part(part_lists::playing_field);
    S().pop_matrix();
  }
  if (mh.use_track == 1 && in.notional) {
    glColor3f(0.5f, 0.5f, 0.5f);
    S().line_width(3);
    float px = in.notional(26, 0), py = in.notional(27, 0);
    // Fifty lines of 0.02 cover the curve from t = 0 to 1; each starts at the last one's end, so
    // every point is evaluated once.
    for (int k = 1; k <= 50; ++k) {
      const float t = 0.02f * static_cast<float>(k);
      const float nx = in.notional(26, t), ny = in.notional(27, t);
      S().begin(GL_LINES);
      S().vertex(px, 0, py);
      S().vertex(nx, 0, ny);
      S().end();
      px = nx;
      py = ny;
    }
  }
}

void draw_hexapod_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  const std::array<float, 16>& c = rig_view_carts();
  // Takes out draw_rig_frame's quarter turn: this drawer maps its points itself, as (-y, z, -x).
  rot_y(-90);
  if (has_axis(rig, rig::kAxisRotateUnder)) rot_y(m.rotate_under_pos);
  part(part_lists::hexapod_base);
  const double a = c[6] / kDeg, b = c[7] / kDeg, g = c[8] / kDeg;
  // Turns a vector from the platform's frame into the base's. With all three angles 0 it is the
  // identity, and the first angle alone turns x towards y.
  const double M3[3][3] = {
      {std::cos(a) * std::cos(b), -std::sin(a) * std::cos(g) + std::cos(a) * std::sin(g) * std::sin(b),
       -std::sin(a) * std::sin(g) - std::cos(g) * std::cos(a) * std::sin(b)},
      {std::cos(b) * std::sin(a), std::cos(a) * std::cos(g) + std::sin(b) * std::sin(a) * std::sin(g),
       std::cos(a) * std::sin(g) - std::sin(b) * std::sin(a) * std::cos(g)},
      {std::sin(b), -std::cos(b) * std::sin(g), std::cos(b) * std::cos(g)}};
  auto mul = [&](double x, double y, double z, double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = M3[r][0] * x + M3[r][1] * y + M3[r][2] * z;
  };
  double q[3];
  // The carts give the camera's place, not the platform's. Subtracting this turned offset from
  // them finds the platform's pivot, from which the top joints are placed.
  mul(m.camera_offset_x, m.camera_offset_y, m.camera_offset_z + m.hexapod_top_height_from_pivot, q);
  for (std::size_t i = 0; i < 6; ++i) {
    double t[3];
    const auto& tj = m.hexapod_top_joints[i];
    mul(tj[0], tj[1], tj[2], t);
    t[0] += c[0] - q[0];
    t[1] += c[1] - q[1];
    t[2] += c[2] - q[2] - m.base_height;
    const auto& bj = m.hexapod_base_joints[i];
    const double dx = t[0] - bj[0], dy = t[1] - bj[1], dz = t[2] - bj[2];
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    S().begin(GL_LINES);
    S().vertex(-bj[1], bj[2], -bj[0]);
    S().vertex(static_cast<float>(-t[1]), static_cast<float>(t[2]), static_cast<float>(-t[0]));
    S().end();
    S().push_matrix();
    tr(-bj[1], bj[2], -bj[0]);
    // The strut lists run along -z from the base joint. The first turn points them to the top
    // joint's side and the second raises them: with dz equal to rho that is 45 degrees.
    rot_y(std::atan2(dy, dx) * kDeg);
    rot_x(std::atan2(dz, rho) * kDeg);
    const double zero = m.hexapod_strut_length_at_zero;
    int v = kVariantNormal;
    // Strut limits count from the length at zero: with a zero of 100 and a maximum of 20, a length
    // of 121 is red.
    if (len > zero + m.strut_max[i] || len < zero + m.strut_min[i]) v = kVariantRed;
    else if (std::fabs(m.strut_vel[i]) > m.strut_max_vel[i]) v = kVariantGreen;
    else if (std::fabs(m.strut_acc[i]) > m.strut_max_acc[i]) v = kVariantBlue;
    call_part_list(part_lists::hexapod_strut_tube, v);
    // The rod is placed back from the top joint's end, so it slides in the tube as the length
    // changes.
    tr(0, 0, -len);
    part(part_lists::hexapod_strut_rod);
    S().pop_matrix();
  }
  log_info("GlCarts %4.3f %4.3f %4.3f  Pan %4.3f Tilt %4.3f Roll %4.3f\n", c[0], c[1], c[2], c[6], c[7], c[8]);
  tr(-(c[0] - q[0]), (c[2] - q[2]) - m.base_height, -(c[1] - q[1]));
  rot_y(c[6]);
  rot_x(c[7]);
  rot_z(c[8]);
  part(part_lists::hexapod_top);
}

void draw_robot_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  const int sub = rig.i32(rig::kSubType);
  const double w = sub == 1 ? 11.0 : sub == 8 ? 15.8 : sub == 9 || sub == 10 ? 17.0 : sub == 11 ? 29.0 : 5.5;
  if (has_axis(rig, rig::kAxisTrack)) {
    // The rails' height of 16.75 lifts the chain back to where it was, so the robot's base stays
    // level with the deck and the rails lie below it.
    tr(0, -16.75, 0);
    draw_rail_sections(299, 0, 16.75f);
  }
  if (m.base_height != 0) {
    if (robot_stand_compiled()) part(part_lists::robot_stand);
    else draw_box_d(75, m.base_height, 75, -37.5, 0, -37.5);
    tr(0, m.base_height, 0);
  }
  part(part_lists::robot_base);
  tr(0, m.arm_pivot_height, 0);
  rot_y(m.rotate_pos);
  part(part_lists::robot_rotate, rotate(), kRuleNoRed);
  tr(m.lift_pivot_offset, 0, 0);
  rot_z(m.lift_pos);
  part(part_lists::robot_arm1, lift(), kRuleFull);
  tr(m.robot_arm1_length, 0, 0);
  tr(0, 0, -m.robot_arm2_offset);
  rot_z(m.outer_arm_pos);
  part(part_lists::robot_arm2, outer_arm(), kRuleFull);
  rot_y(m.pan_pos);
  {
    const RoleState p = pan();
    // The pan has its own choice of colour: red out of range, then green for the acceleration; its
    // speed isn't shown.
    int v = kVariantNormal;
    if (p.p > p.max || p.p < p.min) v = kVariantRed;
    else if (std::fabs(p.a) > p.max_acc) v = kVariantGreen;
    call_part_list(part_lists::robot_pan, v);
  }
  tr(0, -m.robot_arm2_length, 0);
  rot_z(m.tilt_pos);
  part(part_lists::robot_tilt, tilt(), kRuleFull);
  // The roll part sits w in front of the wrist. The roll turns about x, so the step back after it
  // leaves the wrist's centre in place, and the mount offsets count from there.
  tr(w, 0, 0);
  rot_x(-m.roll_pos);
  if (m.camera_rolls_when_tilting == 1) rot_x(-m.tilt_pos);
  else if (m.camera_rolls_when_tilting == 2) rot_x(m.tilt_pos);
  part(part_lists::robot_roll, roll(), kRuleNoRed);
  tr(-w, 0, 0);
  // Each mount moves to the camera first and then turns it to face the right way, so the offsets
  // are along the flange's axes. Another mount value adds no offset.
  switch (m.robot_camera_mount) {
    case 0: tr(m.optical_offset, m.camera_offset_z, m.camera_offset_y); break;
    case 1:
    case 2:
      tr(0, m.optical_offset, 0);
      tr(m.camera_offset_x, 0, -m.camera_offset_y);
      rot_z(90);
      if (m.robot_camera_mount == 2) rot_x(180);
      break;
    case 3:
      tr(0, 0, -m.optical_offset);
      tr(m.camera_offset_x, m.camera_offset_z, 0);
      rot_y(90);
      break;
    case 4:
      tr(0, 0, m.optical_offset);
      tr(m.camera_offset_x, m.camera_offset_z, 0);
      rot_y(-90);
      break;
    default: break;
  }
  // The mount has already put in the camera offsets; adding them again would shift the body twice.
  camera(false);
}

void draw_turntable_rig(const Rigdata& rig) {
  const RigViewModel& m = M();
  // The turntable stands apart from the moving chain, so its offset and pan must not carry over to
  // the track.
  S().push_matrix();
  part(part_lists::tt_turntable_base);
  tr(40, 0, 0);
  if (has_axis(rig, rig::kAxisMMPan)) rot_y(m.mm_pan_pos);
  part(part_lists::tt_turntable_top);
  S().pop_matrix();
  part(part_lists::tt_track);
  tr(m.track_pos, 0, 0);
  part(part_lists::tt_base);
  tr(m.lift_pivot_offset, 0, 0);
  tr(0, m.arm_pivot_height, 0);
  tr(0, m.lift_pos, 0);
  part(part_lists::tt_lift, lift(), kRuleFull);
  rot_z(m.tilt_pos);
  part(part_lists::tt_tilt, tilt(), kRuleFull);
  tr(m.optical_offset, m.camera_offset_z, m.camera_offset_y);
  part(part_lists::camera_body);
}

}  // namespace tavix::rigview
