// The device slots' ports on real pseudo-terminals and real UDP sockets on
// the loopback network: exclusive ports, sharing by I/O mask, the datagram
// send and receive with the sender check.

#include "root/hardware/devices/device_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/devices/device_file.h"
#include "root/core/state/controller_log.h"
#include "platform/net/udp.h"
#include "testing/natnet_peer.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"

namespace tavix::hw {
namespace {

Serialdata serial_record(int port, int mode, int direction) {
  Serialdata r;
  r.mode = mode;
  r.port = port;
  r.baud = 38400;
  r.data_bits = 8;
  r.stop_bits = 1;
  r.direction = direction;
  return r;
}

class DevicePortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << pty.error();
    ports.set_port_paths("2=" + pty.port_path());
  }
  testing::TempDir tmp;
  testing::PtyPair pty{tmp.path().string()};
  DevicePorts ports;
};

TEST_F(DevicePortsTest, APortAnotherProgramHoldsIsRefusedNeverShared) {
  // Another program has the port, as every program of the system opens one.
  devices::DeviceFile other;
  std::string error;
  ASSERT_TRUE(other.open(pty.port_path(), error)) << error;
  Serialdata r = serial_record(2, 1, 2);
  EXPECT_EQ(ports.serial_port_set(4, r), kPortOpenFailed);
  EXPECT_EQ(r.handle, -1);
  EXPECT_EQ(r.mode, 0);
  EXPECT_FALSE(ports.is_open(4));

  // Once it lets go the slot opens, and then the other program is refused.
  other.close();
  r = serial_record(2, 1, 2);
  EXPECT_EQ(ports.serial_port_set(4, r), 0);
  EXPECT_GE(r.handle, 0);
  devices::DeviceFile late;
  EXPECT_FALSE(late.open(pty.port_path(), error));

  // Closing the slot gives the port back.
  r.mode = 0;
  EXPECT_EQ(ports.serial_port_set(4, r), 0);
  EXPECT_TRUE(late.open(pty.port_path(), error)) << error;
}

TEST_F(DevicePortsTest, SlotsShareAPortWhenTheirMasksDoNotOverlap) {
  testing::PtyDevice device(pty.device_path());
  ASSERT_TRUE(device.ok());
  Serialdata in = serial_record(2, 1, 1);
  Serialdata out = serial_record(2, 1, 2);
  Serialdata both = serial_record(2, 1, 3);
  ASSERT_EQ(ports.serial_port_set(3, in), 0);
  EXPECT_EQ(ports.serial_port_set(2, out), 0) << "a shared port is a success";
  EXPECT_EQ(out.handle, in.handle);
  EXPECT_EQ(ports.serial_port_set(4, both), kPortInUse);
  EXPECT_FALSE(ports.is_open(4));

  // The input slot closes; the output slot keeps the port.
  in.mode = 0;
  EXPECT_EQ(ports.serial_port_set(3, in), 0);
  const std::uint8_t text[] = {'S', 'F', '1', 'H'};
  EXPECT_EQ(ports.port_write(2, text, 4), 4);
  EXPECT_EQ(device.read(4, 2000), "SF1H");
}

