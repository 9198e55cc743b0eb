/*
 * Builds and scans the lighting widget's frames and drives the widget over a serial port. Starting
 * opens the port, sends a parameter request and scans the incoming bytes until the matching reply
 * or the deadline; without a reply the port is closed again. After that, setting a level only
 * fills a table and marks it dirty, and a flush turns the table into one packet, frames it and
 * writes it. While the port is closed a flush leaves the dirty mark standing, so levels set before
 * the start go out with the first flush after it.
 */
#include "platform/devices/dmx_device.h"

#include <termios.h>

#include <algorithm>
#include <chrono>

namespace tavix::devices {

// Data past kDmxMaxData is cut off without telling the caller. The five bytes around the data are
// start, label, two length bytes and end.
std::vector<std::uint8_t> dmx_frame(std::uint8_t label, std::span<const std::uint8_t> data) {
  const std::size_t n = std::min(data.size(), kDmxMaxData);
  std::vector<std::uint8_t> out;
  out.reserve(n + 5);
  out.push_back(kDmxFrameStart);
  out.push_back(label);
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  out.push_back(kDmxFrameEnd);
  return out;
}

DmxScanResult dmx_scan(std::span<const std::uint8_t> bytes) {
  DmxScanResult r;
  if (bytes.empty()) return r;
  if (bytes[0] != kDmxFrameStart) {
    // Junk up to the next start byte.
    const auto next = std::find(bytes.begin() + 1, bytes.end(), kDmxFrameStart);
    r.kind = DmxScan::Drop;
    // With no further start byte, next is the end and the whole input is dropped.
    r.used = static_cast<std::size_t>(next - bytes.begin());
    return r;
  }
  if (bytes.size() < 4) return r;
  const std::size_t n = static_cast<std::size_t>(bytes[2]) | (static_cast<std::size_t>(bytes[3]) << 8);
  // A length no packet can have means this 0x7E was not a real frame start. Dropping only that one
  // byte lets the next scan find a frame that begins inside the bytes already read.
  if (n > kDmxMaxData) {
    r.kind = DmxScan::Drop;
    r.used = 1;
    return r;
  }
  if (bytes.size() < n + 5) return r;
  // With n = 3 the frame is 8 bytes long and its end byte sits at index 7.
  if (bytes[n + 4] != kDmxFrameEnd) {
    r.kind = DmxScan::Drop;
    r.used = 1;
    return r;
  }
  r.kind = DmxScan::Got;
  r.used = n + 5;
  r.label = bytes[1];
  r.data.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  return r;
}

bool DmxSerialDevice::start(std::string& error) {
  if (path_.empty()) {
    error = "no DMX interface is set";
    return false;
  }
  if (!port_.open(path_, error)) return false;
  // The widget's own speed setting means nothing on USB; a real serial line
  // gets the widget's usual 57600 8N1.
  termios t{};
  // tcgetattr fails on anything that is not a terminal, and the port is then used as it stands.
  if (::tcgetattr(port_.fd(), &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B57600);
    ::cfsetospeed(&t, B57600);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    (void)::tcsetattr(port_.fd(), TCSANOW, &t);
  }
  static constexpr std::array<std::uint8_t, 2> kNoUserData{0, 0};
  const std::vector<std::uint8_t> ask = dmx_frame(kDmxLabelParameters, kNoUserData);
  if (!port_.write(ask.data(), ask.size()).ok()) {
    port_.close();
    error = "the DMX interface " + path_ + " took no request";
    return false;
  }
  // The widget answers with its parameters; anything else before it is skipped.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kDmxReplyMs);
  std::vector<std::uint8_t> got;
  for (;;) {
    // Use up every whole frame and all junk before reading more. Drop and Got both consume at
    // least one byte, so this loop ends.
    for (;;) {
      const DmxScanResult s = dmx_scan(got);
      if (s.kind == DmxScan::NeedMore) break;
      if (s.kind == DmxScan::Got && s.label == kDmxLabelParameters) return true;
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(s.used));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || got.size() > 4 * kDmxMaxData) break;
    std::array<std::uint8_t, 256> buf{};
    // Each read gets only the time that is left, so many short reads still end at the one
    // deadline.
    const SerialResult r = port_.read(buf.data(), buf.size(), static_cast<int>(left));
    if (!r.ok()) break;
    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.count));
  }
  port_.close();
  error = "no DMX interface answered on " + path_;
  return false;
}

void DmxSerialDevice::set_channel_count(int count) {
  // Levels set under the old count go out with it first (a clear's zeros).
  flush();
  count_ = std::clamp(count, 0, kDmxChannels);
  // Forgetting the highest channel lets packets shrink again: after 512 channels, a count of 0
  // gives the minimum of 24 levels.
  highest_set_ = 0;
}

void DmxSerialDevice::set(int channel, int level) {
  if (channel < 1 || channel > kDmxChannels || level < 0 || level > 255) return;
  levels_[static_cast<std::size_t>(channel - 1)] = static_cast<std::uint8_t>(level);
  highest_set_ = std::max(highest_set_, channel);
  dirty_ = true;
}

std::vector<std::uint8_t> DmxSerialDevice::packet() const {
  // A channel set beyond the count still goes out: a job read does not
  // change the count, and its lights must follow it all the same.
  const int n = std::max({count_, highest_set_, kDmxMinLevels});
  // Both count_ and highest_set_ stay within 512, so the copy cannot run past levels_. With a
  // count of 10 and channel 30 set, n is 30 and the packet has 31 bytes.
  std::vector<std::uint8_t> p(static_cast<std::size_t>(n) + 1, 0);
  std::copy_n(levels_.begin(), n, p.begin() + 1);
  return p;
}

void DmxSerialDevice::flush() {
  if (!dirty_ || !port_.is_open()) return;
  dirty_ = false;
  const std::vector<std::uint8_t> frame = dmx_frame(kDmxLabelSendLevels, packet());
  (void)port_.write(frame.data(), frame.size());
}

// The flush has to come first, since it sends nothing once the port is closed.
void DmxSerialDevice::stop() {
  flush();
  port_.close();
}

}  // namespace tavix::devices
