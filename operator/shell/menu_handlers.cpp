/*
 * Turns menu commands into actions: a handler gets the command number, checks a password or the
 * run state where that matters, and in most cases calls a stored MenuServices function.
 * install_menu_handlers stores the services first and then fills the command map, leaving out
 * commands whose service is empty. Handlers keep no copy of a service but look it up again when
 * they run, so map and services must come from the same install. The undo flag and the control bar
 * choice live in menu_state, and the menu's check marks follow them.
 */
#include "operator/shell/menu_handlers.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_menu.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_state.h"
#include "operator/shell/messages.h"
#include "operator/shell/monitor.h"
#include "operator/shell/splash.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/xml_settings.h"
#include "platform/ui/app.h"

namespace tavix::shell {

namespace {

constexpr const char* kUndoHelp =
    "Tavix 5 Undo Function\n\nThis recently added feature operates by storing the move state in memory when the "
    "user changes the numeric display or the positions in the graphics display.  When Undo is invoked, the last "
    "saved state is recalled and re-displayed.  Not every action is stored and so not every action is undoable.  "
    "But any undo action can be re-done through the pulldown menu or the usual Ctrl-Z for undo and Ctrl-Y for "
    "re-do. Typically dialog box changes are NOT undoable. The Undo Redo buffers default to 15 items long, and "
    "anything before that is lost. Undo/Redo is not a replacement for saving jobs and the usual job storage should "
    "still be fully utilized as well as the Temp Save and Temp Read options.  Please note that undoing an action is "
    "not guaranteed to precisely restore the previous system state and should not supplant user verification that "
    "all is as it was and the move has not been changed.\n\nIT IS STRONGLY RECOMMENDED THAT YOU SAVE YOUR JOB "
    "BEFORE USING UNDO.\n\nUndo/Redo can be disabled through the Enable Undo check state.  A list of Undoable and "
    "Redoable actions is currently available through the numeric display context menu (Right click on unused part "
    "of screen). The last undoable action is noted at the bottom of the screen in the middle.\n";

MenuServices& services() {
  static MenuServices s;
  return s;
}

ui::MenuBar* bar() {
  CMainWindow* m = main_window();
  return m != nullptr ? m->menu_bar() : nullptr;
}

void set_check(int command, bool on) {
  if (ui::MenuBar* b = bar()) b->set_checked(command, on);
}

void toggle_undo(int) { set_undo_enabled(!menu_state().undo_enabled); }

}  // namespace

// Stores the flag, tells the snapshots, then brings the menu in line. With no main window the menu
// part is skipped, but flag and snapshots still change together.
void set_undo_enabled(bool on) {
  MenuState& st = menu_state();
  st.undo_enabled = on;
  seam::run(services().undo_switched, "MenuServices::undo_switched", st.undo_enabled);
  set_check(kCmdUndoEnabled, st.undo_enabled);
  if (ui::MenuBar* b = bar()) {
    // Undo and redo follow the flag where this build can run them.
    for (int id : {kCmdUndo, kCmdRedo}) b->set_enabled(id, st.undo_enabled && main_commands().handles(id));
  }
}

namespace {

// The entries act as a radio group: the chosen one is checked, the others cleared. Each command
// number adds 5 to the depth, so 109 would give (109 - 106) * 5 = 15.
void undo_depth(int command) {
  for (int id = kCmdUndoDepthFirst; id <= kCmdUndoDepthLast; ++id) set_check(id, id == command);
  services().set_undo_depth((command - 106) * 5);
}

void control_bar(int command) {
  MenuState& st = menu_state();
  // Stored before the layout call, so layout code that reads menu_state finds the new choice. The
  // checks are set afterwards from the stored value.
  st.control_bar_layout = command;
  seam::run(services().layout_main_window, "MenuServices::layout_main_window");
  for (int id = kCmdControlBarFirst; id <= kCmdControlBarLast; ++id) set_check(id, id == st.control_bar_layout);
}

void save_defaults(int command) {
  const storage::MainSettings& s = storage::main_settings();
  // Either flag alone is enough and skips the prompt, because && stops at the first false operand.
  // The password is asked for only when both are off.
  if (!s.Developer && !s.Ombel && !service_password_passed(s.DefaultsPassword)) {
    error_box("You are not authorised to Save Default Settings\n");
    return;
  }
  storage::save_default_configs(command);
}

void reset_lens_current(int) {
  if (service_password_passed(storage::main_settings().LensCurrentPassword)) {
    services().show_set_lens_current();
  } else {
    inform_box("Sorry, incorrect password entered for altering lens \ndefault current values.  Contact Zolt for "
               "assistance");
  }
}

// Undo and redo replace the whole move: while the controller runs, or holds
// an armed run past stopped (a browse), it refuses a new move, and the job
// would be left empty.
bool may_swap_move(const char* what) {
  // With move_held_by_run left empty the answer is the false given here, so undo and redo are then
  // allowed.
  if (!seam::ask(services().move_held_by_run, "MenuServices::move_held_by_run", false)) return true;
  error_box("Cannot %s at runtime\n", what);
  return false;
}

void lens_wizard(int) {
  if (seam::ask(services().run_action_state, "MenuServices::run_action_state", false) != 0) {
    error_box("Cannot run lens calibration wizard at runtime\n");
    return;
  }
  services().lens_wizard();
}

// The texts of one pipe, so that network_command serves both with the same steps. Two are printf
// formats whose arguments that method fixes: booting_line takes a board number and then a file
// name, failed_text takes the status as an int.
struct Pipe {
  int number;
  const char* name;  // in the messages
  const char* reset_text;
  const char* rebooting_text;
  const char* booting_line;
  const char* failed_text;
  const char* done_text;
};
constexpr Pipe kMainPipe{1, "Main", "Resetting the Main Pipe.", "Main Pipe is being rebooted",
                         "Booting Main Pipe Board %d with code %s\n", "Main Pipe failed to re-boot code %d.",
                         "Main Pipe successfully re-booted\n"};
constexpr Pipe kAuxPipe{2, "Aux", "Resetting the Aux.", "Aux Pipe is being rebooted.",
                        "Booting Aux Pipe Board %d with code %s\n", "Aux Pipe failed to re-boot code %d.",
                        "Aux Pipe successfully re-booted."};

// The boot file of board n: its own key when that names a file, else the pipe's.
std::string boot_file(bool main_pipe, int board) {
  const storage::MainSettings& s = storage::main_settings();
  const std::string* own = nullptr;
  if (main_pipe) {
    const std::string* keys[] = {&s.Acode1, &s.Acode2, &s.Acode3, &s.Acode4, &s.Acode5,
                                 &s.Acode6, &s.Acode7, &s.Acode8, &s.Acode9};
    if (board >= 1 && board <= 9) own = keys[board - 1];
  } else {
    const std::string* keys[] = {&s.Xcode1, &s.Xcode2, &s.Xcode3, &s.Xcode4};
    if (board >= 1 && board <= 4) own = keys[board - 1];
  }
  // Boards past the numbered keys boot the pipe's own file.
  if (own != nullptr && own->size() > 3) return *own;
  // Also reached when the board's own key has three characters or fewer, which counts as no file.
  // With Acode1 empty and Acode "axis.bin", board 1 boots axis.bin.
  return main_pipe ? s.Acode : s.Xcode;
}

void network_command(int command) {
  // 460 and 461 only reset the main and the aux pipe; 462 and 463 reset them and then boot their
  // boards. Any other number would run as an aux reboot, so only these four may be mapped here.
  const bool main_pipe = command == 460 || command == 462;
  const Pipe& p = main_pipe ? kMainPipe : kAuxPipe;
  if (command == 460 || command == 461) {
    inform_box("%s", p.reset_text);
    (void)services().reset_axis_pipe(p.number);
    return;
  }
  inform_box("%s", p.rebooting_text);
  (void)services().reset_axis_pipe(p.number);
  seam::run(services().wait_ms, "MenuServices::wait_ms", 550);
  const int boards = main_pipe ? storage::main_settings().LoadBoards : storage::main_settings().LoadXBoards;
  // Starts as success, so a pipe with no boards configured is reported as re-booted without a
  // single boot call.
  int status = 0;
  for (int n = 1; n <= boards; ++n) {
    const std::string file = boot_file(main_pipe, n);
    log_info(p.booting_line, n, file.c_str());
    // Boards boot in order and the first failure ends the loop, leaving later ones unbooted. Only
    // the low byte decides: 0x105 fails because of its 05, while 0x100 would pass.
    status = services().boot_axis_boards(file, n, p.number);
    if ((status & 0xFF) != 0) break;
  }
  if ((status & 0xFF) != 0) {
    inform_box(p.failed_text, status);
  } else {
    inform_box("%s", p.done_text);
  }
}

void stop_motion_run(int command) {
  const bool vod = command == 1408;
  // The job is prepared before the question is put, so one that cannot run never reaches the
  // confirmation. Only the low 16 bits of the result count as failure.
  if ((services().prepjob(vod ? -1 : 0) & 0xFFFF) != 0) {
    log_error("Job is not runable - see output file\n");
    return;
  }
  confirm_dont_ask(vod ? services().start_vod_run : services().start_zezira_run, vod ? 0 : 1);
}

// Asks the desktop to open a home-folder file; false (reported) when it could not.
bool open_home_file(const char* name) {
  const std::string path = (std::filesystem::path(storage::home_folder()) / name).string();
  if (seam::ask(services().open_document, "MenuServices::open_document", false, path)) return true;
  error_box("Shell Execute Failed to open file code %d.\n  Please associate a text editor with this file extension\n",
            0);
  return false;
}

}  // namespace

const MenuServices& menu_services() { return services(); }

bool service_password_passed(const std::string& expected_digest) {
  // The typed text never comes back here: the prompt gets the expected digest and answers yes or
  // no, and a cancel is a no like a wrong password.
  return seam::ask(services().ask_password, "MenuServices::ask_password", false, expected_digest);
}

void view_output_log() { (void)open_home_file("TavixOut.txt"); }

void view_ini_and_output_logs() {
  // The log is opened only if the settings file could be, so a desktop that cannot open either
  // gives one error box, not two.
  if (open_home_file("Tavix.ini")) view_output_log();
}

void report_bad_resource_lines() {
  const int bad = seam::ask(services().bad_resource_lines, "MenuServices::bad_resource_lines", 0);
  if (bad == 0) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "There are %d bad resource lines in the resource file(s).\n More details are in output file. Open "
                ".ini file and ouput file now?",
                bad);
  // The files open from the callback, once the operator agrees. It captures nothing, so it can
  // also run after this function has returned.
  confirm_box([] { view_ini_and_output_logs(); }, text);
}

