// The print-outs of the move appended to the export file: the waypoint
// table and the per-frame positions and velocities of a small move compared
// whole with a checked-in file; the row counts of a longer move; a refused
// preparation that writes nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "operator/editing/editor_test_support.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/storage/settings_state.h"
#include "common/rigdata.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "operator/tavix/main_commands.h"
#include "testing/temp_dir.h"
#include "operator/moveengine/job_flags_state.h"

#ifndef TAVIX_SOURCE_DIR
#define TAVIX_SOURCE_DIR "."
#endif

namespace tavix::app {
namespace {

class MovePrintouts : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The engine's job record starts empty: a robot's high-speed mode left by
    // an earlier run would print the velocities unscaled.
    engine::reset_job_state();
    link::reset_run_state_vars();
    install_main_commands();
    shell::axis_tables().names = {"Track", "Lift", "Pan", "Tilt"};
    runcontrol::run_calls().prepjob = [this](int) { return prepare_answer != 0 ? prepare_answer : link::tio_precalc(); };
    set_export_file_path((dir.path() / "export.txt").string());
  }
  void TearDown() override {
    runcontrol::run_calls().prepjob = nullptr;
    root::reset_kinematic_models();
    shell::axis_tables() = shell::AxisTables{};
    uninstall_main_commands();
    EditorTest::TearDown();
  }
  // Two waypoints `length` frames apart, every axis moving, at 25 fps.
  void move_of(float length) {
    make_move({0, length});
    for (int line = 0; line < 2; ++line) {
      ASSERT_EQ(link::tio_get_point_v(line), 0);
      for (int a = 0; a < kAxes; ++a) {
        ASSERT_EQ(link::tio_set_position_v(a, static_cast<float>(line) * 10.0f * static_cast<float>(a + 1)), 0);
      }
    }
    link::set_job_f32(jobs::jobf::kMoveSpeed, 25);
    link::set_job_f32(jobs::jobf::kMoveLength, length);
    link::set_job_f32(jobs::jobf::kMoveStart, 0);
  }
  std::string exported() { return tavix::testing::read_file(dir.path() / "export.txt"); }
  // The rows of the table that starts with `from` (after its three header lines).
  static int rows_of(const std::string& text, const std::string& from) {
    const auto at = text.find(from);
    if (at == std::string::npos) return -1;
    int lines = 0;
    for (auto p = text.find('\n', at); p != std::string::npos; p = text.find('\n', p + 1)) ++lines;
    return lines - 3;
  }
  tavix::testing::TempDir dir;
  int prepare_answer = 0;
};

TEST_F(MovePrintouts, WaypointsPositionsAndVelocitiesAppendAsTheGoldenFile) {
  move_of(10);
  ASSERT_EQ(link::tio_get_point_v(0), 0);
  ASSERT_EQ(link::tio_set_position_v(2, blank_float()), 0);  // an axis without a stored position
  for (int command : {1803, 1804, 1805}) ASSERT_TRUE(shell::main_commands().run(command)) << command;
  const std::string golden = tavix::testing::read_file(std::string(TAVIX_SOURCE_DIR) + "/operator/tavix/golden/printouts.txt");
  EXPECT_EQ(exported(), golden) << exported();
}

TEST_F(MovePrintouts, FiftyFramesGiveFiftyOneRowsAndARefusedPreparationWritesNothing) {
  move_of(50);
  ASSERT_TRUE(shell::main_commands().run(1804));
  const std::string text = exported();
  EXPECT_NE(text.find("POINTS  51 SPEED 25.000  TIME 2.000\n"), std::string::npos) << text;
  EXPECT_EQ(rows_of(text, "DATA_TYPE POSNS_DATA"), 51) << text;
  EXPECT_NE(text.find("\n     50, "), std::string::npos) << text;
  prepare_answer = 18;
  ASSERT_TRUE(shell::main_commands().run(1806));
  EXPECT_EQ(exported(), text);
  ASSERT_TRUE(shell::main_commands().run(1811));
  EXPECT_GE(log.count_with("Illegal print out value 1811\n"), 1);
}

