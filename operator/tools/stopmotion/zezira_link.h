#pragma once
// The serial link to the stop-motion program Zezira on another computer:
// 16-byte frames both ways, the assembly of incoming frames from a noisy
// line, the table of requests and their replies, and the port itself
// (57600 baud, 8N1, raw; reads of at most 1 ms).
//
// Zezira asks: go to a frame ('C' 'F'), shoot ('C' 'S'), turn the camera
// over ('C' 'T'), stop ('C' 'X'), set the frame increment ('P' 'P') and
// status values ('S' ...). We answer each and say "Done" after every move.
//
// Not the external camera's "DSLR on Zezira" port of the take devices: two
// ports, two protocols.
//
// Window thread only.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/devices/serial_port.h"

namespace tavix::tools {

inline constexpr std::size_t kZeziraFrameSize = 16;
inline constexpr std::size_t kZeziraBufferSize = 64;

using ZeziraFrame = std::array<char, kZeziraFrameSize>;

// An outgoing frame: "FD", type, code, the text padded with spaces and cut
// at 10 characters, the XOR of bytes 0..13, 'X'.
ZeziraFrame zezira_frame(char type, char code, std::string_view text);

// Incoming bytes gathered into frames. Bytes before a "DF" are dropped; a
// buffer that reaches 64 bytes without a frame is emptied.
class ZeziraReceiver {
 public:
  // Adds `n` bytes; true with the frame (its text up to a NUL byte, at most
  // 16 characters) when one is complete. A further frame already buffered
  // comes out of `next`.
  bool add(const char* data, std::size_t n, std::string& frame);
  bool next(std::string& frame);
  std::size_t buffered() const { return count_; }

 private:
  std::array<char, kZeziraBufferSize> buffer_{};
  std::size_t count_ = 0;
};

// What a request does on the rig and what it reads; every member filled by
// the program (tests fill their own).
struct ZeziraServices {
  std::function<float()> current_frame;
  std::function<void(float)> set_current_frame;
  // The controller run state of the run monitor's last poll (1 idle).
  std::function<int()> run_state;
  std::function<void()> step_prep;  // a forward step from the current frame
  std::function<void()> shoot;
  std::function<void()> turnover;   // the job's frames per take
  std::function<void()> stop;       // the operator's stop
  std::function<void(int)> set_frame_increment;
  std::function<float()> move_start;
  std::function<float()> move_end;
  std::function<double()> interocular;
  std::function<float()> camera_speed;
  std::function<int()> error_number;
  std::function<bool()> right_eye;
};
ZeziraServices& zezira_services();
void reset_zezira_services();

// The reply a request gets: `send` false when it gets none.
struct ZeziraReply {
  bool send = false;
  char type = 0;
  char code = 0;
  std::string text;
};

// Acts on one incoming frame (its text from the receiver) and gives the
// reply; the log lines are written here.
ZeziraReply zezira_handle_frame(const std::string& frame);

// The run-state name Zezira is told.
const char* zezira_state_name(int run_state);

// The port number a `ZeziraSerialPort` text names: 0 for "None" (any case),
// -1 when it names no port 1..20, else the number.
int zezira_port_from_setting(const std::string& text);

// The link: its port, receive buffer and the sub-frame fraction the last
// go-to frame carried.
struct ZeziraLink {
  devices::SerialPort port;
  std::string port_name;   // "Com3"
  int port_number = 0;     // 0 none, 1..20
  ZeziraReceiver receiver;
  float sub_frame = 0.0f;
  bool lost_reported = false;
};
ZeziraLink& zezira_link();
void reset_zezira_link();  // closes the port

// Start-up: opens the port `ZeziraSerialPort` names ("None": none).
void zezira_open_port(const std::string& setting);
// Opens Com(index + 1) for Zezira (the open one closed first); true when open.
bool zezira_open_serial(int index);
// Sends a frame when the port is open (logged whether or not).
void zezira_send_frame(char type, char code, std::string_view text);
void zezira_tell_done();
void zezira_tell_version();
// Reads what arrived (at most about 1 ms) and handles each whole frame.
void zezira_poll();

// "Run from Zezira" once confirmed: opens the configured port when none is
// open, then hands the rig to Zezira (run status 20, the status timer, the
// version message). False, with the operator told, when no port opens.
struct ZeziraStartServices {
  std::function<void()> start_control;  // job status 1, run status 20, timer
};
bool zezira_start_control(const ZeziraStartServices& s);

}  // namespace tavix::tools
