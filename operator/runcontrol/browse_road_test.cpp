// The browse button on a freshly opened job, on both controller roads (a
// Keldrun process over its mailboxes and the controller core built into this
// program): the job's record holds no move start or end yet (no run was ever
// prepared) and the rig stands on the path or off it. Held, the button arms
// a browse the controller takes (going onto the path first where it must);
// let go, the browse stops and the rig rests.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/job_host.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_states.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

constexpr float kScale = 0.001f;  // units per count, both sides

enum class Road { Builtin, KeldrunProcess };
struct Case {
  Road road;
  float current;  // the job's current frame
};

class BrowseRoads : public testing::RunControlTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    reset_run_calls();
    reset_browse_buttons();
    link::reset_link_state();
    link::set_link_host(&link_host);
    run_calls().start_status_timer = [] {};
  }
  void TearDown() override {
    reset_browse_buttons();
    ui::process_events();
    link::reset_link_state();
    link::set_link_host(nullptr);
    reset_run_calls();
    RunControlTest::TearDown();
  }

  static int state() {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? s : -1;
  }
  static float axis0() {
    float at = -1e9f;
    return link::ctl_get_axis_position(1, 0, &at) == 0 ? at : -1e9f;
  }
  // Keeps the window's events going until `done`, with a generous ceiling.
  template <typename Done>
  static bool follow(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      ui::process_events();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string context() const {
    std::string out = "state " + std::to_string(state()) + " axis 0 at " + std::to_string(axis0()) + "\n";
    for (const std::string& m : messages.shown) out += m + "\n";
    for (const auto& l : log.lines) out += l;
    return out;
  }

  // A freshly opened job whose current frame is `current`; the rig stands
  // at 0 (at frame 0 of the path, off it at any other frame).
  void browse_a_fresh_job(float current) {
    ASSERT_NO_FATAL_FAILURE(testing::set_up_dummy_rig(host, kAxes, kScale));
    ASSERT_EQ(link::ctl_hhb_on(), 0);
    ASSERT_EQ(link::ctl_set_hhb_speed(1.0f), 0);
    engine::set_job_host(&core_job_host);
    make_move({0, 100});
    ASSERT_TRUE(follow([] { return state() == link::runstate::kStop; })) << context();
    job().set_f32(jobf::kCurrentFrame, current);
    ASSERT_EQ(job().f32(jobf::kMoveEnd), 0.0f) << "no run prepared yet";

    browse_by_button(1);
    ASSERT_EQ(job().i32(jobf::kStatus), 1) << context();
    EXPECT_TRUE(messages.shown.empty()) << context();
    // The controller takes the browse: browsing, or going onto the path first.
    ASSERT_TRUE(follow([&] {
      const int st = state();
      return st == link::runstate::kBrowsing || st == link::runstate::kBrowseGoing;
    })) << context();
    browse_by_button(0);
    ASSERT_TRUE(follow([] { return state() == link::runstate::kStop; })) << context();
    float rest = axis0();
    ASSERT_TRUE(follow([&] {
      const float now = axis0();
      const bool still = std::fabs(now - rest) < 1e-6f;
      rest = now;
      if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return still;
    })) << context();
    EXPECT_LE(rest, 100.0f + 1e-3f);
    EXPECT_TRUE(messages.shown.empty()) << context();
  }

  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
};

TEST_P(BrowseRoads, TheBrowseButtonBrowsesAFreshJob) {
  const Case c = GetParam();
  if (c.road == Road::Builtin) {
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
    browse_a_fresh_job(c.current);
    link::testing::close_builtin_road();
    return;
  }
  const link::LinkSettings s = link::testing::keldrun_process_settings(temp.path(), KELDRUN_PATH);
  ASSERT_TRUE(link::link_open(s));
  browse_a_fresh_job(c.current);
  ASSERT_NO_FATAL_FAILURE(link::testing::end_keldrun_process(s));
}

INSTANTIATE_TEST_SUITE_P(OnAndOffThePath, BrowseRoads,
                         ::testing::Values(Case{Road::Builtin, 0.0f}, Case{Road::Builtin, 40.0f},
                                           Case{Road::KeldrunProcess, 0.0f}, Case{Road::KeldrunProcess, 40.0f}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.road == Road::Builtin ? "BuiltinCore" : "KeldrunProcess") +
                                  (i.param.current == 0.0f ? "OnThePath" : "OffThePath");
                         });

}  // namespace
}  // namespace tavix::runcontrol
