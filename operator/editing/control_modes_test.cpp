#include "operator/editing/control_modes.h"

#include <gtest/gtest.h>

#include "common/engine_error.h"
#include "operator/editing/axis_headings.h"
#include "operator/editing/editor_test_support.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_test_support.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/toggle_switch.h"

namespace tavix::editing {
namespace {

namespace rj = runcontrol::jobf;

class ControlModes : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    reset_control_mode_state();
    reset_control_mode_services();
    reset_axis_heading_state();
    runcontrol::reset_run_command_services();
    runcontrol::reset_run_calls();
    runcontrol::run_calls().start_status_timer = [this] { ++monitors; };
    runcontrol::run_calls().show_run_views = [] {};
    previous = shell::install_message_windows(&messages);
    link::set_job_status(0);
    jobs::job_state().job.set_i32(rj::kDisplayType, 0);
    widgets::widget_state().run_active = 0;
    control_mode_services().send_rig_data = [] { return 0; };
    control_mode_services().init_xyz = [] { return 0; };
  }
  void TearDown() override {
    shell::install_message_windows(previous);
    runcontrol::reset_run_command_services();
    runcontrol::reset_run_calls();
    reset_control_mode_services();
    reset_control_mode_state();
    engine::set_job_host(nullptr);
    engine::reset_job_state();
    EditorTest::TearDown();
  }
  int job_status() { return link::job_status(); }
  // Steps a toggle as a click would.
  int step(ControlToggle t, int state) { return widgets::change_multi_toggle(&control_toggle(t), state); }
  int sent(int flag) const {
    int n = 0;
    for (const auto& [f, v] : job_host.sent_flags) n += f == flag ? 1 : 0;
    return n;
  }

  engine::TestJobHost job_host;
  shell::testing::RecordingController ctl;
  runcontrol::testing::ScriptedMessages messages;
  shell::MessageWindows* previous = nullptr;
  int monitors = 0;
};

TEST_F(ControlModes, RollLevelStartsLiveControlAndRollRelativeRedrawsTheRollAxisOnly) {
  make_move({0, 50});
  build();
  control_mode_state().roll_axis = 2;
  EXPECT_EQ(step(ControlToggle::Roll, 2), 0);
  EXPECT_EQ(job_host.controller_flags[kFlagRoll], 2);
  EXPECT_EQ(numeric_screen().rig.roll_mode, 2);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(monitors, 0);
  EXPECT_TRUE(jobs::job_state().modified);
  EXPECT_EQ(step(ControlToggle::Roll, 1), 0);
  EXPECT_EQ(job_status(), 1);
  EXPECT_EQ(link::job_run_status(), 4);
  EXPECT_EQ(monitors, 1);
  EXPECT_EQ(control_mode_state().last_shown[kFlagRoll], 1);
}

TEST_F(ControlModes, LiveModesStartTheRunMonitorByTheirStates) {
  struct Case {
    ControlToggle toggle;
    int flag, state;
    bool live;
  };
  for (const Case c : {Case{ControlToggle::Head, kFlagHead, 1, true}, Case{ControlToggle::Head, kFlagHead, 3, false},
                       Case{ControlToggle::Lookup, kFlagLookup, 1, true},
                       Case{ControlToggle::Autofocus, kFlagAutofocus, 1, true},
                       Case{ControlToggle::ZoomLink, kFlagZoomLink, 2, true}}) {
    SCOPED_TRACE(c.flag);
    reset_control_mode_state();
    link::set_job_status(0);
    monitors = 0;
    EXPECT_EQ(step(c.toggle, c.state), 0);
    EXPECT_EQ(control_mode_state().value[static_cast<std::size_t>(c.flag)], c.state);
    EXPECT_EQ(monitors, c.live ? 1 : 0);
    EXPECT_EQ(job_status(), c.live ? 1 : 0);
  }
}

TEST_F(ControlModes, AFlagChangedByTheEngineIsShownWithoutSettingItAgain) {
  job_host.controller_flags[kFlagHead] = 2;
  job_host.controller_flags[kFlagCarts] = 3;
  job_host.controller_flags[kFlagZoomLink] = 1;
  engine::job_state().record.set_i32(static_cast<std::size_t>(engine::flag_effect(kFlagZoomLink).record_offset), 1);
  refresh_control_modes();
  EXPECT_EQ(control_mode_state().value[kFlagHead], 2);
  EXPECT_EQ(control_mode_state().last_shown[kFlagHead], 2);
  EXPECT_EQ(control_mode_state().value[kFlagCarts], 3);
  EXPECT_TRUE(job_host.sent_flags.empty());
  EXPECT_EQ(monitors, 0);
  // The zoom link is followed on rig model 9 only.
  EXPECT_EQ(control_mode_state().value[kFlagZoomLink], 0);
  control_mode_state().rig_model = kZoomLinkRigModel;
  refresh_control_modes();
  EXPECT_EQ(control_mode_state().value[kFlagZoomLink], 1);
  EXPECT_TRUE(job_host.sent_flags.empty());
}

