/*
 * Drives the reload dialog with simulated mouse clicks and checks what reaches the camera, the rig
 * and the message windows. The fixture swaps the rig calls, the run bar actions and the camera
 * link for lambdas that count or answer from its own members, so a test steers the rig by setting
 * rig_state and then reads the counters. Those hooks capture the fixture, which is why the shared
 * state is reset both before and after a test.
 */
#include "operator/editing/reload_assistant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operator/editing/axis_headings.h"
#include "operator/editing/editor_test_support.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/status_block.h"
#include "operator/link/run_monitor.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/messages.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

using tavix::testing::centre_of;
using tavix::testing::mouse_click;

// Files each message under a prefix for its kind, so a test checks the kind and the exact text in
// one comparison. The comma expressions record the text and then answer 1.
struct Boxes : shell::HeadlessMessages {
  std::vector<std::string> shown;
  int show_error(const std::string& t) override { return shown.push_back("error:" + t), 1; }
  int show_warning(const std::string& t) override { return shown.push_back("warning:" + t), 1; }
  int show_information(const std::string& t) override { return shown.push_back("inform:" + t), 1; }
  void message_box(const std::string&, const std::string& t, shell::BoxIcon) override { shown.push_back("box:" + t); }
};

class ReloadAssistantTest : public EditorTest {
 protected:
  // The resets come before the hooks because they would wipe them, and build() comes last so that
  // it sees the camera settings made here.
  void SetUp() override {
    EditorTest::SetUp();
    shell::reset_messages();
    old_windows = shell::install_message_windows(&messages);
    reset_reload_values();
    reset_axis_heading_state();
    reset_run_bar_actions();
    link::reset_monitor_state();
    runcontrol::reset_run_calls();
    runcontrol::RunCalls& rc = runcontrol::run_calls();
    // Reads rig_state at the time of the call, so a test can change the rig's state while the
    // dialog is open.
    rc.run_state = [this](int* s) {
      *s = rig_state;
      return 0;
    };
    rc.ctl_stop = [this] { return ++stops, 0; };
    // Returns at once, so code that pauses between looks at the rig costs the tests no time.
    rc.pause_ms = [](int) {};
    run_bar_actions().camera_turnover = [this](int) { ++turnovers; };
    editor_state().links.toggle_camera_engaged = [this] { ++camera_presses; };
    editor_state().links.tio_stop = [] {};
    storage::main_settings().CamInternal = true;
    // Axis 3 is the one the tests engage and disengage with set_axis_engaged.
    axis_heading_state().camera_axis = 3;
    build();
  }
  // The dialog goes first, while the hooks it may call are still in place. The old message windows
  // return before `messages`, a member of the fixture, is destroyed.
  void TearDown() override {
    if (ReloadAssistant* r = reload_assistant()) r->destroy();
    runcontrol::reset_run_calls();
    reset_run_bar_actions();
    reset_axis_heading_state();
    shell::install_message_windows(old_windows);
    EditorTest::TearDown();
  }
  ReloadAssistant& open() {
    show_reload_assistant();
    ui::process_events();
    EXPECT_NE(reload_assistant(), nullptr);
    return *reload_assistant();
  }
  void click(ui::Window& w) { mouse_click(w, ui::MouseButton::Left, centre_of(w)); }
  // Matches the whole string, prefix and blanks included.
  bool shown(const std::string& s) const {
    return std::find(messages.shown.begin(), messages.shown.end(), s) != messages.shown.end();
  }

  Boxes messages;
  shell::MessageWindows* old_windows = nullptr;
  int rig_state = 1;  // idle
  int stops = 0, turnovers = 0, camera_presses = 0;
};

// Only a camera driven as an axis has the assistant; the take-up buttons
// only a camera with take-ups.
TEST_F(ReloadAssistantTest, OpensForAnAxisCameraWithTakeUpButtonsOnlyWhereThereAreTakeUps) {
  storage::main_settings().CamInternal = false;
  show_reload_assistant();
  EXPECT_EQ(reload_assistant(), nullptr);

  storage::main_settings().CamInternal = true;
  // Each pass destroys its dialog, so the next open() creates the buttons afresh from the changed
  // setting.
  for (const bool tus : {false, true}) {
    SCOPED_TRACE(tus);
    storage::main_settings().CamHasTus = tus;
    ReloadAssistant& r = open();
    EXPECT_EQ(r.text(), "Reload Assistant");
    EXPECT_EQ(r.tus_off.created(), tus);
    EXPECT_EQ(r.tus_on.created(), tus);
    EXPECT_TRUE(r.cam_off.created());
    r.destroy();
    ui::process_events();
  }
  // Without take-ups their callbacks do nothing.
  storage::main_settings().CamHasTus = false;
  messages.shown.clear();
  // Compared as a difference, since opening and closing the dialog above may already have counted
  // stops.
  const int stops_before = stops;
  tus_off();
  tus_on();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(stops, stops_before);
}

// "Cam Off" on a camera already off only informs, "Cam On" on one already
// on only warns; otherwise the camera button is pressed once the rig rests.
TEST_F(ReloadAssistantTest, CameraButtonsOnlyActOnAChange) {
  ReloadAssistant& r = open();
  set_axis_engaged(3, false);
  click(r.cam_off);
  EXPECT_TRUE(shown("inform: Camera already off! "));
  click(r.cam_on);
  EXPECT_EQ(camera_presses, 1);
  // The hook only counts presses and leaves the axis as it was, so the test engages it by hand.
  set_axis_engaged(3, true);
  click(r.cam_on);
  EXPECT_TRUE(shown("warning: Camera already engaged? "));
  click(r.cam_off);
  EXPECT_EQ(camera_presses, 2);

  // A rig that stays in a run state is not touched.
  rig_state = 7;
  messages.shown.clear();
  // With the camera off, Cam On would have work to do, so only the run state can hold it back.
  set_axis_engaged(3, false);
  click(r.cam_on);
  click(r.roll_slow);
  EXPECT_EQ(camera_presses, 2);
  EXPECT_EQ(turnovers, 0);
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"warning:System is in a runstate",
                                                      "warning:System is in a runstate"}));
  rig_state = 1;
  click(r.roll_fast);
  EXPECT_EQ(turnovers, 1);
}

// "Reset" sets the footage counters to the entered feet and the frames used
// to 0.
TEST_F(ReloadAssistantTest, ResetPutsTheEnteredFootageInTheCounters) {
  FilmCounters& c = status_block_state().counters;
  c.frames_used = 500;
  c.feet_used = 31;
  c.feet_left = 12;
  link::monitor_state().frames_used = 500;
  ReloadAssistant& r = open();
  r.footage.set_focus();
  // Differs from the default of 400 feet, so a reset that ignored the entry would show.
  r.footage.set_text("240");
  r.footage.Commit(0x0D);
  click(r.reset);
  EXPECT_EQ(c.feet_left, 240);
  EXPECT_EQ(c.frames_used, 0);
  EXPECT_EQ(c.feet_used, 0);
  EXPECT_EQ(link::monitor_state().feet_left, 240.0f);
  EXPECT_EQ(link::monitor_state().frames_used, 0.0f);
}

}  // namespace
}  // namespace tavix::editing
