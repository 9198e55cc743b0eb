#pragma once
// The CGI move import: a checked file becomes the move held by the host move
// engine, one waypoint per kept data line, through a narrow move seam. The
// whole file is read and checked before the move changes; a failure after
// that (an engine status, a stop) puts the previous move, job flags and
// speeds back.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/cgidata.h"
#include "operator/exchange/cgi_fit.h"
#include "operator/exchange/cgi_read.h"

namespace tavix::exchange {

// What the import needs of the move engine and the windows. Each move call
// returns the engine status (0 success) and works on the current waypoint.
class CgiMoveSeam {
 public:
  virtual ~CgiMoveSeam() = default;
  virtual std::vector<std::string> axis_names() = 0;
  virtual int job_flag(int n) = 0;
  virtual int set_job_flag(int n, int value) = 0;  // both copies of the flags
  virtual float job_frame_rate() = 0;
  virtual int set_move_speed(float fps) = 0;  // camera speed and job frame rate
  virtual int set_move_length(float frames) = 0;
  // The rig's current Cartesian values (camera, target, pan) for "Translate to current".
  virtual bool current_carts(CartSlot& out) = 0;
  // Keeps the move, its flags and speeds; restore_move puts them back.
  virtual void keep_move() = 0;
  virtual void restore_move() = 0;
  // Empties the move, leaving one waypoint (current) with the rig's positions.
  virtual int delete_move() = 0;
  virtual int add_waypoint() = 0;  // appended, made current
  virtual int set_time(float frames) = 0;
  virtual int set_cart(int slot, float value) = 0;
  virtual int set_lens(float millimetres) = 0;  // notional lens value
  virtual int set_roll(float degrees) = 0;      // to the horizon or the roll axis, as the rig takes it
  virtual int set_axis(int axis, float value) = 0;  // with notional handling
  virtual int set_target_distance(float metres) = 0;
  // The engine's reverse kinematics over all waypoints ("Master Axes" + 16).
  virtual int reverse_kinematics(int master_axes) = 0;
  // Mimic imports: the rig's current positions into the current waypoint;
  // an axis's display scale (1 when it has none); a cubic segment added to
  // a mimic curve (an axis number, or 256 + a Cartesian slot); a curve's
  // mimic state; the reverse kinematics of a mimic move.
  virtual int store_positions() = 0;
  virtual int select_waypoint(int n) = 0;  // made current
  virtual float axis_display_scale(int axis) = 0;
  virtual int add_mimic_segment(int curve, const CubicSegment& segment) = 0;
  virtual int set_mimic_state(bool cartesian, int n, int state) = 0;
  virtual int reverse_kinematics_on_move() = 0;
  // Curve imports: the run state (a head mode needs the rig gone to first);
  // the roll axis (-1 none) and whether an axis is a master (type word 5);
  // a waypoint inserted before the current one (made current); a curve's
  // velocity at the current waypoint; a point appended to bezier path 0
  // (camera), 1 (target) or 2 (speed); a control point (0 prior, 1 central,
  // 2 next) of a path's point; a point appended to the camera (0) or target
  // (1) velocity profile; Cartesian control switched on.
  virtual int run_state() = 0;
  virtual int roll_axis() = 0;
  virtual bool master_axis(int axis) = 0;
  virtual int insert_waypoint() = 0;
  virtual int set_velocity(int curve, float value) = 0;
  virtual int set_gradient(int axis, float value) = 0;  // an axis's gradient at the current waypoint
  virtual int add_bezier_point(int path) = 0;
  virtual int set_bezier_control(int path, int point, int which, const std::array<float, 3>& xyz) = 0;
  virtual int add_profile_point(int kind, float curve_time, float velocity, float angle_rad) = 0;
  virtual int set_cartesian_control() = 0;
  // The Cartesian values the rig reaches at waypoint n with the axes its
  // reverse kinematics gave (the forward kinematics of those axes): camera
  // 0-2 and target 3-5 in metres, pan, tilt and roll 6-8 in degrees, absent
  // where the rig gives none. Not 0 when the rig's kinematics cannot say.
  virtual int followed_carts(int waypoint, CartSlot& out) = 0;
  virtual bool stop_requested() = 0;
  // A question the operator answers OK (true) or Cancel.
  virtual bool ask_ok_cancel(const std::string& text) = 0;
  virtual void error_box(const std::string& text) = 0;
  virtual void warning_box(const std::string& text) = 0;
  virtual void inform_box(const std::string& text) = 0;
};

// The groups of a mimic import over `count` lines: each group's first
// point is the last point of the group before (line 0 for the first), and
// up to three more lines follow, `granularity` lines apart. `read` says how
// many of them the file holds; the rest are extrapolated.
struct MimicGroup {
  std::array<int, 4> lines{};
  int read = 0;
};
std::vector<MimicGroup> mimic_groups(int count, int granularity);
// Fills the points of a group past `read` (1 to 3 known after the first)
// with the first time step and a constant second difference. A blank value
// makes every point after it blank.
void extrapolate_group(std::array<float, 4>& times, std::array<float, 4>& values, int read);

// Reads a frame-filter file: strictly increasing frame numbers, one a line.
// An empty list when there is none, it cannot be read or it does not increase.
std::vector<long> read_frame_filter(const std::filesystem::path& path, CgiMoveSeam& seam);

// Imports the text of a CGI file (its whole contents) with the settings of
// `cgi`; 1 on success, 0 when refused or failed (the move, flags and speeds
// as they were).
int read_cgi_move(std::string_view text, CGIdata& cgi, CgiMoveSeam& move, const std::vector<long>& frame_filter = {});
// The same for data lines without a header, read with `header`'s settings.
// With `ask_when_not_followed`, a Cartesian move the rig's axes do not
// reproduce is named channel by channel (the most each falls short by)
// and the operator asked whether to take it; Cancel keeps the move as it was.
int read_cgi_move(std::string_view text, const CgiHeader& header, CGIdata& cgi, CgiMoveSeam& move,
                  const std::vector<long>& frame_filter = {}, bool ask_when_not_followed = false);

// Reads the file named by `cgi` whole and imports it; the file-open errors
// are shown as the import entry shows them.
int import_cgi_file(CGIdata& cgi, CgiMoveSeam& move, const std::filesystem::path& cgi_folder,
                    const std::filesystem::path& frame_filter_path = {});

}  // namespace tavix::exchange
