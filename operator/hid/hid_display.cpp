/*
 * Builds output reports from the program's current values and writes them to a device's open
 * handle. hid_update_display drives the rest: it finds the output fields in the descriptor, takes
 * a snapshot of the values, compares it with what hid_state().display remembers and sends the rows
 * that differ or were marked. Speed and lights follow whenever the device has fields for them,
 * with no comparison. The row, speed and light senders each start from a zeroed report led by its
 * id, set their fields in it and pass it to write_report.
 */
#include "operator/hid/hid_display.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"

namespace tavix::hid {

namespace {

HidServices& svc() { return hid_services(); }

// Indexed by cart_kind. Each name brings its own leading space on top of the one in
// hid_row3_text's format, so kind 2 at 100 percent reads "100%   Locked World" with three spaces.
constexpr auto kCartKinds = std::to_array<const char*>({" Carts Off", " Cart World", " Locked World", " Carts View",
                                                        " Locked View", " Carts Roll", " Locked Roll", " Carts Up",
                                                        " Locked Up", " Incoming"});
static_assert(kCartKinds.size() == 10);

// Gives null for an index outside the table, which the callers take as nothing to send. The
// pointer refers into the table itself, so it must not be kept across a rebuild.
HidDevice* device_at(int n) {
  HidState& st = hid_state();
  if (n < 0 || n >= static_cast<int>(st.devices.size())) return nullptr;
  return &st.devices[static_cast<std::size_t>(n)];
}

bool write_report(HidDevice& d, const std::vector<std::uint8_t>& report) {
  const long w = d.handle.write(report.data(), report.size());
  if (w < 0) {
    log_level(6, "Error: WriteReport failed. %s\n", std::strerror(errno));
    return false;
  }
  // A short write counts as a failure too: the report has to be taken whole.
  if (static_cast<std::size_t>(w) != report.size()) {
    log_level(6, "Error: Wrong number of bytes written: %d\n", static_cast<int>(w));
    return false;
  }
  log_level(10, "Wrote report OK  Handle %d Reportlen %d\n", d.handle.fd(), static_cast<int>(report.size()));
  return true;
}

// Bytes no caller sets go out as zero. The length is at least 1 so that the id byte has a place
// even when the descriptor gives no output length for this id.
std::vector<std::uint8_t> blank_report(const devices::HidCaps& caps, std::uint8_t id) {
  std::vector<std::uint8_t> r(std::max<std::size_t>(caps.output_length[id], 1), 0);
  r[0] = id;
  return r;
}

}  // namespace

// The result points into caps and must not outlive it. For row, column and data a later match
// replaces an earlier one, while speed keeps the first.
HidOutputs hid_find_outputs(const devices::HidCaps& caps) {
  HidOutputs o;
  for (const devices::HidValueCap& c : caps.output_values) {
    if (c.usage_page == devices::kHidPageDisplay) {
      if (c.link_usage != kUsageCharacterReport) continue;
      if (c.usage == kUsageRow) {
        o.row = &c;
        o.display_id = c.report_id;
        // Rows count from zero, so a logical maximum of 3 means 4 rows; the width below is derived
        // the same way.
        o.rows = c.logical_max + 1;
      } else if (c.usage == kUsageColumn) {
        o.column = &c;
        o.width = c.logical_max + 1;
      } else if (c.usage == kUsageDisplayData) {
        o.data = &c;
      }
    } else if (c.usage_page == devices::kHidPageConsumer) {
      // The first consumer-page output value is taken as the speed field, whatever its usage.
      if (o.speed == nullptr) o.speed = &c;
    } else {
      log_level(7, "HID Device with output usage page 0x%4x\n", c.usage_page);
    }
  }
  // A display needs its row, its width and its characters in one report.
  o.display = o.row != nullptr && o.column != nullptr && o.data != nullptr && o.width > 0 && o.width <= 256 &&
              o.rows > 0 && o.column->report_id == o.display_id && o.data->report_id == o.display_id;
  return o;
}

// The fixed texts and field widths bring both forms to 20 characters with values of up to two
// digits. The head is counted from zero inside and shown from one.
std::string hid_row0_text(const HidDisplayValues& v) {
  if (v.remote_robot) return format_text("ROBOT: %s      %s", v.robot_engaged ? "ON " : "OFF", v.robot_fast ? "FAST" : "SLOW");
  return format_text("%s%2d    CAMERA:%2d", v.positions_mode ? "POS :" : "MOVE:", v.slot, v.master_head + 1);
}

// The stop latch takes the place of the percentage, and both are five characters wide up to three
// digits, so the text after them keeps its column.
std::string hid_row3_text(const HidDisplayValues& v) {
  const std::string first = v.stop_latch ? std::string("ESTOP") : format_text("%3d%% ", v.speed_percent);
  if (v.multihead_rig) return format_text("%s VESQUIN:%s", first.c_str(), v.locked_target ? " ON" : "OFF");
  if (v.cart_kind >= 0 && v.cart_kind < static_cast<int>(kCartKinds.size())) {
    return format_text("%s %s", first.c_str(), kCartKinds[static_cast<std::size_t>(v.cart_kind)]);
  }
  // The empty text still gets padded to a full row by hid_centred_row, so writing it blanks what
  // stood there.
  return {};
}

std::string hid_centred_row(const std::string& text, int width) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  std::string row(w, ' ');
  std::size_t first = 0;
  // Dropping the spaces can make the text fit after all; it is then centred by its remaining
  // length. Five spaces and 18 letters on 20 columns start at column 1.
  if (text.size() > w) {
    while (first < text.size() && text[first] == ' ') ++first;
  }
  const std::size_t len = text.size() - first;
  // An odd blank goes to the right: 9 characters on 20 columns start at 5 and leave 6 behind them.
  const std::size_t start = len < w ? (w - len) / 2 : 0;
  // As many characters are put in as are taken out, so the row stays exactly width long and an
  // overlong text loses its end.
  row.replace(start, std::min(len, w - start), text, first, std::min(len, w - start));
  return row;
}

