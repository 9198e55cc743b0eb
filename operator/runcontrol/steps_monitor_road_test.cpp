// A step followed by the run monitor on both controller roads: a Keldrun
// process over its mailboxes and the controller core built into this
// program. The rig goes to frame 50 of a step-only run and is stepped
// forward 30 frames with run control's step; the monitor is ticked as main-window
// timer 1 would tick it, and every state it shows must carry its own text
// and its row of the run-button table. At the end the rig stands where the
// move is at the step's frame and the monitor waits ready to step.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/job_host.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/run_positions.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/steps.h"
#include "operator/shell/status_texts.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

constexpr float kScale = 0.001f;  // units per count, both sides

// What the monitor showed at one tick.
struct Shown {
  int status;
  std::string text;
  link::RunButtons buttons;
};

// The run-button table: SHOOT while ready to shoot or step, GOTO while
// ready to go to or going, FWD RUN otherwise.
link::RunButtons table_row(int status) {
  switch (status) {
    case 4: case 6: case 7: case 8: case 23: return {true, false, false};
    case 3: case 5: return {false, true, false};
    default: return {false, false, true};
  }
}

class StepRoads : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    reset_run_calls();
    reset_goto_state();
    link::reset_link_state();
    link::set_link_host(&link_host);
    link::reset_run_job();
    link::reset_monitor_state();
    link::reset_monitor_services();
    link::reset_run_display();
    link::monitor_options() = link::MonitorOptions{};
    storage::main_settings().TuAxNo = -1;
    // The monitor as Tavix installs it: timer 1 (here a flag), the status
    // texts, and run control preparing and running the next step.
    link::MonitorServices& sv = link::monitor_services();
    sv.arm_timer = [this](int) { timer_on = true; };
    sv.kill_timer = [this] { timer_on = false; };
    sv.status_name = [](int n) { return shell::run_status_name(n); };
    sv.prepjob = [](int mode) { return static_cast<int>(prepjob(mode)); };
    sv.runjob = [] { return static_cast<int>(tio_runjob()); };
    sv.step_prep = [](int direction, int go) { (void)StepPrep(direction, go); };
    sv.camera_axis = [] { return prep_state().camera_axis; };
    RunCalls& c = run_calls();
    c.start_status_timer = [] { link::start_status_timer(); };
    c.show_frame_counters = [] { link::show_frame_counters(); };
    c.status_last_run_value = [] { return static_cast<float>(link::status_last_run_value()); };
    c.clear_operator_stop = [] { link::run_state_vars().global_stop = false; };
    watch = link::watch_run_display([this](const link::RunDisplay& d) {
      if (d.status < 0) return;  // nothing shown yet
      if (shown.empty() || shown.back().status != d.status || shown.back().buttons != d.buttons ||
          shown.back().text != d.status_text) {
        shown.push_back({d.status, d.status_text, d.buttons});
      }
    });
  }
  void TearDown() override {
    link::unwatch_run_display(watch);
    ui::process_events();
    link::reset_monitor_services();
    link::reset_run_display();
    link::reset_link_state();
    link::set_link_host(nullptr);
    reset_run_calls();
    RunControlTest::TearDown();
  }

  // The rig of the test: dummy axes on the open road, engaged and enabled,
  // the engine's move on axis 0 from 0 to 100 units over 100 frames.
  void rig() {
    ASSERT_NO_FATAL_FAILURE(testing::set_up_dummy_rig(host, kAxes, kScale));
    engine::set_job_host(&core_job_host);
    job().set_i32(jobf::kStepSize, 30);
    make_move({0, 100});
  }

  static int state() {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? s : -1;
  }

  // Ticks the monitor every 20 ms while its timer runs, until `done`.
  template <typename Done>
  bool follow(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (timer_on) link::status_timer_tick();
      ui::process_events();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Every axis where the move puts it at `frame`.
  void expect_rig_at(float frame) {
    std::vector<float> want(kAxes);
    ASSERT_EQ(engine::getrunposns(frame / 100.0f, want), 0);
    for (int a = 0; a < kAxes; ++a) {
      float at = -1e9f;
      ASSERT_EQ(link::ctl_get_axis_position(1, a, &at), 0);
      EXPECT_NEAR(at, want[static_cast<std::size_t>(a)], 0.0015f) << "axis " << a << " at frame " << frame;
    }
  }

  // Each state shown carries its text and its row of the button table.
  void expect_table(const std::vector<Shown>& seen) {
    for (const Shown& s : seen) {
      const char* name = shell::run_status_name(s.status);
      EXPECT_EQ(s.text, name ? name : "") << "state " << s.status;
      EXPECT_EQ(s.buttons, table_row(s.status)) << "state " << s.status;
    }
  }
  static std::vector<int> states(const std::vector<Shown>& seen) {
    std::vector<int> out;
    for (const Shown& s : seen) out.push_back(s.status);
    return out;
  }
  // The states the monitor showed are `path`'s, in its order, ending at its
  // last: a state the controller passes through between two polls (a short
  // go-to on a loaded machine) may go unseen, none may come out of order.
  static ::testing::AssertionResult follows(const std::vector<int>& seen, const std::vector<int>& path) {
    std::size_t at = 0;
    for (const int st : seen) {
      while (at < path.size() && path[at] != st) ++at;
      if (at == path.size()) return ::testing::AssertionFailure() << "state " << st << " out of order";
    }
    if (seen.empty() || seen.back() != path.back()) return ::testing::AssertionFailure() << "did not end at " << path.back();
    return ::testing::AssertionSuccess();
  }
  // The message boxes shown, one a line.
  std::string shown_boxes() const {
    std::string out;
    for (const std::string& m : messages.shown) out += m + "\n";
    return out;
  }
  std::string log_text() const {
    std::string out;
    for (const auto& l : log.lines) out += l;
    return out;
  }

  // Go to frame 50 of a step-only run, then one step forward.
  void go_to_fifty_and_step() {
    rig();
    ASSERT_TRUE(follow([] { return state() == runstate::kStop; }));
    job().set_i32(jobf::kStepOnly, 1);

    goto_state().goto_frame_value = 50;
    goto_frame(kGotoFrame);
    ASSERT_EQ(job_i(jobf::kStatus), 1) << shown_boxes() << log_text();
    ASSERT_TRUE(timer_on);
    ASSERT_TRUE(follow([] { return link::run_display().status == 3; })) << log_text();
    // The run bar's GOTO: the go/goto/shoot button.
    link::fgs_button();
    ASSERT_TRUE(follow([] { return link::run_display().status == 23; })) << "state " << state() << log_text();
    expect_table(shown);
    EXPECT_TRUE(follows(states(shown), {3, 5, 23}));
    expect_rig_at(50);
    EXPECT_EQ(job_f(jobf::kCurrentFrame), 50.0f);
    EXPECT_TRUE(timer_on);  // a step-only run stays armed, ready to step

    // Armed as a step-only forward run over the whole move (the move-error
    // windows' "Step it").
    job().set_i32(jobf::kDirection, 0);
    job().set_f32(jobf::kRunFrom, 0);
    job().set_f32(jobf::kRunTo, 100);
    shown.clear();
    step_move(0);
    EXPECT_FLOAT_EQ(job_f(jobf::kStepStop), 80.0f);
    ASSERT_TRUE(follow([this] { return !shown.empty() && link::run_display().status == 23 && state() == runstate::kStop; }))
        << "state " << state() << log_text();
    expect_table(shown);
    // Going to the step's frame, stopped there (the stop sequence ran), ready
    // to step again.
    std::vector<int> seen = states(shown);
    seen.erase(seen.begin());  // the state the step started from
    EXPECT_TRUE(follows(seen, {5, 1, 23}));
    expect_rig_at(80);
    EXPECT_EQ(job_f(jobf::kCurrentFrame), 80.0f);
    EXPECT_EQ(job_i(jobf::kStatus), 1);
    EXPECT_EQ(job_i(jobf::kRunStatus), link::RS_READY_TO_STEP);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
    for (const std::string& e : link_host.events) EXPECT_NE(e.rfind("error:", 0), 0u) << e << log_text();
  }

  // A forward run armed (not step-only) and gone to its start, as FWD RUN
  // and then GOTO arm it; then three steps forward and two back, each
  // followed by the monitor: each lands the rig on its frame and leaves the
  // run armed, waiting for the next step. A step is 30 frames, 30 counts of
  // axis 0 here: a step of fewer counts than the controller's go-to deadband
  // (16) needs no go-to and leaves the rig where it stands.
  void arm_and_step_along() {
    rig();
    job().set_i32(jobf::kStepSize, 30);
    ASSERT_TRUE(follow([] { return state() == runstate::kStop; }));
    job().set_i32(jobf::kDirection, 0);
    ASSERT_EQ(static_cast<int>(prepjob(kForwardRun)), 0) << log_text();
    ASSERT_EQ(static_cast<int>(tio_runjob()), 0) << log_text();
    job().set_i32(jobf::kStatus, 1);
    link::start_status_timer();
    // Ready to shoot at once when the rig stands at the start, else after GOTO.
    ASSERT_TRUE(follow([] { return link::run_display().status == 3 || link::run_display().status == 4; }))
        << log_text();
    if (link::run_display().status == 3) link::fgs_button();
    ASSERT_TRUE(follow([] { return link::run_display().status == 4; })) << "state " << state() << log_text();
    expect_rig_at(0);
    struct Step {
      int direction;
      float frame;
    };
    for (const Step& step : {Step{0, 30}, Step{0, 60}, Step{0, 90}, Step{1, 60}, Step{1, 30}}) {
      SCOPED_TRACE(std::string(step.direction == 0 ? "forward to " : "back to ") + std::to_string(step.frame));
      shown.clear();
      step_move(step.direction);
      ASSERT_TRUE(messages.shown.empty()) << shown_boxes() << log_text();
      const auto went = [this] {
        for (const Shown& s : shown) {
          if (s.status == 5) return true;
        }
        return false;
      };
      ASSERT_TRUE(follow([&] { return went() && link::run_display().status == 23 && state() == runstate::kStop; }))
          << "state " << state() << log_text();
      expect_table(shown);
      expect_rig_at(step.frame);
      EXPECT_EQ(job_f(jobf::kCurrentFrame), step.frame);
      EXPECT_EQ(job_i(jobf::kStatus), 1);
      EXPECT_TRUE(timer_on);
    }
    EXPECT_TRUE(messages.shown.empty()) << shown_boxes();
  }

  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
  bool timer_on = false;
  int watch = 0;
  std::vector<Shown> shown;
};

TEST_F(StepRoads, AStepOnTheBuiltinCoreIsFollowedToReadyToStep) {
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
  go_to_fifty_and_step();
  link::testing::close_builtin_road();
}

TEST_F(StepRoads, AStepOnAKeldrunProcessIsFollowedToReadyToStep) {
  const link::LinkSettings s = link::testing::keldrun_process_settings(temp.path(), KELDRUN_PATH);
  ASSERT_TRUE(link::link_open(s));
  go_to_fifty_and_step();
  ASSERT_NO_FATAL_FAILURE(link::testing::end_keldrun_process(s));
}

TEST_F(StepRoads, StepsAlongAnArmedRunOnTheBuiltinCoreLeaveItArmed) {
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
  arm_and_step_along();
  link::testing::close_builtin_road();
}

TEST_F(StepRoads, StepsAlongAnArmedRunOnAKeldrunProcessLeaveItArmed) {
  const link::LinkSettings s = link::testing::keldrun_process_settings(temp.path(), KELDRUN_PATH);
  ASSERT_TRUE(link::link_open(s));
  arm_and_step_along();
  ASSERT_NO_FATAL_FAILURE(link::testing::end_keldrun_process(s));
}

}  // namespace
}  // namespace tavix::runcontrol
