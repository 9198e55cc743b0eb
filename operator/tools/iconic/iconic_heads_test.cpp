/*
 * Clicks the launcher's real head buttons against a simulated controller and checks what is sent,
 * shown, logged and beeped. The fixture replaces the multicam and run-state calls with lambdas
 * that work on its own members, so a test sets up a situation by writing states_ or run_state_ and
 * reads the outcome from sent_ and selections_. A command also updates states_, so a later refresh
 * sees what was sent. The replaced services and hooks are global, which is why SetUp keeps the old
 * ones and TearDown puts them back.
 */
#include "operator/tools/iconic/iconic_heads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "common/log.h"
#include "operator/remote/multicam.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::iconic {
namespace {

class LogLines : public LogSink {
 public:
  // Lines are joined as they come, so tests search the text for fragments.
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

// The launcher open over a rig of two heads: head 0's roles are axes 0, 1
// and 2 (axis 1 excluded from mimic), head 1's is axis 5; the controller's
// mimic states kept in a table, the commands recorded.
class IconicHeadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_iconic_services();
    reset_iconic_window_services();
    // Must follow the two resets, which would otherwise wipe the functions it fills in.
    install_iconic_heads();
    // The modes outlive the window and the fixture, so each test starts them at PROGRAM.
    iconic_head_modes().fill(0);
    // A copy of the whole set, taken before any member is replaced.
    keep_multicam_ = remote::multicam_services();
    remote::MulticamServices& m = remote::multicam_services();
    // The gaps matter: head 1 has an axis only in role 4, so the -1 answers for its other roles
    // must be skipped.
    m.head_axis = [](int role, int head) {
      if (head == 0 && role < 3) return role;
      if (head == 1 && role == 4) return 5;
      return -1;
    };
    m.mimic_exclusion = [](int axis) { return axis == 1 ? 1 : 0; };
    m.ctl_set_axis_mimic_state = [this](int axis, int state) {
      sent_.emplace_back(axis, state);
      states_[axis] = state;
    };
    m.set_mimic_selection = [this](int axis, int sel) { selections_[axis] = sel; };
    // An axis not yet in the map reads as 0, which is PROGRAM.
    m.get_axis_mimic_state = [this](int axis) { return states_[axis]; };
    keep_run_state_ = runcontrol::run_calls().run_state;
    // The state goes out through the pointer, and the returned 0 is the call's own status.
    // run_state_ is read at each call, so a test can change it midway.
    runcontrol::run_calls().run_state = [this](int* s) {
      *s = run_state_;
      return 0;
    };
    // A status other than 0 would make ToggleHeadMode refuse every press.
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    old_beep_ = ui::set_beep_hook([this](int, int) { ++beeps_; });
    old_sink_ = set_log_sink(&log_);
    old_folder_ = video::set_device_folder(devices_.path().string());
    old_box_ = ui::set_message_box_hook([](const ui::BoxRequest&) { return ui::BoxAnswer::No; });
    std::ofstream(jobs_dir_.file("iconic.xml")) << "<iconic><move_list_capacity>4</move_list_capacity></iconic>";
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 1020, 740}, 0, "Heads test", ui::WindowKind::TopLevel));
    top_.show();
    iconic_open_window(top_, 1000, 720, false);
    ASSERT_NE(iconic_window(), nullptr);
    iconic_window()->jobs().set_folder(jobs_dir_.path().string() + "/");
  }
  void TearDown() override {
    // The window closes while the replaced services are still in place; only then are the lambdas
    // that capture this fixture removed.
    iconic_close_window();
    if (top_.created()) top_.destroy();
    ui::set_message_box_hook(old_box_);
    video::set_device_folder(old_folder_);
    set_log_sink(old_sink_);
    ui::set_beep_hook(old_beep_);
    runcontrol::run_calls().run_state = keep_run_state_;
    remote::multicam_services() = keep_multicam_;
    iconic_head_modes().fill(0);
    reset_iconic_window_services();
    reset_iconic_services();
  }
  // Needs an open launcher and a row that has a button, 0 to 3.
  ui::Button& head_button(int row) { return *iconic_window()->button(kIdHeadMode1 + row); }
  void press(int row) {
    testing::mouse_click(head_button(row), ui::MouseButton::Left, testing::centre_of(head_button(row)));
  }

  testing::TempDir devices_, jobs_dir_;
  ui::Window top_;
  remote::MulticamServices keep_multicam_;
  std::function<int(int*)> keep_run_state_;
  std::vector<std::pair<int, int>> sent_;
  std::map<int, int> states_, selections_;
  // The value ToggleHeadMode accepts as stopped, so presses work unless a test changes it.
  int run_state_ = 1;
  int beeps_ = 0;
  LogLines log_;
  LogSink* old_sink_ = nullptr;
  ui::BeepHook old_beep_;
  std::string old_folder_;
  ui::MessageBoxHook old_box_;
};

