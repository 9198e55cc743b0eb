/*
 * Runs the dialog that takes a crew through changing film: switch take-ups and camera off, reset
 * the footage counters, switch them on again, then roll the camera at a slow or fast test speed.
 * The buttons go through small callbacks to public functions that can also be called without the
 * dialog. The switching and rolling steps first bring the rig to rest and give up if it stays in a
 * run. One owner pointer tracks the open dialog, and one static set of values holds the entered
 * numbers and the camera speed to put back. That speed is saved on opening and restored by the
 * destroy callback, however the dialog is closed.
 */
#include "operator/editing/reload_assistant.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/seam.h"
#include "operator/editing/axis_headings.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/side_menu.h"
#include "operator/editing/status_block.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/run_monitor.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::editing {

namespace {

// A turnover rolls until it is stopped.
constexpr int kTestRollFrames = 90000;
constexpr const char* kRunstate = "System is in a runstate";

// Returned by reference because the opener hands its address to OpenCentered. Null is read
// everywhere here as "no assistant open".
widgets::CDialogWindow*& owner() {
  static widgets::CDialogWindow* d = nullptr;
  return d;
}

bool has_take_ups() { return storage::main_settings().CamHasTus; }
// A negative result means there is no camera axis; callers must test for it before using it as an
// axis number.
int camera() { return heading_camera_axis(); }

// Every reload step starts from a rig at rest; one that stays in a run says so.
bool idle_or_warn() {
  if (runcontrol::stop_move_and_wait()) return true;
  shell::warning_box("%s", kRunstate);
  return false;
}

// Starts from a blank descriptor so no setting survives from an earlier use. The type follows
// whichever pointer the bound value carries, and the range always begins at 0. The format call
// comes last, once digits, decimals and limits are in place.
void number(widgets::NumericDesc& d, int digits, int decimals, float maximum, widgets::BoundNumber v) {
  d = widgets::NumericDesc{};
  d.digits = digits;
  d.decimals = decimals;
  d.number_type = v.integer != nullptr ? widgets::kNumInteger : widgets::kNumReal;
  d.has_minimum = d.has_maximum = 1;
  d.minimum = 0;
  d.maximum = maximum;
  d.value = v;
  d.active_at_run_time = 1;
  widgets::number_format(d);
}

void on_tus_off(ui::Window*, int) { tus_off(); }
void on_tus_on(ui::Window*, int) { tus_on(); }
void on_cam_off(ui::Window*, int) { camera_off(); }
void on_cam_on(ui::Window*, int) { camera_on(); }
void on_reset(ui::Window*, int) { reset_footage(-1); }
// The rate is read at the click, not when the button is built, so an edited field value applies to
// the next roll.
void on_roll(ui::Window*, int fast) { roll_camera_at(fast != 0 ? reload_values().fast_fps : reload_values().slow_fps); }
void on_stop(ui::Window*, int) { seam::run(editor_state().links.tio_stop, "EditorLinks::tio_stop"); }
void on_done(ui::Window*, int) {
  if (widgets::CDialogWindow* d = owner()) d->destroy();
}
// The stop goes out even when there is no camera axis or no saved speed. The displayed rate
// changes only after the rig is at rest and the speed call has returned 0; failing either ends in
// the same error box.
void restore_camera_speed() {
  seam::run(editor_state().links.tio_stop, "EditorLinks::tio_stop");
  const float speed = reload_values().speed_reset;
  if (camera() < 0 || speed <= 0) return;
  if (runcontrol::stop_move_and_wait() && link::tio_set_camera_speed_v(1, speed) == 0) {
    set_camera_fps(speed);
  } else {
    shell::error_box(" Failed to reset the camera \nspeed to %6.3f - Try Again", static_cast<double>(speed));
  }
}

// Leaving, by "Done!" or the window's close: the rig stops and the camera
// speed goes back.
void on_leave(int) { restore_camera_speed(); }

void button(widgets::CPushButton& b, ReloadAssistant& d, const ui::Rect& r, const char* text, const char* tip,
            widgets::ButtonCallback click, int value = 0) {
  b.Create(text, r, &d, d.NextControlId(), false);
  if (tip != nullptr) b.set_tool_tip(tip);
  b.SetOnClickWithArg(click, value);
  b.show();
}

void label(ui::Label& l, ReloadAssistant& d, const ui::Rect& r, const char* text) {
  if (l.create(&d, r, 0xFFFF, text)) {
    l.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
    d.style_control(l);
    l.show();
  }
}

void field(widgets::CNumericEdit& f, ReloadAssistant& d, const ui::Rect& r, widgets::NumericDesc& desc,
           const char* tip) {
  f.CreateInDialog(r, d, &desc, false);
  f.set_tool_tip(tip);
  f.show();
}

// Lays out rows of height r in two columns. With r = 20 and width = 180, the left column spans 5
// to 88, the right 92 to 175, and a whole row 5 to 175. A control row advances y by one and a half
// rows, a label row by only one, so a label sits directly above its controls.
void build(ReloadAssistant& d, int width, int r) {
  ReloadValues& v = reload_values();
  const int half = width / 2;
  const auto left = [&](int y) { return ui::Rect{r / 4, y, half - r / 8, y + r}; };
  const auto right = [&](int y) { return ui::Rect{half + r / 8, y, width - r / 4, y + r}; };
  const auto whole = [&](int y) { return ui::Rect{r / 4, y, width - r / 4, y + r}; };
  int y = r / 2;
  if (has_take_ups()) {
    button(d.tus_off, d, left(y), "TUs Off", "Turn TUs off", on_tus_off);
    y += r + r / 2;
  }
  button(d.cam_off, d, left(y), "Cam Off", nullptr, on_cam_off);
  y += r + r / 2;
  label(d.footage_label, d, whole(y), "Reset Footage Counter to:");
  y += r;
  button(d.reset, d, left(y), "Reset", "Reset Counters for entered footage", on_reset);
  // The descriptor points at the static reload values, which outlive the dialog, so it must not be
  // bound to a local.
  number(d.footage_desc, 4, 0, 9999, &v.footage);
  field(d.footage, d, right(y), d.footage_desc, "Footage to reset counters to");
  y += r + r / 2;
  label(d.lace_label, d, whole(y), "Lace Camera:");
  y += r;
  if (has_take_ups()) {
    button(d.tus_on, d, left(y), "TUs On", "Turn TUs on", on_tus_on);
    y += r + r / 2;
  }
  button(d.cam_on, d, left(y), "Cam On", "Turn Camera on", on_cam_on);
  y += r + r / 2;
  button(d.roll_slow, d, left(y), "Roll at", "Roll Camera at slow test speed", on_roll, 0);
  number(d.slow_desc, 3, 1, 350, &v.slow_fps);
  field(d.slow, d, right(y), d.slow_desc, "Set slow camera test speed");
  y += r + r / 2;
  button(d.roll_fast, d, left(y), "Roll at", "Roll Camera at fast test speed", on_roll, 1);
  number(d.fast_desc, 3, 1, 350, &v.fast_fps);
  field(d.fast, d, right(y), d.fast_desc, "Set fast camera test speed");
  y += r + r / 2;
  button(d.stop, d, left(y), "Stop!", "Stop any ongoing motion and/or take system out of a run state", on_stop);
  button(d.done, d, right(y), "Done!", "Cancel the Dialog", on_done);
}

}  // namespace

