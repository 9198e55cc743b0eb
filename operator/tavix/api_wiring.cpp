/*
 * Connects the command API and the spin rig tool to the running program by filling their tables of
 * callbacks with calls into the link, run control, setup, storage and shell code. install_api
 * clears the API's state, installs the handlers and then assigns the entries; uninstall_api undoes
 * this, including the hooks placed outside the API's own table. Settings go through one pair of
 * functions, read_setting and write_setting, which switch on the setting and pass to small setters
 * that keep the several copies of a value in step. A quit request only raises a flag, which
 * after_api_packet acts on, so that call has to follow the sending of the reply.
 */
#include "operator/tavix/api_wiring.h"

#include "operator/tavix/main_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "common/blank.h"
#include "common/movedata.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/axis_headings.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/side_menu.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_request.h"
#include "operator/link/link_state.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_job.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_ops_support.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/remote/api_handlers.h"
#include "operator/remote/api_server.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/part_run.h"
#include "operator/runcontrol/steps.h"
#include "operator/runcontrol/zeroing.h"
#include "operator/setup/devices/serial_devices.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_heads.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/shell/shutdown.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/spinrig.h"
#include "operator/tools/timelapse/timelapse.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::app {

namespace {

// Job flag 21: the Cartesian control mode.
constexpr int kCartModeFlag = 21;

// The quit command closes the program once its reply is out.
bool g_close_after_reply = false;

// The configured count is held to 0..32, so a setting of 40 gives 32 and a negative one gives 0.
// Both the API and the spin rig take their axis count from here.
int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, 32); }

// The controller's commanded position (type 0): where the axis is driven now.
float axis_position(int axis) {
  float at = 0.0f;
  // A failed query gives the blank value instead of 0, which would read as a real position.
  return link::ctl_get_axis_position(0, axis, &at) == 0 ? at : blank_float();
}

// Points into the shell's live table, so the caller sees the current record and does not own it.
// An axis outside the table gives null, and the callers below then keep their default scales.
const Axisdata* axis_record(int axis) {
  const auto& records = shell::axis_tables().records;
  if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return nullptr;
  return &records[static_cast<std::size_t>(axis)];
}

// The axis' active flag (kind 1) through the engine's axis selection.
std::optional<int> axis_active(int axis) {
  // The selection has to come first: tio_get_active is given only the kind, not the axis. If
  // either call fails the answer is empty, which keeps "unknown" apart from "inactive".
  if (link::getnthaxis(axis) != 0) return std::nullopt;
  int value = 0;
  if (link::tio_get_active(1, &value) != 0) return std::nullopt;
  return value;
}

// Serves both the arm and the kill entries: a positive time starts the timer, and 0 or less stops
// it. Without a main window it does nothing.
void jog_timer(int ms) {
  if (shell::CMainWindow* main = shell::main_window(); main != nullptr) {
    if (ms > 0) {
      main->set_timer(shell::TIMER_API, ms);
    } else {
      main->kill_timer(shell::TIMER_API);
    }
  }
}

// Job `index` of the current job folder, "%d.job".
int jobstore_api_load(int index) {
  jobs::JobStore& js = jobs::job_store();
  // Works on a copy, so the folder and path edits below do not touch the store's current request.
  jobs::job_request r = js.current;
  if (r.folder.empty()) r.folder = storage::native_path(storage::main_settings().JobsDir);
  // The separator is added only when the folder lacks one of either kind: folder "/jobs" with
  // index 7 gives "/jobs/7.job". If the jobs directory setting is empty too, the path stays the
  // bare "7.job".
  if (!r.folder.empty() && r.folder.back() != '/' && r.folder.back() != '\\') r.folder += '/';
  char name[32];
  std::snprintf(name, sizeof name, "%d.job", index);
  r.full_path = r.folder + name;
  r.operation = jobs::kReadJob;
  const int status = jobs::process_job_request(r);
  if (status != 0) log_error("Jobstore API job %s button %d failed code %d\n", name, index, status);
  return status;
}

// The status comes back through the pointer, which is written unconditionally and so must not be
// null. The time starts at 0 in case the call fails without filling it.
float engine_goto_time(int kind, int* status) {
  float secs = 0.0f;
  *status = link::tio_get_goto_time(kind, &secs);
  return secs;
}

