// Key tables: rows at every keyed frame, fillers where a channel has no key,
// and the cubic segments between keys.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sceneexchange/cubic_fit.h"
#include "sceneexchange/json_test_support.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"
#include "sceneexchange/scene_text_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::quobel::testing {
namespace {

// Writes small FBX scenes as text, extracts a camera's move from them and checks the resulting key
// table row by row. The fixture resets the state shared by the whole process, and its helper takes
// each scene through open, take count, camera count and move data before extracting. Values and
// gradients are then read back per row, where a filler is recognised by one exact bit pattern. In
// the rows, channels 0 to 2 hold the position, 3 to 5 the aim node, 6 to 8 the rotation with roll
// last, and 9 to 11 the up node. A separate test checks the cubic fit by itself, and the last
// compares a Blender file with its JSON reference.
bool is_blank(float v) { return std::bit_cast<std::uint32_t>(v) == 0x7F800000u; }

class KeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_quobel_state();
    reset_logs();
    // The environment outlives the test, so TearDown unsets this again; otherwise later tests
    // would inherit this test's folder.
    setenv("QUOBEL_LOG_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    CloseFBXScene();
    unsetenv("QUOBEL_LOG_DIR");
  }
  // Returns what the extraction returns: the row count, or a negative code. The checks inside are
  // EXPECTs because gtest's ASSERT works only in functions returning void, so a failed step is
  // reported and the remaining calls still run.
  int extract(const TextScene& s, int camera = 0) {
    const auto p = dir_.file("keys.fbx");
    tavix::testing::write_file(p, fbx7_text(s));
    EXPECT_EQ(OpenFBXScene(p.c_str()), 0);
    int n;
    CountFBXTakes(&n);
    CountFBXCameras(&n);
    float a, b, r;
    EXPECT_EQ(GetFBXMoveData(0, camera, &a, &b, &r), 0);
    return ExtractFBXCameraMove(0, camera);
  }
  tavix::testing::TempDir dir_;
};

