/*
 * Builds the run control bar, lays it out and routes its buttons, toggles and fields to the
 * actions that run the rig, the camera and the VTR. A layout table says which entries show;
 * build_run_control_bar turns it into cells, creates the controls on its first call and moves them
 * on later ones, and refresh_run_bar_visibility then picks which of the controls sharing a cell is
 * seen. Handlers pass most work to the hooks in run_bar_actions(), while the camera speed,
 * exposure and VTR shuttle logic is worked out here. Fields and toggles are bound by pointer to
 * the shared settings and the editor's job, so code that changes those values must also refresh
 * the controls.
 */
#include "operator/editing/run_bar.h"

#include <algorithm>
#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/run_bar_vtr_layout.h"
#include "operator/link/run_job.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/menu_state.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::editing {

namespace {

RunBarSettings& settings() { return run_bar_state().settings; }
RunBarActions& act() { return run_bar_actions(); }

// The count a Turnover press hands to camera_turnover; at 24 fps 90000 frames last 3750 seconds, a
// little over an hour. Take uses the same action with single_take_count.
constexpr int kTurnoverFrames = 90000;
constexpr int kViewHoursMinutes = 4;  // "HH:MM"

// In the toggles' name arrays the index is the toggle's value, so an array needs at least as many
// names as the count given for it in make_descs.
const char* const kRobotNames[] = {"Robot Slow", "Robot Fast"};
const int kRobotColours[] = {0, 196};
const char* const kCameraNames[] = {"Cam Dummy", " Cam Record"};
const char* const kMoveFpsNames[] = {"Move FPS", " Move % "};
const char* const kSpeedExposureNames[] = {"Cam FPS", " Exposure"};
const char* const kStereoNames[] = {"Left Eye", " Right Eye "};
const char* const kSyncNames[] = {"No Sync", " In Sync ", " One Shot "};
const char* const kVtrModeNames[] = {"VTR Off", "VTR Record", "VTR Play"};
const char* const kEePbNames[] = {" EE ", " PB "};
const char* const kShuttleNames[] = {"Shuttle", "Jog"};

// Starts from an empty descriptor so nothing is left of an earlier use. The value, name and colour
// pointers are stored, not what they point to, so all of them must outlive the descriptor; here
// they are file constants and members of the static bar state.
void toggle_desc(widgets::ToggleDesc& d, int* value, int count, const char* const* names, bool at_run_time,
                 widgets::ToggleCallback cb, const int* colours = nullptr) {
  d = widgets::ToggleDesc{};
  d.value = value;
  d.count = count;
  d.names = names;
  d.active_at_run_time = at_run_time ? 1 : 0;
  d.callback = cb;
  d.colours = colours;
}

// The number type follows from the pointer the bound value carries: an integer pointer gives
// kNumInteger, otherwise the field is real. A minimum is stored even when has_minimum is off, but
// then it is not flagged as a limit. number_format comes last because it works on the filled-in
// descriptor.
void number_desc(widgets::NumericDesc& d, int digits, int decimals, float minimum, float maximum,
                 widgets::BoundNumber value, bool read_only = false, bool has_minimum = true) {
  d = widgets::NumericDesc{};
  d.digits = digits;
  d.decimals = decimals;
  d.number_type = value.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
  d.has_minimum = has_minimum ? 1 : 0;
  d.minimum = minimum;
  d.has_maximum = 1;
  d.maximum = maximum;
  d.value = value;
  d.read_only = read_only ? 1 : 0;
  d.active_at_run_time = 1;
  widgets::number_format(d);
}

// ---- Toggle callbacks: 0 takes the state, anything else keeps the old one.

std::int16_t robot_changed(int state, int) {
  return static_cast<std::int16_t>(seam::ask(act().on_robot_speed, "Run bar: on_robot_speed", 7, state));
}
// The job's recording flag follows only an accepted change. On any other status both the flag and
// the toggle stay as they were, so the two keep agreeing.
std::int16_t camera_changed(int state, int) {
  const int status = seam::ask(act().camera_enable, "Run bar: camera_enable", 7, state);
  // The toggle is the job's recording switch.
  if (status == 0) link::set_job_i32(jobs::jobf::kRecording, state);
  return static_cast<std::int16_t>(status);
}
std::int16_t move_fps_changed(int state, int) {
  // Any answer but 0 refuses the change, so the toggle stays on Move FPS while the camera speed is
  // fixed.
  if (state == 1 && !settings().variable_camera_speed) return 10;  // percent only with variable camera speed
  // Written here rather than left to the toggle, because the refresh on the next line already
  // chooses between the FPS and the percent field by this value.
  settings().move_percent = state;
  refresh_run_bar_visibility();
  return 0;
}
// Accepts either state; switch_speed_exposure_field stores the value itself before it refreshes
// the bar.
std::int16_t speed_exposure_changed(int state, int) {
  switch_speed_exposure_field(state);
  return 0;
}
std::int16_t vtr_mode_changed(int state, int) {
  return static_cast<std::int16_t>(seam::ask(act().vtr_mode_change, "Run bar: the VTR mode change", 7, state));
}
std::int16_t ee_pb_changed(int state, int) {
  return static_cast<std::int16_t>(seam::ask(act().on_ee_pb, "Run bar: on_ee_pb", 7, state));
}

// ---- Button callbacks

void on_fgs(ui::Window*, int) { (void)seam::ask(act().fgs_button, "Run bar: fgs_button", 0); }
void on_run_without_limits(ui::Window*, int form) {
  (void)seam::ask(act().run_without_limits, "Run bar: run_without_limits", 0, form);
}
void on_back_run(ui::Window*, int) { (void)seam::ask(act().run_backward, "Run bar: run_backward", 0); }
void on_run_goto(ui::Window*, int) { (void)seam::ask(act().run_goto, "Run bar: run_goto", 0); }
void on_timelapse_run(ui::Window*, int) { seam::run(act().timelapse_run, "Run bar: the time-lapse run"); }
void on_timelapse_step(ui::Window*, int) { seam::run(act().timelapse_step, "Run bar: the time-lapse step"); }
void on_timelapse_test(ui::Window*, int) { seam::run(act().timelapse_test, "Run bar: the time-lapse test move"); }
// The direction is bound when the buttons are hooked up: 0 for FWD STP and 1 for BCK STP.
void on_step(ui::Window*, int direction) { (void)seam::ask(act().do_step, "Run bar: do_step", 0, direction); }
void on_setup_page(ui::Window*, int page) { seam::run(act().open_setup_page, "Run bar: the setup page", page); }
void on_back_to_one(ui::Window*, int) { (void)seam::ask(act().back_to_one, "Run bar: back_to_one", 0); }
void on_back_to_one_speed(ui::Window*, int) {
  seam::run(act().set_back_to_one_to_move_speed, "Run bar: set_back_to_one_to_move_speed");
}
// Flips one flag and applies it to both camera speed fields, so they are locked or open together
// whichever is on view. With the VTR panel neither field is created, hence the check.
void on_cam_fps(ui::Window*, int) {
  RunBarSettings& s = settings();
  s.camera_speed_editable = s.camera_speed_editable != 0 ? 0 : 1;
  RunBar& b = run_bar();
  for (widgets::CNumericEdit* f : {&b.camera_speed_field, &b.camera_speed_field2}) {
    if (f->created()) f->SetReadOnly(s.camera_speed_editable == 0);
  }
}
void on_exposure_calculator(ui::Window*, int) {
  seam::run(act().show_exposure_calculator, "Run bar: show_exposure_calculator");
}
void on_slate(ui::Window*, int) { seam::run(act().shoot_slate, "Run bar: shoot_slate"); }
void on_turnover(ui::Window*, int) { seam::run(act().camera_turnover, "Run bar: camera_turnover", kTurnoverFrames); }
void on_take(ui::Window*, int) { seam::run(act().camera_turnover, "Run bar: camera_turnover",
                                           settings().single_take_count); }
void on_switch(ui::Window*, int) { on_switch_timelapse_layout(); }
void on_browse(ui::Window*, int) { seam::run(act().browse_goto, "Run bar: browse_goto"); }
void on_stop(ui::Window*, int) { seam::run(act().stop_button, "Run bar: stop_button"); }

// The bar's Timelapse field is the job's delay itself: no recalculation.
void on_timelapse_field_change(float v) { link::set_job_timelapse_secs(v); }
// A typed move speed becomes the camera speed as well: entering 12 stores 12 in both jobs, redraws
// the camera speed fields and recalculates the exposure.
void on_move_speed_change(float v) { set_camera_fps(v); }
// The field is bound to the editor's job, so only the link's copy is written here. The exposure is
// worked out from the editor's copy, which therefore must already hold the new value when this
// runs.
void on_camera_speed_change(float v) {
  link::set_job_f32(jobs::jobf::kCameraSpeed, v);
  update_exposure_from_camera_fps();
}
// Sends the speed already in the editor's job through the full path again, which brings the link's
// job, both fields, the ramp and the exposure into step with it.
void on_set_camera_fps(widgets::CNumericEdit*, int) { set_camera_fps(editor_state().job.camera_speed); }
void on_exposure_change(float v) {
  seam::run(act().timelapse_exposure_changed, "Run bar: the time-lapse exposure handler", v);
}
void on_start_change(int frames) { seam::run(act().timelapse_start_changed, "Run bar: the time-lapse start handler",
                                             frames); }
void on_start_right(ui::Window*, int) {
  seam::run(act().timelapse_start_right_click, "Run bar: the time-lapse start handler");
}
void on_end_change(int frames) { seam::run(act().timelapse_end_changed, "Run bar: the time-lapse end handler",
                                           frames); }
void on_duration_change(int frames) {
  seam::run(act().timelapse_duration_changed, "Run bar: the time-lapse duration handler", frames);
}

void on_vtr_play(ui::Window*, int) { vtr_button_command(0x2001); }
void on_vtr_cue(ui::Window*, int which) { vtr_cue_point(which); }
void on_vtr_review(ui::Window*, int) { vtr_review(); }

// ---- Creation helpers: a second call only moves the control.

void button(widgets::CPushButton& b, const char* label, const ui::Rect& r, shell::CTavixWnd& block, const char* tip) {
  const bool first = !b.is_created();
  b.Create(label, r, &block, first ? block.NextControlId() : b.id(), !first);
  if (first) {
    b.set_tool_tip(tip);
  }
}

void text(ui::Label& l, const char* label, const ui::Rect& cell, shell::CTavixWnd& block, const char* tip) {
  // A heading wider than its column spreads into the gaps either side, which
  // nothing on its row uses; it stays centred over its field.
  ui::Rect r = cell;
  // Eight pixels of margin go on top of the text. A heading 100 wide in a column of 80 gives 100 +
  // 8 - 80 = 28, so each side grows by 14 and the label ends up 108 wide. An odd excess is rounded
  // up on both sides: 27 also adds 14 to each, which is one pixel too many rather than one too
  // few.
  const int over = ui::measure_text(widgets::window_metrics().dialog_font, label).width + 8 - cell.width();
  if (over > 0) {
    r.left -= (over + 1) / 2;
    r.right += (over + 1) / 2;
  }
  // An existing label keeps its text and is only moved. The ramp label depends on this: it is
  // created with "0", and the figure set later by show_ramp_text survives a new layout.
  if (l.created()) {
    l.move(r);
    return;
  }
  if (!l.create(&block, r, block.NextControlId(), label)) return;
  l.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  l.set_font(widgets::window_metrics().dialog_font);
  l.set_tool_tip(tip);
}

// An existing toggle is moved and nothing else, so its descriptor, value and tool tip carry over
// from the first call.
void toggle(widgets::CToggleButton& t, widgets::ToggleDesc& d, const ui::Rect& r, shell::CTavixWnd& block,
            const char* tip) {
  if (t.created()) {
    t.move(r);
    return;
  }
  t.Create(r, &block, &d);
  t.set_tool_tip(tip);
}

// Unlike the labels and toggles, an existing field goes through Create again, with its old id and
// the flag that it exists.
void field(widgets::CNumericEdit& f, widgets::NumericDesc& d, const ui::Rect& r, shell::CTavixWnd& block,
           const char* tip) {
  const bool first = !f.created();
  f.Create(r, &block, first ? block.NextControlId() : f.id(), &d, !first);
  if (first) f.set_tool_tip(tip);
}

// The value travels as a separate pointer to a frame count beside the descriptor. The change
// handler is attached here at creation, so these fields do not appear in the block of handlers at
// the end of build_run_control_bar.
void timecode(widgets::CTimecodeBut& f, widgets::NumericDesc& d, int* frames, const ui::Rect& r,
              shell::CTavixWnd& block, const char* tip, widgets::TimecodeChange change) {
  if (f.created()) {
    f.move(r);
    return;
  }
  f.Create(r, &block, &d, frames);
  f.SetViewFormat(kViewHoursMinutes);
  f.SetOnChange(change);
  f.set_tool_tip(tip);
}

// Runs once, on the first build and before any control is created from the descriptors. The
// pointers lead into the static settings and the editor's job, and reset_run_bar_state overwrites
// the settings in place, so their addresses stay the same.
void make_descs(RunBar& b) {
  RunBarSettings& s = settings();
  EditorJob& job = editor_state().job;
  // Brought down to 0 or 1 because the value picks a name from the two in kCameraNames.
  s.camera_record = link::job_i32(jobs::jobf::kRecording) != 0 ? 1 : 0;
  number_desc(b.timelapse_desc, 4, 1, 1, 9999, &s.timelapse_secs);
  number_desc(b.countdown_desc, 3, 0, 0, 999999, &s.countdown, true, false);
  // The lowest speed of 0.001 keeps an entered speed above zero, which matters because the
  // exposure is found by dividing by the camera speed.
  number_desc(b.move_speed_desc, 4, 3, 0.001f, 5000, &s.move_speed);
  number_desc(b.percent_desc, 3, 1, 0.01f, 200, &s.camera_speed_pct);
  // Serves both camera speed fields, so they show the same number. It starts read-only, and the
  // Cam FPS button opens it for entry.
  number_desc(b.camera_speed_desc, 4, 3, 0.001f, 5000, &job.camera_speed, true);
  number_desc(b.exposure_desc, 3, 3, 0, 999999, &s.exposure, false, false);
  // These stay at their defaults, as the timecode controls get their frame counts and view format
  // when they are created.
  for (widgets::NumericDesc* d : {&b.start_desc, &b.end_desc, &b.duration_desc}) *d = widgets::NumericDesc{};
  b.vtr_timecode_desc = widgets::NumericDesc{};
  b.vtr_timecode_desc.read_only = 1;
  toggle_desc(b.robot_desc, &s.robot_fast, 2, kRobotNames, false, robot_changed, kRobotColours);
  toggle_desc(b.camera_desc, &s.camera_record, 2, kCameraNames, true, camera_changed);
  toggle_desc(b.move_fps_desc, &s.move_percent, 2, kMoveFpsNames, true, move_fps_changed);
  toggle_desc(b.speed_exposure_desc, &s.speed_or_exposure, 2, kSpeedExposureNames, true, speed_exposure_changed);
  toggle_desc(b.stereo_desc, &s.stereo_eye, 2, kStereoNames, true, nullptr);
  toggle_desc(b.vtr_mode_desc, &s.vtr_mode, 3, kVtrModeNames, false, vtr_mode_changed);
  toggle_desc(b.ee_pb_desc, &s.ee_pb, 2, kEePbNames, false, ee_pb_changed);
  toggle_desc(b.shuttle_desc, &s.shuttle_mode, 2, kShuttleNames, true, nullptr);
}

// Used when the bar has no VTR panel. Creating or moving the controls happens on each call; the
// part after the check of `first` attaches handlers and sets the back-to-one speed, and so must
// run once only.
void build_camera_section(RunBar& b, shell::CTavixWnd& block, bool first) {
  const auto& c = b.cells;
  toggle(b.robot_toggle, b.robot_desc, c[kEntRobotSpeed], block, "Switch on high speed mode");
  toggle(b.camera_toggle, b.camera_desc, c[kEntCamDummy], block, "Toggle the camera between 'Dummy' and 'Record'");
  button(b.back_to_one, "BACK->1", c[kEntBackToOne], block,
         "L:Runs the rig back to the start R:Set speed to current move speed");
  toggle(b.move_fps_toggle, b.move_fps_desc, c[kEntMoveSpeed], block,
         "In Variable Camera Speed, toggle move FPS against % playback ");
  field(b.move_speed_field, b.move_speed_desc, c[kEntMoveSpeedValue], block, "Move Speed ");
  // Shares its cell with the move speed field above. Both exist all the time and
  // refresh_run_bar_visibility shows one of them, depending on the percent setting.
  field(b.percent_field, b.percent_desc, c[kEntMoveSpeedValue], block, "Percentage of full speed to test the Move");
  button(b.cam_fps, "Cam FPS", c[kEntCamSpeed], block, "L:Enable Camera speed box R:Exposure Calculator ");
  field(b.camera_speed_field, b.camera_speed_desc, c[kEntCamSpeedValue], block, "Camera Record speed ");
  toggle(b.speed_exposure_toggle, b.speed_exposure_desc, c[kEntExposure], block,
         "Switches between exposure and camera speed - see shutter in Ext Camera Dialog");
  // A second view of the camera speed, in the cell of the exposure field. The speed or exposure
  // toggle decides which of the two is seen.
  field(b.camera_speed_field2, b.camera_speed_desc, c[kEntExposureValue], block, "Camera Record speed ");
  field(b.exposure_field, b.exposure_desc, c[kEntExposureValue], block,
        "Exposure time in seconds - depends on Shutter Angle in Ext Camera Dialog");
  button(b.slate, "Shoot Slate", c[kEntSlate], block, "Roll a slate - set up in Camera Axis Setup");
  text(b.ramp_label, "0", c[kEntRamp], block, "Frames of film exposed in getting up to speed");
  button(b.turnover, "Turnover", c[kEntTurnover], block, "Roll camera at currently set camera speed");
  button(b.take, "Take", c[kEntTake], block, "Takes a single frame");
  // Without this return each new layout would put the back-to-one speed back to its default and
  // lose a speed set since by a right click on BACK->1.
  if (!first) return;
  b.camera_toggle.SetOnRightClick([](ui::Window* w, int) { on_setup_page(w, kPageCameraAxis); });
  b.back_to_one.SetOnClick(on_back_to_one);
  b.back_to_one.SetOnRightClick(on_back_to_one_speed);
  b.move_speed_field.SetOnChange(on_move_speed_change);
  b.cam_fps.SetOnClick(on_cam_fps);
  b.cam_fps.SetOnRightClick(on_exposure_calculator);
  for (widgets::CNumericEdit* f : {&b.camera_speed_field, &b.camera_speed_field2}) {
    f->SetOnChange(on_camera_speed_change);
    f->SetStoreAction(on_set_camera_fps, 0, "Set Camera FPS");
  }
  b.exposure_field.SetOnChange(on_exposure_change);
  b.slate.SetOnClick(on_slate);
  b.slate.SetOnRightClickWithArg(on_setup_page, kPageCamera);
  b.turnover.SetOnClick(on_turnover);
  b.take.SetOnClick(on_take);
  b.take.SetOnRightClickWithArg(on_setup_page, kPageCamera);
  // Back to one starts at a third of the default speed.
  RunBarSettings& s = settings();
  // A default of 24 fps gives 8 fps.
  s.back_to_one_speed = storage::main_settings().DefaultFps / 3.0f;
  seam::run(act().set_back_to_one_speed, "Run bar: show_back_to_one_speed", s.back_to_one_speed);
}

// Takes the place of the camera section when the bar has a VTR. Its cells come from
// place_vtr_panel rather than from the layout table, so refresh_run_bar_visibility has no entries
// for these controls and leaves them alone.
void build_vtr_panel(RunBar& b, shell::CTavixWnd& block, const VtrPanelCells& p, bool first) {
  toggle(b.vtr_mode_toggle, b.vtr_mode_desc, p.mode, block, "Switch the VTR off or into Record or Playback mode");
  toggle(b.ee_pb_toggle, b.ee_pb_desc, p.ee_pb, block, "Switches the video out between the camera and tape");
  if (b.vtr_timecode.created()) {
    b.vtr_timecode.move(p.timecode);
  } else {
    // Created directly and not through timecode(), since it only displays: its descriptor is
    // read-only, and it needs neither the hours and minutes format nor a change handler.
    b.vtr_timecode.Create(p.timecode, &block, &b.vtr_timecode_desc, &settings().vtr_timecode);
    b.vtr_timecode.set_tool_tip("Displays the current timecode");
  }
  toggle(b.shuttle_toggle, b.shuttle_desc, p.shuttle_mode, block, "Currently inoperative");
  button(b.vtr_in, "In", p.cue_in, block, "Cue to the last In Point");
  button(b.vtr_out, "Out", p.cue_out, block, "Cue to the last Out Point");
  button(b.vtr_play, "Play", p.play, block, "Plays the VTR");
  button(b.shuttle_back, "<<", p.shuttle_back, block, "Shuttle fast Backwards");
  if (b.shuttle_slider.created()) {
    b.shuttle_slider.move(p.shuttle_slider);
  } else if (b.shuttle_slider.create(&block, p.shuttle_slider, block.NextControlId())) {
    // Zero is the rest position, with backward speeds to the left and forward ones to the right.
    // Full travel of 10 becomes speed 80 in Shuttle mode and stays 10 in Jog mode;
    // vtr_shuttle_slider does the scaling.
    b.shuttle_slider.set_range(-10, 10);
    b.shuttle_slider.set_steps(1, 5);
    b.shuttle_slider.set_position(0);
    b.shuttle_slider.set_tool_tip("Shuttle VTR");
    b.shuttle_slider.show();
  }
  button(b.shuttle_fwd, ">>", p.shuttle_fwd, block, "Shuttle Fast Forwards");
  button(b.vtr_review, "Review", p.review, block, "Review the last move");
  button(b.vtr_x, "  x   ", p.x, block, "No Help available yet");
  button(b.vtr_back_to_one, "BACK->1", p.back_to_one, block, "Runs the rig back to the start without running the vtr");
  if (!first) return;
  b.vtr_mode_toggle.SetOnRightClick([](ui::Window* w, int) { on_setup_page(w, kPageVtr); });
  // The argument chooses the point in vtr_cue_point: 0 for the in point, 1 for the out point.
  b.vtr_in.SetCallback(on_vtr_cue, 0);
  b.vtr_out.SetCallback(on_vtr_cue, 1);
  b.vtr_play.SetCallback(on_vtr_play, 0);
  // Holding the button sends a direction code and letting go sends 0x2000. vtr_shuttle_button
  // gives the pair its meaning: a run for as long as the button is held in Shuttle mode, a single
  // step in Jog mode.
  b.shuttle_back.SetHold(ui::MouseButton::Left, [](bool held) { vtr_shuttle_button(held ? 0x2020 : 0x2000); });
  b.shuttle_fwd.SetHold(ui::MouseButton::Left, [](bool held) { vtr_shuttle_button(held ? 0x2010 : 0x2000); });
  b.vtr_review.SetCallback(on_vtr_review, 0);
  b.vtr_back_to_one.SetOnClick(on_back_to_one);
  b.vtr_back_to_one.SetOnRightClick(on_back_to_one_speed);
}

// Lets the refresh name controls that this bar may not have, such as the camera section beside a
// VTR panel.
void show_if(ui::Window& w, bool on) {
  if (w.created()) w.show(on);
}
void show_field(widgets::CNumericEdit& f, bool on) {
  if (f.created()) f.Show(on ? 1 : 0);
}

void refresh_sync_display(RunBar& b) {
  const int v = settings().move_percent;
  if (b.sync_status.is_created()) b.sync_status.SetLabel(kSyncNames[v >= 0 && v < 3 ? v : 0]);
}

}  // namespace

