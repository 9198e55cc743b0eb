// Building and saving camera moves, and reading them back.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/fbx/fbx_scene_build.h"
#include "platform/fbx/fbx_time.h"
#include "platform/fbx/fbx_transform.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"
#include "testing/temp_dir.h"

namespace tavix::quobel::testing {
namespace {

// Builds a float from its exact bits, because the blank test looks at the bit pattern and not at
// the numeric value.
float blank_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
const float kBlank = blank_bits(0x7F800000u);

// One key of a move. The channels are camera X, Y, Z, aim X, Y, Z, rotation Y, Z, X, up X, Y, Z,
// focal length, and two more that the sample leaves blank.
struct Row {
  int frame;
  std::array<float, kFBXChannelCount> v;
};

// A move at 25 frames a second: positions in centimetres, angles in degrees.
std::vector<Row> sample_move(int rows) {
  std::vector<Row> out;
  // Keys lie five frames apart, 0.2 s at rate 25. Row 2 is frame 10 with the camera at (120, 140,
  // -296); the squared Z term keeps the path from being a straight line.
  for (int r = 0; r < rows; ++r) {
    Row row{r * 5, {}};
    const float s = static_cast<float>(r);
    row.v = {100 + 10 * s, 150 - 5 * s, -300 + s * s, 400 + s, 120, -200 - s, 20 * s, 5 - s, 70 * s,
             100 + s, 300, -300, 35 + s, kBlank, kBlank};
    out.push_back(row);
  }
  return out;
}

// Export and import share one process-wide state, so each test starts from a reset one and logs
// into its own temporary folder.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_quobel_state();
    reset_logs();
    // Sends the log into the test's folder, where some tests read Quobelout.txt back.
    setenv("QUOBEL_LOG_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    CloseFBXScene();
    unsetenv("QUOBEL_LOG_DIR");
  }
  // Builds and saves a move the way the operator program's export does.
  std::string save_move(short mode, const std::vector<Row>& rows, float rate = 25.0f, short aperture = 2) {
    // The order matters: the camera call makes the stack that the move data needs for its take,
    // and key rows must be allocated, filled and then written before the save, which ends the
    // scene.
    EXPECT_EQ(CreateFBXScene("Test move"), 0);
    EXPECT_EQ(CreateFBXCamera(mode, aperture, 1.417f, 0.945f), 0);
    EXPECT_EQ(SetFBXMoveData(0, 0.0f, static_cast<float>(rows.back().frame), rate, 0.0f), 0);
    EXPECT_EQ(AddFBXCameraKey(static_cast<int>(rows.size()), 0.0f, nullptr), 0);
    // The time follows from frame and rate, so frame 5 at rate 25 is passed as 0.2 s.
    for (const Row& r : rows) EXPECT_EQ(AddFBXCameraKey(r.frame, static_cast<float>(r.frame / rate), r.v.data()), 0);
    EXPECT_EQ(AddFBXCameraKey(0, 0.0f, nullptr), 0);
    EXPECT_EQ(SetFBXBaseNode(0, 0, 0, 0), 0);
    const std::string path = dir_.file("move.fbx").string();
    EXPECT_EQ(SaveFBXScene(path.c_str()), 0);
    return path;
  }
  // Opens a saved move and checks that it holds exactly one take and one camera. A failed ASSERT
  // here leaves this helper only; the calling test carries on.
  void open_and_select(const std::string& path) {
    ASSERT_EQ(OpenFBXScene(path.c_str()), 0);
    int n = 0;
    ASSERT_EQ(CountFBXTakes(&n), 0);
    ASSERT_EQ(n, 1);
    char name[kFBXNameBytes];
    ASSERT_EQ(GetFBXTake(0, name), 0);
    EXPECT_STREQ(name, "Tavix Camera Motion 1.2");
    ASSERT_EQ(CountFBXCameras(&n), 0);
    ASSERT_EQ(n, 1);
    float a, b, r;
    // The returned figures are not compared here; RateChoosesTheTimeMode does that.
    ASSERT_EQ(GetFBXMoveData(0, 0, &a, &b, &r), 0);
  }
  tavix::testing::TempDir dir_;
};

// Written keys come back as the same rows; positions come back in metres
// (the file keeps the caller's centimetres).
TEST_F(ExportTest, RoundTripGivesTheSameKeysAndFrames) {
  const std::vector<Row> rows = sample_move(6);
  // The three modes write different curves, so each goes through the full round trip on its own
  // file.
  for (const short mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    open_and_select(save_move(mode, rows));
    char name[kFBXNameBytes];
    int kind = -1;
    ASSERT_EQ(GetFBXCamera(0, name, &kind), 0);
    EXPECT_STREQ(name, "TavixCamera");
    EXPECT_EQ(kind, mode);
    // The return value is the number of key rows found, which must equal the number written.
    ASSERT_EQ(ExtractFBXCameraMove(0, 0), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      float frame = -1, v[kFBXChannelCount];
      ASSERT_EQ(GetFBXKeyData(static_cast<int>(r), &frame, v), 0);
      // Frames are compared exactly: the trip through seconds and ticks must bring back the same
      // whole number.
      EXPECT_EQ(frame, static_cast<float>(rows[r].frame));
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(v[ch], rows[r].v[static_cast<std::size_t>(ch)] / 100.0f, 1e-5);
      // Only the channels this mode writes are compared. Angles stay in degrees and so are not
      // divided by 100.
      if (mode == 0) {
        for (int ch = 6; ch < 9; ++ch) EXPECT_NEAR(v[ch], rows[r].v[static_cast<std::size_t>(ch)], 1e-4);
      } else {
        for (int ch = 3; ch < 6; ++ch) EXPECT_NEAR(v[ch], rows[r].v[static_cast<std::size_t>(ch)] / 100.0f, 1e-5);
      }
      if (mode == 1) {
        EXPECT_NEAR(v[8], rows[r].v[8], 1e-4);
      }
      if (mode == 2) {
        for (int ch = 9; ch < 12; ++ch) EXPECT_NEAR(v[ch], rows[r].v[static_cast<std::size_t>(ch)] / 100.0f, 1e-5);
        // Mode 2 writes neither rotation nor roll, so this channel must come back as the blank
        // pattern, checked by its bits.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v[8]), 0x7F800000u);
      }

      // Frame by frame: the same positions, the rotation the keys describe.
      float rec[kFBXFrameFloats] = {};
      ASSERT_EQ(GetFBXFrameData(static_cast<float>(rows[r].frame), rec), 0);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(rec[k], rows[r].v[static_cast<std::size_t>(k)] / 100.0f, 1e-5);
      // Focal length is no position, so it returns without the change to metres.
      EXPECT_NEAR(rec[12], rows[r].v[12], 1e-4);
      if (mode == 0) {
        const fbx::Mat4 want =
            fbx::euler_matrix({rows[r].v[8], rows[r].v[6], rows[r].v[7]}, fbx::kZXY);  // X, Y, Z turned Z first
        // Different sets of angles can describe the same rotation, so matrices are compared
        // instead of numbers. The frame record holds Y, Z, X in slots 6 to 8, and the single-axis
        // turns are multiplied in that order.
        const fbx::Mat4 got = fbx::euler_matrix({0, rec[6], 0}, 0) * fbx::euler_matrix({0, 0, rec[7]}, 0) *
                              fbx::euler_matrix({rec[8], 0, 0}, 0);
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-5);
        }
      } else {
        for (int k = 3; k < 6; ++k) EXPECT_NEAR(rec[k], rows[r].v[static_cast<std::size_t>(k)] / 100.0f, 1e-5);
      }
      if (mode == 1) {
        EXPECT_NEAR(rec[8], rows[r].v[8], 1e-4);
      }
    }
    // Closes the import before the next mode is saved and opened.
    CloseFBXScene();
  }
}

