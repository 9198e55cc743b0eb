#include "operator/link/link_open.h"

#include "common/log.h"
#include "operator/link/link_host.h"
#include "operator/link/link_transact.h"
#include "operator/link/transports.h"
#include "operator/storage/config_keys.h"
#include "platform/ntx/ntx.h"

namespace tavix::link {

namespace {

constexpr const char* kProcess = "Keldrun";

bool open_rtx(const LinkSettings& s) {
  LinkHost& host = link_host();
  ntx::Node node;
  if (!ntx::find_node("Local", node, s.mailbox_folder)) {
    host.message_box("Error",
                     "Could not open Intime's Real Time process \nIntime is probably not installed or licensed on "
                     "this machine.\nContact Zolt for more information");
    log_error("%s\n", ntx::last_detail().c_str());
    return false;
  }
  if (ntx::process_running(node, kProcess)) {
    host.inform_box("Keldrun process already running.");
  } else {
    auto proc = ntx::load_application(node, s.application);
    if (!proc) {
      host.error_box("Cannot load RTA process filename " + s.application + "\n error " +
                     ntx::error_text(ntx::last_error()) + " - Possibly bad filename?");
      log_error("%s\n", ntx::last_detail().c_str());
      return false;
    }
    log_info("RT Module Initialized\n");
    link_state().controller = std::move(proc);
  }
  auto rootread = ntx::lookup_mailbox(node, kProcess, "Rootread", ntx::kLookupTimeoutMs);
  if (!rootread) {
    host.error_box("Could not open the mailbox Rootread\n");
    return false;
  }
  log_level(4, "Opened the Vornmain mailbox for hRootread OK\n");
  auto rootwrite = ntx::lookup_mailbox(node, kProcess, "Rootwrite", ntx::kLookupTimeoutMs);
  if (!rootwrite) {
    host.error_box("Could not open the mailbox Rootwrite\n");
    return false;
  }
  log_level(4, "Opened the Vornmain mailbox for hRootwrite OK\n");
  link_state().transport = make_rtx_transport(std::move(rootwrite), std::move(rootread));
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
