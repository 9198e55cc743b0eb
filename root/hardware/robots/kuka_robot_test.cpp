// The KUKA robot link: the telegram reader and the reply (byte for byte),
// the angles taken into a robot rig's joint axes and the corrections the
// demands give, the exchange with a real UDP peer on the loopback addresses
// (a stranger's telegram dropped, a silent robot lost and found again), the
// tick's wait, the robot data block and the stop of a run whose robot is
// lost.

#include "root/hardware/robots/kuka_robot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "platform/rtk/console.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/robots/kuka_telegram.h"

namespace tavix::hw {
namespace {

std::string telegram(const std::array<float, 6>& a, const std::string& ipoc = "4208228") {
  char line[256];
  std::snprintf(line, sizeof line, "<AXISACT A1=\"%g\" A2=\"%g\" A3=\"%g\" A4=\"%g\" A5=\"%g\" A6=\"%g\" />\r\n",
                static_cast<double>(a[0]), static_cast<double>(a[1]), static_cast<double>(a[2]),
                static_cast<double>(a[3]), static_cast<double>(a[4]), static_cast<double>(a[5]));
  std::string t = "<Rob Type=\"KUKA\">\r\n<RIst X=\"1.0\" Y=\"2.0\" />\r\n";
  t += line;
  if (!ipoc.empty()) t += "<IPOC>" + ipoc + "</IPOC>\r\n";
  return t + "</Rob>";
}

TEST(KukaTelegram, ReadsTheSixAnglesAndTheIpocWhateverTheAttributesAreCalled) {
  struct Case {
    const char* name;
    std::string text;
    int values;
    std::array<float, 6> degrees;
    const char* ipoc;  // nullptr: none
  };
  const std::string long_ipoc(80, '7');
  const std::vector<Case> cases = {
      {"whole", telegram({10.5f, -80.25f, 100.0f, 0.0f, -45.0f, 3.0f}), 6, {10.5f, -80.25f, 100.0f, 0.0f, -45.0f, 3.0f},
       "4208228"},
      {"other names", "<AXISACT X=\"1\" Y=\"2\" Z=\"3\" P=\"4\" Q=\"5\" R=\"6\"/>\n<IPOC>9</IPOC>", 6, {1, 2, 3, 4, 5, 6}, "9"},
      // Empty pieces between adjacent quotes are skipped: the attribute
      // after an empty value gives the next "value", which is no number.
      {"empty value", "AXISACT A1=\"\" A2=\"7\" A3=\"8\" A4=\"9\" A5=\"10\" A6=\"11\" A7=\"12\"\n", 6, {0, 0, 0, 0, 0, 0}, nullptr},
      {"no number", "AXISACT A1=\"abc\" A2=\"2\" A3=\"3\" A4=\"4\" A5=\"5\" A6=\"6\"\n", 6, {0, 2, 3, 4, 5, 6}, nullptr},
      {"fewer than six", "AXISACT A1=\"1\" A2=\"2\"\nA3=\"3\" A4=\"4\" A5=\"5\" A6=\"6\"", 2, {1, 2, 0, 0, 0, 0}, nullptr},
      {"no AXISACT", "<IPOC>12</IPOC>", 0, {}, "12"},
      {"not finite", "AXISACT A1=\"nan\" A2=\"2\" A3=\"3\" A4=\"4\" A5=\"5\" A6=\"6\"\n", 0, {}, nullptr},
      {"ipoc cut at 63", "<IPOC>" + long_ipoc, 0, {}, nullptr},
      {"ipoc without end", "<IPOC>55", 0, {}, "55"},
  };
  for (const Case& c : cases) {
    const KukaTelegram t = kuka_read_telegram(c.text.data(), c.text.size());
    EXPECT_EQ(t.values, c.values) << c.name;
    for (int j = 0; j < c.values; ++j) EXPECT_FLOAT_EQ(t.degrees[static_cast<std::size_t>(j)], c.degrees[static_cast<std::size_t>(j)]) << c.name << " " << j;
    if (std::string(c.name) == "ipoc cut at 63") {
      EXPECT_EQ(std::string(t.ipoc.data()), long_ipoc.substr(0, 63));
    } else if (c.ipoc != nullptr) {
      EXPECT_TRUE(t.has_ipoc) << c.name;
      EXPECT_STREQ(t.ipoc.data(), c.ipoc) << c.name;
    } else {
      EXPECT_FALSE(t.has_ipoc) << c.name;
    }
  }
  // The text is read only as far as it came: a cut telegram has no IPOC.
  const std::string whole = telegram({1, 2, 3, 4, 5, 6});
  const KukaTelegram cut = kuka_read_telegram(whole.data(), whole.find("<IPOC>") + 3);
  EXPECT_EQ(cut.values, 6);
  EXPECT_FALSE(cut.has_ipoc);
}

TEST(KukaTelegram, TheReplyIsTheFourLinesByteForByte) {
  char out[1000];
  const std::size_t n = kuka_build_reply(out, sizeof out, {0.0f, -1.5f, 0.25f, 123.456789f, -0.0000004f, 0.0f}, "4208228");
  EXPECT_EQ(std::string(out, n),
            "<Sen Type=\"ImFree\">\r\n"
            "<AKorr A1=\"0.000000\" A2=\"-1.500000\" A3=\"0.250000\" A4=\"123.456787\" A5=\"-0.000000\" A6=\"0.000000\" />\r\n"
            "<IPOC>4208228</IPOC>\r\n"
            "</Sen>");
  // A buffer too small for it gives nothing rather than half a reply.
  EXPECT_EQ(kuka_build_reply(out, 40, {}, "1"), 0u);
  // A correction that is no number goes out as none.
  const std::size_t m = kuka_build_reply(out, sizeof out, {std::nanf(""), 0, 0, 0, 0, 0}, "");
  EXPECT_NE(std::string(out, m).find("A1=\"0.000000\""), std::string::npos);
}

// A core with a robot rig: joints 1..6 on axes 0..5, 0.001 degrees a count.
class KukaRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtk::set_console_sink([](std::string_view) {});
    s.reset();
    s.start_system(6, 1);
    s.rec.rig.set_i32(rig::kModel, 11);
    const std::array<std::size_t, 6> fields{rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                                            rig::kAxisPan,    rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t j = 0; j < 6; ++j) s.rec.rig.set_i32(fields[j], static_cast<std::int32_t>(j));
    for (auto& a : s.axes.axis) a.display_scale = 0.001f;
    for (int a = 0; a < 6; ++a) ASSERT_EQ(robot.robot_axis_switch(s, 1, a), 1);
  }
  void TearDown() override {
    robot.reset();
    ports.close_all();
    rtk::set_console_sink({});
  }
  void take(const std::string& t) { robot.kuka_take_telegram(t.data(), t.size()); }
  std::string reply() {
    char out[1000];
    return std::string(out, robot.kuka_build_reply(out, sizeof out));
  }
  // The correction for joint j (1..6) in a reply.
  static float correction(const std::string& r, int j) {
    const std::string key = "A" + std::to_string(j) + "=\"";
    const std::size_t at = r.find(key, r.find("<AKorr"));
    return at == std::string::npos ? std::nanf("") : std::stof(r.substr(at + key.size()));
  }

