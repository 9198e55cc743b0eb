// A stop while the rig post-rolls, in the controller core built into this
// program: the rig stops dead where it is (run state 1 at once), as the
// operator program's own core does, where a Keldrun process plans an
// emergency stop of its own.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_test_support.h"
#include "root/builtin/root_out.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

class BuiltinStop : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::open_builtin_road(folder.path()));
  }
  void TearDown() override {
    testing::close_builtin_road();
    LinkTest::TearDown();
  }
  static i16 run_state() {
    i16 s = -1;
    return ctl_get_run_state(&s) == 0 ? s : -1;
  }
  template <class Pred>
  static bool within_20s(Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
    }
    return false;
  }
  static float demand() {
    float units = -1.0f;
    (void)ctl_get_axis_position(1, 0, &units);  // the demand
    return units;
  }
  static float total_ticks() {
    std::array<float, 13> info{};
    (void)ctl_get_run_info(info.data());
    return info[7];
  }

  ::tavix::testing::TempDir folder;
};

TEST_F(BuiltinStop, AStopWhilePostRollingStopsTheRigDead) {
  ASSERT_EQ(ctl_start_system(1, 1), 0);
  const Axisdata ax = root::testing::run_axis(300.0f);
  ASSERT_EQ(ctl_send_axis_data(0, &ax), 0);
  ASSERT_EQ(ctl_engage_axes(20.0f), 0);
  // A go-to of 20 units, stopped at speed: the stop post-rolls.
  ASSERT_EQ(ctl_set_goto_target(0, 20.0f), 0);
  ASSERT_EQ(ctl_goto_positions(0), 0);
  ASSERT_TRUE(within_20s([] { return run_state() == 3; })) << "state " << run_state();
  ASSERT_EQ(ctl_goto_start(0), 0);
  ASSERT_TRUE(within_20s([] { return demand() > 5.0f; })) << "state " << run_state();
  ASSERT_EQ(ctl_stop(), 0);
  ASSERT_TRUE(within_20s([] { return run_state() == 8; })) << "state " << run_state();
  ASSERT_EQ(ctl_stop(), 0);
  // Stopped dead, not post-rolled to its end: the log says which. (The state
  // is read through the link and may lag the stop by a tick on a busy machine.)
  EXPECT_TRUE(within_20s([] { return run_state() == 1; })) << "state " << run_state();
  const std::string out = ::tavix::testing::read_file(folder.file(builtin::kRootOutName));
  EXPECT_NE(out.find("R: Emergency Stopping\nR: Emergency Stopping Dead\n"), std::string::npos) << out;
  // Held where it stopped, tick after tick (read once the boards have
  // reported the last demands).
  float ticks = total_ticks();
  ASSERT_TRUE(within_20s([ticks] { return total_ticks() > ticks + 5.0f; }));
  const float at = demand();
  ticks = total_ticks();
  ASSERT_TRUE(within_20s([ticks] { return total_ticks() > ticks + 10.0f; }));
  EXPECT_EQ(demand(), at);
  EXPECT_LT(at, 20.0f);
  EXPECT_EQ(run_state(), 1);
}

}  // namespace
}  // namespace tavix::link
