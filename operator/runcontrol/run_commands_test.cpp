#include "operator/runcontrol/run_commands.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_state.h"
#include "operator/link/run_job.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/runjob_test_host.h"
#include "operator/runcontrol/get_timecode_dialog.h"
#include "operator/runcontrol/part_run.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_dialogs.h"
#include "operator/runcontrol/run_test_support.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

// A run host whose controller takes every flag and reports the built run's
// pre- and post-roll seconds.
struct FlagTakingRunHost : engine::RecordingRunHost {
  std::uint16_t ctl_set_flag(int, std::int16_t) override { return 0; }
  std::uint16_t ctl_get_flag(int, std::int16_t* out) override {
    *out = 0;
    return 0;
  }
  std::uint16_t ctl_get_run_counter(int counter, float* out) override {
    if (counter != 4 && counter != 5) return engine::RecordingRunHost::ctl_get_run_counter(counter, out);
    *out = counter == 4 ? preroll : postroll;
    return 0;
  }
  float preroll = 0.0f;
  float postroll = 0.0f;
};

// The engine holds a small move that prepares and builds; the controller is
// a recording one; the run monitor is a recorder.
class RunCommands : public engine::RunjobFixture<FlagTakingRunHost> {
 protected:
  void SetUp() override {
    RunjobFixture::SetUp();
    ui::ensure_application();
    jobs::reset_job_state();
    jobs::reset_job_store();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().FramesPerFoot = 16.0f;
    storage::main_settings().PrePostRollWarning = 100.0f;
    reset_prep_state();
    reset_run_error_state();
    live_control_hooks() = LiveControlHooks{};
    reset_run_command_services();
    reset_run_command_state();
    reset_run_calls();
    link::reset_link_state();
    link::reset_run_state_vars();
    shell::reset_poll_state();
    shell::reset_poll_services();
    shell::poll_services().sleep_ms = [](int) {};
    shell::reset_messages();
    previous_messages = shell::install_message_windows(&messages);
    shell::axis_tables().records.assign(kAxes, Axisdata{});
    for (auto& r : shell::axis_tables().records) r.mimic_controller = -1;
    // Every axis engaged as the poll last read them.
    shell::poll_state().readings.resize(kAxes);
    for (auto& w : shell::poll_state().readings.status1) w = 1;
    jobs::job_state().job.set_f32(jobf::kMoveSpeed, 25.0f);
    jobs::job_state().job.set_f32(jobf::kCameraSpeed, 25.0f);
    prep_state().hooks.show_hhb_text = [this](const char* text) { hhb.emplace_back(text); };
    RunCommandServices& s = run_command_services();
    run_calls().start_status_timer = [this] { events.emplace_back("monitor"); };
    run_calls().show_run_views = [] {};
    s.clear_status_flags = [] {};
    s.show_status_message = [](int) {};
  }
  void TearDown() override {
    shell::install_message_windows(previous_messages);
    reset_run_command_services();
    reset_run_command_state();
    reset_run_calls();
    reset_run_error_state();
    reset_prep_state();
    storage::main_settings() = storage::MainSettings{};
    shell::reset_poll_services();
    shell::reset_poll_state();
    shell::axis_tables() = shell::AxisTables{};
    jobs::reset_job_state();
    jobs::reset_job_store();
    RunjobFixture::TearDown();
  }

  int job_status() const { return link::job_status(); }
  void set_job_status(int v) { link::set_job_status(v); }
  // Whether the engine built a run (the controller was asked to prepare it).
  int builds() const {
    int n = 0;
    for (const auto& c : run.calls) n += c.rfind("prepare", 0) == 0 ? 1 : 0;
    return n;
  }
  int count(const std::string& e) const {
    int n = 0;
    for (const auto& x : events) n += x == e ? 1 : 0;
    return n;
  }
  // Leaves the move with one waypoint: the preparation refuses it.
  void keep_one_waypoint() {
    while (engine::move_state().nwayp > 1) ASSERT_EQ(engine::delwayp(), 0);
  }

  shell::testing::RecordingController ctl;
  testing::ScriptedMessages messages;
  shell::MessageWindows* previous_messages = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> hhb;
};

