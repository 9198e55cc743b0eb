/*
 * Runs the real-time scaling page, which lets the rig follow an incoming stream of positions after
 * scaling, rotating, offsetting and optionally rolling or reflecting them. The page's fields are
 * bound straight to two shared scaling sets and to the state g. rt_upload() sends both sets, the
 * move record and the map tables, while rt_refresh() reads the controller back and recomputes the
 * three preview rows. Following is started by ctl_init_xyz() first and flag 21 second. rt_kind
 * remembers that following must resume after an upload, so code that wants the rig to stay off the
 * stream has to clear it.
 */
#include "operator/setup/scaling/realtime_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/setup/scaling/scaling_sets.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// Entries 0 to 4 of this set are the stored camera position (X, Y, Z, pan, tilt), 5 is the roll
// angle in degrees and 6 the mode.
constexpr int kRealTimeSet = 5;
constexpr int kXyzFlag = 21;
constexpr int kKeepHorizonFlag = 10;
constexpr int kRefreshMs = 250;
constexpr int kCmdOff = 10507;
constexpr int kCmdRtHelp = 10506;
constexpr float kDegPerRad = 57.2957795f;
// Move-record words of the real-time scaling: the X, Y, Z adjustments
// (metres) and the flag that carries the up point through the transform.
constexpr std::size_t kRecAdjust = 312;
constexpr std::size_t kRecUpPoint = 368;
// Go-to kind of the planned go-to's time.
constexpr int kGotoTimeKind = 3;
// Run states reported by the controller. rt_status_of() turns run state 3 into status 5 and run
// state 5 into status 1, so the two numberings must not be mixed.
constexpr int kReadyToGoto = 3;
constexpr int kGoingTo = 5;

constexpr std::array<const char*, 6> kStatusTexts{" OFF ", " Going to ", " Locked to data", " Adjusting ",
                                                  " Dropped Out ", " Ready to Go To "};
constexpr std::array<const char*, kRtColumns> kHeadings{"X Cam", "Y Cam", "Z Cam", "Pan", "Tilt", "Roll", "Zoom"};
constexpr std::array<const char*, 3> kModes{" No", "Roll", "Reflect"};
constexpr std::array<int, 3> kModeValues{0, 1, 2};

RealTimeScaleState g;
RealTimeScaleHooks g_hooks;

// Holds the page's controls. Descriptors and controls are handed on by address, and a deque keeps
// existing elements in place as more are added at the end, which a vector would not.
struct Page : widgets::CDialogWindow {
  std::deque<widgets::NumericDesc> descs;
  std::deque<widgets::CNumericEdit> fields;
  std::deque<widgets::CPushButton> buttons;
  std::deque<ui::Button> plain;
  std::deque<ui::Label> labels;
  widgets::CCheckBox lock_vert;
  widgets::CRadioBox invert;
  ui::Label* status_line = nullptr;
};
Page* g_page = nullptr;
widgets::CDialogWindow* g_owner = nullptr;

// Entries 0 to 2 are the X, Y, Z adjustments, 3 is the rotation in degrees and 7 the scale. It
// returns a reference into the shared scaling state, so writes take effect there at once.
auto& set4() { return scaling_state().sets[kAdjustSet]; }
auto& set5() { return scaling_state().sets[kRealTimeSet]; }
float rad(float degrees) { return degrees / kDegPerRad; }

void refresh_fields() {
  if (g_page == nullptr) return;
  // A field the operator is typing into keeps the entry until it is taken:
  // the 250 ms refresh would otherwise throw the keys typed so far away.
  for (widgets::CNumericEdit& f : g_page->fields) {
    if (!f.edited()) f.Refresh();
  }
  g_page->invalidate();
}

// A negative status means nothing to report and keeps the last text. An unchanged one is dropped,
// so the label is not rewritten at each refresh.
void show_status(int status) {
  if (status < 0 || status == g.rt_status) return;
  g.rt_status = status;
  if (g_page != nullptr && g_page->status_line != nullptr) g_page->status_line->set_text(rt_status_text(status));
}

// Sets flag 21 in the engine (and so on the controller).
void set_xyz_flag(int value) { (void)link::tio_set_flag(kXyzFlag, value); }
int xyz_flag() {
  int v = 0;
  return link::tio_get_flag(kXyzFlag, &v) == 0 ? v : 0;
}