  root::CoreState s;
  DevicePorts ports;
  rtk::MonotonicClock clock;
  KukaRobot robot{ports, clock};
};

TEST_F(KukaRobotTest, TheFirstTelegramSetsTheStartAndTheDemandsGiveTheCorrections) {
  // Axis 3 (the elbow) at 100 degrees: its joint axis reads (100 - 90) x -1.
  take(telegram({0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(correction(reply(), 3), 0.0f);
  robot.tick_step(s);
  EXPECT_EQ(s.axes.act(2), -10000);
  EXPECT_EQ(s.axes.cmd(2), -10000);  // the robot was found: the demand follows it
  EXPECT_EQ(s.axes.state_word[2] & 1, 1);
  const std::string r0 = reply();
  EXPECT_NE(r0.find("A3=\"0.000000\""), std::string::npos) << r0;
  // Every joint's axis demand moves; the corrections are the angles the
  // demands stand for less the robot's angles at the first telegram.
  const std::array<std::int32_t, 6> demand{1000, -2000, -20000, 4000, 5000, -6000};
  for (int a = 0; a < 6; ++a) s.axes.cmd(a) = demand[static_cast<std::size_t>(a)];
  take(telegram({0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f}, "8"));
  robot.tick_step(s);
  EXPECT_EQ(s.axes.state_word[2] & 1, 1);
  for (int a = 0; a < 6; ++a) EXPECT_EQ(s.axes.cmd(a), demand[static_cast<std::size_t>(a)]) << a;
  const std::string r = reply();
  // (Joint 5 started at 0, which is 90 degrees from its zero.)
  const std::array<float, 6> want{-1.0f, 2.0f, 10.0f, 4.0f, -95.0f, -6.0f};
  for (int j = 1; j <= 6; ++j) EXPECT_NEAR(correction(r, j), want[static_cast<std::size_t>(j - 1)], 1e-4) << j << r;
  EXPECT_NE(r.find("<IPOC>8</IPOC>"), std::string::npos);
  // A telegram without an IPOC is answered with the last one; one without
  // AXISACT feeds nothing back.
  take("<Rob><Nothing/></Rob>");
  EXPECT_NE(reply().find("<IPOC>8</IPOC>"), std::string::npos);
  s.axes.act(2) = 77;
  robot.tick_step(s);
  EXPECT_EQ(s.axes.act(2), 77);
}

TEST_F(KukaRobotTest, AJointWhoseAxisIsOffStaysWhereTheRobotIsAndItsDemandFollows) {
  take(telegram({10.0f, 20.0f, 90.0f, 0.0f, -90.0f, 0.0f}));
  robot.tick_step(s);
  ASSERT_EQ(robot.robot_axis_switch(s, 0, 1), 0);
  EXPECT_EQ(robot.robot_axis_switch(s, 1, 6), -1);  // no joint of the rig
  take(telegram({10.0f, 25.0f, 90.0f, 0.0f, -90.0f, 0.0f}));
  robot.tick_step(s);
  EXPECT_EQ(s.axes.cmd(1), -25000);
  EXPECT_EQ(s.axes.state_word[1] & 1, 0);
  EXPECT_NEAR(correction(reply(), 2), 5.0f, 1e-4);  // where it stands now: 25 less the 20 it started from
  // A rig that is no robot rig has no joints: nothing is read into its axes.
  s.rec.rig.set_i32(rig::kModel, 3);
  s.axes.act(0) = 5;
  take(telegram({30.0f, 25.0f, 90.0f, 0.0f, -90.0f, 0.0f}));
  robot.tick_step(s);
  EXPECT_EQ(s.axes.act(0), 5);
}

// A robot peer on 127.0.0.2 at the port the controller listens on at 127.0.0.1.
class KukaExchange : public KukaRobotTest {
 protected:
  void SetUp() override {
    KukaRobotTest::SetUp();
    peer_ = bound(0x7F000002u, 0);
    ASSERT_GE(peer_, 0);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(peer_, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    port_ = ntohs(sa.sin_port);
    Serialdata rec{};
    rec.ip_address = 0x0200007Fu;  // 127.0.0.2, first number lowest
    rec.socket_port = port_;
    ASSERT_EQ(robot.open(rec, false), 0);
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
    KukaRobotTest::TearDown();
  }
  static int bound(std::uint32_t addr, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(addr);
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  void send_from(int fd, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(port_);
    ASSERT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(text.size()));
  }
  // The reply that came within a generous time ("" none).
  std::string answer(int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char b[2048];
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::recv(peer_, b, sizeof b, MSG_DONTWAIT);
      if (n >= 0) return std::string(b, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "";
  }
  // Exchanges until one answers (the datagram may take a moment to arrive).
  bool exchange_answered() {
    for (int k = 0; k < 200; ++k) {
      if (robot.kuka_exchange()) return true;
    }
    return false;
  }

  int peer_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(KukaExchange, ATelegramIsAnsweredWithItsIpocAndAStrangersIsDropped) {
  send_from(peer_, telegram({0, 0, 100, 0, 0, 0}, "1001"));
  ASSERT_TRUE(exchange_answered());
  const std::string r = answer();
  EXPECT_EQ(r.rfind("<Sen Type=\"ImFree\">\r\n<AKorr A1=\"0.000000\"", 0), 0u) << r;
  EXPECT_NE(r.find("<IPOC>1001</IPOC>\r\n</Sen>"), std::string::npos) << r;
  EXPECT_EQ(r.substr(r.size() - 6), "</Sen>");
  EXPECT_EQ(robot.telegrams(), 1);
  EXPECT_FALSE(robot.lost());
  // The same telegram from another address is never answered.
  const int stranger = bound(0x7F000003u, 0);
  ASSERT_GE(stranger, 0);
  send_from(stranger, telegram({50, 50, 50, 50, 50, 50}, "666"));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(robot.kuka_exchange());
  ::close(stranger);
  EXPECT_EQ(answer(200), "");
  EXPECT_EQ(robot.telegrams(), 1);
  EXPECT_GE(ports.dropped(kRobotSlot), 1u);
}

TEST_F(KukaExchange, FiveSilentExchangesLoseTheRobotAndTheNextTelegramStartsAfresh) {
  send_from(peer_, telegram({0, 0, 100, 0, 0, 0}));
  ASSERT_TRUE(exchange_answered());
  (void)answer();
  robot.tick_step(s);
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(robot.kuka_exchange());
  EXPECT_FALSE(robot.lost());
  EXPECT_FALSE(robot.kuka_exchange());
  EXPECT_TRUE(robot.lost());
  // Found again at another angle: that is its new start.
  send_from(peer_, telegram({0, 0, 120, 0, 0, 0}));
  ASSERT_TRUE(exchange_answered());
  EXPECT_NE(answer().find("A3=\"0.000000\""), std::string::npos);
  EXPECT_FALSE(robot.lost());
  robot.tick_step(s);
  EXPECT_EQ(s.axes.cmd(2), -30000);
}

TEST_F(KukaExchange, TheTickWaitCountsTheAnsweredTelegramsAndASilentOneIsAMiss) {
  ASSERT_TRUE(robot.start_thread());
  ASSERT_TRUE(robot.start_thread());  // selected again: still one thread
  for (int k = 0; k < 3; ++k) send_from(peer_, telegram({0, 0, 90, 0, 0, 0}, std::to_string(k)));
  int got = 0;
  for (int k = 0; k < 500 && got < 3; ++k) got += robot.kuka_tickwait();
  EXPECT_EQ(got, 3);
  robot.stop_thread();
  const int before = robot.misses();
  EXPECT_EQ(robot.kuka_tickwait(), 0);
  EXPECT_EQ(robot.misses(), before + 1);
  // The data block: the counters the panel shows.
  std::array<std::uint8_t, 160> block{};
  robot.robot_data(0, block, s.timing);
  EXPECT_EQ(static_cast<std::int32_t>(load_u32le(block.data() + 4 * kukadata::kCounter1)), 3);
  EXPECT_EQ(static_cast<std::int32_t>(load_u32le(block.data() + 4 * kukadata::kCounter2)), 3);
  EXPECT_EQ(static_cast<std::int32_t>(load_u32le(block.data() + 4 * kukadata::kMisses)), robot.misses());
  robot.robot_data(1, block, s.timing);  // clears the counts
  EXPECT_EQ(load_u32le(block.data() + 4 * kukadata::kCounter1), 0u);
  EXPECT_EQ(load_u32le(block.data() + 4 * kukadata::kMisses), 0u);
}

// The data command's dumps (codes 2 and 3): the UDP robot's own for robot
// type 2; for any other type the packet-time dump, one line a telegram of
// the history, oldest first, then the tick count and the ring index.
TEST_F(KukaExchange, TheDumpsFollowTheRobotType) {
  std::string console;
  rtk::set_console_sink([&](std::string_view t) { console += t; });
  for (int k = 0; k < 2; ++k) {
    send_from(peer_, telegram({0, 0, 90, 0, 0, 0}, std::to_string(k)));
    ASSERT_TRUE(exchange_answered());
  }
  std::array<std::uint8_t, 160> block{};
  s.timing.test_ticks = 17;
  struct Case {
    int type, code;
    const char* first;  // the first line
    const char* last;   // the last line
    std::size_t lines;
  };
  const Case cases[] = {
      {0, 2, "Pkt 3 DC ", "Test Ticks 17 recposptr 2\n", 201},
      {1, 3, "Pkt 3 DC ", "Test Ticks 17 recposptr 2\n", 201},
      {2, 2, "003 Bytes ", "Robot Alive 2 Robot Fails  0  Robot is 0\n", 202},
      {2, 3, "001 Sema1 ", "Robot Alive 2 Robot Fails  0  Robot is 0\n", 122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.code));
    console.clear();
    s.timing.robot_type = c.type;
    robot.robot_data(c.code, block, s.timing);
    EXPECT_EQ(console.rfind(c.first, 0), 0u) << console.substr(0, 200);
    EXPECT_EQ(static_cast<std::size_t>(std::count(console.begin(), console.end(), '\n')), c.lines);
    const std::string tail = console.substr(console.rfind('\n', console.size() - 2) + 1);
    EXPECT_EQ(tail, c.last);
  }
  // The packet-time lines: the newest telegram's ask time in seconds and its
  // gap after the one before.
  console.clear();
  s.timing.robot_type = 0;
  robot.robot_data(2, block, s.timing);
  const std::size_t at = console.find("Pkt 2 DC ");
  ASSERT_NE(at, std::string::npos);
  double dc = -1, delay = -1;
  int delta = -1;
  ASSERT_EQ(std::sscanf(console.c_str() + at, "Pkt 2 DC %lf Delay %lf  Delta %d \n", &dc, &delay, &delta), 3);
  EXPECT_GT(dc, 0.0);
  EXPECT_GE(delay, 0.0);
  EXPECT_LT(delay, dc);
  EXPECT_GT(delta, 0);
  rtk::set_console_sink([](std::string_view) {});
}

TEST_F(KukaRobotTest, ARunWhoseRobotIsLostIsStoppedOnce) {
  static int stops = 0;
  stops = 0;
  robot.stop_move = [] { ++stops; };
  s.run.r_runstate = 7;  // shooting
  robot.tick_step(s);    // never heard from: lost from the start
  robot.tick_step(s);
  EXPECT_EQ(stops, 1);
  // Found, then five ticks without a telegram: lost again, and the run
  // is stopped again; an idle rig has nothing to stop.
  take(telegram({0, 0, 90, 0, 0, 0}));
  robot.tick_step(s);
  EXPECT_EQ(stops, 1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(robot.kuka_tickwait(), 0);
  EXPECT_TRUE(robot.lost());
  robot.tick_step(s);
  EXPECT_EQ(stops, 2);
  s.run.r_runstate = 1;
  take(telegram({0, 0, 90, 0, 0, 0}));
  robot.tick_step(s);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(robot.kuka_tickwait(), 0);
  robot.tick_step(s);
  EXPECT_EQ(stops, 2);
  // A robot that drives none of the rig's axes stops nothing.
  s.rec.rig.set_i32(rig::kModel, 3);
  s.run.r_runstate = 7;
  robot.tick_step(s);
  EXPECT_EQ(stops, 2);
}

}  // namespace
}  // namespace tavix::hw
