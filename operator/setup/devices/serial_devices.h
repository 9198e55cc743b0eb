#pragma once
// The controller's fourteen outside devices as the operator program keeps
// them: the live record of each slot (serial.dbf, start-up, Apply, Reload),
// the page's edit copies and list indexes, the start-up download, the port
// check made when a port is chosen, and the machine's port listing.
//
// Window thread only; the controller calls are synchronous.

#include <array>
#include <optional>
#include <string>

#include "common/serialdata.h"

namespace tavix::setup {

inline constexpr int kDeviceSlots = 14;
inline constexpr int kSerialPorts = 20;
inline constexpr int kDebugSlot = 13;

// The slot names the page and the log use.
extern const std::array<const char*, kDeviceSlots> serial_device_names;

struct SerialDevicesState {
  // What start-up, Apply or Reload left in each slot.
  std::array<Serialdata, kDeviceSlots> live{};
  // What the controller last took (status 0) for each slot; empty while
  // unknown. Apply sends a slot whose edit differs from this.
  std::array<std::optional<Serialdata>, kDeviceSlots> accepted{};
  std::array<Serialdata, kDeviceSlots> edits{};
  std::array<int, kDeviceSlots> speed_index{};
  std::array<int, kDeviceSlots> data_index{};
  std::array<int, kDeviceSlots> stop_index{};
  std::array<std::array<std::uint8_t, 4>, kDeviceSlots> ip{};  // the page's address controls
  std::array<std::string, kSerialPorts> port_names{};
  int show_unused = 1;

  SerialDevicesState();
};
SerialDevicesState& serial_devices_state();
void reset_serial_devices_state();

// The slot's Mode choices, first "Off".
const char* const* slot_functions(int slot, int& count);

// Sends every enabled slot to the controller (hardware start-up).
void download_serial_devices();

// Sets slot's mode in its live record and sends the record when the mode
// changed; the controller's status (0 also when nothing changed).
int set_serial_device_mode(int slot, int mode);

// Speed, data-bits and stop-bits indexes from the slot's edit copy, and back
// (with the page's address control).
void serial_record_to_lists(int slot);
void serial_lists_to_record(int slot);

// Save: the edit copies as records 0..13 of serial.dbf (nothing sent).
void save_serial_devices();
// Apply: each slot whose edit differs from what the controller holds (or
// every slot with `force`) is sent and becomes the live record.
void apply_serial_devices(bool force);
// Reload: serial.dbf into the live records and the edit copies (nothing sent).
void reload_serial_devices();

// The Port lists' veto: 0 takes the choice, non-zero refuses it.
int check_device_port(int index, int argument);

// Lists the machine's serial ports (the controller's port map) in the log;
// returns the number of ports examined.
int serial_port_available();

}  // namespace tavix::setup
