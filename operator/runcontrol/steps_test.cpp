// Steps, back to one, frame go-tos and browsing against a recording
// controller: the job fields each command writes, the requests it sends in
// order, and what the operator is told.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/run_state_vars.h"
#include "operator/storage/config_keys.h"
#include "operator/jobs/job_state.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/browse_edit.h"
#include "operator/shell/poll.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/widgets/dialog_window.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/steps.h"
#include "operator/shell/messages.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

// Message windows that keep what they were asked to show.
struct ShownMessages : shell::HeadlessMessages {
  std::vector<std::string> shown;
  int show_error(const std::string& t) override { return shown.push_back("E:" + t), 1; }
  int show_warning(const std::string& t) override { return shown.push_back("W:" + t), 1; }
  int show_information(const std::string& t) override { return shown.push_back("I:" + t), 1; }
  bool any_with(const std::string& part) const {
    for (const auto& s : shown) {
      if (s.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// The controller and the modules around run control, as a script of run
// states and a record of the requests in order.
struct FakeRig {
  std::deque<int> states;  // the next run states read; the last one repeats
  int state = 1;
  std::vector<std::string> sent;
  std::vector<int> prep_kinds;
  int prep_status = 0;
  int runjob_status = 0;
  int goto_start_status = 0;
  float goto_secs = 2.0f;
  int fastest_status = 0;
  float fastest_factor = 2.0f;
  std::vector<std::pair<std::string, int>> progress;
  int pauses = 0;
  int taken = -1;  // the state the next read gives once (a browse the controller took)
  // Window events that come while a wait pumps them (once each).
  std::function<void()> during_pause, during_browse_build;

  int read_state() {
    if (taken >= 0) return std::exchange(taken, -1);
    if (!states.empty()) {
      state = states.front();
      states.pop_front();
    }
    return state;
  }

  void install() {
    RunCalls& c = run_calls();
    c.prepjob = [this](int kind) { return prep_kinds.push_back(kind), prep_status; };
    c.report_run_error = [this](int code) { sent.push_back("report " + std::to_string(code)); };
    c.stop_live_control = [this] { sent.push_back("stop_live_control"); };
    c.run_error_analysis = [this](int s, int k) {
      sent.push_back("analysis " + std::to_string(s) + " " + std::to_string(k));
    };
    c.tio_runjob = [this] { return sent.push_back("runjob"), runjob_status; };
    c.browsejob = [this] {
      sent.push_back("browsejob");
      // An idle controller takes the prepared browse on its next tick.
      if (state >= 0 && state <= 2 && states.empty()) taken = runstate::kBrowsing;
      if (auto events = std::exchange(during_browse_build, nullptr)) events();
      return runjob_status;
    };
    c.tio_get_goto_time = [this](int, float* s) { return *s = goto_secs, 0; };
    c.tio_get_fastest_frames = [this](float* f) { return *f = fastest_factor, fastest_status; };
    c.tio_stop = [this] { return sent.push_back("tio_stop"), 0; };
    c.run_state = [this](int* s) { return *s = read_state(), 0; };
    c.ctl_stop = [this] { return sent.push_back("ctl_stop"), 0; };
    c.ctl_goto_start = [this](int) { return sent.push_back("goto_start"), goto_start_status; };
    c.ctl_browse_goto = [this] { return sent.push_back("browse_goto"), 0; };
    c.ctl_execute = [this] { return sent.push_back("execute"), 0; };
    c.browse_code = [this](int code) { return sent.push_back("browse " + std::to_string(code)), 0; };
    c.start_status_timer = [this] { sent.push_back("monitor"); };
    c.show_run_views = [] {};
    c.run_move = [this](int kind) { return sent.push_back("run_move " + std::to_string(kind)), 0; };
    c.switch_camera_reverse_output = [](int) {};
    c.set_continuous_toggle = [this](int s) { sent.push_back("continuous " + std::to_string(s)); };
    c.progress_start = [this](const std::string& t, int n) { progress.emplace_back(t, n); };
    c.pause_ms = [this](int) {
      ++pauses;
      if (auto events = std::exchange(during_pause, nullptr)) events();
    };
    c.tick_secs = [] { return 0.02f; };
  }
  int count(const std::string& what) const {
    int n = 0;
    for (const auto& s : sent) n += s == what ? 1 : 0;
    return n;
  }
};

class RunControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jobs::reset_job_state();
    reset_run_calls();
    reset_goto_state();
    reset_browse_buttons();
    shell::reset_messages();
    previous_ = shell::install_message_windows(&messages);
    rig.install();
    // A forward run over a 100-frame move, armed at frame 10.
    set_job_f(jobf::kMoveStart, 0);
    set_job_f(jobf::kMoveEnd, 100);
    set_job_f(jobf::kRunFrom, 0);
    set_job_f(jobf::kRunTo, 100);
    set_job_f(jobf::kCurrentFrame, 10);
    set_job_i(jobf::kStepSize, 4);
    set_job_f(jobf::kExposure, 1.0f);
  }
  void TearDown() override {
    shell::install_message_windows(previous_);
    reset_run_calls();
  }
  ShownMessages messages;
  FakeRig rig;
  shell::MessageWindows* previous_ = nullptr;
};

// ---- Steps. ----

TEST_F(RunControlTest, StepRangesFromFrameTen) {
  struct Case {
    const char* name;
    int direction;
    bool moving;
    float exposure;
    float start, stop;
  };
  const Case cases[] = {
      {"moving up", 0, true, 1.0f, 10, 14},   {"moving down", 1, true, 1.0f, 10, 6},
      {"single up 0.5", 0, false, 0.5f, 12, 12}, {"single down 0.5", 1, false, 0.5f, 8, 8},
      {"single down 1.0", 1, false, 1.0f, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_job_f(jobf::kCurrentFrame, 10);
    set_job_i(jobf::kStepMode, c.moving ? 1 : 0);
    set_job_f(jobf::kExposure, c.exposure);
    set_job_i(jobf::kStatus, 1);
    rig.prep_kinds.clear();
    rig.sent.clear();
    rig.states = {1, 1, runstate::kReadyToGoto};
    EXPECT_EQ(StepPrep(c.direction, 1), 0);
    EXPECT_FLOAT_EQ(job_f(jobf::kStepStart), c.start);
    EXPECT_FLOAT_EQ(job_f(jobf::kStepStop), c.stop);
    EXPECT_EQ(rig.prep_kinds, std::vector<int>{kStepRun});
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"ctl_stop", "runjob", "goto_start"}));
    EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusStepping);
  }
}

