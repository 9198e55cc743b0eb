// Stored go-to positions: storing the rig's positions into a row (blank for
// de-activated axes), backlash take-up rows worked out from the move, and
// the go-to of a row, refused while a run is armed.
#include "operator/setup/misc/stored_positions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/blank.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/job_host.h"
#include "operator/link/link_test_support.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/shell/axis_tables.h"
#include "testing/temp_dir.h"

namespace tavix::setup {
namespace {

using runcontrol::job_i;
namespace jobf = runcontrol::jobf;
using runcontrol::set_job_i;
using runcontrol::set_job_f;

// Replaces the controller calls with fakes that record what a go-to asks for and answer from the
// fields below, so each test picks the controller's behaviour by setting a field.
class StoredPositions : public runcontrol::testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    shell::reset_axis_tables();
    shell::compile_goto_positions(kAxes);
    storage::main_settings().SoftAxes = kAxes;
    // Clears the calls first; done after the assignments below it would wipe the fakes.
    runcontrol::reset_run_calls();
    runcontrol::RunCalls& c = runcontrol::run_calls();
    // The comma expression records the target and then returns 0, the code for success.
    c.set_goto_target = [this](int axis, float v) { return targets.emplace_back(axis, v), 0; };
    // The attempt is counted before the answer is given, so a refused go-to also adds to `gotos`.
    c.ctl_goto_positions = [this](int) { return ++gotos, refuse; };
    c.run_state = [this](int* s) { return *s = state, 0; };
    c.ctl_browse_goto = [this] { return ++browses, browse_code; };
    c.show_run_views = [] {};
    c.start_status_timer = [] {};
    c.stop_live_control = [] {};
    // Only adds up the time asked for, so the polling for an armed go-to costs the tests no real
    // waiting.
    c.pause_ms = [this](int ms) { paused_ms += ms; };
  }
  void TearDown() override {
    // The fakes capture this fixture, so they must be gone before it is.
    runcontrol::reset_run_calls();
    shell::reset_axis_tables();
    RunControlTest::TearDown();
  }
  std::vector<std::pair<int, float>> targets;
  // State 3 is the one goto_armed waits for, so by default a go-to counts as armed at the first
  // read.
  int gotos = 0, browses = 0, refuse = 0, state = 3, browse_code = 0, paused_ms = 0;
};

TEST_F(StoredPositions, AGotoSendsEveryAxisToItsRowValueAndBlanksStay) {
  std::span<float> row = stored_row(4);
  ASSERT_EQ(row.size(), static_cast<std::size_t>(kAxes));
  row[0] = 12.5f;
  row[1] = blank_float();
  row[2] = -3.0f;
  ASSERT_TRUE(goto_row(4));
  // The blank is sent as a target like the others; leaving that axis where it stands is up to the
  // receiver of the blank.
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_FLOAT_EQ(targets[0].second, 12.5f);
  EXPECT_TRUE(is_blank_value(targets[1].second));
  EXPECT_FLOAT_EQ(targets[2].second, -3.0f);
  EXPECT_EQ(gotos, 1);
  EXPECT_EQ(job_i(jobf::kStatus), 1) << "the run monitor follows the go-to";
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StoredPositions, EveryGotoOfARowIsRefusedWhileARunIsArmed) {
  const std::vector<std::pair<const char*, bool (*)(int)>> gotos_of{
      {"goto_listed_positions", goto_listed_positions},
      {"goto_row", goto_row},
      {"goto_row_browse", goto_row_browse},
      {"goto_row_listed", goto_row_listed},
  };
  for (const auto& [name, go] : gotos_of) {
    SCOPED_TRACE(name);
    messages.shown.clear();
    // Set again on each pass, so that each go-to meets an armed run by itself. Row 0 is a valid
    // row, which leaves the run state as the only ground for refusal.
    set_job_i(jobf::kStatus, 1);
    EXPECT_FALSE(go(0));
    EXPECT_TRUE(messages.has("error: Illegal runstate for going to a position "));
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(gotos, 0);
  }
}

