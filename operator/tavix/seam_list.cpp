/*
 * Builds a flat list of the operator program's seams, the replaceable calls through which its
 * parts reach one another. An add overload turns one service struct into rows of group name,
 * member name and the member itself, and the argument's type picks the overload.
 * list_operator_seams fetches the shared service objects in a fixed order and ends with the core's
 * own seams. The members are handed over and not called, so listing them starts no motion and
 * opens no window. The rows are written by hand: a new member needs a row, and a new struct needs
 * an overload and a call.
 */
#include "operator/tavix/seam_list.h"

#include "operator/tavix/main_commands.h"
#include "operator/tavix/pantile_wiring.h"
#include "operator/tools/timelapse/interleave.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/tools/timelapse_window/laconic_window.h"
#include "operator/tools/timelapse_window/timelapse_window.h"
#include "operator/tools/timelapse_window/tl_control.h"

#include "operator/editing/control_modes.h"
#include "operator/hid/hid_state.h"
#include "operator/exchange/dialogs/cgi_export_dialog.h"
#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/exchange/dialogs/fbx_import_dialog.h"
#include "operator/exchange/dialogs/reference_points_dialog.h"
#include "operator/exchange/scene_library.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/side_menu.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/operator_stop.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/lens_records.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/stop_sequences.h"
#include "operator/link/take_devices.h"
#include "operator/remote/api_handlers.h"
#include "operator/remote/api_server.h"
#include "operator/remote/multicam.h"
#include "operator/remote/multicam_panel.h"
#include "operator/remote/tablet_link.h"
#include "operator/tools/spinrig.h"
#include "operator/tools/spinrig_window/spinrig_display.h"
#include "operator/runcontrol/link_failure_windows.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_window.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/zeroing.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/kinematics/robot_panels.h"
#include "operator/setup/jobtype/jobtype_bracket.h"
#include "operator/setup/jobtype/jobtype_mimic.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "operator/setup/jobtype/jobtype_pages.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/devices/overlay_pages.h"
#include "operator/setup/camera/stereo_page.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/setup/devices/vtr_setup.h"
#include "operator/shell/axis_loader.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/key_dispatch.h"
#include "operator/shell/keyboard_jog.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"
#include "operator/shell/menu_install.h"
#include "operator/remote/onboard_panel.h"
#include "operator/shell/poll.h"
#include "operator/shell/shutdown.h"
#include "operator/storage/storage_messages.h"
#include "operator/storage/text_config.h"
#include "operator/storage/xml_settings.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_grid_link.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/status_led.h"
#include "operator/widgets/widget_links.h"
#include "root/core/compose/seam_list.h"

