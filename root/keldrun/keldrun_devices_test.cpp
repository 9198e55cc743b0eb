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
#include <atomic>
#include <mutex>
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

// A 9-pin recorder at the far end: it answers every frame it reads (the
// device type as a PAL " BVW 75 ", remote in its status, an ACK to anything
// else) until the test ends it; what it heard is kept.
class Recorder {
 public:
  explicit Recorder(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Recorder() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> heard() {
    std::lock_guard<std::mutex> lock(m_);
    return heard_;
  }

 private:
  bool read_n(std::string& out, std::size_t n) {
    while (out.size() < n && !stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      char c = 0;
      if (::read(fd_, &c, 1) == 1) out.push_back(c);
    }
    return out.size() == n;
  }
  static std::string framed(std::initializer_list<int> b) {
    std::string out;
    unsigned sum = 0;
    for (int c : b) {
      out.push_back(static_cast<char>(c));
      sum += static_cast<unsigned>(c);
    }
    out.push_back(static_cast<char>(sum & 0xFF));
    return out;
  }
  void run() {
    while (!stop_) {
      std::string frame;
      if (!read_n(frame, 2)) return;
      const std::size_t count = static_cast<std::uint8_t>(frame[0]) & 0x0F;
      if (!read_n(frame, 2 + count + 1)) return;
      {
        std::lock_guard<std::mutex> lock(m_);
        heard_.push_back(frame);
      }
      const auto cmd = static_cast<std::uint8_t>(frame[0]);
      const auto cmd2 = static_cast<std::uint8_t>(frame[1]);
      std::string answer = framed({0x10, 0x01});
      if (cmd == 0x00 && cmd2 == 0x11) answer = framed({0x12, 0x11, 37, 0x21});
      if (cmd == 0x61 && cmd2 == 0x20) answer = framed({0x71, 0x20, 0x01});
      (void)::write(fd_, answer.data(), answer.size());
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> heard_;
  std::thread thread_;
};

class KeldrunVtrAndDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    vtr_pty_ = std::make_unique<PtyPair>(tmp_.file("vtrA").string(), tmp_.file("vtrB").string());
    display_pty_ = std::make_unique<PtyPair>(tmp_.file("dspA").string(), tmp_.file("dspB").string());
    ASSERT_TRUE(vtr_pty_->ok() && display_pty_->ok()) << "socat did not make the terminal pairs";
    const std::string ports = "0=" + tmp_.file("vtrA").string() + ",2=" + tmp_.file("dspA").string();
    ::setenv("TAVIX_SERIAL_PORTS", ports.c_str(), 1);
    std::string error;
    proc_ = KeldrunProcess::start(KELDRUN_PATH, (tmp_.path() / "rtk").string(), error);
    ::unsetenv("TAVIX_SERIAL_PORTS");
    ASSERT_TRUE(proc_) << error;
    ASSERT_TRUE(proc_->connect(10000, error)) << error;
    vtr_far_ = ::open(tmp_.file("vtrB").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    display_far_ = ::open(tmp_.file("dspB").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(vtr_far_, 0);
    ASSERT_GE(display_far_, 0);
  }
  void TearDown() override {
    if (vtr_far_ >= 0) ::close(vtr_far_);
    if (display_far_ >= 0) ::close(display_far_);
  }
  std::int16_t request(std::uint8_t command, std::uint8_t param, const void* data, std::size_t n) {
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(proc_->request({command, param}, data, n, frame));
    const auto rep = parse_host_reply(frame.data(), frame.size());
    return rep ? rep->status : -1;
  }
  std::int16_t set_slot(int slot, const Serialdata& r) {
    std::vector<std::uint8_t> bytes(Serialdata::kSize);
    EXPECT_TRUE(encode_record(r, MutableByteSpan(bytes)));
    return request(CMD_SET_SERIAL_DEVICE, static_cast<std::uint8_t>(0xE0 | slot), bytes.data(), bytes.size());
  }
  static Serialdata serial(int function, int mode, int port) {
    Serialdata r;
    r.function = function;
    r.mode = mode;
    r.port = port;
    r.baud = 38400;
    r.data_bits = 8;
    r.stop_bits = 1;
    r.direction = 3;
    return r;
  }
  // What the display's far end received, up to and including `want`.
  std::string display_until(const std::string& want, int timeout_ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{display_far_, POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) {
        char buf[64];
        const ssize_t n = ::read(display_far_, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      }
    }
    return got;
  }

  testing::TempDir tmp_;
  std::unique_ptr<PtyPair> vtr_pty_, display_pty_;
  std::unique_ptr<KeldrunProcess> proc_;
  int vtr_far_ = -1;
  int display_far_ = -1;
};

TEST_F(KeldrunVtrAndDisplay, AVtrSlotIdentifiesItsRecorderAndTheDisplayShowsTheHostsText) {
  Recorder recorder(vtr_far_);
  EXPECT_EQ(set_slot(0, serial(0, 1, 0)), E_OK);
  EXPECT_TRUE(proc_->wait_console("It is a PAL Model VTR", 5000)) << proc_->console();
  EXPECT_TRUE(proc_->wait_console(" BVW 75 ", 5000)) << proc_->console();
  const std::vector<std::string> heard = recorder.heard();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0], std::string("\x00\x11\x11", 3)) << "the device type request first";

  // The frame display: a text overlay (kind 6) on the "Frame Out" slot.
  EXPECT_EQ(set_slot(2, serial(2, 6, 2)), E_OK);
  const std::string text = "Take 3";
  EXPECT_EQ(request(CMD_SHOW_DISPLAY_TEXT, 0xE0 | 1, text.data(), text.size()), E_OK);
  const std::string want = "S1T\"Take 3\"\n\rSU\n\r";
  const std::string got = display_until(want, 5000);
  EXPECT_NE(got.find(want), std::string::npos) << got;
}

}  // namespace
}  // namespace tavix::root
