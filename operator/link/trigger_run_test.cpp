// A job's output trigger in a run on the boards: a real Keldrun with its
// boards over UDP (a board peer of the test), the move downloaded as run
// preparation downloads it, gone to its start and shot. The trigger's output
// bit goes out in the trigger words of the board packets, on from frame 5
// to frame 15 of the 25-frame move.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <set>
#include <thread>

#include "common/blank.h"
#include "operator/jobs/job_state.h"
#include "operator/link/controller_boot.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "operator/link/move_download.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/core/testing/core_reset_test_support.h"
#include "root/core/tick/triggers.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/boards/board_net.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::link::testing {
namespace {

constexpr int kAxes = 2;

using tavix::testing::free_udp_port;

class TriggerRun : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    jobs::reset_job_state();
    reset_download_options();
    engine::reset_move_state(kAxes);
  }
  void TearDown() override {
    engine::reset_move_state();
    LinkTest::TearDown();
  }

  std::int16_t run_state() {
    std::int16_t s = -1;
    (void)ctl_get_run_state(&s);
    return s;
  }
  bool wait_state(std::int16_t want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (run_state() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void shoot(const std::function<void(TrigRecord&)>& set_trigger, std::vector<bool>& on, bool builtin = false);

  tavix::testing::TempDir dir;
  tavix::testing::BoardPeer board{"127.0.0.1", 0, "127.0.0.1", 0};
};

// Runs the 25-frame move on the Keldrun with its boards over UDP, trigger 0
// set up by `set_trigger`; the slot words of the boards' trigger packets
// sent during the shot, trigger 0's level in each (true: on).
void TriggerRun::shoot(const std::function<void(TrigRecord&)>& set_trigger, std::vector<bool>& on, bool builtin) {
  ASSERT_TRUE(board.ok());
  const std::string net = tavix::testing::board_net_for(board);
  const LinkSettings s = keldrun_process_settings(dir.path(), KELDRUN_PATH);
  if (builtin) {
    // The core built into the program, its boards pointed at the same peer.
    ASSERT_NO_FATAL_FAILURE(open_builtin_road(dir.path()));
    std::string error;
    ASSERT_TRUE(hw::parse_board_net(net, hw::installed_board_set()->net, error)) << error;
  } else {
    ::setenv("TAVIX_BOARD_NET", net.c_str(), 1);
    const bool opened = link_open(s);
    ::unsetenv("TAVIX_BOARD_NET");
    ASSERT_TRUE(opened);
  }

  // The boards over UDP, the RTC board booted, one board and the axes.
  ASSERT_EQ(ctl_set_hardware(1, 2), 0);
  tavix::testing::write_file(dir.file("rtc.btl"), std::string(64, 'R'));
  BootSettings boot;
  boot.home = dir.path().string();
  boot.fast_boot = false;
  boot.verbose = false;
  // The built-in core boots no boards of its own: its peer answers as booted.
  if (!builtin) {
    ASSERT_EQ(boot_axis_boards("rtc.btl", 0, 1, boot), 0);
  }
  ASSERT_EQ(ctl_start_system(1, kAxes), 0);
  for (int a = 0; a < kAxes; ++a) {
    const Axisdata ax = root::testing::run_axis(300.0f);
    ASSERT_EQ(ctl_send_axis_data(a, &ax), 0);
  }
  // No safety slot names an axis: the dummy axes have no board to report them.
  for (int slot = 0; slot < 8; ++slot) ASSERT_EQ(ctl_set_safety_param(slot, -1.0f), 0);
  ASSERT_EQ(ctl_engage_axes(20.0f), 0);

  // The job: a one-second move of 25 frames from frame 0, each axis a fifth
  // of a unit from where it stands; trigger 0 on from frame 5 to frame 15.
  for (int a = 0; a < kAxes; ++a) {
    engine::move_state().curves.fitted[static_cast<std::size_t>(a)] =
        root::cseg_new(0.0f, 1.0f, 200.0f, 1000.0f * static_cast<float>(a + 1), 0.0f, 0.0f);
  }
  jobs::job_state().job.set_f32(jobs::jobf::kMoveStart, 0.0f);
  jobs::job_state().job.set_f32(jobs::jobf::kMoveEnd, 25.0f);
  Movedata& m = engine::job_state().record;
  m.set_f32(0, 0.0f);    // start
  m.set_f32(4, 1.0f);    // end
  m.set_f32(8, 1.0f);    // 1 s move
  m.set_f32(16, 25.0f);  // fps
  m.set_f32(20, 25.0f);  // frame rate
  m.set_f32(48, 25.0f);  // move frames
  m.set_f32(472, 1.0f);  // go-to factor
  m.set_i32(556, 2);     // mimic granularity
  for (TrigRecord& t : storage::settings_state().config.triggers.records) {
    t.on_times.fill(blank_float());
    t.off_times.fill(blank_float());
    t.durations.fill(blank_float());
  }
  set_trigger(storage::settings_state().config.triggers.records[0]);
  ASSERT_EQ(ctl_download_move(0), 0);

  ASSERT_EQ(ctl_prepare_run(0), 0);
  ASSERT_TRUE(wait_state(3)) << "state " << run_state();
  ASSERT_EQ(ctl_goto_start(0), 0);
  ASSERT_TRUE(wait_state(4)) << "state " << run_state();
  board.clear();
  ASSERT_EQ(ctl_execute(), 0);
  // Shot to its end and post-rolled to a stop (the boards pace the ticks:
  // the shot may pass between two looks).
  std::vector<int> seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end && (seen.empty() || seen.back() != 1)) {
    const int state = run_state();
    if (seen.empty() || seen.back() != state) seen.push_back(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1);

  // Trigger 0's bit (cleared while the trigger is on) in every slot word the
  // boards were sent, in order.
  const std::uint16_t bit = root::trigger_bit(0);
  for (const BoardPacket& p : board.packets()) {
    if (p.code() != BC_TRIGGERS) continue;
    for (int k = 1; k <= 4; ++k) {
      for (const std::uint32_t w : {p.w[static_cast<std::size_t>(k)] & 0xFFFFu, p.w[static_cast<std::size_t>(k)] >> 16})
        on.push_back((w & bit) == 0);
    }
  }
  if (builtin) {
    close_builtin_road();
    root::testing::reset_whole_core();
  } else {
    ASSERT_NO_FATAL_FAILURE(end_keldrun_process(s));
  }
}

TEST_F(TriggerRun, AJobsTriggerSwitchesItsOutputDuringTheShot) {
  std::vector<bool> on;
  ASSERT_NO_FATAL_FAILURE(shoot(
      [](TrigRecord& t) {
        t.enabled = 1;
        t.on_times[0] = 5.0f;
        t.off_times[0] = 15.0f;
      },
      on));
  EXPECT_EQ(std::set<bool>(on.begin(), on.end()).size(), 2u) << "trigger 0 never switched";
}

// Set through the engine API's trigger table: on at frame 10, off at 12,
// on both roads (the core built into the program and a Keldrun process),
// their boards over UDP. Two frames of a 25-frame, one-second shot at 50
// ticks a second are four ticks, 64 slot words; the boards pace the ticks,
// so one tick either side. Switched off, the output never goes on.
TEST_F(TriggerRun, ATriggerSetThroughTheEngineApiIsOnForItsFramesAndNeverWhenOff) {
  bool first_case = true;
  for (const bool builtin : {true, false}) {
    for (const bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(builtin ? "built-in core" : "Keldrun") + (enabled ? ", on" : ", off"));
      if (!first_case) {
        TearDown();
        SetUp();
      }
      first_case = false;
      std::vector<bool> on;
      try {
        ASSERT_NO_FATAL_FAILURE(shoot(
          [enabled](TrigRecord&) {
            TrigRecord r{};
            r.enabled = enabled ? 1 : 0;
            r.on_times.fill(blank_float());
            r.off_times.fill(blank_float());
            r.on_times[0] = 10.0f;
            r.off_times[0] = 12.0f;
            ASSERT_EQ(tio_set_trigger_data(&r, 0), 1);
          },
          on, builtin));
      } catch (const ProgramExit& e) {
        std::string lines;
        for (const auto& [c, l] : log.lines) lines += l;
        FAIL() << "the link ended the program, code " << e.code << ":\n" << lines;
      }
      const auto active = std::count(on.begin(), on.end(), true);
      if (enabled) {
        EXPECT_GE(active, 48);
        EXPECT_LE(active, 80);
        // One stretch: on once, then off again.
        const auto first = std::find(on.begin(), on.end(), true);
        const auto after = std::find(first, on.end(), false);
        EXPECT_NE(after, on.end());
        EXPECT_EQ(std::find(after, on.end(), true), on.end());
      } else {
        EXPECT_EQ(active, 0);
      }
    }
  }
}

}  // namespace
}  // namespace tavix::link::testing