using Sent = std::vector<std::pair<int, int>>;

TEST_F(IconicHeadsTest, PressesCycleTheHeadThroughItsModes) {
  // The head starts in PROGRAM, so the first press gives RECORD and the fourth comes back to
  // PROGRAM.
  const char* names[] = {"RECORD", "PLAY", "LIVE", "PROGRAM"};
  const int states[] = {1, 3, 4, 0};
  const int selections[] = {1, 1, 4, 0};
  for (int i = 0; i < 4; ++i) {
    sent_.clear();
    press(0);
    // Axes 0 and 2 get the state; axis 1 is excluded and never touched.
    EXPECT_EQ(sent_, (Sent{{0, states[i]}, {2, states[i]}})) << i;
    EXPECT_EQ(selections_[0], selections[i]);
    // count() is used because operator[] would itself insert an entry for axis 1.
    EXPECT_EQ(selections_.count(1), 0u);
    EXPECT_EQ(head_button(0).text(), names[i]);
  }
  EXPECT_EQ(iconic_head_modes()[0], kHeadProgram);
  EXPECT_EQ(iconic_head_modes()[1], kHeadProgram);
  EXPECT_EQ(beeps_, 0);
}

TEST_F(IconicHeadsTest, APressWhileAMoveRunsIsRefused) {
  // Any state other than stop would do.
  run_state_ = 40;
  press(1);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(iconic_head_modes()[1], kHeadProgram);
  EXPECT_EQ(head_button(1).text(), "PROGRAM");
  EXPECT_EQ(beeps_, 1);
  // The text is checked in two pieces because the name of the run state stands between them.
  EXPECT_NE(log_.text.find("Trying to change the head mode in run state "), std::string::npos) << log_.text;
  EXPECT_NE(log_.text.find("- not allowed\n"), std::string::npos) << log_.text;
  // Idle controller, but a motion sequence armed: refused as well.
  run_state_ = 1;
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  press(1);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(beeps_, 2);
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
}

TEST_F(IconicHeadsTest, RefreshShowsTheAxesStates) {
  // The last axis of a row that is not excluded decides; the excluded one
  // (axis 1, in LIVE) is not looked at.
  states_ = {{0, 4}, {1, 4}, {2, 2}, {5, 3}};
  iconic_head_modes()[2] = kHeadLive;  // a row without axes keeps its mode
  RefreshHeadModes();
  // Axis 0 reports LIVE, but axis 2 comes later with state 2, which reads as RECORD.
  EXPECT_EQ(iconic_head_modes()[0], kHeadRecord);
  EXPECT_EQ(iconic_head_modes()[1], kHeadPlay);
  EXPECT_EQ(iconic_head_modes()[2], kHeadLive);
  EXPECT_EQ(head_button(0).text(), "RECORD");
  EXPECT_EQ(head_button(1).text(), "PLAY");
  EXPECT_EQ(head_button(2).text(), "LIVE");
  // Reading a job in refreshes them too.
  states_ = {{0, 0}, {2, 9}, {5, 4}};
  iconic_refresh_for_move();
  // Axis 2 decides again: 9 is no known state and falls back to PROGRAM.
  EXPECT_EQ(head_button(0).text(), "PROGRAM");
  EXPECT_EQ(head_button(1).text(), "LIVE");
}

TEST_F(IconicHeadsTest, TheHeadCountEnablesTheButtons) {
  // Goes in through the kinematics seam, as a download would: a count of 2 enables rows 0 and 1.
  setup::kinematics_state().services.iconic_toggle_head_mode(2);
  EXPECT_TRUE(head_button(0).enabled());
  EXPECT_TRUE(head_button(1).enabled());
  EXPECT_FALSE(head_button(2).enabled());
  EXPECT_FALSE(head_button(3).enabled());
  EXPECT_EQ(iconic_enabled_head_rows(), 2);
  // Without the launcher nothing happens.
  iconic_close_window();
  setup::kinematics_state().services.iconic_toggle_head_mode(4);
  // The 4 was dropped because no launcher was open, so the earlier count stands.
  EXPECT_EQ(iconic_enabled_head_rows(), 2);
}

}  // namespace
}  // namespace tavix::iconic
