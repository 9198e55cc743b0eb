// The model preview: FBX scenes loaded into the preview and drawn with
// OpenGL into an offscreen context of the test's own (Mesa's llvmpipe),
// read back pixel by pixel; through the built library's exports where a
// picture is checked, in process where a deformed point is.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/fbx/fbx_time.h"
#include "sceneexchange/preview_draw.h"
#include "sceneexchange/preview_state.h"
#include "sceneexchange/preview_test_support.h"
#include "sceneexchange/quobel.h"
#include "sceneexchange/quobel_binding_test_support.h"
#include "sceneexchange/quobel_log.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::quobel {
namespace {

using testing::GlOffscreen;
using testing::PreviewScene;
using RGB = std::array<std::uint8_t, 3>;

constexpr std::array<double, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::array<double, 16> translated(double x, double y, double z) {
  std::array<double, 16> m = kIdentity;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// The library's drawing entries bound from the built shared library.
class PreviewDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_NE(lib.load_models, nullptr);
    ASSERT_TRUE(gl.ok()) << "no offscreen OpenGL context (Mesa's surfaceless EGL)";
  }
  void TearDown() override {
    if (lib.exit_models) lib.exit_models();
  }
  std::string save(const PreviewScene& s, const std::string& name = "scene.fbx") {
    const std::string path = (dir.path() / name).string();
    s.save(path);
    return path;
  }
  // Saves the picture when TAVIX_GRAB_PPM names a folder, for a person to look at.
  void grab(const std::string& name) {
    if (const char* to = std::getenv("TAVIX_GRAB_PPM")) gl.save_ppm(std::string(to) + "/" + name + ".ppm");
  }

  tavix::testing::TempDir dir;
  testing::QuobelLib lib;
  GlOffscreen gl{200, 200};
};

// A quad of 80 cm by 80 cm facing the viewer, textured with four colours,
// one a quarter: the drawn pixels fill the quad's projection, each quarter
// in its texel's colour, the mean of the quad the image's mean; depth
// testing is off after the draw though the caller had it on.
TEST_F(PreviewDraw, ATexturedMeshIsDrawnInItsTextureColours) {
  // Bottom row first: red, green / blue, yellow (stored blue, green, red).
  testing::write_tga((dir.path() / "four.TgA").string(), 2, 2, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255});
  PreviewScene s;
  const long quad = s.model("quad", "Mesh", 0);
  s.mesh(quad, {{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}}, {{0, 1, 2, 3}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  s.textured_material(quad, (dir.path() / "four.TgA").string());
  EXPECT_EQ(lib.load_models(save(s).c_str()), 0);
  EXPECT_EQ(lib.set_draw_mode(kDrawTextured), 0);
  gl.look(100.0);
  glEnable(GL_DEPTH_TEST);
  EXPECT_EQ(lib.draw_models(0.0f), 0);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4) << "the caller's unpacking is left as it was";
  grab("textured_quad");
  const auto px = gl.pixels();
  const auto box = testing::box_where(gl, px, [](const RGB& c) { return c != RGB{0, 0, 0}; });
  ASSERT_FALSE(box.empty());
  // The quad spans -40..40 units of a view 200 units wide: pixels 60..139.
  EXPECT_NEAR(box.x0, 60, 1);
  EXPECT_NEAR(box.x1, 139, 1);
  EXPECT_NEAR(box.y0, 60, 1);
  EXPECT_NEAR(box.y1, 139, 1);
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y * gl.width() + x)]; };
  EXPECT_EQ(at(80, 80), (RGB{255, 0, 0}));
  EXPECT_EQ(at(120, 80), (RGB{0, 255, 0}));
  EXPECT_EQ(at(80, 120), (RGB{0, 0, 255}));
  EXPECT_EQ(at(120, 120), (RGB{255, 255, 0}));
  double sum[3] = {0, 0, 0};
  int n = 0;
  for (int y = 62; y <= 137; ++y) {
    for (int x = 62; x <= 137; ++x, ++n) {
      for (int c = 0; c < 3; ++c) sum[c] += at(x, y)[static_cast<std::size_t>(c)];
    }
  }
  // The image's mean: red and green each in two texels of four, blue in one.
  EXPECT_NEAR(sum[0] / n, 127.5, 2.0);
  EXPECT_NEAR(sum[1] / n, 127.5, 2.0);
  EXPECT_NEAR(sum[2] / n, 63.75, 2.0);

  // Wire frame: the quad's outline in grey, its inside left clear.
  lib.set_draw_mode(kDrawWire);
  gl.look(100.0);
  lib.draw_models(0.0f);
  const auto wire = gl.pixels();
  EXPECT_EQ(wire[static_cast<std::size_t>(100 * gl.width() + 100)], (RGB{0, 0, 0}));
  const auto grey = testing::box_where(gl, wire, [](const RGB& c) { return c == RGB{128, 128, 128} || c == RGB{127, 127, 127}; });
  EXPECT_NEAR(grey.x0, 60, 1);
  EXPECT_NEAR(grey.x1, 140, 1);
}