// Holds the bar and its settings for the program's life. The bar is made on demand by run_bar(),
// so code that must not create one tests `bar` here first.
RunBarState& run_bar_state() {
  static RunBarState s;
  return s;
}

// Dropping the bar also drops its `built` flag, so the next build takes the first-time path again:
// new descriptors, new controls, handlers attached and the VTR choice made anew.
void reset_run_bar_state() {
  RunBarState& s = run_bar_state();
  s.bar.reset();
  s.settings = RunBarSettings{};
}

// Creates an empty bar if there is none. Its controls do not exist until build_run_control_bar has
// run, which is why callers check created() before they touch one.
RunBar& run_bar() {
  RunBarState& s = run_bar_state();
  if (!s.bar) s.bar = std::make_unique<RunBar>();
  return *s.bar;
}

// A reference into the shell's menu state, not a copy: assigning to it changes the layout the menu
// sees.
int& current_bar_layout() { return shell::menu_state().control_bar_layout; }

// Presses the first created button in list order whose label matches exactly, so "GOTO" and "Goto"
// are different buttons. Visibility is not checked: "FWD RUN" can be pressed while SHOOT is on
// view in its place. Both BACK->1 buttons are listed, but a bar has only one of them, as the
// camera section and the VTR panel exclude each other. False means that no button matched.
bool press_run_bar_button(const std::string& label) {
  RunBar& b = run_bar();
  for (widgets::CPushButton* button :
       {&b.fwd_run, &b.shoot, &b.go_to, &b.run_move, &b.tl_goto, &b.take_step, &b.back_run, &b.fwd_step, &b.back_step,
        &b.back_to_one, &b.cam_fps, &b.slate, &b.turnover, &b.take, &b.vtr_back_to_one, &b.browse, &b.stop, &b.test}) {
    if (button->is_created() && button->label() == label) {
      button->Press();
      return true;
    }
  }
  return false;
}

