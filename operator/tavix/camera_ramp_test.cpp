// Camera ramp files: the table read into speed points, the header and the
// first speed checked before the profile changes, and a table exported from
// the engine's move read back as the same profile.

#include "operator/tavix/camera_ramp.h"

#include <gtest/gtest.h>

#include <string>

#include "operator/editing/editor_test_support.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/run_state_vars.h"
#include "operator/storage/settings_state.h"
#include "testing/temp_dir.h"

namespace tavix::app {
namespace {

// Checks the ramp reader from the outside in: plain texts go to the parser first, then files go
// through the engine's own point list. The table helper builds the input for both kinds of test,
// and the comparison covers frame, speed and end frame together. The file tests replace the
// profile by an import and walk point list 1 afterwards, so they see what the engine holds and not
// just the returned code. The last one also sends the profile out through an export and in again.
std::string table(std::initializer_list<float> speeds) {
  std::string t = "Axes = FPS\n";
  int n = 0;
  char line[64];
  for (float s : speeds) {
    // Gives lines such as "24.000  0", the layout the export test looks for in a written file.
    std::snprintf(line, sizeof line, "%6.3f  %d\n", static_cast<double>(s), n++);
    t += line;
  }
  return t;
}

bool same(const std::vector<RampPoint>& a, const std::vector<RampPoint>& b) {
  // The sizes must agree first, because the loop indexes both lists by the length of the first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].frame != b[i].frame || a[i].speed != b[i].speed || a[i].end_frame != b[i].end_frame) return false;
  }
  return true;
}

std::string describe(const RampRead& r) {
  std::string out = "result " + std::to_string(r.result) + ":";
  for (const RampPoint& p : r.points) {
    out += " (" + std::to_string(p.frame) + ", " + std::to_string(p.speed) + ", end " + std::to_string(p.end_frame) + ")";
  }
  return out;
}

TEST(CameraRampText, ReadsRunsOfEqualSpeedsAsPoints) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::vector<RampPoint> points;
  };
  // In the first case frames 0 to 2 hold 24, and the point ends at 3, the first frame with another
  // speed. The run of 48 starts at frame 5, but its point stands at 6, the first frame that
  // repeats the speed, and ends at the last frame, 7. The byte 255 is a literal of its own because
  // a hex escape would also swallow the digits of "30".
  const Case cases[] = {
      {"hold, ramp, hold", table({24, 24, 24, 30, 36, 48, 48, 48}), 1, {{0, 24, 3}, {6, 48, 7}}},
      {"the file ends in a ramp", table({24, 24, 30, 36}), 1, {{0, 24, 2}, {3, 36, 3}}},
      {"lower-case header, comments", "# made by hand\naxes = fps\n# speeds\n25\n\n25;x\n", 1, {{0, 25, 1}}},
      {"a later speed above the maximum", table({24, 200, 200}), 1, {{0, 24, 1}, {2, 200, 2}}},
      {"a trailing space", "Axes = FPS \n24\n", -1, {}},
      {"no spaces", "Axes=FPS\n24\n", -1, {}},
      {"no header", "# nothing\n", -1, {}},
      {"no data", "Axes = FPS\n# none\n", 0, {}},
      {"first speed 0", table({0, 24}), 0, {}},
      {"first speed negative", table({-5, 24}), 0, {}},
      {"first speed above the maximum", table({121, 24}), 0, {}},
      {"a byte 255 ends the file", "Axes = FPS\n24\n\xff" "30\n", 1, {{0, 24, 0}}},
  };
  for (const Case& c : cases) {
    const RampRead r = parse_camera_ramp(c.text, 120.0f);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_TRUE(same(r.points, c.points)) << c.name << ": " << describe(r);
  }
}

