/*
 * Drives the editor's status block and run bar with simulated mouse, keyboard and focus events and
 * checks what comes out. The fixture replaces the bar's actions with recorders that append a short
 * text to one list, so a test compares both the calls and their order. Layout tests change
 * settings or tables, lay the screen out again and look at visibility and rectangles. Settings
 * that decide which controls exist have to be set before the first build.
 */
#include "operator/editing/status_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/editing/run_bar_dialog.h"
#include "operator/editing/run_bar_test_support.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

using testing::centre_of;
using testing::mouse_click;
using testing::mouse_press;
using testing::mouse_release;

// The editor with its status block, every action of the bar recorded.
class StatusBlockTest : public RunBarTest {
 protected:
  // Runs the base set-up first, so the values here have the last word. The 16 frames per foot is
  // the factor behind the film numbers expected further down.
  void SetUp() override {
    RunBarTest::SetUp();
    link::reset_monitor_state();
    storage::MainSettings& ms = storage::main_settings();
    ms.FramesPerFoot = 16;
    ms.DefaultFps = 24;
    RunBarActions& a = run_bar_actions();
    // The recorders capture the fixture and write to its `calls`. Each text starts with the
    // action's name and ends with its arguments, such as "browse 1".
    a.browse_control = [this](int code) { calls.push_back("browse " + std::to_string(code)); };
    a.trigger_test = [this](int t, bool on) { calls.push_back("trigger " + std::to_string(t) + (on ? " on" : " off")); };
    a.fgs_button = [this] {
      calls.push_back("fgs");
      return 0;
    };
    a.goto_waypoint = [this](int means) { calls.push_back("waypoint " + std::to_string(means)); };
    a.goto_slider_frame = [this](float f, int event) {
      calls.push_back("slider " + std::to_string(static_cast<int>(f)) + " " + std::to_string(event));
    };
    a.do_step = [this](int d) {
      calls.push_back("step " + std::to_string(d));
      return 0;
    };
  }
  // Closes a dialog that a failed test may have left open before the base takes its part down. The
  // monitor is reset again because typing feet left writes to it.
  void TearDown() override {
    if (CustomiseBarDialog* d = customise_bar_dialog()) d->destroy();
    link::reset_monitor_state();
    RunBarTest::TearDown();
  }
  // Builds the screen over the same area a second time, which makes existing controls move and
  // show or hide by the current tables, then lets pending events run.
  void relayout() {
    build_numeric_screen(area, kAreaWidth, kAreaHeight, true);
    ui::process_events();
  }
  std::vector<std::string> calls;
};

TEST_F(StatusBlockTest, TheBarStandsInTheEditorAndItsButtonsReachTheirActions) {
  build();
  RunBar& b = run_bar();
  ASSERT_TRUE(b.built);
  // The default layout with an internal camera; the count drops to five for "Minimal" in the next
  // test.
  EXPECT_EQ(b.columns, 8);
  EXPECT_TRUE(visible(b.fwd_run));
  EXPECT_FALSE(visible(b.shoot));
  EXPECT_FALSE(visible(b.go_to));
  EXPECT_TRUE(visible(b.camera_toggle));
  EXPECT_EQ(b.fwd_run.parent(), &numeric_screen().status_block);
  // The bar's rows lie inside the block, above the browse row.
  const StatusBlockLayout& l = status_block().layout;
  // Strictly less, so a bar row that touches the browse row fails too.
  EXPECT_LT(b.stop.rect().bottom, l.browse_left.top);
  EXPECT_LE(b.stop.rect().right, numeric_screen().status_block.client_size().width);
  mouse_click(b.fwd_run, ui::MouseButton::Left, centre_of(b.fwd_run));
  mouse_click(b.fwd_step, ui::MouseButton::Left, centre_of(b.fwd_step));
  mouse_click(b.back_step, ui::MouseButton::Left, centre_of(b.back_step));
  mouse_click(status_block().goto_previous, ui::MouseButton::Left, centre_of(status_block().goto_previous));
  // The step recorder shows 0 for forwards and 1 for backwards, and the 2 is the number bound to
  // the previous-waypoint button.
  EXPECT_EQ(calls, (std::vector<std::string>{"fgs", "step 0", "step 1", "waypoint 2"}));
  // An operation nobody built yet is logged, and nothing else happens.
  mouse_click(b.back_to_one, ui::MouseButton::Left, centre_of(b.back_to_one));
  // The fixture sets no action for this button, so the click must end as a single log entry.
  EXPECT_EQ(log.count_with("back_to_one is not part of this build"), 1);
  // The run monitor swaps the buttons of the first cell.
  show_run_buttons(kShowShoot);
  EXPECT_TRUE(visible(b.shoot));
  EXPECT_FALSE(visible(b.fwd_run));
  // The two buttons share one cell, so showing one has to hide the other.
  EXPECT_EQ(b.shoot.rect(), b.fwd_run.rect());
  mouse_click(b.shoot, ui::MouseButton::Left, centre_of(b.shoot));
  // Both buttons of the cell lead to the same action, whichever is showing.
  EXPECT_EQ(calls.back(), "fgs");
}