ReloadValues& reload_values() {
  static ReloadValues v;
  return v;
}
// Assigns in place, so the address of each value stays valid for descriptors already bound to it.
void reset_reload_values() { reload_values() = ReloadValues{}; }

ReloadAssistant* reload_assistant() { return dynamic_cast<ReloadAssistant*>(owner()); }

void show_reload_assistant() {
  if (!storage::main_settings().CamInternal) return;
  // A second request only raises the open dialog. Returning before the save below keeps
  // speed_reset at the value from the first opening, not one taken during a test roll.
  if (widgets::CDialogWindow* open = owner()) {
    open->raise();
    open->set_focus();
    return;
  }
  // The camera speed the crew had: test rolls change it, leaving puts it back.
  reload_values().speed_reset = editor_state().job.camera_speed;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int r = m.row_height;
  const int width = 9 * r;
  const int height = 15 * r + (has_take_ups() ? 2 : 0);
  auto d = std::make_unique<ReloadAssistant>();
  // Taken before the move, which leaves d empty.
  ReloadAssistant* raw = d.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(d), "Reload Assistant", width, height, &owner(), 0, nullptr) ==
      nullptr) {
    return;
  }
  // Leaves a quarter of the spare screen width on the left and centres vertically: a 180 wide
  // dialog on a 1000 wide screen starts at 205.
  raw->move(ui::Rect{(m.screen_width - width) / 4, (m.screen_height - height) / 2,
                     (m.screen_width - width) / 4 + width, (m.screen_height - height) / 2 + height});
  raw->SetDestroyCallback(on_leave, 0);
  build(*raw, width, r);
  raw->show();
  raw->FinishBuild();
}