// The camera's own position: X, Y, Z, pan, tilt (degrees).
std::array<float, 5> camera_position() {
  std::array<float, 24> carts{};
  std::array<float, 32> notional{};
  (void)link::ctl_get_cart_values(carts.data(), notional.data());
  // Entries 3 to 5 are passed over: pan and tilt sit at 6 and 7, the same places as in the
  // incoming set.
  return {carts[0], carts[1], carts[2], carts[6], carts[7]};
}

// The incoming cart values (the second of the controller's three sets).
std::array<float, 24> incoming_set() {
  std::array<float, 24> s1{}, s2{}, s3{};
  (void)link::ctl_get_cart_sets(s1.data(), s2.data(), s3.data());
  return s2;
}

std::array<float, 16> roll_transform() {
  const engine::Mat4& m = engine::move_state().scaling.rtmatrix;
  std::array<float, 16> out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) out[4 * r + c] = m[r][c];
  }
  return out;
}

// Following goes on as a go-to the run monitor follows.
void enter_run() {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  (void)show_goto_time();
  if (c.show_run_views) c.show_run_views();
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  runcontrol::set_job_i(runcontrol::jobf::kRunStatus, runcontrol::kRunStatusGoto);
  if (c.start_status_timer) c.start_status_timer();
}

void on_off(widgets::CDialogWindow*, int) { rt_off(); }
void on_apply(widgets::CDialogWindow*, int) { (void)rt_upload(); }
void on_help(widgets::CDialogWindow*, int) { rt_help(); }
void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}
// Stops the timer that show_real_time_scale_setup() started and drops the page pointer, so later
// refreshes skip the controls. rt_kind and flag 21 are left as they are: closing the page does not
// itself take the rig off the stream.
void page_destroyed(int) {
  g.rt_status = -1;
  g_page = nullptr;
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_MOVE_SETUP);
}
void on_changed(float) { (void)rt_upload(); }
void on_trans(ui::Window*, int) {
  shell::confirm_box(rt_trans_to_camera,
                     "  Set the X,Y + Z Offsets to bring\n  the slave data to the\n  current camera position ?");
}
void on_rotate(ui::Window*, int) {
  shell::confirm_box(rt_rotate_to_camera,
                     "  Set the X,Y + Z and Rotational Offsets \n  to rotate the slave data to the current \n   camera "
                     "orientation ?");
}
void on_slave(ui::Window*, int) { rt_slave_to_data(); }
void on_execute(ui::Window*, int) { rt_execute_goto(); }
void on_init_go(ui::Window*, int) { rt_init_and_go(); }
void on_store(ui::Window*, int) { rt_store_roll_position(); }
void on_mode(int) { rt_mode_changed(); }

}  // namespace

RealTimeScaleState& realtime_scale_state() { return g; }
void reset_realtime_scale_state() { g = RealTimeScaleState{}; }
RealTimeScaleHooks& realtime_scale_hooks() { return g_hooks; }
widgets::CDialogWindow* real_time_scale_window() { return g_owner; }
void close_real_time_scale_setup() {
  if (g_owner != nullptr) g_owner->destroy();
}

const char* rt_status_text(int status) {
  return status >= 0 && status < static_cast<int>(kStatusTexts.size()) ? kStatusTexts[static_cast<std::size_t>(status)]
                                                                       : "";
}

// Turns the run state into an index for kStatusTexts, or -1 to leave the display as it is. In
// states 1 and 2 the flag must also say following; then a planned go-to of 5 s against a move time
// of 2 s gives 1, and once the move time reaches 5 s the result is 2.
int rt_status_of(int run_state, int flag21, float goto_secs, float move_secs) {
  if (run_state == kReadyToGoto) return 5;
  if (run_state == kGoingTo) return 1;
  if (run_state == 1 || run_state == 2) {
    if (flag21 != kRtFollow) return 0;
    return goto_secs > move_secs ? 1 : 2;
  }
  return -1;
}