// Safe to repeat for each new layout: the first call makes descriptors, controls and handlers,
// later ones work out the cells again and move what exists. The order matters: the table is
// settled first, then the cells, then the controls, and visibility comes last.
void build_run_control_bar(shell::CTavixWnd& block, int total_width, int column_width, int upper_top, int lower_top) {
  const storage::MainSettings& ms = storage::main_settings();
  if (!run_bar_tables().initialised) init_run_control_bars(current_bar_layout(), ms.CamInternal, ms.CamExternal);
  RunBar& b = run_bar();
  // Taken before `built` is set at the end, and passed on so that the sections know whether to
  // attach their handlers.
  const bool first = !b.built;
  if (first) make_descs(b);
  // The time-lapse fields show the job's delay (none shows as 0) and start.
  const float delay = link::job_timelapse_secs();
  settings().timelapse_secs = is_blank_value(delay) ? 0.0f : delay;
  settings().start_time = link::run_job().autostart_time;
  // The block and the measures are kept so that select_bar_layout can repeat this call when there
  // is no main window to ask for a layout.
  b.block = &block;
  b.total_width = total_width;
  b.column_width = column_width;
  b.upper_top = upper_top;
  b.lower_top = lower_top;
  b.layout = current_bar_layout();
  BarTable& t = bar_table(b.layout);
  // No camera: its entries never show, whatever a stored table says.
  apply_camera_rule(t, ms.CamInternal, ms.CamExternal);
  // Follows the camera rule so that columns are given out from the table as it will be shown.
  b.columns = assign_bar_columns(t);
  const int r = widgets::window_metrics().row_height;
  // Decided once for the life of the bar. If it could change on a later call, the other section
  // would be created with `first` false and its buttons would have no handlers.
  if (first) b.vtr_panel = ms.VTRs != 0;
  VtrPanelCells panel;
  if (b.vtr_panel) {
    // The panel keeps the bar's left edge; the bar's own entries move right
    // of it, where they stay in reach of the mouse.
    // The toggles' frame around their texts.
    const ui::Font& font = widgets::window_metrics().dialog_font;
    // Sized for the wider of the two names, so the toggle does not have to change width when it
    // switches.
    const int toggle_text =
        std::max(ui::measure_text(font, kShuttleNames[0]).width, ui::measure_text(font, kShuttleNames[1]).width) + 8;
    panel = place_vtr_panel(column_width, upper_top, lower_top, r, toggle_text);
    // Beside the panel the run buttons take the width their texts need
    // where the room right of it allows.
    int run_text = column_width;
    for (const char* caption : {"FWD RUN", "BCK RUN", "FWD STP", "BCK STP"}) {
      run_text = std::max(run_text, ui::measure_text(font, caption).width + 8);
    }
    // Replaces the columns assigned above together with the cells, since the entries now have to
    // fit in the room right of the panel.
    const BarCells beside = place_bar_beside_vtr_panel(t, panel.right, total_width, run_text, upper_top, lower_top, r);
    b.columns = beside.columns;
    b.cells = beside.cells;
  } else {
    // A large font: the columns widen to their captions where the bar's
    // width leaves room between them.
    const ui::Font& font = widgets::window_metrics().dialog_font;
    int caption_width = column_width;
    for (const char* caption : {"FWD RUN", "BCK RUN", "FWD STP", "BCK STP", "BACK->1", kMoveFpsNames[0],
                                kSpeedExposureNames[0], "Take a Step", "Run Move", "Browse"}) {
      caption_width = std::max(caption_width, ui::measure_text(font, caption).width + 10);
    }
    // Entry 0 of the table carries the counts and not a control, which is also why the loop below
    // starts at 1. At least 1 is used so that an empty upper row does not divide by zero.
    const int n = std::max(1, static_cast<int>(t[0].upper_count));
    // The captions may widen a column up to its share of the bar less a gap of 4, and never below
    // the given width. With a bar of 1000, 10 entries, columns of 80 and captions needing 110, the
    // share is 96 and the width becomes 96. With 20 entries the share is only 46, so 80 stays.
    const int width = std::max(column_width, std::min(caption_width, total_width / n - 4));
    for (int e = 1; e < kBarEntries; ++e) {
      b.cells[static_cast<size_t>(e)] = place_bar_control(t, e, total_width, width, upper_top, lower_top, r);
    }
  }
  const auto& c = b.cells;
  // FWD RUN, SHOOT and GOTO lie on top of each other in one cell, and so do the three time-lapse
  // buttons after them. show_run_buttons and show_timelapse_buttons choose the one on view.
  button(b.fwd_run, "FWD RUN", c[kEntFwdRun], block, "Forward Runs the move");
  button(b.shoot, "SHOOT", c[kEntFwdRun], block, "Runs the move when at 'Ready to Shoot'");
  button(b.go_to, "GOTO", c[kEntFwdRun], block, "Executes the Goto when at Ready To Goto'");
  button(b.run_move, "Run Move", c[kEntRunTimelapse], block, "Run the timelapse move");
  button(b.tl_goto, "Goto", c[kEntRunTimelapse], block, "Go to the start");
  button(b.take_step, "Take a Step", c[kEntRunTimelapse], block, "Start running the timelapse move");
  button(b.back_run, "BCK RUN", c[kEntBackRun], block, "Back Runs the move");
  button(b.fwd_step, "FWD STP", c[kEntFwdStep], block,
         "Take a forward Step when at 'Ready to Shoot' or 'Ready to Step'");
  button(b.back_step, "BCK STP", c[kEntBackStep], block,
         "Take a backward Step when at 'Ready to Shoot' or 'Ready to Step'");
  button(b.sync_status, kSyncNames[0], c[kEntSync], block, "Shows the Sync Status, No Sync, In Sync and One Shot");
  text(b.timelapse_label, "Timelapse (sec)", c[kEntTimelapseDelay], block, "Run Control Bar Tool tip to be added");
  field(b.timelapse_field, b.timelapse_desc, c[kEntTimelapseValue], block, "Run Control Bar Tool tip to be added");
  text(b.start_label, "Start (HH:MM)", c[kEntStartTime], block, "Start Time for Time Lapse");
  timecode(b.start_field, b.start_desc, &settings().start_time, c[kEntStartValue], block,
           "Start time in Hours and Minutes (24 Hour Clock). Check the box to adjust time to trigger move",
           on_start_change);
  text(b.duration_label, "Duration (HH:MM)", c[kEntDuration], block,
       "Time Lapse duration, depends on Timelapse seconds and frames of move");
  timecode(b.duration_field, b.duration_desc, &settings().duration, c[kEntDurationValue], block,
           "Duration of the move in Hours and Minutes. Changing it affects timelapse seconds.", on_duration_change);
  text(b.end_label, "End (HH:MM)", c[kEntEndTime], block,
       "End time of timelapse move. Changing this changes timelapse seconds");
  timecode(b.end_field, b.end_desc, &settings().end_time, c[kEntEndValue], block,
           "End time in Hours and Minutes (24 Hour Clock)", on_end_change);
  text(b.countdown_label, "Count Down", c[kEntCountdown], block, "Run Control Bar Tool tip to be added");
  field(b.countdown_field, b.countdown_desc, c[kEntCountdownValue], block, "Run Control Bar Tool tip to be added");
  if (b.vtr_panel) build_vtr_panel(b, block, panel, first);
  else build_camera_section(b, block, first);
  toggle(b.stereo_toggle, b.stereo_desc, c[kEntStereo], block, "Stereoscopic shooting Left Eye Right Eye toggle");
  button(b.timelapse_switch, "Switch", c[kEntTimelapseMode], block,
         "Toggles between the Timelapse Setup and Timelapse Execute button layout");
  button(b.browse, "Browse", c[kEntBrowse], block, "Browse the move at the current HHB % of full speed");
  button(b.stop, "STOP", c[kEntStop], block, "Stop any ongoing motion and/or take system out of a run state");
  button(b.test, "Test", c[kEntTestMove], block, "Stop any ongoing motion and/or take system out of a run state");
  // Attached once, since the controls keep their handlers when they are moved. The three buttons
  // in the forward run cell share on_fgs, so the action behind it has to tell a run from a goto.
  if (first) {
    b.fwd_run.SetOnClick(on_fgs);
    b.fwd_run.SetOnShiftClickWithArg(on_run_without_limits, 0);
    b.shoot.SetOnClick(on_fgs);
    b.go_to.SetOnClick(on_fgs);
    b.run_move.SetOnClick(on_timelapse_run);
    b.tl_goto.SetOnClick(on_run_goto);
    b.take_step.SetOnClick(on_timelapse_step);
    b.back_run.SetOnClick(on_back_run);
    b.back_run.SetOnShiftClickWithArg(on_run_without_limits, 1);
    b.fwd_step.SetOnClickWithArg(on_step, 0);
    b.fwd_step.SetOnRightClickWithArg(on_setup_page, kPageEffects);
    b.back_step.SetOnClickWithArg(on_step, 1);
    b.back_step.SetOnRightClickWithArg(on_setup_page, kPageEffects);
    b.start_field.SetStoreAction(on_start_right, 0, "");
    b.timelapse_switch.SetOnClick(on_switch);
    b.browse.SetOnClick(on_browse);
    // The stop acts on the press, not on the release.
    b.stop.SetCallback(on_stop, 0);
    b.test.SetOnClick(on_timelapse_test);
    b.timelapse_field.SetOnChange(on_timelapse_field_change);
  }
  // Must be set before the refresh, which returns at once for a bar that is not built.
  b.built = true;
  refresh_run_bar_visibility();
  block.invalidate();
}

