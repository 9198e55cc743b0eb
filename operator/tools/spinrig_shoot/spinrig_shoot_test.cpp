// The spin rig's stepped shoot in one process with the real run control,
// run monitor and the controller core built into this program: a head's
// pan and tilt and a turntable on dummy axes, 4 spin and 4 lift steps from
// 0 to 90 degrees with one picture at 90, rows alternating. Start builds
// the move and takes the rig to the first position; Start again shoots the
// 13 positions one after the other to " Job Completed ", the rig standing
// at each position when its picture is taken. Stop in the middle of a shoot
// ends it and no step follows. A position beyond an axis limit is refused
// at the first Start before anything moves.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "common/blank.h"
#include "common/rigdata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/job_host.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/run_positions.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/steps.h"
#include "operator/shell/status_texts.h"
#include "operator/tools/spinrig.h"
#include "root/core/testing/core_run_test_support.h"
#include "operator/tools/spinrig_shoot/spinrig_shoot.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"

namespace tavix::tools {
namespace {

namespace jobf = jobs::jobf;
using runcontrol::testing::RunControlTest;

constexpr float kScale = 0.001f;
constexpr int kPan = 0, kTilt = 1, kSpin = 2;

// What the rig stood at when a picture was taken.
struct Take {
  int frame;
  std::vector<float> at;
};

class SpinRigShootRoad : public RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    reset_all();
    link::set_link_host(&link_host);
    // A head: pan and tilt on axes 0 and 1, the turntable on axis 2.
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) host.rig.set_i32(slot, -1);
    host.rig.set_i32(rig::kModel, 4);
    host.rig.set_i32(rig::kAxisPan, kPan);
    host.rig.set_i32(rig::kAxisTilt, kTilt);
    host.rig.set_i32(rig::kAxisMMPan, kSpin);
    jobs::job_state().hooks.rig = [this] { return &host.rig; };
    // The monitor as Tavix installs it; the picture is this test's.
    link::MonitorServices& sv = link::monitor_services();
    sv.arm_timer = [this](int) { timer_on = true; };
    sv.kill_timer = [this] { timer_on = false; };
    sv.status_name = [](int n) { return shell::run_status_name(n); };
    sv.prepjob = [](int mode) { return static_cast<int>(runcontrol::prepjob(mode)); };
    sv.runjob = [] { return static_cast<int>(runcontrol::tio_runjob()); };
    sv.step_prep = [](int direction, int go) { (void)runcontrol::StepPrep(direction, go); };
    sv.take_still = [this] { return take(); };
    runcontrol::RunCalls& calls = runcontrol::run_calls();
    calls.start_status_timer = [] { link::start_status_timer(); };
    calls.show_frame_counters = [] { link::show_frame_counters(); };
    calls.status_last_run_value = [] { return static_cast<float>(link::status_last_run_value()); };
    calls.clear_operator_stop = [] { link::run_state_vars().global_stop = false; };
    // The plan's kinematics are the engine's, as the program fills them.
    SpinRigServices& k = spin_rig_services();
    k.axis_count = [] { return kAxes; };
    k.axis = [this](int a) {
      const Axisdata& d = host.axes[static_cast<std::size_t>(a)];
      return SpinRigAxis{d.display_scale, d.internal_scale, (d.type & 4) != 0};
    };
    k.position = [](int a) {
      float at = 0.0f;
      return link::ctl_get_axis_position(0, a, &at) == 0 ? at : blank_float();
    };
    k.fwdkine = [](std::span<const float> axes, SpinRigCart& cart) {
      engine::CartValues c{};
      const auto status = engine::engine_axisxyz(axes, 4.0f, 0.0f, c);
      std::copy_n(c.begin(), cart.size(), cart.begin());
      return static_cast<int>(status);
    };
    k.invkine = [](const SpinRigCart& cart, std::span<float> axes) {
      engine::CartValues c{};
      std::copy(cart.begin(), cart.end(), c.begin());
      float distance = cart[15];
      return static_cast<int>(engine::engine_invkine(c, distance, axes, 0.0f));
    };
    k.spin_axis = [] { return kSpin; };
    k.set_model_mover_origin = [](float, float, float) {};
  }
  void TearDown() override {
    link::testing::close_builtin_road();
    ui::process_events();
    reset_all();
    link::set_link_host(nullptr);
    RunControlTest::TearDown();
  }
  static void reset_all() {
    runcontrol::reset_run_calls();
    runcontrol::reset_run_command_state();
    link::reset_link_state();
    link::reset_run_job();
    link::reset_monitor_state();
    link::reset_monitor_services();
    link::reset_run_display();
    link::monitor_options() = link::MonitorOptions{};
    reset_spin_rig();
    reset_spinrig_shoot();
    spin_rig_services() = SpinRigServices{};
    jobs::job_state().hooks.rig = nullptr;
  }

  void rig() {
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
    ASSERT_NO_FATAL_FAILURE(runcontrol::testing::set_up_dummy_rig(host, kAxes, kScale));
    engine::set_job_host(&core_job_host);
    storage::main_settings().TuAxNo = -1;
    ASSERT_TRUE(follow([] { return state() == link::runstate::kStop; }));
  }

  static int state() {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? s : -1;
  }
  static float axis_at(int a) {
    float at = -1e9f;
    return link::ctl_get_axis_position(1, a, &at) == 0 ? at : -1e9f;
  }

  // Ticks the monitor every 20 ms while its timer runs, until `done`.
  template <typename Done>
  bool follow(Done done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (timer_on) link::status_timer_tick();
      ui::process_events();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int take() {
    Take t{static_cast<int>(link::job_f32(jobf::kCurrentFrame)), {}};
    for (int a = 0; a < kAxes; ++a) t.at.push_back(axis_at(a));
    takes.push_back(t);
    return 1;
  }

  bool completed() const {
    for (const std::string& e : link_host.events) {
      if (e.find(" Job Completed ") != std::string::npos) return true;
    }
    return messages.has("inform: Job Completed ");
  }
  std::string text() const {
    std::string out;
    for (const std::string& m : messages.shown) out += m + "\n";
    for (const auto& l : log.lines) out += l;
    return out;
  }

  // The first Start: the move built and the rig taken to the start position.
  void first_start() {
    spinrig_on_start();
    ASSERT_EQ(link::job_status(), 1) << text();
    ASSERT_TRUE(timer_on);
    ASSERT_TRUE(follow([] { return link::run_display().status == 3 || link::run_display().status == 23; }))
        << "state " << state() << " shown " << link::run_display().status << text();
    EXPECT_FALSE(link::run_job().autostep);
  }

  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
  bool timer_on = false;
  std::vector<Take> takes;
};