TEST_F(RunControlTest, StepFromReadyToShootStopsPreparesAndGoes) {
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kStepMode, 1);
  set_job_i(jobf::kStepWord168, 1234);
  set_job_i(jobf::kStopAtFrame, -5);
  // Ready to shoot, then a few looks until the stop took, then the stop and
  // wait of the preparation, then ready to go to the step.
  rig.states = {runstate::kReadyToShoot, runstate::kReadyToShoot, runstate::kReadyToShoot, 1, 1, 1,
                runstate::kReadyToGoto};
  link::run_state_vars().global_stop = true;  // left by the operator's last stop
  step_move(0);
  EXPECT_FALSE(link::run_state_vars().global_stop);
  EXPECT_EQ(rig.sent, (std::vector<std::string>{"ctl_stop", "ctl_stop", "runjob", "goto_start"}));
  EXPECT_FLOAT_EQ(job_f(jobf::kStepStop), 14);
  EXPECT_EQ(job_i(jobf::kStepDirection), 0);
  EXPECT_EQ(job_i(jobf::kStepWord168), 1234);
  EXPECT_EQ(job_i(jobf::kStopAtFrame), -5);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RunControlTest, RefusedStepsAreShownToTheOperator) {
  struct Case {
    const char* name;
    int status, steponly, state, direction;
    float current;
    const char* text;
  };
  const Case cases[] = {
      {"nothing armed", 0, 0, runstate::kReadyToShoot, 0, 10, "Illegal state for stepping job.status = 0"},
      {"shooting", 1, 0, runstate::kShooting, 0, 10, "I am disallowing this step, status 7 steponly 0"},
      {"before the run start", 1, 0, runstate::kReadyToShoot, 1, 0, "Illegal step <- at start of move"},
      {"never stops", 1, 1, runstate::kShooting, 0, 10, "Did not drop out of runstate 7 into R_STOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.shown.clear();
    rig.sent.clear();
    rig.states.clear();
    rig.state = c.state;
    set_job_i(jobf::kStatus, c.status);
    set_job_i(jobf::kStepOnly, c.steponly);
    set_job_f(jobf::kCurrentFrame, c.current);
    step_move(c.direction);
    EXPECT_TRUE(messages.any_with(c.text));
    EXPECT_EQ(rig.count("runjob"), 0);
  }
}

TEST_F(RunControlTest, LastStepOfContinuousSteppingCompletesTheJob) {
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kContinuousStep, 1);
  set_job_f(jobf::kCurrentFrame, 100);
  EXPECT_NE(StepPrep(0, 1), 0);
  EXPECT_TRUE(messages.any_with("I: Job Completed "));
  EXPECT_EQ(job_i(jobf::kContinuousStep), 0);
  EXPECT_EQ(rig.sent, std::vector<std::string>{"continuous 0"});
  messages.shown.clear();
  EXPECT_NE(StepPrep(0, 1), 0);
  EXPECT_TRUE(messages.any_with("W: Step Exceeds limits of job "));
}