TEST_F(RunCommands, ASecondRunWhileMovingDoesNothingAndWhileReadyIsPreparedAfresh) {
  struct Case {
    int state;
    bool fresh;
  };
  for (const RunKind kind : {kForwardRun, kBackwardRun, kCheckMove}) {
    for (const Case c : {Case{5, false}, Case{6, false}, Case{7, false}, Case{kReadyToGoto, true},
                         Case{kReadyToShoot, true}}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " state " + std::to_string(c.state));
      events.clear();
      run.calls.clear();
      ctl.sent.clear();
      set_job_status(1);
      jobs::job_state().job.set_i32(jobf::kRunKind, 99);
      // The run state answered until the stop brings the controller to idle.
      ctl.run_states = {static_cast<std::int16_t>(c.state), static_cast<std::int16_t>(c.state), 1};
      EXPECT_EQ(run_move(kind), 0);
      if (!c.fresh) {
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(builds(), 0);
        EXPECT_EQ(ctl.count("stop"), 0);
        EXPECT_EQ(job_status(), 1);
        EXPECT_EQ(jobs::job_state().job.i32(jobf::kRunKind), 99);
        continue;
      }
      EXPECT_EQ(builds(), 1);
      EXPECT_EQ(jobs::job_state().job.i32(jobf::kRunKind), kind);
      if (kind == kCheckMove) {
        // Built, checked, and the controller left stopped with nothing armed.
        EXPECT_EQ(ctl.count("stop"), 2);
        EXPECT_EQ(job_status(), 0);
        EXPECT_EQ(count("monitor"), 0);
      } else {
        EXPECT_EQ(ctl.count("stop"), 1);
        EXPECT_EQ(job_status(), 1);
        EXPECT_EQ(count("monitor"), 1);
      }
    }
  }
}

TEST_F(RunCommands, ARefusedPreparationIsReportedAndArmsNothing) {
  keep_one_waypoint();
  EXPECT_EQ(run_move(kForwardRun), E_NOJOB);
  EXPECT_GE(messages.count("error:No job"), 1);
  EXPECT_EQ(builds(), 0);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(count("monitor"), 0);
}

TEST_F(RunCommands, ARefusedBuildArmsNothingAndRunItArmsOnlyAfterItsOwnBuild) {
  run.prepare_status = E_BADMOVE;
  EXPECT_EQ(run_move(kBackwardRun), 0);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(count("monitor"), 0);
  EXPECT_EQ(run_error_state().run_it_kind, kBackwardRun);

  // "Run It" prepares the remembered kind, ignores the limit faults and arms.
  run.prepare_status = 0;
  run.calls.clear();
  bool closed = false;
  on_run_it([&] { closed = true; });
  std::int16_t ignore = 0;
  ASSERT_EQ(engine::getflag(kFlagIgnoreLimits, &ignore), 0);
  EXPECT_EQ(ignore, 1);
  EXPECT_EQ(builds(), 1);
  EXPECT_EQ(job_status(), 1);
  EXPECT_EQ(count("monitor"), 1);
  EXPECT_TRUE(closed);

  // A preparation that fails arms nothing and starts no monitor.
  set_job_status(0);
  events.clear();
  keep_one_waypoint();
  on_run_it({});
  EXPECT_EQ(messages.count("error:Prepjob for runit anyway errored\n"), 1);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(count("monitor"), 0);
  on_step_it({});
  EXPECT_EQ(messages.count("error:Prepjob for step errored\n"), 1);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(count("monitor"), 0);
}

// A refusal reported from outside the preparation (a step, a browse, the
// graphs) logs its own code, not the status the last preparation left.
TEST_F(RunCommands, AnUnlistedRefusalLogsItsOwnCode) {
  struct Lines : LogSink {
    std::string text;
    void write(LogClass, std::string_view l) override { text += l; }
  } lines;
  prep_state().last_engine_status = 0;
  LogSink* before = set_log_sink(&lines);
  report_run_error(E_BADMOVE);
  set_log_sink(before);
  EXPECT_NE(lines.text.find("Unlisted error code was " + std::to_string(E_BADMOVE) + "\n"), std::string::npos)
      << lines.text;
  EXPECT_GE(messages.count("error:"), 1);
}

