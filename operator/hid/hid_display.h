#pragma once
// What the controllers with a display, button lights or a speed indicator
// show: four centred status rows (written only when they change), the
// lights of the buttons whose function is active now, and the box speed,
// as output reports through the device table's open nodes.
//
// Window thread only; the main window's poll timer calls it every 100 ms.

#include <string>
#include <vector>

#include "operator/hid/hid_state.h"

namespace tavix::hid {

inline constexpr std::uint16_t kUsageCharacterReport = 0x2B;
inline constexpr std::uint16_t kUsageDisplayData = 0x2C;
inline constexpr std::uint16_t kUsageRow = 0x33;
inline constexpr std::uint16_t kUsageColumn = 0x34;

// A device's display, speed and light reports as its descriptor gives them.
struct HidOutputs {
  bool display = false;
  std::uint8_t display_id = 0;
  int rows = 0, width = 0;
  const devices::HidValueCap* row = nullptr;
  const devices::HidValueCap* column = nullptr;
  const devices::HidValueCap* data = nullptr;
  const devices::HidValueCap* speed = nullptr;
};
HidOutputs hid_find_outputs(const devices::HidCaps& caps);

// The rows the status timer shows (composed from the program's values).
std::string hid_row0_text(const HidDisplayValues& v);
std::string hid_row3_text(const HidDisplayValues& v);
// Row `row` of a display `width` characters wide: the text centred, its
// leading spaces dropped when it is wider than the display.
std::string hid_centred_row(const std::string& text, int width);

void hid_update_display(int device);
// Writes one display row, the speed, the lights; false when the write failed.
bool hid_write_text_line(const std::string& text, int row, int device);
bool hid_send_speed(int device);
bool hid_set_lights(const std::vector<std::uint16_t>& usages, int device);
// Clears the refresh flag the device table's rebuild set.
void hid_clear_full_refresh();
// The status text or the current frame changed: their rows go out again.
void hid_mark_status_row();
void hid_mark_frame_row();

}  // namespace tavix::hid
