// The run operations from the operator's side against a real controller: a
// Keldrun process over its mailboxes and the core built into this program.
// Four dummy axes engaged at 20 ms, curves and a move record downloaded;
// then run forward (prepared by the test's stand-in for run control), go to
// the start, shoot to the end, run backward, go to the start again, shoot
// and stop with the stop button, each run state read back from the
// controller as the run monitor reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/host_packet.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/jobs/job_state.h"
#include "root/builtin/builtin_core.h"
#include "root/core/state/controller_log.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/commands/system_start.h"
#include "root/hardware/host/board_host.h"
#include "operator/link/builtin_core.h"
#include "operator/link/keldrun_process_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

using namespace root::rs;

constexpr int kAxes = 4;

// A one-second move of 25 frames; `backward` runs it from its end.
Movedata run_record(bool backward) {
  Movedata m{};
  m.set_f32(0, backward ? 1.0f : 0.0f);  // start
  m.set_f32(4, backward ? 0.0f : 1.0f);  // end
  m.set_f32(8, 1.0f);                    // seconds
  m.set_f32(16, 25.0f);                  // fps
  m.set_f32(20, 25.0f);                  // frame rate
  m.set_f32(48, 25.0f);                  // move frames
  m.set_i32(556, 2);
  m.set_f32(472, 1.0f);                  // go-to factor
  return m;
}

class RunOpsProcess : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    jobs::reset_job_state();
    reset_run_state_vars();
    reset_run_ops();
    RunOpsServices& s = run_ops_services();
    // The test stands in for run control: the move record of the run's
    // direction goes to the controller, which prepares the run.
    s.run_move = [this](int kind) {
      // A controller still armed is stopped and disarmed first.
      (void)wait_stopped();
      Movedata m = run_record(kind == 1);
      std::uint16_t st = ctl_send_move_data(&m);
      if (st == 0) st = ctl_prepare_run(0);
      if (st == 0) set_job_status(1);
      runs.push_back(kind);
      return static_cast<int>(st);
    };
    s.start_status_timer = [] {};
  }

  void start_controller() {
    ASSERT_EQ(ctl_start_system(1, kAxes), 0);
    for (int a = 0; a < kAxes; ++a) {
      Axisdata r = root::testing::run_axis();
      ASSERT_EQ(ctl_send_axis_data(a, &r), 0) << a;
    }
    ASSERT_EQ(ctl_engage_axes(20.0f), 0);
    for (int a = 0; a < kAxes; ++a) {
      const root::CsegChain chain = root::testing::run_curve_chain(a, 8);
      ASSERT_EQ(ctl_send_curve_segments(LIST_AXIS_MOVE, a, chain.get()), 0) << a;
    }
  }

  // Reads the run state as the monitor does, keeping it as the last one,
  // until it is one of `want` (or ten seconds pass); the states seen on the way.
  std::vector<int> poll_until(std::initializer_list<int> want) {
    std::vector<int> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::int16_t state = -1;
      if (ctl_get_run_state(&state) == 0) {
        run_state_vars().last_run_state = state;
        if (seen.empty() || seen.back() != state) seen.push_back(state);
        if (std::find(want.begin(), want.end(), state) != want.end()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }
  std::vector<int> poll_until(int want) { return poll_until({want}); }

  void expect_reaches(int want) {
    const std::vector<int> seen = poll_until(want);
    EXPECT_EQ(seen.back(), want) << ::testing::PrintToString(seen);
  }

  static bool saw(const std::vector<int>& seen, int state) {
    return std::find(seen.begin(), seen.end(), state) != seen.end();
  }

  // Polls until the controller is ready to go to or to shoot; when it must
  // go to the start first, the go/goto/shoot button sends it there.
  void until_ready_to_shoot() {
    const std::vector<int> seen = poll_until({R_GRDY, R_RRDY});
    ASSERT_FALSE(seen.empty());
    if (seen.back() == R_GRDY) {
      fgs_button();
      EXPECT_EQ(job_run_status(), 4);
      expect_reaches(R_RRDY);
    }
    EXPECT_EQ(run_state_vars().last_run_state, R_RRDY) << ::testing::PrintToString(seen);
  }

  // The whole sequence from the operator's side.
  void run_the_operations() {
    // Forward: prepared and ready to go to the start.
    EXPECT_EQ(run_forward(), 0);
    expect_reaches(R_GRDY);
    // Go to the start: the controller goes there and is ready to shoot.
    EXPECT_EQ(run_goto(), 0);
    EXPECT_EQ(job_run_status(), 4);
    expect_reaches(R_RRDY);
    // Shoot: the move runs and post-rolls to a stop.
    EXPECT_EQ(shoot(), 0);
    EXPECT_EQ(job_run_status(), 1);
    const std::vector<int> shot = poll_until(R_STOP);
    EXPECT_EQ(shot.back(), R_STOP);
    EXPECT_TRUE(saw(shot, R_RUNN)) << ::testing::PrintToString(shot);

    // The go/goto/shoot button: stopped at the end of the move it runs
    // forward again, then goes to the start, then shoots.
    set_job_status(0);
    set_job_run_status(0);
    fgs_button();
    expect_reaches(R_GRDY);
    fgs_button();
    EXPECT_EQ(job_run_status(), 4);
    expect_reaches(R_RRDY);
    fgs_button();
    EXPECT_EQ(job_run_status(), 1);
    expect_reaches(R_RUNN);
    // The stop button while shooting: the job keeps its run and marks the
    // stop while shooting; the controller comes to rest.
    EXPECT_EQ(stop_button(), 0);
    EXPECT_EQ(job_status(), 1);
    EXPECT_EQ(job_run_status(), 3);
    expect_reaches(R_STOP);

    // Backward from where the stop left the rig, shot to its end.
    set_job_status(0);
    set_job_run_status(0);
    EXPECT_EQ(run_backward(), 0);
    until_ready_to_shoot();
    EXPECT_EQ(shoot(), 0);
    const std::vector<int> back = poll_until(R_STOP);
    EXPECT_EQ(back.back(), R_STOP);
    EXPECT_TRUE(saw(back, R_RUNN)) << ::testing::PrintToString(back);
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 1}));
  }

  std::vector<int> runs;
};

TEST_F(RunOpsProcess, AgainstAKeldrunProcess) {
  tavix::testing::TempDir dir;
  const LinkSettings s = testing::keldrun_process_settings(dir.path(), KELDRUN_PATH);
  ASSERT_TRUE(link_open(s));
  start_controller();
  run_the_operations();

  ASSERT_NO_FATAL_FAILURE(testing::end_keldrun_process(s));
}

TEST_F(RunOpsProcess, AgainstTheBuiltinCore) {
  tavix::testing::TempDir home;
  builtin::install_builtin_core(home.path().string());
  set_builtin_started([] { builtin::builtin_core_started(); });
  LinkSettings b;
  b.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(b));
  start_controller();
  run_the_operations();
  set_builtin_started({});
  builtin::stop_builtin_core();
}

}  // namespace
}  // namespace tavix::link
