#pragma once
// The host move engine behind the move exchange's two seams: what a CGI or
// FBX import writes into the move and what an export reads out of it.
// Messages go to the program's message windows. Window thread.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "operator/exchange/cgi_export.h"
#include "operator/exchange/cgi_import.h"

namespace tavix::exchange {

// The axes the program shows: the soft axes, within the engine's and the
// axis table's.
int soft_axis_count();

// The host move engine behind the exchange's two move seams. Messages go to
// the program's message windows.
class EngineMove final : public CgiMoveSeam, public CgiMoveSource {
 public:
  // CgiMoveSeam
  std::vector<std::string> axis_names() override;
  int job_flag(int n) override;
  int set_job_flag(int n, int value) override;
  float job_frame_rate() override;
  int set_move_speed(float fps) override;
  int set_move_length(float frames) override;
  bool current_carts(CartSlot& out) override;
  void keep_move() override;
  void restore_move() override;
  int delete_move() override;
  int add_waypoint() override;
  int set_time(float frames) override;
  int set_cart(int slot, float value) override;
  int set_lens(float millimetres) override;
  int set_roll(float degrees) override;
  int set_axis(int axis, float value) override;
  int set_target_distance(float metres) override;
  int reverse_kinematics(int master_axes) override;
  int store_positions() override;
  int select_waypoint(int n) override;
  float axis_display_scale(int axis) override;
  int add_mimic_segment(int curve, const CubicSegment& segment) override;
  int set_mimic_state(bool cartesian, int n, int state) override;
  int reverse_kinematics_on_move() override;
  int run_state() override;
  int roll_axis() override;
  bool master_axis(int axis) override;
  int insert_waypoint() override;
  int set_velocity(int curve, float value) override;
  int set_gradient(int axis, float value) override;
  int add_bezier_point(int path) override;
  int set_bezier_control(int path, int point, int which, const std::array<float, 3>& xyz) override;
  int add_profile_point(int kind, float curve_time, float velocity, float angle_rad) override;
  int set_cartesian_control() override;
  int followed_carts(int waypoint, CartSlot& out) override;
  bool stop_requested() override;
  bool ask_ok_cancel(const std::string& text) override;
  void error_box(const std::string& text) override;
  void warning_box(const std::string& text) override;
  void inform_box(const std::string& text) override;
  // CgiMoveSource
  bool running() override;
  int prepare() override;
  MoveTiming timing() override;
  std::vector<ExportAxis> axes() override;
  int waypoint_count() override;
  int waypoint_frame(int n, float& frame) override;
  int sample_carts(float fraction, CartSlot& out) override;
  int sample_path_carts(float u, CartSlot& out) override;
  int axis_position(float fraction, int axis, float& value) override;
  float lens_value(float fraction, bool lens_column) override;
  float lens_focal_mm() override;
  std::string lens_name() override;
  std::string job_name() override;
  std::array<float, 2> aperture_m() override;
  bool imperial() override;
  std::string now_text() override;
  float timecode_start() override;
  float timecode_rate() override;
  int iris_axis() override;
  float transfer_speed() override;
  int xfer_frames(float& frames) override;
  float xfer_step(float fraction) override;
  int forward_kinematics(const std::vector<float>& axes, float target_distance, CartSlot& out) override;
  int waypoint_velocity(int n, int curve, float& value) override;
  int waypoint_roll(int n, float& degrees) override;
  int waypoint_axis(int n, int axis, float& value) override;
  int waypoint_gradient(int n, int axis, float& value) override;
  int bezier_point_count() override;
  int bezier_control(int path, int point, int which, std::array<float, 3>& xyz) override;
  int speed_profile(int kind, std::vector<std::array<float, 3>>& points) override;

 private:
  struct Kept;
  std::shared_ptr<Kept> kept_;
  // Points appended so far to the camera, target and up paths and to the
  // camera and target velocity profiles.
  std::array<int, 5> appended_{};
};

}  // namespace tavix::exchange