// Scales, then turns about the vertical, then adds the adjustments; another order would give other
// positions. The nine values are two points followed by three angles. With scale 2, rotation 90
// and X adjustment 1, a first point of (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), then (1, 2,
// 0), and the pan in entry 6 grows by 90.
std::array<float, 9> rt_transform_incoming(const std::array<float, 9>& in, bool rotate) {
  const auto& s4 = set4();
  std::array<float, 9> out = in;
  // A scale of zero or below counts as 1 here, whereas rt_preview() then leaves the scaled row
  // equal to the incoming one.
  const float scale = s4[7] > 0.0f ? s4[7] : 1.0f;
  for (std::size_t i = 0; i < 6; ++i) out[i] *= scale;
  const float r = s4[3];
  if (rotate && r != 0.0f) {
    const float c = std::cos(rad(r)), s = std::sin(rad(r));
    for (std::size_t p : {std::size_t{0}, std::size_t{3}}) {
      const float x = out[p], y = out[p + 1];
      out[p] = x * c - y * s;
      out[p + 1] = x * s + y * c;
    }
    out[6] += r;
  }
  for (std::size_t i = 0; i < 3; ++i) out[i] += s4[i];
  return out;
}

// Fills row 0 with the raw data, row 1 with the scaled and adjusted data and row 2 with the rolled
// or reflected data. In mode 0 row 2 repeats row 1, and the zoom passes through unchanged in each
// mode.
void rt_preview(const RtRow& incoming, const std::array<float, 16>& m, std::array<RtRow, 3>& rows) {
  const auto& s4 = set4();
  const auto& s5 = set5();
  rows[0] = rows[1] = rows[2] = incoming;
  RtRow& scaled = rows[1];
  const float scale = s4[7];
  if (scale > 0.0f) {
    for (std::size_t i = 0; i < 3; ++i) scaled[i] *= scale;
    const float r = s4[3];
    if (r != 0.0f) {
      const float c = std::cos(rad(r)), s = std::sin(rad(r));
      const float x = scaled[0], y = scaled[1];
      scaled[0] = x * c - y * s;
      scaled[1] = x * s + y * c;
      scaled[3] += r;
    }
    for (std::size_t i = 0; i < 3; ++i) scaled[i] += s4[i];
  }
  rows[2] = scaled;
  if (g.rt_mode != 1 && g.rt_mode != 2) return;
  RtRow& rolled = rows[2];
  const Matrix4 mat = m;
  const std::array<float, 3> p = transform_point({scaled[0], scaled[1], scaled[2]}, mat);
  // The point 2 units ahead along the scaled pan and tilt gives the new
  // direction once it is transformed too.
  const float pan = rad(scaled[3]), tilt = rad(scaled[4]);
  // Splits the 2 units into a level and an upright part: at a tilt of 30 degrees the level reach
  // is 1.732 and the rise 1.0.
  const float ct = std::cos(tilt);
  const float reach = ct != 0.0f ? 2.0f * ct : 0.0f;
  const std::array<float, 3> ahead =
      transform_point({scaled[0] + reach * std::cos(pan), scaled[1] + reach * std::sin(pan), scaled[2] + 2.0f * std::sin(tilt)},
                      mat);
  const float dx = ahead[0] - p[0], dy = ahead[1] - p[1], dz = ahead[2] - p[2];
  rolled[0] = p[0];
  rolled[1] = p[1];
  rolled[2] = p[2];
  // atan2 gives -180 to 180 degrees, so a pan of 190 comes back as -170 even when the matrix
  // changes nothing.
  rolled[3] = std::atan2(dy, dx) * kDegPerRad;
  rolled[4] = std::atan2(dz, std::hypot(dx, dy)) * kDegPerRad;
  // With an incoming roll of 10 and an angle of 30, mode 1 shows 40 and mode 2 shows -10.
  rolled[5] = g.rt_mode == 1 ? incoming[5] + s5[5] : -incoming[5];
}

