/*
 * Moves the record of each device slot between serial.dbf, the live copy, the page's edit copy and
 * the controller. Start-up reads the file and sends the slots that are switched on; Reload reads
 * it without sending. Apply rebuilds each edit from its list indexes and address bytes and sends
 * it when it differs from what the controller last took. The sends go through send_slot, which
 * keeps that last accepted record up to date. The copies share one g_state without a lock, so
 * callers must stay on one thread.
 */
#include "operator/setup/devices/serial_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "platform/devices/serial_line.h"
#include "platform/ui/app.h"

namespace tavix::setup {

const std::array<const char*, kDeviceSlots> serial_device_names{
    "VTR1",    "VTR2",       "Frame Out", "Timecode", "Data Output", "Data Input", "IPad",
    "Tracker", "4D Tracker", "Kesp",      "Tarvux",   "Arri",        "SpaceMouse", "Debug"};

namespace {

// In these tables the position of a name is the mode number kept in the record, so a new entry
// belongs at the end: inserting one would change the meaning of stored modes.
constexpr const char* kOnOff[] = {"Off", "On"};
constexpr const char* kFrameOut[] = {"Off", "Horita Frame", "Horita Time", "Ascii Frame", "Ascii Time", "Tally",
                                     "DX2200"};
constexpr const char* kTimecode[] = {"Off", "TC Comparator", "Store Trigger TC", "Store Start TC", "Output Timecode"};
constexpr const char* kDataOut[] = {"Off",         "50Hz XYZ",    "Synch XYZ",      "50Hz Axis",
                                    "Synch Axis",  "Ascii",       "Kesp",           "Motion Builder",
                                    "Tracker Data", "Encoder Data", "Axes Plus",    "Free D"};
constexpr const char* kDataIn[] = {"Off",          "XYZ",           "Kesp",        "Image Tracker",
                                   "Axis Data",    "Encoder Data",  "Axis Follower", "Tracab Data",
                                   "Tango",        "Polhemus",      "BlackTrax",   "OptiTrack"};
constexpr const char* kIpad[] = {" Off ", "MultiCam", "HHB"};
constexpr const char* kKesp[] = {" Off ", "PTR Position"};
constexpr const char* kSpaceMouse[] = {" Off ", "On", "Inverted", "On Gentle", "Inverted Gentle"};

// Frame Out's function is kept within 0..7 at start-up.
constexpr int kFrameOutLimit = 7;

SerialDevicesState g_state;

// Whether the slot's function may be started at start-up.
bool start_up_gate(int slot) {
  const storage::MainSettings& s = storage::main_settings();
  switch (slot) {
    // VTRs is a count: 1 lets slot 0 start, 2 or more lets slots 0 and 1 start.
    case 0: return s.VTRs >= 1;
    case 1: return s.VTRs >= 2;
    case 2: return s.FrameOut != 0;
    case 3: return s.TCReader != 0;
    case 4: return s.DataOutput != 0;
    case 5: return s.DataInput != 0;
    case 6: return s.IpadInterface;
    case 12: return s.SpaceMouse != 0;
    default: return false;  // 7..11 only through Apply; 13 before the loop
  }
}

// Returns a reference, so the fallback for a port out of range has to be static as well.
const std::string& port_name(int port) {
  static const std::string none = "?";
  return port >= 0 && port < kSerialPorts ? g_state.port_names[static_cast<std::size_t>(port)] : none;
}

std::int16_t send_slot(int slot, Serialdata& r) {
  // The call gets the record itself, and the accepted copy is taken afterwards, so it holds
  // whatever the call left in r.
  const auto status = static_cast<std::int16_t>(link::ctl_set_serial_device(slot, &r));
  auto& accepted = g_state.accepted[static_cast<std::size_t>(slot)];
  // A slot the controller refused is sent again by the next Apply.
  if (status == 0) accepted = r;
  else accepted.reset();
  return status;
}

// The edit copy as the controller would hold it, for comparing.
Serialdata as_sent(int slot, Serialdata r) {
  // Apply passes both sides of its comparison through here, so a difference in function, direction
  // or handle alone does not cause a send.
  r.function = slot;
  r.direction = serial_direction_for(slot);
  r.handle = 0;
  return r;
}

// Compares raw bytes, so a field added to Serialdata is covered without a change here. This holds
// while the record stays plain data, and a field that the send itself alters would have to be
// levelled out in as_sent.
bool same(const Serialdata& a, const Serialdata& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

SerialDevicesState::SerialDevicesState() {
  // Ports count from 0 and names from 1: port 0 is "Com1" and port 19 is "Com20".
  for (int n = 0; n < kSerialPorts; ++n) port_names[static_cast<std::size_t>(n)] = "Com" + std::to_string(n + 1);
}

SerialDevicesState& serial_devices_state() { return g_state; }
// The new state also forgets what the controller accepted, so the next Apply without force sends
// the slots whose mode is not 0.
void reset_serial_devices_state() { g_state = SerialDevicesState{}; }

const char* const* slot_functions(int slot, int& count) {
  switch (slot) {
    case 2: count = static_cast<int>(std::size(kFrameOut)); return kFrameOut;
    case 3: count = static_cast<int>(std::size(kTimecode)); return kTimecode;
    case 4: count = static_cast<int>(std::size(kDataOut)); return kDataOut;
    case 5: count = static_cast<int>(std::size(kDataIn)); return kDataIn;
    case 6: count = static_cast<int>(std::size(kIpad)); return kIpad;
    case 9: count = static_cast<int>(std::size(kKesp)); return kKesp;
    case 12: count = static_cast<int>(std::size(kSpaceMouse)); return kSpaceMouse;
    // Slots 0, 1, 7, 8, 10, 11 and 13 have no table of their own and offer just Off and On.
    default: count = 2; return kOnOff;
  }
}

void download_serial_devices() {
  const storage::MainSettings& s = storage::main_settings();
  if (s.DebugPort) {
    // Mode 1 and port 0 are set here before the loop reads serial.dbf, so the file does not decide
    // whether or where the debug device starts.
    Serialdata& debug = g_state.live[kDebugSlot];
    debug.function = kDebugSlot;
    debug.mode = 1;
    debug.port = 0;
    log_level(0, "Initing Debug device on port 0\n");
    (void)send_slot(kDebugSlot, debug);
  }
  if (s.Hardware == 1) {
    // These names replace "Com1" and "Com2" in the log lines, which look them up through
    // port_name.
    g_state.port_names[0] = "Tram 1 ";
    g_state.port_names[1] = "Tram 2 ";
  }
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    Serialdata& r = g_state.live[static_cast<std::size_t>(slot)];
    if (storage::read_serial_dbf(slot)) r = storage::settings_state().serial[static_cast<std::size_t>(slot)];
    // The gates hold also for a slot the file could not give: what it kept
    // from before must not start a device the configuration leaves out.
    if (!start_up_gate(slot)) r.mode = 0;
    // Has to come before the test for 0: a stored -1 becomes 0 and the slot is skipped, while a
    // stored 9 becomes 7 and is sent.
    if (slot == 2) r.mode = std::clamp(r.mode, 0, kFrameOutLimit);
    // Nothing is sent for a slot that is off, as the controller's slots start that way.
    if (r.mode == 0) continue;
    log_level(0, "Downloading active serial device %d\n", slot);
    const std::int16_t status = send_slot(slot, r);
    // Polled after each send, so the controller's messages do not wait until the last slot is
    // done.
    link::poll_controller_messages();
    const char* name = serial_device_names[static_cast<std::size_t>(slot)];
    if (status == 0) {
      log_info("Started serial device %s on %s\n", name, port_name(r.port).c_str());
    } else {
      // A failure is logged and the loop goes on, so one refused device does not keep the later
      // slots from starting.
      log_info("Failed to start serial device %s on %s code %d\n", name, port_name(r.port).c_str(), status);
    }
  }
}

int set_serial_device_mode(int slot, int mode) {
  if (slot < 0 || slot >= kDeviceSlots) return 0;
  const auto i = static_cast<std::size_t>(slot);
  Serialdata& r = g_state.live[i];
  if (r.mode == mode) return 0;
  // The page's copy follows unless the operator is changing the mode there.
  if (g_state.edits[i].mode == r.mode) g_state.edits[i].mode = mode;
  // Set after the comparison above, which needs the old mode. With live 1 and edit 1, a new mode 3
  // goes into both; an edit the operator has already moved to 2 stays 2.
  r.mode = mode;
  return send_slot(slot, r);
}

void serial_record_to_lists(int slot) {
  const auto i = static_cast<std::size_t>(slot);
  const Serialdata& r = g_state.edits[i];
  // Stop bits 1 and 2 become indexes 0 and 1, as do data bits 7 and 8 below. An empty record gives
  // -1 and -7, which the way back turns into 0 again unless the page has clamped them.
  g_state.stop_index[i] = r.stop_bits - 1;
  g_state.data_index[i] = r.data_bits - 7;
  switch (r.baud) {
    case 9600: g_state.speed_index[i] = 0; break;
    case 19200: g_state.speed_index[i] = 1; break;
    case 57600: g_state.speed_index[i] = 3; break;
    // Both rates share the last entry, and the way back yields 115200, so a record with 128000
    // does not keep that rate through Save or Apply.
    case 115200:
    case 128000: g_state.speed_index[i] = 4; break;
    // A rate outside the list, 0 included, shows as index 2 and comes back as 38400.
    default: g_state.speed_index[i] = 2; break;
  }
  // The first address byte is the lowest one of the word: 0x0100007F becomes 127, 0, 0, 1.
  for (int b = 0; b < 4; ++b) g_state.ip[i][static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(r.ip_address >> (8 * b));
}

void serial_lists_to_record(int slot) {
  // The order must match the switch in serial_record_to_lists and the names in the page's speed
  // list.
  static constexpr int kSpeeds[] = {9600, 19200, 38400, 57600, 115200};
  const auto i = static_cast<std::size_t>(slot);
  Serialdata& r = g_state.edits[i];
  // Cleared first because the loop only adds bits; the old address would otherwise show through
  // the new one.
  r.ip_address = 0;
  for (int b = 0; b < 4; ++b) r.ip_address |= static_cast<std::uint32_t>(g_state.ip[i][static_cast<std::size_t>(b)]) << (8 * b);
  // The index picks an array element, so it is clamped. The data and stop indexes are merely added
  // to and need no such guard.
  r.baud = kSpeeds[std::clamp(g_state.speed_index[i], 0, 4)];
  r.data_bits = g_state.data_index[i] + 7;
  r.stop_bits = g_state.stop_index[i] + 1;
}

void save_serial_devices() {
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    // Speed, data bits, stop bits and address reach the edit copy only through this call, so it
    // must run before the copy is taken. Live and accepted records stay as they are, and a later
    // Apply still sees the difference.
    serial_lists_to_record(slot);
    storage::settings_state().serial[static_cast<std::size_t>(slot)] = g_state.edits[static_cast<std::size_t>(slot)];
    (void)storage::write_serial_dbf(slot);
  }
}

void apply_serial_devices(bool force) {
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    const auto i = static_cast<std::size_t>(slot);
    serial_lists_to_record(slot);
    const Serialdata want = as_sent(slot, g_state.edits[i]);
    // With no accepted record, an edit with mode 0 is skipped and one with mode 2 is sent. With
    // one, a change of speed alone is enough to send.
    const auto& held = g_state.accepted[i];
    // Unknown to the controller: its slots start switched off.
    const bool differs = held ? !same(want, as_sent(slot, *held)) : want.mode != 0;
    if (!differs && !force) continue;
    g_state.live[i] = g_state.edits[i];
    // The edit has already become the live record here, and a refusal does not undo that; it
    // beeps, and the loop carries on with the next slot.
    if (send_slot(slot, g_state.live[i]) != 0) ui::beep(1440, 20);
    link::poll_controller_messages();
    // Copied back so that the page shows the record as the send left it.
    g_state.edits[i] = g_state.live[i];
  }
}

void reload_serial_devices() {
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    const auto i = static_cast<std::size_t>(slot);
    // When the read fails, the live record stays, and the edit copy still returns to it, so
    // pending edits are dropped either way. The accepted record is untouched, which lets a later
    // Apply find what the file changed.
    if (storage::read_serial_dbf(slot)) g_state.live[i] = storage::settings_state().serial[i];
    g_state.edits[i] = g_state.live[i];
    serial_record_to_lists(slot);
  }
}

