#pragma once
// One frame of the rig view: the projection and eye of the current view
// type, two lights, the floor grid, the rig, the scene cubes, the imported
// and FBX models, the camera's arrows and its frustum with the ground-glass
// lines, the line to the target and the text overlay; and the choice of
// view type, in which "Camera" looks through the rig's camera.
//
// Points of the rig's frame (z up; metres in the controller, cm here) are
// drawn at view coordinates (-y, z, -x): the view's y is up.
//
// Window thread; GL only while the view's context is current.

#include <array>
#include <string>

#include "operator/rigview/rig_maths.h"

namespace tavix::rigview {

// The view's camera values (live or at a move time): 0..2 camera x, y, z
// and 3..5 target x, y, z (cm, rig frame); 6..8 pan, tilt, roll (degrees);
// 9..11 up point (cm); 12..15 kept.
std::array<float, 16>& rig_view_carts();

// The look-at of the last frame drawn, for picking.
Vector3& view_eye();
Vector3& view_centre();
Vector3& view_up();

// What the frame reads of the job beside the model and the settings.
struct SceneJob {
  float current_frame = 0;
  float play_from_frame = 0;
  float frame_rate = 25;      // the job's camera speed
  float transfer_speed = 24;  // "Transfer Speed"
  int frame_display = 0;      // 4: time code
  int roll_mode = 0;          // 3: the roll follows an up point
  int cart_mode = 0;          // 1 camera and target, 2 camera with pan, tilt, roll
  int focus_mode = 0;         // non-zero: the move controls focus
  std::string export_file_name;
  int mm_pan_axis = -1;       // the model mover's pan axis, -1 none
  Vector3 mm_position;        // metres, rig frame
};
SceneJob read_scene_job();

// A rig-frame point (any unit) in view coordinates.
inline Vector3 rig_to_view(float x, float y, float z) { return {-y, z, -x}; }

// Vertical field of view (degrees) of the camera view for a gate in mm:
// 2.5 % wider than the gate, widened to the gate's width in a view
// narrower than the gate; 0.5 rad x 1.025 without a gate or focal length.
float camera_view_fov_for(float focal_length_mm, float gate_height_mm, float gate_width_mm, float aspect);
// The same with the model's focal length and the view's aspect.
float camera_view_fov(float focal_length, float gate_height_mm, float gate_width_mm);
// Aperture width and height (mm) of the ground-glass format in use.
std::array<float, 2> ground_glass_gate_mm();

// Three rectangles of four corners: aperture (0..3), inner frame lines
// (4..7), outer frame lines (8..11); a frame rectangle whose first
// coordinate is 0 is absent. Centimetres once initialised.
struct GateOutline {
  std::array<float, 36> v{};
  void Init(float aw, float ah, float ow, float oh, float iw, float ih);
  void InitScaled(const std::array<float, 7>& row, float scale);
  void SetDepth(float z);
  void Scale(float factor);
  void Transform(const Matrix4& m);
  // The aperture in black and each present frame in grey, as lines.
  void Draw() const;
  bool inner_present() const { return v[12] != 0; }
  bool outer_present() const { return v[24] != 0; }
};
// Black lines: far aperture, near aperture and the four edges between.
void draw_frustum_edges(const GateOutline& near_outline, const GateOutline& far_outline);

// How far the far outline is scaled from the gate at the focal length:
// to the plane in focus when the move controls focus and it lies strictly
// between the focal length and the far clip, else to 0.85 x the far clip.
// `focus_plane_cm` is asked only in the first case.
template <typename F>
float far_outline_scale(float focal_length_mm, float focus_distance_cm, bool focus_control, float far_clip,
                        F&& focus_plane_cm) {
  const float f_cm = focal_length_mm * 0.1f;
  if (focus_control && f_cm < focus_distance_cm && focus_distance_cm < far_clip) return focus_plane_cm() / f_cm;
  return far_clip / f_cm * 0.85f;
}

// The overlay's texts. Time code when frame_display is 4: frames per
// second the transfer speed, else the frame rate; nothing divides by 0.
std::string frame_count_text(float current_frame, float frame_rate, float transfer_speed, int frame_display);
// Cartesian values for cart_mode 1 or 2; empty for any other mode.
std::string xyz_text(int cart_mode, const std::array<float, 16>& carts);
// The export name cut at 255 characters, or "Name file in CGI Export".
std::string file_name_text(const std::string& name);

// The camera's pose in the view: translated to the camera point, turned by
// the azimuth about y, the elevation about x, then the roll about z
// (degrees), OpenGL order.
Matrix4 camera_pose_matrix(const Vector3& position, float azimuth_deg, float elevation_deg, float roll_deg);
// The Camera view's up vector: (0, 1, 0) turned by the same three angles.
Vector3 camera_view_up(float azimuth_deg, float elevation_deg, float roll_deg);

// The frustum, the ground-glass lines of the Camera view and the text
// overlay, for the camera pose M (client size for the text corner).
void draw_camera_frustum(const Matrix4& m, int width, int height);
// A line 20 long along x and a cone of 20 facets to x = 35.
void draw_axis_arrow();

// One frame into the current context, client size in device pixels;
// swaps the buffers.
void draw_rig_scene(int width, int height);
// The "Through " choice: makes that type's camera current (the Camera
// type's set from the live camera) and repaints.
int select_view_type(int view_type);

}  // namespace tavix::rigview