TEST_F(SpinRigShootRoad, StartStartShootsThe13PositionsToJobCompleted) {
  ASSERT_NO_FATAL_FAILURE(rig());
  ASSERT_NO_FATAL_FAILURE(first_start());
  const SpinRig& r = spin_rig();
  ASSERT_EQ(r.position_count, 13);
  EXPECT_FALSE(messages.has("error:")) << text();

  spinrig_on_start();
  EXPECT_TRUE(link::run_job().autostep);
  ASSERT_TRUE(follow([this] { return completed(); }, 240)) << text();
  EXPECT_FALSE(link::run_job().autostep);
  ASSERT_EQ(takes.size(), 13u) << text();
  const float length = link::job_f32(jobf::kMoveLength);
  for (std::size_t i = 0; i < takes.size(); ++i) {
    const Take& t = takes[i];
    SCOPED_TRACE("position " + std::to_string(i));
    EXPECT_EQ(t.frame, static_cast<int>(i));
    // The turntable at the position's spin angle, every axis where the move
    // holds it at this frame.
    EXPECT_NEAR(t.at[kSpin], r.positions[i].spin, 1e-3f);
    std::vector<float> want(kAxes);
    ASSERT_EQ(engine::getrunposns(static_cast<float>(t.frame) / length, want), 0);
    for (int a = 0; a < kAxes; ++a) EXPECT_NEAR(t.at[static_cast<std::size_t>(a)], want[static_cast<std::size_t>(a)], 1e-3f) << "axis " << a;
  }
  // The rows alternate: 0, 90, 180, 270, then back, then forward, then the
  // single picture at 90 degrees of lift where the third row ended.
  const float spins[] = {0, 90, 180, 270, 270, 180, 90, 0, 0, 90, 180, 270, 270};
  for (std::size_t i = 0; i < 13; ++i) EXPECT_NEAR(takes[i].at[kSpin], spins[i], 1e-3f) << i;
}

TEST_F(SpinRigShootRoad, StopInTheMiddleEndsTheShootAndNoStepFollows) {
  spin_rig().pause_before_take = 0.3f;  // time to press Stop at a position
  ASSERT_NO_FATAL_FAILURE(rig());
  ASSERT_NO_FATAL_FAILURE(first_start());
  spinrig_on_start();
  ASSERT_TRUE(follow([this] { return takes.size() >= 3; }, 120)) << text();
  spinrig_on_stop();
  EXPECT_FALSE(link::run_job().autostep);
  const std::size_t taken = takes.size();
  const float frame = link::job_f32(jobf::kCurrentFrame);
  // The monitor follows the stop to its end; nothing moves on.
  ASSERT_TRUE(follow([this] { return !timer_on && state() == link::runstate::kStop; }, 30)) << text();
  for (int i = 0; i < 25; ++i) {
    if (timer_on) link::status_timer_tick();
    ui::process_events();
  }
  EXPECT_EQ(takes.size(), taken);
  EXPECT_EQ(link::job_f32(jobf::kCurrentFrame), frame);
  EXPECT_EQ(link::job_status(), 0);
  EXPECT_FALSE(completed()) << text();
}

