// A real Keldrun process driving a Staubli robot through the simulated
// EtherCAT master it is started with: six CiA 402 drives on 127.0.0.3 answer
// its bus cycles. Selected as the remote robot on a robot rig, the drives'
// scaling read and operation enabled, the joint axes' demands start where
// the drives stand, a shot moves the drives along the demands with a new,
// interpolated target in each of the five bus cycles of a 20 ms tick, and a
// bus that falls silent in the shot loses the robot and stops the shot.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "platform/ethercat/sim_drives.h"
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
constexpr double kCountsPerDegree = 1000.0;  // the drives' scaling: 1000 revolutions over 1 increment

// The drives' start: each joint half a degree short of where the shot's
// curve begins (2 a degrees on axis a), in drive counts.
std::int32_t start_counts(int j) { return static_cast<std::int32_t>((2.0 * j - 0.5) * kCountsPerDegree); }

class KeldrunStaubli : public KeldrunRobotTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }
  // Drives at their start and a controller process pointed at them, both new.
  void start() {
    proc_.reset();
    drives_ = std::make_unique<ecat::DrivePeer>(0x7F000003u);
    ASSERT_NE(drives_->port(), 0);
    drives_->with_drives([](ecat::DriveSet& d) {
      for (int j = 0; j < kJoints; ++j) d.set_actual(j, start_counts(j));
      return 0;
    });
    const std::string bus = "127.0.0.3:" + std::to_string(drives_->port());
    ASSERT_NO_FATAL_FAILURE(start_process({"--ethercat", bus}));
  }
  std::int16_t robot_data(int code) { return ask(CMD_GET_ROBOT_DATA, static_cast<std::uint8_t>(0xE0 | code)).status; }
  std::int32_t drive_actual(int j) {
    return drives_->with_drives([j](ecat::DriveSet& d) { return d.actual(j); });
  }
  bool all_following() {
    return drives_->with_drives([](ecat::DriveSet& d) {
      for (int j = 0; j < kJoints; ++j) {
        if ((d.status(j) & 0x1000) == 0) return false;
      }
      return true;
    });
  }

  // A robot rig of six joint axes, the robot selected, engaged at 20 ms,
  // the drives' scaling read, every joint axis on and operation enabled; a
  // shot of `seconds`.
  void setup(float seconds) {
    ASSERT_NO_FATAL_FAILURE(set_up_joint_rig());
    ASSERT_NO_FATAL_FAILURE(select_robot_and_engage(1));
    ASSERT_EQ(robot_data(5), E_OK) << proc_->console();
    ASSERT_NO_FATAL_FAILURE(enable_joints());
    // The demands start where the drives stand; then operation is enabled.
    ASSERT_TRUE(wait_for([&] { return demand(5) == 9500 && demand(0) == -500; })) << proc_->console();
    ASSERT_EQ(robot_data(1), E_OK);
    ASSERT_TRUE(wait_for([&] { return all_following(); })) << proc_->console();
    ASSERT_NO_FATAL_FAILURE(load_shot(seconds, [](int a) { return testing::run_curve_block(a, 4); }));
  }
  std::size_t losses() { return console_count("R: Staubli robot lost"); }

  std::unique_ptr<ecat::DrivePeer> drives_;
};

