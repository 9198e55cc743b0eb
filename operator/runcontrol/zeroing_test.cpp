// Homing and direct zeroing on both controller roads (the core built into
// the program, a Keldrun process), with dummy axes that run against a stop
// when homed: the step timer follows the controller to idle, the axis takes
// its zero position, and a stop or a dead controller ends the sequence.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/job_host.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/zeroing.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

// Given to the dummy rig, to each axis record sent to the controller and to the operator's table,
// so positions read alike on both sides. At this scale the 0.002 tolerance of the position checks
// is two counts.
constexpr float kScale = 0.001f;  // units per count, both sides

// The main window's zeroing timers, as window timers of a test window.
struct TimerWindow : ui::Window {
  std::vector<int> armed;
  void on_timer(int id) override {
    // The step timer is left running here. Only zero_step, through the kill_timer hook, ends it,
    // so the tests can check that the end of a sequence really kills it.
    if (id == shell::TIMER_ZERO_STEP) zero_step();
    // These two are killed at their first tick, so each fires once.
    if (id == shell::TIMER_STATUS_RESET || id == shell::TIMER_UNOVERRIDE) kill_timer(id);
  }
};

// The test parameter. SetUp and TearDown both branch on it, and a road opened in one must be
// closed by its own helper in the other.
enum class Road { BuiltInCore, KeldrunProcess };

class Zeroing : public testing::RunControlTest, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    set_log_verbosity(10);
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    link::reset_link_state();
    link::set_link_host(&link_host);
    if (GetParam() == Road::BuiltInCore) {
      // A fatal assertion inside a helper only returns from that helper. The macro makes SetUp
      // stop as well instead of going on without a controller.
      ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
    } else {
      keldrun = link::testing::keldrun_process_settings(temp.path(), KELDRUN_PATH);
      ASSERT_TRUE(link::link_open(keldrun));
    }
    ASSERT_NO_FATAL_FAILURE(testing::set_up_dummy_rig(host, kAxes, kScale));
    engine::set_job_host(&core_job_host);
    // Every axis homes against its stop: half a second of ramp and half a
    // second at 10 units/s, then idle. The operator's table gives each its
    // zero position.
    link::reset_axis_table();
    shell::reset_axis_tables();
    for (int a = 0; a < kAxes; ++a) {
      Axisdata c = root::testing::run_axis(300.0f);
      c.display_scale = c.internal_scale = kScale;
      c.zero_style = 4;
      c.zero_velocity = 10.0f;
      c.zero_time = 0.5f;
      ASSERT_EQ(link::ctl_send_axis_data(a, &c), 0);
      // Set after the record was sent, so these values go only into the operator's table. Axes 0,
      // 1 and 2 get 1.5, 2.5 and 3.5, all different, so an axis given its neighbour's zero fails
      // the position check.
      c.zero_at = 1.5f + static_cast<float>(a);
      c.mimic_type = 1;
      link::axis_table_state().table[static_cast<std::size_t>(a)] = c;
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(a)] = true;
      // Names count from 1 while axis numbers and log lines count from 0: axis 1 is "Axis 2" in
      // the status text. The newline at the end must not reach that text, as the expected strings
      // show.
      shell::axis_tables().names.push_back("Axis " + std::to_string(a + 1) + "\n");
    }
    reset_zeroing_state();
    reset_zeroing_hooks();
    timers.create(nullptr, ui::Rect{0, 0, 10, 10}, 0, "Timers", ui::WindowKind::TopLevel);
    ZeroingHooks& h = zeroing_hooks();
    // The hooks capture the fixture, so TearDown has to reset them before the fixture goes away.
    // Timers armed by the zeroing code become timers of the test window, which must already exist.
    h.set_timer = [this](int id, int ms) {
      timers.armed.push_back(id);
      timers.set_timer(id, ms);
    };
    h.kill_timer = [this](int id) { timers.kill_timer(id); };
    h.show_status_text = [this](const std::string& t) { status.push_back(t); };
  }
  void TearDown() override {
    // Pending events are handled while the timer window and the hooks still exist.
    ui::process_events();
    timers.destroy();
    reset_zeroing_hooks();
    reset_zeroing_state();
    // A controller that a test has killed is neither sent a stop nor ended again.
    if (GetParam() == Road::BuiltInCore) {
      link::testing::close_builtin_road();
    } else if (!killed) {
      (void)link::ctl_stop();
      link::testing::end_keldrun_process(keldrun);
    }
    link::reset_link_state();
    link::set_link_host(nullptr);
    shell::reset_axis_tables();
    link::reset_axis_table();
    RunControlTest::TearDown();
  }

  // Homing advances only on timer ticks, so the wait has to run the event loop. True says just
  // that the sequence is over: success, a stop and a dead controller all clear the flag, and the
  // tests tell them apart by status text, log or messages.
  bool homing_ends() {
    return ui::run_until([] { return !zeroing_state().homing; }, 30000);
  }
  // A failed read gives the blank value and not 0, which could pass for a real position.
  static float position(int axis) {
    float p = 0.0f;
    return link::ctl_get_axis_position(1, axis, &p) == 0 ? p : blank_float();
  }
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  std::size_t count_logged(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : log.lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
  TimerWindow timers;
  std::vector<std::string> status;
  link::LinkSettings keldrun;
  bool killed = false;
};