// Works out what is seen from three sources: the layout table, the chosen run and time-lapse
// buttons, and the settings. It changes none of them and does not create a bar, so any code that
// alters one of them can call it, even before the first build.
void refresh_run_bar_visibility() {
  RunBarState& st = run_bar_state();
  if (!st.bar || !st.bar->built) return;
  RunBar& b = *st.bar;
  const RunBarSettings& s = st.settings;
  const BarTable& t = bar_table(b.layout);
  auto on = [&](int e) { return t[static_cast<size_t>(e)].shown != 0; };
  // The table opens the cell and run_buttons picks the button: with kShowGoto only GOTO is seen,
  // and with the entry switched off none of the three is.
  show_if(b.fwd_run, on(kEntFwdRun) && b.run_buttons == kShowFwdRun);
  show_if(b.shoot, on(kEntFwdRun) && b.run_buttons == kShowShoot);
  show_if(b.go_to, on(kEntFwdRun) && b.run_buttons == kShowGoto);
  show_if(b.run_move, on(kEntRunTimelapse) && b.timelapse_buttons == kShowFwdRun);
  show_if(b.take_step, on(kEntRunTimelapse) && b.timelapse_buttons == kShowShoot);
  show_if(b.tl_goto, on(kEntRunTimelapse) && b.timelapse_buttons == kShowGoto);
  show_if(b.back_run, on(kEntBackRun));
  show_if(b.fwd_step, on(kEntFwdStep));
  show_if(b.back_step, on(kEntBackStep));
  show_if(b.sync_status, on(kEntSync));
  refresh_sync_display(b);
  show_if(b.timelapse_label, on(kEntTimelapseDelay));
  show_field(b.timelapse_field, on(kEntTimelapseValue));
  show_if(b.start_label, on(kEntStartTime));
  show_if(b.start_field, on(kEntStartValue));
  show_if(b.end_label, on(kEntEndTime));
  show_if(b.end_field, on(kEntEndValue));
  show_if(b.duration_label, on(kEntDuration));
  show_if(b.duration_field, on(kEntDurationValue));
  show_if(b.countdown_label, on(kEntCountdown));
  show_field(b.countdown_field, on(kEntCountdownValue));
  if (!b.vtr_panel) {
    show_if(b.robot_toggle, on(kEntRobotSpeed));
    show_if(b.camera_toggle, on(kEntCamDummy));
    show_if(b.back_to_one, on(kEntBackToOne));
    show_if(b.move_fps_toggle, on(kEntMoveSpeed));
    // Both conditions are needed. If the camera speed is not variable, the FPS field shows even
    // while move_percent is still 1.
    const bool percent = s.move_percent != 0 && s.variable_camera_speed;
    show_field(b.move_speed_field, on(kEntMoveSpeedValue) && !percent);
    show_field(b.percent_field, on(kEntMoveSpeedValue) && percent);
    show_if(b.cam_fps, on(kEntCamSpeed));
    show_field(b.camera_speed_field, on(kEntCamSpeedValue));
    show_if(b.speed_exposure_toggle, on(kEntExposure));
    show_field(b.camera_speed_field2, on(kEntExposureValue) && s.speed_or_exposure == 0);
    show_field(b.exposure_field, on(kEntExposureValue) && s.speed_or_exposure != 0);
    show_if(b.slate, on(kEntSlate));
    show_if(b.ramp_label, on(kEntRamp));
    show_if(b.turnover, on(kEntTurnover));
    show_if(b.take, on(kEntTake));
  }
  show_if(b.stereo_toggle, on(kEntStereo));
  show_if(b.timelapse_switch, on(kEntTimelapseMode));
  show_if(b.browse, on(kEntBrowse));
  show_if(b.stop, on(kEntStop));
  show_if(b.test, on(kEntTestMove));
}