// A stepped job (the spin rig's shoot) stepping past its last frame ends
// there; a step whose build fails ends its stepping too.
TEST_F(RunControlTest, ASteppedJobEndsAtItsLastFrameOrAtAFailedStep) {
  link::reset_run_job();
  set_job_i(jobf::kStatus, 1);
  link::run_job().autostep = true;
  set_job_f(jobf::kCurrentFrame, 100);
  EXPECT_NE(StepPrep(0, 1), 0);
  EXPECT_TRUE(messages.any_with("I: Job Completed "));
  EXPECT_FALSE(link::run_job().autostep);

  set_job_f(jobf::kCurrentFrame, 0);
  link::run_job().autostep = true;
  rig.runjob_status = kBadMove;
  EXPECT_EQ(StepPrep(0, 1), kBadMove);
  EXPECT_FALSE(link::run_job().autostep);
  link::reset_run_job();
}

TEST_F(RunControlTest, FailedStepBuildGoesToTheRunErrorAnalysis) {
  set_job_i(jobf::kStatus, 1);
  rig.runjob_status = kBadMove;
  EXPECT_EQ(StepPrep(0, 1), kBadMove);
  EXPECT_EQ(rig.sent.back(), "analysis 18 3");
}

// ---- Back to one. ----

TEST_F(RunControlTest, BackToOneNearTheEndRunsBack) {
  rig.goto_secs = 0.3f;
  rig.states = {runstate::kReadyToGoto, runstate::kReadyToGoto, runstate::kReadyToShoot};
  back_to_one();
  EXPECT_EQ(rig.prep_kinds, std::vector<int>{kBackToOne});
  EXPECT_EQ(rig.sent, (std::vector<std::string>{"stop_live_control", "runjob", "monitor", "goto_start", "execute"}));
  EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusBackToOne);
  EXPECT_EQ(job_i(jobf::kStatus), 1);
}

TEST_F(RunControlTest, BackToOneFarFromTheEndIsRefusedAndLeavesNothingArmed) {
  rig.goto_secs = 0.5f;
  rig.state = runstate::kReadyToGoto;
  back_to_one();
  EXPECT_EQ(rig.count("goto_start"), 0);
  EXPECT_EQ(rig.count("tio_stop"), 1);
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_TRUE(messages.any_with("Can't run back, you are not"));
}

TEST_F(RunControlTest, BackToOneRefusalsAreShown) {
  set_job_i(jobf::kStatus, 1);
  back_to_one();
  EXPECT_TRUE(messages.any_with("W:Can't back to one while a run is armed"));
  EXPECT_TRUE(rig.prep_kinds.empty());

  set_job_i(jobf::kStatus, 0);
  messages.shown.clear();
  rig.runjob_status = kBadMove;
  back_to_one();
  EXPECT_TRUE(messages.any_with("E:Cannot back 2 one at the selected speed"));
  EXPECT_EQ(rig.count("monitor"), 0);
}

TEST_F(RunControlTest, StopAndWaitGivesUpAfterFiftyOneLooks) {
  rig.state = runstate::kShooting;
  EXPECT_FALSE(stop_move_and_wait());
  EXPECT_EQ(rig.pauses, 51);
  rig.states = {runstate::kShooting, 1};
  rig.pauses = 0;
  EXPECT_TRUE(stop_move_and_wait());
  EXPECT_EQ(rig.pauses, 2);
}

// ---- Frame go-tos. ----