void install_menu_handlers(CommandMap& map, MenuServices s) {
  services() = std::move(s);
  const MenuServices& sv = services();
  // Snapshots start as the Undo setting left the flag.
  seam::run(sv.undo_switched, "MenuServices::undo_switched", menu_state().undo_enabled);
  // Undo off: the menu items are greyed, and their keys do nothing either.
  if (sv.undo_last) map.add(kCmdUndo, [](int) {
      // The flag is tested first, so with undo switched off the key stays silent instead of asking
      // about the run and showing an error.
      if (menu_state().undo_enabled && may_swap_move("undo")) services().undo_last();
    });
  if (sv.redo_last) map.add(kCmdRedo, [](int) {
      if (menu_state().undo_enabled && may_swap_move("redo")) services().redo_last();
    });
  map.add(kCmdUndoEnabled, toggle_undo);
  map.add(kCmdUndoHelp, [](int) { message_box("Tavix", kUndoHelp, BoxIcon::Information); });
  if (sv.set_undo_depth) map.add(kCmdUndoDepthFirst, kCmdUndoDepthLast, undo_depth);
  if (sv.show_axis_setup) {
    map.add(kCmdAxisSetupFirst, 250, [](int command) {
      // The first command of the range is axis 0. The name is only for the log: a number outside
      // the name table, negative ones included through the cast, logs an empty name and the setup
      // still opens.
      const int n = command - kCmdAxisSetupFirst;
      const auto& names = axis_tables().names;
      const std::string name = static_cast<size_t>(n) < names.size() ? names[static_cast<size_t>(n)] : std::string();
      log_level(20, "Set up axis %d name %s ", n, name.c_str());
      services().show_axis_setup(n);
    });
  }
  if (sv.show_lens_setup) {
    map.add(kCmdLensSetupFirst, 401, [](int command) { services().show_lens_setup(command - kCmdLensSetupFirst); });
    map.add(10120, [](int) {
      // Asked when the command runs, so the window opens on the lens that is current then. For -1,
      // no current lens, a short beep takes its place.
      const int lens = seam::ask(services().current_lens, "MenuServices::current_lens", -1);
      if (lens == -1) {
        ui::beep(1440, 100);
      } else {
        services().show_lens_setup(lens);
      }
    });
  }
  if (sv.show_set_lens_current) map.add(3301, reset_lens_current);
  if (sv.lens_wizard) map.add(418, lens_wizard);
  // The kinematics defaults need the kinematics parameters of this build.
  const bool kinematics = static_cast<bool>(storage::xml_hooks().kine_params);
  auto read_defaults = [](int command) { storage::read_default_setups(command); };
  if (kinematics) {
    map.add(150, 155, save_defaults);
    map.add(170, 175, read_defaults);
  } else {
    map.add(150, 153, save_defaults);
    map.add(155, save_defaults);
    map.add(170, 173, read_defaults);
    map.add(175, read_defaults);
  }
  if (sv.reset_axis_pipe) {
    map.add(460, 461, network_command);
    // A reboot needs both services and a plain reset only the first, so 462 and 463 are added only
    // when boards can be booted too.
    if (sv.boot_axis_boards) map.add(462, 463, network_command);
  }
  if (sv.prepjob && sv.start_vod_run) map.add(1408, stop_motion_run);
  if (sv.prepjob && sv.start_zezira_run) map.add(1410, stop_motion_run);
  if (sv.switch_display) map.add(1000, 1013, [](int command) { services().switch_display(command - 1000); });
  map.add(kCmdMonitor, [](int) { (void)monitor_toggle(); });
  map.add(kCmdControlBarFirst, kCmdControlBarLast, control_bar);
  if (sv.show_about) map.add(6000, [](int) { services().show_about(); });
  if (sv.open_document) {
    map.add(6004, [](int) { view_output_log(); });
    // The controller's output, the start/stop log and the data log.
    map.add(6005, [](int) { (void)open_home_file("RootOut.txt"); });
    map.add(6006, [](int) { (void)open_home_file("TavixLoad.txt"); });
    map.add(6012, [](int) { (void)open_home_file("TavixData.txt"); });
  }
  map.add(kCmdBadResources, [](int) { report_bad_resource_lines(); });
  // Pages with an empty function are left out. The handler finds its page by command number when
  // it runs, and at() throws if a later install no longer has that page.
  for (const auto& [id, open] : sv.pages) {
    if (open) map.add(id, [](int command) { services().pages.at(command)(); });
  }
}

}  // namespace tavix::shell