TEST_F(RunCommands, TrippedAxesAreNamedInTheQuestionAndNoArmsNothing) {
  host.axes[1].name = {};
  std::snprintf(host.axes[1].name.data(), host.axes[1].name.size(), "%s", "Lift %s%n");  // text, never a format
  shell::poll_state().readings.status1[1] = 0;
  messages.answers = {false};
  EXPECT_EQ(run_move(kForwardRun), 0);
  ASSERT_EQ(messages.count("confirm:"), 1);
  EXPECT_EQ(messages.shown.back(),
            "confirm:The following axis(es) are tripped \n      Lift %s%n\nRun the move anyway ? ");
  ASSERT_GE(hhb.size(), 2u);
  EXPECT_EQ(hhb[hhb.size() - 2], " Axis(es) tripped ");
  EXPECT_EQ(hhb.back(), " ");
  EXPECT_EQ(builds(), 0);
  EXPECT_EQ(job_status(), 0);

  messages.answers = {true};
  EXPECT_EQ(run_move(kForwardRun), 0);
  EXPECT_EQ(builds(), 1);
  EXPECT_EQ(job_status(), 1);
}

TEST_F(RunCommands, TheTrippedQuestionIsSkippedWithoutTripsAndNeverAskedForChecks) {
  struct Case {
    RunKind kind;
    bool tripped;
    int questions;
  };
  for (const Case c : {Case{kForwardRun, false, 0}, Case{kCheckMove, true, 0}, Case{kPrepareOnly, true, 0},
                       Case{kBackwardRun, true, 1}}) {
    SCOPED_TRACE(c.kind);
    messages.shown.clear();
    set_job_status(0);
    shell::poll_state().readings.status1[2] = c.tripped ? 0 : 1;
    ask_tripped_axes(c.kind);
    EXPECT_EQ(messages.count("confirm:"), c.questions);
  }
  // An inactive axis is never tripped, whatever its state word.
  engine::move_state().axis_inactive[2] = 1;
  EXPECT_FALSE(axis_tripped(2));
  engine::move_state().axis_inactive[2] = 0;
  EXPECT_TRUE(axis_tripped(2));
  EXPECT_FALSE(axis_tripped(kAxes));
}

TEST_F(RunCommands, MimicLearnIsAskedUnlessTheRunCameFromARemotePanel) {
  link::link_state().axis_mimic[0] = 1;
  run_command_state().mimic_mode = 1;
  messages.answers = {false};
  EXPECT_EQ(run_move(kBackwardRun), 0);
  // The backward run warns that only a forward run learns, and still asks.
  EXPECT_EQ(messages.count("warning: You can only mimic learn\n a full forward run "), 1);
  EXPECT_EQ(messages.count("confirm: Learn new mimic data overwriting"), 1);
  EXPECT_EQ(builds(), 0);

  run_command_state().remote_run = 1;
  messages.shown.clear();
  EXPECT_EQ(run_move(kForwardRun), 0);
  EXPECT_EQ(messages.count("confirm:"), 0);
  EXPECT_EQ(builds(), 1);
}

TEST_F(RunCommands, CheckMoveReportsAndLeavesTheControllerStopped) {
  EXPECT_EQ(run_move(kCheckMove), 0);
  EXPECT_EQ(messages.count("inform:Move checked out OK"), 1);
  EXPECT_EQ(ctl.count("stop"), 1);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(count("monitor"), 0);
}

TEST_F(RunCommands, LongRollsAreNamedOnlyWhenTheyExceedTheWarningTime) {
  struct Case {
    float pre, post;
    const char* text;
  };
  for (const Case c : {Case{3.0f, 1.0f, "Move has a pre-roll of 3.000 seconds"},
                       Case{1.0f, 3.0f, "Move has a post-roll of 3.000 seconds\n"},
                       Case{3.0f, 2.5f, "Move has a preroll of 3.000 seconds and a postroll of 2.500 seconds"},
                       Case{2.0f, 1.0f, ""}}) {
    EXPECT_EQ(roll_time_report(c.pre, c.post, 2.0f), c.text);
  }
}