// Nothing is drawn, and the caller's depth test is left alone, before any
// load, after a load that failed (also after a good one), after an exit
// and for a path longer than the caller's buffers.
// Shaded, a mesh takes the preview's material (dark blue ambient, grey
// diffuse, no specular) for every one of its points, whatever material the
// caller had set, and leaves it set: under the caller's lighting with no
// light on, each point shows the material's ambient share of the scene's
// ambient light (0.5 x 0.2 blue), the same at every point.
TEST_F(PreviewDraw, AShadedMeshTakesThePreviewsMaterialAtEveryPoint) {
  PreviewScene s;
  const long quad = s.model("quad", "Mesh", 0);
  s.mesh(quad, {{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}}, {{0, 1, 2, 3}});
  ASSERT_EQ(lib.load_models(save(s).c_str()), 0);
  ASSERT_EQ(lib.set_draw_mode(kDrawShaded), 0);
  gl.look(100.0);
  const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, red);
  glEnable(GL_LIGHTING);
  EXPECT_EQ(lib.draw_models(0.0f), 0);
  glDisable(GL_LIGHTING);
  GLfloat ambient[4] = {}, diffuse[4] = {};
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
  EXPECT_FLOAT_EQ(ambient[2], 0.5f);
  EXPECT_FLOAT_EQ(ambient[0], 0.0f);
  EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
  grab("shaded_quad");
  const auto px = gl.pixels();
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y * gl.width() + x)]; };
  const RGB dark_blue = at(100, 100);
  EXPECT_EQ(dark_blue[0], 0);
  EXPECT_EQ(dark_blue[1], 0);
  EXPECT_NEAR(dark_blue[2], 26, 1);
  for (const auto& [x, y] : {std::pair{62, 62}, std::pair{137, 62}, std::pair{62, 137}, std::pair{137, 137}})
    EXPECT_EQ(at(x, y), dark_blue) << x << ", " << y;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PreviewDraw, NothingIsDrawnWithoutALoadedScene) {
  PreviewScene s;
  s.model("cross", "Null", 0);
  const std::string good = save(s);
  const std::string junk = (dir.path() / "junk.fbx").string();
  std::ofstream(junk) << "Kaydara FBX Binary  \x00\x1a\x00 truncated";
  const std::string long_path = "/" + std::string(300, 'a') + ".fbx";
  struct Case {
    const char* what;
    std::vector<std::string> loads;
    bool exit_after = false;
  };
  const Case cases[] = {
      {"no load", {}},
      {"a missing file", {(dir.path() / "none.fbx").string()}},
      {"a good file, then a damaged one", {good, junk}},
      {"a good file, then exit", {good}, true},
      {"a path over 259 characters", {long_path}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lib.exit_models();
    for (const std::string& f : c.loads) EXPECT_EQ(lib.load_models(f.c_str()), 0);
    if (c.exit_after) {
      EXPECT_EQ(lib.exit_models(), 0);
    }
    gl.look(100.0);
    glEnable(GL_DEPTH_TEST);
    EXPECT_EQ(lib.draw_models(0.0f), 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    const auto px = gl.pixels();
    EXPECT_TRUE(testing::box_where(gl, px, [](const RGB& p) { return p != RGB{0, 0, 0}; }).empty());
  }
  // The good file alone draws.
  lib.load_models(good.c_str());
  gl.look(100.0);
  lib.draw_models(0.0f);
  EXPECT_FALSE(testing::box_where(gl, gl.pixels(), [](const RGB& p) { return p != RGB{0, 0, 0}; }).empty());
}

// Each figure in its colour where its node is: a null's white cross of
// half-length 3, a marker's cyan cube of edge 2, the child limb's red line
// from its parent bone, a point light's sphere of radius 10 in its
// animated colour, a spot light's cone; a limb under a null draws nothing.
TEST_F(PreviewDraw, FiguresAreDrawnInTheirColoursWhereTheirNodesAre) {
  PreviewScene s;
  s.model("null", "Null", 0, {-60, 60, 0});
  s.model("marker", "Marker", 0, {60, 60, 0});
  const long hip = s.model("hip", "LimbNode", 0, {-40, -60, 0});
  s.attribute(hip, "LimbNode");
  const long knee = s.model("knee", "LimbNode", hip, {40, 0, 0});
  s.attribute(knee, "LimbNode");
  const long holder = s.model("holder", "Null", 0, {0, -90, 0});
  const long lone = s.model("lone", "LimbNode", holder, {20, 0, 0});
  s.attribute(lone, "LimbNode");
  const long lamp = s.model("lamp", "Light", 0, {0, 40, 0});
  const long lamp_attr = s.attribute(lamp, "Light", "\t\t\tP: \"LightType\", \"enum\", \"\", \"\",0\n");
  s.curve(lamp_attr, "Color", "d|X", {{0, 1.0}, {24, 1.0}});
  s.curve(lamp_attr, "Color", "d|Y", {{0, 0.0}, {24, 1.0}});
  s.curve(lamp_attr, "Color", "d|Z", {{0, 0.0}, {24, 0.0}});
  EXPECT_EQ(lib.load_models(save(s).c_str()), 0);
  lib.set_draw_mode(kDrawWire);
  gl.look(100.0);
  EXPECT_EQ(lib.draw_models(0.5f), 0);  // frame 12: the lamp's green at 0.5
  grab("figures");
  const auto px = gl.pixels();
  auto region = [&](int cx, int cy, int r, auto pred) {
    testing::PixelBox b;
    for (int y = cy - r; y <= cy + r; ++y) {
      for (int x = cx - r; x <= cx + r; ++x) {
        if (!pred(px[static_cast<std::size_t>(y * gl.width() + x)])) continue;
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
    }
    return b;
  };
  const auto white = region(40, 160, 10, [](const RGB& c) { return c == RGB{255, 255, 255}; });
  EXPECT_EQ(white.x0, 37);
  EXPECT_NEAR(white.x1, 43, 1);
  const auto cyan = region(160, 160, 10, [](const RGB& c) { return c == RGB{0, 255, 255}; });
  EXPECT_NEAR(cyan.x0, 159, 1);
  EXPECT_NEAR(cyan.x1, 161, 1);
  const auto red = region(80, 40, 25, [](const RGB& c) { return c == RGB{255, 0, 0}; });
  ASSERT_FALSE(red.empty());
  EXPECT_NEAR(red.x0, 60, 1);
  EXPECT_NEAR(red.x1, 100, 1);
  EXPECT_TRUE(region(115, 10, 8, [](const RGB& c) { return c != RGB{0, 0, 0}; }).empty()) << "limb under a null";
  const auto lamp_px = region(100, 140, 14, [](const RGB& c) { return c[0] == 255 && c[1] > 100 && c[1] < 155 && c[2] == 0; });
  ASSERT_FALSE(lamp_px.empty());
  EXPECT_NEAR(lamp_px.x1 - lamp_px.x0, 20, 2);  // the sphere's radius 10, seen along its axis
}

// A camera's outline lies behind it along its X axis: turned towards its
// target, and about that axis by its roll; a spot light's cone, turned
// from Z to Y, is as wide as its animated cone angle gives.
TEST_F(PreviewDraw, CamerasAimAtTheirTargetsAndSpotsOpenTheirCones) {
  struct Case {
    const char* what;
    bool target;
    double roll;
    bool spot;
    testing::PixelBox want;  // in view units about the node
  };
  // Outline x -23..0, y -7.5..10.5, z -4.5..4.5 (one unit a pixel).
  const Case cases[] = {
      {"no target", false, 0.0, false, {-23, -8, 0, 10}},
      {"target straight above", true, 0.0, false, {-10, -23, 8, 0}},
      {"rolled 90 degrees", false, 90.0, false, {-23, -4, 0, 4}},
      {"spot light, cone angle 90", false, 0.0, true, {-15, 0, 15, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewScene s;
    if (c.spot) {
      const long lamp = s.model("spot", "Light", 0);
      const long attr = s.attribute(lamp, "Light", "\t\t\tP: \"LightType\", \"enum\", \"\", \"\",2\n");
      s.curve(attr, "ConeAngle", "d|ConeAngle", {{0, 90}, {24, 90}});
    } else {
      const long cam = s.model("cam", "Camera", 0);
      const long attr = s.attribute(cam, "Camera");
      if (c.roll != 0.0) s.curve(attr, "Roll", "d|Roll", {{0, c.roll}, {24, c.roll}});
      if (c.target) {
        s.look_at(cam, s.model("aim", "Null", 0, {0, 500, 0}));  // far outside the view
      }
    }
    ASSERT_EQ(lib.load_models(save(s).c_str()), 0);
    gl.look(100.0);
    lib.draw_models(0.0f);
    const auto px = gl.pixels();
    const auto box = testing::box_where(gl, px, [](const RGB& p) { return p != RGB{0, 0, 0}; });
    ASSERT_FALSE(box.empty());
    EXPECT_NEAR(box.x0 - 100, c.want.x0, 1.5);
    EXPECT_NEAR(box.x1 - 100, c.want.x1, 1.5);
    EXPECT_NEAR(box.y0 - 100, c.want.y0, 1.5);
    EXPECT_NEAR(box.y1 - 100, c.want.y1, 1.5);
  }
}

// A cubic Bezier patch whose bottom edge bows down (its two middle points
// at -80, the corners at -40) and a rational NURBS quarter disc (an arc of
// weights 1, cos 45, 1 to one point at its centre) are triangulated at the
// load and drawn as meshes: the patch's edge reaches its curve's -70, not
// its points' -80; the disc's edge is round, its diagonal at radius 40.
TEST_F(PreviewDraw, PatchesAndNurbsSurfacesAreDrawnAsTheirSurfaces) {
  PreviewScene s;
  std::vector<double> patch;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const double x = -90.0 + 80.0 * i / 3.0, y = -40.0 + 80.0 * j / 3.0;
      const bool bowed = j == 0 && (i == 1 || i == 2);
      patch.insert(patch.end(), {x, bowed ? -80.0 : y, 0.0, 1.0});
    }
  }
  s.geometry(s.model("patch", "Patch", 0), "Patch",
             "\t\tPatchType: \"Bezier\",\"Bezier\"\n\t\tDimensions: 4,4\n\t\tStep: 4,4\n\t\tClosed: 0,0\n" +
                 PreviewScene::array_of("Points", patch));
  const double r = std::sqrt(0.5);
  std::vector<double> disc = {50, 0, 0, 1, 50, 40, 0, r, 10, 40, 0, 1};
  for (int k = 0; k < 3; ++k) disc.insert(disc.end(), {10, 0, 0, 1});
  s.geometry(s.model("disc", "NurbsSurface", 0), "NurbsSurface",
             "\t\tNurbsSurfaceOrder: 3,2\n\t\tDimensions: 3,2\n\t\tStep: 8,1\n\t\tForm: \"Open\",\"Open\"\n" +
                 PreviewScene::array_of("Points", disc) + PreviewScene::array_of("KnotVectorU", {0, 0, 0, 1, 1, 1}) +
                 PreviewScene::array_of("KnotVectorV", {0, 0, 1, 1}));
  ASSERT_EQ(lib.load_models(save(s).c_str()), 0);
  lib.set_draw_mode(kDrawShaded);
  gl.look(100.0);
  EXPECT_EQ(lib.draw_models(0.0f), 0);
  grab("surfaces");
  const auto px = gl.pixels();
  const auto patch_box = testing::box_where(gl, px, [&](const RGB& c) { return c != RGB{0, 0, 0}; });
  const auto lit = [&](int x, int y) { return px[static_cast<std::size_t>(y * gl.width() + x)] != RGB{0, 0, 0}; };
  ASSERT_FALSE(patch_box.empty());
  // Left to right: the patch from -90, the disc to 50; the patch's bowed
  // edge lowest at -70 (pixel 30), the disc's top at 40 (pixel 139).
  EXPECT_NEAR(patch_box.x0, 10, 1);
  EXPECT_NEAR(patch_box.x1, 149, 1);
  EXPECT_NEAR(patch_box.y0, 30, 1);
  EXPECT_NEAR(patch_box.y1, 139, 1);
  EXPECT_TRUE(lit(50, 32)) << "the bowed edge's middle";
  EXPECT_FALSE(lit(12, 32)) << "below the patch's corner";
  // The disc: lit just inside radius 40 on its diagonal, clear outside;
  // its corner point (50, 40), which a control net would fill, is clear.
  EXPECT_TRUE(lit(110 + 27, 100 + 27));
  EXPECT_FALSE(lit(110 + 30, 100 + 30));
  EXPECT_FALSE(lit(148, 138));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A quad whose Maya cache (one data file beside the model, named
// relatively) holds it at the origin at frame 0 and 40 cm to the right at
// frame 1 is drawn where the cache puts it at each frame's time.
TEST_F(PreviewDraw, AMayaCacheMovesItsMeshToItsFramesPoints) {
  const std::vector<std::array<double, 3>> quad = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
  std::vector<std::array<double, 3>> moved = quad;
  for (auto& p : moved) p[0] += 40;
  testing::write_bytes((dir.path() / "quad.mc").string(),
                       testing::maya_cache_data(false, false, 0, 250, {{0, "quadShape", quad}, {250, "quadShape", moved}}));
  std::ofstream(dir.path() / "quad.xml") << testing::maya_cache_description("OneFile", "mcc", 0, 250, {"quadShape"});
  PreviewScene s;
  const long m = s.model("quad", "Mesh", 0);
  s.cache(s.mesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}), "quad.xml", 2, true, "quadShape");
  ASSERT_EQ(lib.load_models(save(s).c_str()), 0);
  lib.set_draw_mode(kDrawShaded);
  for (const auto& [secs, x0] : {std::pair{0.0f, 90}, std::pair{1.0f / 24.0f, 130}, std::pair{1.5f / 24.0f, 130}}) {
    SCOPED_TRACE(secs);
    gl.look(100.0);
    lib.draw_models(secs);
    const auto box = testing::box_where(gl, gl.pixels(), [](const RGB& c) { return c != RGB{0, 0, 0}; });
    EXPECT_NEAR(box.x0, x0, 1);
    EXPECT_NEAR(box.x1, x0 + 19, 1);
    EXPECT_NEAR(box.y0, 90, 1);
  }
}

// Blender's scenes (binary FBX 7.4: cameras, empties, metres and
// centimetres) load into the preview and draw their figures.
TEST_F(PreviewDraw, BlendersScenesLoadAndDraw) {
  for (const char* name : {"free_m.fbx", "aimed_cm.fbx", "ntsc.fbx"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(lib.load_models((std::string(QUOBEL_TESTDATA) + "/" + name).c_str()), 0);
    lib.set_draw_mode(kDrawShaded);
    gl.look(2000.0);
    EXPECT_EQ(lib.draw_models(0.5f), 0);
    grab(std::string("blender_") + name);
    EXPECT_FALSE(testing::box_where(gl, gl.pixels(), [](const RGB& p) { return p != RGB{0, 0, 0}; }).empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Damaged scenes (cut short, or a byte changed) with a textured, skinned
// mesh, a shape and a camera are refused or drawn in every mode, never
// read out of bounds (clean under the address sanitizer).
TEST_F(PreviewDraw, DamagedScenesAreRefusedOrDrawnWithoutHarm) {
  testing::write_tga((dir.path() / "t.tga").string(), 1, 1, {9, 9, 9});
  PreviewScene s;
  const long arm = s.model("arm", "Mesh", 0);
  const long mesh = s.mesh(arm, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{0, 1, 2}}, {{0, 0}, {1, 0}, {1, 1}});
  s.textured_material(arm, (dir.path() / "t.tga").string());
  const long bone = s.model("bone", "LimbNode", 0);
  s.attribute(bone, "LimbNode");
  s.cluster(s.skin(mesh), bone, {0, 1, 2}, {1, 1, 1}, kIdentity, kIdentity);
  s.curve(s.shape(mesh, {2}, {{0, 5, 0}}), "DeformPercent", "d|DeformPercent", {{0, 0}, {24, 100}});
  const long cam = s.model("cam", "Camera", 0, {0, 0, 50});
  s.attribute(cam, "Camera");
  const std::string text = s.text();
  const std::string path = (dir.path() / "damaged.fbx").string();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  setenv("QUOBEL_LOG_DIR", dir.path().c_str(), 1);
  int drawn = 0;
  const auto check = [&](std::span<const std::uint8_t> b, const std::string&) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    LoadFBXScene(path.c_str());
    drawn += preview_state().status == kPreviewLoaded ? 1 : 0;
    for (const int mode : {kDrawWire, kDrawShaded, kDrawTextured}) {
      SetFBXDrawMode(mode);
      DrawFBXModels(0.5f);
    }
  };
  tavix::testing::for_each_cut(bytes, check, 53);
  // Bytes changed over the mesh, its deformers and the connections (the
  // geometry the draw indexes by).
  const std::size_t from = text.find("\tGeometry:"), conns = text.find("Connections:");
  ASSERT_NE(from, std::string::npos);
  tavix::testing::for_each_patch(bytes, from, from + 300, check, {'9', '-'});
  tavix::testing::for_each_patch(bytes, conns, text.size(), check, {'9'});
  ExitFBXModels();
  unsetenv("QUOBEL_LOG_DIR");
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// In process: the load and the deformation of points for a time.
class PreviewLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUOBEL_LOG_DIR", logs.path().c_str(), 1);
    reset_preview_state();
  }
  void TearDown() override {
    reset_preview_state();
    unsetenv("QUOBEL_LOG_DIR");
  }
  const FBXPreviewState& load(const PreviewScene& s) {
    const std::string path = (dir.path() / "scene.fbx").string();
    s.save(path);
    LoadFBXScene(path.c_str());
    return preview_state();
  }
  int node(const std::string& name) const {
    const auto& nodes = preview_state().scene->nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      if (nodes[k].name == name) return static_cast<int>(k);
    }
    return -1;
  }
  PointArray deformed(const std::string& name, double secs) {
    const FBXPreviewState& p = preview_state();
    const int n = node(name);
    const std::int64_t t = fbx::seconds_to_ticks(secs);
    const fbx::Mat4 go = node_global_at(p, n, t) * geometric_offset(p.scene->nodes[static_cast<std::size_t>(n)]);
    PointArray pts;
    deform_preview_mesh(p, n, go, t, pts);
    return pts;
  }
  tavix::testing::TempDir dir, logs;
};

void expect_points(const PointArray& got, const std::vector<std::array<double, 3>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[k][a], want[k][a], 1e-9) << "point " << k << " axis " << a;
  }
}

// A two-bone skin: the second bone, at 10 cm along X, turns 90 degrees
// about Z over a second; the point it holds alone swings up, the point
// both hold half each stays at the joint, the first bone's stays.
TEST_F(PreviewLoad, ASkinMovesItsPointsWithItsBones) {
  PreviewScene s;
  const long arm = s.model("arm", "Mesh", 0);
  const long mesh = s.mesh(arm, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 5, 0}}, {{0, 1, 2, 3}});
  const long upper = s.model("upper", "LimbNode", 0);
  s.attribute(upper, "LimbNode");
  const long lower = s.model("lower", "LimbNode", upper, {10, 0, 0});
  s.attribute(lower, "LimbNode");
  s.curve(lower, "Lcl Rotation", "d|Z", {{0, 0}, {24, 90}});
  const long skin = s.skin(mesh);
  s.cluster(skin, upper, {0, 1}, {1.0, 0.5}, kIdentity, kIdentity);
  s.cluster(skin, lower, {1, 2, 9}, {0.5, 1.0, 1.0}, kIdentity, translated(10, 0, 0));  // index 9: past the points
  load(s);
  expect_points(deformed("arm", 0.0), {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 5, 0}});
  expect_points(deformed("arm", 1.0), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 5, 0}});
}

