#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/rigview/view_cameras.h"
#include "operator/rigview/view_navigation.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/storage/config_keys.h"
#include "testing/gl_offscreen.h"

namespace tavix::rigview {
namespace {

// A front view one centimetre a pixel: screen right is +x, screen up +y,
// the window 400 x 400 centred on the origin.
struct FrontView {
  int viewport[4] = {0, 0, 400, 400};
  double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double projection[16] = {1.0 / 200, 0, 0, 0, 0, 1.0 / 200, 0, 0, 0, 0, -1.0 / 1000, 0, 0, 0, 0, 1};
};

class SceneCubeDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    for (SceneCube& c : scene_cubes()) c = SceneCube{};
    storage::cg_objects_settings() = storage::CgObjectsSettings{};
  }
  void TearDown() override { SetUp(); }
  SceneCube cube_of(float width, float turn, int control) {
    SceneCube c;
    c.SetSize(width, 20, 30);
    c.SetRotation(turn, 0, 0);
    c.SetVisible(true);
    c.Select(true);
    c.SetPick(control, 200, 200, 0.5f);
    return c;
  }
  bool drag(SceneCube& c, int x, int y) { return c.Drag(x, y, v.viewport, v.modelview, v.projection); }
  FrontView v;
};

TEST_F(SceneCubeDrag, CornersResizeFromTheFaceDraggedArrowsMove) {
  struct Case {
    const char* what;
    float width;
    int control;
    int dx;
    float size_x, position_x;
    bool moving;
  };
  const Case cases[] = {
      {"corner 1 +10: moves and shrinks, the far face stays", 40, 1, 10, 30, 10, true},
      {"corner 5 +10: grows in place", 40, 5, 10, 50, 0, false},
      {"corner 5 of width 10 by -12: not below nothing", 10, 5, -12, 10, 0, false},
      {"corner 1 of width 10 by +12: past the far face, grows", 10, 1, 12, 22, 12, true},
      {"arrow x by one pixel", 40, kCubeArrowX, 1, 40, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneCube cube = cube_of(c.width, 0, c.control);
    ASSERT_TRUE(drag(cube, 200 + c.dx, 200));
    EXPECT_EQ(cube.drag_axis(), 0);
    EXPECT_EQ(cube.moving(), c.moving);
    EXPECT_NEAR(cube.size().GetX(), c.size_x, 1e-3);
    EXPECT_NEAR(cube.position().GetX(), c.position_x, 1e-3);
    EXPECT_NEAR(cube.size().GetY(), 20, 1e-6);
    EXPECT_NEAR(cube.position().GetY(), 0, 1e-6);
  }
}

TEST_F(SceneCubeDrag, EveryStepStartsFromThePressAndTheSavedValues) {
  SceneCube cube = cube_of(40, 0, 5);
  // Five pixels or less either way: no drag starts.
  EXPECT_FALSE(drag(cube, 205, 195));
  EXPECT_FALSE(cube.IsDragging());
  EXPECT_EQ(cube.size().GetX(), 40);
  // Up 20 pixels picks the vertical axis; corner 5 lies low on it, so the
  // cube moves up and its height shrinks by the same.
  ASSERT_TRUE(drag(cube, 201, 180));
  EXPECT_EQ(cube.drag_axis(), 1);
  EXPECT_TRUE(cube.moving());
  EXPECT_NEAR(cube.position().GetY(), 20, 1e-3);
  EXPECT_NEAR(cube.size().GetY(), 40, 1e-3);  // 20 - 20 is not positive: grows instead
  // A later step along x keeps the axis and starts from the saved values.
  ASSERT_TRUE(drag(cube, 240, 190));
  EXPECT_EQ(cube.drag_axis(), 1);
  EXPECT_NEAR(cube.position().GetY(), 10, 1e-3);
  EXPECT_NEAR(cube.size().GetY(), 10, 1e-3);
  EXPECT_EQ(cube.size().GetX(), 40);
  // The label, outline and body of a selected cube never drag.
  for (int control : {kCubeBody, kCubeOutline, kCubeLabel, kCubeSelectedBody}) {
    SceneCube other = cube_of(40, 0, control);
    EXPECT_FALSE(drag(other, 300, 300)) << control;
  }
}

TEST_F(SceneCubeDrag, TheRingTurnsAboutTheCentreLine) {
  SceneCube cube = cube_of(40, 0, kCubeRing);
  cube.SetPosition(5, 0, -7);
  const auto centre = [&cube] {
    const float r = cube.rotation().GetX() * 0.017453292f;
    const float hx = cube.size().GetX() / 2, hz = cube.size().GetZ() / 2;
    return std::array<float, 2>{cube.position().GetX() + hx * std::cos(r) + hz * std::sin(r),
                                cube.position().GetZ() - hx * std::sin(r) + hz * std::cos(r)};
  };
  const std::array<float, 2> before = centre();
  ASSERT_TRUE(drag(cube, 290, 200));
  EXPECT_TRUE(cube.rotating());
  EXPECT_NEAR(cube.rotation().GetX(), 90, 1e-4);
  EXPECT_NEAR(centre()[0], before[0], 1e-3);
  EXPECT_NEAR(centre()[1], before[1], 1e-3);
  // The matrices keep the turn of the drag's start until the commit.
  float x = 1, y = 0, z = 0;
  cube.ToView(x, y, z);
  EXPECT_NEAR(x, 1, 1e-6);
}

TEST_F(SceneCubeDrag, ATurnedCubeFollowsTheDragInItsOwnFrame) {
  // Turned half way round, the local x runs along the view's -x: corner 5's
  // face lies on the left, and dragging it further left grows the cube.
  SceneCube cube = cube_of(40, 180, 5);
  ASSERT_TRUE(drag(cube, 190, 200));
  EXPECT_EQ(cube.drag_axis(), 0);
  EXPECT_NEAR(cube.size().GetX(), 50, 1e-3);
  EXPECT_NEAR(cube.position().GetX(), 0, 1e-3);
  // A turn of 150 degrees (past 90): the outward drag still grows it.
  SceneCube turned = cube_of(40, 150, 5);
  float ox = 60, oy = 0, oz = 0;  // the outward direction, in the view
  turned.ToView(ox, oy, oz);
  // The front view sees x only: drag along the outward direction's x.
  ASSERT_TRUE(drag(turned, 200 + static_cast<int>(std::lround(ox)), 200));
  EXPECT_GT(turned.size().GetX(), 40);
}

TEST_F(SceneCubeDrag, TheReleaseWritesOnlyTheDraggedCube) {
  storage::CgCube untouched{1, 2, 3, 4, 5, 6, 7, 1};
  storage::cg_objects_settings().cubes = {untouched, untouched, untouched};
  std::array<SceneCube, 3>& cubes = scene_cubes();
  cubes[1] = cube_of(40, 30, kCubeArrowX + 1);
  cubes[1].SetPosition(3, 4, 5);
  CubeDragView& view = cube_drag_view();
  std::copy(std::begin(v.viewport), std::end(v.viewport), view.viewport.begin());
  std::copy(std::begin(v.modelview), std::end(v.modelview), view.modelview.begin());
  std::copy(std::begin(v.projection), std::end(v.projection), view.projection.begin());
  view.valid = true;
  cubes[0].SetPick(0, 200, 200, 0.5f);  // not picked: never drags
  cubes[2].SetPick(0, 200, 200, 0.5f);
  ASSERT_TRUE(drag_scene_cubes(200, 150));  // up 50
  EXPECT_NEAR(cubes[1].position().GetY(), 54, 1e-3);
  ASSERT_TRUE(commit_cube_drags());
  const storage::CgCube& c = storage::cg_objects_settings().cubes[1];
  EXPECT_NEAR(c.length, 30, 1e-4);   // size.z
  EXPECT_NEAR(c.width, 40, 1e-4);    // size.x
  EXPECT_NEAR(c.height, 20, 1e-4);   // size.y
  EXPECT_NEAR(c.x, -5, 1e-4);        // -position.z
  EXPECT_NEAR(c.y, -3, 1e-4);        // -position.x
  EXPECT_NEAR(c.z, 54, 1e-3);        // position.y
  EXPECT_NEAR(c.rotate_y, 30, 1e-4);
  for (std::size_t i : {0u, 2u}) {
    const storage::CgCube& u = storage::cg_objects_settings().cubes[i];
    EXPECT_EQ(u.length, 1);
    EXPECT_EQ(u.x, 4);
  }
  for (const SceneCube& cube : cubes) {
    EXPECT_FALSE(cube.IsDragging());
    EXPECT_EQ(cube.picked_control(), 0);
  }
  EXPECT_TRUE(cubes[1].selected());
  // Nothing dragging: nothing written.
  EXPECT_FALSE(commit_cube_drags());
  view = CubeDragView{};
}

// The real drawing under real picking: an offscreen context, a view down
// -z from 500 cm.
class SceneCubeGl : public SceneCubeDrag {
 protected:
  void SetUp() override {
    SceneCubeDrag::SetUp();
    storage::draw_rig_settings().near_clipping = 20;
    storage::draw_rig_settings().far_clipping = 60000;
    current_view_camera().fov = 50;
    view_aspect() = 1;
    view_eye() = Vector3(0, 0, 500);
    view_centre() = Vector3(0, 0, 0);
    view_up() = Vector3(0, 1, 0);
    rig_view_seams().draw_scene_cube = [](int cube, int base) {
      scene_cubes()[static_cast<std::size_t>(cube)].DrawNamed(base);
    };
  }
  void TearDown() override {
    reset_rig_view_seams();
    cube_drag_view() = CubeDragView{};
    SceneCubeDrag::TearDown();
  }
  // One frame's matrices as the scene sets them, the cubes drawn.
  void frame() {
    glViewport(0, 0, 200, 200);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50, 1, 20, 60000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 500, 0, 0, 0, 0, 1, 0);
    for (int i = 0; i < 3; ++i) scene_cubes()[static_cast<std::size_t>(i)].DrawNamed(i * 100);
  }
  // Where a view point falls in the window (y down).
  std::array<int, 2> window_point(float x, float y, float z) {
    const CubeDragView& v2 = cube_drag_view();
    double wx = 0, wy = 0, wz = 0;
    gluProject(x, y, z, v2.modelview.data(), v2.projection.data(), v2.viewport.data(), &wx, &wy, &wz);
    return {static_cast<int>(std::lround(wx)), 200 - static_cast<int>(std::lround(wy))};
  }
};