// Cases that need no second road, and the one that needs a process.
class ZeroingOnTheCore : public Zeroing {};
// A suite of its own, because the parameters are chosen per suite: cases here run on one road,
// those of Zeroing on both.
class ZeroingOnTheKeldrun : public Zeroing {};

TEST_P(Zeroing, HomingAnAxisFollowsTheControllerToIdleAndPutsTheAxisAtItsZero) {
  // Starts away from the zero position, so the 2.5 read at the end (1.5 + 1) can only come from
  // homing.
  ASSERT_EQ(link::ctl_set_axis_position(1, 7.0f), 0);
  home_axis(1);
  EXPECT_EQ(link::job_status(), 2) << "homing holds the job";
  EXPECT_TRUE(timers.timer_active(shell::TIMER_ZERO_STEP));
  ASSERT_TRUE(homing_ends());
  EXPECT_EQ(link::job_status(), 0);
  EXPECT_FALSE(timers.timer_active(shell::TIMER_ZERO_STEP));
  EXPECT_NEAR(position(1), 2.5f, 0.002f);
  EXPECT_EQ(zeroing_state().home_result[1], 0);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Axis 2  Axis Zeroed ");
  // The controller's run states were shown on the way.
  EXPECT_GE(status.size(), 2u);
  EXPECT_EQ(count_logged("Axis 1 zeroed successfully"), 1u);
  // Still active because the wait returns as soon as homing ends, well before the timer's 400 ms
  // have passed.
  EXPECT_TRUE(timers.timer_active(shell::TIMER_STATUS_RESET));
}

TEST_P(ZeroingOnTheCore, HomingAllSkipsADisabledAxisAndTakesTheOthersInTurn) {
  engine::move_state().axis_inactive[1] = 1;
  // The flag stays set between axes, so one wait covers the whole sequence. With axis 1 disabled,
  // axis 0 must be followed directly by axis 2.
  home_axis(kAllAxes);
  ASSERT_TRUE(homing_ends());
  EXPECT_EQ(count_logged("Axis 0 zeroed successfully"), 1u);
  EXPECT_EQ(count_logged("Axis 1 zeroed successfully"), 0u);
  EXPECT_EQ(count_logged("Axis 2 zeroed successfully"), 1u);
  EXPECT_NEAR(position(0), 1.5f, 0.002f);
  EXPECT_NEAR(position(2), 3.5f, 0.002f);
  EXPECT_EQ(status.back(), "Axis 3  Axis Zeroed ");
  EXPECT_EQ(link::job_status(), 0);
  // A single disabled axis is refused before anything moves.
  messages.shown.clear();
  home_axis(1);
  EXPECT_TRUE(messages.has("error:       Axis Disabled!       "));
  EXPECT_FALSE(zeroing_state().homing);
}

TEST_P(ZeroingOnTheCore, AStopEndsHomingAllAfterTheAxisInProgress) {
  home_axis(kAllAxes);
  ASSERT_TRUE(ui::run_until(
      [] {
        // Starts at 1, and the read has to succeed, so neither a failed read nor state 1 ends the
        // wait. The stop then reaches an axis whose homing the controller has taken up.
        std::int16_t s = 1;
        return link::ctl_get_run_state(&s) == 0 && s != 1;
      },
      20000));
  (void)link::tio_stop();
  ASSERT_TRUE(homing_ends());
  EXPECT_EQ(link::job_status(), 0);
  EXPECT_EQ(status.back(), "Axis 1  Homing Stopped ");
  // The stop arrives during axis 0. The sequence must end there and not hand axis 1 to the
  // controller.
  EXPECT_EQ(count_logged("Zeroing next axis"), 0u);
  EXPECT_FALSE(link::run_state_vars().global_stop) << "the stop request is cleared";
}

