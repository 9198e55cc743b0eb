// The demo job exported with Xfer times in the operator program, on both
// controller roads (the core built into the program and a Keldrun process):
// the program's own engine host steps the move by the camera speed ratio,
// so the file holds a row for every real-time frame of the transfer at its
// place in the move, and reads back to waypoints where the run stood.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/cgidata.h"
#include "operator/exchange/engine/engine_move.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/editor_wiring.h"
#include "operator/tavix/exchange_wiring.h"
#include "operator/tavix/setup_window_test_support.h"

namespace tavix {
namespace {

constexpr int kRows = 2 * demo::kDemoFrames;  // real-time frames at twice the move's rate

class XferExportRoads : public tavix::testing::SetupWindowTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) keldrun_program_ = KELDRUN_PATH;
    SetupWindowTest::SetUp();
    saved_cgi_ = storage::settings_state().cgi;
    saved_misc_ = storage::misc_settings();
    saved_job_ = jobs::job_state().job;
    wiring_.engine_host.axis_source = app::engine_axis_record;
    wiring_.engine_host.rig_source = app::engine_rig_record;
    app::install_exchange();
  }
  void TearDown() override {
    engine::reset_move_state();
    engine::JobHost* host = engine::job_state().host;
    engine::reset_job_state();
    (void)engine::set_job_host(host);
    jobs::job_state().job = saved_job_;
    storage::misc_settings() = saved_misc_;
    storage::settings_state().cgi = saved_cgi_;
    SetupWindowTest::TearDown();
  }
  CGIdata saved_cgi_;
  storage::MiscSettings saved_misc_;
  jobs::JobRecord saved_job_;
  ::tavix::testing::TempDir home_;
};

TEST_P(XferExportRoads, TheDemoJobExportsARowPerRealTimeFrameAndReadsBackWhereTheRunStood) {
  ASSERT_EQ(demo::prepare_demo_job(home_.path(), demo::DemoAxes::Simulated), "");
  // The job read as the program reads it, into an engine on the program's host.
  const std::string bytes = ::tavix::testing::read_file(
      home_.path() / storage::native_path(storage::main_settings().JobsDir) / "demo.job");
  ASSERT_FALSE(bytes.empty());
  engine::reset_move_state(demo::kDemoAxes);
  engine::set_engine_host(&wiring_.engine_host);
  ASSERT_EQ(jobs::read_job(jobs::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false), 0);
  storage::misc_settings().transfer_speed = 2.0f * demo::kDemoFrameRate;
  // Where the run stands at each row's fraction of the move.
  exchange::EngineMove move;
  ASSERT_EQ(move.prepare(), 0);
  std::vector<std::vector<float>> runs;
  for (int k = 0; k <= kRows; ++k) {
    std::vector<float>& row = runs.emplace_back(demo::kDemoAxes);
    for (int a = 0; a < demo::kDemoAxes; ++a) {
      ASSERT_EQ(move.axis_position(static_cast<float>(k) / kRows, a, row[static_cast<std::size_t>(a)]), 0);
    }
  }
  ASSERT_NE(runs[kRows / 2][0], runs[0][0]) << "the demo move moves its first axis";

  CGIdata& cgi = storage::settings_state().cgi;
  cgi = CGIdata{};
  const std::string file = (home_.path() / "xfer.xyz").string();
  cgi.set_path(file);
  cgi.set_i32(CGIdata::kExportType, 3);  // axis positions
  cgi.set_i32(CGIdata::kTimeKind, 4);
  ASSERT_EQ(app::export_cgi_file(false), 0);
  const std::string text = ::tavix::testing::read_file(file);
  ASSERT_NE(text.find("POINTS " + std::to_string(kRows + 1) + " "), std::string::npos) << text;

  cgi.set_i32(CGIdata::kReadGranularity, 1);
  ASSERT_EQ(app::import_cgi_file(), 1) << text;
  ASSERT_EQ(engine::move_state().nwayp, kRows + 1) << text;
  float start = -1;  // the rows are numbered on from the first
  ASSERT_EQ(engine::wayp_get(0), 0);
  ASSERT_EQ(engine::getwaytime(0, &start), 0);
  for (int k = 0; k <= kRows; k += 10) {
    float frame = -1;
    ASSERT_EQ(engine::wayp_get(static_cast<std::int16_t>(k)), 0);
    ASSERT_EQ(engine::getwaytime(0, &frame), 0);
    EXPECT_EQ(frame, start + static_cast<float>(k));
    for (int a = 0; a < demo::kDemoAxes; ++a) {
      float v = 0;
      ASSERT_EQ(engine::axis_get(static_cast<std::int16_t>(a)), 0);
      ASSERT_EQ(engine::getposition(&v), 0);
      EXPECT_NEAR(v, runs[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)], 1e-4) << "row " << k << " axis " << a;
    }
  }
}

std::string road_name(const ::testing::TestParamInfo<bool>& road) {
  return road.param ? "KeldrunProcess" : "BuiltInCore";
}

INSTANTIATE_TEST_SUITE_P(Roads, XferExportRoads, ::testing::Bool(), road_name);

}  // namespace
}  // namespace tavix