// The controller's pre- and post-roll seconds of the built run are filed in
// the move record and a long one is named.
TEST_F(RunCommands, TheBuiltRunsRollSecondsAreFiledAndALongOneNamed) {
  storage::main_settings().PrePostRollWarning = 1.0f;
  run.preroll = 1.5f;
  run.postroll = 0.5f;
  EXPECT_EQ(run_move(kForwardRun), 0);
  ASSERT_EQ(builds(), 1);
  EXPECT_EQ(engine::job_state().record.f32(mvd::r_pretimeout), 1.5f);
  EXPECT_EQ(engine::job_state().record.f32(mvd::r_posttimeout), 0.5f);
  EXPECT_EQ(messages.count("inform:Move has a pre-roll of 1.500 seconds"), 1);
}

TEST_F(RunCommands, AModifiedJobIsStoredAsCurrentJobBeforeTheRun) {
  tavix::testing::TempDir dir;
  jobs::job_store().working_folder = dir.path().string() + "/";
  storage::main_settings().AutoStoreJob = true;
  jobs::set_job_modified();
  EXPECT_EQ(run_move(kForwardRun), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "current.job"));
  EXPECT_FALSE(jobs::job_state().modified);
  // A check stores nothing.
  std::filesystem::remove(dir.path() / "current.job");
  jobs::set_job_modified();
  set_job_status(0);
  EXPECT_EQ(run_move(kCheckMove), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "current.job"));
}

// "Repeat Run": nothing is built until its "Run"; then the run is armed and
// the monitor counts the passes asked for; a later plain run makes none.
TEST_F(RunCommands, TheRepeatDialogArmsTheRunWithItsPasses) {
  run_command_services().repeat_run_dialog = [] { show_repeat_run_dialog(); };
  reset_run_dialog_states();
  EXPECT_EQ(run_move(kRepeatRun), 0);
  widgets::CDialogWindow* d = repeat_run_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Repeat Run");
  EXPECT_EQ(builds(), 0);
  repeat_run_state().repeats = 3;
  ASSERT_NE(d->child(widgets::kCmdApply), nullptr);
  tavix::testing::mouse_click(*d->child(widgets::kCmdApply), ui::MouseButton::Left, ui::Point{5, 5});
  ui::process_events();
  EXPECT_EQ(builds(), 1);
  EXPECT_EQ(count("monitor"), 1);
  EXPECT_EQ(link::run_job().repeat_passes, 2);
  EXPECT_EQ(link::run_job().pass_count, 0);
  EXPECT_EQ(jobs::job_state().job.i32(jobf::kRepeatWord), 2);
  ASSERT_EQ(repeat_run_dialog(), d) << "\"Stay on top?\" keeps it";
  d->destroy();
  ui::process_events();
  set_job_status(0);
  EXPECT_EQ(run_move(kForwardRun), 0);
  EXPECT_EQ(link::run_job().repeat_passes, 0);
}

// "Timecode Part Run": the timecodes less the move's starting timecode give
// the range; a start before the move is named and runs from its first frame.
TEST_F(RunCommands, TheTimecodePartRunTakesItsRangeFromTheTimecodes) {
  run_command_services().timecode_run_dialog = [] { show_timecode_part_run_dialog(); };
  reset_run_dialog_states();
  widgets::widget_state().timecode_base_fps = 25.0f;
  EXPECT_EQ(run_move(kTimecodeRun), 0);
  ASSERT_NE(timecode_part_run_dialog(), nullptr);
  EXPECT_EQ(timecode_part_run_dialog()->text(), "Timecode Part Run");
  timecode_run_state() = TimecodeRunState{1010, 1060, 1000};
  EXPECT_EQ(timecode_part_run(), 0);
  const jobs::JobRecord& job = jobs::job_state().job;
  EXPECT_EQ(job.f32(jobf::kRunStart), 10.0f);
  EXPECT_EQ(job.f32(jobf::kRunEnd), 60.0f);
  EXPECT_EQ(builds(), 1);
  ui::process_events();
  EXPECT_EQ(timecode_part_run_dialog(), nullptr);

  set_job_status(0);
  timecode_run_state() = TimecodeRunState{900, 0, 1000};
  EXPECT_EQ(timecode_part_run(), 0);
  EXPECT_EQ(messages.count("warning: Bad start frame -100"), 1);
  EXPECT_EQ(job.f32(jobf::kRunStart), 0.0f);
  EXPECT_EQ(job.f32(jobf::kRunEnd), 100.0f);
}