TEST_F(StoredPositions, ARigAlreadyThereDisarmsAndSaysSoAndABrowseFollowsOnlyATravellingGoto) {
  // An idle state never turns into 3, so goto_armed uses up its 50 polls of 20 ms, the 1000 ms
  // checked below, and the go-to still returns true.
  state = 0;
  ASSERT_TRUE(goto_row_browse(1));
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_TRUE(messages.has("inform:Rig is in position"));
  EXPECT_EQ(browses, 0);
  EXPECT_GE(paused_ms, 1000) << "the controller was given its ticks to arm the go-to";

  // Armed at the controller's next tick, not at once: still a go-to to follow.
  messages.shown.clear();
  int reads = 0;
  // Reads give 1, 1, 3: two idle answers, each followed by a pause, then armed on the third.
  runcontrol::run_calls().run_state = [&](int* s) { return *s = ++reads < 3 ? 1 : 3, 0; };
  ASSERT_TRUE(goto_row(1));
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_FALSE(messages.has("inform:Rig is in position"));
  // The go-to left the status at 1, which would make the next one be refused as a run already
  // armed.
  set_job_i(jobf::kStatus, 0);
  runcontrol::run_calls().run_state = [this](int* s) { return *s = state, 0; };

  messages.shown.clear();
  state = 3;
  // A failing browse is reported, but the go-to before it has started: the result stays true and
  // the status stays 1.
  browse_code = 9;
  ASSERT_TRUE(goto_row_browse(1));
  EXPECT_EQ(browses, 1);
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_TRUE(messages.has("error:Browse Goto failed code 9"));

  set_job_i(jobf::kStatus, 0);
  ASSERT_TRUE(goto_row(1));
  EXPECT_EQ(browses, 1) << "a plain go-to never browses";
}

TEST_F(StoredPositions, AFailedStartArmsNothingAndRowsOutsideTheListAreRefused) {
  // Any code but 0 from the controller's go-to call is a failure, and the status must then not be
  // left armed.
  refuse = 18;
  EXPECT_FALSE(goto_listed_positions(2));
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  refuse = 0;
  // Just below, just above and far outside rows 0 to 9.
  for (int row : {-1, 10, 27}) {
    EXPECT_FALSE(goto_listed_positions(row)) << row;
    EXPECT_TRUE(stored_row(row).empty()) << row;
    store_positions_in_row(nullptr, row);
    clear_row(nullptr, row);
  }
  // The one attempt is the refused go-to of row 2; the bad rows are turned away before the
  // controller is called.
  EXPECT_EQ(gotos, 1);
}

TEST_F(StoredPositions, ClearBlanksTheRowAndTheFloatBytesReadLowFirst) {
  for (float& v : stored_row(0)) v = 1.0f;
  clear_row(nullptr, 0);
  for (float v : stored_row(0)) EXPECT_TRUE(is_blank_value(v));
  // The blank's bits are 7f800000, stored low byte first as 00 00 80 7f. The width of two pads
  // with a blank, not a zero, hence "  0".
  EXPECT_EQ(format_float_bytes(blank_float()), "  0  0 80 7f ");
}

// Axis 0 of the fixture's move moves 1 a frame over frames 0..100.
struct BacklashCase {
  const char* name;
  float run_start, run_end;
  float backlash;
  // Expected value of axis 0 in display units, within the 0.01 allowed below.
  float expected_axis0;  // the rest never move: no direction, so ps + B
};