TEST_F(RunControlTest, GotoFrameAcceptsTheMoveEndAndRefusesOneFrameBeyond) {
  goto_state().goto_frame_value = 100;
  goto_frame(kGotoFrame);
  EXPECT_EQ(rig.prep_kinds, (std::vector<int>{kForwardRun, kPartRun}));
  EXPECT_EQ(rig.count("runjob"), 1);
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusGoto);
  EXPECT_FLOAT_EQ(job_f(jobf::kRunStart), 100);
  EXPECT_FLOAT_EQ(job_f(jobf::kRunEnd), 100);

  set_job_i(jobf::kStatus, 0);
  rig.prep_kinds.clear();
  rig.sent.clear();
  goto_state().goto_frame_value = 101;
  goto_frame(kGotoFrame);
  EXPECT_EQ(rig.prep_kinds, std::vector<int>{kForwardRun});
  EXPECT_EQ(rig.count("runjob"), 0);
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_TRUE(messages.shown.empty());  // the refusal is the log's only
}

TEST_F(RunControlTest, GotoFrameArmsOnlyAfterTheBuild) {
  goto_state().goto_frame_value = 50;
  rig.runjob_status = kBadMove;
  goto_frame(kGotoFrame);
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_EQ(rig.count("monitor"), 0);
  EXPECT_TRUE(messages.any_with("I: Cannot Goto frame - Invalid job."));
}

TEST_F(RunControlTest, GotoFrameProgressAndInPosition) {
  struct Case {
    float secs;
    std::string title;
    int steps;
  };
  const Case cases[] = {{4.0f, " No ", 0}, {4.02f, " Moving to Position ", 201}, {10.0f, " Moving to Position ", 500}};
  goto_state().goto_frame_value = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secs);
    rig.progress.clear();
    rig.goto_secs = c.secs;
    goto_frame(kGotoFrame);
    ASSERT_EQ(rig.progress.size(), 1u);
    EXPECT_EQ(rig.progress[0].first, c.title);
    EXPECT_EQ(rig.progress[0].second, c.steps);
  }
  rig.goto_secs = 0;
  set_job_i(jobf::kStatus, 0);
  goto_frame(kGotoFrame);
  EXPECT_TRUE(messages.any_with("I:Rig is in position"));
  EXPECT_EQ(job_i(jobf::kStatus), 0);
}

TEST_F(RunControlTest, BrowseToFrameStartsTheBrowseGoto) {
  goto_state().goto_frame_value = 30;
  goto_frame(kBrowseToThenOn);
  EXPECT_EQ(rig.prep_kinds, (std::vector<int>{kForwardRun, kBrowseRun}));
  EXPECT_FLOAT_EQ(job_f(jobf::kRunEnd), 100);
  EXPECT_EQ(rig.count("browsejob"), 1);
  EXPECT_EQ(rig.count("browse_goto"), 1);
  EXPECT_EQ(job_i(jobf::kStatus), 1);
}

// The "Goto Frame" dialog under real keys and clicks: the typed frame is
// where the go-to goes, and a second call only brings the dialog back.
TEST_F(RunControlTest, GotoFrameDialogGoesToTheTypedFrame) {
  ui::ensure_application();
  show_goto_frame();
  widgets::CDialogWindow* dialog = goto_frame_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->shown()) << "the first call shows the dialog";
  ui::process_events();
  ui::Window* field = goto_dialog_field(dialog);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(testing::give_focus(*field));
  // The dialog repaints (and so refreshes its field) between the keys.
  testing::type_text(*field, "5");
  dialog->update_now();
  testing::type_text(*field, "0");
  dialog->update_now();
  testing::key_click(*field, ui::kKeyReturn);
  ui::Window* go = dialog->child(widgets::kCmdApply);
  ASSERT_NE(go, nullptr);
  testing::mouse_click(*go, ui::MouseButton::Left, testing::centre_of(*go));
  EXPECT_FLOAT_EQ(goto_state().goto_frame_value, 50);
  EXPECT_EQ(rig.prep_kinds, (std::vector<int>{kForwardRun, kPartRun}));
  EXPECT_FLOAT_EQ(job_f(jobf::kRunStart), 50);
  EXPECT_EQ(job_i(jobf::kStatus), 1);

  show_goto_frame();
  EXPECT_EQ(goto_frame_dialog(), dialog);
  ui::Window* exit = dialog->child(widgets::kCmdExit);
  ASSERT_NE(exit, nullptr);
  testing::mouse_click(*exit, ui::MouseButton::Left, testing::centre_of(*exit));
  ui::process_events();
  EXPECT_EQ(goto_frame_dialog(), nullptr);
}

