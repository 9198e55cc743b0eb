/*
 * Draws the scene cubes with names for picking and turns a drag of a picked handle into a new
 * size, position or turn. A normal draw stores its matrices in the shared cube_drag_view, and
 * drag_scene_cubes hands them to each cube with a picked control, so nothing drags before a first
 * frame. Drag works from the press point and the values saved at its first step. On release,
 * commit_cube_drags copies the dragged cubes into the settings, rebuilds their rotation matrices
 * and ends every drag.
 */
#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/draw_sink.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/storage/config_keys.h"

namespace tavix::rigview {

namespace {

constexpr float kDegToRad = 0.017453292f;

// Corner k (1..8) as fractions of the size along x, y, z.
constexpr std::array<std::array<float, 3>, 9> kCorner{{
    {0, 0, 0},
    {0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1},
    {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1},
}};

float component(const shell::Vector3& v, int axis) {
  return axis == 0 ? v.GetX() : axis == 1 ? v.GetY() : v.GetZ();
}
void set_component(shell::Vector3& v, int axis, float value) {
  if (axis == 0) v.SetX(value);
  else if (axis == 1) v.SetY(value);
  else v.SetZ(value);
}

// The same turn as glRotate about +y, so ToView agrees with what DrawNamed draws. At 90 degrees
// (1, 0, 0) becomes (0, 0, -1).
void rotation_about_y(std::array<float, 16>& m, float theta) {
  m = {};
  const float c = std::cos(theta), s = std::sin(theta);
  // x' = x cos + z sin, z' = -x sin + z cos (columns as GL keeps them).
  m[0] = c;
  m[2] = -s;
  m[5] = 1;
  m[8] = s;
  m[10] = c;
  m[15] = 1;
}

// The results wait in a, b and c because x, y and z are inputs to all three sums. Translation is
// left out, so this suits directions and differences, not placed points.
void apply(const std::array<float, 16>& m, float& x, float& y, float& z) {
  const float a = m[0] * x + m[4] * y + m[8] * z;
  const float b = m[1] * x + m[5] * y + m[9] * z;
  const float c = m[2] * x + m[6] * y + m[10] * z;
  x = a;
  y = b;
  z = c;
}

bool picking() {
  GLint mode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  return mode == GL_SELECT;
}

// In select mode this replaces the top of the name stack, so the caller must have pushed a name
// first.
void load_name(int name) {
  if (picking()) glLoadName(static_cast<GLuint>(name));
}

// The label at a point of the cube's frame, its window depth scaled so it
// stands in front of the cube.
void draw_label(const double point[3], double depth_factor, float value, const GLint viewport[4],
                const double modelview[16], const double projection[16]) {
  // Projecting, scaling the depth and unprojecting keeps the label on the same pixel but nearer: a
  // depth of 0.9 with factor 0.5 becomes 0.45. The matrices passed must be the current ones, since
  // glRasterPos transforms the point by those again.
  double wx = 0, wy = 0, wz = 0;
  if (gluProject(point[0], point[1], point[2], modelview, projection, viewport, &wx, &wy, &wz) != GL_TRUE) return;
  double ox = 0, oy = 0, oz = 0;
  if (gluUnProject(wx, wy, wz * depth_factor, modelview, projection, viewport, &ox, &oy, &oz) != GL_TRUE) return;
  glRasterPos3d(ox, oy, oz);
  gl_print(rig_view_font_small, "%4.3f", static_cast<double>(value));
}

// The three arrows take consecutive names in the order x, y, z, which Drag relies on to find the
// axis. Each rotation is undone so the next arrow starts from the same frame.
void draw_move_arrows(int name) {
  DrawSink& s = draw_sink();
  load_name(name);
  set_material_colour(1, 0, 0, 1);
  draw_axis_arrow();
  load_name(name + 1);
  set_material_colour(0, 1, 0, 1);
  s.rotate(90, 0, 0, 1);
  draw_axis_arrow();
  s.rotate(-90, 0, 0, 1);
  load_name(name + 2);
  set_material_colour(0, 0, 1, 1);
  s.rotate(90, 0, 1, 0);
  draw_axis_arrow();
  s.rotate(-90, 0, 1, 0);
}

void draw_rotation_ring(int name) {
  load_name(name);
  set_material_colour(0, 1, 0, 1);
  draw_sink().line_width(2);
  draw_circle_xz(27.5f);
}

}  // namespace

CubeDragView& cube_drag_view() {
  static CubeDragView v;
  return v;
}

// Zero-filled matrices would turn every vector into zero; an angle of 0 gives the identity.
SceneCube::SceneCube() {
  rotation_about_y(rotation_matrix_, 0);
  rotation_about_y(inverse_matrix_, 0);
}

void SceneCube::SetRotation(float a, float b, float c) {
  rotation_.Set(a, b, c);
  const float theta = a * kDegToRad;
  rotation_about_y(rotation_matrix_, theta);
  rotation_about_y(inverse_matrix_, -theta);
}

void SceneCube::ToView(float& x, float& y, float& z) const { apply(rotation_matrix_, x, y, z); }
void SceneCube::ToLocal(float& x, float& y, float& z) const { apply(inverse_matrix_, x, y, z); }

void SceneCube::EndDrag() {
  moving_ = resizing_ = rotating_ = false;
  picked_control_ = 0;
}

void SceneCube::DrawNamed(int base_name) {
  // Skipped in select mode so that a pick pass cannot replace the frame's matrices. It comes
  // before the visibility test, so even a hidden cube refreshes them.
  if (!picking()) {
    // The frame's matrices, before the cube's placement: what a drag
    // unprojects with.
    CubeDragView& v = cube_drag_view();
    glGetIntegerv(GL_VIEWPORT, v.viewport.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, v.modelview.data());
    glGetDoublev(GL_PROJECTION_MATRIX, v.projection.data());
    v.valid = true;
  }
  if (!visible_) return;
  DrawSink& s = draw_sink();
  float remembered[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, remembered);
  glColor3f(colour_.GetX(), colour_.GetY(), colour_.GetZ());
  set_material_colour(colour_.GetX(), colour_.GetY(), colour_.GetZ(), 0.6f);
  s.push_matrix();
  s.translate(position_.GetX(), position_.GetY(), position_.GetZ());
  // Uses the live angle, not rotation_matrix_, which lags behind while the ring is dragged.
  s.rotate(rotation_.GetX(), 0, 1, 0);
  bool resize_label = false;
  if (selected_) {
    GLint viewport[4] = {0, 0, 0, 0};
    double modelview[16] = {}, projection[16] = {};
    // Read again after the placement, because the label points below are in the cube's own frame.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    s.line_width(2);
    set_material_colour(1, 1, 1, 1);
    load_name(base_name + 1);
    draw_box_outline(size_.GetX(), size_.GetY(), size_.GetZ());
    s.push_matrix();
    set_material_colour(0, 0, 0, 1);
    s.translate(-1.5f, -1.5f, -1.5f);
    for (int k = 1; k <= 8; ++k) {
      // Corner 8 of base 100 gets name 109, which decodes as 109 - 100 - 1 = 8.
      load_name(base_name + 1 + k);
      const auto& f = kCorner[static_cast<std::size_t>(k)];
      const float cx = f[0] * size_.GetX(), cy = f[1] * size_.GetY(), cz = f[2] * size_.GetZ();
      s.translate(cx, cy, cz);
      draw_box_outline(3, 3, 3);
      s.translate(-cx, -cy, -cz);
    }
    load_name(base_name + 10);
    s.line_width(1);
    s.pop_matrix();
    set_material_colour(0, 0, 0, 1);
    if (picked_control_ >= kCubeFirstCorner && picked_control_ <= 8 && resizing_) {
      const auto& f = kCorner[static_cast<std::size_t>(picked_control_)];
      double p[3] = {f[0] * size_.GetX(), f[1] * size_.GetY(), f[2] * size_.GetZ()};
      // Moves the label from the corner to the middle of the edge being resized: for size 40 x 20
      // x 30, corner 5 on x goes from (40, 0, 0) to (20, 0, 0).
      p[drag_axis_] = component(size_, drag_axis_) / 2.0;
      draw_label(p, 0.5, component(size_, drag_axis_), viewport, modelview, projection);
      resize_label = true;
    } else if (moving_ || rotating_) {
      const double p[3] = {size_.GetX() / 2.0, size_.GetY() / 2.0 + 3.0 * size_.GetY() / 4.0, size_.GetZ() / 2.0};
      float value = rotation_.GetX();
      if (moving_) {
        value = component(position_, drag_axis_);
        // Shows the number the settings will hold: commit_cube_drags negates x and z but not y.
        if (drag_axis_ != 1) value = -value;
      }
      draw_label(p, 1.0 / 3.0, value, viewport, modelview, projection);
    }
    s.push_matrix();
    s.translate(size_.GetX() / 2, size_.GetY() / 2 + size_.GetY() / 2 + 10, size_.GetZ() / 2);
    draw_move_arrows(base_name + 11);
    draw_rotation_ring(base_name + 14);
    load_name(base_name + 15);
    s.line_width(1);
    s.pop_matrix();
  }
  if (!resize_label) {
    set_material_colour(colour_.GetX(), colour_.GetY(), colour_.GetZ(), 0.6f);
    draw_box(size_.GetX(), size_.GetY(), size_.GetZ(), 0, 0, 0);
  }
  glColor4fv(remembered);
  s.pop_matrix();
}

bool SceneCube::Drag(int x, int y, const int viewport[4], const double modelview[16], const double projection[16]) {
  const int control = picked_control_;
  const int dxp = x - press_x_, dyp = y - press_y_;
  if (control >= kCubeFirstCorner && control <= 8) {
    if (std::abs(dxp) <= 5 && std::abs(dyp) <= 5) return false;
  } else if (control < kCubeArrowX || control > kCubeRing) {
    return false;
  }
  const double h = viewport[3];
  double p1[3] = {}, p2[3] = {};
  // Window y runs down and GL's runs up, hence h - y. Both points use the pick depth, so their
  // difference is the movement of the picked point itself.
  if (gluUnProject(press_x_, h - press_y_, pick_depth_, modelview, projection, viewport, &p1[0], &p1[1], &p1[2]) !=
          GL_TRUE ||
      gluUnProject(x, h - y, pick_depth_, modelview, projection, viewport, &p2[0], &p2[1], &p2[2]) != GL_TRUE) {
    return false;
  }
  float d[3] = {static_cast<float>(p2[0] - p1[0]), static_cast<float>(p2[1] - p1[1]),
                static_cast<float>(p2[2] - p1[2])};
  ToLocal(d[0], d[1], d[2]);
  // Only the first step saves the values and chooses the axis; later steps keep both, even if the
  // pointer turns another way.
  if (!IsDragging()) {
    saved_size_ = size_;
    saved_position_ = position_;
    saved_rotation_ = rotation_.GetX();
    if (control <= 8) {
      // The axis of the largest local drag; ties go to the later axis.
      int axis = 0;
      for (int i = 1; i < 3; ++i) {
        if (std::fabs(d[i]) >= std::fabs(d[axis])) axis = i;
      }
      drag_axis_ = axis;
      resizing_ = true;
      // A corner on the low side of the axis moves the cube too, so the
      // opposite face stays.
      moving_ = kCorner[static_cast<std::size_t>(control)][static_cast<std::size_t>(axis)] == 0;
    } else if (control == kCubeRing) {
      rotating_ = true;
      drag_axis_ = 2;
    } else {
      moving_ = true;
      drag_axis_ = control - kCubeArrowX;
    }
  }
  // The drag along the axis in the cube's own frame: an outward drag of a
  // face grows the cube whatever its turn.
  float a = d[drag_axis_];
  float v[3] = {0, 0, 0};
  v[drag_axis_] = a;
  // A turn about the vertical leaves y unchanged, so only x and z need turning back to the view.
  if (drag_axis_ != 1) ToView(v[0], v[1], v[2]);
  const float saved = component(saved_size_, drag_axis_);
  if (moving_) {
    position_ = saved_position_;
    position_ += shell::Vector3(v[0], v[1], v[2]);
    // On a low face an inward drag shrinks the cube: width 40 and a = 10 give position +10 and
    // width 30. With width 10 and a = 12 the result would be -2, so the sign stays and the width
    // becomes 22.
    if (resizing_ && saved - a > 0) a = -a;
  }
  // A size that would reach zero or less is not stored, so the last one stays.
  if (resizing_ && saved + a > 0) set_component(size_, drag_axis_, saved + a);
  if (rotating_) {
    const float r = saved_rotation_ + static_cast<float>(dxp);
    // One degree per pixel of sideways movement. The matrices keep the starting turn until the
    // commit calls SetRotation.
    rotation_.SetX(r);
    const float hx = size_.GetX() / 2, hz = size_.GetZ() / 2;
    const float c0 = std::cos(saved_rotation_ * kDegToRad), s0 = std::sin(saved_rotation_ * kDegToRad);
    const float c1 = std::cos(r * kDegToRad), s1 = std::sin(r * kDegToRad);
    // Position is a corner, so it must shift to keep the centre still. With half sizes 20 and 15,
    // a turn from 0 to 90 degrees moves x by 20 - 15 = 5 and z by 15 + 20 = 35.
    position_.SetX(saved_position_.GetX() + (hx * c0 + hz * s0) - (hx * c1 + hz * s1));
    position_.SetZ(saved_position_.GetZ() + (hz * c0 - hx * s0) - (hz * c1 - hx * s1));
    position_.SetY(saved_position_.GetY());
  }
  return true;
}

bool drag_scene_cubes(int x, int y) {
  const CubeDragView& v = cube_drag_view();
  if (!v.valid) return false;
  bool moved = false;
  for (SceneCube& cube : scene_cubes()) {
    if (cube.picked_control() == 0) continue;
    if (cube.Drag(x, y, v.viewport.data(), v.modelview.data(), v.projection.data())) moved = true;
  }
  return moved;
}

bool commit_cube_drags() {
  bool wrote = false;
  std::array<storage::CgCube, 3>& settings = storage::cg_objects_settings().cubes;
  for (std::size_t i = 0; i < 3; ++i) {
    SceneCube& cube = scene_cubes()[i];
    if (cube.IsDragging()) {
      storage::CgCube& c = settings[i];
      c.length = cube.size().GetZ();
      c.width = cube.size().GetX();
      c.height = cube.size().GetY();
      // The inverse of the placement axes: position (3, 54, 5) is stored as x -5, y -3, z 54.
      c.x = -cube.position().GetZ();
      c.y = -cube.position().GetX();
      c.z = cube.position().GetY();
      c.rotate_y = cube.rotation().GetX();
      cube.SetRotation(cube.rotation().GetX(), cube.rotation().GetY(), cube.rotation().GetZ());
      log_level(5, "Cube %d now %g x %g x %g at %g %g %g turned %g\n", static_cast<int>(i),
                static_cast<double>(c.length), static_cast<double>(c.width), static_cast<double>(c.height),
                static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z),
                static_cast<double>(c.rotate_y));
      wrote = true;
    }
  }
  // Runs for undragged cubes too, so a press that never became a drag also loses its picked
  // control.
  for (SceneCube& cube : scene_cubes()) cube.EndDrag();
  return wrote;
}

}  // namespace tavix::rigview
