#pragma once
// A device or pipe opened by name for reading and writing: a serial port, a
// pseudo-terminal, a named pipe. Opened for this program alone (an exclusive
// lock, no sharing) and only when the name already exists. Reads wait up to
// the time-out set on the device.

#include <cstddef>
#include <string>

namespace tavix::devices {

class DeviceFile {
 public:
  DeviceFile() = default;
  ~DeviceFile();
  DeviceFile(DeviceFile&& o) noexcept;
  DeviceFile& operator=(DeviceFile&& o) noexcept;
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  // Opens an existing device or pipe; false with a message in error. A
  // terminal is put in raw mode (bytes pass unchanged).
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  void close();
  int fd() const { return fd_; }

  // Read and write time-out in milliseconds (0: only what is there now).
  void set_timeout_ms(int ms) { timeout_ms_ = ms; }
  int timeout_ms() const { return timeout_ms_; }

  // Writes all n bytes within the time-out; the count written.
  std::size_t write(const void* data, std::size_t n);
  // Reads exactly n bytes within the time-out; the count read (short on a
  // time-out, end of file or error).
  std::size_t read(void* buf, std::size_t n);
  // Serial reset request: drops what waits in both directions. False when
  // the device is not a serial line.
  bool reset();

 private:
  int fd_ = -1;
  int timeout_ms_ = 3000;
};

}  // namespace tavix::devices
