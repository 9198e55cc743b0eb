// Scaling page actions: the rotation that turns the slave's line of sight
// onto the camera's, its matrix, and the download of the six sets into the
// move engine (at least 9 entries a set, set 4's modes, the target distance
// after the engine's axes, a far one logged), the
// adjustments that bring a slave move's current frame to the camera and its
// conversion into a master move.
#include "operator/setup/scaling/scaling_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "operator/editing/graphs/tracking_test_move.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/link/ctl_compound.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/storage/settings_state.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/scaling/scaling_page.h"
#include "operator/shell/message_windows.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(ScalingRotation, CameraAndTargetOnOneVerticalHaveNoTilt) {
  // Slave: looking along +X, level. Camera: target straight above it.
  const SightRotation r = sight_rotation({0, 0, 0, 10, 0, 0}, {1, 1, 0, 1, 1, 5});
  EXPECT_FLOAT_EQ(r.camera_tilt, 0.0f);
  EXPECT_FLOAT_EQ(r.slave_tilt, 0.0f);
  const SightRotation up = sight_rotation({0, 0, 0, 10, 0, 0}, {0, 0, 0, 0, 10, 10});
  EXPECT_NEAR(up.plan, kPi / 2, 1e-6f);
  EXPECT_NEAR(up.elevation, kPi / 4, 1e-6f);
}

TEST(ScalingRotation, TheMatrixTurnsAPointInPlanAndElevation) {
  struct Case {
    float a, b;
    std::array<float, 3> p, q;
  };
  const std::vector<Case> cases{
      {0, 0, {1, 2, 3}, {1, 2, 3}},
      {kPi / 2, 0, {1, 0, 0}, {0, 1, 0}},
      {kPi / 2, 0, {0, 1, 0}, {-1, 0, 0}},
      {0, kPi / 2, {1, 0, 0}, {0, 0, 1}},
      {0, kPi / 2, {0, 0, 1}, {-1, 0, 0}},
  };
  for (const Case& k : cases) {
    const std::array<float, 3> q = transform_point(k.p, rotation_matrix(k.a, k.b, 0));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(q[i], k.q[i], 1e-6f) << k.a << " " << k.b << " [" << i << "]";
  }
  const Matrix4 m = rotation_matrix(kPi / 2, 0, 0);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
  EXPECT_NEAR(m[1], 1.0f, 1e-6f);
  EXPECT_NEAR(m[4], -1.0f, 1e-6f);
}

class ScalingDownload : public runcontrol::testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    reset_scaling_state();
    set_log_verbosity(10);
  }
  void TearDown() override {
    reset_scaling_state();
    RunControlTest::TearDown();
  }
  static float engine_entry(int set, int entry) {
    float v = -1;
    EXPECT_EQ(link::tio_select_scaling_set(set), 0);
    EXPECT_EQ(link::tio_get_scaling_vector(entry, &v), 0);
    return v;
  }
};

TEST_F(ScalingDownload, FewAxesStillSendTheModeAndScaleToAndTheTargetGoesAfterTheEngineAxes) {
  // The engine keeps its sixteen axes however few the job's set-up uses.
  engine::reset_move_state(16);
  storage::main_settings().SoftAxes = 3;
  ASSERT_EQ(scaling_entry_count(), 9);
  ASSERT_GT(engine::move_state().naxes, storage::main_settings().SoftAxes);
  const int target = scaling_target_column();
  ASSERT_EQ(target, engine::move_state().naxes);
  ScalingState& s = scaling_state();
  s.sets[1][2] = 4.5f;
  s.sets[1][static_cast<std::size_t>(target)] = 12.0f;
  s.sets[2][static_cast<std::size_t>(target)] = 9500.0f;
  s.refs_mode = 1;
  s.scale_to = 2;
  s.sets[5][5] = 3.0f;
  download_scaling_vectors();
  EXPECT_FLOAT_EQ(engine_entry(1, 2), 4.5f);
  EXPECT_FLOAT_EQ(engine_entry(1, target), 12.0f) << "the target distance lands where the engine reads it";
  EXPECT_NE(engine_entry(1, 3), 12.0f);
  EXPECT_FLOAT_EQ(engine_entry(kAdjustSet, kAdjustRefsMode), 1.0f) << "the scaling-reference mode rides in set 4";
  EXPECT_FLOAT_EQ(engine_entry(kAdjustSet, kAdjustScaleTo), 2.0f) << "and scale-to beside it";
  EXPECT_FLOAT_EQ(s.sets[5][5], 0.0f);
  EXPECT_TRUE(log.has("Target Distance for point 2 set as NaN"));
  EXPECT_FALSE(log.has("Target Distance for point 1 set as NaN"));
  EXPECT_TRUE(jobs::job_state().modified);
}

