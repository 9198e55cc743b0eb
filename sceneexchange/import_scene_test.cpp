// Opening scenes, listing takes and cameras and evaluating a camera.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"
#include "sceneexchange/scene_text_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::quobel::testing {
namespace {

// Compares floats by bit pattern, which tells 0.0 from -0.0 and makes an exact check for the blank
// value possible.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The import state is shared by the whole process, so each test starts from a reset one and closes
// its scene at the end.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_quobel_state();
    reset_logs();
    // Sends the log files into the test's own directory, where log() reads them back. The last
    // argument replaces a value already set in the environment.
    setenv("QUOBEL_LOG_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // The scene is closed while the log directory is still set.
    CloseFBXScene();
    unsetenv("QUOBEL_LOG_DIR");
  }
  // With the default name a second write in the same test replaces the first file.
  std::string write(const TextScene& s, const std::string& name = "scene.fbx") {
    const auto p = dir_.file(name);
    tavix::testing::write_file(p, fbx7_text(s));
    return p.string();
  }
  // Opens, counts and selects take 0 and camera `cam`.
  void open_and_select(const TextScene& s, int cam = 0) {
    // A failed ASSERT here leaves this helper but not the calling test, which then carries on with
    // its own checks.
    ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
    int n = 0;
    // Both counts have to come before GetFBXMoveData, which checks its indexes against them.
    ASSERT_EQ(CountFBXTakes(&n), 0);
    ASSERT_EQ(CountFBXCameras(&n), 0);
    float a, b, r;
    ASSERT_EQ(GetFBXMoveData(0, cam, &a, &b, &r), 0);
  }
  std::string log(const char* name) { return tavix::testing::read_file(dir_.file(name)); }
  tavix::testing::TempDir dir_;
};

TEST_F(ImportTest, EveryQueryWithoutAnOpenSceneIsRefused) {
  // The second round runs after an open and a close, so a closed scene must be refused just like
  // one that was never opened.
  for (int round = 0; round < 2; ++round) {
    // 7 is a marker: it must still be there afterwards, showing that refused calls leave the
    // output alone.
    int n = 7;
    char name[kFBXNameBytes];
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CountFBXTakes(&n), -2);
    EXPECT_EQ(GetFBXTake(0, name), -2);
    EXPECT_EQ(CountFBXCameras(&n), -2);
    EXPECT_EQ(GetFBXCamera(0, name, &n), -2);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::string want;
    for (int k = 0; k < 4; ++k) want += "Bad scene - not yet opened\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(n, 7);
    float a, b, r, rec[kFBXFrameFloats];
    EXPECT_EQ(GetFBXMoveData(0, 0, &a, &b, &r), -2);
    // Frame data answers -5 here, not -2, because one test covers a missing scene, an unselected
    // camera and a null record.
    EXPECT_EQ(GetFBXFrameData(1.0f, rec), -5);
    EXPECT_EQ(GetFBXRootNode(), nullptr);
    // Open and close, then the same again.
    TextScene s;
    s.nodes.push_back({.name = "Cam"});
    ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
    EXPECT_NE(GetFBXRootNode(), nullptr);
    EXPECT_EQ(CloseFBXScene(), 0);
  }
  float iface = 0, sdk = 0;
  // The version query needs no open scene.
  EXPECT_EQ(VersionFBXInterface(&iface, &sdk), 0);
  EXPECT_EQ(iface, 1.21f);
  EXPECT_EQ(sdk, 2011.3f);
}

// The same position is read under two unit factors: with factor 1 the 250 becomes 2.5, and with
// factor 100 it stays 250.
TEST_F(ImportTest, CentimetreScenesAreReadInMetres) {
  TextScene s;
  s.unit_scale = 1.0;
  s.nodes.push_back({.name = "Cam", .t = {250, 0, 0}});
  open_and_select(s);
  float rec[kFBXFrameFloats] = {};
  ASSERT_EQ(GetFBXFrameData(0.0f, rec), 0);
  EXPECT_FLOAT_EQ(rec[0], 2.5f);
  EXPECT_NE(log("Quobelout.txt").find("Converting Scene to metres from 1.000000"), std::string::npos);

  s.unit_scale = 100.0;
  open_and_select(s);
  ASSERT_EQ(GetFBXFrameData(0.0f, rec), 0);
  EXPECT_FLOAT_EQ(rec[0], 250.0f);
  // The log holds the text of both opens. Equal first and last positions mean a single match, and
  // the check above has already shown that there is one.
  const std::string l = log("Quobelout.txt");
  EXPECT_EQ(l.find("Converting"), l.rfind("Converting"));  // only the first scene was converted
}

