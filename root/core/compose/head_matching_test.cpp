// Matching the heads of a several-head rig to its master head (go-to flag
// 1024) through the process's planner and its installed services.
#include <gtest/gtest.h>

#include <string>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/movedata.h"
#include "platform/rtk/console.h"
#include "root/core/compose/core_reset.h"
#include "root/core/compose/core_seams.h"
#include "root/core/plan/core_planner.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {
namespace {

// Two heads of three axes each (pan, tilt, zoom): head 0 on axes 0..2, head
// 1 on axes 3..5; head 0 is the master. A thousandth of a unit a count.
class HeadMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    rtk::set_console_sink([this](std::string_view line) { log_ += line; });
    // Every room: a system start an earlier request left behind would
    // re-size the tables at the first handler.
    reset_core();
    CoreState& s = core_state();
    s.start_system(6, 1);
    for (int a = 0; a < 6; ++a) {
      Axisdata& ax = s.axes.axis[static_cast<std::size_t>(a)];
      ax.internal_scale = ax.display_scale = 0.001f;
      ax.type = kTypeIndependent;
      ax.min_limit = blank_float();
      ax.max_limit = blank_float();
      s.axes.state_word[static_cast<std::size_t>(a)] = 1;  // driven
      s.axes.cmd(a) = 1000 * (a + 1);
    }
    Rigdata& rig = s.rec.rig;
    rig.set_i32(rig::kModel, 9);
    for (std::size_t w = rig::kMultiHeadFirst; w < rig::kMultiHeadFirst + 48; ++w) rig.set_i32(w, -1);
    for (int role = 0; role < 3; ++role) {
      for (int head = 0; head < 2; ++head) {
        rig.set_i32(rig::kMultiHeadFirst + static_cast<std::size_t>(8 * role + head), 3 * head + role);
      }
    }
    rig.set_i32(rig::kMasterHead, 0);
    s.rec.move.set_i32(mvd::tracking33_setting, 1);  // proportional
    install_core_seams();
  }
  void TearDown() override {
    reset_core_seams();
    core_state().reset();
    rtk::set_console_sink({});
  }
  void limits(int a, float low, float high) {
    Axisdata& ax = core_state().axes.axis[static_cast<std::size_t>(a)];
    ax.min_limit = low;
    ax.max_limit = high;
  }
  std::int32_t target(int a) const { return core_state().plan.gotoposns[static_cast<std::size_t>(a)]; }
  std::string log_;
};

// The master's pan stands three quarters of the way between its limits
// (1.0 of -2..2); head 1's pan goes three quarters of the way between its
// own. An axis of either side without both limits is not matched.
TEST_F(HeadMatching, ProportionalMatchingPutsEachHeadWhereTheMasterIsBetweenItsLimits) {
  limits(0, -2.0f, 2.0f);   // master pan at 1.0: 0.75
  limits(3, 10.0f, 30.0f);  // head 1 pan: 25.0
  limits(1, 0.0f, 4.0f);    // master tilt at 2.0: 0.5
  limits(4, -1.0f, blank_float());  // head 1 tilt: one limit only
  limits(5, 0.0f, 10.0f);   // head 1 zoom; the master's zoom has none
  ASSERT_EQ(core_planner().setgoto(1024, 0), 0);
  EXPECT_NEAR(target(3), 25000, 1);
  EXPECT_EQ(target(4), 5000);
  EXPECT_EQ(target(5), 6000);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(target(a), 1000 * (a + 1)) << "the master stays, axis " << a;
  EXPECT_EQ(log_.find("not available"), std::string::npos) << log_;
}

TEST_F(HeadMatching, WithoutAMasterHeadNothingIsMatched) {
  limits(0, -2.0f, 2.0f);
  limits(3, 10.0f, 30.0f);
  core_state().rec.rig.set_i32(rig::kMasterHead, -1);
  ASSERT_EQ(core_planner().setgoto(1024, 0), 0);
  EXPECT_EQ(target(3), 4000);
  EXPECT_NE(log_.find("R: Head matching needs a master head (-1)"), std::string::npos) << log_;
}

}  // namespace
}  // namespace tavix::root