TEST_F(ScalingDownload, ARunStateRefusesTheDownloadAndEveryScalingGoto) {
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  scaling_state().sets[1][0] = 4.0f;
  download_scaling_vectors();
  EXPECT_TRUE(messages.has("error: Illegal runstate for downloading\n     Scaling Vectors "));
  EXPECT_FALSE(goto_scaling_position(0));
  EXPECT_TRUE(messages.has("error: Illegal runstate for going to a position "));
  EXPECT_FALSE(jobs::job_state().modified);
}

// A slave tracking move of three waypoints (frames 0, 50 and 100) on the
// flat rig.
class ScalingSlaveMove : public ScalingDownload {
 protected:
  void SetUp() override {
    ScalingDownload::SetUp();
    graphs::make_tracking_move(host);
    make_move({0, 50, 100});
    graphs::place_tracking_points();
    ASSERT_EQ(link::tio_precalc(), 0);
    runcontrol::run_calls().prepjob = [](int kind) { return static_cast<int>(runcontrol::prepjob(kind)); };
    runcontrol::set_job_f(runcontrol::jobf::kMoveLength, 100.0f);
    link::set_job_move_start(0.0f);
    link::set_job_current_frame(50.0f);
    auto& flags = storage::settings_state().config.jobflags.flags;
    flags[0] = 1;
    flags[kSlaveFlag] = 1;
  }
  void TearDown() override {
    runcontrol::reset_run_calls();
    root::reset_kinematic_models();
    ScalingDownload::TearDown();
  }
  static std::array<float, 9> slave_at(float t) {
    std::array<float, 9> v{};
    for (int ch : {0, 1, 2, 3, 4, 5, 8}) EXPECT_EQ(link::tio_get_tt_run_position(ch, t, &v[static_cast<std::size_t>(ch)]), 0);
    return v;
  }
  static std::array<float, 24> camera() {
    std::array<float, 24> c{};
    std::array<float, 32> notional{};
    (void)link::ctl_get_cart_values(c.data(), notional.data());
    return c;
  }
};

TEST_F(ScalingSlaveMove, TranslationOnlyKeepsTheRotationEntriesAndRotationNeverTurnsTheRoll) {
  auto& adjust = scaling_state().sets[kAdjustSet];
  adjust[0] = 1.0f, adjust[1] = 2.0f, adjust[2] = 3.0f;
  adjust[3] = 10.0f, adjust[4] = 20.0f, adjust[5] = 30.0f;
  // The camera starts off the origin (the browse starts at the first frame).
  engine::move_state().firstwayp->pos[0] = 1.0f;
  engine::move_state().recalc.needmove = 1;
  ASSERT_EQ(runcontrol::call_prepjob(runcontrol::kBrowseRun), 0);
  const std::array<float, 9> v = slave_at((link::job_current_frame() - link::job_move_start()) / 100.0f);
  const std::array<float, 24> c = camera();
  ASSERT_NE(v[0], 0.0f) << "the slave's camera is off the origin";

  ASSERT_EQ(adjust_scaled_move(true), 0);
  EXPECT_FLOAT_EQ(adjust[3], 10.0f);
  EXPECT_FLOAT_EQ(adjust[4], 20.0f);
  EXPECT_FLOAT_EQ(adjust[5], 30.0f);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(adjust[k], 1.0f + static_cast<float>(k) + c[k] - v[k], 1e-4f) << k;
  }
  EXPECT_TRUE(messages.has("inform:XYZ Adjustments have been made \nPress 'Accept' to put them into effect "));

  // With rotation: plan and elevation grow by the turn of the line of sight,
  // the roll by nothing.
  const SightRotation r = sight_rotation({v[0], v[1], v[2], v[3], v[4], v[5]}, {c[0], c[1], c[2], c[3], c[4], c[5]});
  ASSERT_EQ(adjust_scaled_move(false), 0);
  EXPECT_NEAR(adjust[3], 10.0f + r.plan * 57.2957764f, 1e-3f);
  EXPECT_NEAR(adjust[4], 20.0f + r.elevation * 57.2957764f, 1e-3f);
  EXPECT_FLOAT_EQ(adjust[5], 30.0f);
}