bool hid_write_text_line(const std::string& text, int row, int device) {
  HidDevice* d = device_at(device);
  if (d == nullptr || !d->handle.is_open()) return false;
  const HidOutputs o = hid_find_outputs(d->caps);
  if (!o.display || row < 0 || row >= o.rows) return false;
  std::vector<std::uint8_t> r = blank_report(d->caps, o.display_id);
  // Rows go out whole from column 0, padding included, so the blanks overwrite what a longer text
  // left behind.
  devices::hid_set_field_bits(r, o.column->bit_offset, o.column->bit_size, 0);
  devices::hid_set_field_bits(r, o.row->bit_offset, o.row->bit_size, static_cast<std::uint32_t>(row));
  const std::string line = hid_centred_row(text, o.width);
  // The data field's count bounds the loop as well, so a field shorter than the row never spills
  // into the bits after it.
  for (std::size_t i = 0; i < line.size() && i < o.data->count; ++i) {
    devices::hid_set_field_bits(r, o.data->bit_offset + static_cast<std::uint32_t>(i) * o.data->bit_size,
                                o.data->bit_size, static_cast<std::uint8_t>(line[i]));
  }
  return write_report(*d, r);
}

bool hid_send_speed(int device) {
  HidDevice* d = device_at(device);
  if (d == nullptr || !d->handle.is_open()) return false;
  const HidOutputs o = hid_find_outputs(d->caps);
  if (o.speed == nullptr) return false;
  const HidDisplayValues v =
      seam::ask_else(svc().display_values, "HidServices::display_values", [] { return HidDisplayValues{}; });
  std::vector<std::uint8_t> r = blank_report(d->caps, o.speed->report_id);
  // The clamp keeps the product within one byte; the fraction is cut off, so 0.5 gives 127.
  const auto byte = static_cast<std::uint32_t>(std::clamp(v.hhb_speed, 0.0f, 1.0f) * 255.0f);
  // The speed field's own place (the byte after the id on every such device seen).
  devices::hid_set_field_bits(r, o.speed->bit_offset, std::min<std::uint16_t>(o.speed->bit_size, 8), byte);
  return write_report(*d, r);
}

// One report carries the lights, the one named by the first button field. Since it starts zeroed,
// a light not listed in usages goes off.
bool hid_set_lights(const std::vector<std::uint16_t>& usages, int device) {
  HidDevice* d = device_at(device);
  if (d == nullptr || !d->handle.is_open() || d->caps.output_buttons.empty()) return false;
  const std::uint8_t id = d->caps.output_buttons.front().report_id;
  std::vector<std::uint8_t> r = blank_report(d->caps, id);
  for (const std::uint16_t u : usages) {
    for (const devices::HidButtonCap& c : d->caps.output_buttons) {
      // The first field that accepts the usage ends the search.
      if (c.report_id == id && c.usage_page == devices::kHidPageLed && devices::hid_set_usage(r, c, u)) break;
    }
  }
  return write_report(*d, r);
}