// Each dialog of the Goto menu shows on its first call, not only when a
// second call brings it to the front.
TEST_F(RunControlTest, TheGotoMenuDialogsShowOnTheirFirstCall) {
  ui::ensure_application();
  struct Case {
    void (*open)();
    widgets::CDialogWindow* (*window)();
  };
  for (const Case& c : {Case{show_goto_frame, goto_frame_dialog}, Case{show_goto_position, goto_position_dialog},
                        Case{show_shuttle_camera, shuttle_camera_dialog}}) {
    c.open();
    widgets::CDialogWindow* dialog = c.window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->shown()) << dialog->text();
    dialog->destroy();
    ui::process_events();
    EXPECT_EQ(c.window(), nullptr);
  }
}

TEST_F(RunControlTest, ShuttleCameraRefusalsAndARelativeShuttleBackwards) {
  link::AxisTableState& axes = link::axis_table_state();
  axes.camera_axis = 2;
  link::reset_run_state_vars();
  std::vector<int> direction;
  run_calls().switch_camera_reverse_output = [&](int on) { direction.push_back(on); };
  std::vector<std::pair<int, float>> targets;
  run_calls().set_goto_target = [&](int axis, float v) { return targets.emplace_back(axis, v), 0; };
  run_calls().ctl_goto_positions = [&](int) { return rig.sent.push_back("goto_positions"), 0; };

  set_job_i(jobf::kRecording, 0);
  EXPECT_FALSE(shuttle_camera(kShuttleRelative, -10));
  EXPECT_TRUE(messages.any_with("E:  Camera in Dummy  "));
  set_job_i(jobf::kRecording, 1);
  EXPECT_FALSE(shuttle_camera(kShuttleRelative, -10));
  EXPECT_TRUE(messages.any_with("Camera is"));
  EXPECT_TRUE(targets.empty());

  link::run_state_vars().axis_engaged[2] = true;
  storage::main_settings().CamHasTus = true;
  set_job_i(jobf::kTakeUpsTensioned, 1);
  storage::main_settings().SoftAxes = 3;
  if (shuttle_camera(kShuttleRelative, -10)) {
    EXPECT_EQ(direction, std::vector<int>{1});
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back().first, 2);
    EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusShuttle);
    EXPECT_EQ(job_i(jobf::kStatus), 1);
  } else {
    EXPECT_TRUE(messages.any_with("Error setting the camera speed"));
  }
  storage::main_settings() = storage::MainSettings{};
  link::reset_axis_table();
}

TEST_F(RunControlTest, ClosestTimeStopsAtTheFirstCandidateAlreadyInPosition) {
  int asked = 0;
  rig.goto_secs = 0;
  run_calls().tio_get_goto_time = [&](int, float* s) { return ++asked, *s = 0.0f, 0; };
  set_job_f(jobf::kMoveLength, 100);
  const float best = find_closest_time();
  EXPECT_EQ(asked, 1);
  EXPECT_FLOAT_EQ(best, 0.0f);
  EXPECT_EQ(rig.count("run_move 7"), 1);
  EXPECT_TRUE(messages.any_with("I:Closest time is"));
  set_job_i(jobf::kStatus, 1);
  EXPECT_TRUE(is_blank_value(find_closest_time()));
}

TEST_F(RunControlTest, BrowseEditFollowsTheBrowsePosition) {
  ui::ensure_application();
  reset_browse_edit_state();
  shell::reset_poll_state();
  rig.goto_secs = 0;  // the rig sits on the move at its start
  set_job_f(jobf::kMoveLength, 100);
  show_browse_edit();
  widgets::CDialogWindow* w = browse_edit_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(rig.prep_kinds.front(), kPrepareOnly);
  EXPECT_EQ(rig.count("browsejob"), 1);
  EXPECT_FLOAT_EQ(browse_edit_state().edit_start_frame, 0);

  shell::poll_state().last_run_status = runstate::kBrowsing;
  shell::poll_state().run_info[1] = 0.25f;
  browse_edit_tick();
  EXPECT_FLOAT_EQ(browse_edit_state().current_frame, 25);
  shell::poll_state().last_run_status = 1;
  browse_edit_tick();
  EXPECT_FLOAT_EQ(browse_edit_state().current_frame, 0);

  ui::Window* exit = w->child(widgets::kCmdExit);
  ASSERT_NE(exit, nullptr);
  testing::mouse_click(*exit, ui::MouseButton::Left, testing::centre_of(*exit));
  ui::process_events();
  EXPECT_EQ(browse_edit_window(), nullptr);
  shell::reset_poll_state();
}

