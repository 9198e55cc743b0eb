// The run operations against a scripted controller on 127.0.0.1: for each
// job and run state, what each operation sends, what it refuses and with
// which text, and where it leaves the job's run fields.

#include "operator/link/run_operations.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

// Answers the run state from a script (the last one repeats), the camera
// axis's state word, and each command with the status the test sets; writes
// every command it takes as a short readable line.
class Controller {
 public:
  std::deque<int> run_states{1};
  std::int16_t axis_state = 0;
  std::map<std::string, std::uint8_t> status;  // by line, or by line name before ':'

  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const std::uint8_t cmd = req[2];
    const int arg = req[3] & 0x1F;
    const std::string line = describe(req);
    std::vector<std::uint8_t> value;
    std::uint8_t kind = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cmd == CMD_GET_RUN_STATE) {
        const int s = run_states.front();
        if (run_states.size() > 1) run_states.pop_front();
        value = {static_cast<std::uint8_t>(s & 0xFF), static_cast<std::uint8_t>(s >> 8)};
        kind = 0x40;
      } else if (cmd == CMD_GET_AXIS_STATE) {
        value = {static_cast<std::uint8_t>(axis_state & 0xFF), static_cast<std::uint8_t>(axis_state >> 8)};
        kind = 0x40;
      }
      if (cmd != CMD_GET_RUN_STATE) lines_.push_back(line);
    }
    (void)arg;
    std::uint8_t st = 0;
    if (auto it = status.find(line); it != status.end()) st = it->second;
    else if (auto it2 = status.find(line.substr(0, line.find(':'))); it2 != status.end()) st = it2->second;
    const auto r = TcpPeer::reply(cmd, st, kind, value);
    c.send_all(r.data(), r.size(), 1000);
  }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  static int i16_at(const std::vector<std::uint8_t>& r, std::size_t at) {
    return static_cast<std::int16_t>(r[at] | (r[at + 1] << 8));
  }
  static std::string describe(const std::vector<std::uint8_t>& r) {
    const int arg = r[3] & 0x1F;
    switch (r[2]) {
      case CMD_COMMAND_ROOT:
        switch (i16_at(r, 5)) {
          case RUNOP_EXECUTE: return "execute";
          case RUNOP_STOP: return "stop";
          case RUNOP_STOP_EOF: return "stop-eof";
          default: return "runop:" + std::to_string(i16_at(r, 5));
        }
      case CMD_GOTO_START: return "goto:" + std::to_string(arg);
      case CMD_RUN_CAMERA: {
        const std::int32_t frames = static_cast<std::int32_t>(r[5] | (r[6] << 8) | (r[7] << 16) | (r[8] << 24));
        return "camera:" + std::to_string(arg) + "/" + std::to_string(frames);
      }
      case CMD_SET_MOVE_DATA: return "move-data";
      case CMD_GET_AXIS_STATE: return "axis-state:" + std::to_string(i16_at(r, 5));
      case CMD_SET_OUTPUT: return "out-on:" + std::to_string(arg) + "/" + std::to_string(i16_at(r, 5));
      case CMD_CLEAR_OUTPUT: return "out-off:" + std::to_string(arg) + "/" + std::to_string(i16_at(r, 5));
      case CMD_SET_AXIS_MIMIC_STATE: return "mimic:" + std::to_string(arg) + "=" + std::to_string(i16_at(r, 5));
      case CMD_SET_CART_MIMIC_STATE: return "cart-mimic:" + std::to_string(arg) + "=" + std::to_string(i16_at(r, 5));
      case CMD_SET_TAKE_UP_LEVEL: return "tu-level";
      case CMD_SET_AXIS_POSITION: return "set-pos:" + std::to_string(arg);
      case CMD_ENABLE_AXIS: return "enable:" + std::to_string(i16_at(r, 5));
      case CMD_DISABLE_AXIS: return "disable:" + std::to_string(i16_at(r, 5));
      case CMD_GET_AXIS_POSITION: return "get-pos:" + std::to_string(i16_at(r, 5));
      default: return "cmd:" + std::to_string(r[2]);
    }
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;

class RunOpsTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    calls.clear();
    host.events.clear();
    waited_ms = 0;
    peer.reset();
    jobs::reset_job_state();
    reset_run_state_vars();
    reset_run_ops();
    reset_axis_table();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::main_settings().TuAxNo = -1;
    storage::main_settings().Boards = 2;
    Camaxdat& c = storage::settings_state().config.camera_axis;
    c.run_in_dummy = 1;
    c.tu_on_board = 1, c.tu_on_port = 1, c.tu_dir_board = 1, c.tu_dir_port = 2;
    c.cap_board = 1, c.cap_port = 3, c.rack_board = 1, c.rack_port = 4;
    set_job_i32(jobf::kRecording, 1);
    set_job_i32(jobf::kTakeUpsTensioned, 1);
    set_job_f32(jobf::kCameraSpeed, 24.0f);
    engine::move_state().camspeed[0] = 24.0f;  // the engine holds the job's camera speed
    RunOpsServices& s = run_ops_services();
    s.start_status_timer = [this] { calls.push_back("monitor"); };
    s.run_move = [this](int kind) {
      calls.push_back("run_move:" + std::to_string(kind));
      return 0;
    };
    s.goto_frame = [this](float frame, int mode) {
      calls.push_back("goto_frame:" + std::to_string(static_cast<int>(frame)) + "/" + std::to_string(mode));
    };
    s.wait = [this](int ms) { waited_ms += ms; };
  }
  void TearDown() override {
    reset_run_ops();
    LinkTest::TearDown();
  }
  void open(Controller& ctl) {
    peer = std::make_unique<TcpPeer>(std::ref(ctl));
    connect(*peer);
  }
  void engage_camera(int axis) {
    axis_table_state().camera_axis = axis;
    run_state_vars().axis_engaged[static_cast<std::size_t>(axis)] = true;
  }

  std::unique_ptr<TcpPeer> peer;
  Lines calls;
  int waited_ms = 0;
};

