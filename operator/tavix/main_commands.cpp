/*
 * Carries out main window commands: clearing the job, switching the motors, converting a move
 * between frame counts and hold-and-move values, and editing keys from the frame slider.
 * install_main_commands registers the handlers by command number and fills the hooks through which
 * timers, run control and menus call back in; uninstall_main_commands empties them. Clearing the
 * job and converting go through a confirm box, and the kind of clearing waits in a file-level
 * variable meanwhile. The motors state is likewise shared between the command that starts a
 * sequence and the ticks that continue it. Waypoint work uses the engine's current waypoint, so
 * selecting must come before reading or changing.
 */
#include "operator/tavix/main_commands.h"

#include <algorithm>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/axis_headings.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/rigview/rig_playback.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/setup/misc/misc_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/controller_calls.h"
#include "operator/remote/dmx_output.h"
#include "operator/shell/command_map.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/dbf_config.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/hardware_start.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/camera_ramp.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/scale_slider.h"
#include "operator/tavix/archiver_ports.h"
#include "operator/tavix/archiver_wiring.h"
#include "operator/tavix/axis_slider.h"
#include "operator/tavix/manual_viewer.h"

namespace tavix::app {

namespace {

// Undo actions of the commands here.
constexpr int kUndoClearJob = 46;
constexpr int kUndoConvertMoveMode = 51;
// Job flags that a cleared job puts back to 0: 2, the camera speed mode (6)
// and the move type (19).
constexpr int kClearedJobFlags[] = {2, 19, 6};
constexpr int kCarts = 24;
// The slow sequence handles one axis per timer tick, so eight axes take about four seconds.
constexpr int kMotorsPeriodMs = 500;
constexpr int kFastAxisPauseMs = 20;
// The main displays that "New" leaves shown: the numeric editor and 3.
constexpr int kNumericDisplay = 0, kKeptDisplay = 3;

// The configured count is held between 0 and kRunStateAxes because the loops below use it as their
// bound and motors_one_axis indexes axis_engaged with the axis number.
int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, link::kRunStateAxes); }

// ---- Clearing the job ----

int clear_job_kind = 0;
// The low fourteen bits set, sections 0 to 13.
constexpr std::uint32_t kAllConfigSections = 0x3FFF;

// Goes through the service hook, which install_main_commands points at
// reload_settings_and_download.
void reload_configurations() {
  seam::run(main_command_services().reload_configurations, "MainCommandServices::reload_configurations");
}
void reload_axis_setups() {
  seam::run(main_command_services().reload_axis_setups, "MainCommandServices::reload_axis_setups");
}

// The settings data bases read again and everything in them sent to the
// controller, in the order the controller takes them; each download refuses
// on its own while a run is armed.
void reload_settings_and_download() {
  const storage::MainSettings& s = storage::main_settings();
  (void)storage::config_dbf_io(kAllConfigSections, storage::kConfigRead);
  (void)storage::hhb_dbf_io(storage::kHhbRead);
  shell::HardwareServices& hw = shell::hardware_services();
  seam::run(hw.download_hhb_setup, "Reset All: the hand held box download");
  seam::run(hw.download_cameras, "Reset All: the camera download");
  // Axis fairings, Cartesian fairings and the exponentials.
  seam::run(hw.send_fairings_and_exponentials, "Reset All: the fairing download");
  seam::run(hw.download_input_triggers, "Reset All: the input trigger download");
  seam::run(hw.download_trigger_table, "Reset All: the trigger download");
  for (int n = 0; n < link::kCartRecords; ++n) {
    // A record that cannot be fetched is skipped and the loop goes on with the next one.
    Cartdata cart;
    if (link::tio_get_cart_record(n, &cart) == 0) (void)link::tio_send_cart_data(n, cart);
  }
  seam::run(main_command_services().download_misc_settings, "MainCommandServices::download_misc_settings");
  seam::run(hw.download_safety, "Reset All: the safety download");
  if (s.TargetTracking) seam::run(hw.init_kinematics_carts, "Reset All: the kinematics download");
  if (s.VTRs != 0) seam::run(hw.download_vtr_setup, "Reset All: the VTR set-up");
  shell::LensTable& lenses = shell::lens_table();
  // A lens number of 0 or below means none is selected, so there is nothing to send. The record in
  // use is replaced after a good read; when the slot does not read, the old record stays and no
  // lens download is made.
  if (s.ComputerFocus && lenses.current > 0) {
    storage::LensSlot slot;
    const auto path = storage::dbf_path(storage::settings_state().config_dir, storage::DbfId::Lens);
    if (storage::read_lens_slot(path, lenses.current, slot) == storage::SlotResult::Ok) {
      lenses.current_record = slot;
      seam::run(hw.download_lens, "Reset All: the lens download");
    }
  }
  link::job_flags_take_applied();
  (void)link::tio_apply_job_flags(0, 0);
}