TEST_F(StoredPositions, BacklashTakesUpAgainstTheWayTheMoveLeavesTheStart) {
  ASSERT_NO_FATAL_FAILURE(make_move({0.0f, 100.0f}));
  set_job_f(jobf::kMoveStart, 0.0f);
  set_job_f(jobf::kMoveEnd, 100.0f);
  set_job_f(jobf::kMoveLength, 100.0f);
  // Forwards leaves 20 going up, so 20 - 2 = 18. Backwards leaves 80 going down, so 80 + 2 = 82.
  // With start equal to end the search loop never runs and the direction falls back to negative:
  // 50 + 1.5 = 51.5.
  const std::vector<BacklashCase> cases{
      {"forwards", 20.0f, 80.0f, 2.0f, 18.0f},
      {"backwards", 80.0f, 20.0f, 2.0f, 82.0f},
      {"no run length", 50.0f, 50.0f, 1.5f, 51.5f},
  };
  for (const BacklashCase& k : cases) {
    SCOPED_TRACE(k.name);
    for (Axisdata& r : shell::axis_tables().records) r.backlash_offset = k.backlash;
    set_job_f(jobf::kRunStart, k.run_start);
    set_job_f(jobf::kRunEnd, k.run_end);
    messages.shown.clear();
    calc_backlash_positions(nullptr, 8);
    std::span<float> row = stored_row(8);
    EXPECT_NEAR(row[0], k.expected_axis0, 0.01f);
    // A still axis has no velocity and equal start and end positions, so it also takes the
    // negative fallback: 0 + backlash.
    EXPECT_NEAR(row[1], k.backlash, 0.01f);
    // Messages count rows from 1, so row 8 is announced as 9.
    EXPECT_TRUE(messages.has("inform:Stored Positions array 9"));
  }
}

TEST_F(StoredPositions, BacklashOnAMoveOfNoLengthIsRefused) {
  ASSERT_NO_FATAL_FAILURE(make_move({0.0f, 100.0f}));
  // The move is built properly first, so the zero length alone causes the refusal.
  set_job_f(jobf::kMoveLength, 0.0f);
  // A marker value: if it survives, the refusal came before anything was written to the row.
  stored_row(8)[0] = 5.0f;
  calc_backlash_positions(nullptr, 8);
  EXPECT_TRUE(messages.has("error:Can't calc Backlash on an invalid move "));
  EXPECT_FLOAT_EQ(stored_row(8)[0], 5.0f);
}

// Adds a running built-in controller and a dummy rig, because storing reads real axis positions
// that the fakes do not supply.
class StoredPositionsOnTheCore : public StoredPositions {
 protected:
  void SetUp() override {
    StoredPositions::SetUp();
    link::set_link_host(&link_host);
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
    ASSERT_NO_FATAL_FAILURE(runcontrol::testing::set_up_dummy_rig(host, kAxes, 1.0f));
    engine::set_job_host(&core_job_host);
  }
  void TearDown() override {
    // The controller is closed before its host is withdrawn, and both before the base fixture is
    // taken down.
    link::testing::close_builtin_road();
    link::set_link_host(nullptr);
    StoredPositions::TearDown();
  }
  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
};

TEST_F(StoredPositionsOnTheCore, StoreTakesTheRigsPositionsAndBlanksADeactivatedAxis) {
  ASSERT_EQ(link::ctl_set_axis_position(0, 7.0f), 0);
  ASSERT_EQ(link::ctl_set_axis_position(1, -2.0f), 0);
  ASSERT_EQ(link::ctl_set_axis_position(2, 3.0f), 0);
  // A flag of 1 here means de-activated, against what the call's name suggests; deactivated()
  // reads it the same way.
  ASSERT_EQ(link::tio_set_axis_active_v(1, 1), 0);
  store_positions_in_row(nullptr, 2);
  std::span<float> row = stored_row(2);
  EXPECT_NEAR(row[0], 7.0f, 0.01f);
  EXPECT_TRUE(is_blank_value(row[1]));
  EXPECT_NEAR(row[2], 3.0f, 0.01f);
  EXPECT_TRUE(messages.has("inform:Stored Positions array 3"));

  // With no page to repaint the stored set is normally announced in a window; the joystick setting
  // suppresses that.
  storage::main_settings().Joystick = true;
  messages.shown.clear();
  store_positions_in_row(nullptr, 2);
  EXPECT_TRUE(messages.shown.empty()) << "a joystick rig stores without a window";
}

}  // namespace
}  // namespace tavix::setup