TEST_F(SceneCubeGl, PickedHandlesDragTheCubeAndHiddenCubesAreNotThere) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  SceneCube& c = scene_cubes()[1];
  c.SetSize(100, 60, 40);
  c.SetPosition(-50, -30, -20);
  c.SetVisible(true);
  frame();
  ASSERT_TRUE(cube_drag_view().valid);
  // An unselected cube answers with its body; picking selects it.
  EXPECT_EQ(rig_view_pick(100, 100, false), 100);
  ASSERT_TRUE(c.selected());
  EXPECT_EQ(c.picked_control(), kCubeBody);
  frame();
  // Selected: the front face's corner 8 (x high, y low, z high) is a handle.
  const std::array<int, 2> corner = window_point(50, -30, 20);
  EXPECT_EQ(rig_view_pick(corner[0], corner[1], false) - 100 - 1, 8);
  EXPECT_EQ(c.picked_control(), 8);
  // Picking ran in select mode: the frame's matrices are still the frame's.
  EXPECT_EQ(cube_drag_view().viewport[2], 200);
  // Dragged 20 pixels right, the right face follows.
  ASSERT_TRUE(drag_scene_cubes(corner[0] + 20, corner[1]));
  EXPECT_TRUE(c.resizing());
  EXPECT_FALSE(c.moving());
  EXPECT_GT(c.size().GetX(), 110);
  EXPECT_NEAR(c.position().GetX(), -50, 1e-3);
  (void)commit_cube_drags();
  EXPECT_NEAR(storage::cg_objects_settings().cubes[1].width, c.size().GetX(), 1e-4);
  // The middle of the selected cube is its body.
  frame();
  EXPECT_EQ(rig_view_pick(100, 100, false) - 101, kCubeSelectedBody);
  // Hidden, it is neither drawn nor picked.
  c.SetVisible(false);
  frame();
  EXPECT_EQ(rig_view_pick(100, 100, false), -1);
  std::array<unsigned char, 3> pixel{};
  glReadPixels(100, 100, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel[0], 255);
}

}  // namespace
}  // namespace tavix::rigview