// The tick's read takes what the line holds and no more: nothing there
// answers 0 at once, a slot with nothing open -1.
TEST_F(DevicePortsTest, TheTicksReadTakesWhatTheLineHolds) {
  testing::PtyDevice device(pty.device_path());
  ASSERT_TRUE(device.ok());
  Serialdata r = serial_record(2, 1, 3);
  ASSERT_EQ(ports.serial_port_set(3, r), 0);
  std::uint8_t got[16] = {};
  EXPECT_EQ(ports.port_read_ready(3, got, sizeof got), 0);
  ASSERT_TRUE(device.write("\x04\x03\x02\x01\xFF"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ports.port_waiting(3) < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(ports.port_read_ready(3, got, 3), 3) << "at most what was asked";
  EXPECT_EQ(ports.port_read_ready(3, got + 3, sizeof got - 3), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 5), "\x04\x03\x02\x01\xFF");
  EXPECT_EQ(ports.port_read_ready(3, got, sizeof got), 0);
  EXPECT_EQ(ports.port_read_ready(4, got, sizeof got), -1);
}

// A write that fills the line waits for room without the ports' lock: the
// tick's read of the same port answers while the write still waits.
TEST_F(DevicePortsTest, AWriteWaitingOnAFullLineNeverHoldsTheTicksRead) {
  testing::PtyDevice device(pty.device_path());
  ASSERT_TRUE(device.ok());
  Serialdata r = serial_record(2, 1, 3);
  ASSERT_EQ(ports.serial_port_set(3, r), 0);
  const std::string big(1 << 20, 'x');  // far more than the line and its buffers hold
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    (void)ports.port_write(3, reinterpret_cast<const std::uint8_t*>(big.data()), static_cast<int>(big.size()));
    finished = true;
  });
  ASSERT_EQ(device.read(1, 10000), "x") << "the write has begun";
  std::uint8_t got[4] = {};
  EXPECT_EQ(ports.port_read_ready(3, got, sizeof got), 0);
  EXPECT_FALSE(finished.load()) << "the tick's read waited for the whole write";
  writer.join();
}

// A datagram socket bound on a loopback address, for the slot's peer.
struct Peer {
  explicit Peer(const char* addr, std::uint16_t port = 0) {
    std::uint32_t a = 0;
    std::string error;
    EXPECT_TRUE(net::parse_ipv4(addr, a));
    EXPECT_TRUE(sock.open_bound(a, port, error)) << error;
  }
  void send(std::uint16_t port, const std::string& text) {
    std::uint32_t lo = 0;
    (void)net::parse_ipv4("127.0.0.1", lo);
    EXPECT_EQ(sock.send_to({lo, port}, text.data(), text.size()), static_cast<long>(text.size()));
  }
  net::UdpSocket sock;
};

Serialdata udp_record(std::uint16_t port, int direction) {
  Serialdata r;
  r.mode = 1;
  r.link = 1;
  r.socket_port = port;
  r.ip_address = 127u | (1u << 24);  // 127.0.0.1, first number in the lowest byte
  r.direction = direction;
  return r;
}

TEST(DevicePortsUdp, SendAndReceiveOnlyWithTheSlotsOwnAddress) {
  DevicePorts ports;
  Peer peer("127.0.0.1");
  // An output slot sends to its peer.
  Serialdata out = udp_record(peer.sock.local_port(), 2);
  ASSERT_EQ(ports.socket_set(4, out), 0);
  const std::uint8_t msg[] = {1, 2, 3};
  EXPECT_EQ(ports.send_udp(4, msg, 3), 3);
  char got[8] = {};
  EXPECT_EQ(::recv(peer.sock.fd(), got, sizeof got, 0), 3);
  EXPECT_EQ(ports.send_udp(6, msg, 3), 0) << "a slot without a socket sends nothing";

  // An input slot listens on the port of its record.
  Peer probe("127.0.0.1");
  const std::uint16_t in_port = probe.sock.local_port();
  probe.sock.close();
  Serialdata in = udp_record(in_port, 1);
  ASSERT_EQ(ports.socket_set(5, in), 0);
  std::uint8_t buf[16];
  EXPECT_EQ(ports.socket_receive(5, buf, sizeof buf), 0) << "nothing waiting: no wait either";
  EXPECT_EQ(ports.socket_receive(7, buf, sizeof buf), -1);

  // A stranger on another address is dropped; the slot's own peer is heard.
  Peer stranger("127.0.0.2");
  stranger.send(in_port, "bad");
  peer.send(in_port, "good");
  int n = 0;
  for (int i = 0; i < 200 && n == 0; ++i) {
    n = ports.socket_receive(5, buf, sizeof buf);
    if (n == 0) ::usleep(5000);
  }
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "good");
  EXPECT_EQ(ports.dropped(5), 1u);
  EXPECT_EQ(ports.port_read(5, buf, sizeof buf), 0);
}

