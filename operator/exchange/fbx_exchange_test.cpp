// The FBX move export and import: the calls the export makes (against a
// recording stand-in of the library), the data lines the import writes, and
// moves exported and imported back through the real library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/exchange/cgi_test_support.h"
#include "operator/exchange/fbx_export.h"
#include "operator/exchange/fbx_import.h"
#include "operator/exchange/scene_library.h"
#include "operator/storage/config_keys.h"
#include "sceneexchange/json_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::exchange {
namespace {

// ---- a recording stand-in of the library ----

struct Key {
  // Camera keys are stored with row 0. For node keys the row is the index of the extra node that
  // the key belongs to.
  int row, frame;
  float secs;
  // Fifteen floats for a camera key, one for a node key.
  std::vector<float> values;
};
struct Recording {
  std::vector<std::string> calls;  // every call but the keys, one line each
  std::vector<Key> camera_keys, node_keys;
  std::string fail;                // calls starting with this answer `code`
  int code = -1;
};
Recording* g_rec = nullptr;

// Formats one call as text. Anything past 299 characters is cut off, which snprintf does without
// overrunning the buffer.
std::string line(const char* f, auto... args) {
  char buf[300];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}
// The call is recorded before the answer is chosen, so a refused call still shows in the list.
// Matching is by prefix, which lets a case pick out one use of an entry point: "AddFBXCameraKey 3"
// refuses the call that passes a count of 3, while "AddFBXCameraKey 0" refuses the closing one.
int answer(const std::string& call) {
  g_rec->calls.push_back(call);
  return !g_rec->fail.empty() && call.rfind(g_rec->fail, 0) == 0 ? g_rec->code : 0;
}
int rec_scene(const char* t) { return answer(line("CreateFBXScene %s", t)); }
int rec_camera(short m, short a, float w, float h) { return answer(line("CreateFBXCamera %d %d %.4f %.4f", m, a, w, h)); }
// A call without a name is recorded as "-", which keeps it apart from the named calls: in those
// calls the number is the node's index, in the unnamed ones it is how many nodes to make.
int rec_node(const char* n, unsigned i, bool marker) { return answer(line("CreateFBXNode %s %u %d", n ? n : "-", i, marker)); }
int rec_position(int i, float x, float y, float z) { return answer(line("PositionFBXNode %d %.2f %.2f %.2f", i, x, y, z)); }
int rec_move(int tc, float s, float e, float r, float off) {
  return answer(line("SetFBXMoveData %d %.1f %.1f %.2f %.1f", tc, s, e, r, off));
}
// The exporter uses this entry point in two ways. With null values it passes a count before the
// keys and 0 after them, and that goes into `calls`. With values it must point at 15 floats, which
// are copied because the caller may reuse its buffer.
int rec_camera_key(int frame, float secs, const float* v) {
  if (v == nullptr) return answer(line("AddFBXCameraKey %d", frame));
  g_rec->camera_keys.push_back({0, frame, secs, std::vector<float>(v, v + 15)});
  // The key has been stored by this point, so a refused first key still counts as one in
  // `camera_keys`.
  return !g_rec->fail.empty() && g_rec->fail == "key" ? g_rec->code : 0;
}
// Same two uses as the camera version, but a key carries a single float and is never refused, so
// the "key" failure stops the export at the camera's key.
int rec_node_key(int row, int frame, float secs, const float* v) {
  if (v == nullptr) return answer(line("AddFBXNodeKey %d %d", row, frame));
  g_rec->node_keys.push_back({row, frame, secs, {*v}});
  return 0;
}
int rec_base(float x, float y, float z, float r) { return answer(line("SetFBXBaseNode %.0f %.0f %.0f %.0f", x, y, z, r)); }
int rec_save(const char* p) { return answer(line("SaveFBXScene %s", p)); }

// Fills the nine entry points that the export tests expect to be called. The import tests build
// their own library with other entry points.
SceneLibrary recording_library() {
  SceneLibrary l;
  l.pCreateFBXScene = rec_scene;
  l.pCreateFBXCamera = rec_camera;
  l.pCreateFBXNode = rec_node;
  l.pPositionFBXNode = rec_position;
  l.pSetFBXMoveData = rec_move;
  l.pAddFBXCameraKey = rec_camera_key;
  l.pAddFBXNodeKey = rec_node_key;
  l.pSetFBXBaseNode = rec_base;
  l.pSaveFBXScene = rec_save;
  return l;
}

// A move of `frames` + 1 waypoints, one a frame: the camera flies along X,
// the target ahead of it, a slow roll and a zoom.
void fill_move(test::MemoryMove& m, int frames) {
  // Only the waypoints are replaced. Flags, frame rate and the rest of the move keep whatever the
  // test set before.
  m.points.clear();
  // The end is included, so 4 frames give 5 waypoints at times 0 to 4.
  for (int f = 0; f <= frames; ++f) {
    test::Point p;
    const float t = static_cast<float>(f);
    p.time = t;
    // Slots that are not assigned below stay blank rather than zero, so they cannot pass for real
    // values.
    p.carts.fill(blank_float());
    p.carts[0] = 1.0f + 0.05f * t, p.carts[1] = 2.0f - 0.02f * t, p.carts[2] = 1.5f + 0.01f * t;
    // The target stays 4 m ahead along X and half a metre below the camera, while its sideways
    // offset grows by 0.03 a frame. The viewing direction therefore changes from one waypoint to
    // the next, and a shifted or repeated sample would show.
    p.carts[3] = p.carts[0] + 4.0f, p.carts[4] = p.carts[1] + 1.0f + 0.03f * t, p.carts[5] = p.carts[2] - 0.5f;
    // An up point above the camera, leaning with the roll.
    p.roll = 2.0f * t - 10.0f;
    // The up point lies one unit from the camera, tilted sideways by the roll; 57.29578 turns
    // degrees into radians. At t = 5 the roll is 0 and the point is straight above. At t = 0 the
    // roll is -10 degrees, which moves it about -0.17 in Y and 0.98 in Z.
    p.carts[9] = p.carts[0], p.carts[10] = p.carts[1] + std::sin(p.roll / 57.29578f), p.carts[11] = p.carts[2] + std::cos(p.roll / 57.29578f);
    p.lens = 25.0f + 0.5f * t;
    // Axes 0 and 2 change at different rates and the other two stand still, so a key taken from
    // the wrong axis is noticed.
    p.axes = {0.1f * t, 1.0f, 2.0f + t, 3.0f};
    m.points.push_back(p);
  }
}

// Runs the export against the recording library. `rec` is a member, so each test starts with an
// empty recording, and `g_rec` points at it only while the test runs.
class FbxExportCalls : public ::testing::Test {
 protected:
  void SetUp() override { g_rec = &rec; }
  void TearDown() override { g_rec = nullptr; }
  int run() { return export_fbx_move(cgi, move, lib, "/data/out.fbx"); }
  Recording rec;
  SceneLibrary lib = recording_library();
  CGIdata cgi;
  test::MemoryMove move;
  test::LogLines log;
};

TEST_F(FbxExportCalls, NodesMarkersAndKeysGoToTheLibraryInOrder) {
  fill_move(move, 4);
  cgi.set_i32(CGIdata::kExportType, kFbx2);
  // The rig works in metres, so this factor gives centimetres: a camera at X = 1 must reach the
  // library as 100.
  cgi.set_f32(CGIdata::kUnitsFactor, 100.0f);
  cgi.set_i32(CGIdata::kExportCoords, 7);
  // Extra axes: the iris (axis 3, named "FStop" under job flag 24) and "Track".
  cgi.set_i32(CGIdata::kAdditionalData, 3);
  // Entries are four bytes apart and hold axis numbers counted from 1. The 3 above means `axes[2]`
  // and this 1 means `axes[0]`, whereas `iris` below counts from 0, so its 2 is the same axis as
  // the 3.
  cgi.set_i32(CGIdata::kAdditionalData + 4, 1);
  move.flags[24] = 1;
  move.iris = 2;
  // Reference points 1 and 3, named, at axis positions the stand-in rig
  // takes for the camera, with the target 2 m ahead.
  cgi.set_i32(CGIdata::kExportRefs, 1);
  cgi.set_i32(CGIdata::kRefCount, 2);
  // Slot 1 is left unused on purpose. Node numbers must close the gap, so the third reference
  // point becomes nodes 2 and 3, yet it keeps the name "Mark3".
  for (int n : {0, 2}) {
    cgi.set_i32(CGIdata::kRefInUse + 4 * n, 1);
    // A reference point takes 33 four-byte values, so the one at n = 2 starts 264 bytes into the
    // table.
    const std::size_t base = CGIdata::kRefValues + 4 * 33 * n;
    // The axis values stand for the camera position. For n = 0 that is (1, 2, 3), which becomes
    // (100, 300, -200) in the output; the target 2 m further along X becomes (300, 300, -200).
    cgi.set_f32(base, 1.0f + static_cast<float>(n)), cgi.set_f32(base + 4, 2.0f), cgi.set_f32(base + 8, 3.0f), cgi.set_f32(base + 12, 0.0f);
    cgi.set_f32(base + 16, 2.0f);  // target distance after the four axes
    // A name has a fixed slot of 60 bytes, and snprintf keeps the terminator inside it. Names
    // count from 1 although the slots count from 0.
    std::snprintf(reinterpret_cast<char*>(cgi.bytes.data() + CGIdata::kRefNames + 60 * n), 60, "Mark%d", n + 1);
  }
  ASSERT_EQ(run(), 0) << log.text;
  // Motion Builder axes: X, Z, -Y of the rig's; centimetres.
  const std::vector<std::string> want = {
      "CreateFBXScene Tavix Data Export",
      "CreateFBXCamera 1 2 0.9449 0.7087",
      "CreateFBXNode - 2 0",
      "CreateFBXNode FStop 0 0",
      "CreateFBXNode Track 1 0",
      "CreateFBXNode - 4 1",
      "CreateFBXNode Mark1_cam 0 1",
      "PositionFBXNode 0 100.00 300.00 -200.00",
      "CreateFBXNode Mark1_targ 1 1",
      "PositionFBXNode 1 300.00 300.00 -200.00",
      "CreateFBXNode Mark3_cam 2 1",
      "PositionFBXNode 2 300.00 300.00 -200.00",
      "CreateFBXNode Mark3_targ 3 1",
      "PositionFBXNode 3 500.00 300.00 -200.00",
      "SetFBXMoveData 0 0.0 4.0 25.00 0.0",
      "AddFBXCameraKey 5",
      "AddFBXNodeKey 0 5",
      "AddFBXCameraKey 0",
      "AddFBXNodeKey 0 0",
      "SetFBXBaseNode 0 0 0 0",
      "SaveFBXScene /data/out.fbx",
  };
  // The whole list is compared, so the order is part of the test: nodes are made and placed before
  // the time span, key counts come before the closing zero calls, and the save is last.
  EXPECT_EQ(rec.calls, want);
  ASSERT_EQ(rec.camera_keys.size(), 5u);
  // Two extra nodes times five camera keys.
  ASSERT_EQ(rec.node_keys.size(), 10u);
  for (std::size_t k = 0; k < 5; ++k) {
    const Key& c = rec.camera_keys[k];
    EXPECT_EQ(c.frame, static_cast<int>(k));
    // Key times are in seconds at the move's 25 frames a second, so the last key, frame 4, sits at
    // 0.16.
    EXPECT_FLOAT_EQ(c.secs, static_cast<float>(k) / 25.0f);
    const test::Point& p = move.points[k];
    // The first waypoint, (1, 2, 1.5) in metres, must arrive as (100, 150, -200).
    EXPECT_NEAR(c.values[0], p.carts[0] * 100, 1e-3);
    EXPECT_NEAR(c.values[1], p.carts[2] * 100, 1e-3);
    EXPECT_NEAR(c.values[2], -p.carts[1] * 100, 1e-3);
    // The lens stays in millimetres; the units factor applies to positions and not to it.
    EXPECT_NEAR(c.values[12], p.lens, 1e-6);
    EXPECT_TRUE(is_blank_value(c.values[13]) && is_blank_value(c.values[14]));
    // One key per extra node for each camera key: the iris axis, then Track.
    EXPECT_EQ(rec.node_keys[2 * k].row, 0);
    EXPECT_FLOAT_EQ(rec.node_keys[2 * k].values[0], p.axes[2]);
    EXPECT_EQ(rec.node_keys[2 * k + 1].row, 1);
    EXPECT_FLOAT_EQ(rec.node_keys[2 * k + 1].values[0], p.axes[0]);
  }
  EXPECT_EQ(move.boxes, (std::vector<std::string>{"I:Exported Move to FBX file /data/out.fbx"}));
}

TEST_F(FbxExportCalls, KeysSitOnFramesOrBoundariesAtTheTransferSpeed) {
  test::MemoryMove& m = move;
  // Set apart from the 25 frames a second given to the move below. The expected times divide by
  // 24, so using the move's own rate would fail.
  m.transfer = 24.0f;
  fill_move(m, 240);
  m.fps = 25.0f;
  cgi.set_i32(CGIdata::kExportType, kFbx1);
  for (int at_frames : {0, 1}) {
    SCOPED_TRACE(at_frames);
    // The same fixture exports twice, so the first pass must not leave its calls and keys in the
    // second.
    rec = Recording{};
    cgi.set_i32(CGIdata::kOutputAtFrames, at_frames);
    ASSERT_EQ(export_fbx_move(cgi, m, lib, "/data/out.fbx"), 0);
    // 240 frames have 241 boundaries but only 240 middles. Keys on frames therefore lose the last
    // one.
    const std::size_t n = at_frames ? 240 : 241;
    ASSERT_EQ(rec.camera_keys.size(), n);
    // A one-node export without extra axes makes just the scene and the camera first, which puts
    // the time span third. The span is the same in both modes; only the keys shift.
    EXPECT_EQ(rec.calls[2], "SetFBXMoveData 0 0.0 240.0 24.00 0.0");
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(rec.camera_keys[k].frame, static_cast<int>(k));
      // On frames, a key sits half a frame in: key 0 at 0.5 / 24, about 0.0208 s. On boundaries
      // key 0 is at zero.
      EXPECT_NEAR(rec.camera_keys[k].secs, (static_cast<float>(k) + (at_frames ? 0.5f : 0.0f)) / 24.0f, 1e-5);
    }
    EXPECT_FLOAT_EQ(rec.camera_keys.back().secs, at_frames ? 239.5f / 24.0f : 10.0f);
  }
}