// Returns the link statuses ORed together: zero means that the calls counted succeeded, while a
// nonzero value may mix several codes. A following rig is taken off the stream first, so that it
// does not move on half-written settings; rt_kind is left alone and brings it back at the end.
int rt_upload() {
  if (g.rt_kind == kRtFollow) {
    g.rt_follow = kRtOff;
    set_xyz_flag(kRtOff);
  }
  runcontrol::call_pause(100);
  auto& s4 = set4();
  auto& s5 = set5();
  // The selected set is the one the following vector calls write to, so selecting must stay ahead
  // of its entries.
  int status = link::tio_select_scaling_set(kAdjustSet);
  for (int e = 0; e < 4; ++e) status |= link::tio_set_scaling_vector(e, s4[static_cast<std::size_t>(e)]);
  // Entries 4 and 5 go out as zero whatever the local set holds, because the stream cannot be
  // tilted about the horizontal axes.
  status |= link::tio_set_scaling_vector(4, 0.0f);
  status |= link::tio_set_scaling_vector(5, 0.0f);
  status |= link::tio_set_scaling_vector(7, s4[7]);
  status |= link::tio_select_scaling_set(kRealTimeSet);
  for (int e = 0; e < 6; ++e) status |= link::tio_set_scaling_vector(e, s5[static_cast<std::size_t>(e)]);
  s5[6] = static_cast<float>(g.rt_mode);
  status |= link::tio_set_scaling_vector(6, s5[6]);
  // The stream is rolled (its up point must be carried through the
  // transform) when the roll turns it, the roll axis is tilted, or the
  // horizon is kept by the up point.
  const float angle = is_blank_value(s5[5]) ? 0.0f : std::fmod(s5[5], 180.0f);
  const bool roll = g.rt_mode == 1;
  const bool rolled = (roll && (std::fabs(angle) > 1.0f || s5[4] != 0.0f)) ||
                      (roll && engine::move_state().jobflags[kKeepHorizonFlag] == 3);
  Movedata& record = engine::job_state().record;
  record.set_i32(kRecUpPoint, rolled ? 1 : 0);
  for (std::size_t i = 0; i < 3; ++i) record.set_f32(kRecAdjust + 4 * i, s4[i]);
  status |= link::ctl_send_move_data(&record);
  (void)engine::rtscalematrix();
  const std::array<std::uint8_t, 192> tables = engine::scaling_map_tables();
  status |= link::ctl_send_map_tables(tables.data());
  runcontrol::call_pause(40);
  // Following resumes whatever the status has gathered by now, so a caller that sees an error
  // cannot assume the rig is off the stream.
  if (g.rt_kind == kRtFollow) {
    status |= link::ctl_init_xyz(kRtFollow);
    g.rt_follow = kRtFollow;
    set_xyz_flag(kRtFollow);
  }
  return status;
}

// Polls the run state, times, flag and cart sets, then updates the status line and the preview
// rows. While the rig follows it also overwrites the local adjustments with the controller's, so a
// change to them that was not uploaded is lost.
void rt_refresh() {
  // A link that has failed is asked nothing more here.
  if (link::link_state().error_count != 0) return;
  std::int16_t run_state = 0;
  (void)link::ctl_get_run_state(&run_state);
  float move_secs = 0.0f;
  (void)link::ctl_get_move_time(&move_secs);
  // A blank or far-off time becomes 100.2, with which rt_status_of() reports Locked to data for
  // go-tos up to that length.
  if (is_blank_value(move_secs) || move_secs > 1000.0f || move_secs < -100.0f) move_secs = 100.2f;
  const int flag = xyz_flag();
  float goto_secs = 0.0f;
  if ((run_state == 1 || run_state == 2) && flag == kRtFollow) (void)link::tio_get_goto_time(kGotoTimeKind, &goto_secs);
  show_status(rt_status_of(run_state, flag, goto_secs, move_secs));

  std::array<float, 24> s1{}, s2{}, s3{};
  (void)link::ctl_get_cart_sets(s1.data(), s2.data(), s3.data());
  if (flag == kRtFollow) {
    // The hand-held box trims the adjustments while the rig follows.
    for (std::size_t i = 0; i < 4; ++i) set4()[i] = s3[i];
  }
  // Picks position, angles and zoom out of the 24 values. The zoom is shown times 1000, so 0.05
  // appears as 50.
  const RtRow incoming{s2[0], s2[1], s2[2], s2[6], s2[7], s2[8], s2[12] * 1000.0f};
  rt_preview(incoming, roll_transform(), g.rows);
  refresh_fields();
}

// Clears rt_kind as well as the flag; if it stayed kRtFollow, the next rt_upload() would put the
// rig back on the stream.
void rt_off() {
  g.rt_follow = kRtOff;
  set_xyz_flag(kRtOff);
  g.rt_kind = kRtOff;
  if (g_hooks.xyz_control_off) g_hooks.xyz_control_off();
  (void)link::tio_stop();
}