// Each axis record read from axis.dbf again and given to the controller; an
// axis whose record does not read is left as it is.
void reload_axes_from_file() {
  for (int a = 0; a < soft_axes(); ++a) {
    Axisdata record;
    // 1 is the reader's success value, unlike the controller's status below, where 0 is success.
    if (setup::read_axis_dbf(&record, a) != 1) continue;
    const int status = shell::controller().set_axis_record(a, record, true);
    // A refused axis is logged and the remaining axes still get their records. The message counts
    // axes from 1, the loop from 0.
    if (status != 0) log_error("Axis %d setup was not downloaded, controller status %d\n", a + 1, status);
  }
}

// Runs when the operator confirms. It takes no argument, so the choice comes from clear_job_kind,
// set by clear_job_request. Kind 0 matches no case and goes straight to the deletion. The reloads
// come before the deletion, so they have been done even when the engine then refuses to clear the
// job.
void clear_job_confirmed() {
  jobs::UndoState& undo = jobs::undo_state();
  // One snapshot covers the whole command: it is saved first, then undo is switched off so that
  // the steps below add none of their own. The earlier setting is remembered rather than assumed
  // on, and is put back at the end on both the cleared and the refused path.
  const bool undo_was = undo.enabled;
  jobs::save_undo(kUndoClearJob);
  undo.enabled = false;
  switch (clear_job_kind) {
    case 1: reload_configurations(); break;
    case 2: reload_axis_setups(); break;
    case 4:
      reload_configurations();
      shell::enable_all_warnings();
      reload_axis_setups();
      break;
    default: break;
  }
  // A refused deletion keeps the job's name: the move is still there.
  if (delete_job(true) == 0) {
    jobs::job_request& r = jobs::job_store().current;
    r.name.clear();
    r.extension.clear();
    r.name_ext.clear();
    r.full_path.clear();
  }
  undo.enabled = undo_was;
  jobs::show_job_title(jobs::job_store().current);
}

// ---- Motors ----

struct Motors {
  // The direction of the sequence, true for enabling. It is set before the timer starts and read
  // again at every tick.
  bool enable = false;
  int next_axis = 0;
};
Motors motors;

// One axis of the motors sequence; false when it was passed over (inactive).
bool motors_one_axis(int a) {
  // Despite the call's name, the value it gives is 1 for an inactive axis. When the call fails the
  // axis is treated as active and the sequence still tries it.
  int inactive = 0;
  if (link::tio_get_axis_active_v(a, &inactive) == 0 && inactive == 1) return false;
  link::Status s = 0;
  if (motors.enable) {
    std::int16_t state = 0;
    (void)link::tio_get_axis_state_v(a, 0, &state);
    // An axis reporting a nonzero state has its positions read before it is enabled.
    if (state != 0) (void)link::ctl_read_positions(static_cast<link::i16>(a));
    s = link::tio_enable_axis_v(a);
  } else {
    s = link::tio_disable_axis_v(a);
  }
  if (s == 0) {
    // Engagement is recorded once the controller has accepted the change; after a refusal the axis
    // keeps its previous mark.
    link::run_state_vars().axis_engaged[static_cast<std::size_t>(a)] = motors.enable;
  } else {
    log_info("Axis %d did not enable code %d\n", a, static_cast<int>(s));
  }
  // True also after a refusal: the result tells whether the axis was tried, not whether it
  // changed.
  return true;
}

void kill_motors_timer() {
  if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(shell::TIMER_MOTORS);
}

// Begins again at the first axis, so a command given during a running sequence restarts it. The
// caller sets motors.enable beforehand. The first axis is handled one period after the start, not
// at once.
void start_motors_timer() {
  motors.next_axis = 0;
  if (shell::CMainWindow* m = shell::main_window()) m->set_timer(shell::TIMER_MOTORS, kMotorsPeriodMs);
}

void pause_ms(int ms) {
  seam::run(runcontrol::run_calls().pause_ms, "RunCalls::pause_ms", ms);
}