// ---- The go/goto/shoot button over the run states ----

TEST_F(RunOpsTest, GoGotoShootButtonByRunState) {
  struct Case {
    int state;
    Lines sent;
    Lines calls;
    int run_status;
    std::string progress;
  };
  const std::vector<Case> cases = {
      {1, {}, {"run_move:0"}, 0, ""},
      {2, {}, {"run_move:0"}, 0, ""},
      // No go-to length here (the engine reaches no controller): the short window.
      {3, {"goto:0"}, {}, 4, "progress: No :0"},
      {4, {"execute"}, {}, 1, ""},
      {45, {"execute"}, {}, 1, ""},
      {46, {"execute"}, {}, 1, ""},
      {5, {}, {}, 0, ""},
      {7, {}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    SetUp();
    Controller ctl;
    ctl.run_states = {c.state};
    open(ctl);
    fgs_button();
    EXPECT_EQ(ctl.lines(), c.sent);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(job_run_status(), c.run_status);
    EXPECT_EQ(host.events, c.progress.empty() ? Lines{} : Lines{c.progress});
    if (c.sent.empty() && c.calls.empty()) {
      EXPECT_TRUE(log.contains("FGS Button press when in runstate " + std::to_string(c.state)));
    }
    TearDown();
  }
}

TEST_F(RunOpsTest, ShootAndGotoUseTheMonitorsLastRunState) {
  Controller ctl;
  open(ctl);
  run_state_vars().last_run_state = 7;
  EXPECT_EQ(shoot(), 7);
  EXPECT_TRUE(log.contains("Shoot but runstate is 7"));
  EXPECT_EQ(run_goto(), 7);
  EXPECT_TRUE(log.contains("Goto but it's invisible"));
  EXPECT_TRUE(ctl.lines().empty());

  // VTR ready to go to behaves as ready to go to.
  run_state_vars().last_run_state = 34;
  EXPECT_EQ(run_goto(), 0);
  EXPECT_EQ(ctl.lines().back(), "goto:0");
  EXPECT_EQ(job_run_status(), 4);

  run_state_vars().last_run_state = 3;
  (void)run_forward();
  EXPECT_TRUE(log.contains("Fwd Run but it's invisible"));
  (void)run_backward();
  EXPECT_EQ(calls, (Lines{"run_move:0", "run_move:1"}));
}

TEST_F(RunOpsTest, RunsWithoutTheirRunControlAnswerNotBuilt) {
  run_ops_services().run_move = nullptr;
  EXPECT_EQ(run_forward(), 7);
  run_without_limits_2();
  EXPECT_EQ(run_ops_state().run_without_limits, 1);
  EXPECT_EQ(host.events, (Lines{"warning:Running the move without Limits Checking!!\n"}));
}

// ---- Camera turnover over the job and run states ----

TEST_F(RunOpsTest, TurnoverByJobAndRunState) {
  struct Case {
    const char* name;
    int job_status, job_run_status, run_state;
    Lines sent;
    Lines events;
    int job_status_after, run_status_after;
    bool monitor;
  };
  const std::vector<Case> cases = {
      {"idle rolls", 0, 0, 1, {"axis-state:3", "move-data", "camera:1/16000"}, {}, 3, 0, true},
      {"while going to", 1, 0, 5, {"axis-state:3", "move-data", "camera:1/16000"}, {}, 3, 9, true},
      {"ready to shoot keeps the move", 1, 0, 4, {"axis-state:3", "camera:1/16000"}, {}, 3, 0, true},
      {"rolling camera stops", 3, 0, 1, {"axis-state:3", "stop"}, {}, 3, 0, false},
      {"run under way refused", 2, 0, 1, {"axis-state:3"}, {"error: Illegal state for Turnover "}, 2, 0, false},
      {"allowed run status", 2, 20, 1, {"axis-state:3", "move-data", "camera:1/16000"}, {}, 3, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    storage::main_settings().CamInternal = true;
    engage_camera(3);
    set_job_status(c.job_status);
    set_job_run_status(c.job_run_status);
    engine::move_state().runstate = static_cast<std::int16_t>(c.run_state);  // as the last poll left it
    Controller ctl;
    ctl.run_states = {c.run_state};
    open(ctl);
    camera_turnover_default();
    EXPECT_EQ(ctl.lines(), c.sent);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(job_status(), c.job_status_after);
    EXPECT_EQ(job_run_status(), c.run_status_after);
    EXPECT_EQ(calls == Lines{"monitor"}, c.monitor);
    EXPECT_EQ(run_state_vars().camera_started, c.monitor);
    TearDown();
  }
}

TEST_F(RunOpsTest, TurnoverRefusals) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string event;
  };
  const std::vector<Case> cases = {
      {"dummy",
       [] {
         set_job_i32(jobf::kRecording, 0);
         storage::settings_state().config.camera_axis.run_in_dummy = 0;
       },
       "error:Camera in Dummy\n"},
      {"buckled", [] { run_state_vars().axis_engaged[3] = false; }, "error: Camera is Buckled  "},
      {"in view",
       [] {
         storage::main_settings().CamHasRack = true;
         set_job_i32(jobf::kCameraInView, 1);
       },
       "error:Camera in View, Not Take Position\n"},
      {"slack take-ups",
       [] {
         storage::main_settings().CamHasTus = true;
         set_job_i32(jobf::kTakeUpsTensioned, 0);
       },
       "error:Take Ups are not tensioned\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    storage::main_settings().CamInternal = true;
    engage_camera(3);
    Controller ctl;
    ctl.axis_state = 0x8;
    open(ctl);
    c.arrange();
    camera_turnover(100);
    EXPECT_EQ(host.events, Lines{c.event});
    for (const std::string& l : ctl.lines()) EXPECT_EQ(l.rfind("camera", 0), std::string::npos) << l;
    EXPECT_EQ(job_status(), 0);
    TearDown();
  }
}

TEST_F(RunOpsTest, TurnoverRefusedRollAndCameraModes) {
  storage::main_settings().CamInternal = true;
  engage_camera(3);
  Controller ctl;
  ctl.status["camera"] = 47;
  open(ctl);
  camera_turnover(50);
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back(), "error: Arri Camera stopped communicating. \n Check the power & cables");
  EXPECT_EQ(job_status(), 0);
  EXPECT_TRUE(calls.empty());

  // No camera that this program drives: nothing is sent and nothing shown.
  SetUp();
  Controller quiet;
  open(quiet);
  camera_turnover(50);
  EXPECT_TRUE(quiet.lines().empty());
  EXPECT_TRUE(host.events.empty());

  // A reversed camera rolls backwards; the capping shutter only warns.
  SetUp();
  storage::main_settings().CamInternal = true;
  storage::main_settings().CamHasCap = true;
  engage_camera(2);
  set_job_i32(jobf::kCameraReverse, 1);
  set_job_i32(jobf::kCapClosed, 1);
  Controller rev;
  open(rev);
  camera_turnover(50);
  EXPECT_EQ(rev.lines().back(), "camera:1/-50");
  EXPECT_EQ(host.events, Lines{"warning:Capping Shutter is closed\n"});
}