// Shifts the adjustments by the gap between the transformed data and the camera. The transformed
// position already contains the old adjustment, so the gap is subtracted: at scale 1, data X 2
// with adjustment 0.5 stands at 2.5, and for a camera at 4 the adjustment becomes 0.5 + 1.5 = 2.
// While the rig follows, no gap is worked out and the current adjustments are read back instead.
void rt_trans_to_camera() {
  auto& s4 = set4();
  if (g.rt_kind == kRtFollow) {
    shell::inform_box("Uploading adjustments made to carts!");
    // The hand-held box may have trimmed them meanwhile.
    if (link::tio_select_scaling_set(kAdjustSet) == 0) {
      for (int e = 0; e < 4; ++e) (void)link::tio_get_scaling_vector(e, &s4[static_cast<std::size_t>(e)]);
    }
    refresh_fields();
    return;
  }
  (void)link::ctl_init_xyz(0);
  const std::array<float, 5> cam = camera_position();
  const std::array<float, 24> in = incoming_set();
  std::array<float, 9> nine{};
  std::copy_n(in.begin(), 9, nine.begin());
  const std::array<float, 9> t = rt_transform_incoming(nine, true);
  if (g.rt_mode == 0) {
    s4[0] -= t[0] - cam[0];
    s4[1] -= t[1] - cam[1];
    if (g.rt_lock_vert == 0) s4[2] -= t[2] - cam[2];
  } else {
    // In the rolled and reflected modes the position comes from the last preview row, so it is as
    // old as the latest rt_refresh().
    const RtRow& r = g.rows[2];
    s4[0] -= r[0] - cam[0];
    s4[1] += r[1] - cam[1];
    if (g.rt_lock_vert == 0) s4[2] -= r[2] - cam[2];
  }
  refresh_fields();
  (void)rt_upload();
}

// Works out the rotation and adjustments afresh from the raw data and does not correct the old
// ones. Camera pan 30 and data pan -60 give a rotation of 90; scaled data at (2, 0) turns to (0,
// 2), so a camera at (5, 5) needs adjustments of 5 in X and 3 in Y. It refuses while the rig
// follows.
void rt_rotate_to_camera() {
  if (g.rt_kind == kRtFollow) {
    shell::error_box("Only valid when not in Rt Control");
    return;
  }
  auto& s4 = set4();
  (void)link::ctl_init_xyz(0);
  const std::array<float, 5> cam = camera_position();
  const std::array<float, 24> in = incoming_set();
  std::array<float, 9> nine{};
  std::copy_n(in.begin(), 9, nine.begin());
  (void)rt_transform_incoming(nine, false);
  const float scale = s4[7] > 0.0f ? s4[7] : 1.0f;
  float x = in[0] * scale, y = in[1] * scale;
  const float z = in[2] * scale;
  const float rot = cam[3] - in[6];
  log_info("SetRT Rot curr rot is %4.3f rtin pan is %4.3f diff %4.3f\n", static_cast<double>(cam[3]),
           static_cast<double>(in[6]), static_cast<double>(rot));
  s4[3] = rot;
  if (rot != 0.0f) {
    const float c = std::cos(rad(rot)), s = std::sin(rad(rot));
    const float rx = x * c - y * s, ry = x * s + y * c;
    x = rx;
    y = ry;
    log_info("SetRtRot Adjust X by %4.3f Y by %4.3f\n", static_cast<double>(x), static_cast<double>(y));
  }
  s4[0] = cam[0] - x;
  s4[1] = cam[1] - y;
  // With the lock on, the Z adjustment keeps its old value although rotation, X and Y are
  // replaced.
  if (g.rt_lock_vert == 0) s4[2] = cam[2] - z;
  refresh_fields();
  (void)rt_upload();
  if (g.rt_mode == 1 || g.rt_mode == 2) shell::warning_box("Set Rotate to Camera not tested for Inverted/Rolled carts\n");
}

// Copies the camera position into entries 0 to 4 of the real-time set and leaves angle and mode
// alone. Nothing is sent here; the values go out with the next rt_upload().
void rt_store_roll_position() {
  (void)link::ctl_init_xyz(0);
  const std::array<float, 5> cam = camera_position();
  auto& s5 = set5();
  for (std::size_t i = 0; i < 5; ++i) s5[i] = cam[i];
  refresh_fields();
}

// Takes the rig off the stream, uploads, then starts following. This function sets the flag and
// enters the run after ctl_init_xyz() has succeeded, so a refused start returns without beginning
// a run.
void rt_slave_to_data() {
  if (xyz_flag() != kRtOff) {
    set_xyz_flag(kRtOff);
    runcontrol::call_pause(40);
  }
  (void)rt_upload();
  g.rt_follow = kRtFollow;
  runcontrol::call_pause(40);
  if (const int status = link::ctl_init_xyz(kRtFollow); status != 0) {
    g.rt_follow = kRtOff;
    return;
  }
  set_xyz_flag(kRtFollow);
  g.rt_kind = kRtFollow;
  enter_run();
}