// ---- Hold and move conversions ----

bool refuse_at_run_time() {
  // Any nonzero job status blocks the conversion. True means refused, and the caller must return
  // before touching the move.
  if (link::job_status() == 0) return false;
  shell::error_box("Illegal run state for move mode conversion");
  return true;
}

// The mode is set before the window is laid out and the lines are drawn, so that both show the new
// mode.
void show_converted(int mode) {
  editing::set_hold_move_mode(mode != 0);
  if (shell::CMainWindow* m = shell::main_window()) m->layout_main_window(false);
  editing::display_lines(editing::kAllLines);
}

// Reads the time of whichever waypoint was last selected, so callers select theirs first with
// tio_get_point_v.
float waypoint_time() {
  float t = 0;
  (void)link::tio_get_waypoint_time_v(&t);
  return t;
}

// The release that brought the hold and move mode.
#define TAVIX_HOLDS_RELEASE "Tavix 5.41, March 2021"
constexpr const char* kHoldMoveHelpText =
    " HOLD + MOVE WAYPOINTS HELP\n"
    " New in " TAVIX_HOLDS_RELEASE "\n"
    " The traditional Tavix display assigns each waypoint a frame count at which it occurs. This works fine for many "
    "situations, but it is a little harder to create a hold as you have to have 2 identical waypoints and there is no "
    "clear indication that it is a hold.  If by mistake you change one of those waypoints, but not the other, the "
    "hold disappears.  The \"Hold Move Mode\" lets you state the number of frames you wish to hold at a waypoint and "
    "also the number of frames for a move to the next waypoint This simplifies programming moves with a lot of holds "
    "in them.  A blank hold value or a blank move value indicates that there is no hold time for that waypoint.  A "
    "blank or zero move value with a difference to the next waypoint will cause axes to jump suddenly and should be "
    "avoided.\n You can switch back and forth between these modes by right clicking in any of the frame, hold or move "
    "values. Switching to Hold Move Mode will alter the programmed frame counts and double keyframe holds will not be "
    "removed when you switch.\n It is not compatible with Bezier curves as of the initial release - March 2021"
    "\n The default setting for \"Hold Move Mode\" is off (false), this can be changed in the .ini file\n *UseHolds:   "
    "\"False\", \"True\"";
#undef TAVIX_HOLDS_RELEASE

constexpr const char* kToHoldMoveQuestion =
    "Convert this move into a Hold-Move mode move,\n erasing any waypoints set to \"Holding\"?";
constexpr const char* kToFramesQuestion =
    "Convert this move into a normal waypoint move,\nadding waypoints to create the needed holds?";

// ---- The frame slider's key-frame menu ----

// Makes the waypoint at `frame` current; whether it is disabled.
bool select_waypoint_at(int frame) {
  // Walks from waypoint 0 until the engine has no more. The match stays selected, which the key
  // menu's commands depend on. Times are cut to whole frames, so a waypoint at 24.7 matches frame
  // 24, and of two waypoints on the same frame the earlier one is taken. Finding none returns
  // false, the same answer as for an enabled waypoint.
  for (int i = 0; link::tio_get_point_v(i) == 0; ++i) {
    if (static_cast<int>(waypoint_time()) != frame) continue;
    int inactive = 0;
    (void)link::tio_get_waypoint_active_v(&inactive);
    return inactive == 1;
  }
  return false;
}

// The move is recalculated first, so the editor and sliders refresh from the changed waypoints.
void repaint_after_key_change() {
  (void)link::tio_precalc();
  editing::refresh_from_move();
  editing::update_frame_sliders();
}

