#include "operator/shell/axis_loader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/messages.h"
#include "operator/shell/shell_test_support.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

struct ProgramEnd {
  int code;
};

class AxisLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_messages();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    storage::MainSettings& s = storage::main_settings();
    for (std::int32_t* b : {&s.MimicBoard1, &s.MimicBoard2, &s.MimicBoard3, &s.MimicBoard4, &s.AuxMimicBoard1,
                            &s.AuxMimicBoard2, &s.TuAxNo}) {
      *b = -1;
    }
    storage::settings_state().config_dir = dir_.path();
    axis_loader_services().end_program = [](int code) { throw ProgramEnd{code}; };
    set_log_verbosity(10);
  }
  void TearDown() override {
    axis_loader_services() = AxisLoaderServices{};
    storage::reset_settings_state();
    set_log_verbosity(0);
  }
  void make_file(int records) {
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{records, 1}), "");
  }
  bool logged(const std::string& t) const {
    return std::any_of(log_.lines.begin(), log_.lines.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; });
  }
  tavix::testing::TempDir dir_;
  testing::RecordingController ctl_;
  RecordingLog log_;
};

TEST_F(AxisLoaderTest, MissingAxesFromTheEighthOnAreAppendedKeepingTheOldFile) {
  make_file(6);
  storage::main_settings().SoftAxes = 10;
  compile_goto_positions(12);
  const std::string before = tavix::testing::read_file(dir_.file("axis.dbf"));
  EXPECT_EQ(load_axis_file(10), 10);
  EXPECT_TRUE(logged("Error!  Ran out of axes at 6\n"));
  EXPECT_TRUE(logged("Adding a new axis to file 9\n"));
  EXPECT_EQ(tavix::testing::read_file(dir_.file("axis.old")), before);
  std::array<std::uint8_t, Axisdata::kSize> bytes{};
  ASSERT_EQ(storage::read_dbf_slot(dir_.file("axis.dbf"), storage::DbfId::Axis, 9, bytes), storage::SlotResult::Ok);
  const AxisTables& t = axis_tables();
  EXPECT_EQ(t.names[9], "Axis 10");
  EXPECT_EQ(t.records[9].type, 1);
  // One zeroed descriptor per axis field: the axis name, a real of 4 + 3 digits.
  EXPECT_STREQ(t.fields[0].label, t.names[0].c_str());
  EXPECT_STREQ(t.fields[0].format, "  %7.3f");
  EXPECT_EQ(t.fields[0].allow_negative, 1);
  EXPECT_EQ(t.fields[0].active_at_run_time, 0);
  EXPECT_TRUE(t.fields[0].value.empty());
  EXPECT_STREQ(t.fields[11].label, "Not used");
  EXPECT_EQ(ctl_.count("axis_record"), 10);
}

TEST_F(AxisLoaderTest, FewerThanEightRecordsEndTheProgram) {
  make_file(5);
  compile_goto_positions(10);
  try {
    load_axis_file(10);
    FAIL() << "the program went on";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_TRUE(logged("Fatal error, could not read in axis 5 data\n"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("axis.old")));
}

TEST_F(AxisLoaderTest, MissingFileLoadsNothing) {
  compile_goto_positions(4);
  EXPECT_EQ(load_axis_file(4), 0);
  EXPECT_TRUE(logged("could not be opened, please contact your programmer.\n"));
  EXPECT_TRUE(logged("File not found."));
}

TEST_F(AxisLoaderTest, LensAxesByTypeAndMimicAxesAfterTheSoftAxes) {
  make_file(8);
  for (int a : {2, 5}) {
    std::array<std::uint8_t, Axisdata::kSize> bytes{};
    ASSERT_EQ(storage::read_dbf_slot(dir_.file("axis.dbf"), storage::DbfId::Axis, a, bytes), storage::SlotResult::Ok);
    Axisdata r{};
    ASSERT_TRUE(decode_axisdata(bytes, r));
    r.type = 4;
    ASSERT_TRUE(encode_axisdata(r, bytes));
    ASSERT_EQ(storage::write_dbf_slot(dir_.file("axis.dbf"), storage::DbfId::Axis, a, bytes), storage::SlotResult::Ok);
  }
  storage::main_settings().SoftAxes = 8;
  storage::main_settings().MimicBoard2 = 6;
  compile_goto_positions(12);
  EXPECT_EQ(load_axis_file(8), 8);
  const AxisTables& t = axis_tables();
  EXPECT_EQ(t.focus_axis, 2);
  EXPECT_TRUE(logged("Error, there are more than one focus axes 5\n"));
  EXPECT_EQ(t.first_mimic_axis, 8);
  EXPECT_EQ(t.names[8], "Mimic 1");
  EXPECT_EQ(t.names[11], "Mimic 4");
  EXPECT_EQ(fixed_text(t.records[11].name), "Mimic 12");
  EXPECT_EQ(t.records[11].type, 2048);
  EXPECT_EQ(t.records[11].board, 6);
  EXPECT_EQ(t.records[11].port, 4);
  EXPECT_EQ(t.records[11].control_index, -1);
}

TEST_F(AxisLoaderTest, OutOfRangeStoredValuesAreSanitisedBeforeTheEngineSeesThem) {
  make_file(8);
  std::array<std::uint8_t, Axisdata::kSize> bytes{};
  ASSERT_EQ(storage::read_dbf_slot(dir_.file("axis.dbf"), storage::DbfId::Axis, 3, bytes), storage::SlotResult::Ok);
  Axisdata r{};
  ASSERT_TRUE(decode_axisdata(bytes, r));
  r.trip_limit = 100;
  r.max_velocity = 0.0f;
  r.goto_velocity = 7.0f;
  r.coeffdata[9] = 5.0f;
  ASSERT_TRUE(encode_axisdata(r, bytes));
  ASSERT_EQ(storage::write_dbf_slot(dir_.file("axis.dbf"), storage::DbfId::Axis, 3, bytes), storage::SlotResult::Ok);
  storage::main_settings().SoftAxes = 8;
  compile_goto_positions(8);
  EXPECT_EQ(load_axis_file(8), 8);
  const Axisdata& got = axis_tables().records[3];
  EXPECT_EQ(got.trip_limit, 250);
  EXPECT_EQ(got.max_velocity, 10.0f);
  EXPECT_EQ(got.goto_velocity, 0.3f);
  EXPECT_EQ(got.coeffdata[9], 0.0f);
}

}  // namespace
}  // namespace tavix::shell
