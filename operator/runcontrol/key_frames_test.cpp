// Key frames on the real move engine: where place keys puts its waypoints
// and what they hold, dropped keys, cleared disabled waypoints and the mode
// checks of the target operations.
#include "operator/runcontrol/key_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_api.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/runcontrol_test_support.h"

namespace tavix::runcontrol {
namespace {

using V = std::vector<float>;

class KeyFrames : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    jobs::reset_undo_state();
    reset_key_frame_state();
  }
  void TearDown() override {
    jobs::reset_undo_state();
    RunControlTest::TearDown();
  }
  static std::vector<engine::wayp*> waypoints() {
    std::vector<engine::wayp*> out;
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) out.push_back(w);
    return out;
  }
  static V times() {
    V out;
    for (const engine::wayp* w : waypoints()) out.push_back(w->time);
    return out;
  }
};

TEST_F(KeyFrames, KeyCountIsTheWholeIntervalsOfTheMove) {
  struct Case {
    float start, end;
    int every, keys;
  };
  for (const Case& c : {Case{0, 400, 96, 4}, Case{0, 90, 96, 0}, Case{10, 202, 96, 2}, Case{0, 400, 0, 0}}) {
    EXPECT_EQ(place_key_count(c.start, c.end, c.every), c.keys) << c.start << ".." << c.end << " every " << c.every;
  }
}

TEST_F(KeyFrames, PlacedKeysHoldTheComputedMoveAndSkipAnExistingWaypoint) {
  make_move({0, 192, 400});
  // The move as computed before the keys: they must hold it unchanged.
  ASSERT_EQ(prepjob(kPrepareOnly), 0);
  V computed;
  for (float f : {96.0f, 288.0f, 384.0f}) {
    float v = 0;
    ASSERT_EQ(link::tio_get_run_position(f / 400.0f, &v, 0, 1), 0);
    computed.push_back(v);
  }
  ASSERT_EQ(place_keys(), 0);
  EXPECT_EQ(times(), (V{0, 96, 192, 288, 384, 400}));
  const auto w = waypoints();
  EXPECT_EQ((V{w[1]->pos[0], w[3]->pos[0], w[4]->pos[0]}), computed);
  EXPECT_EQ(w[2]->pos[0], 192.0f);  // the waypoint on a key is kept as it was
  EXPECT_EQ(jobs::undo_state().undo.size(), 1u);

  key_frame_state().place_keys_every = 0;
  EXPECT_NE(place_keys(), 0);
  EXPECT_TRUE(messages.has("error:Cannot place every 0 frames"));
}

TEST_F(KeyFrames, DroppedKeysTakeTheComputedPositionsOfDisabledWaypoints) {
  make_move({0, 50, 100});
  engine::wayp* middle = waypoints()[1];
  middle->pos[0] = 7.0f;
  middle->skip = 1;
  ASSERT_EQ(drop_keys(), 0);
  // The move between its enabled ends is a straight line through 0..100.
  EXPECT_NEAR(waypoints()[1]->pos[0], 50.0f, 0.5f);
  EXPECT_EQ(jobs::undo_state().undo.size(), 1u);
  EXPECT_EQ(jobs::undo_state().undo.back().action, kUndoDropKeys);
}

TEST_F(KeyFrames, ClearingDisabledWaypointsKeepsTheFirst) {
  make_move({0, 10, 20, 30});
  const auto w = waypoints();
  w[0]->skip = 1;
  w[1]->skip = 1;
  w[3]->skip = 1;
  EXPECT_EQ(delete_disabled_waypoints(), 2);
  EXPECT_EQ(times(), (V{0, 20}));
  EXPECT_TRUE(messages.has("inform:Deleted all disabled waypoints"));
  EXPECT_EQ(jobs::undo_state().undo.back().action, kUndoClearDisabledKeys);
}

TEST_F(KeyFrames, TargetOperationsCheckTheTrackingModeFirst) {
  make_move({0, 100});
  auto& flags = engine::move_state().jobflags;
  flags[0] = 0;
  confirm_regenerate_targets();
  EXPECT_TRUE(messages.has("error:Can only regenerate Target Positions"));
  EXPECT_NE(regenerate_targets(), 0);
  EXPECT_TRUE(jobs::undo_state().undo.empty());

  euler_filter();
  EXPECT_TRUE(messages.has("error:Can only Euler Filter"));
  flags[0] = 2;
  flags[2] = 1;
  euler_filter();
  EXPECT_TRUE(messages.has("inform:This feature not yet available"));
}

}  // namespace
}  // namespace tavix::runcontrol
