// What the operator brings into the rig view of the real program on its own
// virtual screen: a model imported in a colour of its own ("Models"), an
// FBX scene's node tree ("Import Scene" of "Objects") and another ground
// glass ("Setup") seen through the Camera view.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "operator/tavix/rig_view_window_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::Road;
using tavix::testing::count_of;
using tavix::testing::wait_until;
using namespace tavix::testing::rig_window;

// A binary STL of a closed box from (x0, y0, z0) to (x1, y1, z1), each face
// two triangles wound counter-clockwise from outside.
std::string box_stl(float x0, float y0, float z0, float x1, float y1, float z1) {
  std::string b(80, 'b');
  const auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  const auto f32 = [&](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(u);
  };
  using P = std::array<float, 3>;
  const P c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                  {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // Each face's corners counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  u32(12);
  for (const auto& f : faces) {
    const std::array<std::array<int, 3>, 2> tris{{{f[0], f[1], f[2]}, {f[0], f[2], f[3]}}};
    for (const std::array<int, 3>& tri : tris) {
      for (int k = 0; k < 3; ++k) f32(0);  // the normal: the reader works it out
      for (const int corner : tri)
        for (const float v : c[corner]) f32(v);
      b += std::string(2, '\0');
    }
  }
  return b;
}

std::size_t blue_pixels(const Shot& s) {
  std::size_t n = 0;
  for (std::uint32_t p : s.px) {
    const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    n += b > r + 30 && b > g + 30 ? 1 : 0;  // a lit blue: (90, 90, 140) and the like
  }
  return n;
}

class WindowRigObjects : public WindowRigView {
 protected:
  void start_on_the_arm_rig(const std::string& settings = {}) {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n*KineModel: TOSK\n" + settings, true));
    ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
    ASSERT_NO_FATAL_FAILURE(open_rig_view());
    ASSERT_TRUE(scene().ok()) << context();
    for (const std::string& w : x_.windows("^Warning$")) (void)x_.close_window(w);
  }
  void close_information() {
    for (const std::string& w : x_.windows("^(Information|Tavix)$")) (void)x_.close_window(w);
  }
};

// "Models": a box 2 m across (in millimetres), made here as binary STL, typed in as model 1
// in "Blue" and imported ("Import 3DS 1"), shows blue in the view.
TEST_F(WindowRigObjects, ModelImportedInBlueShows) {
  ASSERT_NO_FATAL_FAILURE(start_on_the_arm_rig());
  const std::filesystem::path model = home_ / "box.stl";
  tavix::testing::write_file(model, box_stl(-1000, -1000, 0, 1000, 1000, 2000));
  const Shot before = settled();

  click_panel(16 * kRow + kRow / 2, kRow / 2);  // "Models"
  const std::string dialog = x_.window("^Model Import Settings$");
  ASSERT_FALSE(dialog.empty()) << context();
  const Shot d = grab(x_.display(), dialog);
  ASSERT_TRUE(d.ok()) << context();
  // Its grid of seven columns: model 1's colour list in the third, in the
  // row after the five number rows (rows of 26 pixels from 45).
  const int col = (d.width - 12) / 7;
  x_.click_in(dialog, 6 + 2 * col + col / 2, 45 + 6 * 26 + kRow / 2);
  x_.key("Down Return");  // "Black" to "Blue"
  // The file rows: the FBX model's, then model 1's, below "Show Animation
  // Axes" (the panel hidden).
  const int model1_row = 45 + 6 * 26 + 39 + 26 + 26 + kRow / 2;
  x_.click_in(dialog, d.width / 2, model1_row);
  x_.key("ctrl+a");
  x_.type(model.string());
  x_.key("Return");
  x_.click_in(dialog, d.width - 6 - d.width / 12, model1_row);  // "Import 3DS 1"
  ASSERT_TRUE(wait_until([&] { return count_of(log(), "Reading in 12 triangles from STL file " + model.string()) > 0; },
                         seconds(30)))
      << context();
  close_information();
  x_.click_in(dialog, d.width / 6, 6 + kRow / 2);  // "Apply" closes it
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Model Import Settings$").empty(); }, seconds(20))) << context();
  EXPECT_TRUE(wait_until([&] { return blue_pixels(grab(x_.display(), view_)) > blue_pixels(before) + 1000; },
                         seconds(20)))
      << "blue before " << blue_pixels(before) << ", now " << blue_pixels(grab(x_.display(), view_)) << "\n"
      << context();
  EXPECT_EQ(log().find("Could not import model"), std::string::npos) << context();
}

// "Objects", "Import Scene" with FBX support on: the scene's node tree under
// "RootNode" in "Select Nodes to Import", the camera parented to "Rig" one
// level below it.
TEST_F(WindowRigObjects, SceneImportListsTheNodeTree) {
  ASSERT_NO_FATAL_FAILURE(start_on_the_arm_rig("*FilmBox: TRUE\n"));
  const std::filesystem::path scene_file = home_ / "free_m.fbx";
  std::filesystem::copy_file(std::filesystem::path(TAVIX_SOURCE_DIR) / "sceneexchange/testdata/free_m.fbx", scene_file);
  click_panel(13 * kRow + kRow / 2, kRow / 2);  // "Objects"
  const std::string objects = x_.window("^Scene Objects Settings$");
  ASSERT_FALSE(objects.empty()) << context();
  const Shot d = grab(x_.display(), objects);
  const std::vector<std::string> before = x_.windows("^Import Scene$");
  x_.click_in(objects, d.width / 2, 32 + kRow / 2);  // "Import Scene"
  const std::string open = x_.window("^Import Scene$", before);
  ASSERT_FALSE(open.empty()) << context();
  x_.focus(open);
  x_.type(scene_file.string());
  x_.key("Return");
  ASSERT_FALSE(x_.window("^Select Nodes to Import$").empty()) << context();
  const std::string l = log();
  const std::size_t root = l.find("Node tree: RootNode\n");
  ASSERT_NE(root, std::string::npos) << context();
  for (const char* node : {"Rig\n", "CamXYZ\n", "CamYZX\n", "Roller\n", "Panner\n"}) {
    EXPECT_NE(l.find(std::string("Node tree:   ") + node, root), std::string::npos) << node << context();
  }
  const std::size_t rig = l.find("Node tree:   Rig\n", root);
  ASSERT_NE(rig, std::string::npos);
  // Depth first: the rig's child follows it, a level deeper.
  EXPECT_EQ(l.find("Node tree:     CamZXY\n", root), l.find("Node tree:", rig + 1)) << context();
  EXPECT_EQ(l.find("FBX Library Did not load properly"), std::string::npos) << context();
}

// "Setup", another "Ground Glass", Apply: through the Camera view the frame
// lines are the new format's, not the ones seen before.
TEST_F(WindowRigObjects, AnotherGroundGlassDrawsNewFrameLines) {
  ASSERT_NO_FATAL_FAILURE(start_on_the_arm_rig());
  const auto through = [&](const char* keys) {
    click_panel(27 * kRow, kRow / 2);  // "Through "
    x_.key(keys);
  };
  through("Down Return");  // Perspective to Camera
  ASSERT_TRUE(wait_until([&] { return scene_stats(grab(x_.display(), view_)).grey > 100; }, seconds(20))) << context();
  const Shot old_lines = settled();
  through("Up Return");  // back to Perspective
  (void)settled();

  click_panel(10 * kRow + kRow / 2, kRow / 2);  // "Setup"
  const std::string setup = x_.window("^Draw Rig Settings$");
  ASSERT_FALSE(setup.empty()) << context();
  const Shot d = grab(x_.display(), setup);
  // "Ground Glass": the list in the fourth row (from 45, rows of 26), its
  // list ending at three fifths of the width.
  x_.click_in(setup, 6 + d.width * 3 / 5 - 40, 45 + 3 * 26 + kRow / 2);
  x_.key("Down Down Down Return");
  x_.click_in(setup, d.width / 2, 6 + kRow / 2);  // "Apply"
  x_.click_in(setup, d.width * 9 / 10, 6 + kRow / 2);  // "Exit"
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Draw Rig Settings$").empty(); }, seconds(20))) << context();

  through("Down Return");
  EXPECT_TRUE(wait_until(
      [&] {
        const Shot now = grab(x_.display(), view_);
        return scene_stats(now).grey > 100 && changed_pixels(now, old_lines) > 500;
      },
      seconds(20)))
      << context();
}

}  // namespace