TEST_F(ImportTest, ListsTwentyCamerasDepthFirstWithTheirKinds) {
  TextScene s;
  // A null node is not a camera, so it takes no index and the list starts with UpOnly.
  s.nodes.push_back({.name = "Aim", .kind = "Null"});
  s.nodes.push_back({.name = "UpOnly", .up = "Aim"});
  s.nodes.push_back({.name = "Aimed", .target = "Aim"});
  // Child hangs under Aimed and must follow it directly. A breadth-first walk would reach it after
  // C21, beyond the 20 places.
  s.nodes.push_back({.name = "Child", .parent = "Aimed"});
  // Three cameras above and 22 here make 25, five more than fit. Index 19 is then C16, as the
  // first three places are taken.
  for (int k = 0; k < 22; ++k) s.nodes.push_back({.name = "C" + std::to_string(k)});
  ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
  int n = 0;
  ::testing::internal::CaptureStdout();
  const int counted = CountFBXCameras(&n);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(counted, 0);
  EXPECT_EQ(n, 20);
  std::size_t times = 0;
  // Counts the messages in the captured output, one for each camera left out.
  for (auto at = out.find("Scene has more than 20 cameras - Ignoring others\n"); at != std::string::npos;
       at = out.find("Scene has more than", at + 1)) {
    ++times;
  }
  EXPECT_EQ(times, 5u);
  struct Want {
    int index;
    const char* name;
    int kind;
  };
  for (const Want w : {Want{0, "UpOnly", 2}, Want{1, "Aimed", 1}, Want{2, "Child", 0}, Want{19, "C16", 0}}) {
    char name[kFBXNameBytes];
    int kind = -1;
    ASSERT_EQ(GetFBXCamera(w.index, name, &kind), 0);
    EXPECT_STREQ(name, w.name);
    EXPECT_EQ(kind, w.kind);
  }
  char name[kFBXNameBytes];
  // Index 20 is one past the last stored camera, although the scene itself has more.
  EXPECT_EQ(GetFBXCamera(20, name, &n), -4);
  EXPECT_EQ(GetFBXCamera(-1, name, &n), -4);
}

TEST_F(ImportTest, TakesAndNamesAreCheckedAgainstTheLastCount) {
  TextScene s;
  // 99 characters and the terminator just fill the name buffer, so this name must come back whole,
  // while the 150 letter one is cut to 99.
  s.take = std::string(99, 't');
  s.nodes.push_back({.name = std::string(99, 'c')});
  s.nodes.push_back({.name = std::string(150, 'L')});
  ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
  char name[kFBXNameBytes];
  EXPECT_EQ(GetFBXTake(0, name), -12);  // not counted yet
  int n = 0;
  ASSERT_EQ(CountFBXTakes(&n), 0);
  ASSERT_EQ(n, 1);
  // Filling the buffer first shows that the terminator comes from the call and not from what was
  // there before.
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(GetFBXTake(0, name), 0);
  EXPECT_EQ(std::string(name), s.take);
  EXPECT_EQ(GetFBXTake(1, name), -12);
  ASSERT_EQ(CountFBXCameras(&n), 0);
  int kind;
  ASSERT_EQ(GetFBXCamera(0, name, &kind), 0);
  EXPECT_EQ(std::string(name), std::string(99, 'c'));
  ASSERT_EQ(GetFBXCamera(1, name, &kind), 0);
  EXPECT_EQ(std::string(name), std::string(99, 'L'));  // longer names are cut
}

TEST_F(ImportTest, OutOfRangeSelectionsGoToTheErrorLog) {
  TextScene s;
  s.nodes.push_back({.name = "Cam"});
  ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
  int n;
  CountFBXTakes(&n);
  CountFBXCameras(&n);
  // The -1 markers show that a refused selection writes no output; a is checked below.
  float a = -1, b = -1, r = -1;
  // The checks at the end expect this first message in Quobel.txt and the next two in Quobe.txt,
  // so the order of the three calls is part of the test.
  EXPECT_EQ(GetFBXMoveData(3, 0, &a, &b, &r), -12);
  EXPECT_EQ(GetFBXMoveData(0, 1, &a, &b, &r), -4);
  EXPECT_EQ(GetFBXMoveData(-1, 0, &a, &b, &r), -12);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(log("Quobel.txt"), "Tried to import take 3, but there are only 1\n");
  EXPECT_EQ(log("Quobe.txt"),
            "Tried to import camera 1, but there are only 1\nTried to import take -1, but there are only 1\n");
}

