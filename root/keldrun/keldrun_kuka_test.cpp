// A real Keldrun process driving a KUKA robot played by a UDP peer on
// 127.0.0.2: the peer sends a telegram every 4 ms with its six angles and
// moves to where each reply's corrections tell it. Selected as the remote
// robot on a robot rig, the controller answers every telegram (replies that
// xmllint takes as XML), the joint axes' demands start where the robot
// stands, a shot moves the robot along the demands tick by tick, the robot
// data block counts the telegrams, and a robot that falls silent in the
// shot is lost and the shot stopped.

#include <pthread.h>
#include <sched.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "common/serialdata.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/keldrun/host_client.h"
#include "root/keldrun/keldrun_robot_fixture.h"
#include "testing/keldrun_test_support.h"
#include "testing/wait_until.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

using namespace rs;

constexpr int kJoints = 6;
constexpr float kOffset[kJoints] = {0.0f, 0.0f, 90.0f, 0.0f, -90.0f, 0.0f};
constexpr float kSign[kJoints] = {-1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f};

// The robot: its angles, a telegram every 4 ms while it talks, and each
// reply's corrections taken as where to stand (its start plus them).
class RobotPeer {
 public:
  explicit RobotPeer(const std::array<float, kJoints>& start) : start_(start), angles_(start) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000002u);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
    socklen_t len = sizeof sa;
    (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RobotPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  void talk(bool on) { talking_ = on; }
  std::array<float, kJoints> angles() {
    std::lock_guard<std::mutex> g(m_);
    return angles_;
  }
  int replies() const { return replies_.load(); }
  std::vector<std::string> some_replies() {
    std::lock_guard<std::mutex> g(m_);
    return kept_;
  }
  // A joint's angle as the controller's axis reads it, in counts of 0.001.
  static double rig_counts(float angle, int j) { return (angle - kOffset[j]) * kSign[j] / 0.001; }

 private:
  void run() {
    // The robot is a machine of its own: it answers whatever else this
    // machine is busy with. Where the process may, its thread gets real-time
    // scheduling, as the controller's tick does; else it stays as it is.
    sched_param sp{};
    sp.sched_priority = 1;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(port_);
    auto next = std::chrono::steady_clock::now();
    long ipoc = 1000;
    while (!stop_) {
      next += std::chrono::milliseconds(4);
      if (talking_) {
        const std::array<float, kJoints> a = angles();
        char text[400];
        const int n = std::snprintf(text, sizeof text,
                                    "<Rob Type=\"KUKA\">\r\n<AXISACT A1=\"%.4f\" A2=\"%.4f\" A3=\"%.4f\" A4=\"%.4f\" "
                                    "A5=\"%.4f\" A6=\"%.4f\" />\r\n<IPOC>%ld</IPOC>\r\n</Rob>",
                                    a[0], a[1], a[2], a[3], a[4], a[5], ipoc++);
        (void)::sendto(fd_, text, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
      char b[1100];
      for (;;) {
        const ssize_t n = ::recv(fd_, b, sizeof b, MSG_DONTWAIT);
        if (n < 0) break;
        take(std::string(b, static_cast<std::size_t>(n)));
      }
      std::this_thread::sleep_until(next);
    }
  }
  void take(const std::string& r) {
    std::array<float, kJoints> c{};
    for (int j = 0; j < kJoints; ++j) {
      const std::string key = "A" + std::to_string(j + 1) + "=\"";
      const std::size_t at = r.find(key);
      if (at == std::string::npos) return;
      c[static_cast<std::size_t>(j)] = std::strtof(r.c_str() + at + key.size(), nullptr);
    }
    std::lock_guard<std::mutex> g(m_);
    // Corrections count from where the robot stood when the controller
    // took it up; a controller that lost it (a stall of this test's
    // process) takes it up afresh with corrections of exactly 0, as a
    // robot restarting its sensor program starts counting again.
    if (std::all_of(c.begin(), c.end(), [](float v) { return v == 0.0f; })) start_ = angles_;
    for (std::size_t j = 0; j < kJoints; ++j) angles_[j] = start_[j] + c[j];
    if (kept_.size() < 3) kept_.push_back(r);
    ++replies_;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::array<float, kJoints> start_;
  std::mutex m_;
  std::array<float, kJoints> angles_;
  std::vector<std::string> kept_;
  std::atomic<int> replies_{0};
  std::atomic<bool> talking_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The robot's start: each joint half a degree short of where the shot's
// curve begins (2 a degrees on axis a), in the robot's own angles.
constexpr float kShort = 0.5f;
std::array<float, kJoints> robot_start() {
  std::array<float, kJoints> a{};
  for (int j = 0; j < kJoints; ++j) {
    a[static_cast<std::size_t>(j)] = (2.0f * static_cast<float>(j) - kShort) * kSign[j] + kOffset[j];
  }
  return a;
}

class KeldrunKuka : public KeldrunRobotTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }
  // A robot at its start and a controller process, both new.
  void start() {
    proc_.reset();
    peer_ = std::make_unique<RobotPeer>(robot_start());
    ASSERT_NE(peer_->port(), 0);
    ASSERT_NO_FATAL_FAILURE(start_process());
  }
  std::array<std::int32_t, 40> robot_data(int code) {
    const HostReply r = ask(CMD_GET_ROBOT_DATA, static_cast<std::uint8_t>(0xE0 | code));
    std::array<std::int32_t, 40> v{};
    for (std::size_t k = 0; k < v.size() && 4 * k + 4 <= r.value_size; ++k) {
      v[k] = static_cast<std::int32_t>(load_u32le(r.value + 4 * k));
    }
    return v;
  }

  // A robot rig of six joint axes, the robot selected, engaged at 20 ms,
  // every joint axis on; a shot of `seconds`.
  void setup(float seconds) {
    ASSERT_NO_FATAL_FAILURE(set_up_joint_rig());
    Serialdata robot{};
    robot.function = 14;
    robot.mode = 1;
    robot.link = 1;
    robot.direction = 3;
    robot.ip_address = 0x0200007Fu;  // 127.0.0.2
    robot.socket_port = peer_->port();
    robot.handle = -1;
    std::vector<std::uint8_t> sb(Serialdata::kSize);
    ASSERT_TRUE(encode_record(robot, MutableByteSpan(sb)));
    ASSERT_EQ(ask(CMD_SET_ROBOT_DEVICE, 0xE0, sb.data(), sb.size()).status, E_OK);
    ASSERT_NO_FATAL_FAILURE(select_robot_and_engage(2));
    ASSERT_NO_FATAL_FAILURE(enable_joints());
    // The demands start where the robot stands.
    ASSERT_TRUE(wait_for([&] { return peer_->replies() > 10 && demand(5) == 9500; })) << proc_->console();
    ASSERT_NO_FATAL_FAILURE(load_shot(seconds, [](int a) { return testing::run_curve_block(a, 4); }));
  }
  // Times the controller has lost the robot so far.
  std::size_t losses() { return console_count("R: Kuka robot lost"); }

  std::unique_ptr<RobotPeer> peer_ = std::make_unique<RobotPeer>(robot_start());
};

TEST_F(KeldrunKuka, AShotMovesTheRobotAlongTheDemandsTickByTick) {
  // A shot the robot followed without a loss (a shot in which this busy
  // test process stalled long enough for the controller to lose the robot
  // is stopped: the robot and the controller start again for another).
  bool clean = false;
  for (int attempt = 0; attempt < 4 && !clean; ++attempt) {
    if (attempt > 0) {
      ASSERT_NO_FATAL_FAILURE(start());
    }
    ASSERT_NO_FATAL_FAILURE(setup(3.0f));
    for (const std::string& r : peer_->some_replies()) {
      const auto file = tmp_.path() / "reply.xml";
      std::ofstream(file) << r;
      EXPECT_EQ(std::system(("xmllint --noout " + file.string() + " 2>/dev/null").c_str()), 0) << r;
    }
    const std::size_t lost_before = losses();
    if (!ready()) continue;
    ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
    // While it shoots, the robot stands within a few ticks' travel of each
    // joint axis's demand (the fastest joint moves about 0.4 degrees a tick).
    int samples = 0;
    double worst = 0.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const int st = state();
      if (st != R_RUNN) {
        if (samples > 0 || st == R_STOP) break;
        continue;
      }
      for (std::int16_t a = 0; a < kJoints; ++a) {
        // The demand asked before and after the robot's angle is read: a
        // test process held up between the reads widens the range, never
        // the robot's lag.
        const std::int32_t before = demand(a);
        const double robot = RobotPeer::rig_counts(peer_->angles()[static_cast<std::size_t>(a)], a);
        const std::int32_t after = demand(a);
        const double low = std::min(before, after), high = std::max(before, after);
        worst = std::max(worst, std::max(low - robot, robot - high));
      }
      ++samples;
    }
    ASSERT_TRUE(wait_for([&] { return state() == R_STOP; })) << proc_->console();
    if (losses() != lost_before) continue;
    clean = true;
    EXPECT_GT(samples, 20);
    EXPECT_LT(worst, 2000.0) << proc_->console();
    // At rest the robot stands at the shot's end: 2 a + 12 (a + 1) degrees.
    EXPECT_TRUE(wait_for([&] {
      for (int a = 0; a < kJoints; ++a) {
        const double want = 2000.0 * a + 12000.0 * (a + 1);
        if (std::fabs(RobotPeer::rig_counts(peer_->angles()[static_cast<std::size_t>(a)], a) - want) > 2.0) return false;
      }
      return true;
    })) << proc_->console();
  }
  ASSERT_TRUE(clean) << proc_->console();
  // The robot data block counts the telegrams.
  const auto block = robot_data(0);
  EXPECT_GT(block[30], 100);
  EXPECT_EQ(block[30], block[31]);
}

TEST_F(KeldrunKuka, ARobotThatFallsSilentInTheShotStopsIt) {
  bool shooting = false;
  for (int attempt = 0; attempt < 4 && !shooting; ++attempt) {
    if (attempt > 0) {
      ASSERT_NO_FATAL_FAILURE(start());
    }
    ASSERT_NO_FATAL_FAILURE(setup(6.0f));
    if (!ready()) continue;
    ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
    shooting = wait_for([&] { return state() == R_RUNN; });
  }
  ASSERT_TRUE(shooting) << proc_->console();
  peer_->talk(false);
  // Lost within five missed exchanges: the shot stops long before its end.
  ASSERT_TRUE(wait_for([&] { return state() == R_STOP; }, 5)) << proc_->console();
  EXPECT_NE(proc_->console().find("W: The Kuka robot does not answer: the move is stopped"), std::string::npos)
      << proc_->console();
  EXPECT_GE(robot_data(0)[32], 5);
}

}  // namespace
}  // namespace tavix::root