// The link mode of the first cluster holds for the mesh: a point half
// weighted to a bone moved 10 cm along X goes all the way when the weights
// are normalised, half way when the rest of its weight stays put (total
// one) or is added to the identity (additive).
TEST_F(PreviewLoad, TheLinkModeDecidesWhereAPartlyWeightedPointGoes) {
  struct Case {
    std::string mode;
    double x;
  };
  for (const Case& c : {Case{"Normalize", 11.0}, Case{"TotalOne", 6.0}, Case{"Additive", 6.0}}) {
    SCOPED_TRACE(c.mode);
    PreviewScene s;
    const long m = s.model("m", "Mesh", 0);
    const long mesh = s.mesh(m, {{1, 0, 0}}, {{0}});
    const long bone = s.model("bone", "LimbNode", 0);
    s.attribute(bone, "LimbNode");
    s.curve(bone, "Lcl Translation", "d|X", {{0, 0}, {24, 10}});
    s.cluster(s.skin(mesh), bone, {0}, {0.5}, kIdentity, kIdentity, c.mode);
    load(s);
    expect_points(deformed("m", 1.0), {{c.x, 0, 0}});
  }
}

// A shape key at 50 percent moves its points half way to the shape's; a
// PC2 cache gives the points of the time's frame (24 frames a second, the
// scene's mode) and wins over the shapes; a cache whose file is missing
// is switched off and the mesh is drawn as it is.
TEST_F(PreviewLoad, ShapesAndPointCachesGiveThePointsOfTheTime) {
  const std::string pc2 = (dir.path() / "wave.pc2").string();
  {
    std::ofstream f(pc2, std::ios::binary);
    f.write("POINTCACHE2\0", 12);
    const std::int32_t version = 1, points = 2, samples = 3;
    const float start = 0.0f, rate = 1.0f;
    f.write(reinterpret_cast<const char*>(&version), 4);
    f.write(reinterpret_cast<const char*>(&points), 4);
    f.write(reinterpret_cast<const char*>(&start), 4);
    f.write(reinterpret_cast<const char*>(&rate), 4);
    f.write(reinterpret_cast<const char*>(&samples), 4);
    for (int k = 0; k < samples * points * 3; ++k) {
      const float v = static_cast<float>(100 + k);
      f.write(reinterpret_cast<const char*>(&v), 4);
    }
  }
  PreviewScene s;
  const long face = s.model("face", "Mesh", 0);
  const long face_mesh = s.mesh(face, {{0, 0, 0}, {10, 0, 0}}, {{0, 1}});
  const long smile = s.shape(face_mesh, {1}, {{0, 10, 4}});
  s.curve(smile, "DeformPercent", "d|DeformPercent", {{0, 0}, {24, 100}});
  const long cached = s.model("cached", "Mesh", 0);
  const long cached_mesh = s.mesh(cached, {{0, 0, 0}, {1, 1, 1}}, {{0, 1}});
  s.shape(cached_mesh, {0}, {{5, 5, 5}});
  s.cache(cached_mesh, pc2, 1);
  const long lost = s.model("lost", "Mesh", 0);
  const long lost_mesh = s.mesh(lost, {{0, 0, 0}, {1, 1, 1}}, {{0, 1}});
  s.cache(lost_mesh, (dir.path() / "gone.pc2").string(), 1);
  load(s);
  expect_points(deformed("face", 0.5), {{0, 0, 0}, {10, 5, 2}});
  expect_points(deformed("cached", 1.0 / 24.0), {{106, 107, 108}, {109, 110, 111}});
  expect_points(deformed("cached", 2.0 / 24.0), {{112, 113, 114}, {115, 116, 117}});
  expect_points(deformed("cached", 10.0), {{0, 0, 0}, {1, 1, 1}});  // no sample for frame 240: the points stay
  EXPECT_FALSE(preview_state().scene->meshes[2].caches.front().active);
  expect_points(deformed("lost", 1.0 / 24.0), {{0, 0, 0}, {1, 1, 1}});
}

