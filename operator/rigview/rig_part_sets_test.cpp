#include "operator/rigview/rig_part_sets.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/rigview/draw_sink_test_support.h"
#include "operator/rigview/rig_part_lists.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::rigview {
namespace {

namespace fs = std::filesystem;
using testing::RecordedFace;
using testing::RecordingSink;
using Bytes = std::string;
using V = std::array<float, 3>;

void u16(Bytes& b, unsigned v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void u32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void f32(Bytes& b, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  u32(b, u);
}
Bytes chunk(unsigned id, const Bytes& body) {
  Bytes b;
  u16(b, id);
  u32(b, static_cast<std::uint32_t>(body.size() + 6));
  return b + body;
}

// A .3ds file of one mesh; faces may name corners past the vertices.
Bytes model_3ds(const std::vector<V>& v, const std::vector<std::array<unsigned, 3>>& f) {
  Bytes vb, fb;
  u16(vb, static_cast<unsigned>(v.size()));
  for (const V& p : v) {
    for (float x : p) f32(vb, x);
  }
  u16(fb, static_cast<unsigned>(f.size()));
  for (const auto& t : f) {
    for (unsigned k : t) u16(fb, k);
    u16(fb, 0);
  }
  const Bytes object = std::string("Part") + '\0' + chunk(0x4100, chunk(0x4110, vb) + chunk(0x4120, fb));
  return chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, object)));
}

// A binary STL declaring `declared` triangles and holding `records` of
// `tri` (repeated).
Bytes model_stl(std::uint32_t declared, std::size_t records, const std::array<V, 3>& tri = {V{1, 2, 3}, V{4, 5, 6},
                                                                                          V{7, 8, 10}}) {
  Bytes b(80, 'h');
  u32(b, declared);
  for (std::size_t r = 0; r < records; ++r) {
    for (int k = 0; k < 3; ++k) f32(b, 0);
    for (const V& p : tri) {
      for (float x : p) f32(b, x);
    }
    u16(b, 0);
  }
  return b;
}

void write(const fs::path& p, const Bytes& bytes) {
  fs::create_directories(p.parent_path());
  tavix::testing::write_file(p, bytes);
}

class CapturedLog : public LogSink {
 public:
  std::string text;
  void write(LogClass, std::string_view line) override { text += line; }
};

class RigPartSets : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    clear_rig_view_model();
    reset_rig_view_settings_state();
    setup::reset_mvirudava_state();
    setup::kinematics_state() = setup::KinematicsState{};
    head_style() = 0;
    swan_orientation() = 1;
    storage::draw_rig_settings().camera_type = 0;
    storage::main_settings().ModelsDir = (dir_.path() / "models").string() + "\\";
    previous_sink_ = set_log_sink(&log_);
    previous_level_ = log_verbosity();
    set_log_verbosity(6);
  }
  void TearDown() override {
    set_log_sink(previous_sink_);
    set_log_verbosity(previous_level_);
    storage::reset_settings_state();
    storage::draw_rig_settings() = storage::DrawRigSettings{};
    setup::reset_mvirudava_state();
    clear_rig_view_model();
    setup::kinematics_state() = setup::KinematicsState{};
  }
  fs::path models() const { return dir_.path() / "models"; }
  void rig(int type, int kmodel) {
    Rigdata& r = setup::rig_active();
    r.set_i32(rig::kModel, type);
    r.set_i32(rig::kSubType, kmodel);
    for (std::size_t a = rig::kAxisTrack; a <= rig::kAxisNorthSouth; ++a) r.set_i32(a, -1);
    rig_view_model().rig_type = type;
  }
  // One rebuild's lists.
  RecordingSink rebuild() {
    RecordingSink s;
    ScopedDrawSink in(s);
    build_rig_part_sets();
    return s;
  }

  tavix::testing::TempDir dir_;
  CapturedLog log_;
  LogSink* previous_sink_ = nullptr;
  int previous_level_ = 0;
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void expect_near(const V& got, const V& want, const std::string& what) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " axis " << k;
}

