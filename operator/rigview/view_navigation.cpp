/*
 * Turns mouse, wheel and focus events into camera moves, cube picks and view presets. on_mouse
 * tracks the held buttons and dispatches; a press stores its modifiers and start point, and later
 * moves go by that stored state. With Alt the moves orbit, pan or zoom the current camera; without
 * it a left press picks by drawing the cubes in GL's selection mode, and left moves go to the cube
 * drag seam. The handlers change the shared cameras and cubes first and redraw after.
 */
#include "operator/rigview/view_navigation.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/engine_api.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/widget_links.h"

namespace tavix::rigview {

namespace {

constexpr float kPi = 3.1415927f;
// Wheel and zoom drag keep the eye at least this far (cm) from the centre:
// at 0 every later step multiplies 0 and the view could never zoom out.
constexpr float kMinViewDistance = 1.0f;
// Rigdata words of the multi-head rig's playing field.
constexpr std::size_t kFieldPositionField = 388 / 4;  // x, y, z in metres
constexpr std::size_t kFieldHeadingField = 1052 / 4;  // degrees

int rig_type() { return setup::rig_active().model(); }

void keep_distance(ViewCamera& c) {
  // Written as a negated >= so that a NaN distance is also replaced by the minimum.
  if (!(c.distance >= kMinViewDistance)) c.distance = kMinViewDistance;
}

// The fixed presets of the Top, Front and Side view types.
void fixed_preset(ViewCamera& c, int type) {
  switch (type) {
    // SetView takes azimuth before elevation, the reverse of the constructor. The elevation stops
    // 0.0001 short of -pi/2: exactly straight down, the line of sight would be parallel to the
    // default up vector and the look-at would have no defined sideways direction.
    case kViewTop: c.SetView(1.5707964f, -1.5706964f, 600); break;
    case kViewFront: c.SetView(3.1415927f, 0, 600); break;
    case kViewSide: c.SetView(-1.5707964f, 0, 600); break;
    default: break;
  }
}

}  // namespace

// Walks GL's variable-length hit records: a name count, the minimum and maximum depth, then that
// many names. Only the first name is used, which suffices because rig_view_pick keeps the name
// stack one deep.
PickHit nearest_pick_hit(const std::uint32_t* buffer, int words, int hits) {
  PickHit best;
  float nearest = 1000000.0f;
  int at = 0;
  for (int h = 0; h < hits; ++h) {
    if (at + 3 > words) break;
    const auto names = static_cast<int>(buffer[at]);
    // A count too large for int turns negative and ends the reading here, before it can move the
    // index.
    if (names < 0 || at + 3 + names > words) break;
    // GL scales depths to the whole 32-bit range, so dividing by 2^32 brings them back to 0..1.
    // The division is in double because a float cannot hold every 32-bit value.
    const float z1 = static_cast<float>(static_cast<double>(buffer[at + 1]) / 4294967296.0);
    const float z2 = static_cast<float>(static_cast<double>(buffer[at + 2]) / 4294967296.0);
    const int name = names > 0 ? static_cast<int>(buffer[at + 3]) : -1;
    log_level(6, "Hit %d Name %d z1 is %g z2 is %g name %d \n ", h + 1, names, static_cast<double>(z1),
              static_cast<double>(z2), name);
    // Strictly less, so the first of equal depths stays. Records without names are passed over.
    if (names > 0 && z1 < nearest) {
      nearest = z1;
      best.name = name;
      best.depth = z1;
    }
    at += 3 + names;
  }
  return best;
}

int rig_view_pick(int x, int y, bool ctrl) {
  std::array<GLuint, kPickBufferWords> buffer{};
  // GL wants the selection buffer set before selection mode is entered.
  glSelectBuffer(kPickBufferWords, buffer.data());
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  (void)glRenderMode(GL_SELECT);
  glInitNames();
  // glLoadName replaces the top of the name stack and is an error on an empty one, so one entry is
  // pushed for the loop below to overwrite.
  glPushName(0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The pick matrix must come before the perspective: it narrows the view to 8 x 8 pixels around
  // the point. y is flipped because GL counts rows from the bottom.
  gluPickMatrix(x, viewport[3] - y, 8, 8, viewport);
  const storage::DrawRigSettings& ds = storage::draw_rig_settings();
  gluPerspective(current_view_camera().fov, view_aspect(), ds.near_clipping, ds.far_clipping);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const Vector3 &e = view_eye(), &c = view_centre(), &u = view_up();
  gluLookAt(e.GetX(), e.GetY(), e.GetZ(), c.GetX(), c.GetY(), c.GetZ(), u.GetX(), u.GetY(), u.GetZ());
  for (int i = 0; i < 3; ++i) {
    glLoadName(static_cast<GLuint>(i * 100));
    seam::run(rig_view_seams().draw_scene_cube, "RigViewSeams::draw_scene_cube", i, i * 100);
  }
  glPopMatrix();
  glFlush();
  // Leaving selection mode is what returns the hit count; the buffer is read only after this.
  const int hits = glRenderMode(GL_RENDER);
  // A negative count is an overflow: nothing is picked.
  const PickHit hit = hits > 0 ? nearest_pick_hit(buffer.data(), kPickBufferWords, hits) : PickHit{};
  std::array<SceneCube, 3>& cubes = scene_cubes();
  // Deselecting waits until the cubes are drawn, so that a plain click can still hit a handle of a
  // cube that was selected before it.
  if (!ctrl) {
    for (SceneCube& cube : cubes) cube.Select(false);
  }
  if (hit.name >= 0) {
    // Name 115 gives cube 1, control 14; the bare base 100 gives cube 1, control -1, its body
    // while unselected.
    const int cube = hit.name / 100, control = hit.name % 100 - 1;
    log_level(6, "Clicked on cube %d point %d  Number %d\n", cube, control, hit.name);
    if (cube >= 0 && cube < 3) {
      SceneCube& picked = cubes[static_cast<std::size_t>(cube)];
      picked.Select(true);
      picked.SetPick(control, x, y, hit.depth);
    }
  }
  return hit.name;
}

void apply_camera_preset() {
  ViewCamera& c = current_view_camera();
  const int type = current_view_type();
  // The Camera view follows the rig's camera already: only its numbers.
  if (type == kViewCamera) {
    log_info("Rig fov %4.3f, dist %4.3f\n", static_cast<double>(c.fov), static_cast<double>(c.distance));
    return;
  }
  std::array<float, 3> v{};
  for (std::int16_t n = 0; n < 3; ++n) (void)link::tio_get_axis_setting(&n, &v[static_cast<std::size_t>(n)]);
  // Readings are scaled by 100 to centimetres and their axes turned into view axes: (2, 0.5, 1.5)
  // gives the centre (-50, 150, -200). A blank first reading keeps the old centre, but the angles
  // and distance below are still set.
  if (!is_blank_value(v[0])) c.SetCentre(-100 * v[1], 100 * v[2], -100 * v[0]);
  if (type == kViewPerspective) c.SetView(-2.4434612f, -0.43633235f, rig_type() == 1 ? 750.0f : 550.0f);
  else fixed_preset(c, type);
}

void apply_home_preset() {
  ViewCamera& c = current_view_camera();
  const int type = current_view_type();
  if (type == kViewCamera) return;
  c.SetCentre(0, 0, 0);
  if (type != kViewPerspective) {
    fixed_preset(c, type);
    return;
  }
  const int field = multi_head_field_type();
  if (rig_type() == 9 && field != 0) {
    constexpr std::array<float, 7> kFieldDistance{3048, 3657.6f, 2438.4f, 2438.4f, 6096, 4267.2f, 2438.4f};
    // The field type indexes the table directly; one outside 1..6 gets 3048.
    const float distance = field >= 1 && field <= 6 ? kFieldDistance[static_cast<std::size_t>(field)] : 3048.0f;
    const Rigdata& rig = setup::rig_active();
    const Vector3 p = rig_to_view(100 * rig.f32(kFieldPositionField), 100 * rig.f32(kFieldPositionField + 1),
                                  100 * rig.f32(kFieldPositionField + 2));
    c.SetCentre(p.GetX(), p.GetY(), p.GetZ());
    // The heading is turned by 90 degrees and made radians: 30 gives an azimuth of 120 degrees,
    // about 2.094. The elevation is -85 degrees, short of straight down.
    c.SetView((rig.f32(kFieldHeadingField) + 90) * 0.017453292f, -1.4835298f, distance);
    return;
  }
  c.SetView(-2.4434612f, -0.43633235f, 550);
}

// ---- CDrawRig's mouse ----

void CDrawRig::OnLButtonDown(int x, int y, unsigned modifiers) {
  // ZoomDrag scales from press_point and distance_at_press, so both are taken at the press and
  // left alone by the moves.
  last_point = press_point = ui::Point{x, y};
  distance_at_press = current_view_camera().distance;
  alt_at_press = (modifiers & ui::kModAlt) != 0 ? 1 : 0;
  ctrl_at_press = (modifiers & ui::kModControl) != 0 ? 1 : 0;
  if (alt_at_press != 0) return;
  // The window's own context; a view not made (a test) picks in the
  // context current.
  if (created()) {
    Current c = make_current();
    if (!c) return;
    // The viewport is in device pixels: at a ratio of 2, point (100, 50) is picked at (200, 100).
    const double r = device_pixel_ratio();
    (void)rig_view_pick(static_cast<int>(x * r), static_cast<int>(y * r), ctrl_at_press != 0);
    redraw();
    return;
  }
  (void)rig_view_pick(x, y, ctrl_at_press != 0);
}

void CDrawRig::OnMButtonDown(int x, int y, unsigned modifiers) {
  // press_point is left as it is: panning steps from last_point, and a left plus middle zoom
  // scales from the latest left or right press.
  last_point = ui::Point{x, y};
  alt_at_press = (modifiers & ui::kModAlt) != 0 ? 1 : 0;
  ctrl_at_press = (modifiers & ui::kModControl) != 0 ? 1 : 0;
}

void CDrawRig::OnRButtonDown(int x, int y, unsigned modifiers) {
  last_point = press_point = ui::Point{x, y};
  distance_at_press = current_view_camera().distance;
  alt_at_press = (modifiers & ui::kModAlt) != 0 ? 1 : 0;
  ctrl_at_press = (modifiers & ui::kModControl) != 0 ? 1 : 0;
}

void CDrawRig::OnMouseMove(int x, int y, bool left, bool middle, bool right) {
  // Alt as it was at the press decides, so letting go of the key in mid-drag changes nothing. Zoom
  // is tested first, or left plus middle would orbit.
  if (alt_at_press != 0) {
    if (right || (left && middle)) ZoomDrag(x, y);
    else if (left) OrbitDrag(x, y);
    else if (middle) PanDrag(x, y);
    return;
  }
  if (!left) return;
  if (seam::ask(rig_view_seams().drag_scene_cubes, "RigViewSeams::drag_scene_cubes", false, x, y)) redraw();
}

void CDrawRig::OnLButtonUp() {
  seam::run(rig_view_seams().end_cube_drags, "RigViewSeams::end_cube_drags");
  redraw();
}

void CDrawRig::OrbitDrag(int x, int y) {
  const int dx = last_point.x - x, dy = last_point.y - y;
  // The size the mouse moves in (at a pixel ratio of 1 the device size).
  const ui::Size s = created() ? client_size() : ui::Size{client_width, client_height};
  // The full width is one whole turn and the full height half a turn: 320 pixels right in a width
  // of 640 gives -pi. With no size known, the fallbacks work as for 640 x 480.
  const float daz = s.width != 0 ? static_cast<float>(dx) * 2 * kPi / static_cast<float>(s.width)
                                 : static_cast<float>(dx) * kPi / 320;
  const float del = s.height != 0 ? static_cast<float>(dy) * kPi / static_cast<float>(s.height)
                                  : static_cast<float>(dy) * kPi / 480;
  current_view_camera().Orbit(daz, del);
  // Moves on even when Orbit dropped the step, so dragging back raises the eye at once.
  last_point = ui::Point{x, y};
  redraw();
}

void CDrawRig::PanDrag(int x, int y) {
  // Last minus new moves the centre against the mouse, so the scene follows the cursor.
  current_view_camera().Pan(last_point.x - x, last_point.y - y);
  last_point = ui::Point{x, y};
  redraw();
}

void CDrawRig::ZoomDrag(int x, int y) {
  // Widened before multiplying, so the product cannot overflow int.
  const long long p0 = static_cast<long long>(press_point.x) * press_point.y;
  const long long p = static_cast<long long>(x) * y;
  // Only where both products are positive: at the window's edge the press
  // gives nothing to scale by, and above or left of it the root is undefined.
  if (p0 > 0 && p > 0) {
    ViewCamera& c = current_view_camera();
    // Scaled from the distance at the press, not the present one, so returning to the press point
    // restores it. A press at (10, 10) with distance 500, moved to (40, 40), gives sqrt(1600 /
    // 100) = 4 and so 2000.
    c.distance = distance_at_press * static_cast<float>(std::sqrt(static_cast<double>(p) / static_cast<double>(p0)));
    keep_distance(c);
  }
  last_point = ui::Point{x, y};
  redraw();
}

void CDrawRig::WheelZoom(int steps) {
  ViewCamera& c = current_view_camera();
  // Each step is one percent of the present distance: from 550, ten steps out give 605, and ten
  // back in give 544.5, not 550.
  c.distance = c.distance + static_cast<float>(steps) * c.distance / 100;
  keep_distance(c);
  redraw();
}

// A delta of 120 makes ten steps. The division drops the remainder, so a delta of 11 does nothing.
void CDrawRig::OnMouseWheel(int z_delta) { WheelZoom(z_delta / 12); }

void CDrawRig::OnLButtonDblClk() {
  apply_camera_preset();
  redraw();
}

void CDrawRig::OnRButtonDblClk() {
  apply_home_preset();
  redraw();
}

void CDrawRig::OnKillFocus() { (void)widgets::move_axis(-1, 0); }

void CDrawRig::on_mouse(const ui::MouseEvent& e) {
  const int x = e.pos.x, y = e.pos.y;
  // The second press of a double click counts as a press, so the button is held until its release.
  const bool press = e.action == ui::MouseAction::Press || e.action == ui::MouseAction::DoubleClick;
  if (press || e.action == ui::MouseAction::Release) {
    bool& held = e.button == ui::MouseButton::Left     ? left_down_
                 : e.button == ui::MouseButton::Middle ? middle_down_
                                                       : right_down_;
    // The choice above falls through to the right button's flag, so an event with no button must
    // not write it.
    if (e.button != ui::MouseButton::None) held = press;
  }
  switch (e.action) {
    case ui::MouseAction::Press:
      if (e.button == ui::MouseButton::Left) OnLButtonDown(x, y, e.modifiers);
      else if (e.button == ui::MouseButton::Middle) OnMButtonDown(x, y, e.modifiers);
      else if (e.button == ui::MouseButton::Right) OnRButtonDown(x, y, e.modifiers);
      break;
    case ui::MouseAction::DoubleClick:
      if (e.button == ui::MouseButton::Left) OnLButtonDblClk();
      else if (e.button == ui::MouseButton::Right) OnRButtonDblClk();
      break;
    case ui::MouseAction::Release:
      if (e.button == ui::MouseButton::Left) OnLButtonUp();
      break;
    // Uses the flags kept here, which on_focus clears, so a move after losing focus drags nothing
    // until a new press.
    case ui::MouseAction::Move: OnMouseMove(x, y, left_down_, middle_down_, right_down_); break;
    case ui::MouseAction::Leave: break;
  }
  e.consumed = true;
}

void CDrawRig::on_wheel(const ui::WheelEvent& e) {
  OnMouseWheel(e.delta);
  e.consumed = true;
}

void CDrawRig::on_focus(bool gained) {
  if (gained) return;
  // A drag whose release goes elsewhere must not go on steering the view.
  left_down_ = middle_down_ = right_down_ = false;
  OnKillFocus();
}

}  // namespace tavix::rigview
