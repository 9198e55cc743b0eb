#pragma once
// HID devices for tests: report descriptors written here item by item (a
// gamepad, a signed stick, a six-axis controller, a jog/shuttle with a
// 20 x 4 display, lights and a speed indicator), and a device tree in a
// temporary folder laid out as /sys/class/hidraw is, each node a raw
// pseudo-terminal the test holds by its master side: what the test writes
// there is a report the program reads, what the program writes the test
// reads, and closing the master is the device's unplugging.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavix::testing {

using Bytes = std::vector<std::uint8_t>;

// Short items: prefix (tag << 4 | type << 2 | size) and little-endian data.
inline void item(Bytes& d, int tag, int type, std::int64_t value, int size = -1) {
  if (size < 0) {
    size = (value >= -128 && value <= 127) ? 1 : (value >= -32768 && value <= 32767) ? 2 : 4;
    if (value >= 128 && value <= 255 && type != 1) size = 1;  // local and main items are unsigned
  }
  const int code = size == 4 ? 3 : size;
  d.push_back(static_cast<std::uint8_t>((tag << 4) | (type << 2) | code));
  for (int i = 0; i < size; ++i) d.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}
inline void page(Bytes& d, int p) { item(d, 0x0, 1, p, p > 255 ? 2 : 1); }
inline void usage(Bytes& d, int u) { item(d, 0x0, 2, u, u > 255 ? 2 : 1); }
inline void usage_min(Bytes& d, int u) { item(d, 0x1, 2, u, u > 255 ? 2 : 1); }
inline void usage_max(Bytes& d, int u) { item(d, 0x2, 2, u, u > 255 ? 2 : 1); }
inline void logical(Bytes& d, std::int64_t lo, std::int64_t hi) {
  item(d, 0x1, 1, lo);
  item(d, 0x2, 1, hi);
}
inline void physical(Bytes& d, std::int64_t lo, std::int64_t hi) {
  item(d, 0x3, 1, lo);
  item(d, 0x4, 1, hi);
}
inline void size_count(Bytes& d, int size, int count) {
  item(d, 0x7, 1, size, 1);
  item(d, 0x9, 1, count, 1);
}
inline void report_id(Bytes& d, int id) { item(d, 0x8, 1, id, 1); }
inline void input(Bytes& d, int flags = 0x02) { item(d, 0x8, 0, flags, 1); }
inline void output(Bytes& d, int flags = 0x02) { item(d, 0x9, 0, flags, 1); }
inline void collection(Bytes& d, int kind) { item(d, 0xA, 0, kind, 1); }
inline void end_collection(Bytes& d) { d.push_back(0xC0); }

// A gamepad: X and Y 0..255, then 16 buttons; reports not numbered
// (4 bytes: X, Y, buttons 1-8, buttons 9-16).
inline Bytes gamepad_descriptor() {
  Bytes d;
  page(d, 0x01), usage(d, 0x05), collection(d, 0x01);
  usage(d, 0x30), usage(d, 0x31), logical(d, 0, 255), size_count(d, 8, 2), input(d);
  page(d, 0x09), usage_min(d, 1), usage_max(d, 16), logical(d, 0, 1), size_count(d, 1, 16), input(d);
  end_collection(d);
  return d;
}

// A joystick with signed axes: X, Y, Z, Rz in -127..127, 12 buttons, 4 bits
// of padding; report 1 (7 bytes with the id).
inline Bytes signed_stick_descriptor() {
  Bytes d;
  page(d, 0x01), usage(d, 0x04), collection(d, 0x01);
  report_id(d, 1);
  usage(d, 0x01), collection(d, 0x00);
  usage(d, 0x30), usage(d, 0x31), usage(d, 0x32), usage(d, 0x35), logical(d, -127, 127), size_count(d, 8, 4), input(d);
  end_collection(d);
  page(d, 0x09), usage_min(d, 1), usage_max(d, 12), logical(d, 0, 1), size_count(d, 1, 12), input(d);
  size_count(d, 1, 4), input(d, 0x03);
  end_collection(d);
  return d;
}

// A six-axis controller: report 1 X, Y, Z; report 2 Rx, Ry, Rz; 16-bit
// signed -350..350 (physical the same); report 3 two buttons.
inline Bytes six_axis_descriptor() {
  Bytes d;
  page(d, 0x01), usage(d, 0x08), collection(d, 0x01);
  usage(d, 0x01), collection(d, 0x00), report_id(d, 1);
  logical(d, -350, 350), physical(d, -350, 350);
  usage(d, 0x30), usage(d, 0x31), usage(d, 0x32), size_count(d, 16, 3), input(d);
  end_collection(d);
  usage(d, 0x01), collection(d, 0x00), report_id(d, 2);
  usage(d, 0x33), usage(d, 0x34), usage(d, 0x35), size_count(d, 16, 3), input(d);
  end_collection(d);
  report_id(d, 3);
  page(d, 0x09), usage_min(d, 1), usage_max(d, 2), logical(d, 0, 1), size_count(d, 1, 2), input(d);
  size_count(d, 1, 6), input(d, 0x03);
  end_collection(d);
  return d;
}

