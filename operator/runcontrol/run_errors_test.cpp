#include "operator/runcontrol/run_errors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/engine_error.h"
#include "operator/moveengine/run_prep_state.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/geometry.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

using testing::RunControlTest;

TEST(FactorColour, GoesFromGreenToRedWithTheAxisFactor) {
  struct Case {
    float factor;
    int red, green;
  };
  for (const Case c : {Case{1.0f, 0, 255}, Case{1.5f, 127, 127}, Case{2.0f, 255, 0}, Case{3.0f, 255, 0},
                       Case{300.0f, 255, 0}, Case{0.5f, 0, 255}}) {
    SCOPED_TRACE(c.factor);
    const std::uint32_t colour = factor_colour(c.factor);
    EXPECT_EQ(ui::red_of(colour), c.red);
    EXPECT_EQ(ui::green_of(colour), c.green);
    EXPECT_EQ(ui::blue_of(colour), 0);
  }
}

TEST(CheckMoveReport, SaysHowFastTheMoveCouldRun) {
  EXPECT_EQ(check_move_report(0.5f, 100, 25),
            "Move checked out OK\nhowever\n Move may run faster at 50.0 fps or\n in 50 frames duration");
  EXPECT_EQ(check_move_report(1.0f, 100, 25), "Move checked out OK");
  EXPECT_EQ(check_move_report(2.0f, 100, 25), "Move checked out OK");
  EXPECT_EQ(check_move_report(0.0f, 100, 25), "Move checked out OK");
}

class RunErrors : public RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    reset_run_error_state();
    make_move({0, 100});
    ASSERT_EQ(prepjob(kForwardRun), 0);
    prep_state().hooks.show_hhb_text = [this](const char* t) { hhb.emplace_back(t); };
    run_error_state().hooks.on_run_it = [this](widgets::CDialogWindow*) { ++run_its; };
    run_error_state().hooks.on_step_it = [this](widgets::CDialogWindow*) { ++step_its; };
  }
  void TearDown() override {
    reset_run_error_state();
    ui::process_events();
    RunControlTest::TearDown();
  }
  // Marks a limit fault of an axis as the engine's check would, at a
  // fraction of the move, with the axis's factor.
  static void fault(int axis, int flag, float at, float factor = 1.0f) {
    auto& r = engine::move_state().runprep;
    auto& a = r.axes[static_cast<std::size_t>(axis)];
    a.flags[static_cast<std::size_t>(flag)] = 1;
    float* times[] = {&a.ext.maxpos_t, &a.ext.minpos_t, &a.ext.maxvel_t,
                      &a.ext.minvel_t, &a.ext.maxacc_t, &a.ext.minacc_t};
    *times[flag] = at;
    a.ratio = ratio_for(factor);
    r.max_ratio = std::max(r.max_ratio, a.ratio);
    r.limit_flagged = 1;
  }
  // A limit ratio the engine reports (times 1.01) as exactly `factor`.
  static float ratio_for(float factor) {
    float r = factor / 1.01f;
    for (int i = 0; i < 8 && r * 1.01f != factor; ++i) r = std::nextafter(r, r * 1.01f < factor ? 1e9f : 0.0f);
    return r;
  }
  RunErrorWindow* table() const { return static_cast<RunErrorWindow*>(run_error_state().move_error); }
  static bool enabled(RunErrorWindow* w, int command) {
    ui::Button* b = w->button(command);
    return b != nullptr && b->enabled();
  }

  std::vector<std::string> hhb;
  int run_its = 0;
  int step_its = 0;
};

TEST_F(RunErrors, OneAxisOverSpeedGivesAOneRowTableWithEveryWayOut) {
  fault(1, engine::kFlagOverSpeed, 0.25f, 1.5f);
  run_error_analysis(E_BADMOVE, kForwardRun);
  RunErrorWindow* w = table();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Axes Move Error");
  // Three group heads, eight column heads, one row of eight cells, the advice line.
  ASSERT_EQ(w->labels().size(), 3u + 8u + 8u + 1u);
  const ui::Label& name = *w->labels()[11];
  EXPECT_EQ(name.text(), "Axis 2");
  EXPECT_EQ(w->labels()[14]->text(), "25");  // velocity over at frame 25
  EXPECT_EQ(w->labels()[18]->text(), "1.50");
  EXPECT_EQ(w->labels()[19]->text(), " Fastest move would be   151 frames    -  Or reduce camera speed to 16.67 fps ");
  for (int command : {10501, 10507, 10508, 10509, 10502}) EXPECT_TRUE(enabled(w, command)) << command;

  // "Run It" by a real click.
  ui::Button* run = w->button(10507);
  ::tavix::testing::mouse_click(*run, ui::MouseButton::Left, ::tavix::testing::centre_of(*run));
  ui::process_events();
  EXPECT_EQ(run_its, 1);
  EXPECT_EQ(run_error_state().run_it_kind, kForwardRun);
}

