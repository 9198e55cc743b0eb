// Whole-move operations on the real move engine: times and values of the
// waypoints after each operation, and refusals that leave the move and the
// undo list alone.
#include "operator/runcontrol/move_transforms.h"

#include <gtest/gtest.h>

#include <vector>

#include "operator/editing/move_access.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/runcontrol/runcontrol_test_support.h"

namespace tavix::runcontrol {
namespace {

// Runs the operations against the move engine and reads the results from its waypoint list. Each
// test builds a move with make_move, fills the dialog state, calls one operation and compares
// times, values and undo actions.
class MoveTransforms : public testing::RunControlTest {
 protected:
  // The base fixture comes first, then undo list, dialog state and hooks are cleared so that
  // nothing carries over from another test. Only the value-copying hook is connected, because
  // replicate, repeat and flip cannot work without it.
  void SetUp() override {
    RunControlTest::SetUp();
    jobs::reset_undo_state();
    reset_transform_state();
    reset_transform_hooks();
    transform_hooks().copy_waypoint_values = [](int from, int to) { return editing::copy_waypoint_values(from, to); };
  }
  // Drops the hooks and the undo steps before the base fixture is torn down, the reverse of the
  // order in SetUp.
  void TearDown() override {
    reset_transform_hooks();
    jobs::reset_undo_state();
    RunControlTest::TearDown();
  }

  // Walks the linked list in the move state directly instead of asking through the engine API, so
  // the check does not depend on the calls the operations themselves use.
  static std::vector<float> times() {
    std::vector<float> out;
    for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) out.push_back(w->time);
    return out;
  }
  // Axis `axis` at every waypoint (make_move puts axis 0 on the frame).
  static std::vector<float> positions(int axis = 0) {
    std::vector<float> out;
    for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
      out.push_back(w->pos[static_cast<std::size_t>(axis)]);
    }
    return out;
  }
  // Writes the start and end frames that scale_move, extend_move and frame_at_fraction read from
  // the job. The waypoint times are not touched.
  static void set_range(float start, float end) {
    job().set_f32(jobf::kMoveStart, start);
    job().set_f32(jobf::kMoveEnd, end);
  }
  // Action numbers in list order. Comparing the whole vector shows both that the right step was
  // recorded and that no extra one was.
  static std::vector<int> undo_actions() {
    std::vector<int> out;
    for (const auto& e : jobs::undo_state().undo) out.push_back(e.action);
    return out;
  }
};

using V = std::vector<float>;

TEST_F(MoveTransforms, ScalingRetimesEveryWaypointFromTheFirstFrame) {
  make_move({100, 150, 200});
  set_range(100, 200);
  ASSERT_EQ(scale_move(50), 0);
  EXPECT_EQ(times(), (V{100, 125, 150}));
  EXPECT_EQ(positions(), (V{100, 150, 200}));  // values stay

  // The dialog's seconds are taken at the move's speed (25 fps) and rounded.
  transform_state().scale_seconds = 4.1f;  // 102.5 frames: 103
  // The move now runs from 100 to 150, and the expected times need that range: the factor is 50 /
  // 103, so 125 becomes 100 + 51.5, rounded to 152, and 150 becomes 203.
  scale_from_dialog(1);
  EXPECT_EQ(times(), (V{100, 152, 203}));
  // One entry after two scalings: the direct call to scale_move adds no undo step, the dialog path
  // does.
  EXPECT_EQ(undo_actions(), (std::vector<int>{kUndoScaleMove}));

  transform_state().scale_frames = 0;
  scale_from_dialog(0);
  EXPECT_TRUE(messages.has("error:Can't scale a move to 0 length"));
  // The zero length is refused before the job is prepared or an undo step saved, so the count
  // stays at one.
  EXPECT_EQ(undo_actions().size(), 1u);
}

TEST_F(MoveTransforms, StretchingMovesTheSectionAndShiftsWhatFollows) {
  make_move({0, 10, 20, 30, 40});
  TransformState& s = transform_state();
  // Waypoints 2 to 4 lie at 10 and 30. The section grows from 20 to 40 frames, so the factor is
  // 0.5: 20 moves to 30, 30 to 50, and the waypoint at 40 follows by 20 to 60.
  s.stretch_from = 2, s.stretch_to = 4, s.stretch_end = 50;
  ASSERT_EQ(stretch_section(), 0);
  EXPECT_EQ(times(), (V{0, 10, 30, 50, 60}));
  EXPECT_EQ(undo_actions(), (std::vector<int>{kUndoStretchMove}));
}

