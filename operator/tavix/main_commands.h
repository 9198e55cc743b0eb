#pragma once
// The main menu's own commands as the operator program carries them out:
// clearing the job (File > New, Reset Warnings, Reset All), the motors
// (Motors > Enable, Disable, Enable Fast, one axis a tick on main-window
// timer 2), the temporary job, the memory and debug requests, the text
// viewers and the job folder, the recent jobs, and the numeric editor's hold
// and move conversions. Window thread only.

#include <functional>
#include <string>

namespace tavix::app {

// What the commands reach in parts this build may not hold.
struct MainCommandServices {
  // Reads the settings data bases again and downloads them (Reset All).
  std::function<void()> reload_configurations;
  // Reads each axis record from axis.dbf again and gives it to the engine.
  std::function<void()> reload_axis_setups;
  // The miscellaneous settings sent to the controller (Reset All).
  std::function<void()> download_misc_settings;
  // The size of the boot code sent to the controller box (bytes).
  std::function<long long()> boot_code_bytes;
};
MainCommandServices& main_command_services();

// Empties the move in the engine and resets the editor and the job flags
// (with_axes: also every axis and cart mimic state). 0, or the engine's
// status when it refused (the editor is then left as it was).
int delete_job(bool with_axes);

// File > New (0), 1 and 2 (reload configurations or axis setups), Reset
// Warnings (3), Reset All (4): refused while a run is armed; asks first.
void clear_job_request(int kind);

// Motors: 3101 enables and 3102 disables one axis a timer tick (500 ms);
// 3103 enables and any other command disables every axis at once.
void motors_command(int command);
void enable_axes_step();
void enable_axes_fast(int command);
// The timed enable sequence, from code.
void enable_axes_slowly();

// The numeric editor's hold and move conversions (each one undo step).
void convert_to_frames_mode();
void convert_to_hold_move_mode();

// Help > Memory...: the controller's memory figures (bytes).
struct MemoryFigures {
  long long used = 0, peak = 0, pool = 0;
  long long code = 0;  // the boot code sent to the controller box
};
// The text for `hardware` (the "Hardware" setting) on a link of `link_type`.
std::string memory_info_text(const MemoryFigures& m, int hardware, int link_type);
void show_memory_info();
// A text file in the desktop's viewer, or the error that asks for one.
void view_text_file(const std::string& path);
// The information, viewer and job-folder commands (info_commands.cpp).
void install_info_commands();
void uninstall_info_commands();
// File > Config Data's import, update, view and recent files (text_config_commands.cpp).
void install_text_config_commands();
void uninstall_text_config_commands();
// File > Config Data > Export Text Config (move_printouts.cpp).
void install_printout_commands();
void uninstall_printout_commands();
// The export file every print-out appends to, as "Set Export File..." sets it.
void set_export_file_path(const std::string& path);
// Appends v to a per-frame row as "% 10.5f, " would write it, faster.
void append_printout_value(std::string& row, float v);

// Installs the commands above in the main command map, the motors tick in
// timer 2 and the job clearing in the run calls; and takes them out.
void install_main_commands();
void uninstall_main_commands();

}  // namespace tavix::app
