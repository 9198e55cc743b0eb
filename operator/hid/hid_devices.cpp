#include "operator/hid/hid_devices.h"

#include <filesystem>
#include <string>

#include "common/log.h"
#include "common/seam.h"
#include "operator/hid/hid_input.h"
#include "operator/hid/hid_state.h"
#include "platform/ui/fd_watch.h"

namespace tavix::hid {

namespace {

HidServices& svc() { return hid_services(); }

// Apple's own devices (keyboards, trackpads) are never taken.
constexpr std::uint16_t kVendorApple = 0x05AC;
// A device whose bytes never make a report is not read without end.
constexpr std::size_t kMaxPending = 2 * devices::kHidMaxReportBytes;

const char* kind_text(std::uint16_t usage) {
  switch (usage) {
    case kUsagePointer: return "Found HID Pointer\n";
    case kUsageJoystick: return "Found HID Joystick\n";
    case kUsageGamepad: return "Found HID Gamepad\n";
    case kUsageMultiAxis: return "Found HID Multi Axis Controller\n";
    default: return nullptr;
  }
}

// Something the controllers set moving whose device is gone or hung up.
bool table_device_gone() {
  for (const HidDevice& d : hid_state().devices) {
    std::error_code ec;
    if (!d.handle.is_open() || d.handle.hung_up() || !std::filesystem::exists(d.node.path, ec)) return true;
  }
  return false;
}

void watch(int n) {
  HidDevice& d = hid_state().devices[static_cast<std::size_t>(n)];
  d.watch = std::make_unique<ui::FdWatch>(d.handle.fd(), ui::FdWatch::Kind::Read, [n] { hid_read_device(n); });
}

}  // namespace

std::size_t hid_split_reports(const devices::HidCaps& caps, std::vector<std::uint8_t>& pending,
                              const std::function<void(std::span<const std::uint8_t>)>& take) {
  std::size_t dropped = 0, at = 0;
  std::vector<std::uint8_t> report;
  while (at < pending.size()) {
    if (caps.numbered) {
      const std::uint16_t len = caps.input_length[pending[at]];
      if (len == 0) {
        ++at;
        ++dropped;
        continue;
      }
      if (pending.size() - at < len) break;
      take(std::span<const std::uint8_t>(pending.data() + at, len));
      at += len;
      continue;
    }
    const std::uint16_t len = caps.input_length[0];
    if (len <= 1) {
      dropped += pending.size() - at;
      at = pending.size();
      break;
    }
    const std::size_t body = len - 1u;
    if (pending.size() - at < body) break;
    report.assign(1, 0);
    report.insert(report.end(), pending.begin() + static_cast<std::ptrdiff_t>(at),
                  pending.begin() + static_cast<std::ptrdiff_t>(at + body));
    take(report);
    at += body;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  if (pending.size() > kMaxPending) {
    dropped += pending.size();
    pending.clear();
  }
  return dropped;
}

void hid_register_devices() {
  HidState& st = hid_state();
  // 1. A run may have been driven from a device that went.
  const int run = seam::ask(svc().run_state, "HidServices::run_state", 0);
  if (run == 1 || run == 2) {
    log_info("Issuing a stop command as a device change was detected and it might mean loss of USB Joystick control\n");
    seam::run(svc().tio_stop, "HidServices::tio_stop");
  }
  // Whatever a device now gone set moving stops before anything else.
  if (table_device_gone() && hid_motion_running()) (void)hid_stop_held();
  // 2. An input inside its deadband after the rebuild sends no stop, unless
  // its axis still runs from before: a stick held still through the
  // rebuild sends no new report until it is let go, and that must stop it.
  for (std::size_t a = 0; a < st.stopped.size(); ++a) st.stopped[a] = !st.driven[a];
  // 3.
  if (!seam::ask(svc().joystick_on, "HidServices::joystick_on", false)) {
    if (hid_motion_running()) (void)hid_stop_held();
    st.devices.clear();
    return;
  }
  // 4. The table is built afresh; the devices still there are opened again.
  st.devices.clear();
  (void)hid_listen_device_events();
  // 5.
  int member = 0;
  for (devices::HidNode& node : devices::hid_enumerate()) {
    if (member++ >= kHidMaxMembers || static_cast<int>(st.devices.size()) >= kHidMaxDevices) break;
    log_level(6, "Symbolic link is %s\n", node.path.c_str());
    if (node.vendor == kVendorApple) continue;
    HidDevice d;
    const devices::HidOpen opened = d.handle.open(node.path);
    if (opened == devices::HidOpen::Denied) {
      log_level(6, "Access to HID was denied\n");
      continue;
    }
    if (opened != devices::HidOpen::Ok) {
      log_level(6, "HID device had an invalid handle\n");
      continue;
    }
    log_level(6, "Found an HID device\n");
    if (node.bus == 0 && node.vendor == 0 && node.product == 0) {
      log_level(6, "XXX  Could not get HID attributes\n");
    } else {
      log_level(6, "     HID attributes: VendorID=%04X, ProductID=%04X, VersionNumber=%04X\n", node.vendor,
                node.product, 0u);
    }
    const devices::HidParseResult parsed = devices::hid_parse_descriptor(node.descriptor);
    if (!node.descriptor_read || !parsed.caps) {
      log_level(6, "XXX  Could not get HID preparsed data\n");
      if (node.descriptor_read) {
        log_level(6, "Report descriptor of %s refused at byte %d: %s\n", node.path.c_str(),
                  static_cast<int>(parsed.offset), parsed.error.c_str());
      }
      continue;
    }
    const devices::HidCaps& caps = *parsed.caps;
    const char* kind = kind_text(caps.usage);
    if ((caps.usage_page != devices::kHidPageDesktop && caps.usage_page != devices::kHidPageConsumer) ||
        kind == nullptr) {
      continue;  // closed again as it goes
    }
    log_level(1, "%s", kind);
    log_level(6, "     Input report length %d, output report length %d\n", caps.max_input_length(),
              caps.max_output_length());
    log_level(6, "     Input buttons %d, input values %d, output buttons %d, output values %d\n",
              static_cast<int>(caps.input_buttons.size()), static_cast<int>(caps.input_values.size()),
              static_cast<int>(caps.output_buttons.size()), static_cast<int>(caps.output_values.size()));
    d.node = std::move(node);
    d.caps = caps;
    st.devices.push_back(std::move(d));
    st.display.full_refresh = true;
  }
  // 6. Every display row is sent again.
  st.display.rows_0_3 = st.display.row_1 = st.display.row_2 = true;
  for (int n = 0; n < static_cast<int>(st.devices.size()); ++n) watch(n);
}

int hid_device_count() { return static_cast<int>(hid_state().devices.size()); }

void hid_read_device(int n) {
  HidState& st = hid_state();
  if (n < 0 || n >= static_cast<int>(st.devices.size())) return;
  HidDevice& d = st.devices[static_cast<std::size_t>(n)];
  if (!d.handle.is_open()) return;
  const auto got = d.handle.read_available(d.pending);
  // Whole reports first, even from a device that went with its last bytes.
  std::vector<std::vector<std::uint8_t>> reports;
  (void)hid_split_reports(d.caps, d.pending, [&](std::span<const std::uint8_t> r) { reports.emplace_back(r.begin(), r.end()); });
  for (const auto& r : reports) hid_parse_report(n, r);
  if (got == devices::HidHandle::ReadResult::Lost) hid_device_lost(n);
}

void hid_device_lost(int n) {
  HidState& st = hid_state();
  if (n < 0 || n >= static_cast<int>(st.devices.size())) return;
  HidDevice& d = st.devices[static_cast<std::size_t>(n)];
  log_info("HID device %s went away\n", d.node.path.c_str());
  // At once: nothing it held may go on while the table is built again.
  (void)hid_stop_held();
  if (d.watch) d.watch->set_enabled(false);
  d.handle.close();
  seam::run(svc().device_changed, "HidServices::device_changed");
}

bool hid_listen_device_events() {
  HidState& st = hid_state();
  if (st.events) return true;
  auto events = std::make_unique<devices::HidEvents>();
  if (!events->open()) {
    log_level(1, "Device events cannot be had: HID devices plugged in later are not seen\n");
    return false;
  }
  st.events = std::move(events);
  st.events_watch = std::make_unique<ui::FdWatch>(st.events->fd(), ui::FdWatch::Kind::Read, [] {
    HidState& s = hid_state();
    if (!s.events) return;
    const devices::HidEvents::Changes c = s.events->drain();
    if (c.removed && hid_motion_running()) (void)hid_stop_held();
    if (c.added || c.removed) seam::run(hid_services().device_changed, "HidServices::device_changed");
  });
  return true;
}

}  // namespace tavix::hid
