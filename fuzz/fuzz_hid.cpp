// HID controllers: a report descriptor (its length in the first two bytes,
// little-endian) and then a stream of bytes as a device node gives them.
// Any descriptor reads without harm; an accepted one's fields stay inside
// their reports; the stream splits into whole reports, each of which is
// decoded and applied without touching anything outside its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "operator/hid/hid_devices.h"
#include "operator/hid/hid_input.h"
#include "operator/hid/hid_state.h"
#include "platform/devices/hid_descriptor.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = std::min<std::size_t>(size - 2, data[0] | (static_cast<std::size_t>(data[1]) << 8));
  const std::span<const std::uint8_t> descriptor(data + 2, n);
  const devices::HidParseResult r = devices::hid_parse_descriptor(descriptor);
  if (!r.caps) {
    if (r.error.empty() || r.offset > descriptor.size()) std::abort();
    return 0;
  }
  const devices::HidCaps& caps = *r.caps;
  for (const auto* list : {&caps.input_values, &caps.output_values}) {
    for (const devices::HidValueCap& c : *list) {
      const auto& lengths = list == &caps.input_values ? caps.input_length : caps.output_length;
      if (c.bit_offset + static_cast<std::uint64_t>(c.bit_size) * c.count > lengths[c.report_id] * 8ull) std::abort();
    }
  }
  hid::reset_hid_state();
  hid::HidDevice d;
  d.caps = caps;
  hid::hid_state().devices.push_back(std::move(d));
  hid::hid_state().reports = hid::kHidReportsIgnored;
  std::vector<std::uint8_t> pending(data + 2 + n, data + size);
  std::vector<std::uint16_t> pressed;
  (void)hid::hid_split_reports(caps, pending, [&](std::span<const std::uint8_t> report) {
    if (caps.numbered ? caps.input_length[report[0]] != report.size() : caps.input_length[0] != report.size()) {
      std::abort();
    }
    for (const devices::HidButtonCap& c : caps.input_buttons) devices::hid_pressed_usages(report, c, pressed);
    hid::hid_parse_report(0, report);
  });
  if (pending.size() > 2 * devices::kHidMaxReportBytes) std::abort();
  hid::reset_hid_state();
  return 0;
}