TEST_F(MoveTransforms, StretchRefusalsLeaveTheMoveAndTheUndoListAlone) {
  struct Case {
    float from, to, end;
    const char* message;
  };
  const Case cases[] = {
      {2, 4, 0, "error: Can't stretch a section to 0"},
      {4, 2, 50, "error: Illegal Stretch Entry "},  // to before from
      {3, 3, 50, "error: Illegal Stretch Entry "},
      {0, 3, 50, "error: Illegal Stretch Entry "},  // no waypoint 0
      {2, 6, 50, "error: Illegal Stretch Entry "},  // past the last waypoint
      {2, 4, 10, "error: Illegal Stretch Entry "},  // the end on the section's start
      {2, 4, 5, "error: Illegal Stretch Entry "},   // and before it
  };
  // The move is built once for all the cases, so a refusal that changed it would also show up in
  // the cases after it.
  make_move({0, 10, 20, 30, 40});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Clears earlier messages, since several cases expect the same text and a leftover would let a
    // later case pass.
    messages.shown.clear();
    TransformState& s = transform_state();
    s.stretch_from = c.from, s.stretch_to = c.to, s.stretch_end = c.end;
    EXPECT_NE(stretch_section(), 0);
    EXPECT_TRUE(messages.has(c.message));
    EXPECT_EQ(times(), (V{0, 10, 20, 30, 40}));
  }
  EXPECT_TRUE(undo_actions().empty());
}

TEST_F(MoveTransforms, ReplicatingLaysTheSectionDownBackwardsThenForwards) {
  make_move({0, 10, 30});
  TransformState& s = transform_state();
  s.replicate_from = 1, s.replicate_to = 3, s.replicate_times = 2, s.hold_frames = 0;
  ASSERT_EQ(replicate_section(), 0);
  // Adds copies of 2, 1, 2, 3 with the gaps mirrored.
  EXPECT_EQ(times(), (V{0, 10, 30, 50, 60, 70, 90}));
  // Axis 0 started out equal to the frame, so these values show which waypoint each copy came
  // from. The turning points 30 and 0 appear once each at the turn because no hold was asked for.
  EXPECT_EQ(positions(), (V{0, 10, 30, 10, 0, 10, 30}));
  EXPECT_EQ(undo_actions(), (std::vector<int>{kUndoReplicateMove}));
}

TEST_F(MoveTransforms, ReplicatingMidMoveWithHoldsShiftsTheRestOfTheMove) {
  make_move({0, 10, 30, 40});
  TransformState& s = transform_state();
  // Four waypoints are added, a hold and one step for each of the two passes. From 30 the times
  // run 35, 55, 60 and 80, so the block takes 50 frames and the follower moves from 40 to 90.
  s.replicate_from = 2, s.replicate_to = 3, s.replicate_times = 2, s.hold_frames = 5;
  ASSERT_EQ(replicate_section(), 0);
  // Each cycle: a hold on the section's end, then the other end; the last
  // waypoint keeps its 10-frame gap after the block.
  EXPECT_EQ(times(), (V{0, 10, 30, 35, 55, 60, 80, 90}));
  EXPECT_EQ(positions(), (V{0, 10, 30, 30, 10, 10, 30, 40}));
}

TEST_F(MoveTransforms, ReplicateRefusals) {
  struct Case {
    int from, to, times, hold;
    const char* message;
  };
  // Each row breaks one rule and passes the checks made before it. The count of -2 is even, so it
  // is the lower limit on the count that refuses it, not the rule about odd numbers.
  const Case cases[] = {
      {3, 2, 2, 0, "error:Replicate to must be greater"},
      {0, 2, 2, 0, "error:Replicate from is not a valid"},
      {1, 5, 2, 0, "error:Replicate to is not a valid"},
      {1, 2, 1, 0, "error:Replication by an odd number"},  // mid move
      {1, 2, 0, 0, "error:Replicate times must be"},
      {1, 2, -2, 0, "error:Replicate times must be"},
      {1, 2, 2, -1, "error:Hold frames cannot be negative"},
  };
  make_move({0, 10, 30, 40});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    messages.shown.clear();
    TransformState& s = transform_state();
    s.replicate_from = c.from, s.replicate_to = c.to, s.replicate_times = c.times, s.hold_frames = c.hold;
    EXPECT_NE(replicate_section(), 0);
    EXPECT_TRUE(messages.has(c.message));
    EXPECT_EQ(times(), (V{0, 10, 30, 40}));
  }
  EXPECT_TRUE(undo_actions().empty());
  // An odd count is fine at the end of the move.
  TransformState& s = transform_state();
  // The section ends on the last waypoint, so one backward pass is allowed. It adds a copy of
  // waypoint 3, one 10-frame gap after 40.
  s.replicate_from = 3, s.replicate_to = 4, s.replicate_times = 1, s.hold_frames = 0;
  EXPECT_EQ(replicate_section(), 0);
  EXPECT_EQ(times(), (V{0, 10, 30, 40, 50}));
  EXPECT_EQ(positions(), (V{0, 10, 30, 40, 30}));
}

TEST_F(MoveTransforms, RepeatingAppendsTheWholeMoveAfterTheFramesBack) {
  make_move({0, 10, 30});
  TransformState& s = transform_state();
  // The copy starts 10 frames after the last waypoint, at 40, and then keeps the original gaps of
  // 10 and 20, giving 50 and 70.
  s.repeat_times = 1, s.frames_back = 10;
  ASSERT_EQ(repeat_move(), 0);
  EXPECT_EQ(times(), (V{0, 10, 30, 40, 50, 70}));
  EXPECT_EQ(positions(), (V{0, 10, 30, 0, 10, 30}));

  // A count of zero and a negative distance are each refused before an undo step is saved, so the
  // six waypoints and the single undo entry from the first repeat remain.
  for (auto [count, back] : {std::pair{0, 10}, std::pair{2, -1}}) {
    s.repeat_times = count, s.frames_back = back;
    EXPECT_NE(repeat_move(), 0);
  }
  EXPECT_EQ(times().size(), 6u);
  EXPECT_EQ(undo_actions(), (std::vector<int>{kUndoRepeatMove}));
}