// Goes ahead when last_run_state is 1 and refuses otherwise. The controller is given kRtInitAndGo,
// but rt_follow and rt_kind end as kRtFollow, so a later rt_upload() resumes ordinary following.
void rt_init_and_go() {
  if (link::run_state_vars().last_run_state != 1) {
    shell::inform_box("System already in a run state, illegal for 'Init and Go' command");
    return;
  }
  (void)rt_upload();
  runcontrol::call_pause(40);
  g.rt_follow = kRtInitAndGo;
  if (link::ctl_init_xyz(kRtInitAndGo) != 0) {
    g.rt_follow = kRtOff;
    return;
  }
  (void)link::ctl_set_flag(kXyzFlag, kRtInitAndGo);
  g.rt_follow = kRtFollow;
  g.rt_kind = kRtFollow;
}

// Returns silently unless the controller reports state 3. The planned time is asked for once the
// start has succeeded and goes to the progress call.
void rt_execute_goto() {
  std::int16_t state = 0;
  (void)link::ctl_get_run_state(&state);
  if (state != kReadyToGoto) return;
  const int status = link::ctl_goto_start(0);
  (void)link::keep_status(static_cast<std::uint16_t>(status));
  if (status != 0) return;
  float secs = 0.0f;
  (void)link::tio_get_goto_time(kGotoTimeKind, &secs);
  runcontrol::call_progress(secs);
  runcontrol::set_job_i(runcontrol::jobf::kRunStatus, runcontrol::kRunStatusGoto);
}

// Changes the mode under a running follow by stopping, uploading and starting again with the flag
// value read at the beginning. rt_kind is cleared first, otherwise rt_upload() could resume by
// itself; if the restart is refused, flag and rt_kind stay off.
void rt_mode_changed() {
  const int flag = xyz_flag();
  if (flag == kRtOff) {
    (void)rt_upload();
    return;
  }
  g.rt_kind = kRtOff;
  set_xyz_flag(kRtOff);
  runcontrol::call_pause(20);
  (void)rt_upload();
  g.rt_follow = flag;
  runcontrol::call_pause(20);
  if (link::ctl_init_xyz(flag) != 0) return;
  set_xyz_flag(flag);
  g.rt_kind = flag;
  enter_run();
}

void rt_help() {
  shell::inform_box(
      " Real Time Scaling.\n Real Time scaling allows a rig to be controlled by a stream of real time data coming\n"
      " in over a serial or UDP connection.\n"
      " The data must come at 50Hz in a fixed format; its link is set on the external devices page.\n"
      " Scale is the ratio of the incoming motion to the camera's (1.0 same size, 0.0 invalid).\n"
      " 'Trans to Camera' sets the X, Y + Z adjustments to bring the data to the camera;\n"
      " 'Rotate to Camera' also sets the rotation about the vertical. 'Lock Vert' keeps the Z adjustment.\n"
      " The data cannot be tilted about the horizontal axes.\n"
      " 'Slave to Data' slaves the camera to the data (a goto is likely needed: 'Execute Goto');\n"
      " 'Init and Go' slaves it and does any goto at once.\n"
      " While the rig follows the data (status 'Locked to data') the hand-held box's X, Y, Z and pan\n"
      " buttons change the adjustments, which are stored with the job.\n"
      " A rolled or reflected move turns the data about (or mirrors it in) the axis / plane\n"
      " defined by the stored camera position.");
}