TEST_F(RunErrors, ATravelFaultBlocksRunningUnlessDeveloperAndVaryingCameraSpeedBlocksSlower) {
  struct Case {
    bool developer;
    int camera_speed_mode;
    bool run, slower;
  };
  for (const Case c : {Case{false, 0, false, true}, Case{true, 0, true, true}, Case{false, 1, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.developer << " " << c.camera_speed_mode);
    engine::move_state().runprep = engine::RunPrep{};
    fault(0, engine::kFlagAboveMax, 0.5f);
    fault(2, engine::kFlagOverAccel, 0.75f, 3.0f);
    storage::main_settings().Developer = c.developer;
    job_flags()[6] = c.camera_speed_mode;
    run_error_analysis(E_BADMOVE, kPartRun);
    RunErrorWindow* w = table();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(enabled(w, 10507), c.run);
    EXPECT_EQ(enabled(w, 10508), c.run);
    EXPECT_EQ(enabled(w, 10509), c.slower);
    EXPECT_TRUE(enabled(w, 10501));
    // Row 1 (axis 1): name on its colour, the travel frame on red.
    const auto& cells = w->labels();
    EXPECT_EQ(cells[11]->text(), "Axis 1");
    EXPECT_EQ(cells[12]->text(), "50");
    EXPECT_EQ(cells[18]->text(), "");  // no speed fault: no factor
    EXPECT_EQ(cells[19]->text(), "Axis 3");
    EXPECT_EQ(cells[24]->text(), "75");
    EXPECT_EQ(cells[26]->text(), "3.00");
  }
  // A disabled "Run It" does nothing when clicked.
  ui::Button* run = table()->button(10507);
  ::tavix::testing::mouse_click(*run, ui::MouseButton::Left, ::tavix::testing::centre_of(*run));
  ui::process_events();
  EXPECT_EQ(run_its, 0);
}

TEST_F(RunErrors, WithoutOneBoxEachFaultyAxisGetsItsOwnWindow) {
  storage::main_settings().OneBox = 0;
  alloc_axis_error_windows(kAxes);
  fault(0, engine::kFlagAboveMax, 0.5f);
  fault(1, engine::kFlagOverSpeed, 0.2f, 2.0f);
  run_error_analysis(E_BADMOVE, kForwardRun);
  auto& sets = run_error_state().axis_windows;
  ASSERT_EQ(sets.size(), 3u);
  auto* first = static_cast<RunErrorWindow*>(sets[0][1]);
  auto* second = static_cast<RunErrorWindow*>(sets[1][1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(sets[2][1], nullptr);
  EXPECT_EQ(first->text(), "Axis 1 Move Error");
  EXPECT_EQ(first->labels()[0]->text(), " Axis Axis 1  Number 1 \n -  Move exceeds Max limit of travel at frame    50   ");
  EXPECT_EQ(first->button(10507), nullptr);  // a travel fault: no "Run It"
  EXPECT_EQ(second->labels()[0]->text(),
            " Axis Axis 2  Number 2 \n -  Over speed at frame         20   \n -  Fastest for this axis   201 frames   "
            "\n -  Fastest move would be   201 frames   ");
  EXPECT_NE(second->button(10507), nullptr);
  EXPECT_EQ(hhb, (std::vector<std::string>{" Limits exceeded ", " Move too fast "}));
}

// A bad move no axis's limits explain (a tracked pose out of the rig's
// reach) still tells the operator, with the table or without it.
TEST_F(RunErrors, ABadMoveWithNoFaultyAxisShowsTheBadMoveText) {
  for (const int one_box : {1, 0}) {
    SCOPED_TRACE(one_box);
    storage::main_settings().OneBox = one_box;
    alloc_axis_error_windows(kAxes);
    messages.shown.clear();
    run_error_analysis(E_BADMOVE, kForwardRun);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"error:Bad move."});
    EXPECT_EQ(table(), nullptr);
    EXPECT_TRUE(hhb.empty());
  }
}

TEST_F(RunErrors, OtherStatusesShowTheirTextOnly) {
  struct Case {
    int status;
    const char* text;
  };
  for (const Case c : {Case{10, "error: Illegal Run State \n  Timing error?, contact Zolt "},
                       Case{36, "error: Invalid Speed Profile Curve \n  Please correct "},
                       Case{37, "error: Invalid Scaling vectors \n  Please correct "},
                       Case{61, "error:Run job error 61  \n consult Zolt for help\n"}}) {
    messages.shown.clear();
    run_error_analysis(c.status, kBackwardRun);
    EXPECT_EQ(messages.shown, std::vector<std::string>{c.text});
    EXPECT_EQ(table(), nullptr);
    EXPECT_EQ(run_error_state().run_it_kind, kBackwardRun);
  }
}

TEST_F(RunErrors, RollsLeavingTheTravelOpenTheirWindowsAndACheckedMoveReportsOtherwise) {
  alloc_axis_error_windows(kAxes);
  host.axes[1].max_limit = 40.0f;
  auto& a = engine::move_state().runprep.axes[1];
  a.roll_flags[engine::kPreAbove] = 1;
  a.pre_max = 42.5f;
  EXPECT_EQ(roll_limits_check(), 1);
  auto* w = static_cast<RunErrorWindow*>(run_error_state().axis_windows[1][2]);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Axis 2 Pre/Pst Roll Error");
  EXPECT_EQ(w->labels()[0]->text(),
            " Modify move or slow it down as \n -  Preroll to 42.500 exceeds Max limit of travel 40.000 ");
  EXPECT_EQ(hhb, std::vector<std::string>{" Dangerous Preroll "});

  a.roll_flags[engine::kPreAbove] = 0;
  engine::move_state().runprep.max_ratio = 0.5f / 1.01f;
  messages.shown.clear();
  run_roll_limit_check(kCheckMove);
  EXPECT_EQ(messages.shown, std::vector<std::string>{"inform:Move checked out OK\nhowever\n Move may run faster at "
                                                      "50.0 fps or\n in 50 frames duration"});
  messages.shown.clear();
  run_roll_limit_check(kForwardRun);
  EXPECT_TRUE(messages.shown.empty());
}


TEST_F(RunErrors, SlowerCutsTheSpeedToWholeFramesAndRunsTheSameKindAgain) {
  std::vector<RunKind> asked;
  run_error_state().hooks.ask_tripped_axes = [&](RunKind k) { asked.push_back(k); };
  int refreshed = 0;
  run_error_state().hooks.refresh_speed_fields = [&] { ++refreshed; };
  fault(0, engine::kFlagOverSpeed, 0.5f, 2.0f);
  run_error_analysis(E_BADMOVE, kPartRun);
  ASSERT_NE(table(), nullptr);
  ui::Button* slower = table()->button(10509);
  ::tavix::testing::mouse_click(*slower, ui::MouseButton::Left, ::tavix::testing::centre_of(*slower));
  ui::process_events();
  EXPECT_EQ(table(), nullptr);  // closed
  EXPECT_FLOAT_EQ(job().f32(jobf::kMoveSpeed), 12.0f);  // 25 / 2, cut to whole frames
  EXPECT_FLOAT_EQ(job().f32(jobf::kCameraSpeed), 12.0f);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(asked, std::vector<RunKind>{kPartRun});
  EXPECT_EQ(hhb, std::vector<std::string>{" "});
}

TEST_F(RunErrors, RescaleLengthensTheMoveByTheFactorAndAFailedPreparationOnlyLogs) {
  std::vector<float> scaled;
  run_error_state().hooks.scale_move = [&](float f) { return scaled.push_back(f), 0; };
  std::vector<RunKind> asked;
  run_error_state().hooks.ask_tripped_axes = [&](RunKind k) { asked.push_back(k); };
  engine::move_state().runprep.max_ratio = ratio_for(1.5f);
  run_error_state().run_it_kind = kForwardRun;
  rescale_and_rerun(nullptr);
  EXPECT_EQ(scaled, std::vector<float>{1.51f});  // 151 frames for 100
  EXPECT_EQ(asked, std::vector<RunKind>{kForwardRun});

  job().set_f32(jobf::kMoveSpeed, 0);  // the preparation now refuses
  rescale_and_rerun(nullptr);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(log.has("PrepJob errored in rescale end"));
}

}  // namespace
}  // namespace tavix::runcontrol
