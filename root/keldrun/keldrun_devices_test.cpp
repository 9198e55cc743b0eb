// A real Keldrun process setting a device slot up on one end of a
// pseudo-terminal pair (made by socat): bytes written to the slot through the
// controller's serial writer come out of the other end; the slot closes on
// mode 0.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/serialdata.h"
#include "platform/rtk/catalogue.h"
#include "root/keldrun/host_client.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace tavix::root {
namespace {

// socat joining two pseudo-terminals, named by links in a folder.
class PtyPair {
 public:
  PtyPair(const std::string& a, const std::string& b) {
    const std::string pa = "pty,raw,echo=0,link=" + a;
    const std::string pb = "pty,raw,echo=0,link=" + b;
    char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(pa.c_str()), const_cast<char*>(pb.c_str()), nullptr};
    if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // socat makes the links once both terminals are open.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      if (std::filesystem::exists(a) && std::filesystem::exists(b)) {
        ok_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~PtyPair() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      (void)::waitpid(pid_, &status, 0);
    }
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

class KeldrunDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    pty_ = std::make_unique<PtyPair>(tmp_.file("ttyA").string(), tmp_.file("ttyB").string());
    ASSERT_TRUE(pty_->ok()) << "socat did not make the terminal pair";
    const std::string ports = "3=" + tmp_.file("ttyA").string();
    ::setenv("TAVIX_SERIAL_PORTS", ports.c_str(), 1);
    std::string error;
    folder_ = (tmp_.path() / "rtk").string();
    proc_ = KeldrunProcess::start(KELDRUN_PATH, folder_, error);
    ::unsetenv("TAVIX_SERIAL_PORTS");
    ASSERT_TRUE(proc_) << error;
    ASSERT_TRUE(proc_->connect(10000, error)) << error;
    far_ = ::open(tmp_.file("ttyB").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far_, 0);
  }
  void TearDown() override {
    if (far_ >= 0) ::close(far_);
  }
  HostReply set_slot(int slot, const Serialdata& r) {
    std::vector<std::uint8_t> bytes(Serialdata::kSize);
    EXPECT_TRUE(encode_record(r, MutableByteSpan(bytes)));
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(proc_->request({CMD_SET_SERIAL_DEVICE, static_cast<std::uint8_t>(0xE0 | slot)}, bytes.data(),
                               bytes.size(), frame));
    frame_ = frame;
    const auto rep = parse_host_reply(frame_.data(), frame_.size());
    return rep ? *rep : HostReply{};
  }
  // What arrives at the far end within timeout_ms, until `want` bytes came.
  std::string far_bytes(std::size_t want, int timeout_ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{far_, POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) {
        char buf[64];
        const ssize_t n = ::read(far_, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      }
    }
    return got;
  }

  testing::TempDir tmp_;
  std::unique_ptr<PtyPair> pty_;
  std::string folder_;
  std::unique_ptr<KeldrunProcess> proc_;
  std::vector<std::uint8_t> frame_;
  int far_ = -1;
};

TEST_F(KeldrunDevices, ASerialSlotOnATerminalCarriesTheSerialWritersBytes) {
  Serialdata r;
  r.function = 4;
  r.mode = 1;
  r.port = 3;
  r.baud = 38400;
  r.data_bits = 8;
  r.stop_bits = 1;
  r.direction = 2;
  EXPECT_EQ(set_slot(15, r).status, E_EXTENT);  // slots are 0 (the first VTR) to 14
  EXPECT_EQ(set_slot(4, r).status, E_OK);
  EXPECT_TRUE(proc_->wait_console("R: Ser Dev 4 mode 1 speed 38400", 5000));

  // Another thread of the system writes to the slot through "ToSerial".
  std::string error;
  auto toserial = rtk::lookup_mailbox(folder_, "Keldrun", "ToSerial", 5000, error);
  ASSERT_TRUE(toserial) << error;
  const std::uint8_t header[4] = {4, 0, 0, 0};
  const std::string text = "00J\r";
  ASSERT_EQ(toserial->send(header, sizeof header, 1000), rtk::MbxStatus::Ok);
  ASSERT_EQ(toserial->send(text.data(), text.size(), 1000), rtk::MbxStatus::Ok);
  EXPECT_EQ(far_bytes(text.size(), 5000), text);

  // Mode 0 closes the slot: a later write goes nowhere.
  r.mode = 0;
  EXPECT_EQ(set_slot(4, r).status, E_OK);
  ASSERT_EQ(toserial->send(header, sizeof header, 1000), rtk::MbxStatus::Ok);
  ASSERT_EQ(toserial->send(text.data(), text.size(), 1000), rtk::MbxStatus::Ok);
  EXPECT_TRUE(proc_->wait_console("Failed to read in data?", 5000));
  char c = 0;
  EXPECT_LT(::read(far_, &c, 1), 1) << "a closed slot's write came through";

  // A port that is not there: 55, and the slot stays off.
  r.mode = 1;
  r.port = 7;
  EXPECT_EQ(set_slot(5, r).status, 55);
}

TEST_F(KeldrunDevices, TheSpaceMouseSlotReadsTheDevicesPackets) {
  Serialdata r;
  r.function = 12;
  r.mode = 4;  // squared, Y, Z, T and P negated
  r.port = 3;
  r.baud = 9600;
  r.data_bits = 8;
  r.stop_bits = 2;
  r.direction = 3;
  EXPECT_EQ(set_slot(12, r).status, E_OK);
  EXPECT_TRUE(proc_->wait_console("Z: Space in started", 5000)) << proc_->console();
  // The reader first initialises the device.
  EXPECT_EQ(far_bytes(7, 5000), "b<\rc33\r");
  // A packet: Y -1, Z +1, X +1, T +2, P -2, R +0.5 as the device codes them
  // (6-bit bytes with bit 6 set), the checksum of the value bytes, CR.
  std::string packet = "d";
  int sum = 0;
  for (int v : {2448, 2448, 1648, 2848, 1248, 2248}) {
    sum += ((v >> 6) & 0x3F) + (v & 0x3F);
    packet += static_cast<char>(0x40 | ((v >> 6) & 0x3F));
    packet += static_cast<char>(0x40 | (v & 0x3F));
  }
  packet += static_cast<char>(0x40 | ((sum >> 6) & 0x3F));
  packet += static_cast<char>(0x40 | (sum & 0x3F));
  packet += '\r';
  // The values are logged on the first tick of a second only: the device
  // goes on sending, as it does while it is held.
  bool logged = false;
  for (int i = 0; i < 400 && !logged; ++i) {
    ASSERT_EQ(::write(far_, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    logged = proc_->wait_console("Z: X  1.000 Y  1.000 Z -1.000 P  4.000 T -4.000  R  0.250 ~4", 25);
  }
  EXPECT_TRUE(logged) << proc_->console();
  // A packet with a wrong checksum is refused.
  packet[13] = static_cast<char>(packet[13] ^ 1);
  ASSERT_EQ(::write(far_, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
  EXPECT_TRUE(proc_->wait_console("Z:Spacemouse Checksum fail or bad CR 13", 5000)) << proc_->console();
}

}  // namespace
}  // namespace tavix::root