TEST(CameraRampText, TwoTablesInOneFileReadTheSecondHeaderAsSpeedZero) {
  // Frames are counted by line, not taken from the second column: the second header becomes frame
  // 2 with speed 0, and the last line is frame 4 although its own number is 1.
  const RampRead r = parse_camera_ramp(table({24, 24}) + table({24, 24}), 120.0f);
  ASSERT_EQ(r.result, 1);
  EXPECT_TRUE(same(r.points, {{0, 24, 2}, {2, 0, 3}, {4, 24, 4}})) << describe(r);
}

class CameraRampFiles : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    link::reset_run_state_vars();
    storage::settings_state().config.camera_axis.max_fps = 120.0f;
  }
  std::vector<RampPoint> profile() {
    std::vector<RampPoint> out;
    // The getters take no point number and read the point the walk stands on, so all three values
    // are fetched before the next step. A status other than 0 ends the list.
    for (link::Status s = link::tio_first_point(1); s == 0; s = link::tio_next_point(1)) {
      RampPoint p;
      float v = 0;
      (void)link::tio_get_position_time(1, &v);
      p.frame = static_cast<int>(v);
      (void)link::tio_get_notval(3, &p.speed);
      (void)link::tio_get_speed_point_value(0, &v);
      p.end_frame = static_cast<int>(v);
      out.push_back(p);
    }
    return out;
  }
  tavix::testing::TempDir dir;
};

TEST_F(CameraRampFiles, ABadFileLeavesTheProfileAndAGoodOneReplacesIt) {
  make_move({0, 100});
  const auto bad = dir.path() / "bad.asc";
  tavix::testing::write_file(dir.path() / "good.asc", table({24, 24, 24, 30, 36, 48, 48, 48}));
  ASSERT_EQ(read_camera_ramp((dir.path() / "good.asc").string()), 1);
  const std::vector<RampPoint> good = profile();
  EXPECT_TRUE(same(good, {{0, 24, 3}, {6, 48, 7}})) << good.size();
  // These give 0 for no data, 0 for a first speed of 0, and -1 for a header without spaces; the
  // profile must survive each of them.
  for (const std::string& text : {std::string("Axes = FPS\n"), table({0, 24}), std::string("Axes=FPS\n24\n")}) {
    tavix::testing::write_file(bad, text);
    EXPECT_NE(read_camera_ramp(bad.string()), 1) << text;
    EXPECT_TRUE(same(profile(), good)) << text;
  }
  EXPECT_EQ(read_camera_ramp((dir.path() / "missing.asc").string()), 0);
}

TEST_F(CameraRampFiles, AnExportedRampReadsBackAsTheSameProfile) {
  make_move({0, 100});
  for (int line = 0; line < 2; ++line) {
    ASSERT_EQ(link::tio_get_point_v(line), 0);
    for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::tio_set_position_v(a, 10.0f * static_cast<float>(line + a)), 0);
  }
  link::set_job_f32(jobs::jobf::kMoveLength, 100);
  engine::move_state().jobflags[6] = 1;  // the camera speed follows its profile
  tavix::testing::write_file(dir.path() / "in.asc", table({24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24}));
  ASSERT_EQ(read_camera_ramp((dir.path() / "in.asc").string()), 1);
  const auto out = dir.path() / "out.asc";
  // Frames 0 to 100 inclusive make 101 lines.
  ASSERT_EQ(write_camera_ramp(out.string()), 101) << ::testing::PrintToString(log.lines);
  const std::string written = tavix::testing::read_file(out);
  EXPECT_EQ(written.rfind("Axes = FPS\n", 0), 0u);
  EXPECT_NE(written.find("\n24.000  100\n"), std::string::npos) << written.substr(written.size() - 40);
  ASSERT_EQ(read_camera_ramp(out.string()), 1);
  // The imported table had only 11 lines, yet the point now ends at 100, since the export covers
  // the whole move.
  EXPECT_TRUE(same(profile(), {{0, 24, 100}})) << profile().size();
  // A move without frames exports nothing.
  link::set_job_f32(jobs::jobf::kMoveLength, 0);
  EXPECT_EQ(write_camera_ramp((dir.path() / "none.asc").string()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.asc"));
}

}  // namespace
}  // namespace tavix::app