// The Cartesian path: the row count of every per-frame table is its POINTS
// count, frames run from the move start to its end, and the column heading
// follows the target and roll modes.
TEST_F(MovePrintouts, CartesianPathRowsRunFromTheMoveStartAndHeadingsFollowTheModes) {
  // An arm rig: track, lift, pan and tilt.
  root::install_kinematic_models();
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) host.rig.set_i32(slot, -1);
  host.rig.set_i32(rig::kAxisMMPan, -1);
  host.rig.set_i32(rig::kModel, 1);
  const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisPan, rig::kAxisTilt};
  for (std::size_t k = 0; k < std::size(roles); ++k) host.rig.set_i32(roles[k], static_cast<std::int32_t>(k));
  host.rig.set_f32(rig::kJibLength, 2.5f);
  move_of(50);
  link::set_job_f32(jobs::jobf::kMoveStart, 10);
  auto& flags = storage::settings_state().config.jobflags.flags;
  struct Case {
    int target, roll;
    const char* heading;
  };
  const Case cases[] = {
      {0, 0, "Frame         XV          YV          ZV          XT          YT          ZT        ROLL         FOV\n"},
      {2, 0, "Frame         XV          YV          ZV         PAN        TILT        ROLL         FOV\n"},
      {1, 3,
       "Frame         XV          YV          ZV          XT          YT          ZT          XH          YH          ZH"
       "         FOV\n"},
  };
  for (const Case& c : cases) {
    flags[0] = c.target;
    flags[10] = c.roll;
    std::filesystem::remove(dir.path() / "export.txt");
    ASSERT_TRUE(shell::main_commands().run(1808));
    const std::string text = exported();
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
    EXPECT_NE(text.find("DATA_TYPE RAW_DATA ZOLT_COORDS\nPOINTS 51 SPEED 25.00  TIME 2.00 \n"), std::string::npos) << text;
    EXPECT_EQ(rows_of(text, "DATA_TYPE RAW_DATA"), 51) << text;
    EXPECT_EQ(text.find("\n     9  "), std::string::npos) << text;
    EXPECT_NE(text.find("\n    10  "), std::string::npos) << text;
    EXPECT_NE(text.find("\n    60  "), std::string::npos) << text;
  }
  EXPECT_GE(log.count_with("Printing Cartesian Co-ords for non Target Tracking Job"), 1);
  flags[0] = 0;
  flags[10] = 0;
  for (int command : {1809, 1810}) {
    std::filesystem::remove(dir.path() / "export.txt");
    ASSERT_TRUE(shell::main_commands().run(command));
    const std::string text = exported();
    EXPECT_NE(text.find("ZOLT_COORDS\nPOINTS 51 SPEED"), std::string::npos) << text;
    EXPECT_EQ(rows_of(text, "DATA_TYPE"), 51) << command << text;
  }
  // The waypoint table has one row per waypoint, at the waypoints' frames.
  std::filesystem::remove(dir.path() / "export.txt");
  ASSERT_TRUE(shell::main_commands().run(1807));
  const std::string keys = exported();
  EXPECT_NE(keys.find("POINTS 2 SPEED"), std::string::npos) << keys;
  EXPECT_EQ(rows_of(keys, "DATA_TYPE RAW_DATA"), 2) << keys;
  // Without a rig model the engine refuses the first value: the table ends
  // after its heading.
  root::reset_kinematic_models();
  std::filesystem::remove(dir.path() / "export.txt");
  ASSERT_TRUE(shell::main_commands().run(1808));
  EXPECT_EQ(rows_of(exported(), "DATA_TYPE RAW_DATA"), 0) << exported();
}

// The per-frame rows' values are written as printf writes "% 10.5f, ":
// the halfway cases, signs, widths past ten and values too large for the
// fast path, then random floats over many magnitudes (the seed is printed).
TEST(PrintoutValues, AreWrittenAsPrintfWritesThem) {
  const auto printf_text = [](float v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "% 10.5f, ", static_cast<double>(v));
    return std::string(buf);
  };
  std::vector<float> values = {0.0f,       -0.0f,      0.015625f, -0.015625f, 0.046875f, 1.0f / 64.0f * 3.0f,
                               -0.000001f, 0.000005f,  99999.5f,  -123456.78f, 1.0e12f,  -3.0e13f,
                               1.0e20f,    -3.4e38f,   1.0e-40f};
  const unsigned seed = std::random_device{}();
  std::printf("PrintoutValues seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 40);
  for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(mantissa(random), exponent(random)));
  for (float v : values) {
    std::string row;
    append_printout_value(row, v);
    ASSERT_EQ(row, printf_text(v)) << std::hexfloat << v << " seed " << seed;
  }
}

}  // namespace
}  // namespace tavix::app