// Pause lets the position's picture finish and steps no further; Start goes
// on from there: no picture is taken twice and none is left out.
TEST_F(SpinRigShootRoad, PauseHoldsAtThePositionAndStartGoesOnWithoutTakingItAgain) {
  spin_rig().pause_before_take = 0.3f;
  ASSERT_NO_FATAL_FAILURE(rig());
  ASSERT_NO_FATAL_FAILURE(first_start());
  spinrig_on_start();
  ASSERT_TRUE(follow([this] { return takes.size() >= 2; }, 120)) << text();
  spinrig_on_pause();
  EXPECT_FALSE(link::run_job().autostep);
  // Held at a position whose picture is taken: ready to step, nothing pending.
  ASSERT_TRUE(follow([] {
    return link::job_run_status() == link::RS_READY_TO_STEP && link::monitor_state().autostep_phase == 0 &&
           state() == link::runstate::kStop;
  }, 30)) << text();
  const std::size_t held = takes.size();
  const float frame = link::job_f32(jobf::kCurrentFrame);
  // At the position last taken, or at the next when the step to it had
  // begun: its picture then waits for Start.
  EXPECT_GE(takes.back().frame, static_cast<int>(frame) - 1);
  for (int i = 0; i < 20; ++i) {
    if (timer_on) link::status_timer_tick();
    ui::process_events();
  }
  EXPECT_EQ(takes.size(), held);
  EXPECT_EQ(link::job_f32(jobf::kCurrentFrame), frame);
  EXPECT_TRUE(timer_on);

  spinrig_on_start();
  ASSERT_TRUE(follow([this] { return completed(); }, 240)) << text();
  ASSERT_EQ(takes.size(), 13u) << text();
  for (std::size_t i = 0; i < takes.size(); ++i) EXPECT_EQ(takes[i].frame, static_cast<int>(i));
}

// The controller refuses a step's go-to (the turntable's own limit, which
// the program's axis record does not hold): the shoot stops stepping there,
// once, instead of trying the same step on every tick.
TEST_F(SpinRigShootRoad, AStepTheControllerRefusesStopsTheShootOnce) {
  ASSERT_NO_FATAL_FAILURE(rig());
  Axisdata turntable = root::testing::run_axis(300.0f);
  turntable.display_scale = turntable.internal_scale = kScale;
  turntable.max_limit = 100.0f;
  turntable.min_limit = -10.0f;
  ASSERT_EQ(link::ctl_send_axis_data(kSpin, &turntable), 0);
  ASSERT_EQ(link::ctl_enable_axis(kSpin), 0);
  ASSERT_NO_FATAL_FAILURE(first_start());
  spinrig_on_start();
  ASSERT_TRUE(follow([] { return !link::run_job().autostep; }, 60)) << text();
  for (int i = 0; i < 25; ++i) {
    if (timer_on) link::status_timer_tick();
    ui::process_events();
  }
  ASSERT_EQ(takes.size(), 2u) << text();  // 0 and 90 degrees; 180 lies past the limit
  EXPECT_EQ(messages.count("error: Step Job too fast ?"), 1) << text();
  EXPECT_FALSE(completed());
}

TEST_F(SpinRigShootRoad, APositionBeyondAnAxisLimitIsRefusedBeforeAnythingMoves) {
  ASSERT_NO_FATAL_FAILURE(rig());
  // The turntable may turn only to 200 degrees: the 270 positions lie beyond.
  host.axes[kSpin].max_limit = 200.0f;
  host.axes[kSpin].min_limit = -10.0f;
  const float spin_before = axis_at(kSpin);
  spinrig_on_start();
  // The engine's move-error window names the axis past its limit.
  auto* w = static_cast<runcontrol::RunErrorWindow*>(runcontrol::run_error_state().move_error);
  ASSERT_NE(w, nullptr) << text();
  EXPECT_TRUE(w->shown());
  EXPECT_EQ(w->text(), "Axes Move Error");
  EXPECT_EQ(w->labels()[11]->text(), "Axis 3");
  EXPECT_FALSE(link::run_job().autostep);
  EXPECT_NE(link::job_status(), 1);
  for (int i = 0; i < 10; ++i) {
    if (timer_on) link::status_timer_tick();
    ui::process_events();
  }
  EXPECT_EQ(state(), link::runstate::kStop);
  EXPECT_NEAR(axis_at(kSpin), spin_before, 1e-6f);
}

}  // namespace
}  // namespace tavix::tools