// The page's "Adjust XYZs" (confirmed in the program's own window) and its
// Apply ("Accept") by real clicks: the offsets that bring the slave move's
// current frame onto the camera reach the engine's adjustment set and the
// move record's scaling words the controller is sent.
TEST_F(ScalingSlaveMove, AdjustXyzsAndAcceptGiveTheControllerTheOffsetsOntoTheCamera) {
  ui::ensure_application();
  // A rig that tracks (the run preparation keeps the tracking flag), its
  // axes the engine's (each set's target distance goes after them).
  storage::main_settings().TargetTracking = true;
  storage::main_settings().SoftAxes = kAxes;
  engine::move_state().firstwayp->pos[0] = 1.0f;
  engine::move_state().recalc.needmove = 1;
  ASSERT_EQ(runcontrol::call_prepjob(runcontrol::kBrowseRun), 0);
  const float t = (link::job_current_frame() - link::job_move_start()) / 100.0f;
  const std::array<float, 24> c = camera();
  const std::array<float, 9> was = slave_at(t);
  ASSERT_GT(std::hypot(was[0] - c[0], was[1] - c[1], was[2] - c[2]), 0.1f) << "the slave starts away from the camera";

  // The program's own message windows, whose "Yes" the test clicks.
  shell::DialogMessages windows;
  struct Close {
    shell::MessageWindows* before;
    ~Close() {
      close_scaling_setup();
      shell::install_message_windows(before);
      ui::process_events();
    }
  } close{shell::install_message_windows(&windows)};
  show_scaling_setup();
  widgets::CDialogWindow* page = scaling_window();
  ASSERT_NE(page, nullptr);
  const auto click = [](ui::Window* w) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
    ui::process_events();
  };
  widgets::CPushButton* adjust = nullptr;
  for (ui::Window* w : page->children()) {
    if (auto* b = dynamic_cast<widgets::CPushButton*>(w); b != nullptr && b->text() == "Adjust XYZs") adjust = b;
  }
  ASSERT_NO_FATAL_FAILURE(click(adjust));
  widgets::CDialogWindow* confirm = windows.window(shell::DialogMessages::kConfirm);
  ASSERT_NE(confirm, nullptr);
  ASSERT_NO_FATAL_FAILURE(click(confirm->child(widgets::kCmdApply)));  // "Yes"
  widgets::CDialogWindow* told = windows.window(shell::DialogMessages::kInformation);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->child(shell::kMessageTextId)->text(),
            "XYZ Adjustments have been made \nPress 'Accept' to put them into effect ");
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(engine_entry(kAdjustSet, static_cast<int>(k)), 0.0f) << "not before Accept";
  ASSERT_NO_FATAL_FAILURE(click(page->child(widgets::kCmdApply)));
  constexpr std::size_t kRecordAdjust = 312;  // x, y, z offsets in the move record
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(engine_entry(kAdjustSet, static_cast<int>(k)), c[k] - was[k], 1e-3f);
    EXPECT_NEAR(engine::job_state().record.f32(kRecordAdjust + 4 * k), c[k] - was[k], 1e-3f);
  }
}

TEST_F(ScalingSlaveMove, ConvertToMasterLeavesEveryWaypointAtTheSlavesRunPositions) {
  // What the slave move plays at each waypoint, sampled before any change.
  ASSERT_EQ(runcontrol::call_prepjob(runcontrol::kBrowseRun), 0);
  std::vector<std::array<float, kAxes>> run;
  for (bool more = link::tio_first_point(0) == 0; more; more = link::tio_next_point(0) == 0) {
    float frame = -1;
    ASSERT_EQ(link::tio_get_position_time(0, &frame), 0);
    std::array<float, kAxes>& row = run.emplace_back();
    for (int a = 0; a < kAxes; ++a) {
      ASSERT_EQ(link::tio_get_run_position(frame / 100.0f, &row[static_cast<std::size_t>(a)], a, 0), 0);
    }
  }
  ASSERT_EQ(run.size(), 3u);
  ASSERT_NEAR(run[1][0], 2.0f, 1e-3f) << "the slave plays through its waypoints";
  ASSERT_EQ(convert_slave_to_master(), 0);
  std::size_t i = 0;
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next, ++i) {
    for (std::size_t a = 0; a < kAxes; ++a) EXPECT_NEAR(w->pos[a], run[i][a], 1e-4f) << "waypoint " << i << " axis " << a;
    EXPECT_NEAR(w->target, 2.0f, 1e-4f) << "the camera to target distance of the slave";
  }
  EXPECT_EQ(storage::settings_state().config.jobflags.flags[kSlaveFlag], 0);
  EXPECT_TRUE(messages.has("inform: Move has been modified, \nand the scaling flag turned off"));
  // A master is not converted again.
  EXPECT_EQ(convert_slave_to_master(), 1);
  EXPECT_TRUE(messages.has("error:Cannot convert this move,\n it is already a master"));
}

}  // namespace
}  // namespace tavix::setup