// Limits of the operator's own fields for the same values: the run bar's
// exposure, the input triggers' "Move Start" and "Timecode Base FPS".
constexpr float kExposureMax = 999999.0f;
// Largest frame number taken, inclusive. A float holds whole numbers of this size exactly, so the
// value survives the trip through the API's float data.
constexpr int kMoveStartTimecodeMax = 999999;
constexpr float kTimecodeRateLimit = 120.0f;
// The timecode device's slot, its modes ("Off" .. "Output Timecode") and the
// controller's display field that shows the mode.
constexpr int kTimecodeSlot = 3;
// A count, not the highest mode: the valid modes are 0 to 4.
constexpr int kTimecodeModes = 5;
constexpr int kTimecodeModeField = 78;

// A reference into the settings in memory, so the setters below change the configuration in place.
Inpdata& input_triggers() { return storage::settings_state().config.inputs; }

// The exposure time: the time-lapse's, shown in the run bar's exposure field.
void set_exposure(float secs) {
  // read_setting answers from the time-lapse copy, while the run bar shows its own; both must
  // change together or the client and the operator would see different times. The field is redrawn
  // only once it exists, since a write may arrive with no run bar on screen.
  tools::timelapse_state().exposure = secs;
  editing::run_bar_state().settings.exposure = secs;
  if (widgets::CNumericEdit& f = editing::run_bar().exposure_field; f.created()) f.Refresh();
}

// Tracking through the side menu's toggle, refused as a click would be; a
// state the toggle did not take is reported as refused.
int set_tracking_mode(int mode) {
  // The toggle's status alone is not enough, as it could return 0 and still leave its state alone;
  // the comparison catches that. With tracking at 1 and a run holding the toggle, a request for 2
  // leaves 1 in place and is answered API_REFUSED.
  const int status = editing::switch_tracking_toggle(mode);
  if (status != 0) return status;
  return editing::side_menu_states().tracking == mode ? 0 : remote::API_REFUSED;
}

// The timecode of the move's start frame: the move record's trigger
// timecode (sent with the next move download), the input triggers' "Move
// Start", the editor's timecode cells and the side window's "Start " field.
void set_move_start_timecode(int frames) {
  engine::job_state().record.set_i32(mvd::timecode_trigger_frame, frames);
  input_triggers().move_start = frames;
  editing::editor_state().job.timecode_move_start = static_cast<float>(frames);
  editing::show_trigger_start_timecode(frames);
  // Redrawn last, once the editor's copy holds the new frame; an earlier redraw would show the old
  // timecode.
  editing::refresh_shown_lines();
}

// The mode is stored before the device is asked and is not rolled back. If the controller answers
// 21 to mode 1, the client gets 21, yet a read returns 1 and the display field is still sent. The
// device record goes out only when the mode differs from the one in force, the display field on
// every call.
int set_timecode_mode(int mode) {
  storage::timecoder_settings().timecode_mode = mode;
  const int status = setup::set_serial_device_mode(kTimecodeSlot, mode);
  if (status != 0) log_error("The timecode device did not take mode %d, code %d\n", mode, status);
  (void)link::ctl_set_display_field(kTimecodeModeField, mode, 0);
  return status;
}

// The timecode frame rate; 0 counts at the camera speed.
void set_timecode_rate(float rate) {
  // The rate is stored as given, 0 included, so a read returns what was written. With a camera
  // speed of 24 and a rate of 0, both records hold 0 while the timecode widgets count at 24.
  input_triggers().timecode_base_fps = rate;
  editing::editor_state().job.timecode_base_fps = rate;
  editing::refresh_shown_lines();
}

// Heads count from 0, so 5 means the sixth head. The range check is left to the rig setup, and any
// failure there is reported as out of range. The hand-held box's axes are switched only after the
// rig has taken the head, so a refused value such as 8 leaves the selection alone.
int set_master_head(int head) {
  if (setup::multihead::set_master_head(head) != 0) return remote::API_OUT_OF_RANGE;
  shell::select_head_axes(head);
  return 0;
}