// "Get Timecode" under real clicks, on a run in VTR mode: the in point
// starts at the tape's time, In / Curr / Out and a right click on the field
// set it, "Run" sends the in point, the out point a run length later and
// "P", and the run goes on to be armed; "Abort" sends nothing.
class GetTimecodeWindow : public RunCommands {
 protected:
  void SetUp() override {
    RunCommands::SetUp();
    storage::main_settings().VTRs = 1;
    RunCommandServices& s = run_command_services();
    s.vtr_mode = [] { return 1; };
    s.vtr_current_timecode = [this] { return tape; };
    s.vtr_set_timecode = [this](int f) { sent.push_back("in " + std::to_string(f)); };
    s.vtr_set_point = [this](int f) { sent.push_back("out " + std::to_string(f)); };
    s.vtr_send_text = [this](const char* t) { sent.push_back(std::string("text ") + t); };
    s.show_get_timecode = [](RunKind kind) { show_get_timecode(kind); };
  }
  void TearDown() override {
    if (widgets::CDialogWindow* d = get_timecode_dialog()) d->destroy();
    ui::process_events();
    RunCommands::TearDown();
  }
  widgets::CTimecodeBut* field() const {
    widgets::CDialogWindow* d = get_timecode_dialog();
    return d != nullptr ? dynamic_cast<widgets::CTimecodeBut*>(d->child(1)) : nullptr;
  }
  void click(int id, ui::MouseButton b = ui::MouseButton::Left) {
    widgets::CDialogWindow* d = get_timecode_dialog();
    ASSERT_NE(d, nullptr);
    ui::Window* w = id == 0 ? static_cast<ui::Window*>(field()) : d->child(id);
    ASSERT_NE(w, nullptr) << id;
    ::tavix::testing::mouse_click(*w, b, ::tavix::testing::centre_of(*w));
  }

  int tape = 90025;  // 01:00:01:00 at 25 fps
  std::vector<std::string> sent;
};

TEST_F(GetTimecodeWindow, ThePointButtonsAndTheTapeSetTheInPointAndRunSendsThePoints) {
  run_command_state().vtr_last_in = 1000;
  run_command_state().vtr_last_out = 2000;
  ASSERT_EQ(run_move(kForwardRun), 0);
  widgets::CDialogWindow* d = get_timecode_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Get Timecode");
  ASSERT_NE(field(), nullptr);
  EXPECT_EQ(run_command_state().vtr_in, 90025) << "the in point starts at the tape's time";
  EXPECT_EQ(field()->shown_text(), "1:00:01:00 f") << "the field shows the in point";
  EXPECT_EQ(builds(), 0) << "nothing is armed before Run";

  struct Step {
    int id;
    ui::MouseButton button;
    int in;
  };
  for (const Step st : {Step{kGetTcIn, ui::MouseButton::Left, 1000}, Step{kGetTcOut, ui::MouseButton::Left, 2000},
                        Step{0, ui::MouseButton::Right, 90025}, Step{kGetTcOut, ui::MouseButton::Left, 2000},
                        Step{kGetTcCurr, ui::MouseButton::Left, 90025}}) {
    SCOPED_TRACE(st.id);
    ASSERT_NO_FATAL_FAILURE(click(st.id, st.button));
    EXPECT_EQ(run_command_state().vtr_in, st.in);
  }
  tape = 50;
  ASSERT_NO_FATAL_FAILURE(click(kGetTcCurr));
  EXPECT_EQ(field()->shown_text(), "0:00:02:00 f");
  // A recorder that does not answer leaves the in point and says so.
  tape = -1;
  ASSERT_NO_FATAL_FAILURE(click(kGetTcCurr));
  ASSERT_NO_FATAL_FAILURE(click(0, ui::MouseButton::Right));
  EXPECT_EQ(run_command_state().vtr_in, 50);
  EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(),
                       "warning:The VTR did not answer: the timecode start is unchanged"),
            2);

  // A second opening only brings the window forward, its in point kept.
  tape = 777;
  show_get_timecode(kForwardRun);
  EXPECT_EQ(get_timecode_dialog(), d);
  EXPECT_EQ(run_command_state().vtr_in, 50);

  const int length = static_cast<int>(jobs::job_state().job.f32(jobf::kRunLength));
  ASSERT_GT(length, 0);
  ASSERT_NO_FATAL_FAILURE(click(kGetTcRun));
  EXPECT_EQ(sent, (std::vector<std::string>{"in 50", "out " + std::to_string(50 + length), "text P"}));
  EXPECT_EQ(run_command_state().vtr_last_in, 50);
  EXPECT_EQ(run_command_state().vtr_last_out, 50 + length);
  EXPECT_EQ(builds(), 1) << "the run goes on and is armed";
  EXPECT_EQ(job_status(), 1);
  EXPECT_EQ(count("monitor"), 1);
  ui::process_events();
  EXPECT_EQ(get_timecode_dialog(), nullptr);
}

