#pragma once
// The devices that take frames and move the stereo camera after a stop, on
// serial ports of the operator program: the stereo unit (interocular slide
// and camera trigger), an external camera fired through the port's control
// lines, and the stop-motion program Zezira (on the external camera's port).
// The setup pages open the ports and hand them over; here they are only
// written, read and, when a port has gone away, closed.
//
// Window thread only; each call blocks it for at most about 100 ms.

#include <array>
#include <functional>

#include "platform/devices/serial_port.h"

namespace tavix::link {

// Stereo unit link modes: 0 the unit does not answer, 1 binary bytes, 2 ASCII letters.
inline constexpr int kDrusketSilent = 0;
inline constexpr int kDrusketBinary = 1;
inline constexpr int kDrusketAscii = 2;
// Eyes: 1 left, 2 right.
inline constexpr int kLeftEye = 1;
inline constexpr int kRightEye = 2;
inline constexpr int kZeziraReplySize = 40;

struct TakeDevices {
  devices::SerialPort drusket_port;
  int drusket_mode = kDrusketSilent;
  int drusket_eye = kLeftEye;  // the eye last commanded

  devices::SerialPort extcam_port;
  int extcam_port_number = 0;   // shown as number + 1
  bool extcam_inverted = false; // the lines are active when set

  std::array<char, kZeziraReplySize> zezira_reply{};
  int zezira_count = 0;

  // How long the stereo unit's answer to a poll is waited for, and the
  // external camera's trigger pulse.
  int drusket_answer_ms = 100;
  int extcam_pulse_ms = 100;
  // The pause of the trigger pulse (tests: virtual time).
  std::function<void(int ms)> sleep_ms;
};
TakeDevices& take_devices();
// Closes the ports and clears the state.
void reset_take_devices();

// The setup pages hand over the ports they opened.
void attach_drusket_port(devices::SerialPort port, int mode);
void attach_extcam_port(devices::SerialPort port, int port_number, bool inverted);

// True when the stereo unit's port is open and the unit answers.
bool drusket_connected();
// Sends the unit to the eye (2 right, anything else left); true when sent.
bool drusket_move_eye(int eye);
bool drusket_left_eye();
bool drusket_right_eye();
// 0 at the commanded eye; 1 not yet (or after a port error); -1 the unit
// does not answer (or is not connected).
int drusket_poll();
// Fires the unit's camera; true when sent.
bool drusket_take();

bool extcam_port_open();
// One trigger pulse on RTS and DTR with 'C' written inside it; true when done.
bool extcam_take();

// Asks Zezira for one frame; true when sent.
bool zezira_take();
// Reads Zezira's answer so far: 0 the frame was taken ("CC"), 1 still
// waiting, -1 no port or the reply could not be understood.
int zezira_read_reply();

}  // namespace tavix::link