// The loader's file cases: which file a path reads, what an STL's count and
// records give, and where a vertex lands.
TEST_F(RigPartSets, MeshFileCases) {
  const fs::path d = dir_.path();
  struct Case {
    const char* name;
    const char* call;            // the path passed
    std::vector<std::pair<const char*, Bytes>> files;
    bool result;
    std::size_t triangles;
    const char* logged;          // a line the call logs, or ""
  };
  const Bytes cube = model_3ds({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}});
  const std::vector<Case> cases{
      {"obj goes to the stl", "part.obj", {{"part.stl", model_stl(2, 2)}}, true, 2, "Reading in 2 triangles"},
      {"3ds read", "part.3ds", {{"part.3ds", cube}, {"part.stl", model_stl(1, 1)}}, true, 3, ""},
      {"3DS in capitals", "part.3DS", {{"part.3DS", cube}}, true, 3, ""},
      {"corrupt 3ds falls back", "part.3ds", {{"part.3ds", cube.substr(0, cube.size() - 7)}, {"part.stl", model_stl(4, 4)}},
       true, 4, "Reading in 4 triangles"},
      {"foreign 3ds falls back", "part.3ds", {{"part.3ds", Bytes(40, 'x')}, {"PART.STL", model_stl(1, 1)}}, true, 1, ""},
      {"12 of 12", "part.stl", {{"part.stl", model_stl(12, 12)}}, true, 12, "Reading in 12 triangles from STL file "},
      {"5 of 12", "part.stl", {{"part.stl", model_stl(12, 5)}}, true, 5, ""},
      {"60 bytes", "part.stl", {{"part.stl", Bytes(60, 'h')}}, false, 0,
       "Could not read number of triangles 0 from file "},
      {"nothing there", "part.3ds", {}, false, 0, ""},
      {"huge count, 10 records", "part.stl", {{"part.stl", model_stl(0xFFFFFFFFu, 10)}}, true, 10,
       "Reading in 4294967295 triangles"},
  };
  for (const Case& c : cases) {
    fs::remove_all(d / "c");
    for (const auto& [file, bytes] : c.files) write(d / "c" / file, bytes);
    log_.text.clear();
    RecordingSink s;
    bool ok = false;
    {
      ScopedDrawSink in(s);
      ok = build_mesh_display_list((d / "c" / c.call).string(), 50, 0, PartPlacement{});
    }
    EXPECT_EQ(ok, c.result) << c.name;
    EXPECT_EQ(s.list_faces(50).size(), c.triangles) << c.name;
    for (const RecordedFace& f : s.list_faces(50)) EXPECT_EQ(f.mode, static_cast<GLenum>(GL_TRIANGLES)) << c.name;
    if (*c.logged != '\0') {
      EXPECT_NE(log_.text.find(c.logged), std::string::npos) << c.name << "\n" << log_.text;
    }
    EXPECT_EQ(s.depth, 0) << c.name;
  }

  // Where STL and .3ds vertices land (STL: (x, y, z) x 0.1 at (-z, y, x);
  // .3ds: the reader's (x, z, y) x 0.1 at (x, y, -z)), the normal from the
  // mapped corners.
  write(d / "v" / "part.stl", model_stl(1, 1, {V{1, 2, 3}, V{4, 2, 3}, V{1, 5, 3}}));
  write(d / "v" / "m.3ds", model_3ds({{1, 2, 3}, {4, 2, 3}, {1, 2, 6}}, {{0, 1, 2}}));
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    ASSERT_TRUE(build_mesh_display_list((d / "v" / "part.stl").string(), 60, 0, PartPlacement{}));
    ASSERT_TRUE(build_mesh_display_list((d / "v" / "m.3ds").string(), 61, 0, PartPlacement{}));
  }
  ASSERT_EQ(s.list_faces(60).size(), 1u);
  expect_near(s.list_faces(60)[0].corners[0], {-0.3f, 0.2f, 0.1f}, "stl corner 0");
  expect_near(s.list_faces(60)[0].corners[1], {-0.3f, 0.2f, 0.4f}, "stl corner 1");
  expect_near(s.list_faces(60)[0].normal, {-1, 0, 0}, "stl normal");
  ASSERT_EQ(s.list_faces(61).size(), 1u);
  expect_near(s.list_faces(61)[0].corners[0], {0.1f, 0.3f, -0.2f}, "3ds corner 0");
  expect_near(s.list_faces(61)[0].corners[2], {0.1f, 0.6f, -0.2f}, "3ds corner 2");
}