void tus_off() {
  if (!has_take_ups()) return;
  // Tested before the stop, so asking for take-ups that are already off does not interrupt a run.
  // Switching on stops the rig first.
  if (side_menu_states().take_ups == 0) {
    shell::inform_box(" TUs already off! ");
    return;
  }
  if (!idle_or_warn()) return;
  (void)switch_take_ups_toggle(0);
}

void tus_on() {
  if (!has_take_ups()) return;
  if (!idle_or_warn()) return;
  if (side_menu_states().take_ups != 0) {
    shell::warning_box(" TUs already on? ");
    return;
  }
  (void)switch_take_ups_toggle(1);
}

void camera_off() {
  const int cam = camera();
  if (cam < 0) return;
  // The link call below is a toggle, so without this test a camera already off would be engaged.
  if (!axis_engaged(cam)) {
    shell::inform_box(" Camera already off! ");
    return;
  }
  if (!idle_or_warn()) return;
  seam::run(editor_state().links.toggle_camera_engaged, "EditorLinks::toggle_camera_engaged");
}

void camera_on() {
  const int cam = camera();
  if (cam < 0) return;
  if (!idle_or_warn()) return;
  if (axis_engaged(cam)) {
    shell::warning_box(" Camera already engaged? ");
    return;
  }
  seam::run(editor_state().links.toggle_camera_engaged, "EditorLinks::toggle_camera_engaged");
}

void roll_camera_at(float speed) {
  if (!idle_or_warn()) return;
  // The test roll runs at its own speed; leaving the assistant puts the
  // crew's speed back.
  if (link::tio_set_camera_speed_v(1, speed) == 0) set_camera_fps(speed);
  seam::run(run_bar_actions().camera_turnover, "RunBarActions::camera_turnover", kTestRollFrames);
}

// A negative argument means "use the footage entered in the dialog"; 0 is a real value and sets
// the counters to zero.
void reset_footage(int feet) {
  const int value = feet < 0 ? reload_values().footage : feet;
  FilmCounters& c = status_block_state().counters;
  c.feet_left = value;
  c.frames_used = 0;
  c.feet_used = 0;
  link::MonitorState& m = link::monitor_state();
  m.feet_left = static_cast<float>(value);
  m.frames_used = 0;
  // Zeroed together with the camera axis position below, so the monitor's last position matches
  // the new origin.
  m.last_camera_position = 0;
  if (const int cam = camera(); cam >= 0) (void)link::ctl_set_axis_position(cam, 0.0f);
  StatusBlock& b = status_block();
  on_feet_left_change(static_cast<float>(value));
  for (widgets::CNumericEdit* f : {&b.frames_used, &b.feet_used, &b.feet_left}) {
    // The status block's fields may not exist yet, so only created ones are redrawn.
    if (f->created()) f->Refresh();
  }
}

void reset_camera_speed() {
  // An open assistant restores the speed as it goes.
  if (widgets::CDialogWindow* d = owner()) {
    // Destroying the dialog fires its leave callback, which restores the speed; returning here
    // avoids doing it twice.
    d->destroy();
    return;
  }
  restore_camera_speed();
}

}  // namespace tavix::editing
