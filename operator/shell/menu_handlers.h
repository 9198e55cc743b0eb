#pragma once
// The main window's handlers of the undo, display, setup, default-setup,
// network, stop-motion, monitor and about commands, and the prompt for bad
// configuration lines that follows the splash window.
//
// What a handler calls in other parts of the program is a member of
// `MenuServices`. A command whose service is empty gets no handler: its
// menu item is greyed. Handlers with decisions of their own (passwords,
// check marks, reboots) are always installed.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "operator/shell/command_map.h"

namespace tavix::shell {

struct MenuServices {
  std::function<void()> undo_last;
  std::function<void()> redo_last;
  std::function<void(int depth)> set_undo_depth;
  // The undo on/off flag changed (menu command 105); snapshots follow it.
  std::function<void(bool on)> undo_switched;
  std::function<void(int display_kind)> switch_display;
  std::function<void()> layout_main_window;
  // The service password prompt for the password whose digest is given: true
  // only when OK was pressed with the right text (what was typed stays inside
  // the prompt).
  std::function<bool(const std::string& expected_digest)> ask_password;
  std::function<void()> show_set_lens_current;
  std::function<int()> run_action_state;
  // True while the controller runs or holds an armed run that takes no new
  // move (its run state past stopped): undo and redo are refused then.
  std::function<bool()> move_held_by_run;
  std::function<void()> lens_wizard;
  std::function<int(int pipe)> reset_axis_pipe;
  // Boots one board of a pipe; the status (its low byte 0 on success).
  std::function<int(const std::string& file, int board, int pipe)> boot_axis_boards;
  std::function<void(int ms)> wait_ms;
  std::function<int(int run_kind)> prepjob;
  std::function<void()> start_vod_run;
  std::function<void()> start_zezira_run;
  std::function<void()> show_about;
  // Opens a file for the operator in the desktop's viewer; false when that failed.
  std::function<bool(const std::string& path)> open_document;
  std::function<void(int axis)> show_axis_setup;
  std::function<void(int lens)> show_lens_setup;
  std::function<int()> current_lens;
  // Setup pages and other windows opened by one command each.
  std::map<int, std::function<void()>> pages;
  // The bad-line count of the configuration reader.
  std::function<int()> bad_resource_lines;
};


// Installs the handlers into `map`.
// The one undo on/off flag: the menu's check, Undo and Redo, and the snapshots.
void set_undo_enabled(bool on);

void install_menu_handlers(CommandMap& map, MenuServices services);
// The services the handlers were last installed with.
const MenuServices& menu_services();

// Opens "TavixOut.txt" (and first "Tavix.ini") of the home folder for the operator.
void view_output_log();
void view_ini_and_output_logs();
// The question that follows the splash window when configuration lines were bad.
void report_bad_resource_lines();

// The service password prompt: true when the typed text equals `expected`
// exactly (letter case included).
bool service_password_passed(const std::string& expected_digest);

}  // namespace tavix::shell
