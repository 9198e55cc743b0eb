#pragma once
// The CGI move export: the move is sampled through a narrow move seam,
// converted to the chosen coordinate system, unit and transforms, and
// written as a file of the CGI text formats (and the LightWave target and
// envelope files beside it). Every file is written whole to a temporary file
// and renamed over the old one, so a refused, failed or stopped export
// leaves the earlier file as it was.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cgidata.h"
#include "operator/exchange/cgi_text.h"

namespace tavix::exchange {

struct MoveTiming {
  float fps = 25.0f;
  float start_frame = 0.0f;
  float end_frame = 0.0f;
  float length_frames = 0.0f;
};

struct ExportAxis {
  std::string name;
  bool enabled = true;
  int type_word = 0;
};

// What the export needs of the move engine and the windows. Engine calls
// return the engine status (0 success).
class CgiMoveSource {
 public:
  virtual ~CgiMoveSource() = default;
  virtual bool running() = 0;   // the operator program is in a run state
  virtual int prepare() = 0;    // prepares the move (prepjob with -1)
  virtual MoveTiming timing() = 0;
  virtual int job_flag(int n) = 0;
  virtual std::vector<ExportAxis> axes() = 0;
  virtual int waypoint_count() = 0;
  virtual int waypoint_frame(int n, float& frame) = 0;
  // Slots 0-11 (camera, target, angles in degrees, up point) at a move
  // fraction, as target tracking runs them.
  virtual int sample_carts(float fraction, CartSlot& out) = 0;
  // The same slots where the move's path stands at path fraction `u` (a
  // waypoint's own place), whatever its speed profiles make of the time.
  virtual int sample_path_carts(float u, CartSlot& out) { return sample_carts(u, out); }
  // An axis position at a move fraction, in display units.
  virtual int axis_position(float fraction, int axis, float& value) = 0;
  // The lens value of a sample: the zoom's notional value with a lens
  // column and a zoom axis, else the current focal length (millimetres).
  virtual float lens_value(float fraction, bool lens_column) = 0;
  virtual float lens_focal_mm() = 0;
  virtual std::string lens_name() = 0;  // empty: no lens selected
  virtual std::string job_name() = 0;
  virtual std::array<float, 2> aperture_m() = 0;
  virtual bool imperial() = 0;
  virtual std::string now_text() = 0;  // the C library's calendar text, with "\n"
  // The timecode of the move's start in whole timecode frames, and the
  // timecode frame rate.
  virtual float timecode_start() = 0;
  virtual float timecode_rate() = 0;
  // Xfer times: the move's real-time frames at the transfer rate, less one;
  // and the fraction of the move one real-time frame advances from `fraction`.
  virtual int xfer_frames(float& frames) = 0;
  virtual float xfer_step(float fraction) = 0;
  // The rig's forward kinematics for stored axis positions (display units,
  // in axis order) and a target distance (display length units): slots 0-11.
  virtual int forward_kinematics(const std::vector<float>& axes, float target_distance, CartSlot& out) = 0;
  // Curve exports: waypoint n's velocity of a curve (0-5, or an axis), its
  // horizon roll in degrees (blank when it has none) and an axis's position;
  // the rig's roll axis (-1 none); the number of points of the camera's
  // bezier path and the X Y Z of control point `which` (0 prior, 1 central,
  // 2 next) of a point of path 0 (camera) or 1 (target); the points of the
  // camera (0) or target (1) speed profile as control values 0 and 1 and
  // view angle 1 (radians).
  virtual int waypoint_velocity(int n, int curve, float& value) = 0;
  virtual int waypoint_roll(int n, float& degrees) = 0;
  virtual int waypoint_axis(int n, int axis, float& value) = 0;
  virtual int waypoint_gradient(int n, int axis, float& value) = 0;  // an axis's gradient there
  virtual int roll_axis() = 0;
  virtual int bezier_point_count() = 0;
  virtual int bezier_control(int path, int point, int which, std::array<float, 3>& xyz) = 0;
  virtual int speed_profile(int kind, std::vector<std::array<float, 3>>& points) = 0;
  virtual bool stop_requested() = 0;
  // The FBX export: the iris axis (-1 none) and the "Transfer Speed"
  // setting in frames per second (0: the move's own rate).
  virtual int iris_axis() { return -1; }
  virtual float transfer_speed() { return 0.0f; }
  virtual void error_box(const std::string& text) = 0;
  virtual void warning_box(const std::string& text) = 0;
  virtual void inform_box(const std::string& text) = 0;
};

// The export of the current settings (export_cgi_file without a dialog when
// `dialog` is false). 0 on success, else a non-zero code (a message shown).
int export_cgi_file(CGIdata& cgi, CgiMoveSource& move, const std::filesystem::path& cgi_folder, bool dialog = false);

// The export for the move archiver: axis positions in seconds, sampled 50
// times a second, to the file the caller has named; every other setting as
// it was before.
int export_axes_for_archiver(CGIdata& cgi, CgiMoveSource& move, const std::filesystem::path& cgi_folder);

// One Cartesian row or LightWave key (write_cart_row) for the settings and a
// converted sample, with no extra columns; `timecode` is the SMPTE time
// field. For the table tests.
std::string format_cart_row(const CGIdata& cgi, int type, float fps, float frame, const CartSlot& s,
                            const std::string& timecode = {});
// A timecode "hh:mm:ss:ff" of a count of frames at a frame rate.
std::string timecode_text(double frames, float rate);
// Converts a sampled row for the export (convert_carts_for_export).
void convert_carts_for_export(const CGIdata& cgi, int type, int tracking_mode, CartSlot& s);

}  // namespace tavix::exchange
