#pragma once
// Bringing the controller up and down: open the configured link, start or
// attach to the controller (a Keldrun process on this machine is started
// when none runs, or found and the operator asked what to do with it), set
// its board link up, boot every board from its boot file, and at the end
// shut it down and end its process. Also empties the controller's
// information channel on the keyboard poll.
//
// Everything here runs on the operator program's window thread.

#include <string>

#include "operator/link/link_state.h"

namespace tavix::link {

// The boot settings of the main configuration file.
struct BootSettings {
  std::string tcode = "btls/rtc.btl";   // "Tcode": main board 0 (the RTC board)
  std::string acode = "btls/axis.btl";  // "Acode": main boards 1 and up
  std::array<std::string, 10> acode_n;  // "Acode1".."Acode9" (index 1..9)
  std::string xcode = "btls/axis.btl";  // "Xcode": auxiliary boards
  std::array<std::string, 5> xcode_n;   // "Xcode1".."Xcode4"
  std::string scode;                    // "Scode": the serial module (board -1)
  int load_boards = 0;                  // "LoadBoards": main boards 0..n
  int load_xboards = 0;                 // "LoadXBoards": auxiliary boards 1..n
  bool fast_boot = true;                // "FastBoot"
  bool auto_hotboot = true;             // "AutoHotboot"
  int vyq_hardware = 1;                 // "VyqHardware": 0 none, 1 PC104, 2 Ethernet, 3 dummy
  int reset_vyq = 1;                    // "ResetVYQ": 0 No (ask), 1 Yes, 2 Query
  int kill_rt_app = 1;                  // "KillRtApp": 0 No, 1 Yes, 2 Query
  int intime_memory = 12;               // "IntimeMemory", MB
  bool developer = false;               // "Developer"
  std::string home;                     // the program's home folder (relative boot files)
  bool verbose = true;                  // boot progress in the information window
};

BootSettings boot_settings_from_config();

// The boot file of a board: board -1 "Scode", 0 "Tcode", main boards their
// own "AcodeN" when longer than 3 characters, else "Acode"; auxiliary boards
// "XcodeN" or "Xcode".
std::string board_boot_file(const BootSettings& b, int board, int pipe);

// Opens the link and boots the controller and its boards: 0 when a link
// exists afterwards; else logs "Error starting hardware" and returns 53.
int controller_boot(const LinkSettings& link, const BootSettings& boot);
// The same, 1 when a link exists afterwards, else 0.
int link_boot(const LinkSettings& link, const BootSettings& boot);
// What link_boot does once the link is open: attaches (a hot boot asked for
// in `link`, or the real-time controller found running), or sets the board
// link up and boots every board. 1 when a link exists afterwards, else 0 (a
// hot boot over TCP is 0: that link has no device of its own).
int boot_open_link(const LinkSettings& link, const BootSettings& boot);

// Boots one board from its file (pipe 1 main, 2 auxiliary): 0, 64 when the
// end of the boot was not acknowledged (or the controller refused it), 68
// when the file did not open. A failed transfer ends the program.
int boot_axis_boards(const std::string& file, int board, int pipe, const BootSettings& boot);

// Ends the controller: the shut-down request when asked, then with the
// controller process (kill mode 1, or 2 after asking) its exit request.
// 0, or 12 when a kill was asked for and failed.
int controller_stop(int kill_mode, bool shutdown);

// Shows one pending line of the controller's information channel.
void poll_controller_messages();

}  // namespace tavix::link