TEST_F(ExportTest, SavedFileNamesTheTakeLayerAndNodes) {
  // Mode 2 is used because it creates both the aim and the up marker, whose names are looked for
  // below.
  const std::string path = save_move(2, sample_move(2));
  const std::string text = tavix::testing::read_file(path);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the header.
  EXPECT_EQ(text.rfind("; FBX 6.1.0 project file", 0), 0u);
  EXPECT_NE(text.find("FBXVersion: 6100"), std::string::npos);
  for (const char* s : {"Take: \"Tavix Camera Motion 1.2\"", "\"Base Layer\"", "Model::Base Node", "Model::TavixCamera",
                        "Model::camera_aim", "Model::camera_up", "Title: \"Test move\"",
                        "Subject: \"Exported Tavix Camera Motion\"", "Keywords: \"Camera Move\"", "Revision: \"rev. 2.0\"",
                        "Comment: \"Tavix Motion Control\""}) {
    EXPECT_NE(text.find(s), std::string::npos) << s;
  }
  // No temporary file may be left beside the saved one.
  EXPECT_EQ(std::filesystem::exists(path + ".tmp"), false);
}

TEST_F(ExportTest, CameraModesChooseTheCurves) {
  // States which curves and markers a camera mode should leave in the file.
  struct Want {
    short mode;
    bool rotation, roll, aim, up;
  };
  for (const Want w : {Want{0, true, false, false, false}, Want{1, false, true, true, false}, Want{2, false, false, true, true}}) {
    fbx::Scene s;
    ASSERT_TRUE(fbx::load_scene(save_move(w.mode, sample_move(3)), s).ok());
    const fbx::AnimLayer* layer = &s.stacks.at(0).layers.at(0);
    const int cam = s.find_node_nocase("TavixCamera");
    const int aim = s.find_node_nocase("camera_aim");
    const int up = s.find_node_nocase("camera_up");
    // One axis is enough here, as mode 0 makes all three rotation curves together.
    EXPECT_EQ(s.find_curve(layer, cam, fbx::Channel::Rotation, 1) != nullptr, w.rotation) << w.mode;
    EXPECT_EQ(s.find_curve(layer, cam, fbx::Channel::Roll, 0) != nullptr, w.roll) << w.mode;
    EXPECT_EQ(aim >= 0, w.aim) << w.mode;
    EXPECT_EQ(up >= 0, w.up) << w.mode;
    // The markers must also be linked to the camera, not merely be present in the scene.
    EXPECT_EQ(s.nodes[static_cast<std::size_t>(cam)].target >= 0, w.aim);
    EXPECT_EQ(s.nodes[static_cast<std::size_t>(cam)].up >= 0, w.up);
    if (w.mode == 0) {
      EXPECT_EQ(s.nodes[static_cast<std::size_t>(cam)].rotation_order, fbx::kZXY);
    }
    const fbx::Curve* lens = s.find_curve(layer, cam, fbx::Channel::FocalLength, 0);
    ASSERT_NE(lens, nullptr);
    // The focal length is keyed in all three modes, once for each of the three rows, since
    // save_move defaults to aperture mode 2.
    EXPECT_EQ(lens->size(), 3u);
  }
}

