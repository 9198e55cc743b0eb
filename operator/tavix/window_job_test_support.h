#pragma once
// Test helpers of the real-window tests that check a run from outside: the
// controller's run states as the run monitor logs them, a job file read back
// as the program would read it, and the rig's positions as the operator
// learns them (stored into the first waypoint and saved as a new job).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::testing {

// Run states of the controller, as the run monitor logs them.
namespace run_state {
enum : int {
  kStopped = 1,  // no run, no go-to
  kReadyToGoto = 3,
  kReadyToShoot = 4,
  kGoingTo = 5,
  kPrerolling = 6,
  kShooting = 7,
  kPostRolling = 8,
};
}  // namespace run_state

// Waits until `states` (the states logged so far) shows `state` after its
// first `from`; with `stopped`, also until the controller has stopped again.
inline bool wait_run_state(const std::function<std::vector<int>()>& states, int state, std::size_t from,
                           bool stopped = false, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return wait_until(
      [&] {
        const std::vector<int> s = states();
        if (s.size() <= from || (stopped && s.back() != run_state::kStopped)) return false;
        return std::find(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), state) != s.end();
      },
      limit);
}

// Where the demo job puts axis `axis` at waypoint `line` (0 at the start,
// a swing of its own half-way, half of it at the end).
inline float demo_position(int line, int axis) {
  static constexpr float kShape[3] = {0.0f, 1.0f, 0.5f};
  return (10.0f + 5.0f * static_cast<float>(axis)) * kShape[line];
}

struct SavedWaypoint {
  float time = 0;          // frame
  std::vector<float> pos;  // one position per axis of the demo rig
};

struct SavedJob {
  float move_speed = 0;  // frames per second
  std::vector<SavedWaypoint> lines;
};

// Reads a job file into this process's move engine as the demo rig's
// program reads it: eight soft axes, whatever this process was set to
// before (the setting and the job flags are put back: a tracking job would
// leave tracking on for the next test). False when it does not read.
inline bool read_demo_job(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  int& soft_axes = storage::main_settings().SoftAxes;
  const int saved_soft_axes = soft_axes;
  const auto saved_flags = storage::settings_state().config.jobflags;
  soft_axes = demo::kDemoAxes;
  engine::reset_move_state(demo::kDemoAxes);
  const bool read =
      !bytes.empty() &&
      jobs::read_job(jobs::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false) == 0;
  soft_axes = saved_soft_axes;
  storage::settings_state().config.jobflags = saved_flags;
  return read;
}

// A job file as the program would read it; no lines when it does not read.
inline SavedJob read_saved_job(const std::filesystem::path& path) {
  SavedJob job;
  if (read_demo_job(path)) {
    job.move_speed = jobs::job_state().job.f32(jobs::jobf::kMoveSpeed);
    for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
      job.lines.push_back(SavedWaypoint{w->time, std::vector<float>(w->pos.get(), w->pos.get() + demo::kDemoAxes)});
    }
  }
  // Nothing of the job read stays in this process's engine (a tracking
  // job's record would make a later move a tracking one).
  engine::reset_move_state();
  engine::JobHost* host = engine::job_state().host;
  engine::reset_job_state();
  (void)engine::set_job_host(host);
  return job;
}

// Where the rig stands, as the operator learns it: its present positions
// stored into the first waypoint of the main window `main` (Shift and a
// right click on its number), the job saved as `name` in the jobs folder of
// `home` (File, Save As...) and read back. The editor then holds that job.
// `context` describes the program's state for a failure message.
inline SavedJob save_with_rig_positions(XSession& x, const std::string& main, const std::filesystem::path& home,
                                        const std::string& name, const std::function<std::string()>& context) {
  x.focus(main);
  x.click(screen::kPosnsX, screen::cell_y(0), 3, "shift");
  x.key("alt+f");
  x.key("s");
  x.key("s");  // "Save As...", the second entry on S
  x.key("Return");
  const std::string dialog = x.window("^Save Job As$");
  EXPECT_FALSE(dialog.empty()) << context();
  if (dialog.empty()) return {};
  x.focus(dialog);
  x.type(name);
  x.key("Return");
  const auto file = home / "jobs" / name;
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); }, std::chrono::seconds(20))) << context();
  // Written whole under another name first, then renamed: once it is there
  // it reads.
  return read_saved_job(file);
}

// The job in the editor of the main window `main` saved as `name` in the
// jobs folder of `home` (File, Save As...) and read back.
inline SavedJob save_job_as(XSession& x, const std::string& main, const std::filesystem::path& home,
                            const std::string& name, const std::function<std::string()>& context) {
  x.focus(main);
  x.key("alt+f");
  x.key("s");
  x.key("s");  // "Save As...", the second entry on S
  x.key("Return");
  const std::string dialog = x.window("^Save Job As$");
  EXPECT_FALSE(dialog.empty()) << context();
  if (dialog.empty()) return {};
  x.focus(dialog);
  x.type(name);
  x.key("Return");
  const auto file = home / "jobs" / name;
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); }, std::chrono::seconds(20))) << context();
  return read_saved_job(file);
}

}  // namespace tavix::testing
