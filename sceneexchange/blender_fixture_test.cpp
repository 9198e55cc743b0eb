// Scenes built and exported by Blender (testdata/make_fixtures.py), read
// through the shared library's export table and compared frame by frame with
// the world transforms and focal lengths Blender evaluated for them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "sceneexchange/json_test_support.h"
#include "sceneexchange/quobel_binding_test_support.h"

namespace tavix::quobel::testing {
namespace {

constexpr double kTol = 1e-4;

// A file that cannot be opened reads as empty text. A parse failure is recorded but does not stop
// the test, so the caller still gets whatever the parser left in j.
Json load_json(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  Json j;
  EXPECT_TRUE(JsonParser(ss.str()).parse(j)) << path;
  return j;
}

// Rotation about Y, then Z, then X (angles in degrees), as a matrix.
std::array<std::array<double, 3>, 3> rotation_yzx(double h_deg, double a_deg, double b_deg) {
  // Rows of a matrix acting on column vectors: h = 90 with a = b = 0 gives {0,0,1}, {0,1,0},
  // {-1,0,0}, which turns +X to -Z.
  const double k = 3.14159265358979323846 / 180.0;
  const double ch = std::cos(h_deg * k), sh = std::sin(h_deg * k);
  const double ca = std::cos(a_deg * k), sa = std::sin(a_deg * k);
  const double cb = std::cos(b_deg * k), sb = std::sin(b_deg * k);
  // Ry(h) * Rz(a) * Rx(b)
  return {{{ch * ca, -ch * sa * cb + sh * sb, ch * sa * sb + sh * cb},
           {sa, ca * cb, -ca * sb},
           {-sh * ca, sh * sa * cb + ch * sb, -sh * sa * sb + ch * cb}}};
}

struct Fixture {
  // The stem shared by the .fbx scene and its .json reference. It also ends the test's name, so
  // only letters, digits and underscores will do.
  const char* name;
  float fps;
  int cameras;
};

class BlenderScene : public ::testing::TestWithParam<Fixture> {};

TEST_P(BlenderScene, EveryCameraMatchesBlenderAtEveryFrame) {
  const Fixture fx = GetParam();
  QuobelLib lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  const std::string base = std::string(QUOBEL_TESTDATA) + "/" + fx.name;
  const Json ref = load_json(base + ".json");
  ASSERT_EQ(lib.open((base + ".fbx").c_str()), 0);
  int takes = 0, cams = 0;
  ASSERT_EQ(lib.count_takes(&takes), 0);
  ASSERT_EQ(takes, 1);
  ASSERT_EQ(lib.count_cameras(&cams), 0);
  ASSERT_EQ(cams, fx.cameras);
  for (int c = 0; c < cams; ++c) {
    char name[kFBXNameBytes] = {};
    int kind = -1;
    ASSERT_EQ(lib.camera(c, name, &kind), 0);
    EXPECT_EQ(kind, 0) << name;  // Blender bakes aims and up links into rotations
    // The reference is looked up by the name the library reports. The object check stops the test
    // here, before a missing camera could pass by having no frames to loop over.
    const Json& cam = ref["cameras"][name];
    ASSERT_EQ(cam.kind, Json::Kind::Object) << name;
    float start = -1, end = -1, rate = -1;
    ASSERT_EQ(lib.move_data(0, c, &start, &end, &rate), 0);
    EXPECT_NEAR(rate, fx.fps, 1e-3);
    EXPECT_EQ(start, static_cast<float>(ref["frame_start"].number));
    EXPECT_EQ(end, static_cast<float>(ref["frame_end"].number));
    for (const Json& f : cam["frames"].items) {
      SCOPED_TRACE(std::string(name) + " frame " + std::to_string(f["frame"].number));
      float rec[kFBXFrameFloats] = {};
      // This call names neither take nor camera, so it must follow this camera's own calls above.
      ASSERT_EQ(lib.frame_data(static_cast<float>(f["frame"].number), rec), 0);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(rec[k], f["position"][static_cast<std::size_t>(k)].number, kTol);
      // Matrices are compared, not angles, because different angles can give one orientation: a
      // roll of 190 and one of -170 yield the same entries.
      const auto r = rotation_yzx(rec[6], rec[7], rec[8]);
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], f["rotation"][i][j].number, kTol) << i << j;
      }
      if (f["focal_length"].is_null()) {
        // Positive infinity, checked by its bits: a near comparison would subtract infinity from
        // infinity and get NaN.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rec[12]), 0x7F800000u);
      } else {
        EXPECT_NEAR(rec[12], f["focal_length"].number, kTol);
      }
    }
  }
  EXPECT_EQ(lib.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BlenderScene,
                         ::testing::Values(Fixture{"free_m", 24.0f, 5}, Fixture{"aimed_cm", 25.0f, 2},
                                           Fixture{"ntsc", 29.97003f, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavix::quobel::testing

namespace tavix::quobel::testing {
namespace {

// Frame-by-frame evaluation keeps a steady roll continuous past 180 degrees,
// while a steady pan wraps from +180 to -180.
TEST(BlenderSceneAngles, RollGrowsPastHalfATurnWhilePanJumps) {
  QuobelLib lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  ASSERT_EQ(lib.open((std::string(QUOBEL_TESTDATA) + "/free_m.fbx").c_str()), 0);
  int n = 0;
  ASSERT_EQ(lib.count_takes(&n), 0);
  // Overwrites the take count: from here on n is the number of cameras, which series loops over.
  ASSERT_EQ(lib.count_cameras(&n), 0);
  // Collects one field of the frame record over frames 0 to 30 for the named camera. An unknown
  // name gives an empty list, which the size checks below catch before front() or back() is used.
  auto series = [&](const char* want, int field) {
    std::vector<float> out;
    for (int c = 0; c < n; ++c) {
      char name[kFBXNameBytes];
      int kind;
      lib.camera(c, name, &kind);
      if (std::string(name) != want) continue;
      float a, b, r;
      EXPECT_EQ(lib.move_data(0, c, &a, &b, &r), 0);
      for (int f = 0; f <= 30; ++f) {
        float rec[kFBXFrameFloats] = {};
        EXPECT_EQ(lib.frame_data(static_cast<float>(f), rec), 0);
        out.push_back(rec[field]);
      }
    }
    return out;
  };
  const std::vector<float> roll = series("Roller", 8);
  ASSERT_EQ(roll.size(), 31u);
  // A roll wrapped at half a turn would show one step of 345 instead of 15.
  for (std::size_t k = 1; k < roll.size(); ++k) EXPECT_NEAR(std::fabs(roll[k] - roll[k - 1]), 15.0f, 1e-3) << k;
  // 30 steps of 15 degrees make 450. The total also rules out steps that change direction, which
  // the absolute values above would let through.
  EXPECT_NEAR(std::fabs(roll.back() - roll.front()), 450.0f, 1e-2);

  const std::vector<float> pan = series("Panner", 6);
  ASSERT_EQ(pan.size(), 31u);
  int jumps = 0;
  for (std::size_t k = 1; k < pan.size(); ++k) {
    // A wrap from 175 to -175 reads as a change of 350, so a difference above 180 counts as a
    // jump.
    if (std::fabs(pan[k] - pan[k - 1]) > 180.0f) ++jumps;
    EXPECT_LE(std::fabs(pan[k]), 180.0f);
  }
  EXPECT_GE(jumps, 1);
  lib.close();
}

}  // namespace
}  // namespace tavix::quobel::testing
