#pragma once
// FT232 USB serial converters, reached through libftdi1: list the devices by
// serial number, open one by its serial number, write, read with a time-out,
// reset. A machine without the devices (or without USB access) answers with
// an empty list or a failed open and a clear message, never a crash.
//
// The controller box link uses two of them: one carries the box's reset line
// and the replies, the other the requests.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tavix::devices {

// Status of a listing or an open, in the numbering the link reports.
enum class FtStatus : int {
  Ok = 0,
  InvalidHandle = 1,
  DeviceNotFound = 2,
  DeviceNotOpened = 3,
  IoError = 4,
  OtherError = 18,
};

// The text of a status for a message box.
std::string ft_status_text(FtStatus s);

// One opened device.
class FtDevice {
 public:
  virtual ~FtDevice() = default;
  // Writes n bytes; written = bytes accepted.
  virtual FtStatus write(const void* data, std::size_t n, std::size_t& written) = 0;
  // Reads up to n bytes, waiting up to the read time-out for all of them;
  // got = bytes read (short after a time-out, still status Ok).
  virtual FtStatus read(void* buf, std::size_t n, std::size_t& got) = 0;
  virtual FtStatus set_timeouts(int read_ms, int write_ms) = 0;
  virtual FtStatus reset() = 0;
};

// The devices attached to this machine.
class FtBus {
 public:
  virtual ~FtBus() = default;
  // Serial numbers of every FT232 device present; DeviceNotFound when none.
  virtual FtStatus list(std::vector<std::string>& serials) = 0;
  // Opens the device with the serial number; null with status on failure.
  virtual std::unique_ptr<FtDevice> open(const std::string& serial, FtStatus& status) = 0;
};

// The real bus through libftdi1.
FtBus& ftdi_bus();

}  // namespace tavix::devices
