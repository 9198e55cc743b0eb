#pragma once
// The DMX lighting interface: a USB-serial DMX widget (an FTDI port) spoken
// to in its framed protocol: 0x7E, label, data length LSB MSB, data, 0xE7.
// Start asks the widget for its parameters (label 3) and takes its reply as
// proof that a widget is there; the levels set between two flushes go out as
// one DMX packet (label 6: start code 0, then the levels from channel 1).
//
// Window thread only; every call returns within its time-out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/devices/serial_port.h"

namespace tavix::devices {

inline constexpr std::uint8_t kDmxFrameStart = 0x7E;
inline constexpr std::uint8_t kDmxFrameEnd = 0xE7;
inline constexpr std::uint8_t kDmxLabelParameters = 3;  // get (and reply with) the widget's parameters
inline constexpr std::uint8_t kDmxLabelSendLevels = 6;  // one DMX packet: start code, levels
inline constexpr int kDmxChannels = 512;                // one universe
inline constexpr int kDmxMinLevels = 24;                // the shortest packet DMX512 allows
// A frame's data holds at most one packet: start code and 512 levels.
inline constexpr std::size_t kDmxMaxData = 1 + kDmxChannels;
// The longest wait for the widget's parameters at start.
inline constexpr int kDmxReplyMs = 500;

// One frame with its label and data (at most kDmxMaxData bytes).
std::vector<std::uint8_t> dmx_frame(std::uint8_t label, std::span<const std::uint8_t> data);

// Reading frames out of a byte stream: need more bytes, one frame found
// (`used` bytes consumed), or `used` bytes of junk to drop before the next
// start byte.
enum class DmxScan { NeedMore, Got, Drop };
struct DmxScanResult {
  DmxScan kind = DmxScan::NeedMore;
  std::size_t used = 0;
  std::uint8_t label = 0;
  std::vector<std::uint8_t> data;
};
DmxScanResult dmx_scan(std::span<const std::uint8_t> bytes);

// The interface as the lighting output drives it.
class DmxDevice {
 public:
  virtual ~DmxDevice() = default;
  // Opens the interface; false with the reason in `error`.
  virtual bool start(std::string& error) = 0;
  // The number of channels each packet carries.
  virtual void set_channel_count(int count) = 0;
  // One channel's level (channel 1..512, level 0..255; others are ignored).
  virtual void set(int channel, int level) = 0;
  // Sends the levels set since the last flush, when any.
  virtual void flush() = 0;
  virtual void stop() = 0;
};

// The widget on a serial port.
class DmxSerialDevice : public DmxDevice {
 public:
  explicit DmxSerialDevice(std::string path) : path_(std::move(path)) {}
  bool start(std::string& error) override;
  void set_channel_count(int count) override;
  void set(int channel, int level) override;
  void flush() override;
  void stop() override;

  // The packet the next flush sends: start code 0, then the levels.
  std::vector<std::uint8_t> packet() const;

 private:
  std::string path_;
  SerialPort port_;
  std::array<std::uint8_t, kDmxChannels> levels_{};
  int count_ = 0;
  int highest_set_ = 0;  // the highest channel set since the count last changed
  bool dirty_ = false;
};

}  // namespace tavix::devices
