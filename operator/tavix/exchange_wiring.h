#pragma once
// The move exchange as the operator program runs it: the CGI import and
// export over the host move engine, and the job store's auto-export.

#include <string>

#include "operator/exchange/cgi_check.h"
#include "operator/exchange/cgi_export.h"
#include "operator/exchange/cgi_import.h"

namespace tavix::shell {
struct MainWindowServices;
}

namespace tavix::app {

// The host move engine behind the exchange's two move seams. Messages go to
// the program's message windows.
class EngineMove final : public exchange::CgiMoveSeam, public exchange::CgiMoveSource {
 public:
  // CgiMoveSeam
  std::vector<std::string> axis_names() override;
  int job_flag(int n) override;
  int set_job_flag(int n, int value) override;
  float job_frame_rate() override;
  int set_move_speed(float fps) override;
  int set_move_length(float frames) override;
  bool current_carts(exchange::CartSlot& out) override;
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
  int add_mimic_segment(int curve, const exchange::CubicSegment& segment) override;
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
  int followed_carts(int waypoint, exchange::CartSlot& out) override;
  bool stop_requested() override;
  bool ask_ok_cancel(const std::string& text) override;
  void error_box(const std::string& text) override;
  void warning_box(const std::string& text) override;
  void inform_box(const std::string& text) override;
  // CgiMoveSource
  bool running() override;
  int prepare() override;
  exchange::MoveTiming timing() override;
  std::vector<exchange::ExportAxis> axes() override;
  int waypoint_count() override;
  int waypoint_frame(int n, float& frame) override;
  int sample_carts(float fraction, exchange::CartSlot& out) override;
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
  int forward_kinematics(const std::vector<float>& axes, float target_distance, exchange::CartSlot& out) override;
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

// The folder a CGI file name without a folder lies in.
std::string cgi_folder();

// Installs the job store's auto-export (JobHooks::cgi_export) and the import
// dialog's services.
void install_exchange();
// The menu commands of the exchange dialogs (CGI Import, the recent CGI files).
void install_exchange_commands();
// The scene-exchange library: its binding at start-up, the version it
// reports and the preview's release at shutdown.
void install_scene_library(shell::MainWindowServices& services);

// The export of the current settings (CGIdata of the settings) and the
// import of the file they name; the entries the exchange dialogs call.
int export_cgi_file(bool dialog);
int import_cgi_file();
// The FBX selection dialog's import of the chosen camera and take.
int import_fbx_move();
// The import dialog opened on a file (a dropped file, a recent CGI file).
void open_cgi_import(const std::string& path);
// The move archiver's export of the current move to the file the settings
// name (its dialog is still to come).
int export_axes_for_archiver();
// The import dialog's Test of the file the settings name.
exchange::CgiTestResult test_cgi_file();

}  // namespace tavix::app