// A scene in metres with Z up is drawn in centimetres with Y up (its Y
// becomes -Z); one in centimetres with Y up is left as it is.
TEST_F(PreviewLoad, ScenesAreConvertedToYUpCentimetres) {
  PreviewScene zup;
  zup.unit_scale = 100.0;
  zup.up_axis = 2;
  zup.front_axis = 1;
  zup.front_sign = -1;
  zup.model("n", "Null", 0, {1, 2, 3});
  load(zup);
  fbx::Vec3 t = node_global_at(preview_state(), node("n"), 0).translation();
  EXPECT_NEAR(t.x, 100.0, 1e-9);
  EXPECT_NEAR(t.y, 300.0, 1e-9);
  EXPECT_NEAR(t.z, -200.0, 1e-9);
  PreviewScene yup;
  yup.model("n", "Null", 0, {1, 2, 3});
  load(yup);
  t = node_global_at(preview_state(), node("n"), 0).translation();
  EXPECT_NEAR(t.x, 1.0, 1e-12);
  EXPECT_NEAR(t.y, 2.0, 1e-12);
  EXPECT_NEAR(t.z, 3.0, 1e-12);
}

// The stack the scene was left showing is drawn: by name, the later of
// two of that name, the first when the name matches none; none at all
// when the scene has no stack.
TEST_F(PreviewLoad, TheActiveStackIsChosenByItsName) {
  struct Case {
    std::vector<std::string> stacks;
    std::string active;
    int chosen;
  };
  for (const Case& c : {Case{{"A", "B"}, "B", 1}, Case{{"A", "B"}, "C", 0}, Case{{"A", "B", "B"}, "B", 2},
                        Case{{}, "A", -1}}) {
    SCOPED_TRACE(c.active + " of " + std::to_string(c.stacks.size()));
    PreviewScene s;
    for (const std::string& n : c.stacks) s.stack(n);
    s.active_stack = c.active;
    s.model("n", "Null", 0);
    const FBXPreviewState& p = load(s);
    EXPECT_EQ(p.status, kPreviewLoaded);
    EXPECT_EQ(p.anim_stack, c.chosen);
    EXPECT_EQ(p.layer() != nullptr, c.chosen >= 0);
  }
}

