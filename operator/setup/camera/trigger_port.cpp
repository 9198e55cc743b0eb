/*
 * Finds the serial ports that open, builds the pull-down list from them and moves one open port
 * between two owners. Choosing an entry puts the port in g_page_port and its number in the working
 * camera data. hand_trigger_port_to_record then moves it on to the take devices, while
 * close_unapplied_trigger_port drops it. Port numbers count from zero inside and from one in the
 * names shown.
 */
#include "operator/setup/camera/trigger_port.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "operator/link/take_devices.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/shell/messages.h"
#include "operator/storage/settings_state.h"
#include "platform/devices/serial_line.h"

namespace tavix::setup {

namespace {

devices::SerialPort g_page_port;  // opened on the page, not yet applied

std::string port_name(int port) {
  char text[24];
  std::snprintf(text, sizeof text, "Com%d", port + 1);
  return text;
}

void clear_port(Cameradata& c) {
  set_camera_i32(c, camword::kTriggerPort, -1);
  set_camera_i32(c, camword::kTriggerHandle, -1);
}

}  // namespace

const devices::SerialPort& page_trigger_port() { return g_page_port; }

std::vector<int> find_serial_ports(int count) {
  std::vector<int> found;
  // Opening is the test itself; p is local to the round, so no port stays held by the scan.
  for (int n = 0; n < count; ++n) {
    devices::SerialPort p;
    std::string error;
    const std::string path = devices::serial_port_path(n);
    if (!p.open(path, error)) continue;
    log_level(8, "Found Serial Port %d  %s OK\n", n + 1, path.c_str());
    found.push_back(n);
  }
  return found;
}

std::int16_t find_drusket_ports(int count, std::int32_t* ports) {
  if (ports == nullptr || count <= 0) return 0;
  const std::vector<int> found = find_serial_ports(count);
  // Fills all count slots: with count 4 and ports 1 and 3 found, the array becomes 1, 3, -1, -1
  // and 2 is returned.
  for (int i = 0; i < count; ++i) {
    ports[i] = static_cast<std::size_t>(i) < found.size() ? found[static_cast<std::size_t>(i)] : -1;
  }
  return static_cast<std::int16_t>(found.size());
}

TriggerPortList trigger_port_list(const std::vector<int>& found, int configured, bool held) {
  TriggerPortList list;
  list.names.emplace_back("Not Connected");
  list.ports.push_back(-1);
  const bool missing = configured != -1 && std::find(found.begin(), found.end(), configured) == found.end();
  auto add_extra = [&](bool last) {
    list.extra = static_cast<int>(list.names.size());
    list.selected = list.extra;
    const char* state = held ? "Connected" : (last ? "Not Available" : "Not avail");
    list.names.push_back(port_name(configured) + " - " + state);
    list.ports.push_back(configured);
  };
  for (int port : found) {
    // Needs found in ascending order. With 2 and 9 found and 6 configured, "Com7 - Not avail" goes
    // in before Com10; the extra < 0 test keeps it from being added again.
    if (missing && list.extra < 0 && configured < port) add_extra(false);
    list.names.push_back(port_name(port));
    list.ports.push_back(port);
  }
  if (missing && list.extra < 0) add_extra(true);
  return list;
}

int open_trigger_port(const TriggerPortList& list, int entry) {
  Cameradata& work = cameradata_work();
  Cameradata& record = storage::settings_state().config.camera;
  link::TakeDevices& take = link::take_devices();
  // An entry out of range counts as "Not Connected". This takes effect at once, closing the
  // applied port too, without waiting for Apply.
  if (entry <= 0 || static_cast<std::size_t>(entry) >= list.ports.size()) {
    g_page_port.close();
    take.extcam_port.close();
    clear_port(work);
    clear_port(record);
    return 0;
  }
  const int port = list.ports[static_cast<std::size_t>(entry)];
  // The old page port goes before the new one is tried, so a failed open leaves the page holding
  // none.
  g_page_port.close();
  set_camera_i32(record, camword::kTriggerHandle, -1);
  // The applied port is chosen again: the page takes it back from the take devices.
  if (take.extcam_port.is_open() && take.extcam_port_number == port) {
    // Moves the open port instead of opening it a second time; until it is handed over again, the
    // take devices hold no camera port.
    g_page_port = std::move(take.extcam_port);
    take.extcam_port = devices::SerialPort{};
    set_camera_i32(work, camword::kTriggerPort, port);
    return 0;
  }
  const std::string device = devices::serial_port_path(port);
  devices::SerialPort opened;
  std::string error;
  if (!opened.open(device, error)) {
    log_error("Failed to open the selected port %s, pulldown %d port %d", device.c_str(), entry - 1, port);
    // The extra entry was already absent from the scan, so its failure is reported as a port that
    // has gone.
    if (entry == list.extra) {
      shell::error_box("The port you selected %s is no longer available\n", device.c_str());
    } else {
      shell::error_box("Could not open port com%d\n%s", port + 1, error.c_str());
    }
    return -1;
  }
  log_info("Opened port %d for Camera\n", port);
  (void)devices::set_exclusive(opened.fd());
  std::string why;
  if (!devices::set_serial_line(opened.fd(), kTriggerBaud, why)) {
    log_error("Z: Error setting Device Control Block port %d, protocol not set\n", port);
  }
  log_info("Setting serial real timeout to %d millisecond!\n", 1);
  log_info("Opened Serial port Com%d OK", port + 1);
  g_page_port = std::move(opened);
  set_camera_i32(work, camword::kTriggerPort, port);
  // The descriptor lives only in g_page_port; the handle word stays -1.
  set_camera_i32(work, camword::kTriggerHandle, -1);
  return 0;
}

void hand_trigger_port_to_record() {
  if (!g_page_port.is_open()) return;
  const Cameradata& work = cameradata_work();
  link::take_devices().extcam_port.close();
  // Port number and sense come from the working data, so both must be set before this call.
  link::attach_extcam_port(std::move(g_page_port), camera_i32(work, camword::kTriggerPort),
                           camera_i32(work, camword::kTriggerSense) != 0);
  g_page_port = devices::SerialPort{};
}

void close_unapplied_trigger_port() { g_page_port.close(); }

}  // namespace tavix::setup