TEST_F(ExportTest, BlankValuesAreSkippedByTheirBits) {
  // Tells blanks from other unusual floats: the whole focal length channel is blank, while one
  // camera Y value is a NaN that must be kept.
  std::vector<Row> rows = sample_move(3);
  for (Row& r : rows) r.v[12] = blank_bits(0x7F800010u);  // blank with bit 4 set
  rows[1].v[1] = blank_bits(0x7FC00000u);                   // a NaN is an ordinary value
  fbx::Scene s;
  ASSERT_TRUE(fbx::load_scene(save_move(0, rows), s).ok());
  const fbx::AnimLayer* layer = &s.stacks.at(0).layers.at(0);
  const int cam = s.find_node_nocase("TavixCamera");
  const fbx::Curve* lens = s.find_curve(layer, cam, fbx::Channel::FocalLength, 0);
  ASSERT_NE(lens, nullptr);
  EXPECT_EQ(lens->size(), 0u);  // a curve without keys
  const fbx::Curve* y = s.find_curve(layer, cam, fbx::Channel::Translation, 1);
  ASSERT_NE(y, nullptr);
  // All three Y keys remain, the NaN among them; had it been taken for a blank there would be two.
  EXPECT_EQ(y->size(), 3u);
  EXPECT_TRUE(std::isnan(y->values[1]));
  // Aperture mode 0 keys no focal length at all.
  ASSERT_TRUE(fbx::load_scene(save_move(0, sample_move(3), 25.0f, 0), s).ok());
  EXPECT_EQ(s.find_curve(&s.stacks.at(0).layers.at(0), s.find_node_nocase("TavixCamera"), fbx::Channel::FocalLength, 0),
            nullptr);
}

