// Runs started from the operator side and followed by the run monitor to
// their end, against a real Keldrun process over its mailboxes and against
// the controller core built into this program: four dummy axes engaged at
// 20 ms, a one-second move downloaded, gone to its start, shot and
// post-rolled to a stop; then run back from its end, and shot again and
// stopped by the operator midway. The monitor's states, texts and buttons
// are taken as it shows them and checked against the run-button table, and
// its timer must be stopped at the end of each.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/movedata.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/engine_api.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/run_monitor_test_support.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

constexpr int kAxes = 4;

Movedata one_second_move() {
  Movedata m{};
  m.set_f32(0, 0.0f);     // start
  m.set_f32(4, 1.0f);     // end
  m.set_f32(8, 1.0f);     // 1 s move
  m.set_f32(16, 25.0f);   // fps
  m.set_f32(20, 25.0f);   // frame rate
  m.set_f32(48, 25.0f);   // move frames
  m.set_f32(472, 1.0f);   // go-to factor
  m.set_i32(556, 2);      // mimic granularity
  return m;
}

struct Shown {
  int status;
  std::string text;
  RunButtons buttons;
};

// The run-button table: SHOOT while ready to shoot or running, GOTO while
// ready to go to or going there, FWD RUN otherwise.
RunButtons table_row(int status) {
  switch (status) {
    case 4: case 6: case 7: case 8: case 46: case 23: case 56: return {true, false, false};
    case 3: case 5: case 34: case 35: return {false, true, false};
    default: return {false, false, true};
  }
}