// The data input in NatNet mode: in the core built into the operator
// program the slot asks the server on its address to connect and send a
// frame, then takes the frames multicast to the group, without waiting when
// none came; in the controller process the mode is a plain UDP input.
TEST(DevicePortsNatNet, TheBuiltInCoresClientAsksForFramesAndTakesThemFromTheGroup) {
  testing::NatNetPeer server({'f', 'r', 'a', 'm', 'e'});
  ASSERT_TRUE(server.ok()) << server.error();
  std::uint8_t buf[64];
  {
    DevicePorts process;  // the controller process's ports
    Peer probe("127.0.0.1");
    const std::uint16_t port = probe.sock.local_port();
    probe.sock.close();
    Serialdata plain = udp_record(port, 1);
    plain.mode = kNatNetMode;
    ASSERT_EQ(process.socket_set(5, plain), 0);
    Peer peer("127.0.0.1");
    peer.send(port, "plain");
    int n = 0;
    for (int i = 0; i < 400 && n <= 0; ++i) {
      n = process.socket_receive(5, buf, sizeof buf);
      if (n <= 0) ::usleep(5000);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(std::max(n, 0))), "plain");
    EXPECT_TRUE(server.heard().empty()) << "the controller process asks no NatNet server";
  }
  DevicePorts ports;
  ports.set_natnet_client(true);
  Serialdata in = udp_record(0, 1);
  in.mode = kNatNetMode;
  ASSERT_EQ(ports.socket_set(5, in), 0);
  ASSERT_TRUE(server.wait_heard(2));
  EXPECT_EQ(server.heard(), (std::vector<int>{0, 6})) << "connect, then a request for a frame";
  int n = 0;
  for (int i = 0; i < 400 && n <= 0; ++i) {
    server.send_frame();
    n = ports.socket_receive(5, buf, sizeof buf);
    if (n <= 0) ::usleep(5000);
  }
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "frame");
  // A server gone silent: the reads answer at once with nothing.
  server.stop_sending();
  while (ports.socket_receive(5, buf, sizeof buf) > 0) {
  }
  EXPECT_EQ(ports.socket_receive(5, buf, sizeof buf), 0);
}

// The "Data Input" slot in TRACAB mode also connects to the TRACAB server
// over TCP on the TRACAB port (a listener of this test's): the keep-alive
// byte goes over it, another mode or the slot's closing closes it, and a
// server that is not there leaves the slot open without it.
TEST(DevicePortsUdp, TheTracabModeConnectsToTheServerOverTcpAndTheSlotsClosingEndsIt) {
  root::msgring().reset();
  const auto log_text = [] {
    std::string all;
    char line[256];
    while (root::msgring_get(line, sizeof line) > 0) all += line;
    return all;
  };
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  DevicePorts ports;
  EXPECT_EQ(ports.tracab_port(), 49001);
  ports.set_tracab_port(ntohs(sa.sin_port));
  Peer probe("127.0.0.1");
  const std::uint16_t in_port = probe.sock.local_port();
  probe.sock.close();
  Serialdata in = udp_record(in_port, 1);
  in.mode = 7;
  ASSERT_EQ(ports.socket_set(5, in), 0);
  EXPECT_TRUE(ports.is_open(5));
  ASSERT_TRUE(ports.tracab_open());
  const int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  const std::uint8_t alive = 0x01;
  EXPECT_EQ(ports.tracab_send(&alive, 1), 1);
  std::uint8_t got[4] = {};
  ASSERT_EQ(::recv(conn, got, sizeof got, 0), 1);
  EXPECT_EQ(got[0], 0x01);
  EXPECT_NE(log_text().find(" Creating a TCP Connection to Tracab Worked"), std::string::npos);
  // Another mode on the slot: the connection ends (the server reads its end).
  in.mode = 1;
  ASSERT_EQ(ports.socket_set(5, in), 0);
  EXPECT_FALSE(ports.tracab_open());
  EXPECT_EQ(::recv(conn, got, sizeof got, 0), 0);
  EXPECT_EQ(ports.tracab_send(&alive, 1), -1);
  ::close(conn);
  // No server: the slot still opens, the connection is reported failed.
  ::close(server);
  in.mode = 7;
  ASSERT_EQ(ports.socket_set(5, in), 0);
  EXPECT_TRUE(ports.is_open(5));
  EXPECT_FALSE(ports.tracab_open());
  const std::string log = log_text();
  EXPECT_NE(log.find(" Tracab TCP Socket - port"), std::string::npos) << log;
  EXPECT_NE(log.find(" Creating a TCP Connection to Tracab Failed"), std::string::npos) << log;
  root::msgring().reset();
}

