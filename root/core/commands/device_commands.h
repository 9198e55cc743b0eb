#pragma once
// The host commands that set the controller's devices up and dump a recorded
// move for diagnosis: the device slots (serial ports and network sockets),
// the robot's device record, network-direct mode, board commands, the robot
// command hook and the debug dump.
//
// The slot table lives here; opening, configuring and closing a slot's port
// or socket belongs to the device layer, which a composition root installs in
// device_seams(). Until it does, a slot that asks for a port or socket
// answers 7 (not built) and keeps its record.
//
// Threads: RootMain only. The device layer's own threads (SerialWrite, the
// SpaceMouse reader) read a slot's open handle through that layer, never
// through this table.

#include <array>
#include <cstdint>
#include <functional>

#include "common/serialdata.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/state/device_count.h"

namespace tavix::root {

// Slots 0..14 may be set by the host (0 is the first VTR); slot 12 is the
// SpaceMouse.
inline constexpr int kFirstDeviceSlot = 0;
inline constexpr int kLastDeviceSlot = 14;
inline constexpr int kSpaceMouseSlot = 12;
static_assert(kLastDeviceSlot < kDevices);

struct DeviceState {
  std::array<Serialdata, kDevices> slots{};
  Serialdata robot_device{};
  std::int32_t network_direct = 0;  // 0 off; non-zero drives network-direct nodes

  void reset();
};

// What the device layer does for a slot. Each answers the command's status.
struct DeviceSeams {
  // Opens, configures or closes the slot's serial port by the record's mode
  // and leaves the open handle (-1 none) in the record. Unset: 7.
  std::function<std::int16_t(int slot, Serialdata& record)> serial_port_set;
  // Creates or closes the slot's UDP or TCP socket by its link kind and mode
  // and leaves the handle in the record. Unset: 7.
  std::function<std::int16_t(int slot, Serialdata& record)> socket_set;
  // The SpaceMouse reader thread's body. Unset: no reader is started.
  void (*spacemouse_reader)() = nullptr;
  // Starts the reader once as the process's SpaceMouse thread (the shell's
  // spacemouse_start); unset: no thread.
  void (*start_spacemouse)(void (*reader)()) = nullptr;
};

DeviceState& device_state();
DeviceSeams& device_seams();

// ---- Handlers (each returns the reply status). ----
// Slot 1..14 takes the record (at most 160 bytes; the handle word stays the
// slot's own) and sets its port or socket up.
std::int16_t setserialdevice(DeviceState& d, const DeviceSeams& seams, int slot, const std::uint8_t* block,
                             std::size_t len);
std::int16_t setrobotdevice(DeviceState& d, const std::uint8_t* block, std::size_t len);
std::int16_t setnetworkdirect(DeviceState& d, int mode);
// Logs axis 5's recorded move between move times 0.45 and 0.65; a core with
// fewer than six axes, or without that move, logs nothing.
std::int16_t debugdump(const CoreState& s);

// ---- Rows of the command table. ----
std::int16_t cmd_setserialdevice(CommandArgs& a);  // 15
std::int16_t cmd_debugdump(CommandArgs& a);        // 91
std::int16_t cmd_setnetworkdirect(CommandArgs& a); // 135
std::int16_t cmd_boardcommand(CommandArgs& a);     // 141
std::int16_t cmd_setrobotdevice(CommandArgs& a);   // 143
std::int16_t cmd_robotcommand(CommandArgs& a);     // 153

}  // namespace tavix::root
