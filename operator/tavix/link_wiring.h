#pragma once
// The controller link as the operator program runs it: its messages,
// questions and beeps in the program's windows, the move engine's hosts that
// reach the controller, and the start-up step that opens the configured road.

#include <cstdint>
#include <string>

#include "operator/link/engine_host_link.h"
#include "operator/link/job_host.h"
#include "operator/link/link_host.h"

namespace tavix {

class TavixLinkHost : public link::LinkHost {
 public:
  void error_box(const std::string& text) override;
  void warning_box(const std::string& text) override;
  void inform_box(const std::string& text) override;
  void close_error_box() override;
  void message_box(const std::string& caption, const std::string& text) override;
  bool ask_ok_cancel(const std::string& text) override;
  bool ask_yes_no(const std::string& text) override;
  void beep(int hz, int ms) override;
  void exit_program(int code) override;
  void step_forward() override;
  void operator_stop() override;
  void goto_limits_window() override;
  void refresh_control_modes() override;
  void progress_start(const std::string& caption, int steps) override;
  int progress_step(int step) override;
  int progress_end() override;
};

// Everything the link installs, alive for the program's run.
struct LinkWiring {
  TavixLinkHost host;
  link::LinkEngineHost engine_host;
  link::LinkJobHost job_host;
};

// Installs the link host and the engine's hosts.
void install_link(LinkWiring& w);
void uninstall_link();

// The start-up step: reads the link settings of "Tavix.ini", opens the road
// they name and boots the controller and its boards. The controller's program file is "Rcode" when that names a
// program here, else Keldrun beside this program.
// True when the road is open.
bool start_controller_link(const std::string& program_path);

// At the end of the program: a controller process on the real-time link is
// shut down and, as "KillRtApp" says, ended.
void stop_controller_at_exit();

// The start-up step that asks the controller for its version: every board's
// version word is requested and dropped, then the controller's own (board 0);
// the version is its upper 16 bits over 1000, 0 when the controller gives none.
float read_controller_version();

// Board `board`'s version word (kind 0) or date word (kind 1) as the
// controller gives it; when the controller does not answer, -1 for the
// version (a board the version window passes over) and 0 for the date.
std::int32_t board_version_word(int board, int kind);

}  // namespace tavix