TEST_F(RunOpsTest, SlateRollsTheSlateFramesOnlyWhenIdle) {
  storage::settings_state().config.camera_axis.slate_frames = 72;
  Controller ctl;
  open(ctl);
  set_job_status(1);
  shoot_slate();
  EXPECT_EQ(host.events, Lines{"error: Illegal run state for shooting a slate 1 "});
  EXPECT_TRUE(ctl.lines().empty());
  set_job_status(0);
  shoot_slate();
  EXPECT_EQ(ctl.lines(), (Lines{"move-data", "camera:1/72"}));
  EXPECT_EQ(job_status(), 3);
  EXPECT_EQ(calls, Lines{"monitor"});
}

TEST_F(RunOpsTest, CameraEnableInMidRun) {
  struct Case {
    const char* name;
    int job_status, run_state, direction;
    int result;
    Lines events;
  };
  const std::vector<Case> cases = {
      {"shooting forwards", 1, 7, 0, 0, {}},
      {"shooting backwards", 1, 7, 1, 10, {"error:Cannot start the camera mid move if \n move or camera is running backwards\n"}},
      {"going to", 1, 5, 0, 10, {"error:Illegal state for enabling the camera 5\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Controller ctl;
    ctl.run_states = {c.run_state};
    open(ctl);
    set_job_status(c.job_status);
    set_job_i32(jobf::kDirection, c.direction);
    const int result = camera_enable(1);
    EXPECT_EQ(host.events, c.events);
    // The move record always goes; its status is the answer.
    EXPECT_EQ(ctl.lines().back(), "move-data");
    EXPECT_EQ(result, 0) << "the move record's status replaces the refusal";
    (void)c.result;
    TearDown();
  }
}

// ---- Ramp ----

TEST_F(RunOpsTest, RampFrames) {
  Camaxdat& c = storage::settings_state().config.camera_axis;
  c.max_acceleration = 40.0f;
  c.back_offset = 0.0f;
  c.forward_offset = 0.2f;
  EXPECT_EQ(show_ramp(24.0f), 8);  // 24 x 24 / 80 = 7.2
  c.max_acceleration = 0.0f;
  EXPECT_EQ(show_ramp(24.0f), 12);
  c.back_offset = 12.0f;
  EXPECT_EQ(show_ramp(24.0f), 0);  // within the shutter offsets
  c.min_ramp_frames = 3;
  EXPECT_EQ(show_ramp(24.0f), 3);
  Lines shown;
  run_ops_services().show_ramp_text = [&](const std::string& t) { shown.push_back(t); };
  storage::main_settings().CamInternal = true;
  refresh_ramp();
  EXPECT_EQ(shown, Lines{"Ramp 3"});
}

// ---- Outputs ----

TEST_F(RunOpsTest, OutputsSwitchTheirBoardsAndReportTheirStatus) {
  Controller ctl;
  ctl.status["out-on:1/2"] = 25;
  open(ctl);
  EXPECT_EQ(switch_capping_output(1), 25);  // the capping output's real status
  EXPECT_EQ(switch_take_up_direction_output(0), 0);
  EXPECT_EQ(switch_rack_output(1), 0);
  storage::settings_state().config.camera_axis.rack_board = 3;  // beyond the two boards
  EXPECT_EQ(switch_rack_output(1), 0);
  EXPECT_EQ(ctl.lines(), (Lines{"out-on:1/2", "out-off:1/1", "out-on:1/3"}));
}

TEST_F(RunOpsTest, TakeUpsWithAndWithoutTheirAxis) {
  Controller ctl;
  open(ctl);
  EXPECT_EQ(switch_take_ups(1), 0);
  EXPECT_EQ(ctl.lines(), (Lines{"out-on:1/0"}));
  storage::main_settings().TuAxNo = 5;
  EXPECT_EQ(switch_take_ups(1), 0);
  EXPECT_EQ(switch_take_ups(0), 0);
  EXPECT_EQ(ctl.lines(), (Lines{"out-on:1/0", "out-on:1/0", "tu-level", "set-pos:5", "enable:5", "tu-level",
                                "out-off:1/0", "tu-level", "set-pos:5", "disable:5"}));
  storage::settings_state().config.camera_axis.tu_on_port = 0;
  EXPECT_EQ(switch_take_ups(1), 0);
  EXPECT_EQ(ctl.lines().size(), 10u);  // no take-up port: nothing switched
}

// ---- Mimic ----

TEST_F(RunOpsTest, MimicOnAndOff) {
  link_state().settings.configured_axes = 3;
  jobs::job_state().mimic_flags = {2, 0, 4};
  Controller ctl;
  open(ctl);
  set_job_status(2);
  EXPECT_EQ(togglemimic(1), 10);
  EXPECT_TRUE(ctl.lines().empty());

  set_job_status(0);
  EXPECT_EQ(togglemimic(1), 0);
  EXPECT_EQ(ctl.lines(), (Lines{"mimic:0=2", "mimic:1=0", "mimic:2=4"}));

  // Off waits for the rig to come to rest, keeping the window's messages.
  Controller moving;
  moving.run_states = {7, 7, 7, 1};
  SetUp();
  link_state().settings.configured_axes = 3;
  jobs::job_state().mimic_flags = {2, 0, 4};
  open(moving);
  EXPECT_EQ(togglemimic(0), 0);
  EXPECT_EQ(waited_ms, 3);
  EXPECT_EQ(moving.lines(), (Lines{"mimic:0=3", "mimic:1=0", "mimic:2=4"}));

  // A rig that never comes to rest: the switch goes on after the 100 asks.
  Controller running;
  running.run_states = {7};
  SetUp();
  link_state().settings.configured_axes = 3;
  jobs::job_state().mimic_flags = {2, 0, 4};
  open(running);
  EXPECT_EQ(togglemimic(0), 0);
  EXPECT_EQ(waited_ms, 100);
  EXPECT_EQ(running.lines(), (Lines{"mimic:0=3", "mimic:1=0", "mimic:2=4"}));
}

TEST_F(RunOpsTest, MimicRefusedByAnAxisGoesOffAgain) {
  link_state().settings.configured_axes = 2;
  jobs::job_state().mimic_flags = {0, 1};
  Axisdata& r = axis_table_state().table[1];
  std::snprintf(r.name.data(), r.name.size(), "Lift");
  r.max_limit = 2.0f;
  r.min_limit = -1.0f;
  Controller ctl;
  ctl.status["mimic:1=1"] = 65;
  open(ctl);
  EXPECT_EQ(togglemimic(1), 65);
  const Lines sent = ctl.lines();
  EXPECT_EQ(sent.front(), "mimic:0=0");
  EXPECT_EQ(sent[1], "mimic:1=1");
  EXPECT_EQ(sent.back(), "get-pos:1");
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].rfind("error: Axis Lift is outside of its range of travel.\n Curr 0.000, Max 2.000, Min -1.000",
                                 0),
            0u)
      << host.events[0];

  // 59: the controller took the axes; the monitor follows it.
  SetUp();
  link_state().settings.configured_axes = 1;
  jobs::job_state().mimic_flags = {1};
  Controller taken;
  taken.status["mimic"] = 59;
  open(taken);
  EXPECT_EQ(togglemimic(1), 0);
  EXPECT_EQ(job_status(), 4);
  EXPECT_EQ(calls, Lines{"monitor"});
}