// The choice is stored in the bar even before it is built, and the refresh at the end of the build
// then applies it.
void show_run_buttons(int which) {
  run_bar().run_buttons = which;
  refresh_run_bar_visibility();
}

void show_timelapse_buttons(int which) {
  run_bar().timelapse_buttons = which;
  refresh_run_bar_visibility();
}

// The text is not kept anywhere else, so a call made before the label exists has no effect.
void show_ramp_text(const std::string& text) {
  RunBar& b = run_bar();
  if (b.ramp_label.created()) b.ramp_label.set_text(text);
}

// ---- Camera speed and exposure

void set_camera_fps(float speed) {
  editor_state().job.camera_speed = speed;
  link::set_job_f32(jobs::jobf::kCameraSpeed, speed);
  RunBar& b = run_bar();
  for (widgets::CNumericEdit* f : {&b.camera_speed_field, &b.camera_speed_field2}) {
    if (f->created()) f->Refresh();
  }
  seam::run(act().show_ramp, "Run bar: show_ramp", speed);
  update_exposure_from_camera_fps();
}

// Only displays a speed: the editor's job and the two fields change, while the link's job, the
// exposure and the ramp are left alone. Use set_camera_fps to change the speed for the job as
// well.
void show_camera_speed(float speed) {
  editor_state().job.camera_speed = speed;
  RunBar& b = run_bar();
  for (widgets::CNumericEdit* f : {&b.camera_speed_field, &b.camera_speed_field2}) {
    if (f->created()) f->Refresh();
  }
}

