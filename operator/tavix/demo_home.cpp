#include "operator/tavix/demo_home.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/shell/config_checks.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/paths.h"
#include "operator/storage/resource_table.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"

namespace tavix::demo {

namespace {
// The axis "Pipe" of a dummy axis.
constexpr int kDummyPipe = 2;
}  // namespace

std::string prepare_demo_home(const std::filesystem::path& folder, DemoAxes axes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return folder.string() + ": " + ec.message();

  const std::filesystem::path ini = folder / "Tavix.ini";
  storage::set_resource_defaults(storage::main_resources());
  if (!std::filesystem::exists(ini)) {
    // Defaults leave the axis count unset, which the program refuses.
    storage::main_settings().SoftAxes = kDemoAxes;
    // The system has at least 16 hard axes, four to an axis board: with
    // fewer boards the start-up raises the count and reports a bad line.
    storage::main_settings().Boards = kDemoBoards;
    if (!storage::write_resource_file(ini, storage::main_resources(), "; Tavix demo configuration\n")) {
      return ini.string();
    }
  }
  const std::filesystem::path configs =
      folder / storage::native_path(storage::main_settings().ConfigDir);
  if (!std::filesystem::exists(configs / "config.dbf")) {
    storage::FreshSettingsOptions fresh{kDemoAxes, kDemoLenses};
    if (axes == DemoAxes::Simulated) fresh.pipe = kDummyPipe;
    std::string failed = storage::write_fresh_settings(configs, fresh);
    if (!failed.empty()) return failed;
  }
  // The frame-overlay and timecode files, with their defaults.
  storage::settings_state().config_dir = configs;
  if (!std::filesystem::exists(configs / "Frameout.ini")) {
    storage::set_resource_defaults(storage::frameout_resources());
    storage::write_frameout_ini();
  }
  if (!std::filesystem::exists(configs / "Timecoder.ini")) {
    storage::set_resource_defaults(storage::timecoder_resources());
    storage::write_timecoder_ini();
  }
  for (const char* name : {"Frameout.ini", "Timecoder.ini"}) {
    if (!std::filesystem::exists(configs / name)) return (configs / name).string();
  }
  return {};
}

namespace {

// Demo positions: every axis leaves 0, swings out by an amount of its own
// and settles half-way back, well inside the fresh settings' limits.
float demo_position(int waypoint, int axis) {
  const float swing = 10.0f + 5.0f * static_cast<float>(axis);
  static constexpr float kShape[3] = {0.0f, 1.0f, 0.5f};
  return swing * kShape[waypoint];
}

}  // namespace

std::string prepare_demo_job(const std::filesystem::path& folder, DemoAxes axes) {
  const std::filesystem::path jobs = folder / storage::native_path(storage::main_settings().JobsDir);
  const std::filesystem::path demo = jobs / "demo.job";
  const std::filesystem::path autoread = jobs / "autoread.job";
  if (std::filesystem::exists(demo) && std::filesystem::exists(autoread)) return {};
  std::error_code ec;
  std::filesystem::create_directories(jobs, ec);
  if (ec) return jobs.string() + ": " + ec.message();

  storage::main_settings().SoftAxes = kDemoAxes;
  // The job records the hard axes of the system it was made on: the demo's
  // eight axes (no camera axis, mimic boards or take-up axis) raised to the
  // least a system has, as its start-up counts them.
  const int saved_hard_axes = jobs::job_state().hard_axes;
  jobs::job_state().hard_axes = std::max(kDemoAxes, shell::kMinHardAxes);
  // The job carries the axis records: those of the fresh settings.
  jobs::JobHooks& hooks = jobs::job_state().hooks;
  const auto saved_records = hooks.axis_records;
  hooks.axis_records = [axes] {
    std::vector<Axisdata> records;
    for (int a = 0; a < kDemoAxes; ++a) {
      records.push_back(storage::default_axis_record(a));
      if (axes == DemoAxes::Simulated) records.back().pipe = kDummyPipe;
    }
    return records;
  };
  // And the Cartesian axes' records, those of the fresh settings: a job
  // read sends them to the controller, and records of zero speed would
  // leave Cartesian control all but still.
  auto& carts = jobs::job_state().carts;
  const auto saved_carts = carts;
  for (std::size_t n = 0; n < carts.size(); ++n) carts[n] = storage::default_cart_record(static_cast<int>(n));
  engine::reset_move_state(kDemoAxes);
  // Shot at 25 frames a second: the move lasts four seconds.
  jobs::JobRecord& record = jobs::job_state().job;
  const jobs::JobRecord saved_record = record;
  // A fresh record: the demo is a new job, whatever job this process held
  // (its hold frames, say, would turn the waypoints' times into others).
  record = jobs::JobRecord{};
  record.set_f32(jobs::jobf::kMoveSpeed, kDemoFrameRate);
  record.set_f32(jobs::jobf::kCameraSpeed, kDemoFrameRate);
  // Stop-frame steps of one frame, at the full exposure.
  record.set_i32(jobs::jobf::kStepSize, 1);
  record.set_f32(jobs::jobf::kExposure, 1.0f);
  std::string failed;
  for (int w = 0; w < 3 && failed.empty(); ++w) {
    if (engine::addwayp() != 0) {
      failed = demo.string();
      break;
    }
    engine::wayp* line = engine::move_state().lastwayp;
    line->time = static_cast<float>(w * kDemoFrames / 2);
    for (int a = 0; a < kDemoAxes; ++a) line->pos[a] = demo_position(w, a);
  }
  // One job written once: "autoread.job" is a copy of "demo.job" (written
  // twice, the two would differ in their time stamp lines).
  if (failed.empty() && !std::filesystem::exists(demo) && jobs::write_job(demo, false, jobs::kFormat541) != 0) {
    failed = demo.string();
  }
  if (failed.empty() && !std::filesystem::exists(autoread)) {
    std::ifstream in(demo, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) failed = demo.string();
    else if (!storage::write_file_atomically(autoread, bytes)) failed = autoread.string();
  }
  hooks.axis_records = saved_records;
  carts = saved_carts;
  record = saved_record;
  jobs::job_state().hard_axes = saved_hard_axes;
  engine::reset_move_state();
  return failed;
}

}  // namespace tavix::demo