// ---- Browse. ----

TEST_F(RunControlTest, BrowseSpeedWarnings) {
  struct Case {
    int query;
    float factor;
    const char* text;
  };
  const Case cases[] = {
      {18, 2.0f, "Job is too fast and exceeds position limits\n browse only at 50% speed very carefully "},
      {18, 1.005f, "Move may exceed physical limits \n Browse with care"},
      {0, 2.0f, "Job is too fast, browse only at 50% speed"},
  };
  for (const Case& c : cases) EXPECT_EQ(browse_speed_warning(c.query, c.factor), c.text);
}

TEST_F(RunControlTest, BrowseOfABadMoveStillArmsAndWarns) {
  rig.runjob_status = kBadMove;
  rig.fastest_status = kBadMove;
  rig.fastest_factor = 2.0f;
  browse_job();
  EXPECT_EQ(rig.prep_kinds, std::vector<int>{kBrowseRun});
  EXPECT_TRUE(messages.any_with("exceeds position limits\n browse only at 50%"));
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_EQ(rig.count("monitor"), 1);
}

TEST_F(RunControlTest, BrowseArmsOnlyAfterTheBuild) {
  rig.runjob_status = 7;
  browse_job();
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_EQ(rig.count("monitor"), 0);
  rig.runjob_status = 0;
  rig.prep_status = 3;
  browse_job();
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_EQ(rig.sent.back(), "analysis 3 2");
}

// Off the path the browse run waits READY TO GOTO: its browse go-to starts
// at once (it runs only while the browse is held); on the path nothing more.
TEST_F(RunControlTest, BrowseFromOffThePathStartsItsGotoOntoThePath) {
  for (const int state : {runstate::kReadyToGoto, runstate::kBrowsing}) {
    SCOPED_TRACE(state);
    rig.sent.clear();
    rig.state = state;
    browse_job();
    EXPECT_EQ(job_i(jobf::kStatus), 1);
    EXPECT_EQ(rig.count("browse_goto"), state == runstate::kReadyToGoto ? 1 : 0);
  }
}

TEST_F(RunControlTest, BrowseAtTheMoveEndRunsBackToTheStart) {
  set_job_f(jobf::kCurrentFrame, 100);
  browse_goto();
  EXPECT_FLOAT_EQ(job_f(jobf::kRunStart), 100);
  EXPECT_FLOAT_EQ(job_f(jobf::kRunEnd), 0);
  EXPECT_EQ(rig.prep_kinds, (std::vector<int>{kPrepareOnly, kBrowseRun}));
  EXPECT_EQ(job_i(jobf::kStatus), 1);
}

// The browse button under real mouse and focus events: it browses while it
// is held, and the rig stops on release, on leaving it and on focus loss.
class BrowseButtonTest : public RunControlTest {
 public:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    top.create(nullptr, ui::Rect{0, 0, 200, 100}, 0, "Browse", ui::WindowKind::TopLevel);
    other.create(&top, ui::Rect{110, 10, 190, 40}, 2, "Other");
    button.create(&top, ui::Rect{10, 10, 100, 40}, 1, "<< >>");
    other.show();
    button.show();
    top.show();
    ASSERT_TRUE(testing::give_focus(button));
  }
  void press(ui::MouseButton b = ui::MouseButton::Right) { testing::mouse_press(button, b, testing::centre_of(button)); }
  void release(ui::MouseButton b = ui::MouseButton::Right) {
    testing::mouse_release(button, b, testing::centre_of(button));
  }
  // The requests since the press, as sent.
  std::vector<std::string> since(std::size_t from) const {
    return std::vector<std::string>(rig.sent.begin() + static_cast<std::ptrdiff_t>(from), rig.sent.end());
  }
  ui::Window top;
  ui::Button other;
  BrowseButton button;
};

