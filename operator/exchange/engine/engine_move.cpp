/*
 * Connects the import and export of move files to the move engine, the job record and the axis and
 * lens tables. An import keeps the present move, clears it, adds waypoints and fills the selected
 * one with times, Cartesian values and axis positions; if it fails, the kept move can be put back.
 * An export reads the waypoints back or samples the move at fractions of its length. Many calls
 * act on whichever waypoint, axis or path point the engine has selected, so the order of calls
 * matters and a read can move the selection. Status results are 0 on success and pass the engine's
 * code on otherwise.
 */
#include "operator/exchange/engine/engine_move.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_duration.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/notional_values.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/run_carts.h"
#include "operator/moveengine/run_positions.h"
#include "operator/moveengine/speed_profiles.h"
#include "operator/moveengine/store_positions.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "common/engine_error.h"
#include "operator/link/engine_adapters.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"

#include "operator/moveengine/move_records.h"

namespace tavix::exchange {


namespace {

// The engine calls take 16-bit numbers. The value is narrowed without a range check, so it must
// already fit.
std::int16_t i16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

// The axes a move file carries: the job's own (the soft axes, when set), not
// the engine's whole table.
int soft_axis_count() {
  const int soft = storage::main_settings().SoftAxes;
  const int n = soft > 0 ? std::min<int>(engine::move_state().naxes, soft) : engine::move_state().naxes;
  // The record count is the last limit, so any axis below the result can index the records. With
  // 12 engine axes, 8 soft axes and 10 records the result is 8; with no soft axes set it is 10.
  return std::max(0, std::min<int>(n, static_cast<int>(shell::axis_tables().records.size())));
}

// What restore_move needs to undo an import: the waypoint image, plus the flags and speeds that
// are held outside it and copied back separately.
struct EngineMove::Kept {
  jobs::JobImage image;
  std::array<std::int16_t, engine::kJobFlags> flags{};
  std::array<float, 2> camspeed{};
  float move_length = 0.0f;
  float move_speed = 0.0f, camera_speed = 0.0f;  // the job's, frames per second
};

// The position in the result is the axis number, so an axis whose name is empty still gets an
// entry.
std::vector<std::string> EngineMove::axis_names() {
  std::vector<std::string> out;
  const auto& recs = shell::axis_tables().records;
  for (int a = 0; a < soft_axis_count(); ++a) {
    const Axisdata& r = recs[static_cast<std::size_t>(a)];
    // A name is text of one line: the defaults' line feed and trailing
    // blanks are no part of it.
    std::string name;
    // The name array may be filled to its last byte without a terminator, so its length is bounded
    // by its size.
    for (char c : std::string_view(r.name.data(), strnlen(r.name.data(), r.name.size()))) {
      // The cast matters where char is signed: bytes above 0x7F would compare as negative and be
      // dropped with the control characters.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back(std::move(name));
  }
  return out;
}

// A flag that cannot be read counts as 0, so callers see it as switched off.
int EngineMove::job_flag(int n) {
  std::int16_t v = 0;
  return engine::getflag(i16(n), &v) == 0 ? v : 0;
}
int EngineMove::set_job_flag(int n, int value) { return link::tio_set_flag(n, value); }
// Falls back to 25 when the engine holds no positive speed, so callers can divide by the result.
float EngineMove::job_frame_rate() {
  const float fps = engine::move_state().camspeed[0];
  return fps > 0 ? fps : 25.0f;
}
int EngineMove::set_move_speed(float fps) {
  // The engine is told first; if it refuses the speed, the job record keeps its old values and the
  // two do not drift apart.
  if (int s = link::tio_set_camera_speed(0, fps); s != 0) return s;
  // The job's camera speed and frame rate, which the run prepares with and
  // the editor's speed fields show.
  jobs::JobRecord& job = jobs::job_state().job;
  job.set_f32(jobs::jobf::kCameraSpeed, fps);
  job.set_f32(jobs::jobf::kMoveSpeed, fps);
  return 0;
}
// Changes the job record only; no engine call is made.
int EngineMove::set_move_length(float frames) {
  jobs::job_state().job.set_f32(jobs::jobf::kMoveLength, frames);
  return 0;
}
bool EngineMove::current_carts(exchange::CartSlot& out) {
  // The controller's Cartesian values of the rig where it stands (metres,
  // angles in degrees).
  std::array<float, 24> carts{};
  std::array<float, 32> notional{};
  // The values are read only after the initialisation has succeeded. On failure the caller's slots
  // are left untouched.
  if (link::ctl_init_xyz(0) != 0 || link::ctl_get_cart_values(carts.data(), notional.data()) != 0) return false;
  for (std::size_t i = 0; i < carts.size() && i < out.size(); ++i) out[i] = carts[i];
  return true;
}

// Must run before delete_move, while the move is still in the engine. A second call replaces the
// earlier snapshot.
void EngineMove::keep_move() {
  kept_ = std::make_shared<Kept>();
  kept_->image = jobs::gather_job_image(true);
  kept_->flags = engine::move_state().jobflags;
  kept_->camspeed = engine::move_state().camspeed;
  kept_->move_length = jobs::job_state().job.f32(jobs::jobf::kMoveLength);
  kept_->move_speed = jobs::job_state().job.f32(jobs::jobf::kMoveSpeed);
  kept_->camera_speed = jobs::job_state().job.f32(jobs::jobf::kCameraSpeed);
}

void EngineMove::restore_move() {
  if (!kept_) return;
  engine::MoveState& m = engine::move_state();
  // The new waypoints are cleared before the kept ones are applied; if clearing fails, nothing is
  // applied. Either failure is logged, and the flags and speeds below are still put back.
  if (engine::clearjob() != 0 || jobs::apply_waypoints(kept_->image) != 0)
    log_error("CGI import: the earlier move could not be put back\n");
  // Copied after the waypoints, so whatever clearing and applying did to the flags and speeds is
  // overwritten.
  m.jobflags = kept_->flags;
  m.camspeed = kept_->camspeed;
  jobs::job_state().job.set_f32(jobs::jobf::kMoveLength, kept_->move_length);
  jobs::job_state().job.set_f32(jobs::jobf::kMoveSpeed, kept_->move_speed);
  jobs::job_state().job.set_f32(jobs::jobf::kCameraSpeed, kept_->camera_speed);
  // The snapshot serves once; a second restore finds none and leaves the move alone.
  kept_.reset();
}

// Leaves a move with one fresh, stored waypoint rather than an empty one, so the setters that
// follow have a waypoint to work on.
int EngineMove::delete_move() {
  if (int s = engine::clearjob(); s != 0) return s;
  if (int s = engine::addwayp(); s != 0) return s;
  return engine::store();
}
int EngineMove::add_waypoint() { return engine::addwayp(); }
int EngineMove::set_time(float frames) { return engine::setwaytime(0, &frames); }
int EngineMove::set_cart(int slot, float value) { return engine::setwaycart(i16(slot), &value); }
// Notional value 1 is the lens in millimetres, the same slot that lens_value reads back.
int EngineMove::set_lens(float mm) { return engine::setnotval(1, &mm); }
int EngineMove::set_roll(float degrees) {
  // Rigs whose model keeps the horizon (arm rigs and the overhead rig out of
  // head-level mode, the robot, a large crane whose head is mounted at an
  // angle) take the roll as the waypoint's horizon; the others turn their
  // roll axis, and a rig without one drops it.
  const setup::MoveConversionEnv& env = setup::move_conversion_env();
  const setup::RigInForce rig = env.rig_active ? env.rig_active() : setup::RigInForce{};
  const int type = rig.rig_type;
  // Type 11 takes the horizon whatever the flag says. Type 8 with flag 9 at 1 does so only when
  // its roll level parameter is not zero; otherwise it turns its roll axis. followed_carts repeats
  // this test, and the two have to change together.
  const bool horizon = (job_flag(9) != 1 && (type == 1 || type == 6 || type == 8)) || type == 11 ||
                       (type == 8 && rig.roll_level_parameter != 0.0f);
  if (horizon) return engine::setnotval(2, &degrees);
  // A missing roll axis is reported as success, so a rig that cannot roll does not stop an import.
  if (rig.roll_axis < 0 || rig.roll_axis >= engine::move_state().naxes) return 0;
  return set_axis(rig.roll_axis, degrees);
}
// Selects the axis, then writes to the selected waypoint. The axis stays selected afterwards.
int EngineMove::set_axis(int axis, float value) {
  if (int s = engine::axis_get(i16(axis)); s != 0) return s;
  return engine::setposition(&value);
}
int EngineMove::set_target_distance(float metres) { return engine::settarget(&metres); }
int EngineMove::reverse_kinematics(int master_axes) {
  // Works out the axis positions from the Cartesian values. Every failure other than the tracking
  // one below is passed on.
  const int s = link::tio_blank_values(master_axes);
  // A move that does not track keeps its axes as they are: the Cartesian
  // values stay in the waypoints for when tracking is switched on.
  if (s == E_NOTT) {
    log_info("CGI import: target tracking is off, the axes keep their positions\n");
    return 0;
  }
  return s;
}
int EngineMove::store_positions() { return engine::store(); }
int EngineMove::select_waypoint(int n) { return engine::wayp_get(i16(n)); }
// Gives 1 for an unknown axis and for a zero or blank scale, so callers can multiply or divide by
// the result without a check of their own.
float EngineMove::axis_display_scale(int axis) {
  const auto& recs = shell::axis_tables().records;
  if (axis < 0 || static_cast<std::size_t>(axis) >= recs.size()) return 1.0f;
  const float v = recs[static_cast<std::size_t>(axis)].display_scale;
  return v != 0.0f && !is_blank_value(v) ? v : 1.0f;
}
// Sends the segment as eight numbered values: 0 the start, 1 the end, 2 to 7 the six coefficients.
// The edit of the curve starts only after all eight are accepted; a failure returns early with the
// earlier values already sent.
int EngineMove::add_mimic_segment(int curve, const exchange::CubicSegment& seg) {
  const std::array<float, 8> v = {seg.start, seg.end, seg.c[0], seg.c[1], seg.c[2], seg.c[3], seg.c[4], seg.c[5]};
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (int s = link::tio_set_mimic_segment_value(static_cast<int>(i), v[i]); s != 0) return s;
  }
  return link::tio_start_mimic_edit(curve);
}
int EngineMove::set_mimic_state(bool cartesian, int n, int state) {
  return cartesian ? link::ctl_set_cart_mimic_state(n, i16(state)) : link::ctl_set_axis_mimic_state(n, i16(state));
}
// The setup call answers 1 when it worked, so its result is turned into the convention used here,
// where 0 is success.
int EngineMove::reverse_kinematics_on_move() { return setup::reverse_kinematics_on_move() == 1 ? 0 : E_MISC; }
int EngineMove::run_state() { return engine::move_state().runstate; }
// Gives -1 when no rig is known, which set_roll and other range checks treat as no roll axis.
int EngineMove::roll_axis() {
  const setup::MoveConversionEnv& env = setup::move_conversion_env();
  return env.rig_active ? env.rig_active().roll_axis : -1;
}
// Axis type 5 marks a master axis; a number outside the table is simply not one.
bool EngineMove::master_axis(int axis) {
  const auto& recs = shell::axis_tables().records;
  return axis >= 0 && static_cast<std::size_t>(axis) < recs.size() && recs[static_cast<std::size_t>(axis)].type == 5;
}
int EngineMove::insert_waypoint() { return link::tio_insert_waypoint(0); }
// Velocities of the six Cartesian (tracking) curves; gradients of rig axes.
int EngineMove::set_velocity(int curve, float value) { return link::tio_set_velocity(curve, value); }
int EngineMove::set_gradient(int axis, float value) { return link::tio_set_gradient(axis, value); }

namespace {
constexpr int kPathKind3d = 0, kPathKindVelocity = 2;
// Selects point n of a path (kind 0: 0 camera, 1 target, 2 up; kind 2: 0
// camera, 1 target velocity profile).
link::Status select_path_point(int kind, int path, int n) {
  // The path comes first because the point number counts within the selected path.
  if (link::Status s = link::tio_select_bezier_path(kind, path); s != 0) return s;
  return link::tio_select_bezier_point(n);
}
// Appends a point to a path that holds `count` points.
link::Status append_path_point(int kind, int path, int count) {
  if (link::Status s = link::tio_select_bezier_path(kind, path); s != 0) return s;
  // The last existing point is selected so that the new one follows it: with three points, point 2
  // is selected and the new one becomes point 3. An empty path has no point to select.
  if (count > 0) {
    if (link::Status s = link::tio_select_bezier_point(count - 1); s != 0) return s;
  }
  return link::tio_add_bezier_point(kind);
}
}  // namespace

// The counts are kept in this object, not read from the engine: entries 0 to 2 for the camera,
// target and up paths, 3 and 4 for the two velocity profiles. An entry grows only when the engine
// has taken the point.
int EngineMove::add_bezier_point(int path) {
  if (path < 0 || path > 2) return E_EXTENT;
  auto& count = appended_[static_cast<std::size_t>(path)];
  if (int s = append_path_point(kPathKind3d, path, count); s != 0) return s;
  ++count;
  return 0;
}
// Selection narrows from path to point to control point before the three coordinates are written.
// A failure partway leaves the earlier coordinates set.
int EngineMove::set_bezier_control(int path, int point, int which, const std::array<float, 3>& xyz) {
  if (int s = select_path_point(kPathKind3d, path, point); s != 0) return s;
  if (int s = link::tio_select_control_point(which); s != 0) return s;
  for (int i = 0; i < 3; ++i) {
    if (int s = link::tio_set_bezier_point(i, xyz[static_cast<std::size_t>(i)]); s != 0) return s;
  }
  return 0;
}
int EngineMove::add_profile_point(int kind, float curve_time, float velocity, float angle_rad) {
  if (kind < 0 || kind > 1) return E_EXTENT;
  auto& count = appended_[static_cast<std::size_t>(3 + kind)];
  if (int s = append_path_point(kPathKindVelocity, kind, count); s != 0) return s;
  // The count before it is raised is the number of the new point: with two points present, the new
  // one is point 2.
  if (int s = select_path_point(kPathKindVelocity, kind, count); s != 0) return s;
  // Raised before the values are written, because the point is already in the path even if one of
  // them is refused.
  ++count;
  // Control point 1 carries the profile's values: curve time as coordinate 0 and velocity as
  // coordinate 1. The angle goes through its own call, in radians.
  if (int s = link::tio_select_control_point(1); s != 0) return s;
  if (int s = link::tio_set_bezier_point(0, curve_time); s != 0) return s;
  if (int s = link::tio_set_bezier_point(1, velocity); s != 0) return s;
  return link::tio_set_view_angle(1, angle_rad);
}
// The import has set the Cartesian job flag in the engine (tio_set_flag);
// applying the settings' working flags here would put the old ones back.
int EngineMove::set_cartesian_control() { return 0; }

// Like the other waypoint readers below, this selects waypoint n and leaves it selected, so a
// setter called afterwards writes there.
int EngineMove::waypoint_velocity(int n, int curve, float& value) {
  if (int s = engine::wayp_get(i16(n)); s != 0) return s;
  return link::tio_get_velocity(curve, &value);
}
// Reads notional value 2, the slot set_roll fills on rigs that keep the horizon.
int EngineMove::waypoint_roll(int n, float& degrees) {
  if (int s = engine::wayp_get(i16(n)); s != 0) return s;
  return link::tio_get_notval(2, &degrees);
}
int EngineMove::waypoint_axis(int n, int axis, float& value) {
  if (int s = engine::wayp_get(i16(n)); s != 0) return s;
  // The axis is selected after the waypoint, since the position read belongs to both.
  if (int s = engine::axis_get(i16(axis)); s != 0) return s;
  return engine::getposition(&value);
}
int EngineMove::waypoint_gradient(int n, int axis, float& value) {
  if (int s = engine::wayp_get(i16(n)); s != 0) return s;
  return link::tio_get_gradient(axis, &value);
}
// Counts the points of the camera path by stepping through them until the engine has no next one.
// The engine's selection ends up away from where it was.
int EngineMove::bezier_point_count() {
  if (link::tio_select_bezier_path(kPathKind3d, 0) != 0 || link::tio_first_bezier_point() != 0) return 0;
  int n = 1;
  while (link::tio_next_bezier_point() == 0) ++n;
  return n;
}
// Reads back what set_bezier_control writes, with the same order of selection.
int EngineMove::bezier_control(int path, int point, int which, std::array<float, 3>& xyz) {
  if (int s = select_path_point(kPathKind3d, path, point); s != 0) return s;
  if (int s = link::tio_select_control_point(which); s != 0) return s;
  for (int i = 0; i < 3; ++i) {
    if (int s = link::tio_get_control_point(i, &xyz[static_cast<std::size_t>(i)]); s != 0) return s;
  }
  return 0;
}
int EngineMove::speed_profile(int kind, std::vector<std::array<float, 3>>& points) {
  points.clear();
  // A move without a profile path has no points.
  if (link::tio_select_bezier_path(kPathKindVelocity, kind) != 0 || link::tio_first_bezier_point() != 0) return 0;
  for (int n = 0;; ++n) {
    std::array<float, 3> p{};
    // Failing to select point n is the normal end of the list, so it leaves the loop and still
    // returns 0. A failure after that is a real error, and the points read so far stay in the
    // list.
    if (int s = select_path_point(kPathKindVelocity, kind, n); s != 0) break;
    if (int s = link::tio_select_control_point(1); s != 0) return s;
    if (int s = link::tio_get_control_point(0, &p[0]); s != 0) return s;
    if (int s = link::tio_get_control_point(1, &p[1]); s != 0) return s;
    if (int s = link::tio_get_view_angle(1, &p[2]); s != 0) return s;
    points.push_back(p);
  }
  return 0;
}

// Works out the Cartesian values that the stored axis positions of waypoint n really give, so they
// can be compared with the ones asked for.
int EngineMove::followed_carts(int n, exchange::CartSlot& out) {
  std::vector<float> axes(static_cast<std::size_t>(soft_axis_count()));
  for (std::size_t a = 0; a < axes.size(); ++a) {
    if (int s = waypoint_axis(n, static_cast<int>(a), axes[a]); s != 0) return s;
  }
  // Selected again here because with no axes the loop above has selected nothing, and the target
  // distance is read from the selected waypoint.
  if (int s = engine::wayp_get(i16(n)); s != 0) return s;
  float distance = blank_float();
  // Written as a negated comparison so that a NaN is caught along with zero, negative and
  // unreadable distances; all of them become 4.
  if (engine::gettarget(&distance) != 0 || !(distance > 0.0f)) distance = 4.0f;
  if (int s = forward_kinematics(axes, distance, out); s != 0) return s;
  // A rig that keeps the horizon holds the roll in the waypoint, not in its
  // axes: that roll is not the axes' to reproduce.
  const setup::MoveConversionEnv& env = setup::move_conversion_env();
  const setup::RigInForce rig = env.rig_active ? env.rig_active() : setup::RigInForce{};
  const int type = rig.rig_type;
  // The same test as in set_roll: where the roll went into the waypoint's horizon, the value from
  // the axes is blanked so that it is not taken for the real one.
  if ((job_flag(9) != 1 && (type == 1 || type == 6 || type == 8)) || type == 11 ||
      (type == 8 && rig.roll_level_parameter != 0.0f))
    out[exchange::kRoll] = blank_float();
  return 0;
}

bool EngineMove::stop_requested() { return false; }
bool EngineMove::ask_ok_cancel(const std::string& text) { return shell::ask_ok_cancel("Move Import", text); }
// The text goes in as an argument, not as the format, so a percent sign in a file or axis name is
// printed as it stands.
void EngineMove::error_box(const std::string& text) { shell::error_box("%s", text.c_str()); }
void EngineMove::warning_box(const std::string& text) { shell::warning_box("%s", text.c_str()); }
void EngineMove::inform_box(const std::string& text) { shell::inform_box("%s", text.c_str()); }

// Run states 3 and above count as a run; 1 and 2 do not.
bool EngineMove::running() { return engine::move_state().runstate >= 3; }
int EngineMove::prepare() { return engine::precalc(); }

exchange::MoveTiming EngineMove::timing() {
  exchange::MoveTiming t;
  t.fps = job_frame_rate();
  float first = 0, last = 0;
  // A time that cannot be read stays 0. With a first waypoint at frame 10 and a last at 110, the
  // length is 100 frames. The last waypoint is left selected.
  if (engine::wayp_first() == 0) (void)engine::getwaytime(0, &first);
  if (engine::wayp_get(i16(engine::move_state().nwayp - 1)) == 0) (void)engine::getwaytime(0, &last);
  t.start_frame = first;
  t.end_frame = last;
  t.length_frames = last - first;
  return t;
}

std::vector<exchange::ExportAxis> EngineMove::axes() {
  std::vector<exchange::ExportAxis> out;
  const auto& recs = shell::axis_tables().records;
  const auto names = axis_names();
  // The names come from the same table in the same order and never outnumber its records, so one
  // index serves names, flags and records.
  for (std::size_t a = 0; a < names.size(); ++a) {
    const bool enabled = engine::move_state().axis_inactive[a] == 0;
    out.push_back({names[a], enabled, recs[a].type});
  }
  return out;
}

int EngineMove::waypoint_count() { return engine::move_state().nwayp; }
int EngineMove::waypoint_frame(int n, float& frame) {
  if (int s = engine::wayp_get(i16(n)); s != 0) return s;
  return engine::getwaytime(0, &frame);
}

// Takes the first 12 of the 16 values the engine gives at this fraction of the run; slots 6 to 8
// are the angles. Nothing is written to out when the engine fails.
int EngineMove::sample_carts(float fraction, exchange::CartSlot& out) {
  std::array<float, 16> v{};
  if (int s = engine::getruncarts(fraction, v); s != 0) return s;
  for (std::size_t i = 0; i < 12; ++i) out[i] = v[i];
  // The engine keeps angles in radians; the files carry degrees.
  for (std::size_t i = 6; i < 9; ++i) {
    // Blank angles are left unscaled so that later code still recognises them as blank.
    if (!is_blank_value(out[i])) out[i] *= engine::kDegPerRad;
  }
  return 0;
}

namespace {
constexpr int kFlagProfileKind = 22;  // speed profile form: 0 bezier, 1 cubic, 2 fairing

// The run's time fraction at which a speed profile has brought the path to
// fraction u (a profile only moves forward along the path).
float time_at_path(float u, const engine::bezpnt* profile, int kind) {
  double lo = 0.0, hi = 1.0;
  // Halves the interval 48 times, far finer than a float can show. If the path moved evenly and u
  // were 0.25, the upper end would go from 1 to 0.5 to 0.25 and stay there. Equality moves the
  // upper end, so where the path pauses the earliest time is found, and a u the path never reaches
  // gives 1.
  for (int i = 0; i < 48; ++i) {
    const double mid = (lo + hi) / 2.0;
    (engine::pathtime(mid, profile, kind) < u ? lo : hi) = mid;
  }
  return static_cast<float>(hi);
}
}  // namespace

int EngineMove::sample_path_carts(float u, exchange::CartSlot& out) {
  const engine::MoveState& m = engine::move_state();
  const int tracking = m.jobflags[engine::kFlagTargetTracking];
  // Only target tracking plays its curves on path time.
  if (tracking == 0 || tracking == 3) return sample_carts(u, out);
  const int kind = m.jobflags[kFlagProfileKind];
  // The camera point and up point follow the camera profile, the target
  // and the angles the target profile.
  exchange::CartSlot target = out;
  // Two samples at different run times stand for one path fraction, since each profile reaches u
  // at its own moment. Slots 3 to 8, the target point and angles, are then taken from the target's
  // sample and the rest from the camera's.
  if (int s = sample_carts(time_at_path(u, m.trgvelpath, kind), target); s != 0) return s;
  if (int s = sample_carts(time_at_path(u, m.camvelpath, kind), out); s != 0) return s;
  for (std::size_t i = 3; i <= 8; ++i) out[i] = target[i];
  return 0;
}

int EngineMove::axis_position(float fraction, int axis, float& value) {
  std::array<float, engine::kMaxAxes> v{};
  if (int s = engine::getrunposns(fraction, v); s != 0) return s;
  // The number is checked against the engine's full table, not against the axes in use.
  if (axis < 0 || axis >= static_cast<int>(v.size())) return 2;
  value = v[static_cast<std::size_t>(axis)];
  return 0;
}

float EngineMove::lens_value(float fraction, bool lens_column) {
  if (lens_column) {
    // The call takes the fraction and returns the lens in the same variable, so a copy is passed.
    // If it fails, or no lens column is wanted, the focal length of the loaded lens is used.
    float t = fraction;
    if (engine::getnotional(1, &t) == 0) return t;
  }
  return lens_focal_mm();
}
float EngineMove::lens_focal_mm() {
  const shell::LensTable& t = shell::lens_table();
  // A negative index means no lens is loaded; the result is then 0, which callers must not take
  // for a real focal length.
  return t.current >= 0 ? t.current_record.lens.focal_length : 0.0f;
}
std::string EngineMove::lens_name() {
  const shell::LensTable& t = shell::lens_table();
  if (t.current < 0) return {};
  const auto& name = t.current_record.lens.lens_name;
  return std::string(name.data(), strnlen(name.data(), name.size()));
}
std::string EngineMove::job_name() { return jobs::job_store().current.name; }
std::array<float, 2> EngineMove::aperture_m() {
  const setup::JobAperture& a = setup::job_aperture();
  return {a.width_m, a.height_m};
}
bool EngineMove::imperial() { return false; }
std::string EngineMove::now_text() {
  const std::time_t now = std::time(nullptr);
  char buf[64] = {};
  // ctime_r gives local time and ends the text with a line feed, which is kept in the result. It
  // needs 26 bytes, well within the buffer.
  ctime_r(&now, buf);
  return buf;
}

float EngineMove::timecode_start() { return static_cast<float>(storage::settings_state().config.inputs.move_start); }
float EngineMove::timecode_rate() { return storage::settings_state().config.inputs.timecode_base_fps; }
int EngineMove::iris_axis() { return shell::axis_tables().iris_axis; }
float EngineMove::transfer_speed() { return storage::misc_settings().transfer_speed; }

namespace {
engine::MoveTiming xfer_timing() {
  engine::MoveTiming t;
  // The move's own length in seconds at its camera speed: the engine's
  // duration is the last prepared run's, which a job read since leaves behind.
  const engine::MoveState& m = engine::move_state();
  // With no camera speed there is nothing to turn the length into seconds with, so the engine's
  // last duration is used instead.
  t.movedur_secs = m.camspeed[0] != 0.0f ? engine::normtoseconds(1.0f) : m.movedur;
  const float transfer = storage::misc_settings().transfer_speed;
  // A transfer speed of zero or less means none is set, and the move's own camera speed takes its
  // place.
  t.realtime_fps = transfer > 0.0f ? transfer : engine::move_state().camspeed[0];
  return t;
}
}  // namespace

// Passes -1 where xfer_step passes a real fraction; both use the same timing, so the frame count
// and the steps agree with each other.
int EngineMove::xfer_frames(float& frames) {
  frames = engine::getmovelength(-1.0f, xfer_timing()).value;
  return 0;
}
float EngineMove::xfer_step(float fraction) { return engine::getmovelength(fraction, xfer_timing()).value; }

int EngineMove::forward_kinematics(const std::vector<float>& axes, float target_distance, exchange::CartSlot& out) {
  // Stored positions are in display units; the kinematics take kinematic units.
  std::vector<float> k(axes.size());
  for (std::size_t a = 0; a < axes.size(); ++a) {
    const engine::AxisScales sc = engine::axis_scales(static_cast<int>(a));
    // Divides out the display scale, then applies the internal one: a position of 10 with display
    // scale 2 and internal scale 0.5 becomes 2.5. Blanks pass through unscaled.
    k[a] = is_blank_value(axes[a]) ? axes[a] : axes[a] / sc.display * sc.internal;
  }
  engine::CartValues cart{};
  // Filled with blanks first, so a value the kinematics do not set reads as blank and not as a
  // real zero.
  cart.fill(blank_float());
  const float distance = is_blank_value(target_distance) ? target_distance : link::units_to_internal(target_distance);
  // Checked before anything is copied, so a failure leaves the caller's values as they were.
  if (int s = engine::engine_axisxyz(k, distance, 0.0f, cart); s != 0) return s;
  for (std::size_t i = 0; i < 12; ++i) out[i] = cart[i];
  for (std::size_t i = 6; i < 9; ++i) {
    if (!is_blank_value(out[i])) out[i] *= engine::kDegPerRad;  // degrees in the file
  }
  return 0;
}

}  // namespace tavix::exchange