void update_exposure_from_camera_fps() {
  RunBarSettings& s = settings();
  // An angle outside 4 to 360 is replaced by 180 in the settings themselves, not just for this
  // calculation.
  if (s.shutter_angle < 4 || s.shutter_angle > 360) s.shutter_angle = 180;
  const float speed = editor_state().job.camera_speed;
  // With a shutter, the exposure is the open part of the turn divided by the speed: 180 degrees at
  // 24 fps gives 0.5 / 24, about 0.021 seconds. Without one it is the whole frame time, 1 / 24 or
  // about 0.042 seconds. A speed of zero or less keeps the last exposure and avoids the division.
  if (speed > 0) s.exposure = s.uses_shutter ? s.shutter_angle / 360.0f / speed : 1.0f / speed;
  RunBar& b = run_bar();
  if (b.exposure_field.created()) b.exposure_field.Refresh();
  seam::run(act().show_ramp, "Run bar: show_ramp", speed);
}

// State 1 shows the exposure, which is recalculated first so that the field appears with the value
// for the current speed.
void switch_speed_exposure_field(int state) {
  if (state == 1) update_exposure_from_camera_fps();
  settings().speed_or_exposure = state;
  refresh_run_bar_visibility();
}

// ---- Layouts

void select_bar_layout(int layout) {
  // The main window's command does it as the menu would: the check marks,
  // the layout and the re-layout.
  if (editor_state().links.main_command) {
    editor_state().links.main_command(layout);
    return;
  }
  if (shell::CMainWindow* main = shell::main_window()) {
    main->send_command(layout);
    return;
  }
  // Reached only without a command link or a main window, so the layout has to be stored before
  // anything is laid out from it.
  current_bar_layout() = layout;
  if (act().layout_main_window) {
    act().layout_main_window();
  } else if (RunBarState& s = run_bar_state(); s.bar && s.bar->built && s.bar->block != nullptr) {
    // No main window to lay out: the bar alone follows the new table.
    const RunBar& b = *s.bar;
    build_run_control_bar(*b.block, b.total_width, b.column_width, b.upper_top, b.lower_top);
  }
}