TEST_F(ExportTest, RateChoosesTheTimeMode) {
  // Pairs the rate passed in with the stored mode number and the rate expected on reading. Nominal
  // 29.97 and 23.976 come back as the exact fractions over 1001, and 48 matches no listed mode, so
  // it goes through custom.
  struct Case {
    float rate;
    int mode;
    double read_rate;
  };
  for (const Case c : {Case{24, 11, 24}, Case{25, 10, 25}, Case{29.97f, 8, 30000.0 / 1001}, Case{30, 6, 30},
                       Case{23.976f, 13, 24000.0 / 1001}, Case{48, 14, 48}}) {
    const std::string path = save_move(0, sample_move(2), c.rate);
    fbx::Scene s;
    ASSERT_TRUE(fbx::load_scene(path, s).ok());
    EXPECT_EQ(s.settings.time_mode, c.mode) << c.rate;
    // Opens the same file through the import calls as well, since the stored mode and the reported
    // rate are separate results.
    open_and_select(path);
    float a, b, r;
    ASSERT_EQ(GetFBXMoveData(0, 0, &a, &b, &r), 0);
    EXPECT_NEAR(r, c.read_rate, 1e-4) << c.rate;
    EXPECT_EQ(b, 5.0f) << c.rate;  // the last row's frame
    CloseFBXScene();
  }
}

TEST_F(ExportTest, MoveDataSetsTimelineAndReferenceSpans) {
  ASSERT_EQ(CreateFBXScene("t"), 0);
  ASSERT_EQ(CreateFBXCamera(0, 2, 0, 0), 0);
  // Frames 0 to 249 at rate 25 end at 249 / 25 = 9.96 s. The offset of 100 frames adds 4 s, giving
  // a reference span of 4 to 13.96 s.
  ASSERT_EQ(SetFBXMoveData(1, 0, 249, 25, 100), 0);
  const fbx::Scene& s = *quobel_state().exporter.fbx_scene;
  EXPECT_EQ(s.settings.span_start, 0);
  EXPECT_EQ(s.settings.span_stop, fbx::seconds_to_ticks(9.96));
  ASSERT_EQ(s.takes.size(), 1u);
  EXPECT_EQ(s.takes[0].reference_start, fbx::seconds_to_ticks(4.0));
  EXPECT_EQ(s.takes[0].reference_stop, fbx::seconds_to_ticks(13.96));
  // A nonzero timecode argument selects protocol 0 and leaves a line in the log.
  EXPECT_EQ(quobel_state().global_time_protocol, 0);
  EXPECT_NE(tavix::testing::read_file(dir_.file("Quobelout.txt")).find("System using SMPTE timeline\n"), std::string::npos);
}