TEST_F(BrowseButtonTest, ABrowseTheButtonArmedStopsWhenItIsLetGo) {
  rig.state = 1;
  press();
  EXPECT_TRUE(button.holding());
  EXPECT_EQ(rig.sent, (std::vector<std::string>{"ctl_stop", "stop_live_control", "browsejob", "monitor", "browse 2"}));
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  // The move prepared first: its start and end are the move's.
  EXPECT_EQ(rig.prep_kinds, (std::vector<int>{kPrepareOnly, kBrowseRun}));
  rig.state = runstate::kBrowsing;
  release();
  EXPECT_EQ(since(5), (std::vector<std::string>{"browse 0", "ctl_stop"}));

  // Leaving the button and the focus going elsewhere let go as well.
  rig.state = 1;
  press(ui::MouseButton::Left);
  EXPECT_EQ(rig.sent.back(), "browse 1");
  std::size_t from = rig.sent.size();
  testing::mouse_leave(button);
  EXPECT_EQ(since(from), (std::vector<std::string>{"browse 0", "ctl_stop"}));
  press();
  from = rig.sent.size();
  ASSERT_TRUE(testing::give_focus(other));
  ui::process_events();
  EXPECT_FALSE(button.holding());
  EXPECT_EQ(since(from), (std::vector<std::string>{"browse 0", "ctl_stop"}));
}

// A browse armed by the browse command goes on after the button is let go:
// the button only stops its own browsing.
TEST_F(BrowseButtonTest, ABrowseArmedBeforeOnlyStopsBrowsingByTheButton) {
  rig.state = runstate::kBrowsing;
  press();
  release();
  EXPECT_EQ(rig.sent, (std::vector<std::string>{"browse 2", "browse 0"}));
}

// The start stops the controller, waits for it and builds the browse,
// handling window events meanwhile: whenever the button is let go in that
// time, the last word to the controller is a stop, and nothing browses.
TEST_F(BrowseButtonTest, LetGoWhileTheStartWorksEndsWithTheRigStopped) {
  const std::vector<std::string> armed_then_stopped{"ctl_stop", "stop_live_control", "browsejob", "browse 0",
                                                    "monitor",  "ctl_stop",          "browse 0"};
  const std::vector<std::string> never_armed{"ctl_stop", "browse 0", "browse 0"};
  struct Case {
    const char* name;
    bool in_the_wait;  // else while the browse is built
    std::function<void(BrowseButtonTest&)> let_go;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases{
      {"release in the wait", true, [](BrowseButtonTest& t) { t.release(); }, never_armed},
      {"leave in the wait", true, [](BrowseButtonTest& t) { testing::mouse_leave(t.button); }, never_armed},
      {"focus loss in the wait", true, [](BrowseButtonTest& t) { (void)testing::give_focus(t.other); }, never_armed},
      {"release in the build", false, [](BrowseButtonTest& t) { t.release(); }, armed_then_stopped},
      {"leave in the build", false, [](BrowseButtonTest& t) { testing::mouse_leave(t.button); }, armed_then_stopped},
      {"focus loss in the build", false, [](BrowseButtonTest& t) { (void)testing::give_focus(t.other); },
       armed_then_stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.sent.clear();
    reset_browse_buttons();
    set_job_i(jobf::kStatus, 0);
    ASSERT_TRUE(testing::give_focus(button));
    rig.state = 1;
    if (c.in_the_wait) {
      rig.states = {1, 5, 1};  // going to a position when the start stops it
      rig.during_pause = [&] { c.let_go(*this); };
    } else {
      rig.during_browse_build = [&] { c.let_go(*this); };
    }
    press();
    ui::process_events();
    EXPECT_FALSE(button.holding());
    EXPECT_EQ(rig.sent, c.sent);
  }
}

// Let go and pressed again while the start works: the browse goes on in the
// direction held, and stops at the next let-go.
TEST_F(BrowseButtonTest, PressedAgainWhileTheStartWorksBrowsesOn) {
  rig.during_browse_build = [this] {
    release();
    press(ui::MouseButton::Left);
  };
  press();
  EXPECT_TRUE(button.holding());
  EXPECT_EQ(rig.sent,
            (std::vector<std::string>{"ctl_stop", "stop_live_control", "browsejob", "browse 0", "monitor", "browse 1"}));
  rig.state = runstate::kBrowsing;
  release(ui::MouseButton::Left);
  EXPECT_EQ(since(6), (std::vector<std::string>{"browse 0", "ctl_stop"}));
}

}  // namespace
}  // namespace tavix::runcontrol