void on_switch_timelapse_layout() { select_bar_layout(switch_timelapse_layout(current_bar_layout())); }

void on_apply_custom_bar(int bar) { select_bar_layout(apply_custom_bar(bar)); }

// ---- VTR transport

namespace {
// Guards the VTR buttons: with the mode at 0, VTR Off, it tells the operator and returns false,
// and the caller then sends nothing. The text goes in through "%s", so a percent sign in it would
// not be read as a format.
bool vtr_enabled(const char* text) {
  if (settings().vtr_mode != 0) return true;
  shell::inform_box("%s", text);
  return false;
}
constexpr const char* kVtrOffPlay = "  VTR is not enabled  ";
constexpr const char* kVtrOff = "VTR is not enabled";
}  // namespace

void vtr_button_command(int code) {
  if (!vtr_enabled(kVtrOffPlay)) return;
  (void)seam::ask(act().vtr_req_command, "Run bar: vtr_req_command", 0, code);
}

// In Shuttle mode the codes pass straight on, and the VTR runs from press to release. In Jog mode
// a press cues the tape one frame away from where it is and the release is ignored, so no further
// command follows the cue.
void vtr_shuttle_button(int code) {
  const RunBarSettings& s = settings();
  if (code == 0x2000) {
    if (s.shuttle_mode == 0) vtr_button_command(0x2000);
    return;
  }
  if (s.shuttle_mode == 0) {
    vtr_button_command(code);
    return;
  }
  if (!vtr_enabled(kVtrOff)) return;
  const int now = seam::ask(act().vtr_current_timecode, "Run bar: the VTR timecode", 0);
  // A negative timecode means there was no answer, and stepping from it would cue to a meaningless
  // frame.
  if (now < 0) {
    log_error("The VTR did not answer with its timecode: no cue\n");
    return;
  }
  // From frame 100, 0x2010 cues to 101 and the other button's 0x2020 to 99.
  const int target = code == 0x2010 ? now + 1 : now - 1;
  (void)seam::ask(act().vtr_req_set_value, "Run bar: vtr_req_set_value", 0, target);
  log_info(code == 0x2010 ? "Cue fwd to %d\n" : "Cue back to %d\n", target);
}

