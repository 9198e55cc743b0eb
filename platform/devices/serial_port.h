#pragma once
// A serial port of the operator program (stereo unit, external camera,
// stop-motion program): raw bytes, a read that waits at most a given time,
// the RTS and DTR control lines, and each failure reported with its kind so
// the caller can tell a port that went away from a passing error.
//
// Opened for this program alone; the line settings (speed, framing) are the
// opener's. Window thread only; every call returns within its time-out.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/devices/device_file.h"

namespace tavix::devices {

enum class SerialStatus {
  Ok,
  NotOpen,  // no port behind the handle
  Lost,     // the port went away or refused access: it is closed now
  Failed,   // any other error; `code` holds the system's error number
};

struct SerialResult {
  SerialStatus status = SerialStatus::Ok;
  std::size_t count = 0;  // bytes written or read
  int code = 0;           // the system's error number when it failed
  bool ok() const { return status == SerialStatus::Ok; }
};

class SerialPort {
 public:
  // Opens an existing port in raw mode; false with a message in error.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return file_.is_open(); }
  void close() { file_.close(); }

  // Writes all n bytes, waiting at most timeout_ms for room.
  SerialResult write(const void* data, std::size_t n, int timeout_ms = 100);
  // Reads what arrives, up to n bytes, waiting at most timeout_ms for the
  // first (0: only what is there now). Nothing arriving is not a failure.
  SerialResult read(void* buf, std::size_t n, int timeout_ms);
  // Sets (true) or clears the RTS and DTR lines.
  SerialResult set_control_lines(bool rts, bool dtr);

 private:
  SerialResult fail(int error);
  DeviceFile file_;
};

// The device behind the operator's serial port "Com n" (n from 1): the
// device /dev/ttyS<n - 1>, the same numbering the controller's serial
// ports use, unless the TAVIX_SERIAL_PORTS environment variable names
// another for port n - 1 ("0=/dev/pts/3,1=/dev/ttyUSB0"; a pseudo-terminal
// for tests and simulators). Empty for n below 1.
std::string com_port_path(int n);

// A port without control lines (a pseudo-terminal standing in for a port)
// hands line changes to this sink when one is installed (tests); without one
// such a change fails. The sink receives the port's descriptor and the lines.
using ControlLineSink = std::function<void(int fd, bool rts, bool dtr)>;
void set_control_line_sink(ControlLineSink sink);

}  // namespace tavix::devices