int check_device_port(int index, int argument) {
  const storage::MainSettings& s = storage::main_settings();
  if (s.Hardware == 1) {
    // The first two ports need the code named by Scode. The 55 returned is simply non-zero, which
    // refuses the choice.
    if ((index == 0 || index == 1) && s.Scode.empty()) {
      shell::warning_box("Tram port not available, code not loaded");
      return 55;
    }
    return 0;
  }
  if (s.Hardware != 0 || index < 0 || index >= kSerialPorts) return 0;
  const std::string& name = port_name(index);
  const int err = devices::probe_serial_port(devices::serial_port_path(index));
  if (err == 0) return 0;
  log_error("Failed to open port %s %d reason %s code %d\n", name.c_str(), argument, std::strerror(err), err);
  // A missing port is the one probe failure that refuses the choice. A busy, forbidden or
  // otherwise unopenable port brings a warning and falls through to 0, so the operator can still
  // select it.
  if (err == ENOENT) {
    shell::error_box("Selected Port %s does not exist", name.c_str());
    return -1;
  }
  if (err == EBUSY || err == EACCES) {
    shell::warning_box("Selected Port %s exists, but may already be in use", name.c_str());
  } else {
    shell::warning_box("Selected Port %s could not be opened : %s", name.c_str(), std::strerror(err));
  }
  return 0;
}

int serial_port_available() {
  int examined = 0;
  for (int n = 0; n < kSerialPorts; ++n) {
    const std::string path = devices::serial_port_path(n);
    const int err = devices::probe_serial_port(path);
    if (err == ENOENT) continue;  // not a port of this machine
    // Counts ports that exist, whether or not they could be opened: with two free, one busy and
    // the rest missing, the result is 3.
    ++examined;
    if (err == 0) log_info("Serial port %s available\n", path.c_str());
    else log_info("Serial port %s not available\n", path.c_str());
  }
  return examined;
}

}  // namespace tavix::setup
