#pragma once
// The run monitor's test fixture: a controller on a TCP socket of 127.0.0.1
// whose run state, run information, time into the move, stop reason and
// stop frame a test sets, and which records the commands that start or stop
// something; the monitor's timer as a flag; its status texts the program's.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "operator/jobs/job_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/config_keys.h"

namespace tavix::link::testing {

// What the scripted controller answers.
struct ScriptedController {
  std::mutex mutex;
  std::int16_t state = 1;
  std::array<float, kRunInfoFloats> info{};
  float move_time = 0.0f;
  std::int16_t stop_reason = 0;
  float stop_frame = 0.0f;     // the stop planning's frame (flag 1)
  float stop_fraction = 0.0f;  // where in the move the run stopped (flag 0)
  std::array<float, 6> insert_info{};  // a mimic learn's pre-roll values
  bool silent = false;  // answers nothing at all
  std::vector<std::string> commands;  // "execute", "stop", "goto 0", "camera 1/3", "target 2 45.000", "gotop", ...
  float axis_position = 0;  // what every axis position request reads

  void set(std::int16_t s, std::int32_t ticks) {
    std::lock_guard<std::mutex> lock(mutex);
    state = s;
    info[0] = s;
    info[7] = static_cast<float>(ticks);
  }
  std::vector<std::string> take_commands() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> c;
    c.swap(commands);
    return c;
  }

  // A held run-state request is answered only once the test lets it go.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool hold_state = false;
  std::atomic<int> state_replies{0};
  void hold(bool on) {
    {
      std::lock_guard<std::mutex> g(gate_mutex);
      hold_state = on;
    }
    gate.notify_all();
  }

  void serve(const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    if (req[2] == CMD_GET_RUN_STATE) {
      std::unique_lock<std::mutex> g(gate_mutex);
      gate.wait_for(g, std::chrono::seconds(5), [this] { return !hold_state; });
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (silent) return;
    const std::uint8_t cmd = req[2];
    const std::uint8_t param = req[3];
    std::vector<std::uint8_t> value;
    std::uint8_t kind = 0;
    auto put = [&](const void* p, std::size_t n) {
      const auto* b = static_cast<const std::uint8_t*>(p);
      value.assign(b, b + n);
    };
    switch (cmd) {
      case CMD_GET_RUN_STATE: kind = 0x40; put(&state, 2); break;
      case CMD_GET_MOVE_TIME: kind = 0x80; put(&move_time, 4); break;
      case CMD_GET_RUN_INFO: {
        info[0] = state;
        kind = 0xE0;
        put(info.data(), sizeof info);
        break;
      }
      case CMD_GET_STOP_REASON: kind = 0x40; put(&stop_reason, 2); break;
      case CMD_GET_STOP_FRAME: kind = 0x80; put((param & 0x1F) != 0 ? &stop_frame : &stop_fraction, 4); break;
      case CMD_GET_MIMIC_INSERT_INFO: kind = 0xE0; put(insert_info.data(), sizeof insert_info); break;
      case CMD_COMMAND_ROOT: {
        std::int16_t op = 0;
        std::memcpy(&op, req.data() + kHostOffData, 2);
        commands.push_back(op == RUNOP_EXECUTE ? "execute" : op == RUNOP_STOP ? "stop" : "op " + std::to_string(op));
        break;
      }
      case CMD_GOTO_START: commands.push_back("goto " + std::to_string(param & 0x1F)); break;
      case CMD_SET_GOTO_TARGET: {
        float v = 0;
        std::memcpy(&v, req.data() + kHostOffData, 4);
        if (!is_blank_value(v)) {
          char text[40];
          std::snprintf(text, sizeof text, "target %d %.3f", param & 0x1F, static_cast<double>(v));
          commands.push_back(text);
        }
        break;
      }
      case CMD_GOTO_POSITIONS: commands.push_back("gotop"); break;
      case CMD_GET_AXIS_POSITION: kind = 0x80; put(&axis_position, 4); break;
      case CMD_RUN_CAMERA: {
        std::int32_t frames = 0;
        std::memcpy(&frames, req.data() + kHostOffData, 4);
        commands.push_back("camera " + std::to_string(param & 0x1F) + "/" + std::to_string(frames));
        break;
      }
      default: break;
    }
    const auto r = TcpPeer::reply(cmd, 0, kind, value);
    conn.send_all(r.data(), r.size(), 1000);
    if (cmd == CMD_GET_RUN_STATE) ++state_replies;
  }
};

class MonitorTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reset_run_job();
    jobs::reset_job_state();
    reset_run_state_vars();
    reset_monitor_state();
    reset_monitor_services();
    reset_run_display();
    monitor_options() = MonitorOptions{};
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().TuAxNo = -1;
    MonitorServices& sv = monitor_services();
    sv.arm_timer = [this](int ms) {
      timer_ms = ms;
      events.push_back("timer on");
    };
    sv.kill_timer = [this] {
      timer_ms = 0;
      events.push_back("timer off");
    };
    sv.status_name = [](int n) { return shell::run_status_name(n); };
  }
  void TearDown() override {
    reset_monitor_services();
    reset_run_display();
    LinkTest::TearDown();
  }
  void start(int timeout_ms = 2000) {
    peer = std::make_unique<TcpPeer>([this](const std::vector<std::uint8_t>& r, net::TcpStream& c) { ctl.serve(r, c); });
    connect(*peer, timeout_ms);
  }
  // One tick with the controller in `state` at controller tick `ticks` (by
  // default five ticks on from the last, as 100 ms of a 50 Hz controller). A
  // busy machine may answer a poll after the tick's share of waiting: the
  // round then goes on at the following ticks, as the timer would.
  void tick(std::int16_t state, std::int32_t ticks = -1) {
    controller_ticks = ticks >= 0 ? ticks : controller_ticks + 5;
    ctl.set(state, controller_ticks);
    status_timer_tick();
    for (int i = 0; i < 500 && monitor_state().poll_sent; ++i) status_timer_tick();
  }
  // The stop sequences' preparation, run and next step, recorded in events.
  void record_next_runs() {
    MonitorServices& sv = monitor_services();
    sv.prepjob = [this](int mode) {
      events.push_back("prepjob " + std::to_string(mode));
      return 0;
    };
    sv.runjob = [this] {
      events.push_back("runjob");
      return 0;
    };
    sv.step_prep = [this](int direction, int flag) {
      events.push_back("step prep " + std::to_string(direction) + "/" + std::to_string(flag));
    };
  }
  bool timer_running() const { return timer_ms != 0; }
  // Ticks until the timer stops (at most `ticks` ticks).
  void tick_until_stopped(int ticks) {
    for (int i = 0; i < ticks && timer_running(); ++i) status_timer_tick();
  }
  std::string text() const { return run_display().status_text; }

  ScriptedController ctl;
  std::int32_t controller_ticks = 0;
  std::unique_ptr<TcpPeer> peer;
  int timer_ms = 0;
  std::vector<std::string> events;
};

}  // namespace tavix::link::testing