class MonitorRoads : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    reset_curve_lists();
    watch_ = watch_run_display([this](const RunDisplay& d) {
      if (shown.empty() || shown.back().status != d.status || shown.back().buttons != d.buttons) {
        shown.push_back({d.status, d.status_text, d.buttons});
      }
    });
  }
  void TearDown() override {
    unwatch_run_display(watch_);
    reset_curve_lists();
    MonitorTest::TearDown();
  }

  i16 run_state() {
    i16 s = -1;
    (void)ctl_get_run_state(&s);
    return s;
  }
  bool wait_state(i16 want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (run_state() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Everything up to a controller ready to go to the start of the move.
  void prepare() {
    ASSERT_EQ(ctl_start_system(1, kAxes), 0);
    for (int a = 0; a < kAxes; ++a) {
      const Axisdata ax = root::testing::run_axis(300.0f);
      ASSERT_EQ(ctl_send_axis_data(a, &ax), 0);
    }
    ASSERT_EQ(ctl_engage_axes(20.0f), 0);
    for (int a = 0; a < kAxes; ++a) {
      // A fifth of a unit from where the axis stands: a go-to of about a second.
      const root::CsegChain c = root::cseg_new(0.0f, 1.0f, 200.0f, 1000.0f * static_cast<float>(a + 1), 0.0f, 0.0f);
      ASSERT_EQ(ctl_send_curve_segments(LIST_AXIS_MOVE, a, c.get()), 0);
    }
    Movedata m = one_second_move();
    ASSERT_EQ(ctl_send_move_data(&m), 0);
    ASSERT_EQ(ctl_prepare_run(0), 0);
    ASSERT_TRUE(wait_state(3)) << "state " << run_state() << dump();
  }
  std::string dump() {
    std::string out;
    for (const auto& [c, l] : log.lines) out += l;
    return out;
  }

  // Ticks the monitor every 20 ms until `done` (or 20 s pass).
  template <typename Done>
  bool follow(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (timer_running()) status_timer_tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Every state the monitor showed carries its own text and its row of
  // the run-button table.
  void expect_table() {
    for (const Shown& s : shown) {
      const char* name = shell::run_status_name(s.status);
      EXPECT_EQ(s.text, name ? name : "") << "state " << s.status;
      EXPECT_EQ(s.buttons, table_row(s.status)) << "state " << s.status;
    }
  }
  // The states shown include `wanted` in that order.
  void expect_order(std::initializer_list<int> wanted) {
    std::vector<int> order;
    for (const Shown& s : shown) order.push_back(s.status);
    auto it = order.begin();
    for (int w : wanted) {
      it = std::find(it, order.end(), w);
      ASSERT_NE(it, order.end()) << "state " << w << " not shown in order";
    }
  }

  // The operator's run: go to the start, then shoot, the monitor following.
  void run_from_the_operator_side() {
    set_job_run_start(0.0f);
    set_job_move_start(job_run_start());
    set_job_run_end(25.0f);
    set_job_move_end(job_run_end());
    set_job_status(3);
    set_job_run_status(RS_GOING_TO);
    ASSERT_EQ(ctl_goto_start(0), 0);
    start_status_timer();
    ASSERT_TRUE(follow([] { return run_display().status == 4; })) << "never ready to shoot";
    EXPECT_TRUE(timer_running());
    EXPECT_EQ(run_display().buttons, (RunButtons{true, false, false}));

    set_job_run_status(RS_SHOOTING);
    ASSERT_EQ(ctl_execute(), 0);
    ASSERT_TRUE(follow([this] { return !timer_running(); })) << "the run never ended";

    // Going to, ready to shoot, shooting and stopped, in that order (the
    // post-roll of this move lasts a tick or two: a busy machine may poll
    // past it).
    expect_order({5, 4, 7, 1});
    expect_table();
    EXPECT_EQ(text(), " TAVIX MOTION CONTROL ");
    EXPECT_EQ(run_display().buttons, (RunButtons{false, false, true}));
    EXPECT_EQ(job_status(), 0);
    EXPECT_EQ(job_run_status(), RS_IDLE);
    EXPECT_EQ(job_current_frame(), 25.0f);  // the final stop is at the run end
    EXPECT_EQ(run_state(), 1);
  }

  // The move prepared again from where the rig stands: backwards (from the
  // move's end to its start) or forwards, ready to shoot at once.
  void prepare_again(bool backwards) {
    Movedata m = one_second_move();
    m.set_f32(0, backwards ? 1.0f : 0.0f);
    m.set_f32(4, backwards ? 0.0f : 1.0f);
    ASSERT_EQ(ctl_send_move_data(&m), 0);
    ASSERT_EQ(ctl_prepare_run(0), 0);
    ASSERT_TRUE(wait_state(4)) << "state " << run_state() << dump();
    set_job_run_start(backwards ? 25.0f : 0.0f);
    set_job_run_end(backwards ? 0.0f : 25.0f);
    set_job_current_frame(job_run_start());
    shown.clear();
    set_job_status(3);
    set_job_run_status(RS_SHOOTING);
    start_status_timer();
    ASSERT_TRUE(follow([] { return run_display().status == 4; })) << "never ready to shoot";
    ASSERT_EQ(ctl_execute(), 0);
  }

  // The run back from the move's end to its start, followed to its end.
  void run_backward() {
    ASSERT_NO_FATAL_FAILURE(prepare_again(true));
    ASSERT_TRUE(follow([this] { return !timer_running(); })) << "the run never ended";
    expect_order({4, 7, 1});
    expect_table();
    EXPECT_EQ(job_status(), 0);
    EXPECT_EQ(job_run_status(), RS_IDLE);
    EXPECT_EQ(job_current_frame(), 0.0f);  // the run end of a run back
    EXPECT_EQ(run_state(), 1);
  }

  // A shoot the operator stops midway: the monitor shows it stopped, ends
  // the run and keeps the frame it stopped at.
  void stop_while_shooting() {
    ASSERT_NO_FATAL_FAILURE(prepare_again(false));
    ASSERT_TRUE(follow([] { return run_display().status == 7; })) << "never shooting";
    ASSERT_EQ(tio_stop(), 0);
    EXPECT_EQ(job_run_status(), RS_STOP_SHOOTING);
    ASSERT_TRUE(follow([this] { return !timer_running(); })) << "the stopped run never ended";
    expect_order({4, 7, 1});
    expect_table();
    EXPECT_EQ(text(), " TAVIX MOTION CONTROL ");
    EXPECT_EQ(job_status(), 0);
    EXPECT_EQ(job_run_status(), RS_IDLE);
    EXPECT_LT(job_stop_frame(), 25.0f);
    EXPECT_EQ(run_state(), 1);
  }

  // Forward, backward and a stopped shoot on the open road.
  void every_run() {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(run_from_the_operator_side());
    ASSERT_NO_FATAL_FAILURE(run_backward());
    ASSERT_NO_FATAL_FAILURE(stop_while_shooting());
  }

  std::vector<Shown> shown;
  int watch_ = 0;
};

TEST_F(MonitorRoads, AKeldrunRunIsFollowedToItsEnd) {
  tavix::testing::TempDir dir;
  const LinkSettings s = testing::keldrun_process_settings(dir.path(), KELDRUN_PATH);
  ASSERT_TRUE(link_open(s));
  every_run();

  ASSERT_NO_FATAL_FAILURE(testing::end_keldrun_process(s));
}

TEST_F(MonitorRoads, ABuiltinCoreRunIsFollowedToItsEnd) {
  tavix::testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(testing::open_builtin_road(dir.path()));
  every_run();
  testing::close_builtin_road();
}

}  // namespace
}  // namespace tavix::link
