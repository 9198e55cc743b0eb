#include "operator/link/link_open.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "common/log.h"
#include "common/text_format.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_host.h"
#include "operator/link/link_transact.h"
#include "operator/link/transports.h"
#include "operator/storage/config_keys.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"

namespace tavix::link {

namespace {

constexpr const char* kProcess = "Keldrun";

// Ends a controller process that was found running: its exit request, then
// a wait until it has gone. False after telling the operator why not.
bool kill_running(const ntx::Node& node) {
  LinkHost& host = link_host();
  auto exit_mbx = ntx::lookup_mailbox(node, kProcess, rtk::kExitMailboxName, ntx::kLookupTimeoutMs);
  if (!exit_mbx) {
    host.error_box("Could not connect to the keldrun process\n  Use Intime Explorer to kill it manually");
    return false;
  }
  const std::int32_t request = rtk::kExitRequest;
  if (ntx::send_data(*exit_mbx, &request, sizeof request, 1000) != 0) {
    host.error_box("Could not kill the keldrun process\n  Use Intime Explorer to kill it manually");
    return false;
  }
  log_info("Killed the RT app\n");
  // The process holds its name until it has ended in order.
  for (int i = 0; i < 200 && ntx::process_running(node, kProcess); ++i) ::usleep(25000);
  return !ntx::process_running(node, kProcess);
}

// The real-time controller: find the node, start Keldrun unless it runs
// (asking what to do with one that does), and look up its mailboxes.
bool open_rtx(const LinkSettings& s) {
  LinkHost& host = link_host();
  LinkState& st = link_state();
  ntx::Node node;
  if (!ntx::find_node("Local", node, s.mailbox_folder)) {
    host.message_box("Error",
                     "Could not open Intime's Real Time process \nIntime is probably not installed or licensed on "
                     "this machine.\nContact Zolt for more information");
    log_error("%s\n", ntx::last_detail().c_str());
    return false;
  }
  bool running = ntx::process_running(node, kProcess);
  st.hot_booted = s.hot_boot && running;
  if (running && !st.hot_booted) {
    if (host.ask_yes_no("Keldrun Process Already Running, Run without hardware?")) {
      st.settings.controller_type = CT_NONE;
      return false;
    }
    if (host.ask_yes_no("Keldrun Process Already Running, Hotboot?")) {
      const bool debug_load = s.developer && host.ask_yes_no("Debug Loading Keldrun?");
      st.hot_booted = !debug_load;
    } else {
      if (!kill_running(node)) return false;
      running = false;
    }
  }
  if (!running) {
    if (std::FILE* f = std::fopen(s.application.c_str(), "rb")) {
      std::fclose(f);
    } else {
      host.error_box(format_text("The file %s was not opened %d\n", s.application.c_str(), errno));
      return false;
    }
    log_info("The file %s was opened\n", s.application.c_str());
    if (s.intime_memory != 12) {
      log_info("Starting keldrun with other than standard 12MB memory using %d MB\n", s.intime_memory);
    }
    if (s.intime_memory != 0) log_info("Initing Intime Memory Max pool to %d MB\n", s.intime_memory);
    auto proc = ntx::load_application(node, s.application);
    if (!proc) {
      if (ntx::last_error() == ntx::NTX_NO_KERNEL) {
        host.error_box("Cannot load RTA process filename error\n Cannot contact Intime Kernel.  Not running?");
      } else {
        host.error_box("Cannot load RTA process filename " + s.application + "\n error " +
                       ntx::error_text(ntx::last_error()) + " - Possibly bad filename?");
      }
      log_error("%s\n", ntx::last_detail().c_str());
      return false;
    }
    st.controller = std::move(proc);
  } else {
    host.inform_box("Keldrun process already running.");
  }
  log_info("RT Module Initialized\n");
  auto lookup = [&](const char* name, const char* ok_line) -> std::unique_ptr<rtk::DataMailbox> {
    auto m = ntx::lookup_mailbox(node, kProcess, name, ntx::kLookupTimeoutMs);
    if (!m) {
      host.error_box(format_text("Could not open the mailbox %s\n", name));
    } else if (ok_line != nullptr) {
      log_level(4, "%s", ok_line);
    }
    return m;
  };
  auto rootread = lookup("Rootread", "Opened the Vornmain mailbox for hRootread OK\n");
  if (!rootread) return false;
  st.rootinfo = lookup("RootInfo", "Opened the Info mailbox for hRootInfo OK\n");
  if (!st.rootinfo) return false;
  auto rootwrite = lookup("Rootwrite", "Opened the Vornmain mailbox for hRootwrite OK\n");
  if (!rootwrite) return false;
  st.exit_mbx = lookup(rtk::kExitMailboxName, nullptr);
  if (!st.exit_mbx) return false;
  // A program that ended while it was reading a reply (killed between its
  // pieces) left the rest in the reply mailbox; taken for the start of the
  // next reply it would fail the first request. Nothing already there is
  // this program's.
  if (running) {
    std::array<std::uint8_t, rtk::kMaxPiece> piece{};
    std::size_t stray = 0;
    for (unsigned n = 0; (n = ntx::receive_data(*rootread, piece.data(), piece.size(), 0)) != ntx::kReceiveFailed;) {
      stray += n;
    }
    if (stray > 0) log_error("Link: %d stray bytes in the controller's reply mailbox dropped\n", static_cast<int>(stray));
  }
  st.transport = make_rtx_transport(std::move(rootwrite), std::move(rootread));
  if (st.hot_booted) {
    std::int16_t run_state = 0;  // no answer: not a controller worth attaching to
    (void)ctl_get_run_state(&run_state);
    if (run_state == 0) {
      host.inform_box("Program was loaded from a debugger?.");
      st.hot_booted = false;
    }
  }
  return true;
}

}  // namespace

LinkSettings link_settings_from_config() {
  const storage::MainSettings& m = storage::main_settings();
  LinkSettings s;
  s.controller_type = m.Hardware;
  s.link_name = m.Link;
  s.use_remote = m.UseRemote;
  s.remote_server = m.RemoteServerName;
  s.root_server = m.RootServerName;
  s.ppi_timeout_secs = m.PPI_Timeout;
  s.ignore_reset = m.IgnoreReset;
  s.measure_type = m.MeasureType;
  s.configured_axes = m.SoftAxes;
  s.application = m.Rcode;
  s.developer = m.Developer;
  s.intime_memory = m.IntimeMemory;
  return s;
}

bool open_device_link(const std::string& name) {
  log_level(5, "Openlink() attempt on [%s]\n", name.c_str());
  devices::DeviceFile dev;
  std::string error;
  if (!dev.open(name, error)) {
    log_error("Openlink failure: linkname [%s]\n\n%s\n", name.c_str(), error.c_str());
    return false;
  }
  link_state().transport = make_file_transport(std::move(dev));
  return true;
}

bool link_open(const LinkSettings& settings) {
  link_close();
  LinkState& st = link_state();
  st.settings = settings;
  st.error_count = 0;
  if (settings.controller_type == CT_NONE) {
    log_info("No controller configured: the built-in controller core answers\n");
    return true;
  }
  const LinkType type = link_type_for_name(settings.link_name, settings.use_remote);
  log_info("Opening the controller link %s (%s)\n", settings.link_name.c_str(), link_type_name(type));
  bool ok = false;
  switch (type) {
    case LINK_TCP:
      st.transport = settings.use_remote ? tcp_connect(kRemoteBoxPort, settings.remote_server, true)
                                         : tcp_connect(kControllerPort, settings.root_server, false);
      ok = st.transport != nullptr;
      break;
    case LINK_USB:
      st.transport = ftdi_open(devices::ftdi_bus(), settings.ppi_timeout_secs);
      if (!st.transport) log_error("Could not open the USB Device\n");
      ok = st.transport != nullptr;
      break;
    case LINK_RTX: ok = open_rtx(settings); break;
    case LINK_FILE: ok = open_device_link(settings.link_name); break;
  }
  if (!ok) {
    log_error("Boot root failure.\n");
    link_close();
    return false;
  }
  link_set_timeout(settings.ppi_timeout_secs);
  return true;
}

}  // namespace tavix::link
