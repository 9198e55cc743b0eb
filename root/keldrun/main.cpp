// Keldrun: the real-time controller process. It serves the operator
// program's requests on its mailboxes until its exit mailbox receives 255 (or
// the process is sent SIGTERM or SIGINT), then ends in order.
//
// Usage: Keldrun [--mailbox-dir FOLDER]
// The mailbox folder defaults to TAVIX_RTK_DIR, else the user's runtime folder.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/rtk/clock.h"
#include "platform/rtk/mailbox_folder.h"
#include "root/core/plan/axis_evaluators.h"
#include "root/core/commands/boot_pipe.h"
#include "root/core/compose/core_seams.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/zeroing/zeroing.h"
#include "root/core/commands/run_commands.h"
#include "root/core/commands/run_commands_rows.h"
#include "root/core/process/shell.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/tick/triggers.h"
#include "root/core/handoff/tick_post.h"
#include "root/hardware/board_host.h"
#include "root/hardware/device_ports.h"

namespace {

extern "C" void on_stop_signal(int) { tavix::rtk::request_stop(); }

bool install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGTERM, &sa, nullptr) != 0 || sigaction(SIGINT, &sa, nullptr) != 0) return false;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// What fills each seam of the controller core in this program.
void compose() {
  tavix::root::install_core_seams();
  tavix::hw::install_keldrun_boards();
  tavix::hw::install_device_ports();
}

}  // namespace

int main(int argc, char** argv) {
  tavix::root::ShellConfig config;
  config.folder = tavix::rtk::default_mailbox_folder();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mailbox-dir" && i + 1 < argc) {
      config.folder = argv[++i];
    } else if (arg.rfind("--mailbox-dir=", 0) == 0) {
      config.folder = arg.substr(std::strlen("--mailbox-dir="));
    } else {
      std::fprintf(stderr, "Usage: Keldrun [--mailbox-dir FOLDER]\n");
      return 2;
    }
  }
  if (config.folder.empty()) {
    std::fprintf(stderr, "Keldrun: empty mailbox folder\n");
    return 2;
  }
  if (!install_signals()) std::perror("Keldrun: sigaction");
  compose();
  return tavix::root::controller_main(config);
}