// Every layout, chosen as the menu does and laid out again: the camera's
// controls never show without a camera, and "Minimal" has five columns.
TEST_F(StatusBlockTest, EveryLayoutWithoutACameraHidesTheCameraControls) {
  // Comes before build(), because the block decides on its film counters during the first pass.
  storage::main_settings().CamInternal = false;
  build();
  // A stored custom bar that asks for them changes nothing.
  bar_table(kBarCustom1)[kEntSlate].shown = 1;
  bar_table(kBarCustom1)[kEntCamDummy].shown = 1;
  RunBar& b = run_bar();
  // Walks the layouts as consecutive integers, both ends included, so a layout added between them
  // is covered as well.
  for (int layout = kBarDefault; layout <= kBarCustom2; ++layout) {
    current_bar_layout() = layout;
    relayout();
    EXPECT_EQ(b.layout, layout);
    for (ui::Window* w : std::initializer_list<ui::Window*>{&b.camera_toggle, &b.slate, &b.ramp_label, &b.turnover,
                                                            &b.take}) {
      EXPECT_FALSE(visible(*w)) << "layout " << layout;
    }
    if (layout == kBarMinimal) {
      EXPECT_EQ(b.columns, 5);
      EXPECT_TRUE(visible(b.sync_status));
      EXPECT_EQ(b.sync_status.label(), "No Sync");
      // Equal left edges mean that the toggle and the speed field share a column; the next check
      // puts the back-to-one button in a column before it.
      EXPECT_EQ(b.move_fps_toggle.rect().left, b.move_speed_field.rect().left);
      EXPECT_LT(b.back_to_one.rect().left, b.move_speed_field.rect().left);
    }
  }
  // With the camera back "Minimal" still has five columns, the camera toggle in the second.
  storage::main_settings().CamInternal = true;
  // Clears the custom bar entries changed above, so they cannot affect the last part.
  reset_run_bar_tables();
  current_bar_layout() = kBarMinimal;
  relayout();
  EXPECT_EQ(b.columns, 5);
  EXPECT_TRUE(visible(b.camera_toggle));
  EXPECT_EQ(b.camera_toggle.rect().left, b.sync_status.rect().left);
}

// Browse buttons and trigger test buttons move the rig only while held:
// release, the pointer leaving and the focus going elsewhere each stop.
TEST_F(StatusBlockTest, HoldToRunStopsOnReleaseLeaveAndFocusLoss) {
  // Set before build(), whose refresh then shows the trigger buttons instead of the counters.
  run_bar_tables().footage_counter_display = kFootageTriggers;
  build();
  StatusBlock& s = status_block();
  widgets::HoldButton& left = s.browse_left;
  widgets::HoldButton& trig = s.trigger[0];
  ASSERT_TRUE(visible(trig));
  EXPECT_EQ(trig.label(), "Trig 0");
  EXPECT_EQ(s.trigger[1].label(), "Trig 1");

  // Three holds, each ended in a different way: by release, by the pointer leaving and by the
  // focus moving to another button.
  mouse_press(left, ui::MouseButton::Left, centre_of(left));
  mouse_release(left, ui::MouseButton::Left, centre_of(left));
  mouse_press(left, ui::MouseButton::Right, centre_of(left));
  testing::mouse_leave(left);
  mouse_press(s.browse_right, ui::MouseButton::Right, centre_of(s.browse_right));
  ASSERT_TRUE(testing::give_focus(s.goto_start));
  ui::process_events();
  // Each hold must give exactly one start and one stop. The left mouse button starts with 1, the
  // right with 2, and every stop is 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"browse 1", "browse 0", "browse 2", "browse 0", "browse 2", "browse 0"}));
  // A release after the stop sends nothing more.
  mouse_release(s.browse_right, ui::MouseButton::Right, centre_of(s.browse_right));
  // The loss of focus has already ended this hold, so the late release must not send a second
  // stop.
  EXPECT_EQ(calls.size(), 6u);

  calls.clear();
  mouse_press(trig, ui::MouseButton::Left, centre_of(trig));
  mouse_release(trig, ui::MouseButton::Left, centre_of(trig));
  mouse_press(trig, ui::MouseButton::Left, centre_of(trig));
  testing::mouse_leave(trig);
  mouse_press(s.trigger[1], ui::MouseButton::Left, centre_of(s.trigger[1]));
  ASSERT_TRUE(testing::give_focus(s.goto_end));
  ui::process_events();
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger 0 on", "trigger 0 off", "trigger 0 on", "trigger 0 off",
                                             "trigger 1 on", "trigger 1 off"}));
  // A button that goes away while held stops too.
  calls.clear();
  // Leaves the button down on purpose. The stop has to be sent while the control is being
  // destroyed, and the list can still record it because it belongs to the fixture.
  mouse_press(left, ui::MouseButton::Left, centre_of(left));
  destroy_numeric_screen();
  EXPECT_EQ(calls, (std::vector<std::string>{"browse 1", "browse 0"}));
}