// Textures are read for files ending in "tga" in any case, once each
// however many materials use them; other images are not.
TEST_F(PreviewLoad, OnlyTgaTexturesAreReadOnceEach) {
  for (const char* f : {"a.tga", "b.TGA", "c.png", "d.targa"}) testing::write_tga((dir.path() / f).string(), 1, 1, {1, 2, 3});
  PreviewScene s;
  for (const char* f : {"a.tga", "b.TGA", "c.png", "d.targa"}) {
    const long m = s.model(f, "Mesh", 0);
    s.mesh(m, {{0, 0, 0}}, {{0}});
    s.textured_material(m, (dir.path() / f).string());
  }
  const FBXPreviewState& p = load(s);
  ASSERT_EQ(p.textures.size(), 2u);
  EXPECT_EQ(p.textures[0].pixels, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_NE(p.textures[0].texture, p.textures[1].texture);
  // A second material on the same texture: a's material given to b's
  // model too, ahead of its own; the texture is still listed once.
  FBXPreviewState& q = preview_state();
  q.scene->nodes[static_cast<std::size_t>(node("b.TGA"))].materials.insert(
      q.scene->nodes[static_cast<std::size_t>(node("b.TGA"))].materials.begin(),
      q.scene->nodes[static_cast<std::size_t>(node("a.tga"))].materials.front());
  load_preview_textures(q, "");
  EXPECT_EQ(q.textures.size(), 2u);
  SetFBXDrawMode(7);
  EXPECT_EQ(q.draw_mode, 7);
  ExitFBXModels();
  EXPECT_EQ(q.draw_mode, 7);
  EXPECT_TRUE(q.textures.empty());
  EXPECT_EQ(q.scene, nullptr);
}

// Surfaces whose nets contradict themselves are refused one by one, with
// the reason in the log; the sound ones beside them become meshes. Each
// sound net is a flat 10 cm square whose triangles' points lie on it.
TEST_F(PreviewLoad, DamagedSurfaceNetsAreRefusedOneByOne) {
  const auto square = [](int nu, int nv) {
    std::vector<double> p;
    for (int j = 0; j < nv; ++j) {
      for (int i = 0; i < nu; ++i) p.insert(p.end(), {10.0 * i / (nu - 1), 10.0 * j / (nv - 1), 0.0, 1.0});
    }
    return p;
  };
  const auto nurbs = [&](const std::vector<double>& points, const std::vector<double>& ku, const std::string& extra = "") {
    return "\t\tNurbsSurfaceOrder: 4,2\n\t\tDimensions: 4,2\n\t\tStep: 3,2\n" + extra + PreviewScene::array_of("Points", points) +
           PreviewScene::array_of("KnotVectorU", ku) + PreviewScene::array_of("KnotVectorV", {0, 0, 1, 1});
  };
  const auto patch = [&](const std::string& type, int nu, int nv, const std::vector<double>& points) {
    return "\t\tPatchType: \"" + type + "\",\"Linear\"\n\t\tDimensions: " + std::to_string(nu) + "," + std::to_string(nv) +
           "\n\t\tStep: 2,2\n" + PreviewScene::array_of("Points", points);
  };
  // 16 spans of order 2, each divided 64 times: over a million grid points.
  std::vector<double> fine_knots = {0};
  for (int k = 0; k <= 16; ++k) fine_knots.push_back(k);
  fine_knots.push_back(16);
  struct Case {
    const char* name;
    const char* kind;
    std::string lines;
    const char* why;  // empty: drawn
  };
  const std::vector<Case> cases = {
      {"nurbs", "NurbsSurface", nurbs(square(4, 2), {0, 0, 0, 0, 1, 1, 1, 1}), ""},
      {"bspline", "Patch", patch("BSpline", 5, 2, square(5, 2)), ""},
      {"bezier", "Patch", patch("Bezier", 4, 3, square(4, 3)), ""},
      {"short_knots", "NurbsSurface", nurbs(square(4, 2), {0, 0, 0, 1, 1, 1, 1}), "knot vector U has 7 knots, 8 expected"},
      {"knots_back", "NurbsSurface", nurbs(square(4, 2), {0, 0, 0, 0, 1, 0.5, 1, 1}), "knot vector U out of order at knot 5"},
      {"no_range", "NurbsSurface", nurbs(square(4, 2), {0, 0, 0, 0, 0, 0, 0, 0}), "knot vector U spans no parameter range"},
      {"few_points", "NurbsSurface", nurbs(square(3, 2), {0, 0, 0, 0, 1, 1, 1, 1}), "6 control points for a net of 4 by 2"},
      {"zero_weight", "NurbsSurface", nurbs([&] { auto p = square(4, 2); p[7] = 0; return p; }(), {0, 0, 0, 0, 1, 1, 1, 1}),
       "control point 1 is not a finite point of positive weight"},
      {"bezier_5", "Patch", patch("Bezier", 5, 2, square(5, 2)), "5 control points in U make no whole span"},
      {"too_fine", "NurbsSurface",
       "\t\tNurbsSurfaceOrder: 2,2\n\t\tDimensions: 17,17\n\t\tStep: 64,64\n" + PreviewScene::array_of("Points", square(17, 17)) +
           PreviewScene::array_of("KnotVectorU", fine_knots) + PreviewScene::array_of("KnotVectorV", fine_knots),
       "divided into too many points (1025 by 1025)"},
  };
  PreviewScene s;
  for (const Case& c : cases) s.geometry(s.model(c.name, c.kind, 0), c.kind, c.lines);
  const FBXPreviewState& p = load(s);
  ASSERT_EQ(p.status, kPreviewLoaded);
  std::ifstream log_file(logs.path() / "Quobelout.txt");
  const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fbx::Node& n = p.scene->nodes[static_cast<std::size_t>(node(c.name))];
    if (*c.why != 0) {
      EXPECT_NE(n.attr_type, fbx::kAttrMesh);
      EXPECT_EQ(n.mesh, -1);
      EXPECT_NE(log.find(std::string("surface ") + c.name + " not triangulated (" + c.why), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(n.attr_type, fbx::kAttrMesh);
    const fbx::Mesh& m = p.scene->meshes[static_cast<std::size_t>(n.mesh)];
    EXPECT_FALSE(m.polygon_sizes.empty());
    EXPECT_EQ(m.polygon_vertices.size(), 3 * m.polygon_sizes.size());
    double x0 = 1e9, x1 = -1e9;
    for (const auto& pt : m.points) {
      EXPECT_NEAR(pt[2], 0.0, 1e-12);
      x0 = std::min(x0, pt[0]);
      x1 = std::max(x1, pt[0]);
    }
    // Clamped NURBS and Bezier nets reach their corners; a uniform B-spline
    // of points 2.5 apart starts at (0 + 4 x 2.5 + 5) / 6 = 2.5 and ends
    // as far inside its last point.
    const bool clamped = std::string(c.name) != "bspline";
    EXPECT_NEAR(x0, clamped ? 0.0 : 2.5, 1e-9);
    EXPECT_NEAR(x1, clamped ? 10.0 : 7.5, 1e-9);
  }
}

// Maya caches are read where they lie, nothing converted or written: one
// data file of floats whose second channel the mesh reads, and one 64-bit
// file of doubles a frame (named relatively, beside the model). A time
// gives its frame's sample in the scene's own time mode (at 30 frames a
// second, frame 1 falls four fifths of the way to the second sample);
// outside the samples, or from a channel the cache does not hold, the
// points stay as they are.
TEST_F(PreviewLoad, MayaCachesGiveThePointsOfTheirFrames) {
  const auto d = dir.path();
  testing::write_bytes((d / "wave.mc").string(), testing::maya_cache_data(false, false, 0, 250,
                                                                          {{0, "otherShape", {{9, 9, 9}}},
                                                                           {0, "waveShape", {{0, 0, 0}, {10, 0, 0}}},
                                                                           {250, "otherShape", {{9, 9, 9}}},
                                                                           {250, "waveShape", {{5, 0, 0}, {10, 20, 0}}}}));
  std::ofstream(d / "wave.xml") << testing::maya_cache_description("OneFile", "mcc", 0, 250, {"otherShape", "waveShape"});
  for (const int f : {1, 2}) {
    testing::write_bytes((d / ("stepFrame" + std::to_string(f) + ".mcx")).string(),
                         testing::maya_cache_data(true, true, 250 * f, 250 * f, {{-1, "stepShape", {{f + 0.25, 0.5, 0}}}}));
  }
  std::ofstream(d / "step.xml") << testing::maya_cache_description("OneFilePerFrame", "mcx", 250, 500, {"stepShape"});
  PreviewScene s;
  const auto cached = [&](const char* name, const std::vector<std::array<double, 3>>& pts, const std::string& xml,
                          const std::string& channel) {
    s.cache(s.mesh(s.model(name, "Mesh", 0), pts, {{0}}), xml, 2, true, channel);
  };
  cached("wave", {{1, 1, 1}, {2, 2, 2}}, (d / "wave.xml").string(), "waveShape");
  cached("step", {{1, 1, 1}}, "step.xml", "stepShape");
  cached("unnamed", {{1, 1, 1}, {2, 2, 2}}, (d / "wave.xml").string(), "nope");
  load(s);
  expect_points(deformed("wave", 0.0), {{0, 0, 0}, {10, 0, 0}});
  expect_points(deformed("wave", 1.0 / 24.0), {{5, 0, 0}, {10, 20, 0}});
  expect_points(deformed("wave", 1.5 / 24.0), {{5, 0, 0}, {10, 20, 0}});
  expect_points(deformed("wave", 3.0 / 24.0), {{1, 1, 1}, {2, 2, 2}});
  expect_points(deformed("step", 1.0 / 24.0), {{1.25, 0.5, 0}});
  expect_points(deformed("step", 2.0 / 24.0), {{2.25, 0.5, 0}});
  expect_points(deformed("unnamed", 1.0 / 24.0), {{1, 1, 1}, {2, 2, 2}});
  for (const fbx::Mesh& m : preview_state().scene->meshes) EXPECT_TRUE(m.caches.front().active) << m.name;
  s.time_mode = fbx::kModeFrames30;
  load(s);
  expect_points(deformed("wave", 1.0 / 30.0), {{4, 0, 0}, {10, 16, 0}});
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(d)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 6u) << "only the test's own files (five of the caches, the scene)";
}

// Damaged Maya caches (a count its point array does not hold, a count out
// of range, a chunk past its group, a cut file, another kind of file, a
// description missing or listing no channels, a data file missing) are
// refused before anything is allocated for them: their deformer goes off,
// the reason is logged and the mesh keeps its points.
TEST_F(PreviewLoad, DamagedMayaCachesAreSwitchedOff) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes good = testing::maya_cache_data(false, false, 0, 250, {{0, "s", {{1, 2, 3}, {4, 5, 6}}}});
  const std::string desc = testing::maya_cache_description("OneFile", "mcc", 0, 250, {"s"});
  const auto at = [&](const char* tag) {
    const std::string_view v(reinterpret_cast<const char*>(good.data()), good.size());
    return v.find(tag);
  };
  const auto patched = [&](std::size_t pos, std::uint32_t value) {
    Bytes b = good;
    for (int k = 0; k < 4; ++k) b[pos + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    return b;
  };
  struct Case {
    const char* why;
    std::string description;  // empty: none written
    Bytes data;               // empty: none written
  };
  const std::vector<Case> cases = {
      {"a point array of 24 bytes for 1000 points", desc, patched(at("SIZE") + 8, 1000)},
      {"a point count out of range", desc, patched(at("SIZE") + 8, 0x7fffffff)},
      {"chunk FVCA runs past its group", desc, patched(at("FVCA") + 4, 0x10000000)},
      {"runs past its group", desc, Bytes(good.begin(), good.end() - 9)},
      {"not a Maya cache data file", desc, Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 0}},
      {"cannot be read", "", good},
      {"the description lists no channels", testing::maya_cache_description("OneFile", "mcc", 0, 250, {}), good},
      {"cannot be read", desc, {}},
  };
  PreviewScene s;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string base = (dir.path() / ("c" + std::to_string(k))).string();
    if (!cases[k].description.empty()) std::ofstream(base + ".xml") << cases[k].description;
    if (!cases[k].data.empty()) testing::write_bytes(base + ".mc", cases[k].data);
    s.cache(s.mesh(s.model("m" + std::to_string(k), "Mesh", 0), {{7, 7, 7}, {8, 8, 8}}, {{0, 1}}), base + ".xml", 2, true, "s");
  }
  load(s);
  std::ifstream log_file(logs.path() / "Quobelout.txt");
  const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].why);
    const std::string name = "m" + std::to_string(k);
    EXPECT_FALSE(preview_state().scene->meshes[k].caches.front().active);
    const std::string line = "c" + std::to_string(k) + ".xml not opened (";
    const std::size_t from = log.find(line);
    ASSERT_NE(from, std::string::npos) << log;
    EXPECT_NE(log.substr(from, log.find('\n', from) - from).find(cases[k].why), std::string::npos) << log;
    expect_points(deformed(name, 0.0), {{7, 7, 7}, {8, 8, 8}});
  }
}

}  // namespace
}  // namespace tavix::quobel