namespace tavix::app {

namespace {

// In each row the first string is the struct's name, the second is the member's name and the third
// argument is the member. Renaming a member stops the third argument from compiling but leaves the
// string as it was, so change the two together.
void add(seam::SeamList& out, const editing::SideMenuServices& s) {
  out.add("SideMenuServices", "hhb_on_off", s.hhb_on_off);
  out.add("SideMenuServices", "offset_axes_command", s.offset_axes_command);
  out.add("SideMenuServices", "offset_carts_command", s.offset_carts_command);
  out.add("SideMenuServices", "show_scale_dialog", s.show_scale_dialog);
  out.add("SideMenuServices", "show_stretch_dialog", s.show_stretch_dialog);
  out.add("SideMenuServices", "show_browse_edit", s.show_browse_edit);
  out.add("SideMenuServices", "lock_run_buttons", s.lock_run_buttons);
  out.add("SideMenuServices", "show_lockable_buttons_setup", s.show_lockable_buttons_setup);
  out.add("SideMenuServices", "show_timecode_calculator", s.show_timecode_calculator);
  // RunBarActions has an open_setup_page of its own. The two are separate members, and the group
  // name is what tells their rows apart.
  out.add("SideMenuServices", "open_setup_page", s.open_setup_page);
  // The same member name comes back under ApiServices and MulticamPanelServices, so a search by
  // member name alone finds three rows.
  out.add("SideMenuServices", "set_test_bit", s.set_test_bit);
  out.add("SideMenuServices", "togglemimic", s.togglemimic);
  out.add("SideMenuServices", "set_engine_flag", s.set_engine_flag);
  out.add("SideMenuServices", "switch_take_ups", s.switch_take_ups);
  out.add("SideMenuServices", "switch_cap", s.switch_cap);
  out.add("SideMenuServices", "switch_rack", s.switch_rack);
  out.add("SideMenuServices", "switch_camera_reverse", s.switch_camera_reverse);
  out.add("SideMenuServices", "engage_robot", s.engage_robot);
  out.add("SideMenuServices", "robot_dialog", s.robot_dialog);
  out.add("SideMenuServices", "show_multicam_debug", s.show_multicam_debug);
}

// The switch_display row has namesakes under RunCommandServices, ZeroingHooks,
// ChildWindowServices, KeyDispatchServices, MainWindowServices and MenuServices. Setting one of
// these members does not set the others, so each needs its own wiring and its own row.
void add(seam::SeamList& out, const editing::ControlModeServices& s) {
  out.add("ControlModeServices", "switch_display", s.switch_display);
  out.add("ControlModeServices", "vtr_req_command", s.vtr_req_command);
  out.add("ControlModeServices", "mimic_window", s.mimic_window);
  out.add("ControlModeServices", "close_axis_setup_windows", s.close_axis_setup_windows);
  out.add("ControlModeServices", "mimic_menus", s.mimic_menus);
  out.add("ControlModeServices", "time_lapse_window", s.time_lapse_window);
  out.add("ControlModeServices", "move_speed_fields", s.move_speed_fields);
  out.add("ControlModeServices", "robot_command", s.robot_command);
  out.add("ControlModeServices", "focus_axis_engaged", s.focus_axis_engaged);
  out.add("ControlModeServices", "send_rig_data", s.send_rig_data);
  out.add("ControlModeServices", "init_xyz", s.init_xyz);
  out.add("ControlModeServices", "rig_roles", s.rig_roles);
}

// Several names here, among them run_backward, run_goto, browse_goto, do_step, back_to_one and
// camera_turnover, are also members of ApiServices. The run bar and the remote interface thus hold
// separate hooks for similar requests, and wiring one leaves the other as it was.
void add(seam::SeamList& out, const editing::RunBarActions& s) {
  out.add("RunBarActions", "fgs_button", s.fgs_button);
  out.add("RunBarActions", "run_without_limits", s.run_without_limits);
  out.add("RunBarActions", "run_backward", s.run_backward);
  out.add("RunBarActions", "run_goto", s.run_goto);
  out.add("RunBarActions", "camera_enable", s.camera_enable);
  out.add("RunBarActions", "camera_turnover", s.camera_turnover);
  out.add("RunBarActions", "shoot_slate", s.shoot_slate);
  out.add("RunBarActions", "stop_button", s.stop_button);
  out.add("RunBarActions", "goto_waypoint", s.goto_waypoint);
  out.add("RunBarActions", "show_ramp", s.show_ramp);
  out.add("RunBarActions", "do_step", s.do_step);
  out.add("RunBarActions", "back_to_one", s.back_to_one);
  out.add("RunBarActions", "set_back_to_one_to_move_speed", s.set_back_to_one_to_move_speed);
  out.add("RunBarActions", "set_back_to_one_speed", s.set_back_to_one_speed);
  out.add("RunBarActions", "browse_goto", s.browse_goto);
  out.add("RunBarActions", "browse_control", s.browse_control);
  out.add("RunBarActions", "goto_slider_frame", s.goto_slider_frame);
  out.add("RunBarActions", "set_camera_position", s.set_camera_position);
  out.add("RunBarActions", "on_robot_speed", s.on_robot_speed);
  out.add("RunBarActions", "on_ee_pb", s.on_ee_pb);
  out.add("RunBarActions", "vtr_mode_change", s.vtr_mode_change);
  out.add("RunBarActions", "trigger_test", s.trigger_test);
  out.add("RunBarActions", "trigger_name", s.trigger_name);
  // The rows that begin with timelapse_ are the run bar's own members. The time-lapse tool's
  // groups are listed by other overloads further down.
  out.add("RunBarActions", "timelapse_run", s.timelapse_run);
  out.add("RunBarActions", "timelapse_step", s.timelapse_step);
  out.add("RunBarActions", "timelapse_test", s.timelapse_test);
  out.add("RunBarActions", "timelapse_start_changed", s.timelapse_start_changed);
  out.add("RunBarActions", "timelapse_start_right_click", s.timelapse_start_right_click);
  out.add("RunBarActions", "timelapse_end_changed", s.timelapse_end_changed);
  out.add("RunBarActions", "timelapse_duration_changed", s.timelapse_duration_changed);
  out.add("RunBarActions", "timelapse_exposure_changed", s.timelapse_exposure_changed);
  // ControlModeServices has a vtr_req_command as well; the vtr_req_set rows below belong to this
  // group alone.
  out.add("RunBarActions", "vtr_req_command", s.vtr_req_command);
  out.add("RunBarActions", "vtr_req_set_value", s.vtr_req_set_value);
  // This row and the next differ by a single digit in both the string and the member. Keep the
  // pairs matched when editing, because a crossed pair would still compile if the two members have
  // the same type.
  out.add("RunBarActions", "vtr_req_set_speed", s.vtr_req_set_speed);
  out.add("RunBarActions", "vtr_req_set_speed2", s.vtr_req_set_speed2);
  out.add("RunBarActions", "vtr_req_set_review_point", s.vtr_req_set_review_point);
  out.add("RunBarActions", "vtr_current_timecode", s.vtr_current_timecode);
  // Four more groups carry a start_status_timer: RunOpsServices, RunCalls, PollServices and
  // InterleaveServices. The RunCalls one, as install_run_control sets it, defers to the one in
  // PollServices.
  out.add("RunBarActions", "start_status_timer", s.start_status_timer);
  out.add("RunBarActions", "open_setup_page", s.open_setup_page);
  out.add("RunBarActions", "show_exposure_calculator", s.show_exposure_calculator);
  out.add("RunBarActions", "show_reload_assistant", s.show_reload_assistant);
  out.add("RunBarActions", "layout_main_window", s.layout_main_window);
  out.add("RunBarActions", "save_layout_settings", s.save_layout_settings);
}

// OnboardLinks and OnboardServices are two structs with two accessors, so they get an overload and
// a group name each. Their rows follow one another in the finished list because
// list_operator_seams adds them in succession.
void add(seam::SeamList& out, const remote::OnboardLinks& s) {
  out.add("OnboardLinks", "send_packet", s.send_packet);
  out.add("OnboardLinks", "send_record", s.send_record);
  out.add("OnboardLinks", "record", s.record);
  out.add("OnboardLinks", "prepare", s.prepare);
  out.add("OnboardLinks", "run_engine", s.run_engine);
  out.add("OnboardLinks", "generate", s.generate);
  out.add("OnboardLinks", "goto_time_secs", s.goto_time_secs);
  out.add("OnboardLinks", "start_frame", s.start_frame);
}
// A struct with one member still gets an overload, so that its caller has the same form as the
// others and a second member would need just one more row.
void add(seam::SeamList& out, const remote::OnboardServices& s) {
  out.add("OnboardServices", "tlapse_check_timing", s.tlapse_check_timing);
}
// These links live inside the editor state and have no accessor of their own; list_operator_seams
// passes editor_state().links. The tio_stop, read_job, store_job and save_undo rows have namesakes
// in other groups and must be looked up by group and member together.
void add(seam::SeamList& out, const editing::EditorLinks& s) {
  out.add("EditorLinks", "save_undo", s.save_undo);
  out.add("EditorLinks", "undo_names", s.undo_names);
  out.add("EditorLinks", "redo_names", s.redo_names);
  out.add("EditorLinks", "tio_stop", s.tio_stop);
  out.add("EditorLinks", "mimic_window_open", s.mimic_window_open);
  out.add("EditorLinks", "rig_frame", s.rig_frame);
  out.add("EditorLinks", "command_handled", s.command_handled);
  out.add("EditorLinks", "refresh_mimic_states", s.refresh_mimic_states);
  out.add("EditorLinks", "show_axis_headings", s.show_axis_headings);
  out.add("EditorLinks", "refresh_control_modes", s.refresh_control_modes);
  out.add("EditorLinks", "timelapse_panel", s.timelapse_panel);
  out.add("EditorLinks", "interleave_show_executing", s.interleave_show_executing);
  out.add("EditorLinks", "timelapse_rows", s.timelapse_rows);
  out.add("EditorLinks", "main_command", s.main_command);
  out.add("EditorLinks", "read_job", s.read_job);
  out.add("EditorLinks", "store_job", s.store_job);
  out.add("EditorLinks", "job_name", s.job_name);
  out.add("EditorLinks", "toggle_camera_engaged", s.toggle_camera_engaged);
  out.add("EditorLinks", "toggle_axis_engaged", s.toggle_axis_engaged);
  out.add("EditorLinks", "toggle_axis_active", s.toggle_axis_active);
  out.add("EditorLinks", "depth_of_field", s.depth_of_field);
  out.add("EditorLinks", "get_mimic_curves", s.get_mimic_curves);
  out.add("EditorLinks", "side_menu_setup", s.side_menu_setup);
  out.add("EditorLinks", "build_side_menu", s.build_side_menu);
  // This row and the two after it are filled by install_run_control and set back to null by
  // uninstall_run_control. Whether they are set in the list therefore depends on whether it is
  // built between those two calls.
  out.add("EditorLinks", "store_key_frame", s.store_key_frame);
  out.add("EditorLinks", "deactivate_waypoint", s.deactivate_waypoint);
  out.add("EditorLinks", "store_axis_position", s.store_axis_position);
}

// Getter and setter are separate members here, as with axis_records and set_axis_records,
// goto_positions and set_goto_positions, or current_lens and set_current_lens. Each half has its
// own row, so a pair that was wired by half can be told from a whole one.
void add(seam::SeamList& out, const jobs::JobHooks& s) {
  out.add("JobHooks", "axis_records", s.axis_records);
  out.add("JobHooks", "set_axis_records", s.set_axis_records);
  out.add("JobHooks", "goto_positions", s.goto_positions);
  out.add("JobHooks", "set_goto_positions", s.set_goto_positions);
  out.add("JobHooks", "current_lens", s.current_lens);
  out.add("JobHooks", "set_current_lens", s.set_current_lens);
  out.add("JobHooks", "download", s.download);
  out.add("JobHooks", "now_text", s.now_text);
  out.add("JobHooks", "move_stored", s.move_stored);
  out.add("JobHooks", "dmx_period_read", s.dmx_period_read);
  out.add("JobHooks", "base_title", s.base_title);
  out.add("JobHooks", "set_title", s.set_title);
  out.add("JobHooks", "refresh_windows", s.refresh_windows);
  out.add("JobHooks", "status_text", s.status_text);
  out.add("JobHooks", "set_mimic_state", s.set_mimic_state);
  out.add("JobHooks", "mimic_mode", s.mimic_mode);
  out.add("JobHooks", "cgi_export", s.cgi_export);
  out.add("JobHooks", "kinematics_v4", s.kinematics_v4);
  out.add("JobHooks", "rig", s.rig);
  out.add("JobHooks", "take_rig", s.take_rig);
  out.add("JobHooks", "file_dialog", s.file_dialog);
  // Progress members occur in several groups and do not share one naming. JobHooks and
  // HardwareServices have start, step and end, MonitorServices and InterleaveServices say open
  // instead of start, and RunCalls has the start alone.
  out.add("JobHooks", "progress_start", s.progress_start);
  out.add("JobHooks", "progress_step", s.progress_step);
  out.add("JobHooks", "progress_end", s.progress_end);
}

// The object comes from the axis table state's env member. The board_type and board_kind rows are
// two different members in spite of their close names, and mimic_mode is also a member of JobHooks
// and MonitorServices.
void add(seam::SeamList& out, const link::AxisSetupEnv& s) {
  out.add("AxisSetupEnv", "rig_model", s.rig_model);
  out.add("AxisSetupEnv", "board_type", s.board_type);
  out.add("AxisSetupEnv", "board_kind", s.board_kind);
  out.add("AxisSetupEnv", "mimic_mode", s.mimic_mode);
  out.add("AxisSetupEnv", "mark_job_modified", s.mark_job_modified);
  out.add("AxisSetupEnv", "camera_axis", s.camera_axis);
  out.add("AxisSetupEnv", "first_mimic_input", s.first_mimic_input);
}

// Do not mix this group with LensSetupServices. This one comes from the link layer's lens setup
// state, while the other belongs to the setup layer and has its one row written directly in
// list_operator_seams.
void add(seam::SeamList& out, const link::LensSetupEnv& s) {
  out.add("LensSetupEnv", "rig", s.rig);
  out.add("LensSetupEnv", "set_lens_coef", s.set_lens_coef);
  out.add("LensSetupEnv", "core_print", s.core_print);
  out.add("LensSetupEnv", "make_axis_record", s.make_axis_record);
  out.add("LensSetupEnv", "selected_lens", s.selected_lens);
}

// The shared object is reached through camera_setup_env. A member that has not been set is still
// handed to the list, because no row here is guarded by a test.
void add(seam::SeamList& out, const setup::CameraSetupEnv& s) {
  out.add("CameraSetupEnv", "set_exposure_shutter_angle", s.set_exposure_shutter_angle);
  out.add("CameraSetupEnv", "camera_fps", s.camera_fps);
  out.add("CameraSetupEnv", "nwd_external_camera_page", s.nwd_external_camera_page);
}

// The trigger pages have two structs: this one, with members to show, repaint and rename, and
// TriggerPageActions, with the save and apply members. They have separate accessors, so resetting
// or wiring one does not touch the other.
void add(seam::SeamList& out, const setup::TriggerPageHooks& s) {
  out.add("TriggerPageHooks", "show_input_state", s.show_input_state);
  out.add("TriggerPageHooks", "show_preroll", s.show_preroll);
  out.add("TriggerPageHooks", "repaint_output_page", s.repaint_output_page);
  out.add("TriggerPageHooks", "repaint_timecode_display", s.repaint_timecode_display);
  out.add("TriggerPageHooks", "rename_trigger_item", s.rename_trigger_item);
  // The member is named needmove here, whereas KinematicsServices calls its own member
  // set_needmove. The strings follow the members exactly, so the two do not match in a search for
  // the full name.
  out.add("TriggerPageHooks", "needmove", s.needmove);
}

// Reading and writing are two members, so the port is complete only when both rows are set.
void add(seam::SeamList& out, const setup::VtrCodePort& s) {
  out.add("VtrCodePort", "set_parameter", s.set_parameter);
  out.add("VtrCodePort", "get_parameter", s.get_parameter);
}

// These services are a member of the kinematics state, and the listing passes them from there. The
// mark_job_modified row has a namesake in AxisSetupEnv; other groups use set_job_modified or
// mark_job_changed for their own members.
void add(seam::SeamList& out, const setup::KinematicsServices& s) {
  out.add("KinematicsServices", "mark_job_modified", s.mark_job_modified);
  // Two spellings are in use for members of this sort. KinematicsServices and RobotServices have
  // leave_live_control, while RunOpsServices, RunCalls, ReferencePointServices and
  // CgiImportServices have stop_live_control, so look for both when changing how live control
  // ends.
  out.add("KinematicsServices", "leave_live_control", s.leave_live_control);
  out.add("KinematicsServices", "set_needmove", s.set_needmove);
  out.add("KinematicsServices", "copy_rig_to_view", s.copy_rig_to_view);
  out.add("KinematicsServices", "rig_view_rebuild", s.rig_view_rebuild);
  out.add("KinematicsServices", "iconic_toggle_head_mode", s.iconic_toggle_head_mode);
  out.add("KinematicsServices", "reset_rig_view", s.reset_rig_view);
  out.add("KinematicsServices", "scaling_start_values", s.scaling_start_values);
}

// The services sit in the robot panel state. Both rows are independent of the KinematicsServices
// rows, even where the member name is the same.
void add(seam::SeamList& out, const setup::RobotServices& s) {
  out.add("RobotServices", "leave_live_control", s.leave_live_control);
  out.add("RobotServices", "redraw_axis_headings", s.redraw_axis_headings);
}

// The update_frame_sliders member is found again in PrepHooks, RunCalls, TimelapseServices and
// InterleaveServices. install_run_control sets the RunCalls one and leaves this one alone.
void add(seam::SeamList& out, const setup::JobtypeEnv& s) {
  out.add("JobtypeEnv", "model_class", s.model_class);
  out.add("JobtypeEnv", "update_frame_sliders", s.update_frame_sliders);
}

// BracketTable belongs to the link layer and BracketEnv, a little further down, to the setup
// layer. The near names are two types, and the overload is chosen by the type that the accessor
// returns.
void add(seam::SeamList& out, const link::BracketTable& s) { out.add("BracketTable", "frame", s.frame); }

// CgiImportServices has a rig_type too, and AxisSetupEnv has a rig_model. The three rows stand for
// three separate members.
void add(seam::SeamList& out, const setup::StereoEnv& s) { out.add("StereoEnv", "rig_type", s.rig_type); }

// This is the setup layer's bracket group, passed from bracket_env. Its row is listed just ahead
// of the stereo group's, and the link layer's bracket table follows after that.
void add(seam::SeamList& out, const setup::BracketEnv& s) {
  out.add("BracketEnv", "shutter_limits", s.shutter_limits);
}

// The prepjob member occurs in six groups: this one, MonitorServices, RunCalls, MenuServices,
// TimelapseServices and InterleaveServices. A change to the way a job is prepared has to consider
// what each of them is wired to.
void add(seam::SeamList& out, const setup::MoveConversionEnv& s) {
  out.add("MoveConversionEnv", "rig_active", s.rig_active);
  out.add("MoveConversionEnv", "prepjob", s.prepjob);
  out.add("MoveConversionEnv", "display_lines", s.display_lines);
}

// The show_axis_headings member is repeated in EditorLinks and ApiServices. A missing redraw in
// one place can thus go with a working one elsewhere, and the group name shows which hook to look
// at.
void add(seam::SeamList& out, const setup::MimicEnv& s) {
  out.add("MimicEnv", "show_axis_headings", s.show_axis_headings);
  out.add("MimicEnv", "axis_error_box", s.axis_error_box);
}

// Saving and applying are separate members for the output page and for the input page. That makes
// four rows, and a page whose save is wired may still have no apply.
void add(seam::SeamList& out, const setup::TriggerPageActions& s) {
  out.add("TriggerPageActions", "save_output", s.save_output);
  out.add("TriggerPageActions", "apply_output", s.apply_output);
  out.add("TriggerPageActions", "save_inputs", s.save_inputs);
  out.add("TriggerPageActions", "apply_inputs", s.apply_inputs);
}

// The two save members and the pause are independent of one another. Installing the safety pages
// sets the pause alone, so the save rows depend on wiring done elsewhere.
void add(seam::SeamList& out, const setup::OverlayHooks& s) {
  out.add("OverlayHooks", "save_overlay", s.save_overlay);
  out.add("OverlayHooks", "save_timecode", s.save_timecode);
  // install_safety_pages points this member at a sleep of the calling thread: a call with 20 holds
  // that thread for at least 20 milliseconds. RunCalls has a pause_ms of its own that is not set
  // by that install.
  out.add("OverlayHooks", "pause_ms", s.pause_ms);
}

// The job type is read and written through two members, job_type and set_job_type, and each has
// its own row. The show_status and show_run_status rows are likewise two members and not two names
// for one.
void add(seam::SeamList& out, const link::EngineApiServices& s) {
  out.add("EngineApiServices", "refresh_editor", s.refresh_editor);
  out.add("EngineApiServices", "publish_speed_mode", s.publish_speed_mode);
  out.add("EngineApiServices", "speed_mode_off", s.speed_mode_off);
  out.add("EngineApiServices", "job_type", s.job_type);
  out.add("EngineApiServices", "set_job_type", s.set_job_type);
  out.add("EngineApiServices", "switch_view", s.switch_view);
  // LiveControlHooks has a member of the same name, and that is the one install_run_control sets.
  // This one needs its own wiring.
  out.add("EngineApiServices", "stop_move_and_wait", s.stop_move_and_wait);
  out.add("EngineApiServices", "show_status", s.show_status);
  out.add("EngineApiServices", "show_run_status", s.show_run_status);
  out.add("EngineApiServices", "robot_high_speed_off", s.robot_high_speed_off);
}

// This group shares many names with others. ApiServices also has move_axis_mode, set_hhb_speed and
// hhb_button, and MulticamServices also has head_axis, master_head and select_head_axes. Each
// struct keeps its own copy of the member, so replacing one for a test leaves the other groups as
// they were.
void add(seam::SeamList& out, const hid::HidServices& s) {
  out.add("HidServices", "joystick_on", s.joystick_on);
  out.add("HidServices", "run_state", s.run_state);
  out.add("HidServices", "tio_stop", s.tio_stop);
  out.add("HidServices", "move_axis_mode", s.move_axis_mode);
  out.add("HidServices", "set_hhb_speed", s.set_hhb_speed);
  out.add("HidServices", "hhb_button", s.hhb_button);
  out.add("HidServices", "axis_position", s.axis_position);
  out.add("HidServices", "axis_count", s.axis_count);
  out.add("HidServices", "axis_limits", s.axis_limits);
  out.add("HidServices", "motor_type", s.motor_type);
  out.add("HidServices", "kine_model", s.kine_model);
  out.add("HidServices", "head_axis", s.head_axis);
  out.add("HidServices", "master_head", s.master_head);
  out.add("HidServices", "select_head_axes", s.select_head_axes);
  out.add("HidServices", "estop", s.estop);
  out.add("HidServices", "profile", s.profile);
  out.add("HidServices", "multicam_positions_mode", s.multicam_positions_mode);
  out.add("HidServices", "board_test_running", s.board_test_running);
  // The clock is a member like the rest, so the time this group works with can be replaced without
  // touching its other calls.
  out.add("HidServices", "now_ms", s.now_ms);
  out.add("HidServices", "display_values", s.display_values);
  out.add("HidServices", "device_changed", s.device_changed);
}

// This is the second longest group, after ApiServices. Its rows mix questions, such as
// run_state-like readings of an axis, with requests that change something, such as kill_timer or
// clear_remote_request. The list makes no difference between the two kinds, and a reader has to
// judge them by the member.
void add(seam::SeamList& out, const link::MonitorServices& s) {
  out.add("MonitorServices", "arm_timer", s.arm_timer);
  out.add("MonitorServices", "kill_timer", s.kill_timer);
  out.add("MonitorServices", "status_name", s.status_name);
  // Here the first progress member is called progress_open and there is also a progress_running,
  // which the other groups with progress members do not have.
  out.add("MonitorServices", "progress_open", s.progress_open);
  out.add("MonitorServices", "progress_step", s.progress_step);
  out.add("MonitorServices", "progress_end", s.progress_end);
  out.add("MonitorServices", "progress_running", s.progress_running);
  out.add("MonitorServices", "show_run_views", s.show_run_views);
  out.add("MonitorServices", "move_frame_slider", s.move_frame_slider);
  out.add("MonitorServices", "camera_axis", s.camera_axis);
  out.add("MonitorServices", "axis_engaged", s.axis_engaged);
  out.add("MonitorServices", "axis_status", s.axis_status);
  out.add("MonitorServices", "grey_column_button", s.grey_column_button);
  out.add("MonitorServices", "external_camera_type", s.external_camera_type);
  out.add("MonitorServices", "axis_position", s.axis_position);
  out.add("MonitorServices", "camera_units_per_frame", s.camera_units_per_frame);
  out.add("MonitorServices", "show_film_counters", s.show_film_counters);
  out.add("MonitorServices", "prepjob", s.prepjob);
  out.add("MonitorServices", "runjob", s.runjob);
  out.add("MonitorServices", "step_prep", s.step_prep);
  // Asking for a remote request and clearing it are two members. With just the first one wired, a
  // request could be read but not cleared through this group.
  out.add("MonitorServices", "remote_request", s.remote_request);
  out.add("MonitorServices", "clear_remote_request", s.clear_remote_request);
  out.add("MonitorServices", "part_run_dialog", s.part_run_dialog);
  out.add("MonitorServices", "multicam_stopped", s.multicam_stopped);
  out.add("MonitorServices", "auto_store", s.auto_store);
  out.add("MonitorServices", "capping_output", s.capping_output);
  out.add("MonitorServices", "has_capping", s.has_capping);
  out.add("MonitorServices", "system_sound", s.system_sound);
  out.add("MonitorServices", "sound_in_step", s.sound_in_step);
  // TimelapseServices also has time_of_day and timecode_rate. The run monitor and the time-lapse
  // tool can therefore be given different clocks or rates, and both groups must be looked at when
  // the two disagree.
  out.add("MonitorServices", "time_of_day", s.time_of_day);
  out.add("MonitorServices", "timecode_rate", s.timecode_rate);
  out.add("MonitorServices", "press_take_a_step", s.press_take_a_step);
  out.add("MonitorServices", "timelapse_display_shown", s.timelapse_display_shown);
  out.add("MonitorServices", "show_timelapse_buttons", s.show_timelapse_buttons);
  out.add("MonitorServices", "interleave_next", s.interleave_next);
  out.add("MonitorServices", "goto_time", s.goto_time);
  out.add("MonitorServices", "set_run_direction", s.set_run_direction);
  out.add("MonitorServices", "command_working", s.command_working);
  out.add("MonitorServices", "check_motion_holds", s.check_motion_holds);
  out.add("MonitorServices", "hid_status_row", s.hid_status_row);
  out.add("MonitorServices", "hid_frame_row", s.hid_frame_row);
  out.add("MonitorServices", "mimic_mode", s.mimic_mode);
  out.add("MonitorServices", "remote_mimic_run", s.remote_mimic_run);
  out.add("MonitorServices", "refresh_editor", s.refresh_editor);
  out.add("MonitorServices", "shift_triggers", s.shift_triggers);
  out.add("MonitorServices", "multicam_store_move", s.multicam_store_move);
  out.add("MonitorServices", "log_recording", s.log_recording);
  // Writing and reading status are separate members with names that differ by one word, so check
  // that string and member agree when moving these rows.
  out.add("MonitorServices", "vod_write_status", s.vod_write_status);
  out.add("MonitorServices", "vod_read_status", s.vod_read_status);
  out.add("MonitorServices", "zezira_poll", s.zezira_poll);
  out.add("MonitorServices", "zezira_tell_done", s.zezira_tell_done);
  out.add("MonitorServices", "take_still", s.take_still);
}

// The rows for this struct include both drawing calls and requests that lead to run control, such
// as browse, run_rig and run_goto. Setting the drawing members alone would leave those requests
// unwired.
void add(seam::SeamList& out, const rigview::RigViewSeams& s) {
  out.add("RigViewSeams", "draw_rig_scene", s.draw_rig_scene);
  out.add("RigViewSeams", "select_view_type", s.select_view_type);
  out.add("RigViewSeams", "build_part_sets", s.build_part_sets);
  out.add("RigViewSeams", "view_tick", s.view_tick);
  // RunBarActions and TimelapseWindowServices have a goto_waypoint as well; the rig view's is its
  // own.
  out.add("RigViewSeams", "goto_waypoint", s.goto_waypoint);
  out.add("RigViewSeams", "browse", s.browse);
  out.add("RigViewSeams", "run_rig", s.run_rig);
  out.add("RigViewSeams", "slider_moved", s.slider_moved);
  out.add("RigViewSeams", "update_positions", s.update_positions);
  out.add("RigViewSeams", "run_goto", s.run_goto);
  out.add("RigViewSeams", "show_draw_rig_settings", s.show_draw_rig_settings);
  out.add("RigViewSeams", "show_scene_objects", s.show_scene_objects);
  out.add("RigViewSeams", "show_model_import", s.show_model_import);
  out.add("RigViewSeams", "start_avi_capture", s.start_avi_capture);
  out.add("RigViewSeams", "ground_glass_fields", s.ground_glass_fields);
  out.add("RigViewSeams", "draw_rig", s.draw_rig);
  out.add("RigViewSeams", "draw_scene_cube", s.draw_scene_cube);
  // Dragging and ending a drag are two members, listed next to each other because they belong to
  // one gesture.
  out.add("RigViewSeams", "drag_scene_cubes", s.drag_scene_cubes);
  out.add("RigViewSeams", "end_cube_drags", s.end_cube_drags);
  out.add("RigViewSeams", "draw_imported_models", s.draw_imported_models);
}

// Do not take this for the clear_operator_stop member of RunCalls, which install_run_control makes
// clear the run state's global stop flag. This group has one member, and its wiring is separate.
void add(seam::SeamList& out, const link::OperatorStopServices& s) {
  out.add("OperatorStopServices", "operator_stopped", s.operator_stopped);
}

// The run_move member is repeated in RunCalls, HhbServices, KeyDispatchServices, MulticamServices
// and DrovaneServices. Runs started from different places go through different members, so a run
// that works from one of them proves nothing about the wiring of the rest.
void add(seam::SeamList& out, const link::RunOpsServices& s) {
  out.add("RunOpsServices", "run_move", s.run_move);
  out.add("RunOpsServices", "stop_live_control", s.stop_live_control);
  out.add("RunOpsServices", "on_run_it", s.on_run_it);
  out.add("RunOpsServices", "goto_frame", s.goto_frame);
  out.add("RunOpsServices", "clear_run_requests", s.clear_run_requests);
  out.add("RunOpsServices", "stop_sound", s.stop_sound);
  out.add("RunOpsServices", "play_sound", s.play_sound);
  out.add("RunOpsServices", "start_status_timer", s.start_status_timer);
  out.add("RunOpsServices", "sender_visible", s.sender_visible);
  out.add("RunOpsServices", "show_ramp_text", s.show_ramp_text);
  out.add("RunOpsServices", "show_camera_speed", s.show_camera_speed);
  out.add("RunOpsServices", "after_operator_stop", s.after_operator_stop);
  out.add("RunOpsServices", "external_camera_connected", s.external_camera_connected);
  out.add("RunOpsServices", "target_tracking_mode", s.target_tracking_mode);
  out.add("RunOpsServices", "roll_mode", s.roll_mode);
  out.add("RunOpsServices", "mark_job_changed", s.mark_job_changed);
  // The member is called plain wait here, while other groups use sleep_ms, pause_ms or wait_ms. A
  // search for one of these names misses the others.
  out.add("RunOpsServices", "wait", s.wait);
}

// The sleep_ms member also occurs in HardwareServices, PollServices and ShutdownServices. Each is
// replaced on its own, so a test that wants no delays has to set the one belonging to the code it
// runs.
void add(seam::SeamList& out, const link::TakeDevices& s) {
  out.add("TakeDevices", "sleep_ms", s.sleep_ms);
}

// The end_program member is also found in AxisLoaderServices and HardwareServices, and
// main_command also in EditorLinks. The rows here concern the members used by the link failure
// windows' own struct.
void add(seam::SeamList& out, const runcontrol::LinkFailureServices& s) {
  out.add("LinkFailureServices", "end_program", s.end_program);
  out.add("LinkFailureServices", "reboot_axis_pipe", s.reboot_axis_pipe);
  out.add("LinkFailureServices", "main_command", s.main_command);
}

// The hooks are separate from RunCalls although both belong to run control. That is why
// uninstall_run_control clears stop_move_and_wait by hand and does not leave it to
// reset_run_calls.
void add(seam::SeamList& out, const runcontrol::LiveControlHooks& s) {
  out.add("LiveControlHooks", "cart_control_toggles_off", s.cart_control_toggles_off);
  out.add("LiveControlHooks", "zoom_link_toggle_off", s.zoom_link_toggle_off);
  // Set by install_run_control to call the run-control function of the same name, and set back to
  // null on uninstall.
  out.add("LiveControlHooks", "stop_move_and_wait", s.stop_move_and_wait);
  out.add("LiveControlHooks", "reset_last_shown", s.reset_last_shown);
  out.add("LiveControlHooks", "clear_rig_view_run", s.clear_rig_view_run);
}

// These hooks are part of the prepare state. The update_frame_sliders and show_back_to_one_speed
// names also occur in RunCalls, but filling RunCalls leaves the ones here untouched.
void add(seam::SeamList& out, const runcontrol::PrepHooks& s) {
  out.add("PrepHooks", "update_frame_sliders", s.update_frame_sliders);
  out.add("PrepHooks", "display_lines", s.display_lines);
  out.add("PrepHooks", "layout_main_window", s.layout_main_window);
  out.add("PrepHooks", "set_high_speed", s.set_high_speed);
  out.add("PrepHooks", "refresh_camera_speed", s.refresh_camera_speed);
  out.add("PrepHooks", "show_back_to_one_speed", s.show_back_to_one_speed);
  out.add("PrepHooks", "check_trigger_durations", s.check_trigger_durations);
  out.add("PrepHooks", "show_status_message", s.show_status_message);
  // The three vtr_ members come again in RunCommandServices, and vtr_set_point a third time in
  // RunErrorHooks. Work on the recorder's wiring has to cover all three groups.
  out.add("PrepHooks", "vtr_set_timecode", s.vtr_set_timecode);
  out.add("PrepHooks", "vtr_set_point", s.vtr_set_point);
  out.add("PrepHooks", "vtr_send_text", s.vtr_send_text);
  out.add("PrepHooks", "load_sound", s.load_sound);
  out.add("PrepHooks", "set_sound_start", s.set_sound_start);
  out.add("PrepHooks", "nodal_offsets_allowed", s.nodal_offsets_allowed);
  out.add("PrepHooks", "lens_coefficient", s.lens_coefficient);
  out.add("PrepHooks", "arm_length", s.arm_length);
  out.add("PrepHooks", "axis_enabled", s.axis_enabled);
  out.add("PrepHooks", "axis_mimic", s.axis_mimic);
  out.add("PrepHooks", "privileged_user", s.privileged_user);
  out.add("PrepHooks", "show_hhb_text", s.show_hhb_text);
  out.add("PrepHooks", "auto_capping", s.auto_capping);
}

// install_run_control fills eleven of these members: the robot high speed, mimic learn, selected
// head, status timer, operator stop, frame counter, last run value, progress, back-to-one speed,
// frame slider and line redraw calls. The others keep whatever they held before, and uninstalling
// resets the struct, so a list built afterwards shows it in its reset form.
void add(seam::SeamList& out, const runcontrol::RunCalls& s) {
  out.add("RunCalls", "prepjob", s.prepjob);
  out.add("RunCalls", "report_run_error", s.report_run_error);
  // The menu's go-to commands run this member through seam::run just before they act, and pass the
  // name RunCalls::stop_live_control along with it. If the member is renamed, that text in the
  // wiring has to change too.
  out.add("RunCalls", "stop_live_control", s.stop_live_control);
  out.add("RunCalls", "run_error_analysis", s.run_error_analysis);
  out.add("RunCalls", "run_move", s.run_move);
  out.add("RunCalls", "selected_head_axes", s.selected_head_axes);
  out.add("RunCalls", "leave_robot_high_speed", s.leave_robot_high_speed);
  out.add("RunCalls", "mimic_learn_armed", s.mimic_learn_armed);
  out.add("RunCalls", "tio_runjob", s.tio_runjob);
  out.add("RunCalls", "browsejob", s.browsejob);
  out.add("RunCalls", "tio_get_goto_time", s.tio_get_goto_time);
  out.add("RunCalls", "tio_get_fastest_frames", s.tio_get_fastest_frames);
  out.add("RunCalls", "tio_stop", s.tio_stop);
  out.add("RunCalls", "run_state", s.run_state);
  // The prefixes are part of the member names, so tio_stop above and ctl_stop here are two
  // different members of the same struct and both need wiring.
  out.add("RunCalls", "ctl_stop", s.ctl_stop);
  out.add("RunCalls", "ctl_goto_start", s.ctl_goto_start);
  out.add("RunCalls", "ctl_browse_goto", s.ctl_browse_goto);
  out.add("RunCalls", "ctl_goto_positions", s.ctl_goto_positions);
  out.add("RunCalls", "set_goto_target", s.set_goto_target);
  out.add("RunCalls", "ctl_execute", s.ctl_execute);
  out.add("RunCalls", "browse_code", s.browse_code);
  out.add("RunCalls", "start_status_timer", s.start_status_timer);
  out.add("RunCalls", "clear_operator_stop", s.clear_operator_stop);
  out.add("RunCalls", "show_frame_counters", s.show_frame_counters);
  out.add("RunCalls", "status_last_run_value", s.status_last_run_value);
  out.add("RunCalls", "show_run_views", s.show_run_views);
  out.add("RunCalls", "progress_start", s.progress_start);
  out.add("RunCalls", "set_continuous_toggle", s.set_continuous_toggle);
  out.add("RunCalls", "show_back_to_one_speed", s.show_back_to_one_speed);
  out.add("RunCalls", "update_frame_sliders", s.update_frame_sliders);
  out.add("RunCalls", "switch_camera_reverse_output", s.switch_camera_reverse_output);
  out.add("RunCalls", "redraw_lines", s.redraw_lines);
  out.add("RunCalls", "delete_job", s.delete_job);
  // OverlayHooks has a pause_ms as well. The sleep that the safety pages install goes there and
  // not here.
  out.add("RunCalls", "pause_ms", s.pause_ms);
  out.add("RunCalls", "tick_secs", s.tick_secs);
}

// The part_run_dialog member is shared by name with MonitorServices, and clear_status_flags with
// TimelapseServices. Three run dialogs, for a part run, a repeat run and a timecode run, are
// separate members, so one of them may be wired without the others.
void add(seam::SeamList& out, const runcontrol::RunCommandServices& s) {
  out.add("RunCommandServices", "clear_status_flags", s.clear_status_flags);
  out.add("RunCommandServices", "show_status_message", s.show_status_message);
  out.add("RunCommandServices", "wait_stopped", s.wait_stopped);
  out.add("RunCommandServices", "switch_display", s.switch_display);
  out.add("RunCommandServices", "part_run_dialog", s.part_run_dialog);
  out.add("RunCommandServices", "repeat_run_dialog", s.repeat_run_dialog);
  out.add("RunCommandServices", "timecode_run_dialog", s.timecode_run_dialog);
  out.add("RunCommandServices", "vtr_mode", s.vtr_mode);
  out.add("RunCommandServices", "vtr_current_timecode", s.vtr_current_timecode);
  out.add("RunCommandServices", "vtr_set_timecode", s.vtr_set_timecode);
  out.add("RunCommandServices", "vtr_set_point", s.vtr_set_point);
  out.add("RunCommandServices", "vtr_send_text", s.vtr_send_text);
  out.add("RunCommandServices", "show_get_timecode", s.show_get_timecode);
}

// The hooks come from the run error state. The on_run_it member has a namesake in RunOpsServices
// and scale_move has one in TimelapseServices; on_step_it is found here alone.
void add(seam::SeamList& out, const runcontrol::RunErrorHooks& s) {
  out.add("RunErrorHooks", "on_run_it", s.on_run_it);
  out.add("RunErrorHooks", "on_step_it", s.on_step_it);
  out.add("RunErrorHooks", "ask_tripped_axes", s.ask_tripped_axes);
  out.add("RunErrorHooks", "scale_move", s.scale_move);
  out.add("RunErrorHooks", "refresh_speed_fields", s.refresh_speed_fields);
  out.add("RunErrorHooks", "tio_stop", s.tio_stop);
  out.add("RunErrorHooks", "vtr_set_point", s.vtr_set_point);
}

// The zeroing hooks bring their own set_timer and kill_timer pair. MonitorServices has a
// kill_timer too, but there its partner is called arm_timer, so the two pairs do not line up by
// name.
void add(seam::SeamList& out, const runcontrol::ZeroingHooks& s) {
  out.add("ZeroingHooks", "display_type", s.display_type);
  out.add("ZeroingHooks", "switch_display", s.switch_display);
  out.add("ZeroingHooks", "axis_selected", s.axis_selected);
  out.add("ZeroingHooks", "show_status_text", s.show_status_text);
  out.add("ZeroingHooks", "set_cap_toggle", s.set_cap_toggle);
  out.add("ZeroingHooks", "frames_used", s.frames_used);
  out.add("ZeroingHooks", "reset_last_shown", s.reset_last_shown);
  out.add("ZeroingHooks", "clear_frame_heading", s.clear_frame_heading);
  out.add("ZeroingHooks", "set_timer", s.set_timer);
  out.add("ZeroingHooks", "kill_timer", s.kill_timer);
}

// The delete_job_with_axes member is not the delete_job of RunCalls and ApiServices. The
// store_job, refresh_editor and add_first_line names do recur elsewhere, and each of those rows
// stands for a member of this struct alone.
void add(seam::SeamList& out, const runcontrol::TransformHooks& s) {
  out.add("TransformHooks", "copy_waypoint_values", s.copy_waypoint_values);
  out.add("TransformHooks", "refresh_editor", s.refresh_editor);
  out.add("TransformHooks", "tracking_off", s.tracking_off);
  out.add("TransformHooks", "delete_job_with_axes", s.delete_job_with_axes);
  out.add("TransformHooks", "add_first_line", s.add_first_line);
  out.add("TransformHooks", "show_axis_selection", s.show_axis_selection);
  out.add("TransformHooks", "store_job", s.store_job);
  out.add("TransformHooks", "set_job_modified", s.set_job_modified);
}

// The first two members read the camera axis settings and set its lines, and they are wired
// independently. The end_program row is this loader's own and is not filled by setting the one in
// HardwareServices.
void add(seam::SeamList& out, const shell::AxisLoaderServices& s) {
  out.add("AxisLoaderServices", "read_camera_axis_settings", s.read_camera_axis_settings);
  out.add("AxisLoaderServices", "set_camera_axis_lines", s.set_camera_axis_lines);
  out.add("AxisLoaderServices", "end_program", s.end_program);
}

// The cartesian_mode_active member is also in TimerServices. If the two are wired to different
// sources, the child windows and the timers can disagree about the mode.
void add(seam::SeamList& out, const shell::ChildWindowServices& s) {
  out.add("ChildWindowServices", "switch_display", s.switch_display);
  // The tio_stop member is one of the most repeated names in the list; it turns up in groups for
  // the editor, the keys, the widgets and the time-lapse tool among others. Each one is a stop
  // path with wiring of its own, so none may be assumed set because another is.
  out.add("ChildWindowServices", "tio_stop", s.tio_stop);
  out.add("ChildWindowServices", "last_run_status", s.last_run_status);
  out.add("ChildWindowServices", "get_move_time", s.get_move_time);
  out.add("ChildWindowServices", "graph_show_time_cursor", s.graph_show_time_cursor);
  out.add("ChildWindowServices", "targets_graph_update", s.targets_graph_update);
  out.add("ChildWindowServices", "cartesian_mode_active", s.cartesian_mode_active);
  out.add("ChildWindowServices", "relayout_graph", s.relayout_graph);
}

// Many rows here are download members that are set by different parts of the program. Because each
// has its own row, the list can show which download is still without a target, something the
// struct as a whole could not.
void add(seam::SeamList& out, const shell::HardwareServices& s) {
  out.add("HardwareServices", "nwd_boot_nodes", s.nwd_boot_nodes);
  out.add("HardwareServices", "nwd_reflash_dialog", s.nwd_reflash_dialog);
  out.add("HardwareServices", "robot_data_request", s.robot_data_request);
  out.add("HardwareServices", "node_running", s.node_running);
  out.add("HardwareServices", "nwd_fetch_start_positions", s.nwd_fetch_start_positions);
  out.add("HardwareServices", "init_kinematics_carts", s.init_kinematics_carts);
  out.add("HardwareServices", "download_lens", s.download_lens);
  out.add("HardwareServices", "download_hhb_setup", s.download_hhb_setup);
  out.add("HardwareServices", "download_cameras", s.download_cameras);
  out.add("HardwareServices", "download_input_triggers", s.download_input_triggers);
  out.add("HardwareServices", "download_trigger_table", s.download_trigger_table);
  out.add("HardwareServices", "send_fairings_and_exponentials", s.send_fairings_and_exponentials);
  // This member and download_display_fields below are the two that install_safety_pages fills;
  // they forward to the setup functions for axis safety and for the display fields.
  out.add("HardwareServices", "download_safety", s.download_safety);
  out.add("HardwareServices", "send_move_settings", s.send_move_settings);
  out.add("HardwareServices", "download_vtr_setup", s.download_vtr_setup);
  out.add("HardwareServices", "download_serial_devices", s.download_serial_devices);
  out.add("HardwareServices", "download_display_fields", s.download_display_fields);
  out.add("HardwareServices", "kinematic_model_class", s.kinematic_model_class);
  out.add("HardwareServices", "set_axis_engaged", s.set_axis_engaged);
  // The three progress members match those of JobHooks by name and still have to be set here as
  // well.
  out.add("HardwareServices", "progress_start", s.progress_start);
  out.add("HardwareServices", "progress_step", s.progress_step);
  out.add("HardwareServices", "progress_end", s.progress_end);
  out.add("HardwareServices", "sleep_ms", s.sleep_ms);
  out.add("HardwareServices", "end_program", s.end_program);
}

// The iconic tool has one struct for its jobs and another for its window. This one is the jobs'
// side; display_lines recurs in MoveConversionEnv and PrepHooks, and axis_names in
// CgiExportServices and TextConfigServices.
void add(seam::SeamList& out, const iconic::IconicServices& s) {
  out.add("IconicServices", "compute_grid", s.compute_grid);
  out.add("IconicServices", "load_picture", s.load_picture);
  out.add("IconicServices", "title_dialog", s.title_dialog);
  out.add("IconicServices", "refresh_head_modes", s.refresh_head_modes);
  out.add("IconicServices", "wait_for_idle", s.wait_for_idle);
  out.add("IconicServices", "axis_names", s.axis_names);
  out.add("IconicServices", "display_lines", s.display_lines);
}

// The window's toggle_head_mode is a different member from iconic_toggle_head_mode in
// KinematicsServices, which runs in the other direction by its place: there the kinematics code
// holds the hook, here the iconic window does.
void add(seam::SeamList& out, const iconic::IconicWindowServices& s) {
  out.add("IconicWindowServices", "draw_tile", s.draw_tile);
  out.add("IconicWindowServices", "make_transport", s.make_transport);
  out.add("IconicWindowServices", "toggle_head_mode", s.toggle_head_mode);
  out.add("IconicWindowServices", "capture_icon", s.capture_icon);
  out.add("IconicWindowServices", "waypoint_dialog", s.waypoint_dialog);
  out.add("IconicWindowServices", "scale_dialog", s.scale_dialog);
}

// These are the calls that the hand-held box makes. The box's state, such as the selected head and
// the table that run control reads for a head-only go-to, is held in a different object and is not
// listed here.
void add(seam::SeamList& out, const shell::HhbServices& s) {
  out.add("HhbServices", "press_run_bar", s.press_run_bar);
  out.add("HhbServices", "store_keyframe", s.store_keyframe);
  out.add("HhbServices", "show_run_views", s.show_run_views);
  out.add("HhbServices", "run_move", s.run_move);
  out.add("HhbServices", "add_line", s.add_line);
  // This member and the next are set by install_safety_pages. Both take a row number; the first
  // stores the current positions in that row and the second goes to the positions listed there.
  out.add("HhbServices", "store_positions_set", s.store_positions_set);
  out.add("HhbServices", "goto_listed_positions", s.goto_listed_positions);
  // The multicam rows of the box are separate from the MulticamServices group, which holds what
  // the multicam code itself calls.
  out.add("HhbServices", "multicam_store_slot", s.multicam_store_slot);
  out.add("HhbServices", "multicam_recall_slot", s.multicam_recall_slot);
  out.add("HhbServices", "multicam_play_button", s.multicam_play_button);
  out.add("HhbServices", "multicam_record_button", s.multicam_record_button);
  out.add("HhbServices", "multicam_mode_button", s.multicam_mode_button);
  out.add("HhbServices", "clear_multicam_step", s.clear_multicam_step);
  out.add("HhbServices", "multicam_panel_select_head", s.multicam_panel_select_head);
  out.add("HhbServices", "goto_scaling_position", s.goto_scaling_position);
  out.add("HhbServices", "store_scaling_position", s.store_scaling_position);
  out.add("HhbServices", "cycle_rig_view_toggle", s.cycle_rig_view_toggle);
  out.add("HhbServices", "toggle_high_speed", s.toggle_high_speed);
  out.add("HhbServices", "browse_jog", s.browse_jog);
  out.add("HhbServices", "send_head_selection", s.send_head_selection);
  out.add("HhbServices", "main_window", s.main_window);
  out.add("HhbServices", "show_status_hhb_speed", s.show_status_hhb_speed);
}

// The keys have their own run_move, run_without_limits and switch_display members. RunBarActions
// has a run_without_limits too, so the key and the button can lead to different code if they are
// wired apart.
void add(seam::SeamList& out, const shell::KeyDispatchServices& s) {
  out.add("KeyDispatchServices", "switch_display", s.switch_display);
  out.add("KeyDispatchServices", "run_move", s.run_move);
  out.add("KeyDispatchServices", "run_without_limits", s.run_without_limits);
  out.add("KeyDispatchServices", "press_run_button", s.press_run_button);
  out.add("KeyDispatchServices", "show_multicam_panel", s.show_multicam_panel);
  out.add("KeyDispatchServices", "pc_keyboard_jog", s.pc_keyboard_jog);
  out.add("KeyDispatchServices", "graph_keys", s.graph_keys);
  out.add("KeyDispatchServices", "send_command", s.send_command);
  // A stop from the keyboard depends on this one member; the stop members of the other groups do
  // not stand in for it.
  out.add("KeyDispatchServices", "tio_stop", s.tio_stop);
  out.add("KeyDispatchServices", "beep", s.beep);
}

// This group is apart from the pc_keyboard_jog member of KeyDispatchServices. That one is held by
// the key dispatch, this one by the jog code.
void add(seam::SeamList& out, const shell::KeyboardJogServices& s) {
  out.add("KeyboardJogServices", "any_grip_active", s.any_grip_active);
}

// The longest group in the list. It holds what the remote interface asks of the program, while the
// server object itself has two more seams, execute and connection_closed, that list_operator_seams
// adds directly under the name ApiServer.
void add(seam::SeamList& out, const remote::ApiServices& s) {
  out.add("ApiServices", "run_state", s.run_state);
  out.add("ApiServices", "axis_count", s.axis_count);
  out.add("ApiServices", "job_status", s.job_status);
  out.add("ApiServices", "last_engine_status", s.last_engine_status);
  // The stop asked for over the remote interface has its own member, named differently from the
  // tio_stop of the other groups.
  out.add("ApiServices", "operator_stop", s.operator_stop);
  out.add("ApiServices", "shoot", s.shoot);
  out.add("ApiServices", "run_forward", s.run_forward);
  out.add("ApiServices", "run_backward", s.run_backward);
  out.add("ApiServices", "run_part", s.run_part);
  out.add("ApiServices", "run_goto", s.run_goto);
  out.add("ApiServices", "browse_goto", s.browse_goto);
  out.add("ApiServices", "do_step", s.do_step);
  out.add("ApiServices", "camera_turnover", s.camera_turnover);
  // Reading and changing are split into pairs in this struct: recording and set_recording,
  // read_setting and write_setting, read_stereo and write_stereo. Each half is wired and listed on
  // its own.
  out.add("ApiServices", "recording", s.recording);
  out.add("ApiServices", "set_recording", s.set_recording);
  out.add("ApiServices", "back_to_one", s.back_to_one);
  out.add("ApiServices", "close_program", s.close_program);
  out.add("ApiServices", "set_test_bit", s.set_test_bit);
  // Five members here have similar go-to names, from goto_frame to goto_time, and goto_positions
  // differs from goto_position by one letter. Keep the string and the member of a row together
  // when changing the order.
  out.add("ApiServices", "goto_frame", s.goto_frame);
  out.add("ApiServices", "goto_position", s.goto_position);
  out.add("ApiServices", "set_goto_target", s.set_goto_target);
  out.add("ApiServices", "goto_positions", s.goto_positions);
  out.add("ApiServices", "goto_time", s.goto_time);
  out.add("ApiServices", "goto_started", s.goto_started);
  out.add("ApiServices", "tracking_mode", s.tracking_mode);
  out.add("ApiServices", "axis_scale", s.axis_scale);
  out.add("ApiServices", "position", s.position);
  out.add("ApiServices", "active", s.active);
  out.add("ApiServices", "invkine", s.invkine);
  out.add("ApiServices", "spin_rig_on", s.spin_rig_on);
  out.add("ApiServices", "target_tracking_on", s.target_tracking_on);
  out.add("ApiServices", "cart_values", s.cart_values);
  out.add("ApiServices", "current_frame", s.current_frame);
  out.add("ApiServices", "move_position", s.move_position);
  out.add("ApiServices", "cart_live_kind", s.cart_live_kind);
  out.add("ApiServices", "nwd_record", s.nwd_record);
  out.add("ApiServices", "delete_job", s.delete_job);
  out.add("ApiServices", "select_waypoint", s.select_waypoint);
  out.add("ApiServices", "add_line", s.add_line);
  out.add("ApiServices", "insert_line", s.insert_line);
  out.add("ApiServices", "read_setting", s.read_setting);
  out.add("ApiServices", "write_setting", s.write_setting);
  out.add("ApiServices", "read_stereo", s.read_stereo);
  out.add("ApiServices", "write_stereo", s.write_stereo);
  out.add("ApiServices", "download_axis", s.download_axis);
  out.add("ApiServices", "store_axis", s.store_axis);
  out.add("ApiServices", "move_axis_mode", s.move_axis_mode);
  // Arming and killing the jog timer are two members. The matching timeout is a member of
  // TimerServices, called api_jog_timeout, so the jog's wiring is spread over two groups.
  out.add("ApiServices", "arm_jog_timer", s.arm_jog_timer);
  out.add("ApiServices", "kill_jog_timer", s.kill_jog_timer);
  out.add("ApiServices", "set_hhb_speed", s.set_hhb_speed);
  out.add("ApiServices", "hhb_button", s.hhb_button);
  out.add("ApiServices", "hhb_speed", s.hhb_speed);
  out.add("ApiServices", "browse_axis", s.browse_axis);
  out.add("ApiServices", "load_job", s.load_job);
  out.add("ApiServices", "axis_state", s.axis_state);
  out.add("ApiServices", "read_positions", s.read_positions);
  // The enable_axis and mark_enabled members are separate, as is enable_all_axes below; setting
  // one of them leaves the others unwired.
  out.add("ApiServices", "enable_axis", s.enable_axis);
  out.add("ApiServices", "mark_enabled", s.mark_enabled);
  out.add("ApiServices", "show_axis_headings", s.show_axis_headings);
  out.add("ApiServices", "enable_all_axes", s.enable_all_axes);
  out.add("ApiServices", "set_axis_position", s.set_axis_position);
  out.add("ApiServices", "home_axes", s.home_axes);
}

// Both kinematic directions are members here, fwdkine and invkine. ApiServices has an invkine too
// but no fwdkine, and the display of the spin rig has a group of its own further down.
void add(seam::SeamList& out, const tools::SpinRigServices& s) {
  out.add("SpinRigServices", "axis_count", s.axis_count);
  out.add("SpinRigServices", "axis", s.axis);
  out.add("SpinRigServices", "position", s.position);
  out.add("SpinRigServices", "fwdkine", s.fwdkine);
  out.add("SpinRigServices", "invkine", s.invkine);
  out.add("SpinRigServices", "spin_axis", s.spin_axis);
  out.add("SpinRigServices", "set_model_mover_origin", s.set_model_mover_origin);
}

// The master head is read and written by two members, master_head and set_master_head. HidServices
// has the reading member as well, which needs its own wiring to give the same answer.
void add(seam::SeamList& out, const remote::MulticamServices& s) {
  out.add("MulticamServices", "ctl_set_axis_mimic_state", s.ctl_set_axis_mimic_state);
  // The mimic learn check in run control calls the link layer's function of this name directly and
  // not through this member, so replacing the member does not change that check.
  out.add("MulticamServices", "get_axis_mimic_state", s.get_axis_mimic_state);
  out.add("MulticamServices", "has_learnt_curve", s.has_learnt_curve);
  out.add("MulticamServices", "mimic_exclusion", s.mimic_exclusion);
  out.add("MulticamServices", "set_mimic_selection", s.set_mimic_selection);
  out.add("MulticamServices", "axis_count", s.axis_count);
  out.add("MulticamServices", "master_head", s.master_head);
  out.add("MulticamServices", "set_master_head", s.set_master_head);
  out.add("MulticamServices", "head_axis", s.head_axis);
  out.add("MulticamServices", "load_boards", s.load_boards);
  out.add("MulticamServices", "folder", s.folder);
  out.add("MulticamServices", "process_job", s.process_job);
  out.add("MulticamServices", "ctl_goto_start", s.ctl_goto_start);
  out.add("MulticamServices", "tio_stop", s.tio_stop);
  out.add("MulticamServices", "run_move", s.run_move);
  out.add("MulticamServices", "shoot_if_ready", s.shoot_if_ready);
  out.add("MulticamServices", "stop_and_wait", s.stop_and_wait);
  out.add("MulticamServices", "make_still_move", s.make_still_move);
  out.add("MulticamServices", "goto_position", s.goto_position);
  out.add("MulticamServices", "select_head_axes", s.select_head_axes);
}

// The panel has its own struct beside MulticamServices, and the two have separate accessors. Its
// move_axis_mode and axis_limits members recur in HidServices and TabletServices, while
// step_hhb_speed and hhb_speed_step are two members of this group with their words swapped.
void add(seam::SeamList& out, const remote::MulticamPanelServices& s) {
  out.add("MulticamPanelServices", "set_test_bit", s.set_test_bit);
  out.add("MulticamPanelServices", "set_axis_position", s.set_axis_position);
  out.add("MulticamPanelServices", "move_axis_mode", s.move_axis_mode);
  out.add("MulticamPanelServices", "axis_limits", s.axis_limits);
  out.add("MulticamPanelServices", "axis_position", s.axis_position);
  out.add("MulticamPanelServices", "step_hhb_speed", s.step_hhb_speed);
  out.add("MulticamPanelServices", "hhb_speed_step", s.hhb_speed_step);
}

// The tablet link sends through one member and moves axes through another. LaconicServices has a
// send too; these are separate members, so a message sent by one never reaches the other's target
// through the struct.
void add(seam::SeamList& out, const remote::TabletServices& s) {
  out.add("TabletServices", "send", s.send);
  out.add("TabletServices", "move_axis_mode", s.move_axis_mode);
  out.add("TabletServices", "axis_limits", s.axis_limits);
}

// The rows here are called from timers, and they gather work from many parts of the program in one
// struct. The parts fill in their own members, so a row without a target points to the part that
// has not been installed.
void add(seam::SeamList& out, const shell::TimerServices& s) {
  out.add("TimerServices", "kyb_poll", s.kyb_poll);
  out.add("TimerServices", "cartesian_mode_active", s.cartesian_mode_active);
  out.add("TimerServices", "targets_live_refresh", s.targets_live_refresh);
  out.add("TimerServices", "hid_device_count", s.hid_device_count);
  out.add("TimerServices", "hid_update_display", s.hid_update_display);
  out.add("TimerServices", "hid_clear_full_refresh", s.hid_clear_full_refresh);
  out.add("TimerServices", "status_timer_tick", s.status_timer_tick);
  out.add("TimerServices", "motors_enable_tick", s.motors_enable_tick);
  out.add("TimerServices", "zeroing_step_tick", s.zeroing_step_tick);
  out.add("TimerServices", "show_run_status", s.show_run_status);
  out.add("TimerServices", "soft_axes", s.soft_axes);
  out.add("TimerServices", "ctl_restore_limits", s.ctl_restore_limits);
  // Filled by install_safety_pages, which makes it refresh the axis limits page.
  out.add("TimerServices", "refresh_inspect_axis_limits", s.refresh_inspect_axis_limits);
  out.add("TimerServices", "lens_setup_live_tick", s.lens_setup_live_tick);
  out.add("TimerServices", "show_sync_status", s.show_sync_status);
  out.add("TimerServices", "input_triggers_check_tick", s.input_triggers_check_tick);
  out.add("TimerServices", "refresh_hhb_live_values", s.refresh_hhb_live_values);
  out.add("TimerServices", "refresh_encoder_test", s.refresh_encoder_test);
  out.add("TimerServices", "refresh_auto_mimic_calculator", s.refresh_auto_mimic_calculator);
  out.add("TimerServices", "refresh_camera_speed_calculator", s.refresh_camera_speed_calculator);
  out.add("TimerServices", "move_setup_tick", s.move_setup_tick);
  out.add("TimerServices", "lens_values_tick", s.lens_values_tick);
  out.add("TimerServices", "rig_window_tick", s.rig_window_tick);
  out.add("TimerServices", "rig_safety_limits_tick", s.rig_safety_limits_tick);
  out.add("TimerServices", "refresh_lookup_position", s.refresh_lookup_position);
  out.add("TimerServices", "dmx_output_tick", s.dmx_output_tick);
  // A head_axis member is also in HidServices and MulticamServices. The row here is the timers'
  // own.
  out.add("TimerServices", "head_axis", s.head_axis);
  out.add("TimerServices", "ctl_set_axis_position", s.ctl_set_axis_position);
  out.add("TimerServices", "network_setup_tick", s.network_setup_tick);
  out.add("TimerServices", "heads_panel_tick", s.heads_panel_tick);
  out.add("TimerServices", "robot_panel_tick", s.robot_panel_tick);
  out.add("TimerServices", "mvirudava_setup_tick", s.mvirudava_setup_tick);
  out.add("TimerServices", "browse_edit_tick", s.browse_edit_tick);
  // The other end of the remote jog timer: ApiServices has the members that arm and kill it, this
  // one is for its running out.
  out.add("TimerServices", "api_jog_timeout", s.api_jog_timeout);
}

// The three box members repeat names from StorageMessages, which has a warning box and a yes-no
// question besides. The scene library has its own copies, so a test can catch its messages without
// silencing those of storage.
void add(seam::SeamList& out, const exchange::SceneLibraryServices& s) {
  out.add("SceneLibraryServices", "error_box", s.error_box);
  out.add("SceneLibraryServices", "inform_box", s.inform_box);
  out.add("SceneLibraryServices", "message_box", s.message_box);
}

// The axis counts are kept apart as engine_axes and kinematic_axes, since the two numbers need not
// be equal. The goto_targets member is found again in DrovaneServices and stop_live_control in
// three other groups.
void add(seam::SeamList& out, const exchange::ReferencePointServices& s) {
  out.add("ReferencePointServices", "running", s.running);
  out.add("ReferencePointServices", "engine_axes", s.engine_axes);
  out.add("ReferencePointServices", "kinematic_axes", s.kinematic_axes);
  out.add("ReferencePointServices", "axis_position", s.axis_position);
  out.add("ReferencePointServices", "target_distance", s.target_distance);
  out.add("ReferencePointServices", "focus_mode", s.focus_mode);
  // The two conversions are members of their own, one for units and one for focus. Whichever of
  // them is replaced, the other goes on as before.
  out.add("ReferencePointServices", "units_to_internal", s.units_to_internal);
  out.add("ReferencePointServices", "metres_to_focus", s.metres_to_focus);
  out.add("ReferencePointServices", "stop_live_control", s.stop_live_control);
  out.add("ReferencePointServices", "goto_targets", s.goto_targets);
  out.add("ReferencePointServices", "set_job_modified", s.set_job_modified);
}

// Importing a file and testing it are two members, and so are reading and setting the folder. The
// running and stop_live_control rows have namesakes in ReferencePointServices.
void add(seam::SeamList& out, const exchange::CgiImportServices& s) {
  out.add("CgiImportServices", "cgi", s.cgi);
  out.add("CgiImportServices", "import_file", s.import_file);
  out.add("CgiImportServices", "test_file", s.test_file);
  out.add("CgiImportServices", "running", s.running);
  out.add("CgiImportServices", "stop_live_control", s.stop_live_control);
  out.add("CgiImportServices", "rig_type", s.rig_type);
  out.add("CgiImportServices", "imported", s.imported);
  out.add("CgiImportServices", "scaling_flag", s.scaling_flag);
  out.add("CgiImportServices", "scaling_setup", s.scaling_setup);
  out.add("CgiImportServices", "cgi_folder", s.cgi_folder);
  out.add("CgiImportServices", "set_cgi_folder", s.set_cgi_folder);
}

// The reference_points member belongs to the export dialog and is not the ReferencePointServices
// group. The tracking_mode member is also found in ApiServices, and axis_names in IconicServices
// and TextConfigServices.
void add(seam::SeamList& out, const exchange::CgiExportServices& s) {
  out.add("CgiExportServices", "export_file", s.export_file);
  out.add("CgiExportServices", "save_settings", s.save_settings);
  out.add("CgiExportServices", "reference_points", s.reference_points);
  out.add("CgiExportServices", "fbx_support", s.fbx_support);
  out.add("CgiExportServices", "external_camera", s.external_camera);
  out.add("CgiExportServices", "tracking_mode", s.tracking_mode);
  out.add("CgiExportServices", "axis_names", s.axis_names);
  out.add("CgiExportServices", "aperture", s.aperture);
}

// This group covers the import dialog alone. Other fbx members are spread over the groups that use
// them: fbx_support in CgiExportServices, fbx_version in MainWindowServices and fbx_exit_models in
// ShutdownServices.
void add(seam::SeamList& out, const exchange::FbxImportServices& s) {
  out.add("FbxImportServices", "import_move", s.import_move);
  out.add("FbxImportServices", "close_scene", s.close_scene);
}

// Unlike the groups with a shared accessor, this struct belongs to the main window object. The
// overload takes it by reference and cannot tell whether it came from a window or is the default
// one that list_operator_seams passes when no window exists.
void add(seam::SeamList& out, const shell::MainWindowServices& s) {
  out.add("MainWindowServices", "iconic_refresh_for_move", s.iconic_refresh_for_move);
  out.add("MainWindowServices", "create_pan_and_tile", s.create_pan_and_tile);
  out.add("MainWindowServices", "set_mimic_display", s.set_mimic_display);
  out.add("MainWindowServices", "start_api_server", s.start_api_server);
  out.add("MainWindowServices", "read_node_addresses", s.read_node_addresses);
  out.add("MainWindowServices", "nwd_find_and_check_nodes", s.nwd_find_and_check_nodes);
  out.add("MainWindowServices", "dmx_start", s.dmx_start);
  out.add("MainWindowServices", "zezira_open_port", s.zezira_open_port);
  out.add("MainWindowServices", "switch_display", s.switch_display);
  out.add("MainWindowServices", "close_requested", s.close_requested);
  // The read_job and read_startup_job members are distinct, and EditorLinks and InterleaveServices
  // each have a read_job of their own.
  out.add("MainWindowServices", "read_job", s.read_job);
  out.add("MainWindowServices", "read_startup_job", s.read_startup_job);
  out.add("MainWindowServices", "seed_job", s.seed_job);
  out.add("MainWindowServices", "load_carts", s.load_carts);
  out.add("MainWindowServices", "select_kinematics_model", s.select_kinematics_model);
  out.add("MainWindowServices", "read_kinematics", s.read_kinematics);
  out.add("MainWindowServices", "add_first_line", s.add_first_line);
  out.add("MainWindowServices", "load_screen_layout", s.load_screen_layout);
  out.add("MainWindowServices", "cgi_import", s.cgi_import);
  out.add("MainWindowServices", "hid_register_devices", s.hid_register_devices);
  out.add("MainWindowServices", "menu_height", s.menu_height);
  out.add("MainWindowServices", "board_version", s.board_version);
  out.add("MainWindowServices", "fbx_version", s.fbx_version);
  out.add("MainWindowServices", "bind_scene_library", s.bind_scene_library);
  out.add("MainWindowServices", "camera_axis", s.camera_axis);
  out.add("MainWindowServices", "show_multi_head_setup", s.show_multi_head_setup);
  out.add("MainWindowServices", "load_multi_head_data", s.load_multi_head_data);
  out.add("MainWindowServices", "open_report_dialog", s.open_report_dialog);
  out.add("MainWindowServices", "lens_count", s.lens_count);
  out.add("MainWindowServices", "current_lens", s.current_lens);
  // The three folders are separate members, and config_folder comes again in XmlHooks. Both should
  // lead to the same place if the window and the settings are to agree.
  out.add("MainWindowServices", "jobs_folder", s.jobs_folder);
  out.add("MainWindowServices", "data_folder", s.data_folder);
  out.add("MainWindowServices", "config_folder", s.config_folder);
}

// The undo_last and redo_last members belong to the menu. The editor has save_undo and the lists
// of names instead, so undo as a whole is wired through more than one group.
void add(seam::SeamList& out, const shell::MenuServices& s) {
  out.add("MenuServices", "undo_last", s.undo_last);
  out.add("MenuServices", "redo_last", s.redo_last);
  out.add("MenuServices", "set_undo_depth", s.set_undo_depth);
  out.add("MenuServices", "undo_switched", s.undo_switched);
  out.add("MenuServices", "switch_display", s.switch_display);
  out.add("MenuServices", "layout_main_window", s.layout_main_window);
  out.add("MenuServices", "ask_password", s.ask_password);
  out.add("MenuServices", "show_set_lens_current", s.show_set_lens_current);
  out.add("MenuServices", "run_action_state", s.run_action_state);
  out.add("MenuServices", "move_held_by_run", s.move_held_by_run);
  out.add("MenuServices", "lens_wizard", s.lens_wizard);
  out.add("MenuServices", "reset_axis_pipe", s.reset_axis_pipe);
  out.add("MenuServices", "boot_axis_boards", s.boot_axis_boards);
  // The menu's delay is called wait_ms, a name that no other group uses.
  out.add("MenuServices", "wait_ms", s.wait_ms);
  out.add("MenuServices", "prepjob", s.prepjob);
  out.add("MenuServices", "start_vod_run", s.start_vod_run);
  out.add("MenuServices", "start_zezira_run", s.start_zezira_run);
  out.add("MenuServices", "show_about", s.show_about);
  out.add("MenuServices", "open_document", s.open_document);
  out.add("MenuServices", "show_axis_setup", s.show_axis_setup);
  out.add("MenuServices", "show_lens_setup", s.show_lens_setup);
  // The current_lens member is also in JobHooks and MainWindowServices. Only the one in JobHooks
  // has a setter listed beside it.
  out.add("MenuServices", "current_lens", s.current_lens);
  out.add("MenuServices", "bad_resource_lines", s.bad_resource_lines);
}

// The members whose names end in _step are separate calls for separate parts, and each can be left
// out of the wiring without affecting the rows of the others. The job status is read and set
// through a pair, as elsewhere.
void add(seam::SeamList& out, const shell::PollServices& s) {
  out.add("PollServices", "job_status", s.job_status);
  out.add("PollServices", "set_job_status", s.set_job_status);
  // RunCalls looks at this member first when run control needs the status timer. If it is set, the
  // main window's timer is not armed by that call.
  out.add("PollServices", "start_status_timer", s.start_status_timer);
  out.add("PollServices", "hhb_keys_routed", s.hhb_keys_routed);
  out.add("PollServices", "readout_shown", s.readout_shown);
  out.add("PollServices", "readout_velocity", s.readout_velocity);
  out.add("PollServices", "readout_mapping", s.readout_mapping);
  out.add("PollServices", "set_readout", s.set_readout);
  out.add("PollServices", "camera_axis", s.camera_axis);
  out.add("PollServices", "check_cart_mimic_trip", s.check_cart_mimic_trip);
  out.add("PollServices", "robot_axis_tripped", s.robot_axis_tripped);
  out.add("PollServices", "show_axes_died", s.show_axes_died);
  out.add("PollServices", "close_axes_died", s.close_axes_died);
  // The window for a lost network takes four members: show it, ask whether it is visible, set its
  // text and close it. LedServices has a further one, show_network_died_dialog, for the status
  // lights.
  out.add("PollServices", "show_network_died", s.show_network_died);
  out.add("PollServices", "network_died_visible", s.network_died_visible);
  out.add("PollServices", "set_network_died_text", s.set_network_died_text);
  out.add("PollServices", "close_network_died", s.close_network_died);
  out.add("PollServices", "robot_high_speed", s.robot_high_speed);
  // This is the polling code's way to switch high speed off. A browse does not use it: run control
  // calls the editing function directly.
  out.add("PollServices", "high_speed_off", s.high_speed_off);
  out.add("PollServices", "nwd_board_test_running", s.nwd_board_test_running);
  out.add("PollServices", "network_direct_poll", s.network_direct_poll);
  out.add("PollServices", "rig_safety_step", s.rig_safety_step);
  out.add("PollServices", "mimic_counters_step", s.mimic_counters_step);
  out.add("PollServices", "spin_rig_step", s.spin_rig_step);
  out.add("PollServices", "vtr_step", s.vtr_step);
  out.add("PollServices", "timecode_reader_step", s.timecode_reader_step);
  out.add("PollServices", "board_stats_step", s.board_stats_step);
  out.add("PollServices", "api_step", s.api_step);
  out.add("PollServices", "sleep_ms", s.sleep_ms);
}

// The order of the rows is just the order of the list and says nothing about the order in which a
// shutdown calls these members.
void add(seam::SeamList& out, const shell::ShutdownServices& s) {
  out.add("ShutdownServices", "close_pan_and_tile", s.close_pan_and_tile);
  out.add("ShutdownServices", "stop_stepped_job", s.stop_stepped_job);
  out.add("ShutdownServices", "can_axis_enabled", s.can_axis_enabled);
  out.add("ShutdownServices", "rig_view_stop_playback", s.rig_view_stop_playback);
  out.add("ShutdownServices", "fbx_exit_models", s.fbx_exit_models);
  out.add("ShutdownServices", "iconic_save_settings", s.iconic_save_settings);
  out.add("ShutdownServices", "iconic_close_window", s.iconic_close_window);
  out.add("ShutdownServices", "free_page_widgets", s.free_page_widgets);
  out.add("ShutdownServices", "delete_display_areas", s.delete_display_areas);
  out.add("ShutdownServices", "dmx_stop_device", s.dmx_stop_device);
  out.add("ShutdownServices", "dmx_delete_channels", s.dmx_delete_channels);
  // A replaceable sleep, separate from those in TakeDevices, HardwareServices and PollServices.
  out.add("ShutdownServices", "sleep_ms", s.sleep_ms);
  out.add("ShutdownServices", "end_event_loop", s.end_event_loop);
}

// This group has the widest set of message members: error, inform, warning, general message and a
// yes-no question. The last one differs in kind, because code that asks it needs an answer and
// cannot treat a replaced member as mere output.
void add(seam::SeamList& out, const storage::StorageMessages& s) {
  out.add("StorageMessages", "error_box", s.error_box);
  out.add("StorageMessages", "inform_box", s.inform_box);
  out.add("StorageMessages", "warning_box", s.warning_box);
  out.add("StorageMessages", "message_box", s.message_box);
  out.add("StorageMessages", "ask_yes_no", s.ask_yes_no);
}

// Fetching and storing or applying are split into separate members throughout this struct, for an
// axis, for the miscellaneous settings and for the kinematic parameters. A round trip through a
// text file needs both halves wired.
void add(seam::SeamList& out, const storage::TextConfigServices& s) {
  out.add("TextConfigServices", "axis_names", s.axis_names);
  out.add("TextConfigServices", "fetch_axis", s.fetch_axis);
  out.add("TextConfigServices", "store_axis", s.store_axis);
  out.add("TextConfigServices", "apply_camera_axis", s.apply_camera_axis);
  out.add("TextConfigServices", "upload_camera", s.upload_camera);
  out.add("TextConfigServices", "download_camera", s.download_camera);
  // This row and the next are filled by install_safety_pages, which forwards them to the setup
  // functions of the same names.
  out.add("TextConfigServices", "fetch_misc_settings", s.fetch_misc_settings);
  out.add("TextConfigServices", "apply_misc_settings", s.apply_misc_settings);
  out.add("TextConfigServices", "get_kine_param", s.get_kine_param);
  out.add("TextConfigServices", "set_kine_param", s.set_kine_param);
  out.add("TextConfigServices", "redownload_kinematics", s.redownload_kinematics);
  out.add("TextConfigServices", "fetch_lens", s.fetch_lens);
  out.add("TextConfigServices", "lens_count", s.lens_count);
  out.add("TextConfigServices", "add_recent_file", s.add_recent_file);
  out.add("TextConfigServices", "redraw_main_window", s.redraw_main_window);
  out.add("TextConfigServices", "export_to", s.export_to);
  out.add("TextConfigServices", "choose_export_to", s.choose_export_to);
  out.add("TextConfigServices", "set_axis_work", s.set_axis_work);
}

// The store_axis and redownload_kinematics members have namesakes in TextConfigServices. The two
// storage formats thus have separate hooks, and a change to how an axis is stored has to be made
// for both.
void add(seam::SeamList& out, const storage::XmlHooks& s) {
  out.add("XmlHooks", "config_folder", s.config_folder);
  out.add("XmlHooks", "screen_layout", s.screen_layout);
  out.add("XmlHooks", "soft_axes", s.soft_axes);
  out.add("XmlHooks", "axis_record", s.axis_record);
  out.add("XmlHooks", "find_axis", s.find_axis);
  out.add("XmlHooks", "store_axis", s.store_axis);
  out.add("XmlHooks", "kine_params", s.kine_params);
  out.add("XmlHooks", "kine_model", s.kine_model);
  out.add("XmlHooks", "kine_model_name", s.kine_model_name);
  out.add("XmlHooks", "redownload_kinematics", s.redownload_kinematics);
  // JobHooks has a now_text as well, so a test that needs a fixed date in its output must replace
  // the one used by the code under test.
  out.add("XmlHooks", "now_text", s.now_text);
}

// The members here are called inform and error without the _box ending used in StorageMessages and
// SceneLibraryServices. A search for error_box does not find this group.
void add(seam::SeamList& out, const widgets::DialogServices& s) {
  out.add("DialogServices", "inform", s.inform);
  out.add("DialogServices", "error", s.error);
  out.add("DialogServices", "open_manual_topic", s.open_manual_topic);
  out.add("DialogServices", "moved", s.moved);
}

// The grid reads and writes cells through get_value and set_value, and holds through is_holding
// and set_holding. The add_line and insert_line names also occur in ApiServices, and add_line in
// HhbServices as well.
void add(seam::SeamList& out, const widgets::NumericGridLink& s) {
  out.add("NumericGridLink", "read_axes", s.read_axes);
  out.add("NumericGridLink", "get_value", s.get_value);
  out.add("NumericGridLink", "set_value", s.set_value);
  out.add("NumericGridLink", "is_holding", s.is_holding);
  out.add("NumericGridLink", "copy_waypoint", s.copy_waypoint);
  out.add("NumericGridLink", "save_undo", s.save_undo);
  out.add("NumericGridLink", "add_line", s.add_line);
  out.add("NumericGridLink", "insert_line", s.insert_line);
  out.add("NumericGridLink", "delete_line", s.delete_line);
  out.add("NumericGridLink", "apply_operator", s.apply_operator);
  out.add("NumericGridLink", "add_hold", s.add_hold);
  out.add("NumericGridLink", "set_holding", s.set_holding);
  out.add("NumericGridLink", "display_row", s.display_row);
  out.add("NumericGridLink", "display_all", s.display_all);
}

// The load_boards member has a namesake in MulticamServices. Wiring the status lights therefore
// takes a separate assignment even where the same function is meant.
void add(seam::SeamList& out, const widgets::LedServices& s) {
  out.add("LedServices", "node_flags", s.node_flags);
  out.add("LedServices", "load_boards", s.load_boards);
  out.add("LedServices", "show_network_died_dialog", s.show_network_died_dialog);
}

// The command member here is the slider menu's own; EditorLinks and LinkFailureServices use the
// longer name main_command for theirs.
void add(seam::SeamList& out, const widgets::SliderKeyMenu& s) {
  out.add("SliderKeyMenu", "select_waypoint_at", s.select_waypoint_at);
  out.add("SliderKeyMenu", "command", s.command);
}

// The struct's name has no namespace in front because it belongs to the operator program's own
// layer, like the function that lists it.
void add(seam::SeamList& out, const MainCommandServices& s) {
  out.add("MainCommandServices", "reload_configurations", s.reload_configurations);
  out.add("MainCommandServices", "reload_axis_setups", s.reload_axis_setups);
  out.add("MainCommandServices", "boot_code_bytes", s.boot_code_bytes);
  out.add("MainCommandServices", "download_misc_settings", s.download_misc_settings);
}

// Here the members keep the ctl_ prefix, as in ctl_move_axis_mode, while HidServices, ApiServices,
// MulticamPanelServices and TabletServices say move_axis_mode. Look for both forms when changing
// how an axis is driven.
void add(seam::SeamList& out, const widgets::WidgetLinks& s) {
  out.add("WidgetLinks", "tio_stop", s.tio_stop);
  out.add("WidgetLinks", "ctl_move_axis_mode", s.ctl_move_axis_mode);
  out.add("WidgetLinks", "ctl_move_axis", s.ctl_move_axis);
  out.add("WidgetLinks", "is_cart_axis_controlled", s.is_cart_axis_controlled);
}

// From here on the overloads keep the group name in a local pointer, so that it is written once
// for all the rows. The text is a string literal and outlives the call, so the pointer stays valid
// even if a list were to keep it.
void add(seam::SeamList& out, const tools::TimelapseServices& s) {
  const char* o = "TimelapseServices";
  out.add(o, "timecode_rate", s.timecode_rate);
  out.add(o, "default_fps", s.default_fps);
  out.add(o, "time_of_day", s.time_of_day);
  out.add(o, "move_length", s.move_length);
  out.add(o, "first_waypoint_time", s.first_waypoint_time);
  out.add(o, "shift_waypoints", s.shift_waypoints);
  out.add(o, "scale_move", s.scale_move);
  out.add(o, "prepjob", s.prepjob);
  out.add(o, "step_it", s.step_it);
  // SpinRigDisplayServices also has a step_forward, with a step_back beside it that this group
  // does not have.
  out.add(o, "step_forward", s.step_forward);
  out.add(o, "clear_status_flags", s.clear_status_flags);
  out.add(o, "tio_stop", s.tio_stop);
  out.add(o, "run_state", s.run_state);
  out.add(o, "camera_enable", s.camera_enable);
  out.add(o, "axis_count", s.axis_count);
  out.add(o, "position_at", s.position_at);
  out.add(o, "plan_goto", s.plan_goto);
  out.add(o, "on_phase", s.on_phase);
  out.add(o, "off_phase", s.off_phase);
  out.add(o, "uses_shutter", s.uses_shutter);
  out.add(o, "set_camera_speed", s.set_camera_speed);
  out.add(o, "repaint", s.repaint);
  out.add(o, "show_run_status", s.show_run_status);
  out.add(o, "update_frame_sliders", s.update_frame_sliders);
  out.add(o, "stereo_mode", s.stereo_mode);
  out.add(o, "interocular_axis", s.interocular_axis);
  out.add(o, "unit_moves_camera", s.unit_moves_camera);
  out.add(o, "interocular_distance", s.interocular_distance);
}

// Many names are shared with TimelapseServices, among them prepjob, move_length, stereo_mode,
// position_at, plan_goto and tio_stop. The group string in the local pointer is what keeps the
// rows apart, so a block of rows copied from one overload to the other needs the right string
// above it.
void add(seam::SeamList& out, const tools::InterleaveServices& s) {
  const char* o = "InterleaveServices";
  out.add(o, "read_job", s.read_job);
  // Keeping and restoring the job request are two halves of one bracket; with the second one
  // unwired, a kept request would not be put back through this group.
  out.add(o, "keep_job_request", s.keep_job_request);
  out.add(o, "restore_job_request", s.restore_job_request);
  out.add(o, "save_undo", s.save_undo);
  out.add(o, "prepjob", s.prepjob);
  out.add(o, "move_length", s.move_length);
  out.add(o, "stereo_mode", s.stereo_mode);
  out.add(o, "run_start_frame", s.run_start_frame);
  out.add(o, "axis_count", s.axis_count);
  out.add(o, "position_at", s.position_at);
  out.add(o, "set_eye", s.set_eye);
  out.add(o, "interocular_axis", s.interocular_axis);
  out.add(o, "unit_moves_camera", s.unit_moves_camera);
  out.add(o, "progress_open", s.progress_open);
  out.add(o, "progress_step", s.progress_step);
  out.add(o, "progress_end", s.progress_end);
  out.add(o, "arm_goto", s.arm_goto);
  out.add(o, "plan_goto", s.plan_goto);
  out.add(o, "tio_stop", s.tio_stop);
  out.add(o, "show_goto", s.show_goto);
  out.add(o, "start_status_timer", s.start_status_timer);
  out.add(o, "update_frame_sliders", s.update_frame_sliders);
  out.add(o, "refresh_current_frame", s.refresh_current_frame);
  out.add(o, "refresh_list", s.refresh_list);
}

// The time-lapse window has its own struct, separate from the tool's. Its store_axis_position has
// a namesake in EditorLinks, which install_run_control sets without touching this one;
// store_position is a further member for the whole position.
void add(seam::SeamList& out, const tools::TimelapseWindowServices& s) {
  const char* o = "TimelapseWindowServices";
  out.add(o, "axis_count", s.axis_count);
  out.add(o, "axis_name", s.axis_name);
  out.add(o, "draw_positions", s.draw_positions);
  out.add(o, "store_axis_position", s.store_axis_position);
  out.add(o, "axes_scrolled", s.axes_scrolled);
  out.add(o, "grey_grid", s.grey_grid);
  out.add(o, "axis_heading", s.axis_heading);
  out.add(o, "store_position", s.store_position);
  out.add(o, "goto_waypoint", s.goto_waypoint);
  out.add(o, "browse_job", s.browse_job);
  out.add(o, "choose_list_file", s.choose_list_file);
  out.add(o, "relayout", s.relayout);
  out.add(o, "tavix_colour", s.tavix_colour);
}

// The run_goto and slider_moved members are also found in RigViewSeams. The two views can
// therefore react differently to a moved slider, depending on what each is wired to.
void add(seam::SeamList& out, const tools::TlControlServices& s) {
  const char* o = "TlControlServices";
  out.add(o, "set_default_camera", s.set_default_camera);
  out.add(o, "open_camera_setup", s.open_camera_setup);
  out.add(o, "run_goto", s.run_goto);
  out.add(o, "slider_moved", s.slider_moved);
  out.add(o, "context_menu", s.context_menu);
  out.add(o, "default_frame_inc", s.default_frame_inc);
  out.add(o, "show_key_frames", s.show_key_frames);
}

void add(seam::SeamList& out, const tools::LaconicServices& s) {
  const char* o = "LaconicServices";
  out.add(o, "send", s.send);
  out.add(o, "channel_open", s.channel_open);
  out.add(o, "store_position", s.store_position);
}

// The type belongs to the tools layer but its shared object is fetched from the operator program's
// own layer, as app::drovane_services. Several readings come with a setter or a clearing call,
// such as auto_save with set_auto_save and error_raised with clear_error_raised.
void add(seam::SeamList& out, const tools::DrovaneServices& s) {
  const char* o = "DrovaneServices";
  out.add(o, "run_state", s.run_state);
  out.add(o, "job_status", s.job_status);
  out.add(o, "role_axis", s.role_axis);
  out.add(o, "camera_axis", s.camera_axis);
  out.add(o, "axis_count", s.axis_count);
  out.add(o, "axis_enabled", s.axis_enabled);
  out.add(o, "read_position", s.read_position);
  out.add(o, "read_axis_state", s.read_axis_state);
  out.add(o, "goto_targets", s.goto_targets);
  out.add(o, "run_goto", s.run_goto);
  out.add(o, "tio_stop", s.tio_stop);
  // Both camera members are also in RunBarActions; the ones here are wired apart from the run
  // bar's buttons.
  out.add(o, "camera_enable", s.camera_enable);
  out.add(o, "camera_turnover", s.camera_turnover);
  out.add(o, "take_frames", s.take_frames);
  out.add(o, "error_raised", s.error_raised);
  out.add(o, "clear_error_raised", s.clear_error_raised);
  out.add(o, "auto_save", s.auto_save);
  out.add(o, "set_auto_save", s.set_auto_save);
  out.add(o, "store_tile_position", s.store_tile_position);
  out.add(o, "run_move", s.run_move);
  out.add(o, "do_step", s.do_step);
  out.add(o, "error_message", s.error_message);
  out.add(o, "run_parameters", s.run_parameters);
  out.add(o, "show_tile_state", s.show_tile_state);
  out.add(o, "on_idle", s.on_idle);
  out.add(o, "show_live", s.show_live);
  out.add(o, "redraw_marker", s.redraw_marker);
  out.add(o, "log_line", s.log_line);
}

// This is the display's side of the spin rig; the motion side is SpinRigServices. The speed is
// read with goto_speed and set with set_goto_speed, and neither is the goto_step member above
// them.
void add(seam::SeamList& out, const tools::SpinRigDisplayServices& s) {
  const char* o = "SpinRigDisplayServices";
  out.add(o, "choose_file", s.choose_file);
  out.add(o, "home_folder", s.home_folder);
  out.add(o, "shoot_running", s.shoot_running);
  out.add(o, "set_camera_speed", s.set_camera_speed);
  out.add(o, "set_pause_before_take", s.set_pause_before_take);
  out.add(o, "pause", s.pause);
  out.add(o, "start", s.start);
  out.add(o, "stop", s.stop);
  out.add(o, "step_back", s.step_back);
  out.add(o, "step_forward", s.step_forward);
  out.add(o, "camera", s.camera);
  out.add(o, "camera_setup", s.camera_setup);
  out.add(o, "digicam_control", s.digicam_control);
  out.add(o, "remote_robot", s.remote_robot);
  out.add(o, "robot", s.robot);
  out.add(o, "robot_panel", s.robot_panel);
  out.add(o, "goto_step", s.goto_step);
  out.add(o, "set_goto_speed", s.set_goto_speed);
  out.add(o, "goto_speed", s.goto_speed);
}

}  // namespace

// Adds the groups in the order written here, which is not the order of the overloads above. It
// reads the shared objects as they stand at the time of the call, so it belongs after the installs
// whose seams it should show. Nothing is removed from the list first: calling it twice on one list
// offers the same rows again.
void list_operator_seams(seam::SeamList& out) {
  add(out, tools::timelapse_services());
  add(out, tools::interleave_services());
  add(out, tools::timelapse_window_services());
  add(out, tools::tl_control_services());
  add(out, tools::laconic_services());
  // The one time-lapse-side object that is fetched from this layer and not from the tools layer;
  // the type still selects the right overload.
  add(out, app::drovane_services());
  add(out, editing::control_mode_services());
  add(out, editing::side_menu_services());
  add(out, editing::run_bar_actions());
  // Not every group has an accessor to itself. The editor links here, the job hooks, and the axis
  // table and lens setup environments below are members of larger state objects, and just that
  // member is passed on.
  add(out, editing::editor_state().links);
  add(out, jobs::job_state().hooks);
  add(out, link::axis_table_state().env);
  add(out, link::lens_setup_state().env);
  add(out, link::engine_api_services());
  add(out, link::monitor_services());
  add(out, link::run_ops_services());
  add(out, link::operator_stop_services());
  add(out, link::take_devices());
  add(out, exchange::cgi_import_services());
  add(out, exchange::cgi_export_services());
  add(out, exchange::reference_point_services());
  add(out, exchange::scene_library_services());
  add(out, exchange::fbx_import_services());
  add(out, runcontrol::link_failure_services());
  add(out, runcontrol::live_control_hooks());
  // The prepare hooks are taken out of the prepare state, so the state's plain values, such as the
  // robot high speed flag, stay out of the list.
  add(out, runcontrol::prep_state().hooks);
  add(out, runcontrol::run_calls());
  add(out, runcontrol::run_command_services());
  add(out, runcontrol::run_error_state().hooks);
  add(out, remote::onboard_links());
  add(out, remote::onboard_services());
  add(out, runcontrol::zeroing_hooks());
  add(out, runcontrol::transform_hooks());
  add(out, shell::axis_loader_services());
  // With one seam to list from this object, the row is written here without an overload. A second
  // seam would need a second row at this place.
  out.add("AxisTableServices", "create_fairing_widgets", shell::axis_table_services().create_fairing_widgets);
  add(out, shell::child_window_services());
  add(out, shell::hardware_services());
  add(out, shell::hhb_services());
  add(out, shell::key_dispatch_services());
  add(out, shell::keyboard_jog_services());
  add(out, shell::timer_services());
  // The main window may not exist yet, or may already be gone, so it is tested first. The pointer
  // is to a const window, as listing changes nothing in it.
  if (const shell::CMainWindow* main = shell::main_window()) {
    add(out, main->services());
  } else {
    // Without a window the rows are still listed, from a default struct, so the set of names does
    // not depend on when the list is built. The struct is a temporary that ends with this
    // statement, so the list must have taken what it needs from it by then.
    add(out, shell::MainWindowServices{});
  }
  add(out, shell::menu_services());
  add(out, shell::poll_services());
  // The server's two seams are members of the server object itself, beside other things it holds,
  // and are therefore added one by one. The services that the requests use follow as a group of
  // their own.
  out.add("ApiServer", "execute", remote::api_server().execute);
  out.add("ApiServer", "connection_closed", remote::api_server().connection_closed);
  add(out, remote::api_services());
  add(out, tools::spin_rig_services());
  add(out, tools::spinrig_display_services());
  add(out, remote::multicam_services());
  add(out, remote::multicam_panel_services());
  add(out, remote::tablet_services());
  add(out, shell::shutdown_services());
  add(out, storage::storage_messages());
  add(out, storage::text_config_services());
  add(out, setup::camera_setup_env());
  // Like the robot panel on the next line, the kinematics keep their services inside a state
  // object, so replacing that whole state would replace the services as well.
  add(out, setup::kinematics_state().services);
  add(out, setup::robot_panel_state().services);
  add(out, setup::jobtype_env());
  add(out, setup::bracket_env());
  add(out, setup::stereo_env());
  add(out, link::bracket_table());
  add(out, setup::move_conversion_env());
  add(out, setup::mimic_env());
  add(out, setup::trigger_page_actions());
  add(out, setup::overlay_hooks());
  add(out, setup::vtr_code_port());
  // Written directly for its one row. The group name is LensSetupServices, to be kept apart from
  // LensSetupEnv, which was added earlier from the link layer.
  out.add("LensSetupServices", "load_rig_axis_limits", setup::lens_setup_services().load_rig_axis_limits);
  add(out, rigview::rig_view_seams());
  add(out, setup::trigger_page_hooks());
  add(out, storage::xml_hooks());
  add(out, widgets::dialog_services());
  add(out, widgets::numeric_grid_link());
  add(out, widgets::led_services());
  add(out, widgets::slider_key_menu());
  add(out, widgets::widget_links());
  add(out, main_command_services());
  add(out, iconic::iconic_services());
  add(out, iconic::iconic_window_services());
  add(out, hid::hid_services());
  // The core appends its own seams to the same list last, so the operator program's rows come
  // before the core's.
  root::list_core_seams(out);
}

}  // namespace tavix::app