TEST_F(StatusBlockTest, FeetLeftSetsTheFramesLeftAtTheFramesPerFoot) {
  build();
  StatusBlock& s = status_block();
  ASSERT_TRUE(visible(s.feet_left));
  EXPECT_FALSE(visible(s.trigger[0]));
  mouse_click(s.feet_left, ui::MouseButton::Left, centre_of(s.feet_left));
  ASSERT_TRUE(testing::give_focus(s.feet_left));
  // Selects the old number so that the typed digits replace it instead of being added to it;
  // Return then commits the entry.
  s.feet_left.select_all();
  testing::type_text(s.feet_left, "100");
  testing::key_click(s.feet_left, ui::kKeyReturn);
  EXPECT_EQ(status_block_state().counters.feet_left, 100);
  // 100 feet at 16 frames per foot.
  EXPECT_EQ(status_block_state().counters.frames_left, 1600);
  // Looks for the digits inside the text, so padding around the number does not matter.
  EXPECT_NE(s.frames_left.text().find("1600"), std::string::npos) << s.frames_left.text();
  // The run monitor counts the next shot down from the feet typed.
  EXPECT_EQ(link::monitor_state().feet_left, 100.0f);
  EXPECT_EQ(link::monitor_state().film_left, 1600.0f);
  // No internal camera: no counters at all; display 0: nothing.
  destroy_numeric_screen();
  // The camera setting is read only when a new block is built, so the screen is destroyed first.
  // The checks then fetch status_block() afresh instead of using `s`.
  storage::main_settings().CamInternal = false;
  build();
  EXPECT_FALSE(status_block().frames_left.created());
  EXPECT_FALSE(visible(status_block().trigger[0]));
}

TEST_F(StatusBlockTest, ExternalCameraNamesTheFirstTriggerButton) {
  storage::main_settings().CamExternal = true;
  // Answers for every trigger, but "Unused" must not appear: the first button takes its label from
  // the external camera setting and never asks for a name.
  run_bar_actions().trigger_name = [](int t) { return t == 1 ? std::string("Strobe") : std::string("Unused"); };
  run_bar_tables().footage_counter_display = kFootageTriggers;
  build();
  EXPECT_EQ(status_block().trigger[0].label(), "Ext. Cam");
  EXPECT_EQ(status_block().trigger[1].label(), "Strobe");
}

TEST_F(StatusBlockTest, SwitchTogglesTheTimelapseLayouts) {
  current_bar_layout() = kBarTimelapseSetup;
  build();
  RunBar& b = run_bar();
  EXPECT_FALSE(visible(b.run_move));
  EXPECT_TRUE(visible(b.timelapse_field));
  EXPECT_TRUE(visible(b.start_field));
  // No relayout() follows, so the click itself has to switch the layout and show the other set of
  // fields.
  mouse_click(b.timelapse_switch, ui::MouseButton::Left, centre_of(b.timelapse_switch));
  EXPECT_EQ(current_bar_layout(), kBarTimelapseRun);
  EXPECT_TRUE(visible(b.run_move));
  EXPECT_TRUE(visible(b.countdown_field));
  EXPECT_FALSE(visible(b.start_field));
  mouse_click(b.timelapse_switch, ui::MouseButton::Left, centre_of(b.timelapse_switch));
  EXPECT_EQ(current_bar_layout(), kBarTimelapseSetup);
}