// The stretch of .3ds parts, per axis, and the placement's order: offset,
// then x, y, z turns.
TEST_F(RigPartSets, StretchAndPlacement) {
  // File (X, Y, Z) lands at 0.1 (X, Z, -Y): corners at view x 1, 2, 3.
  write(dir_.path() / "s.3ds", model_3ds({{10, -20, 0}, {20, -20, 0}, {30, -20, 10}}, {{0, 1, 2}}));
  struct Case {
    const char* name;
    int axis;
    float threshold, amount;
    bool below;
    std::array<float, 3> want;  // the three corners' coordinate on `axis`
  };
  const std::vector<Case> cases{
      {"above 2 moves only 3", 0, 2, 5, false, {1, 2, 8}},
      {"below 2 moves only 1", 0, 2, 5, true, {6, 2, 3}},
      {"x -4", 0, 1.5f, -4, false, {1, -2, -1}},
      {"y -4", 1, 0.5f, -4, false, {0, 0, -3}},
      {"z -4 changes nothing", 2, 0, -4, false, {2, 2, 2}},
      {"z +4 above 0", 2, 0, 4, false, {6, 6, 6}},
      {"no amount, nothing", 1, -100, 0, false, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    PartPlacement p;
    p.threshold[c.axis] = c.threshold;
    p.amount[c.axis] = c.amount;
    p.below = c.below;
    RecordingSink s;
    {
      ScopedDrawSink in(s);
      ASSERT_TRUE(build_mesh_display_list((dir_.path() / "s.3ds").string(), 70, 0, p)) << c.name;
    }
    ASSERT_EQ(s.list_faces(70).size(), 1u) << c.name;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(s.list_faces(70)[0].corners[k][static_cast<std::size_t>(c.axis)], c.want[k], 1e-5f)
          << c.name << " corner " << k;
    }
  }
  // Offset first, then the turns.
  PartPlacement p;
  p.offset[0] = 100;
  p.rotate[2] = 90;
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    ASSERT_TRUE(build_mesh_display_list((dir_.path() / "s.3ds").string(), 71, 0, p));
  }
  // (1, 0, 2) turned 90 degrees about z is (0, 1, 2), then moved by 100 in x.
  expect_near(s.list_faces(71)[0].corners[0], {100, 1, 2}, "placed");
  EXPECT_EQ(s.depth, 0);
}

// Bad files never crash or read past: every cut of an STL and of a .3ds
// beside no STL, and faces naming corners past the vertices.
TEST_F(RigPartSets, DamagedFilesCompileWhatIsThere) {
  const Bytes stl = model_stl(6, 6);
  tavix::testing::for_each_cut(
      std::span(reinterpret_cast<const std::uint8_t*>(stl.data()), stl.size()), [&](auto bytes, const std::string& what) {
        write(dir_.path() / "cut.stl", Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        RecordingSink s;
        ScopedDrawSink in(s);
        const bool ok = build_mesh_display_list((dir_.path() / "cut.stl").string(), 80, 0, PartPlacement{});
        EXPECT_EQ(ok, bytes.size() >= 84) << what;
        EXPECT_EQ(s.list_faces(80).size(), bytes.size() < 84 ? 0 : (bytes.size() - 84) / 50) << what;
        EXPECT_EQ(s.depth, 0) << what;
      });
  const Bytes model = model_3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 9}, {2, 1, 0}});
  RecordingSink whole;
  {
    write(dir_.path() / "bad.3ds", model);
    ScopedDrawSink in(whole);
    ASSERT_TRUE(build_mesh_display_list((dir_.path() / "bad.3ds").string(), 81, 0, PartPlacement{}));
  }
  EXPECT_EQ(whole.list_faces(81).size(), 2u);  // the face naming corner 9 is skipped
  tavix::testing::for_each_cut(
      std::span(reinterpret_cast<const std::uint8_t*>(model.data()), model.size()),
      [&](auto bytes, const std::string& what) {
        write(dir_.path() / "bad.3ds", Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        RecordingSink s;
        ScopedDrawSink in(s);
        EXPECT_FALSE(build_mesh_display_list((dir_.path() / "bad.3ds").string(), 82, 0, PartPlacement{})) << what;
        EXPECT_TRUE(s.compiled.empty()) << what;
      });
}