TEST_F(MoveTransforms, FlippingReversesValuesAndGapsAndCanBeUndone) {
  make_move({0, 10, 40});
  engine::move_state().firstwayp->pos[1] = 7.0f;  // a second axis travels too
  ASSERT_EQ(flip_move(), 0);
  // The gaps 10 and 30 change places while the move still starts at 0 and ends at 40.
  EXPECT_EQ(times(), (V{0, 30, 40}));
  EXPECT_EQ(positions(), (V{40, 10, 0}));
  // The 7 set on the first waypoint's second axis arrives at the last one, so the swap carries
  // more than axis 0.
  EXPECT_EQ(positions(1), (V{0, 0, 7}));
  EXPECT_EQ(undo_actions(), (std::vector<int>{kUndoFlipMove}));
  EXPECT_STREQ(jobs::undo_action_name(kUndoFlipMove), "Flip Move");
}

TEST_F(MoveTransforms, AMoveThatFailsItsCheckIsNotFlipped) {
  make_move({12});  // one waypoint is no move
  EXPECT_NE(flip_move(), 0);
  EXPECT_EQ(times(), (V{12}));
  EXPECT_EQ(positions(), (V{12}));
  // The check comes before save_undo in flip_move, so a refused flip leaves no step behind.
  EXPECT_TRUE(undo_actions().empty());
}

TEST_F(MoveTransforms, FlippingThePanArmKeepsTheFirstLinesOffsets) {
  host.rig.set_i32(rig::kAxisPan, 0);
  host.rig.set_i32(rig::kAxisTilt, 1);
  host.rig.set_i32(rig::kAxisRoll, 2);
  make_move({0, 10});
  engine::wayp* first = engine::move_state().firstwayp;
  // Pan changes sign between the lines and so does roll, which tells a turn fixed by the first
  // line apart from one chosen line by line.
  const float lines[2][3] = {{30, -20, -10}, {-40, -30, 5}};
  for (int a = 0; a < 3; ++a) {
    first->pos[static_cast<std::size_t>(a)] = lines[0][a];
    first->next->pos[static_cast<std::size_t>(a)] = lines[1][a];
  }
  ASSERT_EQ(flip_pan_arm(), 0);
  // The first pan of 30 fixes a turn of -180 for both lines, so the difference of -70 between them
  // survives: -150 and -220.
  EXPECT_EQ(positions(0), (V{-150, -220}));
  EXPECT_EQ(positions(1), (V{-160, -150}));
  // The first roll is negative, so both lines turn by +180: -10 becomes 170 and 5 becomes 185,
  // beyond 180 but still 15 apart.
  EXPECT_EQ(positions(2), (V{170, 185}));
  EXPECT_EQ(undo_actions(), (std::vector<int>{kUndoFlipPan}));

  // An unassigned roll axis is refused before the undo step, which is why the list still holds
  // only the earlier flip.
  host.rig.set_i32(rig::kAxisRoll, -1);
  EXPECT_NE(flip_pan_arm(), 0);
  EXPECT_TRUE(messages.has("error:Pan Tilt and Roll axes must all be assigned"));
  EXPECT_EQ(undo_actions().size(), 1u);
}

TEST_F(MoveTransforms, ExtendRefusesFramesOutsideTheMove) {
  make_move({0, 50, 100});
  set_range(0, 100);
  TransformState& s = transform_state();
  // Frame 100 is the end of the move itself and is refused like 120, because the frame must lie
  // strictly inside. Frame 0 equals the start here but gets its own message, as that test comes
  // first.
  for (auto [at, by, text] : {std::tuple{50, 0, "error:Cannot extend a move by 0 frames"},
                              std::tuple{0, 10, "error:Cannot extend a move at frame 0"},
                              std::tuple{100, 10, "error:Cannot extend a move at frame outside of the move!"},
                              std::tuple{120, 10, "error:Cannot extend a move at frame outside of the move!"}}) {
    s.extend_at = at, s.extend_by = by;
    EXPECT_NE(extend_move(), 0);
    EXPECT_TRUE(messages.has(text)) << text;
  }
  EXPECT_EQ(times(), (V{0, 50, 100}));
  EXPECT_TRUE(undo_actions().empty());
}

TEST_F(MoveTransforms, FrameAtFractionTruncates) {
  set_range(10, 111);
  // Half of the 101-frame span gives 10 + 50.5 = 60.5, and the fraction is dropped instead of
  // rounded up to 61.
  EXPECT_EQ(frame_at_fraction(0.5f), 60);
  EXPECT_EQ(frame_at_fraction(1.0f), 111);
}

}  // namespace
}  // namespace tavix::runcontrol