TEST_F(StatusBlockTest, MoveSpeedInPercentNeedsVariableCameraSpeed) {
  current_bar_layout() = kBarMinimal;
  build();
  RunBar& b = run_bar();
  // Variable camera speed is not on yet, so this click must leave both the setting and the visible
  // field as they were.
  mouse_click(b.move_fps_toggle, ui::MouseButton::Left, centre_of(b.move_fps_toggle));
  EXPECT_EQ(run_bar_state().settings.move_percent, 0);
  EXPECT_TRUE(visible(b.move_speed_field));
  run_bar_state().settings.variable_camera_speed = true;
  mouse_click(b.move_fps_toggle, ui::MouseButton::Left, centre_of(b.move_fps_toggle));
  EXPECT_EQ(run_bar_state().settings.move_percent, 1);
  EXPECT_FALSE(visible(b.move_speed_field));
  EXPECT_TRUE(visible(b.percent_field));
  // The label follows the change to percent; with the camera controls hidden, "Minimal" showed "No
  // Sync" in an earlier test.
  EXPECT_EQ(b.sync_status.label(), " In Sync ");
}

TEST_F(StatusBlockTest, CameraSpeedSetsTheExposure) {
  build();
  RunBarSettings& s = run_bar_state().settings;
  set_camera_fps(50);
  EXPECT_FLOAT_EQ(editor_state().job.camera_speed, 50);
  EXPECT_FLOAT_EQ(link::job_f32(jobs::jobf::kCameraSpeed), 50);
  // Without a shutter the exposure is one frame's time: 1 / 50 = 0.02.
  EXPECT_FLOAT_EQ(s.exposure, 0.02f);
  s.uses_shutter = true;
  s.shutter_angle = 400;  // out of range: back to 180
  set_camera_fps(25);
  EXPECT_FLOAT_EQ(s.shutter_angle, 180);
  // With the shutter it is the open part of the frame's time: 180 / 360 / 25 = 0.02. Ignoring the
  // shutter would give 0.04, so the equal numbers still tell the two cases apart.
  EXPECT_FLOAT_EQ(s.exposure, 0.02f);
  // Dividing by a speed of zero has no usable result, so the last exposure is kept while the field
  // shows zero.
  set_camera_fps(0);  // no speed: the exposure stays
  EXPECT_FLOAT_EQ(s.exposure, 0.02f);
  EXPECT_NE(run_bar().camera_speed_field.text().find("0.000"), std::string::npos);
}

TEST_F(StatusBlockTest, FrameSliderGoesToTheFrameOncePerMove) {
  // The job is filled in before build(), which takes the range and the position from it. Frame 10
  // lies inside the move, so the slider accepts it.
  editor_state().job.move_end = 100;
  editor_state().job.current_frame = 10;
  build();
  widgets::CScaleSlider& sl = status_block().slider;
  EXPECT_EQ(sl.position(), 10);
  EXPECT_EQ(status_block().end_label.text(), "100");
  ASSERT_TRUE(testing::give_focus(sl));
  testing::key_click(sl, ui::kKeyRight);
  // One key press moves from 10 to 11 and must give a single report with code 0, a finished move.
  EXPECT_EQ(calls, (std::vector<std::string>{"slider 11 0"}));
}