TEST_F(ImportTest, MoveDataGivesTheTakeSpanOrTheTimeline) {
  TextScene s;
  s.time_mode = 10;
  s.rate = 25;
  // The timeline, 5 to 60, and the take, 10 to 250, share no end point, so the result shows which
  // of them was used.
  s.span_start = 5;
  s.span_stop = 60;
  s.take_start = 10;
  s.take_stop = 250;
  s.nodes.push_back({.name = "Cam"});
  ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
  int n;
  CountFBXTakes(&n);
  CountFBXCameras(&n);
  float a, b, r;
  ASSERT_EQ(GetFBXMoveData(0, 0, &a, &b, &r), 0);
  EXPECT_EQ(r, 25.0f);
  EXPECT_EQ(a, 10.0f);
  EXPECT_EQ(b, 250.0f);
  // Without take info the timeline is the one span left. The file is written and opened again, and
  // the counts are repeated because they belong to the open scene.
  s.take_info = false;
  ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
  CountFBXTakes(&n);
  CountFBXCameras(&n);
  ASSERT_EQ(GetFBXMoveData(0, 0, &a, &b, &r), 0);
  EXPECT_EQ(a, 5.0f);
  EXPECT_EQ(b, 60.0f);
}

TEST_F(ImportTest, FramesAreTruncatedToWholeFrames) {
  TextScene s;
  // X runs from 0 to 24 over 24 frames, so frame 12, half way, gives 12. Evaluating at 12.7
  // instead would miss the tolerance.
  s.nodes.push_back({.name = "Cam", .curves = {{"Lcl Translation", 0, {{0, 0}, {24, 24}}}}});
  open_and_select(s);
  float rec[kFBXFrameFloats] = {};
  ASSERT_EQ(GetFBXFrameData(12.7f, rec), 0);
  EXPECT_NEAR(rec[0], 12.0f, 1e-5);
  ASSERT_EQ(GetFBXFrameData(-0.5f, rec), 0);
  EXPECT_NEAR(rec[0], 0.0f, 1e-5);
}

TEST_F(ImportTest, LookingStraightUpGivesNinetyDegreesAboutZ) {
  TextScene s;
  // A quarter turn about Z has z and w of 0.7071, so their product is 0.5 and the branch for steep
  // angles is taken. That branch sets the X angle to exactly zero, hence the exact comparison
  // below.
  s.nodes.push_back({.name = "Cam", .r = {0, 0, 90}});  // +X, the view axis, turned to +Y
  open_and_select(s);
  float rec[kFBXFrameFloats] = {};
  ASSERT_EQ(GetFBXFrameData(0.0f, rec), 0);
  EXPECT_NEAR(rec[7], 90.0f, 1e-4);
  EXPECT_EQ(rec[8], 0.0f);
}

TEST_F(ImportTest, AimedCameraReportsTargetAndRollCurve) {
  TextScene s;
  s.nodes.push_back({.name = "Aim", .kind = "Null", .t = {0, 0, -10}});
  s.nodes.push_back({.name = "Up", .kind = "Null", .t = {0, 5, 0}});
  // The roll goes from 30 to 50 over ten frames, so frame 5 must give 40.
  s.nodes.push_back({.name = "Cam", .target = "Aim", .curves = {{"Roll", 0, {{0, 30}, {10, 50}}}}});
  // Linked has no roll curve, so its X angle comes from the matrix and the log names the take.
  s.nodes.push_back({.name = "Linked", .t = {0, 0, 0}, .target = "Aim", .up = "Up"});
  open_and_select(s, 0);
  float rec[kFBXFrameFloats] = {};
  ASSERT_EQ(GetFBXFrameData(5.0f, rec), 0);
  EXPECT_FLOAT_EQ(rec[3], 0.0f);
  EXPECT_FLOAT_EQ(rec[5], -10.0f);
  EXPECT_NEAR(rec[8], 40.0f, 1e-4);  // the roll curve's value
  EXPECT_NEAR(rec[6], 90.0f, 1e-4);  // +X turned to -Z is a quarter turn about Y
  EXPECT_EQ(bits(rec[9]), 0u);       // no up node: left as the caller set it

  float a, b, r;
  int n;
  CountFBXCameras(&n);
  // Camera 1 is Linked, as the two null nodes are not counted. The selection moves to it without
  // opening the file again.
  ASSERT_EQ(GetFBXMoveData(0, 1, &a, &b, &r), 0);
  // A second zeroed record keeps values of the first camera from passing for results of this one.
  float rec2[kFBXFrameFloats] = {};
  ASSERT_EQ(GetFBXFrameData(0.0f, rec2), 0);
  EXPECT_FLOAT_EQ(rec2[10], 5.0f);
  EXPECT_NEAR(rec2[6], 90.0f, 1e-4);
  EXPECT_NEAR(rec2[8], 0.0f, 1e-4);
  EXPECT_NE(log("Quobelout.txt").find("No Roll curve for take Take 001\n"), std::string::npos);
}