// Each value is read from the place the program itself uses, not from a record of what the client
// last wrote, so changes made by the operator show up too. Integers and flags are converted to
// float because the packet carries floats.
float read_setting(remote::ApiSetting k) {
  switch (k) {
    case remote::kSetCameraSpeed: return link::job_camera_speed();
    case remote::kSetExposure: return tools::timelapse_state().exposure;
    case remote::kSetTrackingMode:
      return static_cast<float>(engine::move_state().jobflags[engine::kFlagTargetTracking]);
    case remote::kSetTimelapseSecs: return link::job_timelapse_secs();
    case remote::kSetFramesPerTake: return static_cast<float>(link::job_frames_per_step());
    case remote::kSetFramesPerStep: return link::job_step_frames();
    // The exposure field of the job record, reached through the job accessors. It must not be
    // mixed up with kSetExposure above, which reads the time-lapse state.
    case remote::kSetStepScale: return link::job_f32(jobs::jobf::kExposure);
    case remote::kSetStepRepeat: return link::job_continuous_step() ? 1.0f : 0.0f;
    case remote::kSetStepKind: return static_cast<float>(link::job_step_mode());
    case remote::kSetCurrentFrame: return link::job_current_frame();
    case remote::kSetMoveStart: return link::job_move_start();
    case remote::kSetMoveEnd: return link::job_move_end();
    case remote::kSetRunStart: return link::job_run_start();
    case remote::kSetRunEnd: return link::job_run_end();
    case remote::kSetMoveStartTimecode: return static_cast<float>(input_triggers().move_start);
    case remote::kSetTimecodeMode: return static_cast<float>(storage::timecoder_settings().timecode_mode);
    case remote::kSetTimecodeRate: return input_triggers().timecode_base_fps;
    case remote::kSetMasterHead: return static_cast<float>(setup::rig_active().i32(rig::kMasterHead));
    default:
      seam::not_built("Command API setting " + std::to_string(static_cast<int>(k)));
      return 0.0f;
  }
}

int write_setting(remote::ApiSetting k, float v) {
  // Whole-number settings drop the fraction towards zero before they are checked: 90100.7 becomes
  // 90100, and -0.5 becomes 0 and passes a check for negatives. Settings kept as floats use v
  // itself.
  const int i = static_cast<int>(std::trunc(v));
  switch (k) {
    case remote::kSetCameraSpeed: link::set_job_camera_speed(v); return 0;
    case remote::kSetExposure:
      // Written as a negated range so that NaN, which fails every comparison, is refused along
      // with -0.5. Turning it into v < 0 || v > max would let NaN through.
      if (!(v >= 0.0f && v <= kExposureMax)) return remote::API_OUT_OF_RANGE;
      set_exposure(v);
      return 0;
    case remote::kSetTrackingMode: return set_tracking_mode(i);
    case remote::kSetTimelapseSecs: link::set_job_timelapse_secs(v); return 0;
    case remote::kSetFramesPerTake: link::set_job_frames_per_step(i); return 0;
    case remote::kSetFramesPerStep: link::set_job_step_frames(i); return 0;
    case remote::kSetStepScale: link::set_job_f32(jobs::jobf::kExposure, v); return 0;
    case remote::kSetStepRepeat: link::set_job_continuous_step(i != 0); return 0;
    case remote::kSetStepKind: link::set_job_step_mode(i); return 0;
    case remote::kSetCurrentFrame: link::set_job_current_frame(v); return 0;
    case remote::kSetRunStart: link::set_job_run_start(v); return 0;
    case remote::kSetRunEnd: link::set_job_run_end(v); return 0;
    case remote::kSetMoveStartTimecode:
      if (i < 0 || i > kMoveStartTimecodeMax) return remote::API_OUT_OF_RANGE;
      set_move_start_timecode(i);
      return 0;
    case remote::kSetTimecodeMode:
      if (i < 0 || i >= kTimecodeModes) return remote::API_OUT_OF_RANGE;
      // A nonzero result here is the device's status, not a refusal of the value; the mode has
      // been stored by then.
      return set_timecode_mode(i);
    case remote::kSetTimecodeRate:
      // The limit applies to the magnitude, so 120 and -120 pass and 121 does not. The negated
      // form refuses NaN as well.
      if (!(std::fabs(v) <= kTimecodeRateLimit)) return remote::API_OUT_OF_RANGE;
      set_timecode_rate(v);
      return 0;
    case remote::kSetMasterHead: return set_master_head(i);
    // The move's start and end can be read above but have no case here, so a write to either
    // arrives at this branch and is answered as not supported.
    default:
      seam::not_built("Command API setting " + std::to_string(static_cast<int>(k)));
      return remote::API_NOT_SUPPORTED;
  }
}