TEST_F(StatusBlockTest, VtrPanelTakesTheCameraSectionsPlace) {
  // Set before build(), since it decides which controls are created at all.
  storage::main_settings().VTRs = 1;
  RunBarActions& a = run_bar_actions();
  a.vtr_req_command = [this](int code) {
    calls.push_back("vtr " + std::to_string(code));
    return 0;
  };
  a.vtr_req_set_speed = [this](float v) {
    calls.push_back("speed " + std::to_string(static_cast<int>(v)));
    return 0;
  };
  build();
  RunBar& b = run_bar();
  EXPECT_TRUE(b.vtr_panel);
  // These controls must not exist, which is stricter than being hidden.
  EXPECT_FALSE(b.camera_toggle.created());
  EXPECT_FALSE(b.robot_toggle.created());
  EXPECT_FALSE(b.move_speed_field.created());
  EXPECT_TRUE(visible(b.vtr_mode_toggle));
  // The panel starts at the bar's left edge, where the camera section would otherwise stand.
  EXPECT_EQ(b.vtr_mode_toggle.rect().left, 1);
  // Off: Play tells the operator and sends nothing.
  mouse_press(b.vtr_play, ui::MouseButton::Left, centre_of(b.vtr_play));
  mouse_release(b.vtr_play, ui::MouseButton::Left, centre_of(b.vtr_play));
  EXPECT_EQ(calls, std::vector<std::string>{});
  EXPECT_EQ(log.count_with("  VTR is not enabled  "), 1);
  // Playing: the shuttle runs while held and stops on release or leave.
  run_bar_state().settings.vtr_mode = 2;
  // Play is pressed and never released, yet it sends its one code, so it acts on the press. The
  // shuttle buttons act on the press and again when the hold ends.
  mouse_press(b.vtr_play, ui::MouseButton::Left, centre_of(b.vtr_play));
  mouse_press(b.shuttle_fwd, ui::MouseButton::Left, centre_of(b.shuttle_fwd));
  mouse_release(b.shuttle_fwd, ui::MouseButton::Left, centre_of(b.shuttle_fwd));
  mouse_press(b.shuttle_back, ui::MouseButton::Left, centre_of(b.shuttle_back));
  testing::mouse_leave(b.shuttle_back);
  // 8193 comes from Play, 8208 from shuttle forwards and 8224 from shuttle backwards. 8192 follows
  // the end of each shuttle hold, whether by release or by the pointer leaving.
  EXPECT_EQ(calls, (std::vector<std::string>{"vtr 8193", "vtr 8208", "vtr 8192", "vtr 8224", "vtr 8192"}));
  // A key on the shuttle slider ends at once: recentred, tape stopped.
  calls.clear();
  ASSERT_TRUE(testing::give_focus(b.shuttle_slider));
  testing::key_click(b.shuttle_slider, ui::kKeyRight);
  // A key has no release of the thumb to wait for, so the only speed sent is the final 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"speed 0"}));
  EXPECT_EQ(b.shuttle_slider.position(), 0);
}

// The customise dialog edits custom bar 1 in place; Apply shows it.
TEST_F(StatusBlockTest, CustomiseDialogEditsAndAppliesACustomBar) {
  build();
  show_customise_bar_dialog(0);
  CustomiseBarDialog* d = customise_bar_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Customise Run Control Bar 1");
  EXPECT_TRUE(d->shown());  // made hidden, shown once built
  // The second request names the other custom bar, but the open dialog must stay the same object.
  show_customise_bar_dialog(1);  // one at a time
  EXPECT_EQ(customise_bar_dialog(), d);
  EXPECT_FALSE(d->uses[kEntMoveSpeedValue].created());  // value entries have no check box
  EXPECT_FALSE(d->locations[kEntMoveSpeed].button(0).enabled());  // its row is fixed
  // Hide "Browse", move "STOP" to the top row, show the triggers below.
  widgets::CCheckBox& use = d->uses[kEntBrowse];
  ASSERT_TRUE(use.checked());
  mouse_click(use, ui::MouseButton::Left, centre_of(use));
  EXPECT_FALSE(use.checked());
  widgets::CRadioButton& upper = d->locations[kEntStop].button(1);
  mouse_click(upper, ui::MouseButton::Left, centre_of(upper));
  // The click writes straight to the table, before Apply is pressed.
  EXPECT_EQ(bar_table(kBarCustom1)[kEntStop].upper_row, 1);
  widgets::CRadioButton& triggers = d->footage.button(2);
  mouse_click(triggers, ui::MouseButton::Left, centre_of(triggers));
  // The display choice also takes effect at once, without Apply.
  EXPECT_TRUE(visible(status_block().trigger[0]));
  // This button makes the edited bar the current layout and lays it out.
  mouse_click(d->buttons[1], ui::MouseButton::Left, centre_of(d->buttons[1]));
  EXPECT_EQ(current_bar_layout(), kBarCustom1);
  RunBar& b = run_bar();
  EXPECT_FALSE(visible(b.browse));
  EXPECT_TRUE(visible(b.stop));
  // The forward-run button stands in the upper row, so equal tops prove that STOP has moved there.
  EXPECT_EQ(b.stop.rect().top, b.fwd_run.rect().top);
  // This button closes the dialog. Events are processed before the pointer is checked, and `d`
  // must not be used after that.
  mouse_click(d->buttons[2], ui::MouseButton::Left, centre_of(d->buttons[2]));
  ui::process_events();
  EXPECT_EQ(customise_bar_dialog(), nullptr);
}

}  // namespace
}  // namespace tavix::editing