// The enable, disable and store commands work on the engine's current waypoint, the one
// select_waypoint_at leaves selected; they do not look at the frame. Other command numbers are
// ignored.
void key_menu_command(int command, int frame) {
  switch (command) {
    case 10050:  // Disable Key: the current waypoint inactive
    case 10055:  // Enable Key
      (void)link::tio_set_waypoint_active_v(command == 10050 ? 1 : 0);
      repaint_after_key_change();
      return;
    case 10051:  // Store Key: the rig's positions into the current waypoint
      (void)link::tio_store_positions();
      repaint_after_key_change();
      return;
    case 10052:  // Insert Key at the frame
      if (link::tio_insert_waypoint(0) == 0) {
        // The editor keeps its own line count, so it grows with the engine's list, and only when
        // the insertion succeeded. The new waypoint is then given the clicked frame as its time.
        widgets::numeric_view().line_count += 1;
        (void)link::tio_set_waypoint_time_v(static_cast<float>(frame));
      }
      repaint_after_key_change();
      return;
    case 10053:  // Goto frame: the slider and the job's current frame
      // The current frame is held both in the engine's job and in the editor's state, and both are
      // set before the sliders and the rig view follow. No waypoint changes here, so the move is
      // not recalculated.
      link::set_job_f32(jobs::jobf::kCurrentFrame, static_cast<float>(frame));
      editing::editor_state().job.current_frame = static_cast<float>(frame);
      editing::update_frame_sliders();
      rigview::rig_view_goto_frame(static_cast<float>(frame));
      if (shell::CMainWindow* m = shell::main_window()) m->invalidate();
      return;
    default: return;
  }
}

}  // namespace

// One object, built at the first call. Its hooks are filled by install_main_commands and emptied
// again by uninstall_main_commands.
MainCommandServices& main_command_services() {
  static MainCommandServices s;
  return s;
}

// Empties the engine's job, then brings the editor, DMX channels and job flags into line with it.
// The engine goes first: if it refuses, its status is returned and nothing else has been changed.
// With with_axes the mimic states of the axes and carts are also cleared; run control's hook
// passes false and leaves them as they are.
int delete_job(bool with_axes) {
  const link::Status s = link::tio_clear_job();
  if (s != 0) {
    shell::error_box("Job deletion failed - %s\n", link::engine_error_text(s).c_str());
    return s;
  }
  widgets::NumericView& v = widgets::numeric_view();
  v.line_count = 0;
  // No line is current while the job is empty; add_line further down gives the editor a line to
  // start from.
  v.current_line = -1;
  v.first_line = 0;
  v.first_axis = 0;
  v.current_axis = 0;
  editing::display_lines(editing::kAllLines);
  // The lights go dark with the job, and every DMX window shows it.
  remote::dmx_reset_channels();
  if (with_axes) {
    for (int a = 0; a < soft_axes(); ++a) (void)link::ctl_set_axis_mimic_state(a, 0);
  }
  auto& flags = storage::settings_state().config.jobflags.flags;
  for (int f : kClearedJobFlags) {
    // The flags live in two places, the stored configuration and the link's working copy. Both are
    // zeroed so that they agree.
    flags[static_cast<std::size_t>(f)] = 0;
    link::job_flags_working()[static_cast<std::size_t>(f)] = 0;
  }
  (void)link::tio_set_cartesian_control(1, 0);
  if (with_axes) {
    for (int c = 0; c < kCarts; ++c) (void)link::ctl_set_cart_mimic_state(c, 0);
  }
  jobs::job_state().job.set_i32(jobs::jobf::kRightEye, 0);
  editing::add_line();
  editing::display_lines(editing::kCurrentLine);
  // The scrollbars come last, after the reset and the added line have settled what they have to
  // show.
  editing::update_axis_scrollbar();
  editing::update_line_scrollbar();
  return 0;
}

// Command numbers 3001 to 3005 arrive here as kinds 0 to 4. Kinds 0, 1, 2 and 4 ask before doing
// anything to the job. Kind 3 clears no job: it turns the warnings and confirmations back on at
// once. The display switch happens before the question, so it stays even if the operator declines.
void clear_job_request(int kind) {
  if (link::job_status() != 0) {
    shell::error_box("  Incorrect run state for Clearing Data  ");
    return;
  }
  if (shell::CMainWindow* m = shell::main_window()) {
    const int shown = m->display_kind();
    if (shown != kNumericDisplay && shown != kKeptDisplay) {
      seam::run(shell::key_dispatch_services().switch_display, "KeyDispatchServices::switch_display",
                kNumericDisplay);
    }
  }
  // Must be stored before the confirm box opens, because clear_job_confirmed reads it from here.
  clear_job_kind = kind;
  switch (kind) {
    case 0: shell::confirm_box(clear_job_confirmed, "  Are you sure you want to Clear the Job ?  "); return;
    case 1:
      shell::confirm_box(clear_job_confirmed, "  Are you sure you want to Clear the Job \n and reset all configurations? ");
      return;
    case 2:
      shell::confirm_box(clear_job_confirmed, "  Are you sure you want to Clear the Job \n and reset all axis set ups ? ");
      return;
    case 3:
      shell::enable_all_warnings();
      shell::enable_all_confirms();
      return;
    case 4:
      shell::confirm_box(clear_job_confirmed,
                         "  Are you sure you want to Clear the Job \n and reset the configurations and axis setups ? ");
      return;
    default: return;
  }
}

