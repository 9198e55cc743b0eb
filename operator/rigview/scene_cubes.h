#pragma once
// The three scene cubes the operator places in the rig view: size,
// position (view frame, y up), turn and shown flag, with a colour and a
// name. What draws, picks and drags them lives with the scene objects.
//
// Window thread only.

#include <array>
#include <string>

#include "operator/shell/vector3.h"

namespace tavix::rigview {

class SceneCube {
 public:
  void SetSize(float x, float y, float z) { size_.Set(x, y, z); }
  void SetPosition(float x, float y, float z) { position_.Set(x, y, z); }
  // Degrees about the vertical, then x and z.
  void SetRotation(float a, float b, float c) { rotation_.Set(a, b, c); }
  void SetVisible(bool on) { visible_ = on; }
  void SetColour(float r, float g, float b) { colour_.Set(r, g, b); }
  void SetName(const std::string& name) { name_ = name; }

  const shell::Vector3& size() const { return size_; }
  const shell::Vector3& position() const { return position_; }
  const shell::Vector3& rotation() const { return rotation_; }
  const shell::Vector3& colour() const { return colour_; }
  bool visible() const { return visible_; }
  const std::string& name() const { return name_; }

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

 private:
  shell::Vector3 size_, position_, rotation_, colour_;
  bool visible_ = false;
  std::string name_;
  bool selected_ = false;
  int picked_control_ = -1;
  int press_x_ = 0, press_y_ = 0;
  float pick_depth_ = 0;
};

std::array<SceneCube, 3>& scene_cubes();

}  // namespace tavix::rigview