TEST_F(KeldrunStaubli, AShotMovesTheDrivesAlongTheDemandsCycleByCycle) {
  bool clean = false;
  std::chrono::steady_clock::time_point run_start, run_end;
  for (int attempt = 0; attempt < 4 && !clean; ++attempt) {
    if (attempt > 0) {
      ASSERT_NO_FATAL_FAILURE(start());
    }
    ASSERT_NO_FATAL_FAILURE(setup(3.0f));
    const std::size_t lost_before = losses();
    if (!ready()) continue;
    ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
    int samples = 0;
    double worst = 0.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const int st = state();
      if (st != R_RUNN) {
        if (samples > 0 || st == R_STOP) break;
        continue;
      }
      if (samples == 0) run_start = std::chrono::steady_clock::now();
      for (std::int16_t a = 0; a < kJoints; ++a) {
        const std::int32_t before = demand(a);
        const double robot = drive_actual(a);  // drive counts are axis counts here
        const std::int32_t after = demand(a);
        const double low = std::min(before, after), high = std::max(before, after);
        worst = std::max(worst, std::max(low - robot, robot - high));
      }
      ++samples;
      run_end = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(wait_for([&] { return state() == R_STOP; })) << proc_->console();
    if (losses() != lost_before) continue;
    clean = true;
    EXPECT_GT(samples, 20);
    EXPECT_LT(worst, 2000.0) << proc_->console();
    // At rest the drives stand at the shot's end: 2 a + 12 (a + 1) degrees.
    EXPECT_TRUE(wait_for([&] {
      for (int a = 0; a < kJoints; ++a) {
        if (std::fabs(drive_actual(a) - (2000.0 * a + 12000.0 * (a + 1))) > 2.0) return false;
      }
      return true;
    })) << proc_->console();
  }
  ASSERT_TRUE(clean) << proc_->console();
  // The bus ran five cycles a tick, each with a target of its own: the
  // fastest joint's target changes from nearly every image to the next while
  // it moves, not once a tick.
  std::vector<ecat::DrivePeer::Image> shot;
  for (const auto& im : drives_->images()) {
    if (im.at >= run_start && im.at <= run_end) shot.push_back(im);
  }
  ASSERT_GT(shot.size(), 100u);
  const double seconds = std::chrono::duration<double>(shot.back().at - shot.front().at).count();
  const double per_tick = static_cast<double>(shot.size() - 1) / (seconds * 50.0);
  EXPECT_GT(per_tick, 3.5);
  EXPECT_LT(per_tick, 6.5);
  std::size_t changed = 0;
  for (std::size_t k = 1; k < shot.size(); ++k) changed += shot[k].target[5] != shot[k - 1].target[5] ? 1 : 0;
  EXPECT_GT(static_cast<double>(changed), 0.6 * static_cast<double>(shot.size())) << changed << " of " << shot.size();
  EXPECT_EQ(shot.back().control[0], 0x000B);
}

TEST_F(KeldrunStaubli, ABusThatFallsSilentInTheShotStopsIt) {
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
  drives_->set_silent(true);
  ASSERT_TRUE(wait_for([&] { return state() == R_STOP; }, 5)) << proc_->console();
  EXPECT_NE(proc_->console().find("W: The Staubli robot does not answer: the move is stopped"), std::string::npos)
      << proc_->console();
  EXPECT_NE(proc_->console().find("R: Staubli robot lost after 5 missed cycles"), std::string::npos);
  // The positions sent and read at the loss, for whoever reads the log.
  const std::string c = proc_->console();
  const std::size_t lost = c.find("R: Staubli robot lost after 5 missed cycles");
  EXPECT_NE(c.find("Tavix Pos Int ", lost), std::string::npos) << c.substr(lost, 600);
  EXPECT_NE(c.find("Robot Pos Int ", lost), std::string::npos);
  EXPECT_NE(c.find("St0 ", lost), std::string::npos);
}

// At a debugging log level (the move record's, above 4) selecting the robot
// reports what the master sees: the bus state and each drive's diagnosis;
// and every good input image of the engaged robot says so.
TEST_F(KeldrunStaubli, AtADebuggingLevelTheSelectionReportsTheBusAndEachDrive) {
  Movedata m{};
  m.set_i32(mvd::log_level, 5);
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc_->console();
  const std::int32_t axes = kJoints;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  drives_->with_drives([](ecat::DriveSet& d) {
    d.set_fault(4);
    return 0;
  });
  const std::int16_t staubli = 1;
  ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(static_cast<int>(ParamKind::Int16) | 3), &staubli,
                sizeof staubli).status, E_OK) << proc_->console();
  // The console reaches the test through a pipe: wait for the last drive's
  // report to have come through.
  const std::string last = "szSlaveName:\t\t Joint " + std::to_string(kJoints) + " drive \n";
  EXPECT_TRUE(wait_for([&] {
    const std::string now = proc_->console();
    const std::size_t at = now.find(last);
    return at != std::string::npos && now.find("reported\n", at) != std::string::npos;
  })) << proc_->console();
  const std::string c = proc_->console();
  const std::size_t test = c.find("--- Test Channel Functions ---");
  ASSERT_NE(test, std::string::npos) << c;
  EXPECT_NE(c.find("BUS State = 0x0000000", test), std::string::npos) << c;
  for (int h = 1; h <= kJoints; ++h) {
    const std::string name = "szSlaveName:\t\t Joint " + std::to_string(h) + " drive \n";
    const std::size_t at = c.find(name, test);
    ASSERT_NE(at, std::string::npos) << name << c;
    EXPECT_EQ(c.find(h == 5 ? "Emergency REPORTED\n" : "no Emergency reported\n", at), at + name.size()) << h;
  }
  EXPECT_LT(test, c.find("I: Connect to Staubli Robot over EtherCat Profi or Hilscher")) << c;
  const float tick_ms = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc_->console();
  EXPECT_TRUE(wait_for([&] { return proc_->console().find("Good packet after ") != std::string::npos; }))
      << proc_->console();
}

}  // namespace
}  // namespace tavix::root