// Walks through the calls in the wrong order first, then builds the state up step by step. The
// codes differ by cause: -1 for a refused export call, -5 for a missing scene or rig, -13 for a
// bad marker.
TEST_F(ExportTest, RefusalsFollowTheState) {
  const float v[kFBXChannelCount] = {};
  EXPECT_EQ(CreateFBXCamera(0, 2, 0, 0), -1);
  EXPECT_EQ(SetFBXMoveData(0, 0, 10, 25, 0), -5);
  EXPECT_EQ(SetFBXBaseNode(0, 0, 0, 0), -5);
  EXPECT_EQ(CreateFBXNode(nullptr, 2, true), -1);
  EXPECT_EQ(SaveFBXScene(dir_.file("x.fbx").c_str()), -1);
  EXPECT_EQ(AddFBXCameraKey(0, 0, v), -1);  // no lists yet
  EXPECT_EQ(AddFBXCameraKey(0, 0, nullptr), -1);

  ASSERT_EQ(CreateFBXScene("t"), 0);
  EXPECT_EQ(SetFBXBaseNode(0, 0, 0, 0), -5);  // no rig yet
  ASSERT_EQ(CreateFBXCamera(0, 2, 0, 0), 0);
  // Allocates a single row, so the first set of values fits and the second is refused.
  ASSERT_EQ(AddFBXCameraKey(1, 0, nullptr), 0);
  EXPECT_EQ(AddFBXCameraKey(0, 0, v), 0);
  EXPECT_EQ(AddFBXCameraKey(1, 0, v), -1);        // one more than allocated
  EXPECT_EQ(AddFBXCameraKey(40000, 0, nullptr), -1);  // more rows than a move holds

  EXPECT_EQ(CreateFBXNode("m", 0, true), -1);  // no table yet
  EXPECT_EQ(CreateFBXNode(nullptr, 0, true), -1);
  ASSERT_EQ(CreateFBXNode(nullptr, 2, true), 0);
  ASSERT_EQ(CreateFBXNode(nullptr, 1, false), 0);
  // The marker table has two slots, so index 0 is accepted and 2 is out of range. Slot 1 stays
  // empty for the position check below.
  EXPECT_EQ(CreateFBXNode("m0", 0, true), 0);
  EXPECT_EQ(CreateFBXNode("m2", 2, true), -1);
  EXPECT_EQ(CreateFBXNode("a0", 0, false), 0);
  EXPECT_EQ(PositionFBXNode(0, 1, 2, 3), 0);
  EXPECT_EQ(PositionFBXNode(1, 1, 2, 3), -13);  // slot never filled
  EXPECT_EQ(PositionFBXNode(2, 1, 2, 3), -13);
  EXPECT_EQ(PositionFBXNode(-1, 1, 2, 3), -13);

  const float one = 1.0f;
  EXPECT_EQ(AddFBXNodeKey(0, 0, 0, &one), -1);  // no lists yet
  ASSERT_EQ(AddFBXNodeKey(0, 1, 0, nullptr), 0);
  // The row number is past the value lists and is refused although a key time is still free.
  EXPECT_EQ(AddFBXNodeKey(32, 0, 0, &one), -1);
  EXPECT_EQ(AddFBXNodeKey(0, 0, 0, &one), 0);  // row 0 is the last animated node: next key time
  EXPECT_EQ(AddFBXNodeKey(0, 0, 0, &one), -1);

  const std::string path = dir_.file("a.fbx").string();
  ASSERT_EQ(SaveFBXScene(path.c_str()), 0);
  EXPECT_EQ(SaveFBXScene(path.c_str()), -1);  // the scene went with the first save
  // Saving also cleared the marker table, so an index that worked before is now refused.
  EXPECT_EQ(PositionFBXNode(0, 1, 2, 3), -13);
}

TEST_F(ExportTest, StartingAnExportClosesTheImportScene) {
  const std::string path = save_move(0, sample_move(2));
  // The import is really open and answers a count, so the refusal further down must come from
  // CreateFBXScene closing it.
  ASSERT_EQ(OpenFBXScene(path.c_str()), 0);
  int n;
  ASSERT_EQ(CountFBXTakes(&n), 0);
  ASSERT_EQ(CreateFBXScene("next"), 0);
  ::testing::internal::CaptureStdout();
  // The result is kept and checked after the capture has ended; the message and the code are both
  // expected.
  const int counted = CountFBXTakes(&n);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad scene - not yet opened\n");
  EXPECT_EQ(counted, -2);
}

