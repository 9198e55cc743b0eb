#pragma once
// The two warning windows of a failed axis link, opened by the status poll
// and closed by it when the link answers again: the pipe window (an axis
// board pipe stopped answering: save the job, quit, close or reboot the
// pipe) and the network window (the board network failed: its setup). Each
// is one window at most; a second report only brings the open one to the
// front.
//
// Window thread only.

#include <functional>
#include <string>

namespace tavix::ui {
class Window;
}
namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

// Pipe 1 is the main axis pipe, any other value an auxiliary one.
void show_pipe_died(int pipe);
void close_pipe_died();
// Shows the network window with the failure text (the failed-node text when
// the network-direct boards are in use, else the general one).
void show_network_died_dialog();
void close_network_died();

// The failed-node text the poll made (its node list already bounded to the
// first line); an open network window shows it at once.
void set_network_failure_text(const std::string& text);
// The text the network window starts with before any node has failed.
std::string initial_network_failure_text();
inline constexpr const char* kNetworkFailedText =
    " Network communications have failed \n  Please check all network connections \n  This message will disappear "
    "if the fault self corrects. ";
inline constexpr const char* kPipeDiedText =
    " It appears that an axis board has ceased functioning \n  You may have to reload the system and re-zero \n  This "
    "message will disappear if the fault self corrects. ";

// Button actions.
void save_crashed_job();
void quit_after_pipe_failure(widgets::CDialogWindow* window);
void close_pipe(ui::Window* button, int pipe);
void reboot_pipe(ui::Window* button, int pipe);
void open_network_setup();

// The main-window command that opens the network setup.
inline constexpr int kCmdNetworkSetup = 478;
// Child ids of the windows' own controls (the dialog's buttons use theirs).
inline constexpr int kFailureTextId = 1;
inline constexpr int kClosePipeId = 2;
inline constexpr int kRebootPipeId = 3;
inline constexpr int kNetworkSetupId = 2;

// What the windows reach outside run control; empty members take the
// program's own (tests replace them).
struct LinkFailureServices {
  // Ends the program after the system was shut down.
  std::function<void(int code)> end_program;
  // Reboots pipe 1 (main) or 2 (auxiliary) and its boards; 0 when done.
  std::function<int(int pipe)> reboot_axis_pipe;
  // Sends a command to the main window.
  std::function<void(int command)> main_command;
};
LinkFailureServices& link_failure_services();

struct LinkFailureState {
  widgets::CDialogWindow* pipe_window = nullptr;     // cleared when it goes
  widgets::CDialogWindow* network_window = nullptr;
  int pipe = 0;  // the pipe the open pipe window is about
  std::string network_text = initial_network_failure_text();
};
LinkFailureState& link_failure_state();
// Closes both windows and clears the state and the services.
void reset_link_failure_windows();

// Hands the windows to the status poll (failure reports and recoveries) and
// to the node lamps (a click on a failed node opens the network window).
void install_link_failure_windows();

// The link's own pipe reboot: resets the pipe and boots each of its boards
// from its boot file; 0 when every board booted.
int reboot_axis_pipe(int pipe);

}  // namespace tavix::runcontrol