TEST_F(ImportTest, FocalLengthFollowsTheApertureMode) {
  struct Case {
    int mode;
    const char* property;
    double value;
    float want;  // 0: blank
  };
  // Horizontal: 1.417 in is 36 mm, and a 36 mm gate over 2 atan(18/50) is 50 mm.
  const double fov_50mm = 2.0 * std::atan(1.417 * 25.4 / 2.0 / 50.0) * 180.0 / 3.14159265358979323846;
  // Mode 3 passes a focal length curve straight through and mode 1 derives the lens from the field
  // of view. The other two rows show a focal length curve being ignored when the mode does not ask
  // for it.
  const Case cases[] = {
      {3, "FocalLength", 35.0, 35.0f},
      {0, "FocalLength", 35.0, 0.0f},
      {1, "FieldOfView", fov_50mm, 50.0f},
      {1, "FocalLength", 35.0, 0.0f},
  };
  for (const Case& c : cases) {
    TextScene s;
    // Both keys hold the same value, so the result does not depend on interpolation.
    s.nodes.push_back({.name = "Cam", .aperture_mode = c.mode, .curves = {{c.property, 0, {{0, c.value}, {10, c.value}}}}});
    open_and_select(s);
    float rec[kFBXFrameFloats] = {};
    ASSERT_EQ(GetFBXFrameData(0.0f, rec), 0);
    if (c.want == 0.0f) {
      // The blank is checked by its bits; 0x7F800000 is positive infinity in single precision.
      EXPECT_EQ(bits(rec[12]), 0x7F800000u) << c.mode;
    } else {
      EXPECT_NEAR(rec[12], c.want, 1e-3) << c.mode;
    }
  }
}

TEST_F(ImportTest, DamagedOrMissingFilesAreNotImported) {
  EXPECT_EQ(OpenFBXScene(dir_.file("missing.fbx").c_str()), -5);
  EXPECT_NE(log("Quobelout.txt").find("Call to KFbxImporter::Initialize() failed.\n"), std::string::npos);
  // Starting from -1 shows that the count really writes the zero.
  int n = -1;
  EXPECT_EQ(CountFBXTakes(&n), 0);  // the empty scene stays open
  EXPECT_EQ(n, 0);
  // The braces are never closed, so the file can be opened but not turned into a scene, and no
  // camera of it may be listed.
  tavix::testing::write_file(dir_.file("bad.fbx"), "Objects: { Model: 1, \"Model::A\" ");
  EXPECT_EQ(OpenFBXScene(dir_.file("bad.fbx").c_str()), -5);
  EXPECT_EQ(CountFBXCameras(&n), 0);
  EXPECT_EQ(n, 0);
  // A null path gives the same code as a missing file.
  EXPECT_EQ(OpenFBXScene(nullptr), -5);
  // A file with no scene in it at all is not an FBX file either.
  for (const char* text : {"", " \n\t\n", "; FBX 6.1.0 project file\n; nothing else\n"}) {
    tavix::testing::write_file(dir_.file("empty.fbx"), text);
    EXPECT_EQ(OpenFBXScene(dir_.file("empty.fbx").c_str()), -5) << '"' << text << '"';
  }
}

TEST_F(ImportTest, NodeTreeCanBeWalked) {
  TextScene s;
  s.nodes.push_back({.name = "Rig", .kind = "Null"});
  s.nodes.push_back({.name = "Cam", .parent = "Rig"});
  ASSERT_EQ(OpenFBXScene(write(s).c_str()), 0);
  FBXNodeHandle root = GetFBXRootNode();
  ASSERT_EQ(GetFBXChildCount(root), 1);
  // Handles are followed from the root downwards. An index past the last child gives null, and the
  // calls below accept null in turn, answering with null, zero or an empty name.
  FBXNodeHandle rig = GetFBXNodeChild(root, 0);
  EXPECT_STREQ(GetFBXNodeName(rig).text, "Rig");
  EXPECT_STREQ(GetFBXNodeName(GetFBXNodeChild(rig, 0)).text, "Cam");
  EXPECT_EQ(GetFBXNodeChild(rig, 1), nullptr);
  EXPECT_EQ(GetFBXNodeChild(nullptr, 0), nullptr);
  EXPECT_EQ(GetFBXChildCount(nullptr), 0);
  EXPECT_STREQ(GetFBXNodeName(nullptr).text, "");
  int stray = 0;
  EXPECT_EQ(GetFBXChildCount(&stray), 0);  // not a node of the scene
}

}  // namespace
}  // namespace tavix::quobel::testing