TEST_F(ControlModes, ARefusedCartesianChangeKeepsTheOldStateAndSaysWhy) {
  engine::move_state().jobflags[0] = 2;  // pan/tilt target tracking
  EXPECT_EQ(step(ControlToggle::Carts, 1), 30);
  EXPECT_EQ(control_mode_state().value[kFlagCarts], 0);
  EXPECT_EQ(messages.count("error:Cannot use cartesian control when in 'Pan/Tilt TT' mode"), 1);
  refresh_control_modes();
  EXPECT_EQ(control_mode_state().value[kFlagCarts], 0);
  EXPECT_EQ(monitors, 0);
}

TEST_F(ControlModes, EverySetterReportsAnEngineRefusal) {
  job_host.link_status = 13;
  for (const ControlToggle t : {ControlToggle::Roll, ControlToggle::Head, ControlToggle::Lookup,
                                ControlToggle::Autofocus}) {
    messages.shown.clear();
    EXPECT_EQ(step(t, 1), 13);
    EXPECT_EQ(messages.count("error:"), 1);
    EXPECT_EQ(job_status(), 0);
  }
  EXPECT_EQ(control_mode_state().value[kFlagRoll], 0);
  EXPECT_EQ(control_mode_state().value[kFlagHead], 0);
  EXPECT_EQ(monitors, 0);
}

TEST_F(ControlModes, CartWorldWarnsOfATrippedFocusAxisAndStillSwitches) {
  control_mode_state().focus_axis = 3;
  control_mode_state().last_shown[kFlagFocusMode] = 2;
  control_mode_services().focus_axis_engaged = [] { return false; };
  EXPECT_EQ(step(ControlToggle::Carts, 1), 0);
  EXPECT_EQ(messages.count("warning:Focus axis is tripped and will not work well for cartesian control."), 1);
  EXPECT_EQ(job_host.controller_flags[kFlagCarts], 1);
  EXPECT_EQ(control_mode_state().hhb_cart_world, 1);
  EXPECT_EQ(monitors, 1);
}

// The roll axis and the camera's mount come from the rig in force when the
// operator chooses a mode, not from what the state held before.
TEST_F(ControlModes, TheRigInForceGivesTheRollAxisAndTheCameraMount) {
  make_move({0, 50});
  build();
  ControlRigRoles rig{2, -1, false};
  control_mode_services().rig_roles = [&rig] { return rig; };
  widgets::NumericView& v = widgets::numeric_view();
  ASSERT_GT(v.shown_value.size(), 2u);
  v.shown_value[2] = 5.0f;
  // Roll " Roll Moves": a camera not end mounted is warned about.
  EXPECT_EQ(step(ControlToggle::Carts, 1), 0);
  EXPECT_EQ(messages.count("warning:Cart Control does not work well with a non end\n mounted camera"), 1);
  EXPECT_EQ(step(ControlToggle::Carts, 0), 0);
  rig.camera_end_mounted = true;
  messages.shown.clear();
  EXPECT_EQ(step(ControlToggle::Carts, 2), 0);
  EXPECT_EQ(messages.count("warning:"), 0);
  // The rig's roll axis is drawn afresh when the roll mode changes.
  v.shown_value[2] = 5.0f;
  EXPECT_EQ(step(ControlToggle::Roll, 2), 0);
  EXPECT_EQ(v.shown_value[2], -1000000.0f);
  EXPECT_EQ(control_mode_state().roll_axis, 2);
}

TEST_F(ControlModes, MoveInPercentIsRefusedWhileTheCameraSpeedIsFixed) {
  bool percent = false;
  control_mode_services().move_speed_fields = [&](bool p) { percent = p; };
  EXPECT_EQ(step(ControlToggle::MoveSpeedUnits, 1), E_RUNSTATE);
  EXPECT_FALSE(percent);
  control_mode_state().last_shown[kFlagCameraSpeed] = 1;
  EXPECT_EQ(step(ControlToggle::MoveSpeedUnits, 1), 0);
  EXPECT_TRUE(percent);
  // The robot speed buttons flip the high-speed flag.
  EXPECT_EQ(step(ControlToggle::RobotSpeed, 1), 0);
  EXPECT_EQ(control_mode_state().robot_high_speed, 1);
  high_speed_off();
  EXPECT_EQ(control_mode_state().robot_high_speed, 0);
}

}  // namespace
}  // namespace tavix::editing