void fill_spin_rig_services() {
  tools::SpinRigServices& s = tools::spin_rig_services();
  s.axis_count = soft_axes;
  s.axis = [](int axis) {
    tools::SpinRigAxis a;
    if (const Axisdata* r = axis_record(axis); r != nullptr) {
      a.display_scale = r->display_scale;
      a.internal_scale = r->internal_scale;
      // Bit 2 of the axis type marks target tracking, whatever the other bits hold: type 6 (binary
      // 110) has it, type 3 (binary 011) does not.
      a.target_tracking = (r->type & 4) != 0;
    }
    return a;
  };
  s.position = axis_position;
  s.fwdkine = [](std::span<const float> axes, tools::SpinRigCart& cart) {
    engine::CartValues c{};
    const int status = engine::engine_axisxyz(axes, 4.0f, 0.0f, c);
    // Copies as many leading values as the spin rig's array holds, which must not exceed the
    // engine's. The copy happens whatever the status, so the caller has to check the status before
    // using the result.
    std::copy_n(c.begin(), cart.size(), cart.begin());
    return status;
  };
  s.invkine = [](const tools::SpinRigCart& cart, std::span<float> axes) {
    engine::CartValues c{};
    std::copy(cart.begin(), cart.end(), c.begin());
    // Slot 15 is passed on separately as the distance, so the array needs at least 16 values.
    float distance = cart[15];
    return static_cast<int>(engine::engine_invkine(c, distance, axes, 0.0f));
  };
  s.spin_axis = [] {
    const Rigdata* rig = jobs::rig_in_force();
    // Without a rig in force there is no axis to name, and -1 says so.
    return rig == nullptr ? -1 : rig->i32(rig::kAxisMMPan);
  };
  s.set_model_mover_origin = [](float x, float y, float z) {
    if (Rigdata* rig = jobs::rig_in_force(); rig != nullptr) {
      // The origin takes three consecutive words, x, y and z, in the rig record in force. Only the
      // record in memory changes; nothing is sent to the controller from here.
      rig->set_f32(root::kword::kModelMoverX, x);
      rig->set_f32(root::kword::kModelMoverX + 1, y);
      rig->set_f32(root::kword::kModelMoverX + 2, z);
    }
  };
}

}  // namespace