// ---- Waiting for a stop, the stop button ----

TEST_F(RunOpsTest, WaitStoppedStopsAReadyRigAndWaitsForIdle) {
  Controller ctl;
  ctl.run_states = {4, 4, 4, 1};
  open(ctl);
  set_job_status(1);
  set_job_run_status(4);
  EXPECT_EQ(wait_stopped(), 0);
  EXPECT_EQ(ctl.lines(), Lines{"stop"});
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(job_run_status(), 0);
  EXPECT_EQ(waited_ms, 20);

  // Not ready: nothing is sent.
  SetUp();
  Controller idle;
  idle.run_states = {7};
  open(idle);
  set_job_status(1);
  EXPECT_EQ(wait_stopped(), 0);
  EXPECT_TRUE(idle.lines().empty());
  EXPECT_EQ(job_status(), 1);
}

TEST_F(RunOpsTest, StopButtonSettlesTheRunFieldsByRunState) {
  struct Case {
    int state;
    int status_after, run_status_after;
    const char* sent;
  };
  // A shot being stopped, the camera recording and braking within its
  // offsets (none set: no braking distance), ends on a whole frame.
  for (const Case c : {Case{7, 1, 3, "stop-eof"}, Case{1, 0, 0, "stop"}, Case{3, 1, 0, "stop"}}) {
    SCOPED_TRACE(c.state);
    SetUp();
    Controller ctl;
    ctl.run_states = {c.state};
    open(ctl);
    set_job_status(1);
    set_job_run_status(1);
    set_job_steponly(1);
    EXPECT_EQ(stop_button(), 0);
    EXPECT_EQ(ctl.lines().back(), c.sent);
    EXPECT_EQ(job_status(), c.status_after);
    EXPECT_EQ(job_run_status(), c.run_status_after);
    EXPECT_EQ(job_steponly(), 0);
    EXPECT_TRUE(run_state_vars().global_stop);
    TearDown();
  }
}

// ---- Waypoints ----

TEST_F(RunOpsTest, GotoWaypointRefusedDuringARun) {
  set_job_status(1);
  goto_waypoint(1);
  EXPECT_EQ(host.events, Lines{"error:Illegal runstate for goto Waypoint\n"});
  EXPECT_TRUE(calls.empty());
  set_job_status(0);
  set_job_f32(jobf::kMoveEnd, 250.0f);
  goto_waypoint(4);
  EXPECT_EQ(calls, Lines{"goto_frame:250/0"});
  EXPECT_EQ(run_ops_state().goto_frame, 250.0f);
}

}  // namespace
}  // namespace tavix::link