void hid_update_display(int device) {
  HidDevice* d = device_at(device);
  if (d == nullptr || d->caps.usage == kUsageMultiAxis || !d->handle.is_open()) return;
  HidState& st = hid_state();
  HidDisplayTracking& t = st.display;
  const HidOutputs o = hid_find_outputs(d->caps);
  const HidDisplayValues v =
      seam::ask_else(svc().display_values, "HidServices::display_values", [] { return HidDisplayValues{}; });
  if (o.display) {
    // The flag is only read here; it stays set until hid_clear_full_refresh.
    const bool all = t.full_refresh;
    const bool row0_changed = t.slot != v.slot || t.camera != v.master_head ||
                              t.positions_mode != static_cast<int>(v.positions_mode) ||
                              t.robot_fast != static_cast<int>(v.robot_fast) ||
                              t.robot_engaged != static_cast<int>(v.robot_engaged);
    if (all || t.rows_0_3 || row0_changed) {
      (void)hid_write_text_line(hid_row0_text(v), 0, device);
      t.slot = v.slot;
      t.camera = v.master_head;
      t.positions_mode = v.positions_mode;
      t.robot_fast = v.robot_fast;
      t.robot_engaged = v.robot_engaged;
    }
    const bool row3_changed = t.speed_percent != v.speed_percent || t.stop_latch != static_cast<int>(v.stop_latch) ||
                              t.locked_target != static_cast<int>(v.locked_target) || t.cart_kind != v.cart_kind;
    if (all || t.rows_0_3 || row3_changed) {
      (void)hid_write_text_line(hid_row3_text(v), 3, device);
      t.speed_percent = v.speed_percent;
      t.stop_latch = v.stop_latch;
      t.locked_target = v.locked_target;
      t.cart_kind = v.cart_kind;
      // Cleared in this block and not in the row 0 block, because both test it; cleared earlier,
      // it would no longer bring out row 3.
      t.rows_0_3 = false;
    }
    // Rows 1 and 2 keep no copy to compare with, so they depend on the mark functions being
    // called.
    if (all || t.row_1) {
      (void)hid_write_text_line(v.status_text, 1, device);
      t.row_1 = false;
    }
    if (all || t.row_2) {
      (void)hid_write_text_line(format_text("Frame:%d", v.frame), 2, device);
      t.row_2 = false;
    }
  }
  if (o.speed != nullptr) (void)hid_send_speed(device);
  if (!d->caps.output_buttons.empty()) {
    t.lights.fill(false);
    const JoystickMap map = seam::ask_else(svc().profile, "HidServices::profile", [] { return JoystickMap{}; });
    for (int b = 0; b < kHidProfileButtons; ++b) {
      // The profile stores function numbers plus one, so an unassigned 0 becomes -1.
      const int f = map.buttons[static_cast<std::size_t>(b)] - 1;
      const bool lit = f == v.master_head + kFnHeadFirst || f == v.slot + kFnSlotFirst ||
                       (f == kFnPlay && v.transport == 2) || (f == kFnRecord && v.transport == 1);
      if (lit) t.lights[static_cast<std::size_t>(b)] = true;
    }
    if (v.master_head >= 0 && v.master_head < 8) t.lights[static_cast<std::size_t>(v.master_head)] = true;
    std::vector<std::uint16_t> usages;
    const auto& caps = d->caps.output_buttons;
    // Light n belongs to the nth button field of the descriptor, and a field spanning several
    // usages lights them all.
    for (std::size_t n = 0; n < caps.size() && n < t.lights.size(); ++n) {
      if (!t.lights[n]) continue;
      // An int counter lets the loop end even when usage_max is 65535.
      for (int u = caps[n].usage_min; u <= caps[n].usage_max; ++u) usages.push_back(static_cast<std::uint16_t>(u));
    }
    (void)hid_set_lights(usages, device);
  }
}

void hid_clear_full_refresh() { hid_state().display.full_refresh = false; }
void hid_mark_status_row() { hid_state().display.row_1 = true; }
void hid_mark_frame_row() { hid_state().display.row_2 = true; }

}  // namespace tavix::hid