TEST_F(RigPartSets, PartPathsIgnoreCase) {
  write(models() / "rigs" / "staublirx60" / "STAUBLIRX60BASE.3DS", "x");
  EXPECT_EQ(model_part_path("Rigs\\StaubliRX60\\StaubliRx60Base.3ds"),
            (models() / "rigs" / "staublirx60" / "STAUBLIRX60BASE.3DS").string());
  // A part that is not there keeps its name (and is then reported missing).
  EXPECT_EQ(model_part_path("Rigs\\Nowhere\\x.3ds"), (models() / "rigs" / "Nowhere" / "x.3ds").string());
}

// The dispatch by rig type and sub-model, read from the files a test made.
TEST_F(RigPartSets, RigTypesLoadTheirFiles) {
  const Bytes part = model_3ds({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
  const fs::path tx90 = models() / "Rigs" / "StaubliTX90";
  for (const char* n : {"_Base", "_Rotate", "_Arm1", "_Arm2", "_Pan", "_Tilt", "_Roll"}) {
    write(tx90 / (std::string("StaubliTX90") + n + ".3ds"), part);
  }
  write(models() / "Cameras" / "RedOne.3ds", part);

  // Rig type 11, sub-model 6: the L pan only when its file is there.
  rig(11, 6);
  RecordingSink a = rebuild();
  for (const int id : {200, 204, 206, 207, 208, 211, 212, 224, 227, 220, 216, 218, 219, 25, 26, 27}) {
    EXPECT_EQ(a.list_faces(id).size(), 1u) << "list " << id << "\n" << log_.text;
  }
  EXPECT_EQ(a.lists.count(199), 0u);  // no base mount: no stand
  EXPECT_EQ(a.lists.count(1), 0u);    // no track axis: no rails
  EXPECT_EQ(log_.text.find("could not be read"), std::string::npos) << log_.text;
  write(tx90 / "StaubliTX90L_Pan.stl", model_stl(3, 3));
  log_.text.clear();
  RecordingSink b = rebuild();
  EXPECT_EQ(b.list_faces(224).size(), 3u);
  EXPECT_EQ(b.list_faces(200).size(), 1u);
  EXPECT_NE(log_.text.find("Reading in 3 triangles from STL file " + (tx90 / "StaubliTX90L_Pan.stl").string()),
            std::string::npos)
      << log_.text;

  // "Height Of Base Mount" 1.2 m: the stand stretched by 60 above y = 60
  // (file z 50 and 70 -> view y 50 and 70 after 0.1: file 500 and 700).
  write(tx90 / "Stand.3ds", model_3ds({{0, 0, 500}, {10, 0, 700}, {0, 10, 600}}, {{0, 1, 2}}));
  rig_view_model().base_height = 120;
  RecordingSink c = rebuild();
  ASSERT_EQ(c.list_faces(199).size(), 1u);
  EXPECT_NEAR(c.list_faces(199)[0].corners[0][1], 50, 1e-4f);
  EXPECT_NEAR(c.list_faces(199)[0].corners[1][1], 130, 1e-4f);
  EXPECT_NEAR(c.list_faces(199)[0].corners[2][1], 60, 1e-4f);  // at the threshold: stays

  // Camera types: 0 and 3 read RedOne.3ds; 1 reads "Arrri 435.3ds" (not
  // there: its lists are left empty and it is named once).
  for (const int type : {0, 3, 1}) {
    storage::draw_rig_settings().camera_type = type;
    log_.text.clear();
    RecordingSink s = rebuild();
    EXPECT_EQ(s.list_faces(25).size(), type == 1 ? 0u : 1u) << type;
    EXPECT_EQ(s.lists.count(26), 1u) << type;
    EXPECT_EQ(count_of(log_.text, "Arrri 435.3ds"), type == 1 ? 1u : 0u) << log_.text;
  }
}

// After rig A, rig B with a part missing leaves that id empty (not A's
// part), and says so once.
TEST_F(RigPartSets, MissingPartEmptiesItsListOnce) {
  const Bytes part = model_3ds({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
  const fs::path rx60 = models() / "Rigs" / "StaubliRX60";
  for (const char* n : {"Base", "Rotate", "Arm1", "Arm2", "Pan", "Tilt", "Roll"}) {
    write(rx60 / (std::string("StaubliRx60") + n + ".3ds"), part);
  }
  rig(11, 10);
  RecordingSink a = rebuild();
  EXPECT_EQ(a.list_faces(220).size(), 1u);
  // Rig B, whose tilt file is not there.
  const fs::path tx90 = models() / "Rigs" / "StaubliTX90";
  for (const char* n : {"_Base", "_Rotate", "_Arm1", "_Arm2", "_Pan", "_Roll"}) {
    write(tx90 / (std::string("StaubliTX90") + n + ".3ds"), part);
  }
  rig(11, 5);
  log_.text.clear();
  RecordingSink b = rebuild();
  EXPECT_EQ(b.lists.at(220).compiles, 1);
  EXPECT_TRUE(b.list_faces(220).empty());
  EXPECT_TRUE(b.list_faces(223).empty());
  EXPECT_EQ(count_of(log_.text, "StaubliTX90_Tilt.3ds could not be read"), 1u) << log_.text;
  EXPECT_EQ(b.list_faces(200).size(), 1u);
}

// Which loader each rig type and sub-model runs, told by the files it
// names (none exist: each is logged once).
TEST_F(RigPartSets, DispatchByRigTypeAndSubModel) {
  struct Case {
    int type, kmodel, lift_flag;
    std::vector<const char*> named;
    std::vector<const char*> not_named;
  };
  const std::vector<Case> cases{
      {1, 5, 0, {"Error: Unsupported kmodel_type 5? ", "heldane rails tavix.3ds", "heldane lift ballscrew tavix.3ds"}, {}},
      {1, 9, 0, {"Error: Unsupported kmodel_type 9? ", "heldane carriage tavix.3ds"}, {}},
      {1, 1, 3, {"heldane sector gear tavix.3ds"}, {"heldane lift ballscrew", "Unsupported"}},
      {1, 1, 2, {"heldane lift ballscrew tavix.3ds"}, {"sector gear"}},
      {1, 2, 0, {"orbek arm.3ds", "standard rail.3ds", "tjwq 30 pt.3ds", "RedOne.3ds"}, {}},
      {1, 3, 0, {"lustrel rotate.3ds", "tjwq 30 platform.3ds"}, {"Unsupported"}},
      {1, 6, 0, {"sarvik parallel bars.3ds"}, {}},
      {0, 1, 0, {"sarvik swan neck.3ds"}, {}},
      {0, 3, 0, {}, {".3ds"}},
      {2, 9, 0, {"sarvik column 3.3ds", "tjwq 30 pt.3ds"}, {"sarvik rotate ring"}},
      {4, 0, 0, {"tjwq 30 pt.3ds", "RedOne.3ds"}, {"rail"}},
      {6, 0, 0, {}, {".3ds"}},
      {8, 1, 0, {"lustrel col 1.3ds"}, {}},
      {8, 3, 0, {}, {".3ds"}},
      {11, 2, 0, {"StaubliRX160_Base.3ds", "StaubliRX160_Pan.3ds"}, {}},
      {11, 11, 0, {"KukaKR360_3_Arm1.3ds"}, {}},
      {12, 4, 0, {"Museum1_TurnTableTop.3ds"}, {}},
      {13, 0, 0, {}, {".3ds"}},
  };
  for (const Case& c : cases) {
    rig(c.type, c.kmodel);
    setup::rig_active().set_i32(rig::kLiftType, c.lift_flag);
    rig_view_model().column_lift_flag = c.lift_flag;
    log_.text.clear();
    (void)rebuild();
    for (const char* n : c.named) {
      EXPECT_EQ(count_of(log_.text, n), 1u) << c.type << "/" << c.kmodel << " " << n << "\n" << log_.text;
    }
    for (const char* n : c.not_named) {
      EXPECT_EQ(log_.text.find(n), std::string::npos) << c.type << "/" << c.kmodel << " " << n << "\n" << log_.text;
    }
  }
}

// The built-in rigs compile their lists in the loaders' order.
TEST_F(RigPartSets, BuiltInRigsCompileTheirLists) {
  rig(1, 0);
  RecordingSink arm = rebuild();
  const std::vector<int> want{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 28, 29, 30, 31, 14, 15, 16, 17,
                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  EXPECT_EQ(arm.compiled, want);
  EXPECT_TRUE(log_.text.empty()) << log_.text;

  rig(10, 0);
  RecordingSink hex = rebuild();
  EXPECT_EQ(hex.compiled, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 7, 7, 7}));

  rig(3, 0);
  RecordingSink ortho = rebuild();
  EXPECT_EQ(ortho.compiled, (std::vector<int>{1, 2, 3, 4, 5, 20, 21, 22, 23, 251, 252, 253, 254, 255, 256, 257, 258, 25,
                                              26, 27}));
  EXPECT_EQ(rig_view_model().ortho_carriage_height, 31);
  setup::rig_active().set_i32(rig::kAxisRoll, 3);
  RecordingSink rolled = rebuild();
  EXPECT_EQ(rolled.lists.count(262), 1u);

  // Multi-head rig: the field of its type at 300, none for BasketBall.
  rig(9, 0);
  setup::mvirudava_data().field_type = 2;
  EXPECT_FALSE(rebuild().list_faces(300).empty());
  setup::mvirudava_data().field_type = 3;
  RecordingSink none = rebuild();
  EXPECT_EQ(none.lists.count(300), 1u);
  EXPECT_TRUE(none.list_faces(300).empty());
}

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return out;
}

// A real peer: assimp makes the .3ds and the binary STL of an OBJ part;
// both compile its triangles, the STL's corners at (-z, y, x) / 10 of the
// OBJ's. Its ASCII STL (no -f) is not a binary one: read as one it gives
// whatever its bytes say and ends.
TEST_F(RigPartSets, ReadsWhatAssimpWrites) {
  ASSERT_FALSE(run("command -v assimp").empty()) << "assimp-utils is missing: run scripts/install-deps";
  const fs::path d = dir_.path();
  tavix::testing::write_file(d / "part.obj",
                             "v 0 0 0\nv 10 0 0\nv 0 20 0\nv 0 0 30\n"
                             "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  const std::string folder = d.string();
  (void)run("cd '" + folder + "' && assimp export part.obj part.3ds");
  (void)run("cd '" + folder + "' && assimp export part.obj binary.stl -fstlb");
  (void)run("cd '" + folder + "' && assimp export part.obj ascii.stl");
  ASSERT_TRUE(fs::exists(d / "part.3ds") && fs::exists(d / "binary.stl")) << run("ls -l '" + folder + "'");
  ASSERT_EQ(tavix::testing::read_file(d / "ascii.stl").rfind("solid", 0), 0u);
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    EXPECT_TRUE(build_mesh_display_list((d / "part.3ds").string(), 90, 0, PartPlacement{}));
    EXPECT_TRUE(build_mesh_display_list((d / "binary.stl").string(), 91, 0, PartPlacement{}));
    (void)build_mesh_display_list((d / "ascii.stl").string(), 92, 0, PartPlacement{});
  }
  EXPECT_EQ(s.list_faces(90).size(), 4u);
  ASSERT_EQ(s.list_faces(91).size(), 4u);
  const std::vector<V> obj{{0, 0, 0}, {10, 0, 0}, {0, 20, 0}, {0, 0, 30}};
  for (const RecordedFace& f : s.list_faces(91)) {
    for (const auto& c : f.corners) {
      bool found = false;
      for (const V& v : obj) {
        found = found || (std::fabs(c[0] + 0.1f * v[2]) < 1e-4f && std::fabs(c[1] - 0.1f * v[1]) < 1e-4f &&
                          std::fabs(c[2] - 0.1f * v[0]) < 1e-4f);
      }
      EXPECT_TRUE(found) << c[0] << " " << c[1] << " " << c[2];
    }
  }
  EXPECT_EQ(s.depth, 0);
}

// Replaying goes through the sink by the variant's id (the normal one where
// a part has no list of that colour).
TEST_F(RigPartSets, PartListsCalledByVariant) {
  RecordingSink s;
  ScopedDrawSink in(s);
  call_part_list(part_lists::robot_rotate, 4);
  call_part_list(part_lists::robot_rotate, 2);
  call_part_list(part_lists::head_platform, 1);
  call_part_list(part_lists::base, 2);
  EXPECT_EQ(s.called, (std::vector<int>{204, 207, 266, 5}));
}

}  // namespace
}  // namespace tavix::rigview
