// Keldrun: the real-time controller process. It serves the operator
// program's requests on its mailboxes until its exit mailbox receives 255 (or
// the process is sent SIGTERM or SIGINT), then ends in order, a moving rig
// brought to rest first.
//
// Usage: Keldrun [--mailbox-dir FOLDER] [--tick-cpu N] [--ethercat ADDRESS:PORT]
// The mailbox folder defaults to TAVIX_RTK_DIR, else the user's runtime folder.
// --tick-cpu keeps the tick thread on processor N (by default it runs
// wherever the process may). --ethercat (or KELDRUN_ETHERCAT) names the
// drives of the simulated EtherCAT master that the EtherCAT robot is driven
// through; without it that robot cannot be selected. The process's memory is locked where the system
// allows it, so no page fault delays a tick. KELDRUN_TICK_LATENESS=<file>: the
// tick thread keeps its own lateness and writes it there when the process
// ends (tick_lateness_log.h says how).

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/rtk/clock.h"
#include "platform/rtk/console.h"
#include "platform/rtk/mailbox_folder.h"
#include "platform/rtk/thread.h"
#include "common/seam.h"
#include "root/core/compose/core_seams.h"
#include "root/core/compose/seam_list.h"
#include "root/core/process/shell.h"
#include "root/core/process/tick_lateness_log.h"
#include "root/core/process/tick_loop_body.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/host/hardware_install.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/robots/kuka_robot.h"
#include "root/hardware/robots/staubli_robot.h"
#include "platform/ethercat/udp_master.h"
#include "root/hardware/host/device_run.h"

namespace {

// SIGTERM and SIGINT are taken by a thread of their own (blocked in every
// other thread, which inherit the mask from here): the first ends the
// process as the host's exit request does, a moving rig brought to rest
// first; a second one ends it at once.
void watch_stop_signals(sigset_t set) {
  for (int count = 0;; ++count) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (count == 0) {
      tavix::rtk::console_write(std::string("R: ") + (sig == SIGINT ? "Interrupt" : "Termination") +
                                " signal: ending as on an exit request (a second one ends at once)\n");
      tavix::root::cleanup(0);
    } else {
      tavix::rtk::request_stop();
    }
  }
}

bool install_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  std::thread(watch_stop_signals, set).detach();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// A processor number: digits only.
bool parse_cpu(const char* text, int& cpu) {
  if (*text == '\0' || std::strlen(text) > 4) return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  cpu = std::atoi(text);
  return true;
}

// What fills each seam of the controller core in this program.
void compose(std::unique_ptr<tavix::ecat::Master> ethercat) {
  tavix::root::install_core_seams();
  tavix::hw::install_keldrun_boards();
  tavix::hw::install_device_ports(tavix::hw::DeviceProcess::Keldrun);
  tavix::hw::install_robot_link(tavix::hw::DeviceProcess::Keldrun);
  tavix::hw::install_staubli_robot(tavix::hw::DeviceProcess::Keldrun, std::move(ethercat));
}

// KELDRUN_SEAM_LIST=<file>: what compose() put in each seam, one line a
// member, for comparing a build with its reviewed list.
void write_seam_list() {
  const char* path = std::getenv("KELDRUN_SEAM_LIST");
  if (path == nullptr || *path == '\0') return;
  tavix::seam::SeamList seams;
  tavix::root::list_core_seams(seams);
  if (!tavix::seam::write_seam_list(seams, path)) {
    std::fprintf(stderr, "Keldrun: the seam list %s was not written\n", path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tavix::root::ShellConfig config;
  int tick_cpu = -1;
  config.folder = tavix::rtk::default_mailbox_folder();
  std::string ethercat;
  if (const char* e = std::getenv("KELDRUN_ETHERCAT")) ethercat = e;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mailbox-dir" && i + 1 < argc) {
      config.folder = argv[++i];
    } else if (arg.rfind("--mailbox-dir=", 0) == 0) {
      config.folder = arg.substr(std::strlen("--mailbox-dir="));
    } else if (arg == "--tick-cpu" && i + 1 < argc && parse_cpu(argv[i + 1], tick_cpu)) {
      ++i;
    } else if (arg == "--ethercat" && i + 1 < argc) {
      ethercat = argv[++i];
    } else {
      std::fprintf(stderr, "Usage: Keldrun [--mailbox-dir FOLDER] [--tick-cpu N] [--ethercat ADDRESS:PORT]\n");
      return 2;
    }
  }
  if (config.folder.empty()) {
    std::fprintf(stderr, "Keldrun: empty mailbox folder\n");
    return 2;
  }
  if (!install_signals()) std::perror("Keldrun: sigaction");
  // The tick thread prints (an overrun, a device's complaint): its lines go
  // to a console thread, so a console read slowly never holds up a tick.
  tavix::rtk::console_hand_off();
  std::string why;
  if (!tavix::rtk::lock_process_memory(why)) std::fprintf(stderr, "Keldrun: memory not locked (%s)\n", why.c_str());
  std::unique_ptr<tavix::ecat::Master> master;
  if (!ethercat.empty()) {
    std::string error;
    master = tavix::ecat::UdpMaster::from_text(ethercat, error);
    if (!master) {
      std::fprintf(stderr, "Keldrun: --ethercat: %s\n", error.c_str());
      return 2;
    }
  }
  tavix::root::set_tick_cpu(tick_cpu);
  if (const char* path = std::getenv("KELDRUN_TICK_LATENESS"); path != nullptr && *path != '\0') {
    tavix::root::set_tick_lateness_file(path);
  }
  compose(std::move(master));
  write_seam_list();
  return tavix::root::controller_main(config);
}
