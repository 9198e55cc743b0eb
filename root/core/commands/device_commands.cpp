#include "root/core/commands/device_commands.h"

#include <algorithm>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/state/downloads_records.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/tick_message_numbers.h"

namespace tavix::root {

namespace {

DeviceState g_devices = [] {
  DeviceState d;
  d.reset();
  return d;
}();
DeviceSeams g_seams;

constexpr std::size_t kRecordBytes = Serialdata::kSize;

void log_size_mismatch(std::size_t len) {
  if (len != kRecordBytes) {
    logmsg("R: Serial Device size mismatch host size %d size local %d SERIOUS\n", static_cast<int>(len),
           static_cast<int>(kRecordBytes));
  }
}

std::int16_t run_seam(const std::function<std::int16_t(int, Serialdata&)>& f, int slot, Serialdata& rec) {
  return f ? f(slot, rec) : std::int16_t{E_UNIMPLEMENTED};
}

std::int16_t no_value(CommandArgs& a, std::int16_t status) { return reply_with(a, status, HandlerReply{}); }

std::size_t block_len(const CommandArgs& a) {
  return a.size > 0 ? std::min(static_cast<std::size_t>(a.size), static_cast<std::size_t>(kHostMaxData)) : 0;
}

// Debug dump window on the move clock.
constexpr float kDumpFrom = 0.45f;
constexpr float kDumpTo = 0.65f;
constexpr int kDumpAxis = 5;

}  // namespace

void DeviceState::reset() {
  *this = DeviceState{};
  for (Serialdata& s : slots) s.handle = -1;
  robot_device.handle = -1;
}

DeviceState& device_state() { return g_devices; }
DeviceSeams& device_seams() { return g_seams; }

std::int16_t setserialdevice(DeviceState& d, const DeviceSeams& seams, int slot, const std::uint8_t* block,
                             std::size_t len) {
  log_size_mismatch(len);
  const Serialdata staged = decode_padded<Serialdata>(block, len);
  if (slot < kFirstDeviceSlot || slot > kLastDeviceSlot) {
    logmsg("R: Serial struct out of range %d\n", slot);
    return E_EXTENT;
  }
  logmsg("R: SerDev %d mode %d\n", slot, static_cast<int>(staged.mode));
  Serialdata& rec = d.slots[static_cast<std::size_t>(slot)];
  // The handle word is the controller's own: whatever the host's copy holds,
  // the slot keeps the port or socket it has open, so it can be closed.
  const std::int32_t handle = rec.handle;
  rec = staged;
  rec.handle = handle;

  std::int16_t status = 0;
  if (rec.link == 1 || rec.link == 2) {
    status = run_seam(seams.socket_set, slot, rec);
  } else {
    if (rec.mode != 0 && rec.handle != -1) {
      // A slot already open is closed first, then opened with the new settings.
      const std::int32_t mode = rec.mode;
      rec.mode = 0;
      logmsg("Turn Off port %d\n", static_cast<int>(rec.port));
      (void)run_seam(seams.serial_port_set, slot, rec);
      rec.mode = mode;
    }
    if (rec.mode != 0) {
      logmsg("R: Ser Dev %d mode %d speed %d\n", slot, static_cast<int>(rec.mode), static_cast<int>(rec.baud));
    }
    status = run_seam(seams.serial_port_set, slot, rec);
  }
  if (slot == kSpaceMouseSlot && rec.mode != 0 && seams.spacemouse_reader != nullptr && seams.start_spacemouse) {
    seams.start_spacemouse(seams.spacemouse_reader);
  }
  return status;
}

std::int16_t setrobotdevice(DeviceState& d, const std::uint8_t* block, std::size_t len) {
  log_size_mismatch(len);
  const std::int32_t handle = d.robot_device.handle;
  d.robot_device = decode_padded<Serialdata>(block, len);
  d.robot_device.handle = handle;
  return E_OK;
}

std::int16_t setnetworkdirect(DeviceState& d, int mode) {
  d.network_direct = mode;
  if (mode != 0) logmsg("R: Network Direct mode set to: %d\n", mode);
  return E_OK;
}

std::int16_t debugdump(const CoreState& s) {
  // The dump reads axis 5's record and move: a smaller rig has neither.
  if (!s.axes.valid_axis(kDumpAxis)) return E_OK;
  const float scale = s.axes.axis[static_cast<std::size_t>(kDumpAxis)].display_scale;
  const cseg* seg = s.eval.curves.recorded[static_cast<std::size_t>(kDumpAxis)].get();
  int index = 0;
  while (seg != nullptr && seg->start <= kDumpFrom) {
    seg = seg->next;
    ++index;
  }
  if (seg == nullptr) return E_OK;
  logmsg("Wind to start at %4.3f after %d loops\n", static_cast<double>(seg->start), index);
  // Segments are named by their place in the chain (the predecessor -1 for
  // the first), not by where they lie in memory.
  while (seg != nullptr && seg->end < kDumpTo) {
    logmsg("Z: Ax %d mim crv %d st %4.3f end %4.3f, at %4.3f ptr %d prev %d\n", kDumpAxis, index,
           static_cast<double>(seg->start), static_cast<double>(seg->end),
           static_cast<double>(seg->coef[0] * scale), index, seg->prev != nullptr ? index - 1 : -1);
    seg = seg->next;
    ++index;
  }
  return E_OK;
}

std::int16_t cmd_setserialdevice(CommandArgs& a) {
  return no_value(a, setserialdevice(device_state(), device_seams(), a.sub, a.block(), block_len(a)));
}

std::int16_t cmd_debugdump(CommandArgs& a) {
  take_system_start();
  return no_value(a, debugdump(core_state()));
}

std::int16_t cmd_setnetworkdirect(CommandArgs& a) {
  return no_value(a, setnetworkdirect(device_state(), a.sub));
}

std::int16_t cmd_boardcommand(CommandArgs& a) {
  // The tick thread sends board packet 'A' for value 1 and 'B' for value 2.
  if (TickPost* p = command_seams().post) p->post(TM_BOARDCMD, {a.sub, a.link.param_i16});
  return no_value(a, E_OK);
}

std::int16_t cmd_setrobotdevice(CommandArgs& a) {
  return no_value(a, setrobotdevice(device_state(), a.block(), block_len(a)));
}

// Robot commands are taken and answered; no robot this controller drives
// acts on one (the robots' own links carry their commands).
std::int16_t cmd_robotcommand(CommandArgs& a) { return no_value(a, E_OK); }

}  // namespace tavix::root
