#pragma once
// Test fixture of run control: a clean engine with a few axes and a job host
// whose controller takes every flag, a clean job record and settings, and
// message windows that record what they would show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::runcontrol::testing {

// Message windows that keep every text as "<kind>:<text>".
class RecordingMessages : public shell::HeadlessMessages {
 public:
  std::vector<std::string> shown;
  int show_error(const std::string& t) override { return note("error:" + t); }
  int show_warning(const std::string& t) override { return note("warning:" + t); }
  int show_information(const std::string& t) override { return note("inform:" + t); }
  void show_suppressible_warning(const std::string& t, shell::MessageCallback) override { note("warn:" + t); }
  bool has(const std::string& prefix) const {
    for (const auto& s : shown) {
      if (s.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& s : shown) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  int note(const std::string& s) {
    shown.push_back(s);
    return static_cast<int>(s.size());
  }
};

// The controller takes every flag.
struct AcceptingJobHost : engine::JobHost {
  std::uint16_t ctl_set_flag(int, std::int16_t) override { return 0; }
};

struct QuietLog : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view l) override { lines.emplace_back(l); }
  bool has(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

class RunControlTest : public ::testing::Test {
 protected:
  static constexpr int kAxes = 3;
  void SetUp() override {
    previous_sink = set_log_sink(&log);
    engine::reset_move_state(kAxes);
    engine::reset_job_state();
    engine::set_engine_host(&host);
    engine::set_job_host(&job_host);
    jobs::reset_job_state();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().FramesPerFoot = 16.0f;
    storage::main_settings().OneBox = 1;
    // The link's request time-outs as a configuration file gives them (3 s,
    // 10 s around long computations): a run's preparation hands them to the
    // link, and a 0 left in them would give a Keldrun process 10 ms to answer.
    storage::main_settings().PPI_Timeout = 3;
    storage::main_settings().Precal_Timeout = 10;
    link::reset_link_state();
    link::reset_run_state_vars();
    reset_prep_state();
    reset_run_command_state();
    live_control_hooks() = LiveControlHooks{};
    shell::reset_messages();
    shell::enable_all_warnings();
    previous_windows = shell::install_message_windows(&messages);
    job().set_f32(jobf::kMoveSpeed, 25.0f);
    job().set_f32(jobf::kCameraSpeed, 25.0f);
  }
  void TearDown() override {
    reset_run_error_state();
    reset_run_command_state();
    shell::install_message_windows(previous_windows);
    engine::set_job_host(nullptr);
    engine::reset_move_state();
    engine::reset_job_state();
    set_log_sink(previous_sink);
  }

  static jobs::JobRecord& job() { return jobs::job_state().job; }
  static Movedata& record() { return engine::job_state().record; }

  // Waypoints at the given frames; axis 0 moves by 1 per frame, the others rest.
  static void make_move(const std::vector<float>& frames) {
    for (float t : frames) {
      ASSERT_EQ(engine::addwayp(), 0);
      engine::wayp* w = engine::move_state().cwayp;
      w->time = t;
      for (int a = 0; a < kAxes; ++a) {
        const auto k = static_cast<std::size_t>(a);
        w->pos[k] = a == 0 ? t : 0.0f;
        w->upfair[k] = 0.0f;
        w->downfair[k] = 0.0f;
        w->fairflag[k] = 0;
      }
    }
    engine::move_state().recalc.needmove = 1;
  }

  engine::TestHost host{kAxes};
  AcceptingJobHost job_host;
  RecordingMessages messages;
  shell::MessageWindows* previous_windows = nullptr;
  QuietLog log;
  LogSink* previous_sink = nullptr;
};

}  // namespace tavix::runcontrol::testing