// Builds the page, or focuses the one already open. The adjustments are read from the engine
// before fields are bound to them, and the column widths are settled from measured texts before
// the window is opened.
void show_real_time_scale_setup() {
  if (g_owner != nullptr) {
    g_owner->set_focus();
    return;
  }
  auto& s4 = set4();
  if (link::tio_select_scaling_set(kAdjustSet) == 0) {
    for (int e : {0, 1, 2, 3, 7}) (void)link::tio_get_scaling_vector(e, &s4[static_cast<std::size_t>(e)]);
  }
  // A scale of 0 is invalid, so the page starts from 1, which is same size.
  if (s4[7] == 0.0f) s4[7] = 1.0f;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int rh = m.row_height > 0 ? m.row_height + 6 : 20;
  const int base_width =
      std::max(static_cast<int>(static_cast<float>(m.screen_width > 0 ? m.screen_width : 640) / 1.8f), 620);
  // The row names' column takes the longest name whole; the value columns
  // keep their width, so a large font widens the page.
  const int name_w = std::max(base_width * 23 / 100,
                              ui::measure_text(m.dialog_font, "Scaled and Adjusted Carts").width + 12);
  // A value column takes its heading whole, half of a two-column field its
  // label, and two columns a button's text: a large font widens them too.
  const auto text_w = [&m](const char* text) { return ui::measure_text(m.dialog_font, text).width; };
  int col_min = 0;
  for (const char* h : kHeadings) col_min = std::max(col_min, text_w(h) + 10);
  for (const char* f : {"Scale", "Rotate", "X Adjust", "Y Adjust", "Z Adjust", "Roll"}) {
    col_min = std::max(col_min, text_w(f) + 12);
  }
  for (const char* b : {"Trans to Camera", "Rotate to Camera", "Slave to Data", "Execute Goto", "Init and Go"}) {
    // A button spans two columns, so one column needs half of its text and margin: a text 150
    // pixels wide asks for (150 + 28) / 2 = 89.
    col_min = std::max(col_min, (text_w(b) + 28) / 2);
  }
  // The page is built up from whole columns. With a base of 620, a name column of 142 and no wider
  // minimum, (620 - 142 - 8) / 7 gives 67, and the page is 142 + 8 + 7 * 67 = 619 wide.
  const int width =
      name_w + 8 + std::max((base_width - base_width * 23 / 100 - 8) / kRtColumns, col_min) * kRtColumns;
  const int height = 25 * rh;
  auto made = std::make_unique<Page>();
  // The raw pointer is taken before the window is moved into OpenCentered(), and is used further
  // down only if that call returned non-null.
  Page* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Real Time Scale Setup", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  g_page = d;
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->SetDestroyCallback(page_destroyed, 0);
  d->SetApplyCallback(on_apply, 0);
  d->set_command(kCmdOff, on_off, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  d->set_command(kCmdRtHelp, on_help, 0);

  const int col = (width - name_w - 8) / kRtColumns;
  // Gives the rectangle of a cell or a span of cells, 2 pixels in from either side. With columns
  // of 67 starting at 142, at(2, 7, 2) runs from 278 to 408.
  const auto at = [&](int c, int row, int span = 1) {
    const int x = name_w + c * col;
    return ui::Rect{x + 2, row * rh + 4, x + span * col - 2, row * rh + rh};
  };
  const auto name_cell = [&](int row) { return ui::Rect{6, row * rh + 4, name_w - 2, row * rh + rh}; };
  const auto label = [&](const ui::Rect& r, const std::string& text, int align = ui::kAlignCentre) {
    ui::Label& l = d->labels.emplace_back();
    l.create(d, r, 0xFFFF, text);
    l.set_alignment(align | ui::kAlignVCentre | ui::kSingleLine);
    l.show();
    return &l;
  };
  const auto button = [&](const ui::Rect& r, const char* text, widgets::ButtonCallback cb, const char* tip) {
    widgets::CPushButton& b = d->buttons.emplace_back();
    b.Create(text, r, d, d->NextControlId(), false);
    b.SetOnClickWithArg(cb, 0);
    (void)d->tool_tip().AddControlTip(b, tip);
    return &b;
  };
  // A field bound to `value`; `text` labels it within its rectangle.
  const auto field = [&](const ui::Rect& r, float* value, const char* text, const char* tip) -> widgets::CNumericEdit& {
    widgets::NumericDesc& n = d->descs.emplace_back();
    if (text != nullptr) std::strncpy(n.label, text, sizeof n.label - 1);
    n.allow_negative = 1;
    n.digits = 6;
    n.decimals = 3;
    n.label_fraction = 0.5f;
    n.value = value;
    widgets::number_format(n);
    widgets::CNumericEdit& e = d->fields.emplace_back();
    if (text != nullptr) {
      e.Create(r, d, d->NextControlId(), &n, false);
    } else {
      e.CreateBound(r, d, d->NextControlId(), &n, 0, value, false);
    }
    if (*tip != '\0') (void)d->tool_tip().AddControlTip(e, tip);
    return e;
  };

  const std::array<widgets::ButtonSpec, 4> top{{
      {"Off", kCmdOff, "Turns off following the data"},
      {"Apply", widgets::kCmdApply, "Apply the settings"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", kCmdRtHelp, ""},
  }};
  for (std::size_t i = 0; i < top.size(); ++i) {
    widgets::create_button(d->plain.emplace_back(), *d, at(static_cast<int>(i) * 7 / 4, 0, 1), top[i].label,
                           top[i].command, top[i].tip);
  }
  d->status_line = label(ui::Rect{6, rh + 4, width - 6, 2 * rh}, "OFF");
  for (int c = 0; c < kRtColumns; ++c) label(at(c, 2), kHeadings[static_cast<std::size_t>(c)]);
  const std::array<const char*, 3> rows{"Incoming Carts", "Scaled and Adjusted Carts", "Rolled/Inverted Carts"};
  const std::array<const char*, 3> row_tips{"Incoming cart positions", "Scaled and Transformed cart positions",
                                            "Inverted cart positions"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int y = 3 + static_cast<int>(r);
    label(name_cell(y), rows[r], ui::kAlignRight);
    for (std::size_t c = 0; c < kRtColumns; ++c) {
      // These fields point into g.rows, which rt_refresh() refills; being read-only they cannot be
      // typed into between refreshes.
      field(at(static_cast<int>(c), y), &g.rows[r][c], nullptr, row_tips[r]).SetReadOnly(true);
    }
  }
  field(at(0, 7, 2), &s4[7], "Scale", "Scale to apply to the incoming data").SetOnChange(on_changed);
  field(at(2, 7, 2), &s4[3], "Rotate", "Rotation applied to incoming data").SetOnChange(on_changed);
  const std::array<const char*, 3> adjust{"X Adjust", "Y Adjust", "Z Adjust"};
  const std::array<const char*, 3> adjust_tips{"Adjustment in X", "Adjustment in Y", "Adjustment in Z"};
  for (std::size_t i = 0; i < 3; ++i) {
    field(at(static_cast<int>(2 * i), 8, 2), &s4[i], adjust[i], adjust_tips[i]).SetOnChange(on_changed);
  }
  button(at(0, 9, 2), "Trans to Camera", on_trans, "Set the XYZ Adj to trans the data to the current camera posn");
  button(at(2, 9, 2), "Rotate to Camera", on_rotate,
         "Set the Rot and XYZ Adj to transform the data to the current camera");
  d->lock_vert.Create("Lock Vert (Z)?", at(4, 9, 3), d, &g.rt_lock_vert, d->NextControlId(), false);
  (void)d->tool_tip().AddControlTip(d->lock_vert, "Lock the Z offset - do not adjust when translating to camera");
  button(at(0, 10, 2), "Slave to Data", on_slave, "Slave the Camera to the incoming data - likely requires a goto");
  button(at(2, 10, 2), "Execute Goto", on_execute, "Execute the Goto to start following the data");
  button(at(4, 10, 2), "Init and Go", on_init_go,
         "Slave the Camera to the incoming data - immediately executing any needed goto");
  label(ui::Rect{6, 12 * rh + 4, width - 6, 13 * rh},
        "Rolled/Reflected Move Setup -- Camera position defines Move Roll Axis");
  for (std::size_t c = 0; c < 5; ++c) {
    label(at(static_cast<int>(c), 13), kHeadings[c]);
    // No change callback is set here or on the Roll field below, so an edit waits in the set until
    // Apply or some other rt_upload() sends it.
    field(at(static_cast<int>(c), 14), &set5()[c], nullptr,
          "Defines the axis / plane to roll the data about / reflect the data in");
  }
  button(name_cell(14), "Store", on_store, "Store the current rig position to define the roll/inversion position");
  field(at(0, 15, 2), &set5()[5], "Roll", "Angle to roll the incoming data through about the defined axis");
  d->invert.Create("Invert Motion", 3, kModes.data(), kModeValues.data(), &g.rt_mode,
                   ui::Rect{name_w + 2, 16 * rh + 4, width - 6, 18 * rh}, d, 3, false);
  d->invert.SetOnSelect(on_mode);
  (void)d->tool_tip().AddControlTip(d->invert, "Invert or Roll the Data selection");
  // -1 matches no status, so the first valid status is written to the new label even if it equals
  // the one shown last time.
  g.rt_status = -1;
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_MOVE_SETUP, kRefreshMs);
  d->show();
  d->FinishBuild();
}

}  // namespace tavix::setup