TEST_F(GetTimecodeWindow, TheOffsetSettingIsTheStartAndAbortSendsNothing) {
  storage::main_settings().TimcodeOffset = 4321;  // the timecode offset setting
  ASSERT_EQ(run_move(kForwardRun), 0);
  ASSERT_NE(get_timecode_dialog(), nullptr);
  EXPECT_EQ(run_command_state().vtr_in, 4321) << "a timecode offset is the start, not the tape";
  ASSERT_NO_FATAL_FAILURE(click(kGetTcAbort));
  ui::process_events();
  EXPECT_EQ(get_timecode_dialog(), nullptr);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(builds(), 0);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(run_command_state().vtr_last_in, 0) << "the last points stay those of the last run";

  // The VTR mode off: the run does not ask for a timecode at all.
  run_command_services().vtr_mode = [] { return 0; };
  ASSERT_EQ(run_move(kForwardRun), 0);
  EXPECT_EQ(get_timecode_dialog(), nullptr);
  EXPECT_EQ(builds(), 1);
  EXPECT_TRUE(sent.empty());

  // Back in VTR mode, the run records from the offset: the recorder gets it
  // as the in point, whatever the tape says.
  run_command_services().vtr_mode = [] { return 1; };
  set_job_status(0);
  ASSERT_EQ(run_move(kForwardRun), 0);
  ASSERT_NE(get_timecode_dialog(), nullptr);
  ASSERT_NO_FATAL_FAILURE(click(kGetTcRun));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "in 4321");
  EXPECT_EQ(run_command_state().vtr_last_in, 4321);
  EXPECT_EQ(builds(), 2);
}

// "Add" of "Update Triggers": a one-frame event at the part-run start, the
// later events one slot up; an event already there changes nothing.
TEST_F(RunCommands, AnAddedTriggerEventGoesInFrameOrder) {
  TrigRecord& t = storage::settings_state().config.triggers.records[2];
  t.on_times.fill(blank_float());
  t.off_times.fill(blank_float());
  t.on_times[0] = 5;
  t.off_times[0] = 6;
  t.on_times[1] = 50;
  t.off_times[1] = 51;
  int n = 2;
  ASSERT_EQ(link::tio_select_trigger(1, &n), 0);
  part_run_state().part_from = 20;
  part_run_state().part_to = 60;
  ASSERT_TRUE(add_trigger_event(2));
  TrigRecord r = t;
  ASSERT_EQ(link::tio_get_trigger_data(&r, 2), 1);
  EXPECT_EQ((std::vector<float>{r.on_times[0], r.on_times[1], r.on_times[2]}), (std::vector<float>{5, 20, 50}));
  EXPECT_EQ((std::vector<float>{r.off_times[0], r.off_times[1], r.off_times[2]}), (std::vector<float>{6, 21, 51}));
  EXPECT_FALSE(add_trigger_event(2)) << "an event starts there already";
  // A backwards range adds its event a frame before the start.
  part_run_state().part_from = 60;
  part_run_state().part_to = 20;
  ASSERT_TRUE(add_trigger_event(2));
  ASSERT_EQ(link::tio_get_trigger_data(&r, 2), 1);
  EXPECT_EQ(r.on_times[3], 59.0f);
  EXPECT_EQ(r.on_times[2], 50.0f);
  EXPECT_FALSE(add_trigger_event(11));
  reset_part_run_state();
}

}  // namespace
}  // namespace tavix::runcontrol