TEST_P(ZeroingOnTheKeldrun, AControllerThatDiesEndsHoming) {
  home_axis(0);
  ASSERT_TRUE(zeroing_state().homing);
  // The operator answers Retry to the link's questions, so the program
  // stays up with its link failing.
  link_host.answers.assign(10, true);
  // SIGKILL cannot be caught, so the process goes without reporting a completion code, and
  // zero_step has only failing reads to go by.
  ASSERT_EQ(::kill(link::link_state().controller->pid(), SIGKILL), 0);
  // Set once the kill has succeeded, so that TearDown leaves the dead process alone.
  killed = true;
  ASSERT_TRUE(homing_ends());
  EXPECT_EQ(link::job_status(), 0);
  EXPECT_FALSE(timers.timer_active(shell::TIMER_ZERO_STEP));
  EXPECT_TRUE(messages.has("error: Zeroing stopped"));
}

TEST_P(ZeroingOnTheCore, ZeroingIsRefusedWhileTheJobRunsOrTheAxisIsOffOrUnknown) {
  struct Case {
    const char* name;
    int status, axis;
    bool engaged;
    const char* error;  // null: nothing shown
  };
  // kAxes is the first number past the last axis. The negative case uses -5 because -1 and -2 are
  // kAllAxes and kSelectedAxes, which are valid requests.
  for (const Case c : {Case{"at runtime", 1, 0, true, "error: Zeroing cannot be done at runtime "},
                       Case{"disengaged", 0, 0, false, "error:       Axis Disengaged!       "},
                       Case{"no such axis", 0, kAxes, true, nullptr}, Case{"negative axis", 0, -5, true, nullptr}}) {
    SCOPED_TRACE(c.name);
    messages.shown.clear();
    link::set_job_status(c.status);
    link::run_state_vars().axis_engaged[0] = c.engaged;
    home_axis(c.axis);
    EXPECT_FALSE(zeroing_state().homing);
    EXPECT_FALSE(timers.timer_active(shell::TIMER_ZERO_STEP));
    if (c.error != nullptr) {
      EXPECT_TRUE(messages.has(c.error));
    } else {
      EXPECT_TRUE(messages.shown.empty());
    }
    // A refusal leaves the job status as it found it: 1 stays 1 in the runtime case.
    EXPECT_EQ(link::job_status(), c.status);
  }
}

TEST_P(ZeroingOnTheCore, DirectZeroPutsEachAxisAtItsZeroPositionWhereItStands) {
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_set_axis_position(a, -4.0f), 0);
  zero_axis_direct(1);
  EXPECT_NEAR(position(1), 2.5f, 0.002f);
  // Zeroing one axis must leave the others alone, so axis 0 still reads -4.
  EXPECT_NEAR(position(0), -4.0f, 0.002f);
  zero_axis_direct(kAllAxes);
  for (int a = 0; a < kAxes; ++a) EXPECT_NEAR(position(a), 1.5f + static_cast<float>(a), 0.002f) << a;
  // "Zero At": the typed value.
  zeroing_state().zero_at_value = -0.25f;
  // The value comes from the zeroing state, so no dialog is needed. Axis 2 must read -0.25 and not
  // the 3.5 of its table entry.
  zero_axis_at(nullptr, 2);
  EXPECT_NEAR(position(2), -0.25f, 0.002f);
  EXPECT_TRUE(messages.shown.empty());
}

// TEST_P cases run only for the values given here, so each Zeroing case runs once per road.
INSTANTIATE_TEST_SUITE_P(Roads, Zeroing, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess));
INSTANTIATE_TEST_SUITE_P(Core, ZeroingOnTheCore, ::testing::Values(Road::BuiltInCore));
INSTANTIATE_TEST_SUITE_P(Keldrun, ZeroingOnTheKeldrun, ::testing::Values(Road::KeldrunProcess));

}  // namespace
}  // namespace tavix::runcontrol