TEST_F(KeyTest, RowsAreTheKeyedFramesWithFillersBetween) {
  TextScene s;
  TextNode cam{.name = "Cam"};
  // Position has keys at 0 and 100 only, while rotation adds 50. The table is the union of both,
  // hence three rows, with position fillers in the middle one.
  for (int k = 0; k < 3; ++k) cam.curves.push_back({"Lcl Translation", k, {{0, 1.0 + k}, {100, 5.0 + k}}});
  for (int k = 0; k < 3; ++k) cam.curves.push_back({"Lcl Rotation", k, {{0, 10.0 * k}, {50, 20.0}, {100, 0.0}}});
  s.nodes.push_back(cam);
  ASSERT_EQ(extract(s), 3);
  const float want_frames[] = {0, 50, 100};
  for (int row = 0; row < 3; ++row) {
    // Starting at -1, a frame number no row has, shows up a call that returns 0 without writing
    // the frame.
    float frame = -1, v[kFBXChannelCount], g[kFBXChannelCount];
    ASSERT_EQ(GetFBXKeyData(row, &frame, v), 0);
    ASSERT_EQ(GetFBXKeyGrads(row, g), 0);
    EXPECT_EQ(frame, want_frames[row]);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(is_blank(v[ch]), row == 1) << row << ch;
    EXPECT_EQ(is_blank(g[0]), row == 1);
    // This camera has neither an aim nor an up node, so those channels stay fillers even on keyed
    // frames.
    for (int ch : {3, 4, 5, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(is_blank(v[ch])) << ch;
    for (int ch : {6, 7, 8}) EXPECT_FALSE(is_blank(v[ch])) << ch;
  }
  float v[kFBXChannelCount];
  float frame;
  ASSERT_EQ(GetFBXKeyData(2, &frame, v), 0);
  EXPECT_FLOAT_EQ(v[0], 5.0f);
  EXPECT_FLOAT_EQ(v[2], 7.0f);
  ASSERT_EQ(GetFBXKeyData(1, &frame, v), 0);
  EXPECT_FLOAT_EQ(v[6], 20.0f);  // rotation about Y
  // Valid rows are 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(GetFBXKeyData(3, &frame, v), -7);
  EXPECT_EQ(GetFBXKeyData(-1, &frame, v), -7);
  EXPECT_EQ(GetFBXKeyGrads(3, v), -7);

  // Linear keys: the gradient is the slope per second at 24 frames a second.
  float g[kFBXChannelCount];
  ASSERT_EQ(GetFBXKeyGrads(0, g), 0);
  // X goes from 1 to 5 over 100 frames, which is 4 units in 4.1667 seconds, or 0.96 a second.
  EXPECT_NEAR(g[0], 4.0 / (100.0 / 24.0), 1e-5);
  ASSERT_EQ(GetFBXKeyGrads(2, g), 0);  // the last key takes the slope arriving at it
  EXPECT_NEAR(g[0], 4.0 / (100.0 / 24.0), 1e-5);

  // The table survives closing the scene.
  CloseFBXScene();
  EXPECT_EQ(GetFBXKeyData(2, &frame, v), 0);
}

TEST_F(KeyTest, AimedAndUpLinkedCamerasUseTheirNodes) {
  TextScene s;
  s.nodes.push_back({.name = "Aim", .kind = "Null", .curves = {{"Lcl Translation", 2, {{0, -3}, {10, -4}}}}});
  s.nodes.push_back({.name = "Up", .kind = "Null", .curves = {{"Lcl Translation", 1, {{5, 2}}}}});
  s.nodes.push_back({.name = "Aimed", .target = "Aim", .curves = {{"Roll", 0, {{10, 15}}}}});
  s.nodes.push_back({.name = "Linked", .target = "Aim", .up = "Up"});
  // Frame 10 is keyed by both the aim node and the roll but makes a single row. Camera indices
  // count cameras only, so the two nulls listed first do not shift them.
  ASSERT_EQ(extract(s, 0), 2);  // frames 0 and 10
  float frame, v[kFBXChannelCount];
  ASSERT_EQ(GetFBXKeyData(1, &frame, v), 0);
  EXPECT_FLOAT_EQ(v[5], -4.0f);
  EXPECT_FLOAT_EQ(v[8], 15.0f);
  EXPECT_TRUE(is_blank(v[6]));
  EXPECT_TRUE(is_blank(v[10]));

  // The up node's single key at frame 5 adds the middle row.
  ASSERT_EQ(extract(s, 1), 3);  // frames 0, 5, 10
  ASSERT_EQ(GetFBXKeyData(1, &frame, v), 0);
  EXPECT_EQ(frame, 5.0f);
  EXPECT_FLOAT_EQ(v[10], 2.0f);
  EXPECT_TRUE(is_blank(v[8]));  // no roll for an up-linked camera
}

TEST_F(KeyTest, CameraWithoutPositionKeysReportsItsPositionAtFrameZero) {
  TextScene s;
  s.nodes.push_back({.name = "Cam", .curves = {{"Lcl Rotation", 1, {{4, 1}, {8, 2}}}}});
  ASSERT_EQ(extract(s), 3);  // 0 from the position, 4 and 8 from the rotation
  float frame, v[kFBXChannelCount];
  ASSERT_EQ(GetFBXKeyData(0, &frame, v), 0);
  EXPECT_EQ(frame, 0.0f);
  EXPECT_FALSE(is_blank(v[0]));
  // The row at frame 0 exists for the position alone; the rotation's first key is at 4, so its
  // channel holds a filler here.
  EXPECT_TRUE(is_blank(v[6]));
  ASSERT_EQ(GetFBXKeyData(1, &frame, v), 0);
  EXPECT_TRUE(is_blank(v[0]));
  EXPECT_FLOAT_EQ(v[6], 1.0f);
}

TEST_F(KeyTest, RefusalsAndEmptyTables) {
  // No scene has been opened yet: SetUp only resets the state.
  EXPECT_EQ(ExtractFBXCameraMove(0, 0), -5);
  TextScene s;
  s.nodes.push_back({.name = "Cam"});
  ASSERT_EQ(extract(s), 1);  // the position alone
  EXPECT_EQ(ExtractFBXCameraMove(1, 0), -12);
  EXPECT_EQ(ExtractFBXCameraMove(0, 1), -4);
  // The camera listed by name is no longer in the scene.
  quobel_state().import.camera_names[0] = "Gone";
  // The index is still in range, but the camera is looked up in the scene by its listed name, so
  // this gives a different code from the bad index above.
  EXPECT_EQ(ExtractFBXCameraMove(0, 0), -8);
  float frame, v[kFBXChannelCount];
  // The first extraction made one row; after the refusals even row 0 is refused, so no old table
  // is left to read.
  EXPECT_EQ(GetFBXKeyData(0, &frame, v), -7);
}

TEST_F(KeyTest, KeysInOneFrameGiveAZeroLengthSegment) {
  TextScene s;
  s.nodes.push_back({.name = "Cam", .curves = {{"Lcl Translation", 0, {{3, 1}, {3, 2}, {6, 3}}}}});
  ::testing::internal::CaptureStdout();
  // Capture spans the extraction alone and ends before the assertions, so their failure messages
  // still reach the console.
  const int rows = extract(s);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(rows, 3);  // frame 0 from the unkeyed Y and Z, then 3 and 6
  EXPECT_NE(out.find("Z:\tError, dx in cubic spline is 0.0 ! \n"), std::string::npos);
  const KeyList& x = quobel_state().import.key_lists[0];
  EXPECT_EQ(x[1].frame, 3);
  // Of the two keys at frame 3 the first one's value, 1, is kept. The segment between them has
  // length 3 - 3 = 0, so no cubic is fitted and its start stays a filler.
  EXPECT_EQ(x[1].value, 1.0f);
  EXPECT_TRUE(is_blank(x[1].seg_start));
  EXPECT_EQ(x[2].frame, 6);
}

TEST(CubicFit, MatchesValuesAndGradientsAtBothEnds) {
  struct Case {
    float x0, y0, g0, x1, y1, g1;
  };
  // The first case can be solved by hand: a=1, b=0, c=3, d=-2 gives 1 + 3 - 2 = 2 at the end, with
  // slope 6 - 6 = 0. The last is a straight line over a very short segment, where dividing by
  // powers of dx magnifies float rounding.
  for (const Case c : {Case{0, 1, 0, 1, 2, 0}, Case{2.5f, -3, 4, 4, 7, -1}, Case{10, 0, 1, 10.04f, 0.04f, 1}}) {
    cartwayp a, b;
    a.time = c.x0, a.value = c.y0, a.grad = c.g0;
    b.time = c.x1, b.value = c.y1, b.grad = c.g1;
    fit_cubic_segment(a, b);
    const double dx = c.x1 - c.x0;
    EXPECT_EQ(a.seg_start, c.x0);
    EXPECT_EQ(a.seg_end, c.x1);
    // The polynomial runs in time since the segment's start, not absolute time, so a and b are
    // simply the start value and start gradient.
    EXPECT_NEAR(a.a, c.y0, 1e-6);
    EXPECT_NEAR(a.a + a.b * dx + a.c * dx * dx + a.d * dx * dx * dx, c.y1, 1e-3 * (1 + std::fabs(c.y1)));
    EXPECT_NEAR(a.b, c.g0, 1e-6);
    EXPECT_NEAR(a.b + 2 * a.c * dx + 3 * a.d * dx * dx, c.g1, 2e-3 * (1 + std::fabs(c.g1)));
  }
}

// A Blender camera without parent: its translation keys are its world
// positions, one row per baked frame.
TEST_F(KeyTest, BlenderKeysMatchBlenderPositions) {
  ASSERT_EQ(OpenFBXScene((std::string(QUOBEL_TESTDATA) + "/ntsc.fbx").c_str()), 0);
  int n;
  CountFBXTakes(&n);
  CountFBXCameras(&n);
  float a, b, r;
  ASSERT_EQ(GetFBXMoveData(0, 0, &a, &b, &r), 0);
  std::ifstream f(std::string(QUOBEL_TESTDATA) + "/ntsc.json");
  std::stringstream ss;
  ss << f.rdbuf();
  Json ref;
  ASSERT_TRUE(JsonParser(ss.str()).parse(ref));
  const Json& frames = ref["cameras"]["Ntsc"]["frames"];
  // Equal counts also keep the loop below within both the table and the reference frames.
  ASSERT_EQ(ExtractFBXCameraMove(0, 0), static_cast<int>(frames.items.size()));
  for (std::size_t row = 0; row < frames.items.size(); ++row) {
    float frame, v[kFBXChannelCount];
    ASSERT_EQ(GetFBXKeyData(static_cast<int>(row), &frame, v), 0);
    EXPECT_EQ(frame, frames[row]["frame"].number);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], frames[row]["position"][k].number, 1e-4) << row;
  }
}

}  // namespace
}  // namespace tavix::quobel::testing