// The controller process names its machine in the log as a socket slot is
// set up; the core built into the operator program does not.
TEST(DevicePortsUdp, ASocketsSetUpReportsTheMachinesNameOnTheControllerProcess) {
  root::msgring().reset();
  const auto log_text = [] {
    std::string all;
    char line[256];
    while (root::msgring_get(line, sizeof line) > 0) all += line;
    return all;
  };
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  Peer peer("127.0.0.1");
  DevicePorts ports;
  Serialdata out = udp_record(peer.sock.local_port(), 2);
  ASSERT_EQ(ports.socket_set(4, out), 0);
  EXPECT_EQ(log_text().find("This machine is"), std::string::npos);
  ports.set_host_report(true);
  ASSERT_EQ(ports.socket_set(4, out), 0);
  const std::string log = log_text();
  EXPECT_NE(log.find(std::string("This machine is ") + name + "."), std::string::npos) << log;
  root::msgring().reset();
}

// The robot link's socket (slot 14) waits on its reads when its record's
// blocking flag asks it to and says which it is; without the flag, and on
// any other slot, a socket never waits.
TEST(DevicePortsUdp, TheRobotLinksBlockingFlagChoosesAWaitingSocketAndSaysSo) {
  struct Case {
    int slot;
    std::uint32_t flag;
    bool blocking;
    const char* line;
  };
  for (const Case& c : {Case{kRobotLinkSlot, 0, false, "R: Robot is NON blocking"},
                        Case{kRobotLinkSlot, 1, true, "R: Robot IS blocking"}, Case{5, 1, false, nullptr}}) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " flag " << c.flag);
    root::msgring().reset();
    Peer probe("127.0.0.1");
    const std::uint16_t port = probe.sock.local_port();
    probe.sock.close();
    DevicePorts ports;
    Serialdata in = udp_record(port, 1);
    in.words_56[kRobotBlockingWord] = c.flag;
    ASSERT_EQ(ports.socket_set(c.slot, in), 0);
    ASSERT_GE(in.handle, 0);
    EXPECT_EQ((::fcntl(in.handle, F_GETFL) & O_NONBLOCK) == 0, c.blocking);
    std::string log;
    char line[256];
    while (root::msgring_get(line, sizeof line) > 0) log += line;
    if (c.line != nullptr) {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Robot"), std::string::npos) << log;
    }
  }
  root::msgring().reset();
}

}  // namespace
// Pseudo-terminals force 8 bits without parity, so the framing is checked
// as the flags the port is set with.
TEST(DevicePortsFraming, ParityOneIsEvenAndTwoIsOdd) {
  struct Case {
    int data_bits, parity, stop_bits;
    tcflag_t want;
  };
  const Case cases[] = {
      {8, 0, 1, CS8},
      {7, 1, 1, CS7 | PARENB},
      {8, 2, 1, CS8 | PARENB | PARODD},
      {8, 0, 2, CS8 | CSTOPB},
      {9, 0, 0, CS8 | CSTOPB},
  };
  for (const Case& c : cases) {
    Serialdata r;
    r.data_bits = c.data_bits;
    r.parity = c.parity;
    r.stop_bits = c.stop_bits;
    EXPECT_EQ(line_framing_flags(r), static_cast<std::uint32_t>(c.want)) << c.data_bits << c.parity << c.stop_bits;
  }
}

}  // namespace tavix::hw