TEST_F(FbxExportCalls, RefusalsAreShownAndOnlyASavedSceneIsReported) {
  fill_move(move, 2);
  cgi.set_i32(CGIdata::kExportType, kFbx3);
  move.flags[10] = 3;  // Roll Up
  struct Case {
    const char* fail;
    std::vector<std::string> boxes;
  };
  // The move has three waypoints, so the calls ending in 3 pass the key count and those ending in
  // 0 close the keys. A failure before the save gives its own message, if it has one, and then the
  // general one; a failed save gives only its own.
  const Case cases[] = {
      {"CreateFBXScene", {"E:FBX Sene was not exported code -1"}},
      {"SetFBXMoveData",
       {"E:FBX Export failed setting the move's time span code -1\n", "E:FBX Sene was not exported code -1"}},
      {"AddFBXCameraKey 3", {"E:FBX Export failed setting 3 camera keys code -1\n", "E:FBX Sene was not exported code -1"}},
      {"AddFBXNodeKey 0 3", {"E:FBX Export failed setting 3 node keys code -1\n", "E:FBX Sene was not exported code -1"}},
      {"AddFBXCameraKey 0", {"E:Error setting animation of FBX Camera -1\n", "E:FBX Sene was not exported code -1"}},
      {"AddFBXNodeKey 0 0", {"E:Error setting animation of FBX Nodes -1\n", "E:FBX Sene was not exported code -1"}},
      {"SetFBXBaseNode", {"E:Error setting FBX base node -1\n", "E:FBX Sene was not exported code -1"}},
      {"SaveFBXScene", {"E:Failed to Save the FBX scene /data/out.fbx code -1\n"}},
      // A refused key ends the keys; the scene is still finished and saved.
      {"key", {"I:Exported Move to FBX file /data/out.fbx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    rec = Recording{};
    rec.fail = c.fail;
    move.boxes.clear();
    // An export returns 0 on success, so 0 is expected exactly when the first box is an
    // information box.
    EXPECT_EQ(export_fbx_move(cgi, move, lib, "/data/out.fbx") == 0, c.boxes.front()[0] == 'I');
    EXPECT_EQ(move.boxes, c.boxes);
  }
  // `rec` still holds the last case, where the first key was refused, so "key" must remain the
  // last entry in the table.
  EXPECT_EQ(rec.camera_keys.size(), 1u) << "the keys stop at the first refusal";
  // Without the library only the end message shows.
  move.boxes.clear();
  EXPECT_NE(export_fbx_move(cgi, move, SceneLibrary{}, "/data/out.fbx"), 0);
  EXPECT_EQ(move.boxes, (std::vector<std::string>{"E:FBX Sene was not exported code -1"}));
  // Three nodes need Roll Up: without it the camera gets an aim only.
  move.flags[10] = 2;
  move.boxes.clear();
  rec = Recording{};
  ASSERT_EQ(export_fbx_move(cgi, move, lib, "/data/out.fbx"), 0);
  // The camera is made with 1 as its first number, the same as in the two-node export tested
  // above, and the export still succeeds.
  EXPECT_EQ(rec.calls[1].rfind("CreateFBXCamera 1 ", 0), 0u) << rec.calls[1];
  EXPECT_EQ(move.boxes.front(),
            "I:Output type switched into 2 node as you are not\nin Roll Up which is required to 3 Node export");
}

TEST(FbxImportLines, ColumnsFollowTheCameraKindAndBlanksAreStars) {
  float rec[24] = {};
  // Each value shows its own index before the decimal point, so the expected text reads as a list
  // of record slots.
  for (int i = 0; i < 13; ++i) rec[i] = static_cast<float>(i) + 0.25f;
  // Kind 0 takes the position, slots 6 to 8 and the lens in slot 12. A number is ten characters
  // wide with seven decimals, so 12.25 fills the space that is blank before the smaller values.
  EXPECT_EQ(fbx_frame_columns(rec, 0),
            " 0.2500000 , 1.2500000 , 2.2500000 , 6.2500000 , 7.2500000 , 8.2500000 ,12.2500000\n");
  // Kind 1 takes slots 3 to 5, the target, in place of 6 and 7, but keeps slot 8.
  EXPECT_EQ(fbx_frame_columns(rec, 1),
            " 0.2500000 , 1.2500000 , 2.2500000 , 3.2500000 , 4.2500000 , 5.2500000 , 8.2500000 ,12.2500000\n");
  // Kind 2 takes slots 9 to 11, the up point, and leaves out 6 to 8.
  EXPECT_EQ(fbx_frame_columns(rec, 2), " 0.2500000 , 1.2500000 , 2.2500000 , 3.2500000 , 4.2500000 , 5.2500000 , "
                                       "9.2500000 ,10.2500000 ,11.2500000 ,12.2500000\n");
  // An unanimated lens.
  rec[12] = blank_float();
  rec[6] = blank_float();
  // The star is padded to the width of a number, so the columns stay aligned when a value is
  // blank.
  EXPECT_EQ(fbx_frame_columns(rec, 0),
            " 0.2500000 , 1.2500000 , 2.2500000 ,       *   , 7.2500000 , 8.2500000 ,       *   \n");
}

// What the library answers for the chosen take decides the message; the
// move and the settings stay as they were.
int g_move_data_code = 0;
int stub_move_data(int, int, float*, float*, float*) { return g_move_data_code; }  // the rate left untouched
int stub_close() { return 0; }

TEST(FbxImportRefusals, EachRefusedTakeGetsItsMessageAndChangesNothing) {
  testing::TempDir dir;
  test::LogLines log;
  SceneLibrary lib;
  lib.pGetFBXMoveData = stub_move_data;
  lib.pCloseFBXScene = stub_close;
  // Code 0 is the success code, but the stub leaves the start and end untouched, and a take
  // without a span counts as no take. The -12 entry shows a code that is passed on into the text.
  const std::pair<int, std::string> cases[] = {
      {0, "E:FBX - Apparently there are not recorded takes in this scene?\n"},
      {-4, "E:FBX - Bad Camera Selected\n"},
      {-2, "E:FBX Scene did not open correctly\n"},
      {-12, "E:FBX - File read failed code -12\n Contact Zolt for assistance\n also try importing this file into a\n "
            "CGI platform to see if it is working"},
  };
  for (const auto& [code, box] : cases) {
    SCOPED_TRACE(code);
    g_move_data_code = code;
    test::MemoryMove move;
    fill_move(move, 2);
    CGIdata cgi;
    // The speed fields are given values of their own, so the comparison of bytes and the check for
    // 25 frames a second would show if the import wrote to them or used the 30.
    cgi.set_i32(CGIdata::kSetSpeed, 0);
    cgi.set_f32(CGIdata::kSpeed, 30.0f);
    const CGIdata before = cgi;
    // The import returns 0 when it refuses and 1 when it succeeds, the opposite sense of the
    // export's result.
    EXPECT_EQ(import_fbx_move(cgi, move, lib, dir.path()), 0);
    EXPECT_EQ(move.boxes, std::vector<std::string>{box});
    EXPECT_EQ(cgi.bytes, before.bytes);
    EXPECT_EQ(move.points.size(), 3u);
    EXPECT_FLOAT_EQ(move.fps, 25.0f);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no samples file is left";
  }
}

// A take from frame 10 to frame 20 of a free camera: eleven lines, one
// waypoint a frame at the take's frames (also with "Time Units  " set to
// Seconds for exports: the samples carry frame numbers), the settings as
// they were.
int take_move_data(int, int, float* start, float* end, float* rate) {
  *start = 10.0f, *end = 20.0f, *rate = 25.0f;
  return 0;
}
// The values follow from the frame number, so a waypoint shows which frame it was read from: frame
// 10 gives position (10, 11, 12) and a pan of 20. Slots 3 to 5 and 9 to 11 are not written, since
// a kind 0 camera does not use them.
int take_frame(float frame, float* record) {
  for (int i = 0; i < 3; ++i) record[i] = frame + static_cast<float>(i);
  record[6] = 2.0f * frame, record[7] = -frame, record[8] = 0.5f;
  record[12] = 35.0f;
  return 0;
}

TEST(FbxImportTake, ATakeFromTenToTwentyGivesElevenWaypointsAtItsFrames) {
  testing::TempDir dir;
  test::LogLines log;
  SceneLibrary lib;
  lib.pGetFBXMoveData = take_move_data;
  lib.pGetFBXFrameData = take_frame;
  lib.pCloseFBXScene = stub_close;
  FbxSceneTables& t = fbx_scene_tables();
  // The tables are shared by the whole program, so this copy is put back at the end for the tests
  // that follow.
  const FbxSceneTables kept = t;
  t.camera_count = 1;
  t.camera_kinds[0] = 0;
  for (int time_kind : {0, 1}) {
    SCOPED_TRACE(time_kind);
    test::MemoryMove move;
    CGIdata cgi;
    cgi.set_i32(CGIdata::kTimeKind, time_kind);
    cgi.set_i32(CGIdata::kReadGranularity, 1);
    const CGIdata before = cgi;
    ASSERT_EQ(import_fbx_move(cgi, move, lib, dir.path()), 1) << log.text;
    // Both ends of the take count: 20 - 10 + 1 = 11.
    ASSERT_EQ(move.points.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
      const float frame = 10.0f + static_cast<float>(i);
      // Waypoints keep the take's own frame numbers; the move is not shifted to start at 0.
      EXPECT_FLOAT_EQ(move.points[i].time, frame);
      EXPECT_FLOAT_EQ(move.points[i].carts[0], frame);
      EXPECT_FLOAT_EQ(move.points[i].carts[kPan], 2.0f * frame);
    }
    EXPECT_FLOAT_EQ(move.fps, 25.0f);
    EXPECT_EQ(cgi.bytes, before.bytes);
  }
  t = kept;
}

// ---- through the real library ----

class FbxRoundTrip : public ::testing::Test {
 protected:
  // The settings flag and the services are program-wide, so both are saved before they are
  // changed. The message boxes are silenced and the log folder is set before the library is
  // loaded.
  void SetUp() override {
    saved_flag = storage::main_settings().FilmBox;
    storage::main_settings().FilmBox = true;
    saved_services = scene_library_services();
    SceneLibraryServices& s = scene_library_services();
    s.error_box = s.inform_box = s.message_box = [](const std::string&) {};
    setenv("QUOBEL_LOG_DIR", logs.path().c_str(), 1);
    load_scene_exchange_library_from(QUOBEL_DIR);
    // If this fails, googletest skips the test body but still runs TearDown, which is why TearDown
    // checks its pointer before closing the scene.
    ASSERT_NE(scene_library().pSaveFBXScene, nullptr);
  }
  void TearDown() override {
    // The scene must be closed while the library is still loaded, because the function called
    // belongs to it.
    if (auto close = scene_library().pCloseFBXScene) close();
    unload_scene_exchange_library();
    unsetenv("QUOBEL_LOG_DIR");
    scene_library_services() = saved_services;
    storage::main_settings().FilmBox = saved_flag;
  }
  // Exports `from` as `type` to the folder and opens the file for import.
  void export_and_open(int type, test::MemoryMove& from) {
    // The export takes a bare file name and puts it in the folder, whereas opening for import
    // takes the full path, so the path is set twice. A failed ASSERT here leaves only this helper,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    cgi.set_i32(CGIdata::kExportType, type);
    cgi.set_path("move.fbx");
    ASSERT_EQ(export_cgi_file(cgi, from, dir.path()), 0) << log.text;
    EXPECT_EQ(cgi.i32(CGIdata::kUnits), 3) << "centimetres stay";
    EXPECT_EQ(cgi.i32(CGIdata::kExportCoords), 0) << "the output axes are put back";
    cgi.set_path(dir.file("move.fbx").string());
    ASSERT_TRUE(open_fbx_import_scene(cgi, scene_library(), into)) << log.text;
  }
  // Logs get a folder of their own, so that checks on what is left in `dir` do not find them.
  testing::TempDir logs, dir;
  bool saved_flag = false;
  SceneLibraryServices saved_services;
  test::LogLines log;
  CGIdata cgi;
  test::MemoryMove into;
};

// Angle between two viewing directions, each from the camera (slots 0 to 2) to the target (slots 3
// to 5). The target's distance does not matter: 1 m and 4 m along the same line give 0. Camera and
// target must not coincide, or the division is by zero.
double angle_deg(const CartSlot& a, const CartSlot& b) {
  double d1[3], d2[3], n1 = 0, n2 = 0, dot = 0;
  for (int i = 0; i < 3; ++i) {
    d1[i] = a[3 + i] - a[i], d2[i] = b[3 + i] - b[i];
    n1 += d1[i] * d1[i], n2 += d2[i] * d2[i], dot += d1[i] * d2[i];
  }
  // Rounding can push the cosine of two nearly equal directions just above 1, where acos would
  // return NaN; the clamp prevents that.
  return std::acos(std::clamp(dot / std::sqrt(n1 * n2), -1.0, 1.0)) * 57.29577951308232;
}

TEST_F(FbxRoundTrip, EveryCameraKindComesBackThroughTheLibrary) {
  struct Case {
    int type, kind;
  };
  for (const Case c : {Case{kFbx1, 0}, Case{kFbx2, 1}, Case{kFbx3, 2}}) {
    SCOPED_TRACE(c.type);
    test::MemoryMove from;
    fill_move(from, 24);
    from.flags[0] = 1;   // tracking by target points
    from.flags[10] = 3;  // Roll Up, for three nodes
    // The fixture's move and settings are reused for the three kinds, so both start fresh on each
    // pass.
    into = test::MemoryMove{};
    into.flags[0] = 1;
    cgi = CGIdata{};
    ASSERT_NO_FATAL_FAILURE(export_and_open(c.type, from));
    const FbxSceneTables& t = fbx_scene_tables();
    ASSERT_EQ(t.camera_count, 1);
    EXPECT_EQ(t.camera_kinds[0], c.kind);
    ASSERT_GE(t.take_count, 1);
    // Taken after the scene is opened, so that only changes made by the import itself count.
    const CGIdata before = cgi;
    ASSERT_EQ(import_fbx_move(cgi, into, scene_library(), dir.path()), 1) << log.text;
    EXPECT_EQ(cgi.bytes, before.bytes) << "the settings are as they were";
    EXPECT_FLOAT_EQ(into.fps, 25.0f);
    ASSERT_EQ(into.points.size(), from.points.size());
    double worst_pos = 0, worst_dir = 0, worst_roll = 0, worst_lens = 0;
    for (std::size_t i = 0; i < from.points.size(); ++i) {
      const test::Point& a = from.points[i];
      const test::Point& b = into.points[i];
      EXPECT_FLOAT_EQ(b.time, a.time);
      for (int k = 0; k < 3; ++k) worst_pos = std::max(worst_pos, std::fabs(double(b.carts[k]) - a.carts[k]));
      // Directions are compared for every kind, because a kind 0 camera carries angles and no
      // target distance, so its target point need not come back in the same place.
      worst_dir = std::max(worst_dir, angle_deg(a.carts, b.carts));
      if (c.kind == 1) {
        for (int k = 3; k < 6; ++k) worst_pos = std::max(worst_pos, std::fabs(double(b.carts[k]) - a.carts[k]));
      }
      if (c.kind == 2) {
        for (int k = 9; k < 12; ++k) worst_pos = std::max(worst_pos, std::fabs(double(b.carts[k]) - a.carts[k]));
      } else {
        // The remainder folds the difference into -180 to 180 degrees, so rolls of 359.9 and -0.1
        // count as equal. With an up point this is not measured: the up point itself is compared,
        // and `worst_roll` stays 0.
        worst_roll = std::max(worst_roll, std::fabs(std::remainder(double(b.roll) - a.roll, 360.0)));
      }
      worst_lens = std::max(worst_lens, std::fabs(double(b.lens) - a.lens));
    }
    // Centimetres in single precision: a tenth of a millimetre.
    EXPECT_LT(worst_pos, 1e-4) << "metres";
    EXPECT_LT(worst_dir, 1e-3) << "degrees";
    EXPECT_LT(worst_roll, 1e-3) << "degrees";
    EXPECT_LT(worst_lens, 1e-4) << "millimetres";
  }
  // The samples' file is gone from the CGI folder.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "move.fbx") << "left behind";
}

TEST_F(FbxRoundTrip, ARefusedSceneOrCameraLeavesMoveAndSettingsAsTheyWere) {
  test::MemoryMove from;
  fill_move(from, 10);
  ASSERT_NO_FATAL_FAILURE(export_and_open(kFbx2, from));
  fill_move(into, 3);
  const std::vector<test::Point> kept = into.points;
  // A camera the scene does not have.
  cgi.set_i32(CGIdata::kFbxCamera, 3);
  // Cameras count from 0 and the exported scene has one, so 3 is out of range. The copy is taken
  // after that change, since the import has to leave even the bad choice as it is.
  const CGIdata before = cgi;
  // Drops the messages from opening the file, so the next check sees the import's alone.
  into.boxes.clear();
  EXPECT_EQ(import_fbx_move(cgi, into, scene_library(), dir.path()), 0);
  EXPECT_EQ(into.boxes, (std::vector<std::string>{"E:FBX - Bad Camera Selected\n"}));
  EXPECT_EQ(cgi.bytes, before.bytes);
  EXPECT_EQ(into.points.size(), kept.size());
  // Damaged, empty and comment-only files: refused with the system's words,
  // the scene closed, nothing of the move touched.
  const std::string good = tavix::testing::read_file(dir.file("move.fbx"));
  for (const std::string& text : {good.substr(0, good.size() / 2), std::string(), std::string("; FBX 6.1.0\n")}) {
    tavix::testing::write_file(dir.file("bad.fbx"), text);
    cgi.set_path(dir.file("bad.fbx").string());
    into.boxes.clear();
    EXPECT_FALSE(open_fbx_import_scene(cgi, scene_library(), into));
    EXPECT_EQ(into.boxes, (std::vector<std::string>{"I:Opening FBX file.  This can take some \ntime depending on the size of the file",
                                                     "E:FBX Scene did not open correctly\n"}));
    int n = -1;
    // The library gives -2 here, the code that the import reports as a scene that did not open.
    EXPECT_EQ(scene_library().pCountFBXCameras(&n), -2) << "the scene is closed";
    EXPECT_EQ(into.points.size(), kept.size());
  }
}

// Every camera of every scene Blender wrote (rotation orders, a parent, a
// roll past half a turn, a pan; 24, 25 and 29.97 frames a second; metres
// and centimetres), chosen and imported as the selection dialog does: one
// waypoint a frame at the scene's rate, each with the camera Blender
// evaluated there (its JSON), turned from Motion Builder's axes into the
// rig's: position (x, -z, y); pan, tilt and roll the turns about Y, Z and
// (negated) X.
TEST_F(FbxRoundTrip, EveryBlenderCameraComesInAsBlenderEvaluatedIt) {
  for (const char* scene : {"free_m", "aimed_cm", "ntsc"}) {
    const std::string base = std::string(QUOBEL_TESTDATA) + "/" + scene;
    std::ifstream in(base + ".json");
    std::stringstream text;
    text << in.rdbuf();
    quobel::testing::Json blender;
    ASSERT_TRUE(quobel::testing::JsonParser(text.str()).parse(blender)) << scene;
    for (std::size_t camera = 0; camera < blender["cameras"].fields.size(); ++camera) {
      cgi = CGIdata{};
      cgi.set_path(base + ".fbx");
      cgi.set_i32(CGIdata::kFbxCamera, static_cast<int>(camera));
      into = test::MemoryMove{};
      // The file is opened again for each camera, with the choice already in the settings.
      ASSERT_TRUE(open_fbx_import_scene(cgi, scene_library(), into)) << log.text;
      // The library's table is read by index and the JSON by name, so the two need not list the
      // cameras in the same order.
      const std::string name = FbxSceneTables::text(fbx_scene_tables().camera_names[camera]);
      SCOPED_TRACE(std::string(scene) + " " + name);
      ASSERT_EQ(import_fbx_move(cgi, into, scene_library(), dir.path()), 1) << log.text;
      EXPECT_NEAR(into.fps, blender["fps"].number, 1e-4);
      const auto& frames = blender["cameras"][name]["frames"].items;
      ASSERT_EQ(into.points.size(), frames.size());
      double worst_m = 0, worst_deg = 0, worst_lens = 0;
      for (std::size_t f = 0; f < frames.size(); ++f) {
        const test::Point& got = into.points[f];
        const auto& p = frames[f]["position"];
        const auto& r = frames[f]["rotation"];
        EXPECT_FLOAT_EQ(got.time, static_cast<float>(frames[f]["frame"].number));
        // This undoes the turn made on export: a rig position (1, 2, 3) is written as (1, 3, -2)
        // and reads back as (1, 2, 3).
        const double want_m[3] = {p[0].number, -p[2].number, p[1].number};
        for (std::size_t i = 0; i < 3; ++i) worst_m = std::max(worst_m, std::fabs(got.carts[i] - want_m[i]));
        const double deg = 57.29577951308232;
        // The matrix is read as a turn about Y, then Z, then X. Its first column is where the
        // camera looks, so (0, 0, -1) gives a pan of atan2(1, 0) = 90 degrees, and its middle
        // entry is the sine of the tilt. Pan and roll can be separated only while the camera does
        // not point straight up or down, where both atan2 calls would get zeros.
        const double want_deg[3] = {std::atan2(-r[2][0].number, r[0][0].number) * deg, std::asin(r[1][0].number) * deg,
                                    -std::atan2(-r[1][2].number, r[1][1].number) * deg};
        const double got_deg[3] = {got.carts[kPan], got.carts[kTilt], got.roll};
        for (std::size_t i = 0; i < 3; ++i)
          worst_deg = std::max(worst_deg, std::fabs(std::remainder(got_deg[i] - want_deg[i], 360.0)));
        // A frame without a focal length in the JSON is not compared.
        if (!frames[f]["focal_length"].is_null())
          worst_lens = std::max(worst_lens, std::fabs(got.lens - frames[f]["focal_length"].number));
      }
      EXPECT_LT(worst_m, 1e-4) << "metres";
      EXPECT_LT(worst_deg, 1e-3) << "degrees";
      EXPECT_LT(worst_lens, 1e-3) << "millimetres";
    }
  }
}

// A rig that cannot follow a channel of the scene's camera (Blender's
// dolly along its Y, which comes in as the rig's Y; the roll of a head
// without one): before the move is replaced the operator is told which
// channel and the most it loses, and Cancel keeps the move as it was. A rig
// that follows everything is asked nothing.
TEST_F(FbxRoundTrip, AChannelTheRigCannotFollowIsNamedBeforeTheMoveIsReplaced) {
  const std::string base = std::string(QUOBEL_TESTDATA) + "/free_m";
  quobel::testing::Json blender;
  ASSERT_TRUE(quobel::testing::JsonParser(tavix::testing::read_file(base + ".json")).parse(blender));
  // The scene's first camera, as the selection offers it.
  cgi.set_path(base + ".fbx");
  ASSERT_TRUE(open_fbx_import_scene(cgi, scene_library(), into)) << log.text;
  const std::string camera = FbxSceneTables::text(fbx_scene_tables().camera_names[0]);
  const auto& frames = blender["cameras"][camera]["frames"].items;
  // The cases below expect the same 31 waypoints after a completed import.
  ASSERT_EQ(frames.size(), 31u) << camera;
  double most_y = 0, most_roll = 0;
  for (const auto& f : frames) {
    const auto& r = f["rotation"];
    // The rig's Y is the scene's negated Z, hence index 2. The size is taken without its sign, as
    // the question gives the most that is lost.
    most_y = std::max(most_y, std::fabs(f["position"][2].number));
    most_roll = std::max(most_roll, std::fabs(std::atan2(-r[1][2].number, r[1][1].number) * 57.29577951308232));
  }
  struct Case {
    std::set<int> cannot_follow;
    bool answer;
    const char* channel;  // named in the question (none: no question)
    double most;
  };
  const Case cases[] = {{{}, false, nullptr, 0.0},
                        {{1}, false, " Y travel: up to ", most_y},
                        {{1}, true, " Y travel: up to ", most_y},
                        {{kRoll}, false, " Roll: up to ", most_roll}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel != nullptr ? std::string(c.channel) + (c.answer ? "OK" : "Cancel") : "follows all");
    cgi = CGIdata{};
    cgi.set_path(base + ".fbx");
    into = test::MemoryMove{};
    // Four waypoints, a count that cannot be mistaken for the scene's 31.
    fill_move(into, 3);
    into.flags[10] = 3;
    const std::vector<test::Point> before = into.points;
    const std::vector<int> flags = into.flags;
    into.cannot_follow = c.cannot_follow;
    into.answers = {c.answer};
    ASSERT_TRUE(open_fbx_import_scene(cgi, scene_library(), into)) << log.text;
    into.boxes.clear();
    const CGIdata settings = cgi;
    const int imported = import_fbx_move(cgi, into, scene_library(), dir.path());
    EXPECT_EQ(cgi.bytes, settings.bytes);
    std::vector<std::string> questions;
    for (const std::string& b : into.boxes) {
      if (b.rfind("Q:", 0) == 0) questions.push_back(b);
    }
    const bool done = std::find(into.boxes.begin(), into.boxes.end(), "I:File imported successfully") != into.boxes.end();
    if (c.channel == nullptr) {
      // The streamed text is evaluated only when the check fails, and then the list has a first
      // entry to show.
      EXPECT_TRUE(questions.empty()) << questions.front();
      EXPECT_EQ(imported, 1) << log.text;
      EXPECT_EQ(into.points.size(), 31u);
      continue;
    }
    ASSERT_EQ(questions.size(), 1u) << log.text;
    const std::string& q = questions.front();
    EXPECT_EQ(q.rfind("Q:The rig cannot follow every channel of this move:\n", 0), 0u) << q;
    EXPECT_NE(q.find("OK takes the move as the rig follows it; Cancel keeps the move as it was."), std::string::npos) << q;
    const std::size_t at = q.find(c.channel);
    ASSERT_NE(at, std::string::npos) << q;
    double lost = 0;
    char units[16] = {};
    // The number and the unit are read from just after the channel's name. `%15s` leaves room for
    // the terminator in 16 characters and stops at the space before "lost".
    ASSERT_EQ(std::sscanf(q.c_str() + at + std::strlen(c.channel), "%lf %15s lost (from frame 0)", &lost, units), 2) << q;
    EXPECT_NEAR(lost, c.most, 1e-3) << q;
    EXPECT_STREQ(units, c.cannot_follow.count(kRoll) != 0 ? "degrees" : "m");
    // Only the channel the rig lacks is named.
    EXPECT_EQ(std::count(q.begin(), q.end(), '\n'), 2) << q;
    if (c.answer) {
      EXPECT_EQ(imported, 1);
      EXPECT_TRUE(done);
      EXPECT_EQ(into.points.size(), 31u);
      continue;
    }
    EXPECT_EQ(imported, 0);
    EXPECT_FALSE(done);
    ASSERT_EQ(into.points.size(), before.size());
    // The count alone would miss a move replaced by another of equal length, so the positions are
    // compared too.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(into.points[i].carts, before[i].carts) << i;
    EXPECT_EQ(into.flags, flags);
    EXPECT_NE(log.text.find("Import cancelled: the move was kept as it was\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavix::exchange