namespace tavix::quobel::testing {
namespace {

// Damaged scenes (every byte of a small one patched, a real one cut and
// patched at a spread of places) open with a result code and evaluate
// without crashing.
TEST_F(ImportTest, DamagedScenesNeverCrashTheEvaluation) {
  TextScene s;
  s.nodes.push_back({.name = "Aim", .kind = "Null", .t = {0, 0, -5}});
  s.nodes.push_back({.name = "Cam", .target = "Aim", .curves = {{"Lcl Translation", 0, {{0, 1}, {5, 2}}, true}}});
  const std::string good = fbx7_text(s);
  // Runs one damaged file through the whole sequence of calls. A file that was refused leaves no
  // takes, so the selection fails and the evaluation is skipped.
  auto exercise = [this](const std::string& bytes) {
    const auto p = dir_.file("damaged.fbx");
    tavix::testing::write_file(p, bytes);
    const int opened = OpenFBXScene(p.c_str());
    EXPECT_TRUE(opened == 0 || opened == -5);
    int n = 0;
    CountFBXTakes(&n);
    CountFBXCameras(&n);
    float a, b, r, rec[kFBXFrameFloats];
    if (GetFBXMoveData(0, 0, &a, &b, &r) == 0) {
      // The keys lie at frames 0 and 5, so these three frames fall on a key, between the keys and
      // past the last one.
      for (float f : {0.0f, 3.0f, 9.0f}) GetFBXFrameData(f, rec);
      ExtractFBXCameraMove(0, 0);
    }
  };
  ::testing::internal::CaptureStdout();
  // An odd step makes the offsets alternate between even and odd, so quotes and digits are planted
  // in turn: a quote at 0, a 9 at 13, a quote at 26.
  for (std::size_t at = 0; at < good.size(); at += 13) {
    std::string b = good;
    b[at] = (at % 2) ? '9' : '"';
    exercise(b);
  }
  std::ifstream f(std::string(QUOBEL_TESTDATA) + "/aimed_cm.fbx", std::ios::binary);
  const std::string real((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (std::size_t at = 27; at < real.size(); at += 997) {
    std::string b = real;
    // XOR with a mask that is not zero changes the byte whatever it held, so no round repeats the
    // intact file.
    b[at] = static_cast<char>(b[at] ^ 0x5A);
    exercise(b);
    exercise(real.substr(0, at));
  }
  ::testing::internal::GetCapturedStdout();
}

// A node tree nested deeper than any scene, or linked in a loop, is refused.
TEST_F(ImportTest, DeepOrLoopedNodeTreesAreRefused) {
  // The two depths lie on either side of the limit. The 1000 in the check below just tells them
  // apart and is not a claim about the exact limit.
  for (const int depth : {900, 1100}) {
    TextScene s;
    for (int k = 0; k < depth; ++k) {
      // The first node has no parent name and hangs from the root; each later one hangs from the
      // node before it.
      s.nodes.push_back({.name = "N" + std::to_string(k), .kind = "Null", .parent = k ? "N" + std::to_string(k - 1) : ""});
    }
    s.nodes.push_back({.name = "Cam", .parent = "N" + std::to_string(depth - 1)});
    EXPECT_EQ(OpenFBXScene(write(s).c_str()), depth < 1000 ? 0 : -5) << depth;
  }
  TextScene loop;
  // A and B name each other as parent, so neither leads up to the root. The file is refused as a
  // whole, even though Cam is well placed.
  loop.nodes.push_back({.name = "A", .kind = "Null", .parent = "B"});
  loop.nodes.push_back({.name = "B", .kind = "Null", .parent = "A"});
  loop.nodes.push_back({.name = "Cam"});
  EXPECT_EQ(OpenFBXScene(write(loop).c_str()), -5);
}

}  // namespace
}  // namespace tavix::quobel::testing