// A jog/shuttle (consumer page, usage 1): input report 1 the jog steps
// (consumer Rx, a signed byte), a dial (generic desktop Dial) and 8
// buttons; output report 2 a 20 x 4 character display (row, column, 20
// characters); report 3 four lights (LED usages 1..4 as one range);
// report 4 the speed (a consumer value byte).
inline Bytes jog_shuttle_descriptor() {
  Bytes d;
  page(d, 0x0C), usage(d, 0x01), collection(d, 0x01);
  report_id(d, 1);
  usage(d, 0x33), logical(d, -127, 127), size_count(d, 8, 1), input(d, 0x06);
  page(d, 0x01), usage(d, 0x37), logical(d, 0, 255), size_count(d, 8, 1), input(d);
  page(d, 0x09), usage_min(d, 1), usage_max(d, 8), logical(d, 0, 1), size_count(d, 1, 8), input(d);
  page(d, 0x14), usage(d, 0x2B), collection(d, 0x02);
  report_id(d, 2);
  usage(d, 0x33), logical(d, 0, 3), size_count(d, 8, 1), output(d);
  usage(d, 0x34), logical(d, 0, 19), size_count(d, 8, 1), output(d);
  usage(d, 0x2C), logical(d, 0, 255), size_count(d, 8, 20), output(d, 0x02);
  end_collection(d);
  report_id(d, 3);
  page(d, 0x08), usage_min(d, 1), usage_max(d, 4), logical(d, 0, 1), size_count(d, 1, 4), output(d);
  size_count(d, 1, 4), output(d, 0x03);
  report_id(d, 4);
  page(d, 0x0C), usage(d, 0xE0), logical(d, 0, 255), size_count(d, 8, 1), output(d);
  end_collection(d);
  return d;
}

// One node of the tree: a raw pseudo-terminal held by its master.
struct PtyNode {
  int master = -1;
  std::string slave;  // /dev/pts/N
  std::string name;   // hidrawN
};

class HidTree {
 public:
  explicit HidTree(const std::filesystem::path& root) : root_(root) { std::filesystem::create_directories(sysfs()); }
  ~HidTree() {
    for (PtyNode& n : nodes_) unplug(n);
  }
  HidTree(const HidTree&) = delete;
  HidTree& operator=(const HidTree&) = delete;
  std::filesystem::path sysfs() const { return root_ / "sys" / "class" / "hidraw"; }

  // Adds a node; its index, -1 when no pseudo-terminal could be had.
  int add(const Bytes& descriptor, const std::string& hid_id = "0003:0000046D:0000C216",
          const std::string& name = "Test Controller") {
    PtyNode n;
    n.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (n.master < 0 || ::grantpt(n.master) != 0 || ::unlockpt(n.master) != 0) return -1;
    n.slave = ::ptsname(n.master);
    // The master side raw as well: nothing the program writes is changed.
    termios t{};
    if (::tcgetattr(n.master, &t) == 0) {
      ::cfmakeraw(&t);
      (void)::tcsetattr(n.master, TCSANOW, &t);
    }
    n.name = "hidraw" + std::to_string(nodes_.size());
    const auto dir = sysfs() / n.name;
    std::filesystem::create_directories(dir / "device");
    // DEVNAME relative to /dev, as the kernel gives it.
    write(dir / "uevent", "MAJOR=245\nMINOR=0\nDEVNAME=" + n.slave.substr(5) + "\n");
    write(dir / "device" / "uevent", "DRIVER=hid-generic\nHID_ID=" + hid_id + "\nHID_NAME=" + name + "\n");
    write(dir / "device" / "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }
  PtyNode& node(int i) { return nodes_.at(static_cast<std::size_t>(i)); }

  // Sends report bytes as the device would.
  bool send(int i, const Bytes& report) {
    const PtyNode& n = node(i);
    return n.master >= 0 && ::write(n.master, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  }
  // What the program wrote to node i within `limit` (at least `want` bytes, or what came).
  Bytes received(int i, std::size_t want, std::chrono::milliseconds limit) {
    Bytes got;
    const int fd = node(i).master;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      std::uint8_t buf[512];
      const ssize_t k = ::read(fd, buf, sizeof buf);
      if (k > 0) got.insert(got.end(), buf, buf + k);
    }
    return got;
  }
  // Unplugs node i: its master closes (the slave hangs up); its tree entry goes.
  void unplug(int i) {
    PtyNode& n = node(i);
    std::error_code ec;
    std::filesystem::remove_all(sysfs() / n.name, ec);
    unplug(n);
  }
  // The node refuses to be opened (its mode 000).
  bool deny(int i) { return ::chmod(node(i).slave.c_str(), 0) == 0; }

 private:
  static void unplug(PtyNode& n) {
    if (n.master >= 0) ::close(n.master);
    n.master = -1;
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::path root_;
  std::vector<PtyNode> nodes_;
};

}  // namespace tavix::testing
