#pragma once
// The three scene cubes the operator places in the rig view: size,
// position (view frame, y up; the corner with the smallest local
// coordinates), turn about the vertical and shown flag, with a colour and a
// name. A cube draws itself for the frame and for picking (with its
// handles when selected) and follows a left drag of the handle picked:
// a corner resizes (and moves, on a low face), an arrow moves it along its
// axis, the ring turns it about its vertical centre line.
//
// Window thread only.

#include <array>
#include <string>

#include "operator/shell/vector3.h"

namespace tavix::rigview {

// Controls a pick decodes (name - base - 1).
inline constexpr int kCubeBody = -1;         // the body of an unselected cube
inline constexpr int kCubeOutline = 0;
inline constexpr int kCubeFirstCorner = 1;   // .. 8
inline constexpr int kCubeLabel = 9;
inline constexpr int kCubeArrowX = 10;       // 11 y, 12 z
inline constexpr int kCubeRing = 13;
inline constexpr int kCubeSelectedBody = 14;

// The matrices a drag unprojects with: those of the last frame drawn,
// before any cube's placement.
struct CubeDragView {
  std::array<int, 4> viewport{};
  std::array<double, 16> modelview{};
  std::array<double, 16> projection{};
  bool valid = false;
};
CubeDragView& cube_drag_view();

class SceneCube {
 public:
  SceneCube();
  void SetSize(float x, float y, float z) { size_.Set(x, y, z); }
  void SetPosition(float x, float y, float z) { position_.Set(x, y, z); }
  // Degrees about the vertical, then x and z; both matrices are rebuilt
  // from the first.
  void SetRotation(float a, float b, float c);
  void SetVisible(bool on) { visible_ = on; }
  void SetColour(float r, float g, float b) { colour_.Set(r, g, b); }
  void SetName(const std::string& name) { name_ = name; }

  const shell::Vector3& size() const { return size_; }
  const shell::Vector3& position() const { return position_; }
  const shell::Vector3& rotation() const { return rotation_; }
  const shell::Vector3& colour() const { return colour_; }
  bool visible() const { return visible_; }
  const std::string& name() const { return name_; }

  // A vector turned from the cube's frame to the view's, and back, by the
  // matrices of the last SetRotation.
  void ToView(float& x, float& y, float& z) const;
  void ToLocal(float& x, float& y, float& z) const;

  // Picking: a selected cube shows its handles; the picked control (-1 the
  // body of an unselected cube), the press point and the pick depth (0..1)
  // start a drag.
  void Select(bool on) { selected_ = on; }
  bool selected() const { return selected_; }
  void SetPick(int control, int x, int y, float depth) {
    picked_control_ = control;
    press_x_ = x;
    press_y_ = y;
    pick_depth_ = depth;
  }
  int picked_control() const { return picked_control_; }
  int press_x() const { return press_x_; }
  int press_y() const { return press_y_; }
  float pick_depth() const { return pick_depth_; }

  bool IsDragging() const { return moving_ || resizing_ || rotating_; }
  bool moving() const { return moving_; }
  bool resizing() const { return resizing_; }
  bool rotating() const { return rotating_; }
  int drag_axis() const { return drag_axis_; }
  // Clears the drag and the picked control (0).
  void EndDrag();

  // Draws the cube (nothing when hidden) under names from base_name: the
  // body under base_name, or when selected the outline, 8 corner handles,
  // the label, 3 arrows and the ring under base_name + 1 .. + 14 and the
  // body under + 15. The caller has loaded base_name.
  void DrawNamed(int base_name);
  // One step of a left drag to client point (x, y); false when the picked
  // control does not drag (yet). Every step starts from the press point
  // and the values saved at the drag's first step.
  bool Drag(int x, int y, const int viewport[4], const double modelview[16], const double projection[16]);

 private:
  shell::Vector3 size_{1, 1, 1}, saved_size_{1, 1, 1};
  shell::Vector3 position_, saved_position_;
  shell::Vector3 rotation_;
  float saved_rotation_ = 0;
  shell::Vector3 colour_;
  bool visible_ = false;
  std::string name_;
  bool selected_ = false;
  int picked_control_ = -1;
  int press_x_ = 0, press_y_ = 0;
  float pick_depth_ = 0;
  std::array<float, 16> rotation_matrix_{};
  std::array<float, 16> inverse_matrix_{};
  int drag_axis_ = 0;
  bool moving_ = false, resizing_ = false, rotating_ = false;
};

std::array<SceneCube, 3>& scene_cubes();

// The left button's release: every dragged cube written back into its
// element of the CG objects settings (in memory), then every drag ended;
// the selection stays. True when a cube was written.
bool commit_cube_drags();
// A drag step of every cube with the last frame's matrices; true when one
// moved.
bool drag_scene_cubes(int x, int y);

}  // namespace tavix::rigview