// 3101 enables and 3102 disables slowly by timer; 3103 enables and 3104 disables in one pass. For
// the fast pair enable_axes_fast sets the direction itself.
void motors_command(int command) {
  motors.enable = command == 3101;
  if (command == 3103 || command == 3104) {
    enable_axes_fast(command);
    return;
  }
  start_motors_timer();
}

void enable_axes_slowly() {
  motors.enable = true;
  start_motors_timer();
}

// One timer tick. An inactive axis uses up its tick without a redraw. With three axes the ticks
// handle 0, 1 and 2, and the third also stops the timer. With none, the bound check keeps axis 0
// from being touched and the first tick just stops the timer.
void enable_axes_step() {
  if (motors.next_axis < soft_axes() && motors_one_axis(motors.next_axis)) editing::show_axis_headings();
  motors.next_axis += 1;
  if (motors.next_axis >= soft_axes()) kill_motors_timer();
}

// Does not return until every axis has been gone through. The pause follows inactive axes too, so
// 16 axes take at least 320 ms where the pause hook waits in full. The headings are redrawn once
// at the end.
void enable_axes_fast(int command) {
  motors.enable = command == 3103;
  for (int a = 0; a < soft_axes(); ++a) {
    (void)motors_one_axis(a);
    pause_ms(kFastAxisPauseMs);
  }
  editing::show_axis_headings();
}

// Each waypoint's hold becomes a holding copy of it placed where the hold
// ends; the times follow from the holds and move frames.
void convert_to_frames_mode() {
  if (refuse_at_run_time()) return;
  jobs::save_undo(kUndoConvertMoveMode);
  widgets::NumericView& v = widgets::numeric_view();
  float t = 0;
  int i = 0;
  // An empty job has nothing to convert, so the display mode stays as it was.
  if (link::tio_get_point_v(0) != 0) return;
  for (;;) {
    // Both values are read before any insertion, since inserting changes the current waypoint.
    // They start blank, and a blank adds nothing to the running time. Example: the first waypoint
    // has hold 10 and move 20, the second has neither. The first gets time 0, its holding copy
    // time 10, and the second time 30.
    float m = blank_float(), h = blank_float();
    (void)link::tio_get_move_frames(&m);
    (void)link::tio_get_hold_time(&h);
    (void)link::tio_set_waypoint_time_v(t);
    if (!is_blank_value(h)) {
      t += h;
      // The copy has to land at index i + 1. If a waypoint is already there, it is now selected
      // and the copy is inserted at its place; at the end of the move, waypoint i is selected
      // again and the copy is added after it.
      if (link::tio_get_point_v(i + 1) == 0) {
        (void)link::tio_insert_waypoint_v();
      } else {
        (void)link::tio_get_point_v(i);
        (void)link::tio_add_waypoint_v();
      }
      v.line_count += 1;
      v.current_line = i + 1;
      (void)editing::copy_waypoint_values(i, i + 1);
      (void)link::tio_get_point_v(i + 1);
      (void)link::tio_set_hold(1);
      // Steps onto the copy so that the increment below moves past it; otherwise the copy would be
      // handled as a waypoint with a hold of its own.
      i += 1;
      (void)link::tio_set_waypoint_time_v(t);
    }
    if (!is_blank_value(m)) t += m;
    i += 1;
    // Also selects the waypoint that the next round reads.
    if (link::tio_get_point_v(i) != 0) break;
  }
  show_converted(0);
}