// Code 5 is a slider being dragged and code 8 one let go, as sent by ShuttleSlider::on_slide.
// Unlike the buttons it shows no message when the VTR is off, as a box would pop up in the middle
// of a drag; it just sends nothing.
void vtr_shuttle_slider(float position, int code) {
  RunBarSettings& s = settings();
  log_level(8, "VTRShuttle %f %d\n", static_cast<double>(position), code);
  // Repeated reports of the same position are dropped, so the VTR gets a new speed only when the
  // slider has moved.
  if (code == 5 && position != s.shuttle_position) {
    s.shuttle_position = position;
    log_level(3, "Drag shuttle bar to %3.2f\n", static_cast<double>(position));
    if (s.vtr_mode == 0) return;
    if (s.shuttle_mode == 0) {
      // The sign chooses the command and the speed itself is sent as a positive number. Shuttle
      // mode multiplies by 8: position 5 calls vtr_req_set_speed with 40, and -5 calls
      // vtr_req_set_speed2 with 40. Jog mode sends 5 in both cases.
      if (position >= 0) (void)seam::ask(act().vtr_req_set_speed, "Run bar: vtr_req_set_speed", 0, position * 8);
      else (void)seam::ask(act().vtr_req_set_speed2, "Run bar: vtr_req_set_speed2", 0, -(position * 8));
    } else {
      if (position >= 0) (void)seam::ask(act().vtr_req_set_speed, "Run bar: vtr_req_set_speed", 0, position);
      else (void)seam::ask(act().vtr_req_set_speed2, "Run bar: vtr_req_set_speed2", 0, -position);
    }
  } else if (code == 8) {
    // Letting go puts the slider back to the middle and the speed to 0. The stored position is
    // cleared even with the VTR off, so that the next drag is compared with the rest position.
    s.shuttle_position = 0;
    RunBar& b = run_bar();
    if (b.shuttle_slider.created()) b.shuttle_slider.set_position(0);
    if (s.vtr_mode != 0) (void)seam::ask(act().vtr_req_set_speed, "Run bar: vtr_req_set_speed", 0, 0.0f);
  }
}

void ShuttleSlider::on_slide(int position) { vtr_shuttle_slider(static_cast<float>(position), dragging() ? 5 : 8); }
// Losing the focus away from the middle counts as letting go, so the tape does not run on at the
// last speed. After a normal release the position is already 0 and nothing is sent twice.
void ShuttleSlider::on_focus(bool gained) {
  if (!gained && settings().shuttle_position != 0) vtr_shuttle_slider(0, 8);
}

// Cues to the in point for 0 and to the out point for any other value.
void vtr_cue_point(int which) {
  if (!vtr_enabled(kVtrOff)) return;
  const RunBarSettings& s = settings();
  (void)seam::ask(act().vtr_req_set_value, "Run bar: vtr_req_set_value",
                  0, which == 0 ? s.vtr_in_point : s.vtr_out_point);
}

// Uses the stored in point as the start of the review. The job status is set before the status
// timer starts, so the timer already finds the job marked as running.
void vtr_review() {
  if (!vtr_enabled(kVtrOff)) return;
  (void)seam::ask(act().vtr_req_set_review_point, "Run bar: vtr_req_set_review_point", 0, settings().vtr_in_point);
  link::set_job_status(1);  // followed by the run monitor like a run
  seam::run(act().start_status_timer, "Run bar: start_status_timer");
}

}  // namespace tavix::editing