// Assigns over whatever the tables held, so a caller that wants its own entry must set it
// afterwards, as the tests do with run_state.
void install_api() {
  remote::reset_api_state();
  remote::install_api_handlers();
  fill_spin_rig_services();
  remote::ApiServices& s = remote::api_services();
  s.run_state = link::ops_run_state;
  s.axis_count = soft_axes;
  s.job_status = link::job_status;
  s.last_engine_status = [] { return static_cast<int>(link::ctl_last_status()); };

  // The results of these run commands are dropped because the entries return nothing. A start that
  // fails is therefore not reported through the entry itself.
  s.operator_stop = [] { (void)link::tio_stop(); };
  s.shoot = [] { (void)link::shoot(); };
  s.run_forward = [] { (void)link::run_forward(); };
  s.run_backward = [] { (void)link::run_backward(); };
  s.run_part = [] { (void)runcontrol::run_part_range(); };
  s.run_goto = [] { (void)link::run_goto(); };
  s.browse_goto = runcontrol::browse_goto;
  s.do_step = runcontrol::do_step;
  s.camera_turnover = link::camera_turnover_default;
  s.recording = link::job_camera_on;
  s.set_recording = link::set_job_camera_on;
  s.back_to_one = runcontrol::back_to_one;
  // Closing here would end the program before the client had its answer, so the request is only
  // noted for after_api_packet.
  s.close_program = [] { g_close_after_reply = true; };
  s.set_test_bit = [](int bit, int on) { (void)link::ctl_set_test_bit(bit, static_cast<std::int16_t>(on)); };

  s.goto_frame = [](float frame) {
    // The target is stored first because goto_frame is told only the kind of goto and not the
    // frame.
    runcontrol::goto_state().goto_frame_value = frame;
    runcontrol::goto_frame(runcontrol::kGotoFrame);
  };
  s.goto_position = [](float line) { runcontrol::goto_position(static_cast<int>(line), false); };
  s.set_goto_target = [](int axis, float v) { return static_cast<int>(link::tio_set_goto_target_v(axis, v)); };
  s.goto_positions = [](int mode) { return static_cast<int>(link::ctl_goto_positions(mode)); };
  s.goto_time = engine_goto_time;
  s.goto_started = [] {
    // Puts the program in the same state as a goto in progress. The job and run status are set
    // before the timer starts, so its first tick already finds them.
    link::show_run_views();
    link::set_job_status(1);
    link::set_job_run_status(link::RS_GOING_TO);
    link::ops_start_status_timer();
  };
  s.axis_scale = [](int axis) {
    remote::ApiAxisScale a;
    // An axis outside the table keeps the default scales of ApiAxisScale.
    if (const Axisdata* r = axis_record(axis); r != nullptr) a = {r->display_scale, r->internal_scale};
    return a;
  };
  s.position = axis_position;
  s.active = axis_active;
  s.invkine = [](const remote::ApiCart& cart, std::span<float> axes) {
    engine::CartValues c{};
    std::copy(cart.begin(), cart.end(), c.begin());
    float distance = cart[15];
    return static_cast<int>(engine::engine_invkine(c, distance, axes, 0.0f));
  };
  s.spin_rig_on = [] { return storage::main_settings().SpinRig != 0; };

  s.target_tracking_on = [] { return storage::main_settings().TargetTracking; };
  // Job flag 0 is the tracking choice (0 off, 1 on, 2 pan/tilt); flag 21
  // the Cartesian live-control kind (0 off .. 9 incoming).
  s.tracking_mode = [] { return static_cast<int>(engine::move_state().jobflags[engine::kFlagTargetTracking]); };
  s.cart_live_kind = [] { return static_cast<int>(engine::move_state().jobflags[kCartModeFlag]); };
  // The Cartesian values as the controller works them out now.
  s.cart_values = [](remote::ApiCart& cart) {
    // The initialising call must succeed before the values are fetched. If either step fails the
    // result is false and the caller's array is left as it was.
    if (link::ctl_init_xyz(0) != 0) return false;
    std::array<float, shell::kCartValues> values{};
    std::array<float, shell::kNotionalValues> notional{};
    if (link::ctl_get_cart_values(values.data(), notional.data()) != 0) return false;
    // Bounded by the shorter array; any slots of the caller's beyond that keep their contents. The
    // notional values are fetched only because the call fills both arrays.
    std::copy_n(values.begin(), std::min(cart.size(), values.size()), cart.begin());
    return true;
  };
  // The time into the move the last poll read from the run information.
  s.move_position = [] { return shell::poll_state().run_info[1]; };
  s.current_frame = link::job_current_frame;
  s.nwd_record = []() -> std::optional<nwd::Record> {
    if (!storage::main_settings().NetworkDirect) return std::nullopt;
    // The record is shared, so it is copied out under the lock. The return value is built before
    // the lock is released, so the client never gets a half-updated record.
    std::lock_guard<std::mutex> lock(link::nwd_mutex());
    return link::link_state().nwd_dat;
  };

  s.delete_job = [] { (void)delete_job(true); };
  s.select_waypoint = [](int w) { return static_cast<int>(link::tio_get_point(0, w)); };
  s.add_line = editing::on_add_line;
  s.insert_line = editing::on_insert_line;

  s.read_setting = read_setting;
  s.write_setting = write_setting;
  // Stereo: the eye being shot, the interocular and convergence distances,
  // in the job and the move record; the move record is sent.
  s.read_stereo = [] {
    // Read from the job alone; write_stereo sets the job and the move record to the same values.
    const jobs::JobRecord& j = jobs::job_state().job;
    return std::array<float, 3>{static_cast<float>(j.i32(jobs::jobf::kRightEye)), j.f32(jobs::jobf::kInterocular),
                                j.f32(jobs::jobf::kConvergence)};
  };
  s.write_stereo = [](const std::array<float, 3>& v) {
    jobs::JobRecord& j = jobs::job_state().job;
    Movedata& md = engine::job_state().record;
    // The eye is kept as an integer and loses any fraction, while the two distances stay floats.
    // All three must be in the move record before it is sent below.
    const auto eye = static_cast<std::int32_t>(v[0]);
    j.set_i32(jobs::jobf::kRightEye, eye);
    j.set_f32(jobs::jobf::kInterocular, v[1]);
    j.set_f32(jobs::jobf::kConvergence, v[2]);
    md.set_i32(mvd::stereo_eye, eye);
    md.set_f32(mvd::stereo_interocular, v[1]);
    md.set_f32(mvd::stereo_convergence, v[2]);
    (void)link::ctl_send_move_data(&md);
  };

  s.download_axis = [](int axis, Axisdata& r) { return static_cast<int>(link::tio_download_axis(axis, &r)); };
  s.store_axis = [](int axis, const Axisdata& r) {
    // The link call takes a pointer to a record it may modify, so it gets a copy and the caller's
    // const record stays untouched.
    Axisdata copy = r;
    return static_cast<int>(link::tio_set_axis_record(axis, &copy, 1));
  };

  s.move_axis_mode = [](int mode, int axis, float v) { return static_cast<int>(link::ctl_move_axis_mode(mode, axis, v)); };
  s.arm_jog_timer = jog_timer;
  s.kill_jog_timer = [] { jog_timer(0); };
  s.set_hhb_speed = [](float v) {
    (void)link::ctl_set_hhb_speed(v);
    // Kept and shown whatever the send returned, and this kept value is what hhb_speed reports
    // back.
    shell::hhb_state().hhb_speed = v;
    shell::show_hhb_speed();
  };
  s.hhb_button = [](int button) { shell::hhb_button(button, true); };
  s.hhb_speed = [] { return shell::hhb_state().hhb_speed; };
  // The misc setup's "Browse Axis".
  s.browse_axis = [] { return static_cast<int>(storage::misc_settings().browse_axis); };

  s.load_job = jobstore_api_load;

  s.axis_state = [](int axis) {
    std::int16_t state = 0;
    // A failed query answers 0, so the caller cannot tell it from an axis whose state is 0.
    return link::tio_get_axis_state_v(axis, 0, &state) == 0 ? static_cast<int>(state) : 0;
  };
  s.read_positions = [](int axis) { (void)link::ctl_read_positions(static_cast<std::int16_t>(axis)); };
  s.enable_axis = [](int axis, bool on) {
    return static_cast<int>(on ? link::tio_enable_axis_v(axis) : link::tio_disable_axis_v(axis));
  };
  s.mark_enabled = [](int axis, bool on) {
    auto& engaged = link::run_state_vars().axis_engaged;
    // Changes only the program's own note of which axes are engaged; the command to the controller
    // is enable_axis. An axis outside the table is ignored.
    if (axis >= 0 && static_cast<std::size_t>(axis) < engaged.size()) engaged[static_cast<std::size_t>(axis)] = on;
  };
  s.show_axis_headings = editing::show_axis_headings;
  // 3103 enables every axis at once, 3104 disables them.
  s.enable_all_axes = [](bool on) { enable_axes_fast(on ? 3103 : 3104); };
  s.set_axis_position = [](int axis, float v) { return static_cast<int>(link::ctl_set_axis_position(axis, v)); };
  s.home_axes = [](int first, int count) { runcontrol::home_axes(first, count); };

  // These two hooks belong to the shell's timers and the API server, not to the API's table, so
  // resetting that table does not clear them.
  shell::timer_services().api_jog_timeout = remote::api_jog_timeout;
  remote::api_server().connection_closed = remote::api_connection_closed;
}

void after_api_packet() {
  // Does nothing unless a quit was requested. The flag is cleared before closing, so a further
  // call during shutdown does not start a second close; with no main window the request is simply
  // used up.
  if (!g_close_after_reply) return;
  g_close_after_reply = false;
  if (shell::CMainWindow* main = shell::main_window(); main != nullptr) shell::close_program(*main);
}

// Empties both tables and the two outside hooks, so no callback into this wiring is left behind. A
// quit still waiting is dropped too, or it would close the program after the first packet of the
// next install.
void uninstall_api() {
  remote::reset_api_services();
  remote::reset_api_state();
  tools::spin_rig_services() = tools::SpinRigServices{};
  shell::timer_services().api_jog_timeout = nullptr;
  remote::api_server().connection_closed = nullptr;
  g_close_after_reply = false;
}

}  // namespace tavix::app