// Each holding waypoint goes, its hold counted on the waypoint before it;
// the frames between two kept waypoints become the move frames of the
// earlier one, so re-timing from holds and moves gives every time back.
void convert_to_hold_move_mode() {
  if (refuse_at_run_time()) return;
  jobs::save_undo(kUndoConvertMoveMode);
  widgets::NumericView& v = widgets::numeric_view();
  if (link::tio_get_point_v(0) != 0) return;
  // The time of the waypoint looked at before, counting deleted ones, so a move is measured from
  // the end of a hold and not from its start.
  float p = waypoint_time();
  int kept = 0;  // the waypoint a span or hold belongs to
  for (int i = 1; link::tio_get_point_v(i) == 0; ++i) {
    // Time and holding mark are read before the look-ahead below, because testing for waypoint i +
    // 1 changes which one is selected.
    const float q = waypoint_time();
    int holding = 0;
    (void)link::tio_get_hold(&holding);
    const bool last = link::tio_get_point_v(i + 1) != 0;
    // The last waypoint is kept even when it is marked as holding, and its distance becomes move
    // frames. Example: times 0, 10 (holding) and 30. The second goes and leaves hold 10 on the
    // first; then 30 - 10 gives the first 20 move frames.
    if (holding == 0 || last) {
      (void)link::tio_get_point_v(kept);
      (void)link::tio_set_move_frames(q - p);
      kept = i;
    } else {
      (void)link::tio_get_point_v(i);
      (void)link::tio_delete_waypoint_v();
      v.line_count = std::max(0, v.line_count - 1);
      (void)link::tio_get_point_v(kept);
      (void)link::tio_set_hold_time(q - p);
      // After the deletion the next waypoint has moved down to index i, so the loop's increment
      // must bring it back to the same number.
      --i;
    }
    p = q;
  }
  show_converted(1);
}

// Registers the commands and fills the hooks. Whatever is added here needs its counterpart in
// uninstall_main_commands, or a handler would outlast the rest.
void install_main_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(3001, 3005, [](int id) { clear_job_request(id - 3001); });
  map.add(3101, 3104, [](int id) { motors_command(id); });
  map.add(10111, [](int) { shell::inform_box("%s", kHoldMoveHelpText); });
  map.add(10112, [](int) { shell::confirm_box(convert_to_hold_move_mode, kToHoldMoveQuestion); });
  map.add(10113, [](int) { shell::confirm_box(convert_to_frames_mode, kToFramesQuestion); });
  shell::timer_services().motors_enable_tick = [] { enable_axes_step(); };
  // Run control deletes the job without resetting the mimic states, unlike the operator's clear
  // command.
  runcontrol::run_calls().delete_job = [] { return delete_job(false); };
  widgets::SliderKeyMenu& keys = widgets::slider_key_menu();
  keys.select_waypoint_at = [](int frame) { return select_waypoint_at(frame); };
  keys.command = [](int command, int frame) { key_menu_command(command, frame); };
  // The editor's right-click menus reach these commands directly.
  editing::editor_state().links.main_command = [](int command) { (void)shell::main_commands().run(command); };
  main_command_services().reload_axis_setups = [] { reload_axes_from_file(); };
  main_command_services().reload_configurations = [] { reload_settings_and_download(); };
  main_command_services().download_misc_settings = [] { setup::download_misc_settings(); };
  // The miscellaneous page's run choices reach the run code that reads them.
  setup::set_misc_program_listener([](const setup::MiscProgramSettings& p) {
    // The page holds these choices as numbers; any nonzero value counts as on.
    runcontrol::prep_state().back_to_one_last_part = p.back_to_one_last_part != 0;
    runcontrol::run_command_state().small_part_run_dialog = p.small_part_run_dialog != 0;
  });
  main_command_services().boot_code_bytes = [] { return link::link_state().boot_code_bytes; };
  install_info_commands();
  install_camera_ramp_commands();
  install_text_config_commands();
  install_printout_commands();
  install_axis_slider_command();
  install_archiver_port_commands();
  install_archiver_window();
  install_manual_commands();
}

void uninstall_main_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.remove(3001, 3005);
  map.remove(3101, 3104);
  for (int id : {10111, 10112, 10113}) map.remove(id);
  // Assigning a fresh object drops both slider callbacks together.
  widgets::slider_key_menu() = widgets::SliderKeyMenu{};
  editing::editor_state().links.main_command = nullptr;
  setup::set_misc_program_listener(nullptr);
  uninstall_info_commands();
  uninstall_camera_ramp_commands();
  uninstall_text_config_commands();
  uninstall_printout_commands();
  uninstall_axis_slider_command();
  uninstall_archiver_port_commands();
  uninstall_archiver_window();
  uninstall_manual_commands();
  shell::timer_services().motors_enable_tick = nullptr;
  runcontrol::run_calls().delete_job = nullptr;
  main_command_services() = MainCommandServices{};
  // The sequence and the remembered kind go back to their starting values, so a later installation
  // does not begin with an old direction or axis.
  motors = Motors{};
  clear_job_kind = 0;
}

}  // namespace tavix::app
