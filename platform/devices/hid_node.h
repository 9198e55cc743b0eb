#pragma once
// HID devices through the kernel's raw HID nodes, without a library: the
// nodes are found under /sys/class/hidraw (each node's `uevent` gives its
// DEVNAME; `device/uevent` its HID_ID and HID_NAME; `device/report_descriptor`
// its report descriptor), opened non-blocking for reading and writing, read
// one report at a time and written with the report id leading. A netlink
// socket of kernel device events tells when a device comes or goes.
//
// TAVIX_HID_SYSFS and TAVIX_HID_DEV name other folders in place of
// /sys/class/hidraw and /dev (a test's own device tree). Window thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix::devices {

struct HidNode {
  std::string path;  // the node to open, e.g. /dev/hidraw3
  std::string name;  // HID_NAME
  std::uint16_t bus = 0, vendor = 0, product = 0;
  std::vector<std::uint8_t> descriptor;
  bool descriptor_read = false;
};

// The folders in use (the environment's or the system's).
std::string hid_sysfs_folder();
std::string hid_dev_folder();
// Every raw HID node, in the order of their node numbers.
std::vector<HidNode> hid_enumerate();

enum class HidOpen { Ok, Denied, Failed };

// One opened node: non-blocking, kept open while the device is in use.
class HidHandle {
 public:
  HidHandle() = default;
  ~HidHandle();
  HidHandle(HidHandle&& o) noexcept;
  HidHandle& operator=(HidHandle&& o) noexcept;
  HidHandle(const HidHandle&) = delete;
  HidHandle& operator=(const HidHandle&) = delete;

  // Opens for reading and writing; a terminal (a test's stand-in) is made raw.
  HidOpen open(const std::string& path);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  enum class ReadResult { Data, Empty, Lost };
  // Appends what the node has now (at most `max` bytes) to `out`. Lost: the
  // device went away (hang-up, error, end of file); the handle is closed.
  ReadResult read_available(std::vector<std::uint8_t>& out, std::size_t max = 4096);
  // True when poll reports a hang-up or an error on the node.
  bool hung_up() const;
  // Writes one report whole; the count written, or -1 with errno set.
  long write(const std::uint8_t* data, std::size_t n);

 private:
  int fd_ = -1;
};

// Kernel device events (add, remove) of the hidraw subsystem.
class HidEvents {
 public:
  HidEvents() = default;
  ~HidEvents();
  HidEvents(const HidEvents&) = delete;
  HidEvents& operator=(const HidEvents&) = delete;
  // False when the socket cannot be had (no netlink here): no events then.
  bool open();
  int fd() const { return fd_; }
  struct Changes {
    bool added = false;
    bool removed = false;
  };
  // Reads every waiting event: whether a hidraw device came or went.
  Changes drain();
  // One event message: 1 a hidraw device added, 2 removed, 0 anything else.
  static int hid_change(const char* msg, std::size_t n);

 private:
  int fd_ = -1;
};

}  // namespace tavix::devices
