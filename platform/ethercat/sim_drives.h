#pragma once
// The drives of the simulated EtherCAT bus: six CiA 402 servo drives in
// cyclic position mode, answering a master's bus frames over UDP (see
// udp_master.h). Each bus cycle a drive takes its control word and target
// from the output image and reports its status word and actual position in
// the input image; while its operation is enabled it stands where its
// target says and reports that it follows (status bit 12). Its objects hold
// the encoder scaling (0x608F + 0x800 x drive, subindex 1 increments,
// subindex 2 revolutions) and the diagnosis messages (0x10F3).
//
// Faults are had on cue: a drive in fault or at a limit, a bus that stops
// answering (no input image), a card that loses its channel, and mailbox
// confirmations that belong to someone else.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/ethercat/ethercat.h"

namespace tavix::ecat {

inline constexpr int kSimDrives = 6;
inline constexpr std::size_t kSimOutputs = 8 * kSimDrives;   // 48 bytes
inline constexpr std::size_t kSimInputs = 11 * kSimDrives;   // 66 bytes

// The six drives' logic.
class DriveSet {
 public:
  DriveSet();
  // One bus cycle: the output image in, the input image out.
  void cycle(std::span<const std::uint8_t> outputs, std::span<std::uint8_t, kSimInputs> inputs);
  // A mailbox request and its confirmation.
  Packet mailbox(const Packet& request);

  std::int32_t actual(int d) const { return drive_[static_cast<std::size_t>(d)].actual; }
  void set_actual(int d, std::int32_t counts) { drive_[static_cast<std::size_t>(d)].actual = counts; }
  std::uint16_t status(int d) const { return drive_[static_cast<std::size_t>(d)].status; }
  void set_fault(int d) { drive_[static_cast<std::size_t>(d)].fault = true; }
  void set_limit(int d, bool on) { drive_[static_cast<std::size_t>(d)].limit = on; }
  // The encoder scaling of drive d: increments and revolutions.
  void set_scaling(int d, std::int32_t increments, std::int32_t revolutions);
  // Adds a diagnosis message (its number in 0x10F3 is 6 upward).
  void add_message(std::uint16_t code, const std::string& text);
  // The message numbers acknowledged (written to 0x10F3 subindex 3).
  const std::vector<int>& acknowledged() const { return acknowledged_; }

 private:
  struct Drive {
    std::uint16_t control = 0;
    std::uint16_t status = 0x0240;
    std::int32_t actual = 0;
    std::int32_t increments = 1;
    std::int32_t revolutions = 1000;
    bool fault = false;
    bool limit = false;
  };
  bool upload(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out) const;
  bool download(std::uint16_t index, std::uint8_t sub, std::span<const std::uint8_t> in);
  std::array<Drive, kSimDrives> drive_{};
  std::vector<std::vector<std::uint8_t>> messages_;
  int newest_ = 0;
  bool unread_ = false;
  std::vector<int> acknowledged_;
};

// The drives on a UDP socket of their own at `address` (host order; any
// free port): the peer a simulated master is pointed at.
class DrivePeer {
 public:
  explicit DrivePeer(std::uint32_t address);
  ~DrivePeer();
  DrivePeer(const DrivePeer&) = delete;
  DrivePeer& operator=(const DrivePeer&) = delete;
  std::uint16_t port() const { return port_; }
  std::uint32_t address() const { return address_; }

  // One output image as it came: when, and each drive's counter, control
  // word and target.
  struct Image {
    std::chrono::steady_clock::time_point at;
    std::array<std::uint16_t, kSimDrives> counter{};
    std::array<std::uint16_t, kSimDrives> control{};
    std::array<std::int32_t, kSimDrives> target{};
  };
  std::vector<Image> images();
  std::size_t image_count() const { return count_.load(); }

  // Cues.
  void set_silent(bool on) { silent_ = on; }      // no input image, no confirmation
  void lose_channel();                            // the card reports its channel lost
  void foreign_confirmations(int n) { foreign_ = n; }  // before each of the next n confirmations, one not the master's
  template <typename F>
  auto with_drives(F f) {
    std::lock_guard<std::mutex> g(m_);
    return f(drives_);
  }

 private:
  void run();
  std::uint32_t address_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex m_;
  DriveSet drives_;
  std::vector<Image> images_;
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> silent_{false};
  std::atomic<int> foreign_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> master_addr_{0};
  std::atomic<std::uint16_t> master_port_{0};
  std::thread thread_;
};

// Mailbox commands (a confirmation is the request's command with bit 0 set).
inline constexpr std::uint32_t kCmdStart = 0x2F34;
inline constexpr std::uint32_t kCmdSlaveHandles = 0x2F08;
inline constexpr std::uint32_t kCmdSlaveDiag = 0x2F0A;
inline constexpr std::uint32_t kCmdSdoUpload = 0x650006;
inline constexpr std::uint32_t kCmdSdoDownload = 0x650008;
inline constexpr std::uint16_t kObjScaling = 0x608F;   // + 0x800 x drive
inline constexpr std::uint16_t kObjDiag = 0x10F3;


}  // namespace tavix::ecat
