/*
 * Drives the serial devices that take frames or move the stereo unit between eyes, one byte or
 * short line at a time. The functions share one state object holding the two ports, the link mode,
 * the eye last asked for and the partly received Zezira answer. Each operation checks its port
 * first, tells the operator through the link host when it cannot go on, and closes a port found
 * lost, so later calls see it as not connected. Moves and Zezira takes only send; the caller then
 * polls drusket_poll or zezira_read_reply until the result is no longer 1.
 */
#include "operator/link/take_devices.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include "common/log.h"
#include "common/text_format.h"
#include "operator/link/link_host.h"

namespace tavix::link {

namespace {

using devices::SerialResult;
using devices::SerialStatus;

constexpr const char* kDrusketNotConnected =
    "Trying to animate use the Drusket, but Drusket not connected - See Stereo Setups";
constexpr const char* kDrusketNotResponding = "Serial port is connected, but Drusket not responding\n Please test in Stereo Setups";
constexpr const char* kDrusketLost =
    "The selected Drusket serial port is no longer accessible. \nPlease check your cable and if needed \nrescan for a "
    "new port \nPossibly a USB cable was unplugged";
constexpr const char* kPortLost =
    "The selected serial port %d is no longer accessible. \nPlease check your cable and if needed \nrescan for a new "
    "port \nPossibly a USB cable was unplugged";

// Stereo unit bytes, by link mode: binary bytes or ASCII letters.
struct DrusketBytes {
  // The first four are sent; at_left and at_right are compared with the unit's reply to a poll.
  std::uint8_t left, right, poll, take, at_left, at_right;
};
constexpr DrusketBytes kBinaryBytes{0x04, 0x01, 0x80, 0x03, 0x80, 0x40};
constexpr DrusketBytes kAsciiBytes{'L', 'R', 'S', 'C', 'L', 'R'};

// Every mode but kDrusketAscii gets the binary bytes, kDrusketSilent included, so callers go
// through drusket_usable first, which turns that mode away.
const DrusketBytes& drusket_bytes() {
  return take_devices().drusket_mode == kDrusketAscii ? kAsciiBytes : kBinaryBytes;
}

// Waits through the sleep_ms hook when one is set, which lets a test run a take without the real
// delay.
void pause_ms(int ms) {
  TakeDevices& d = take_devices();
  if (d.sleep_ms) {
    d.sleep_ms(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// The stereo unit can be used: its port is open and it answers. Otherwise
// the operator is told why, and `poll_answer` gets what a poll returns.
bool drusket_usable(int* poll_answer = nullptr) {
  const TakeDevices& d = take_devices();
  if (d.drusket_port.is_open() && d.drusket_mode != kDrusketSilent) return true;
  if (!d.drusket_port.is_open()) {
    link_host().error_box(kDrusketNotConnected);
  } else {
    link_host().error_box(kDrusketNotResponding);
  }
  // -1 stands for a silent unit, whether or not its port is open; a closed port in another mode
  // gives 1, the same answer as a unit still moving.
  if (poll_answer != nullptr) *poll_answer = d.drusket_mode == kDrusketSilent ? -1 : 1;
  return false;
}

// A failed write or read of the stereo unit's port. True when the port has gone.
bool drusket_port_failed(const SerialResult& r) {
  if (r.status == SerialStatus::Lost || r.status == SerialStatus::NotOpen) {
    // Closing here makes the next drusket_usable report the unit as not connected instead of
    // writing to a dead port. Other errors leave the port open, so a later call can try again.
    take_devices().drusket_port.close();
    link_host().error_box(kDrusketLost);
    return true;
  }
  link_host().error_box(format_text("The selected Drusket serial port errored with code %d \n", r.code));
  return false;
}

// The same for the external camera's port (also Zezira's).
bool extcam_port_failed(const SerialResult& r) {
  TakeDevices& d = take_devices();
  if (r.status == SerialStatus::Lost || r.status == SerialStatus::NotOpen) {
    d.extcam_port.close();
    // Port numbers are kept from zero and shown from one: number 0 reads as "serial port 1".
    link_host().error_box(format_text(kPortLost, d.extcam_port_number + 1));
    return true;
  }
  link_host().error_box(format_text("The selected serial port errored with code %d \n", r.code));
  return false;
}

bool drusket_send(std::uint8_t byte) {
  const SerialResult r = take_devices().drusket_port.write(&byte, 1);
  if (r.ok()) return true;
  (void)drusket_port_failed(r);
  return false;
}

void clear_zezira_reply() {
  TakeDevices& d = take_devices();
  d.zezira_reply.fill(0);
  d.zezira_count = 0;
}

}  // namespace

TakeDevices& take_devices() {
  static TakeDevices d;
  return d;
}

// Assigns into the same object, so references from take_devices() stay valid, while ports, hooks
// and settings go back to their defaults.
void reset_take_devices() { take_devices() = TakeDevices{}; }

void attach_drusket_port(devices::SerialPort port, int mode) {
  TakeDevices& d = take_devices();
  d.drusket_port = std::move(port);
  d.drusket_mode = mode;
}

void attach_extcam_port(devices::SerialPort port, int port_number, bool inverted) {
  TakeDevices& d = take_devices();
  d.extcam_port = std::move(port);
  d.extcam_port_number = port_number;
  d.extcam_inverted = inverted;
  // A half answer from the previous port must not join the new one's bytes: a leftover "C" and a
  // fresh "C" would read as a frame taken.
  clear_zezira_reply();
}

// The same test as drusket_usable, but without a message to the operator.
bool drusket_connected() {
  const TakeDevices& d = take_devices();
  return d.drusket_port.is_open() && d.drusket_mode != kDrusketSilent;
}

// Does not record the eye. drusket_poll compares with drusket_eye, so a move that will be polled
// goes through drusket_left_eye or drusket_right_eye, which set it before sending.
bool drusket_move_eye(int eye) {
  if (!drusket_usable()) return false;
  const DrusketBytes& b = drusket_bytes();
  return drusket_send(eye == kRightEye ? b.right : b.left);
}

bool drusket_left_eye() {
  take_devices().drusket_eye = kLeftEye;
  return drusket_move_eye(kLeftEye);
}

bool drusket_right_eye() {
  take_devices().drusket_eye = kRightEye;
  return drusket_move_eye(kRightEye);
}

// Returns 0 once the unit reports the eye last asked for, 1 when it is not there or the exchange
// failed, and -1 for a silent unit.
int drusket_poll() {
  int answer = -1;
  if (!drusket_usable(&answer)) return answer;
  TakeDevices& d = take_devices();
  const DrusketBytes& b = drusket_bytes();
  if (!drusket_send(b.poll)) return 1;
  std::uint8_t reply = 0;
  const SerialResult r = d.drusket_port.read(&reply, 1, d.drusket_answer_ms);
  if (!r.ok()) {
    (void)drusket_port_failed(r);
    return 1;
  }
  // No byte within drusket_answer_ms counts as not there yet, so the caller polls again.
  if (r.count == 0) return 1;
  // In binary mode the left-eye answer is the poll byte itself.
  const bool at_eye = d.drusket_eye == kRightEye ? reply == b.at_right : reply == b.at_left;
  return at_eye ? 0 : 1;
}

bool drusket_take() {
  if (!drusket_usable()) return false;
  return drusket_send(drusket_bytes().take);
}

bool extcam_port_open() { return take_devices().extcam_port.is_open(); }

bool extcam_take() {
  TakeDevices& d = take_devices();
  if (!d.extcam_port.is_open()) {
    link_host().error_box(format_text(
        "Trying to animate using Com Port %d, bur port not connected - See External Camera Setup",
        d.extcam_port_number + 1));
    return false;
  }
  // Both lines move together. Not inverted, they go false for the pulse and true at idle; inverted
  // swaps the two.
  const bool active = d.extcam_inverted;
  SerialResult r = d.extcam_port.set_control_lines(active, active);
  if (r.ok()) {
    const std::uint8_t take = 'C';
    r = d.extcam_port.write(&take, 1);
    // The pulse is held only after the byte went out; after a failure the lines return to idle at
    // once.
    if (r.ok()) pause_ms(d.extcam_pulse_ms);
  }
  const bool gone = !r.ok() && extcam_port_failed(r);
  // The lines go back to idle even after a failed write, while the port is there.
  if (!gone) {
    const SerialResult idle = d.extcam_port.set_control_lines(!active, !active);
    if (!idle.ok()) {
      (void)extcam_port_failed(idle);
      return false;
    }
  }
  return r.ok();
}

bool zezira_take() {
  TakeDevices& d = take_devices();
  if (!d.extcam_port.is_open()) {
    link_host().error_box(format_text(
        "Trying to animate using Zezira on Com Port %d, bur port not connected - See External Camera Setup",
        d.extcam_port_number + 1));
    return false;
  }
  static constexpr char kTake[] = "S 1\r\n";
  // The array's closing zero is left out: five bytes go out of six.
  const SerialResult r = d.extcam_port.write(kTake, sizeof kTake - 1);
  if (r.ok()) return true;
  (void)extcam_port_failed(r);
  return false;
}

int zezira_read_reply() {
  TakeDevices& d = take_devices();
  if (!d.extcam_port.is_open()) {
    link_host().error_box(format_text(
        "Trying to animate using Zezira on Com Port %d, bur port not connected - See External Camera Setup",
        d.extcam_port_number + 1));
    return -1;
  }
  std::uint8_t got[2] = {0, 0};
  // The count stays below kZeziraReplySize between calls, because a full buffer is cleared below,
  // so there is room for at least one byte.
  const std::size_t room = static_cast<std::size_t>(kZeziraReplySize - d.zezira_count);
  // A zero timeout keeps the monitor tick from waiting; an answer is gathered over several calls,
  // at most two bytes each.
  const SerialResult r = d.extcam_port.read(got, std::min<std::size_t>(2, room), 0);
  if (!r.ok()) return extcam_port_failed(r) ? -1 : 1;
  for (std::size_t i = 0; i < r.count; ++i) d.zezira_reply[static_cast<std::size_t>(d.zezira_count++)] = static_cast<char>(got[i]);

  // Goes through the buffered lines one by one. "OK\r\nC" loses "OK" at the '\r', then the empty
  // line at the '\n', and keeps "C" for the next call.
  for (;;) {
    const auto begin = d.zezira_reply.begin();
    const auto end = begin + d.zezira_count;
    const auto line_end = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
    const char kTaken[] = {'C', 'C'};
    const auto taken = std::search(begin, end, std::begin(kTaken), std::end(kTaken));
    // With no line end yet, line_end equals end, so "CC" is accepted before its line is complete.
    // A "CC" beyond a line end waits until the earlier line is dropped.
    if (taken != end && taken < line_end) {
      clear_zezira_reply();
      log_info("Zezira responded that it took the frame\n");
      return 0;
    }
    if (line_end == end) break;
    // A line without the answer: dropped up to its end, the rest moves to the front.
    const auto rest = line_end + 1;
    std::copy(rest, end, begin);
    d.zezira_count = static_cast<int>(end - rest);
    std::fill(begin + d.zezira_count, d.zezira_reply.end(), '\0');
  }
  // Only an unfinished line without "CC" is left here. Once it fills the buffer it can never be
  // completed, so it is discarded and reported as -1.
  if (d.zezira_count >= kZeziraReplySize) {
    log_error("The zezira receive buffer overflowed which it should not have\n");
    clear_zezira_reply();
    return -1;
  }
  if (r.count > 0) {
    log_level(3, "Zezira responded with %d chars %d %d\n", static_cast<int>(r.count), got[0], got[1]);
  }
  return 1;
}

}  // namespace tavix::link