TEST_F(ExportTest, FailedSaveEndsTheSceneAndKeepsTheOldFile) {
  const std::string good = dir_.file("good.fbx").string();
  tavix::testing::write_file(good, "old contents");
  ASSERT_EQ(CreateFBXScene("t"), 0);
  ASSERT_EQ(CreateFBXCamera(0, 2, 0, 0), 0);
  ::testing::internal::CaptureStdout();
  // The folder does not exist, so the writer cannot create the file and its reason ends up in the
  // log.
  const int saved = SaveFBXScene(dir_.file("no/such/folder/x.fbx").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n\nAn error occured while saving the scene...\n");
  EXPECT_EQ(saved, -1);
  EXPECT_NE(tavix::testing::read_file(dir_.file("Quobelout.txt")).find("Error returned: cannot create"), std::string::npos);
  EXPECT_EQ(tavix::testing::read_file(good), "old contents");
  // The scene went with the failed save: a retry builds it again.
  EXPECT_EQ(SetFBXBaseNode(1, 2, 3, 4), -5);
  // With no scene the save returns before the writer is reached, so the existing file keeps its
  // contents.
  EXPECT_EQ(SaveFBXScene(good.c_str()), -1);
  EXPECT_EQ(tavix::testing::read_file(good), "old contents");
  // Building the scene anew makes saving possible again, and this time the old file is replaced.
  ASSERT_EQ(CreateFBXScene("t"), 0);
  ASSERT_EQ(CreateFBXCamera(0, 2, 0, 0), 0);
  EXPECT_EQ(SaveFBXScene(good.c_str()), 0);
  EXPECT_NE(tavix::testing::read_file(good), "old contents");
}

// Takes two animated nodes and one marker through creation, keying, saving and loading. One
// animated node gets only blanks, to show what becomes of its curves.
TEST_F(ExportTest, AnimatedAndMarkerNodesAreWritten) {
  ASSERT_EQ(CreateFBXScene("nodes"), 0);
  ASSERT_EQ(CreateFBXCamera(0, 2, 0, 0), 0);
  ASSERT_EQ(CreateFBXNode(nullptr, 2, false), 0);
  ASSERT_EQ(CreateFBXNode("fstop", 0, false), 0);
  ASSERT_EQ(CreateFBXNode("extra", 1, false), 0);
  ASSERT_EQ(CreateFBXNode(nullptr, 1, true), 0);
  ASSERT_EQ(CreateFBXNode("ref_cam", 0, true), 0);
  ASSERT_EQ(PositionFBXNode(0, 10, 20, 30), 0);
  ASSERT_EQ(SetFBXMoveData(0, 0, 10, 24, 0), 0);
  // Allocates two key times; the row argument plays no part in this step.
  ASSERT_EQ(AddFBXNodeKey(0, 2, 0, nullptr), 0);
  for (int r = 0; r < 2; ++r) {
    const float a = 2.8f + static_cast<float>(r), b = kBlank;
    // Row 0 goes first and row 1 second, because the last animated node's value moves on to the
    // next key time.
    ASSERT_EQ(AddFBXNodeKey(0, r * 10, static_cast<float>(r * 10 / 24.0), &a), 0);
    ASSERT_EQ(AddFBXNodeKey(1, r * 10, static_cast<float>(r * 10 / 24.0), &b), 0);
  }
  ASSERT_EQ(AddFBXNodeKey(0, 0, 0, nullptr), 0);
  const std::string path = dir_.file("nodes.fbx").string();
  ASSERT_EQ(SaveFBXScene(path.c_str()), 0);
  fbx::Scene s;
  ASSERT_TRUE(fbx::load_scene(path, s).ok());
  const fbx::AnimLayer* layer = &s.stacks.at(0).layers.at(0);
  const int fstop = s.find_node_nocase("fstop");
  const int ref = s.find_node_nocase("ref_cam");
  ASSERT_GE(fstop, 0);
  ASSERT_GE(ref, 0);
  EXPECT_EQ(s.nodes[static_cast<std::size_t>(fstop)].parent, fbx::Scene::kRoot);
  // Loaded directly, the position is still the 20 passed in; no change to metres is made on this
  // path.
  EXPECT_EQ(s.nodes[static_cast<std::size_t>(ref)].translation.y, 20.0);
  const fbx::Curve* tx = s.find_curve(layer, fstop, fbx::Channel::Translation, 0);
  const fbx::Curve* ry = s.find_curve(layer, fstop, fbx::Channel::Rotation, 1);
  ASSERT_TRUE(tx && ry);
  ASSERT_EQ(tx->size(), 2u);
  // The second key is 2.8 + 1 = 3.8.
  EXPECT_FLOAT_EQ(tx->values[1], 3.8f);
  // The expected time goes through the same rounding to float as the one passed in, so the ticks
  // can be compared exactly.
  EXPECT_EQ(tx->times[1], fbx::seconds_to_ticks(static_cast<float>(10 / 24.0)));
  // A node's value is written to two curves, and both must hold the same numbers.
  EXPECT_EQ(ry->values, tx->values);
  const fbx::Curve* blank_curve = s.find_curve(layer, s.find_node_nocase("extra"), fbx::Channel::Translation, 0);
  ASSERT_NE(blank_curve, nullptr);
  // The blank node still has its curve in the file, without keys.
  EXPECT_EQ(blank_curve->size(), 0u);
}

}  // namespace
}  // namespace tavix::quobel::testing
