#include "operator/rigview/view_navigation.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/widget_links.h"
#include "testing/gl_offscreen.h"
#include "testing/seeded_random.h"

namespace tavix::rigview {
namespace {

constexpr float kPi = 3.1415927f;

class LogLines : public LogSink {
 public:
  LogLines() : previous_(set_log_sink(this)) {}
  ~LogLines() override { set_log_sink(previous_); }
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;

 private:
  LogSink* previous_;
};

class ViewNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    setup::reset_kinematics();
    reset_rig_view_seams();
    rig_view_panel_state().view_type = kViewPerspective;
    for (ViewCamera& c : view_cameras()) c = ViewCamera(Vector3(0, 1, 0), -0.43633235f, -2.4434612f, 550);
    current_camera() = 0;
    for (SceneCube& c : scene_cubes()) {
      c.Select(false);
      c.SetPick(-1, 0, 0, 0);
    }
    view.client_width = 640;
    view.client_height = 480;
  }
  void TearDown() override {
    widgets::reset_widget_links();
    reset_rig_view_seams();
    setup::reset_kinematics();
    rig_view_panel_state().view_type = 0;
  }
  ViewCamera& cam() { return current_view_camera(); }
  CDrawRig view;  // never made: the handlers alone
};

TEST_F(ViewNavigation, SetEyeIsTheInverseOfEyePosition) {
  SCOPED_TRACE(::tavix::testing::seed_trace());
  std::mt19937_64 rng = ::tavix::testing::seeded_rng();
  std::uniform_real_distribution<float> near(-500, 500), far(-2000, 2000);
  for (int i = 0; i < 200; ++i) {
    ViewCamera c;
    c.SetCentre(near(rng), near(rng), near(rng));
    const Vector3 eye(far(rng), far(rng), far(rng));
    c.SetEye(eye.GetX(), eye.GetY(), eye.GetZ());
    const Vector3 back = c.EyePosition();
    EXPECT_NEAR(back.GetX(), eye.GetX(), 0.05f);
    EXPECT_NEAR(back.GetY(), eye.GetY(), 0.05f);
    EXPECT_NEAR(back.GetZ(), eye.GetZ(), 0.05f);
  }
  // Under 0.1 cm off the vertical: straight down, whatever the heading.
  ViewCamera c;
  c.SetEye(0.05f, 300, -0.05f);
  EXPECT_FLOAT_EQ(c.elevation, -kPi / 2);
  EXPECT_FLOAT_EQ(c.azimuth, kPi / 2);
  EXPECT_NEAR(c.distance, 300, 1e-3f);
}

TEST_F(ViewNavigation, OnePixelPansOneCentimetreAtAnyDistance) {
  struct Case {
    float azimuth, elevation, distance;
  };
  for (const Case& k : {Case{0, 0, 10}, Case{-2.44f, -0.44f, 550}, Case{1.2f, 1.0f, 60000}, Case{3, -1.57f, 1}}) {
    ViewCamera c(Vector3(10, 20, 30), k.elevation, k.azimuth, k.distance);
    c.Pan(1, 0);
    Vector3 moved = c.centre;
    moved -= Vector3(10, 20, 30);
    EXPECT_NEAR(std::sqrt(moved.GetX() * moved.GetX() + moved.GetY() * moved.GetY() + moved.GetZ() * moved.GetZ()), 1,
                1e-4f);
    // Along the camera's own x: square to its line of sight.
    const Vector3 eye = c.EyePosition();
    Vector3 sight = c.centre;
    sight -= eye;
    EXPECT_NEAR(moved.GetX() * sight.GetX() + moved.GetY() * sight.GetY() + moved.GetZ() * sight.GetZ(), 0,
                1e-2f * k.distance);
  }
}

TEST_F(ViewNavigation, OrbitOnlyInPerspectiveNeverBelowStraightDown) {
  view.OnLButtonDown(100, 100, ui::kModAlt);  // Alt: no pick
  view.OnMouseMove(420, 100, true, false, false);  // half the width
  EXPECT_NEAR(cam().azimuth, -2.4434612f - kPi, 1e-5f);
  view.OnMouseMove(420, 220, true, false, false);  // a quarter of the height down
  EXPECT_NEAR(cam().elevation, -0.43633235f - kPi / 4, 1e-5f);
  view.OnMouseMove(420, 700, true, false, false);  // would pass -pi/2: held
  EXPECT_NEAR(cam().elevation, -0.43633235f - kPi / 4, 1e-5f);
  view.OnMouseMove(420, 100, true, false, false);  // back up: no bound that way
  EXPECT_GT(cam().elevation, -0.43633235f);

  rig_view_panel_state().view_type = kViewTop;
  current_camera() = kViewTop;
  const ViewCamera before = cam();
  view.OnLButtonDown(100, 100, ui::kModAlt);
  view.OnMouseMove(420, 300, true, false, false);
  EXPECT_EQ(cam().azimuth, before.azimuth);
  EXPECT_EQ(cam().elevation, before.elevation);
  // Without Alt at the press the same drag is a cube drag, not navigation.
  rig_view_panel_state().view_type = kViewPerspective;
  current_camera() = 0;
  const float az = cam().azimuth;
  int drags = 0;
  rig_view_seams().drag_scene_cubes = [&](int, int) { return ++drags, false; };
  view.OnLButtonDown(100, 100, 0);
  view.OnMouseMove(420, 100, true, false, false);
  EXPECT_EQ(cam().azimuth, az);
  EXPECT_EQ(drags, 1);
}

TEST_F(ViewNavigation, WheelAndZoomDragKeepACentimetre) {
  view.OnMouseWheel(120);
  EXPECT_NEAR(cam().distance, 605, 1e-3f);
  view.OnMouseWheel(-120);
  EXPECT_NEAR(cam().distance, 550 * 0.99f, 1e-3f);  // +10 %, then -10 %
  view.OnMouseWheel(-1200);
  EXPECT_EQ(cam().distance, 1.0f);  // not 0, from which nothing zooms out
  view.OnMouseWheel(-5000);
  EXPECT_EQ(cam().distance, 1.0f);
  view.OnMouseWheel(11);  // under a step: nothing
  EXPECT_EQ(cam().distance, 1.0f);

  cam().distance = 500;
  view.OnRButtonDown(10, 10, ui::kModAlt);
  view.OnMouseMove(40, 40, false, false, true);
  EXPECT_NEAR(cam().distance, 2000, 1e-2f);  // sqrt(1600 / 100)
  view.OnMouseMove(10, 10, false, false, true);
  EXPECT_NEAR(cam().distance, 500, 1e-3f);  // back at the press
  view.OnMouseMove(-5, 40, false, false, true);  // above-left of the window: kept
  EXPECT_NEAR(cam().distance, 500, 1e-3f);
  view.OnMouseMove(1, 0, false, false, true);  // on the top edge: kept
  EXPECT_NEAR(cam().distance, 500, 1e-3f);
  // Left and middle together zoom as the right button does.
  view.OnLButtonDown(10, 10, ui::kModAlt);
  view.OnMouseMove(20, 20, true, true, false);
  EXPECT_NEAR(cam().distance, 1000, 1e-2f);
  // A press at the window's edge gives nothing to scale by.
  view.OnRButtonDown(0, 50, ui::kModAlt);
  view.OnMouseMove(300, 300, false, false, true);
  EXPECT_NEAR(cam().distance, 1000, 1e-2f);
}

TEST_F(ViewNavigation, MiddleDragPansTheCurrentCamera) {
  rig_view_panel_state().view_type = kViewFront;
  current_camera() = kViewFront;
  cam().SetView(kPi, 0, 600);  // looking along +z: its x is the view's -x
  cam().SetCentre(0, 0, 0);
  view.OnMButtonDown(100, 100, ui::kModAlt);
  view.OnMouseMove(110, 95, false, true, false);  // right 10, up 5
  EXPECT_NEAR(cam().centre.GetX(), 10, 1e-4f);  // the scene follows the cursor
  EXPECT_NEAR(cam().centre.GetY(), -5, 1e-4f);
  EXPECT_NEAR(cam().centre.GetZ(), 0, 1e-4f);
}

TEST_F(ViewNavigation, DoubleClickPresets) {
  LogLines log;
  // Right: home, whatever the rig type (the first build used 750 for arms).
  setup::rig_active().set_i32(rig::kModel, 1);
  cam().SetView(0.3f, 0.2f, 80);
  cam().SetCentre(5, 6, 7);
  view.OnRButtonDblClk();
  EXPECT_FLOAT_EQ(cam().azimuth, -2.4434612f);
  EXPECT_FLOAT_EQ(cam().elevation, -0.43633235f);
  EXPECT_FLOAT_EQ(cam().distance, 550);
  EXPECT_EQ(cam().centre, Vector3(0, 0, 0));

  // A several-heads rig over a Baseball field looks down on the field.
  setup::rig_active().set_i32(rig::kModel, 9);
  setup::rig_active().set_i32(1048 / 4, 4);
  setup::rig_active().set_f32(1052 / 4, 30);                  // heading, degrees
  setup::rig_active().set_f32(388 / 4, 2);                    // field x, m
  setup::rig_active().set_f32(388 / 4 + 1, -1);               // field y, m
  view.OnRButtonDblClk();
  EXPECT_FLOAT_EQ(cam().distance, 6096);
  EXPECT_NEAR(cam().elevation * 180 / kPi, -85, 1e-4f);
  EXPECT_NEAR(cam().azimuth, 120 * 0.017453292f, 1e-6f);
  EXPECT_EQ(cam().centre, Vector3(100, 0, -200));

  // Left in Camera: the numbers logged, the camera left alone.
  rig_view_panel_state().view_type = kViewCamera;
  current_camera() = kViewCamera;
  cam().fov = 31.5f;
  cam().SetView(1, 0.5f, 420);
  const ViewCamera before = cam();
  view.OnLButtonDblClk();
  EXPECT_EQ(cam().azimuth, before.azimuth);
  EXPECT_EQ(cam().distance, before.distance);
  EXPECT_EQ(cam().centre, before.centre);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), "Rig fov 31.500, dist 420.000\n");

  // Left in Top: the fixed preset, a hair off straight down.
  rig_view_panel_state().view_type = kViewTop;
  current_camera() = kViewTop;
  view.OnLButtonDblClk();
  EXPECT_FLOAT_EQ(cam().elevation, -1.5706964f);
  EXPECT_FLOAT_EQ(cam().distance, 600);
}

TEST_F(ViewNavigation, LosingFocusClearsEveryJog) {
  std::vector<std::string> sent;
  widgets::widget_links().ctl_move_axis = [&](int dir, int axis) {
    sent.push_back(std::to_string(dir) + " " + std::to_string(axis));
    return 0;
  };
  view.OnKillFocus();
  EXPECT_EQ(sent, std::vector<std::string>{"-1 0"});
}

TEST(ViewPicking, HitRecordsReadSafely) {
  // Two records tie at the smallest depth: the first wins.
  const std::uint32_t tie[] = {1, 1000, 5000, 200, 1, 500, 900, 100, 1, 500, 600, 0};
  PickHit h = nearest_pick_hit(tie, 12, 3);
  EXPECT_EQ(h.name, 100);
  EXPECT_NEAR(h.depth, 500.0 / 4294967296.0, 1e-12);
  // A count past the buffer's words ends the reading, never reads past.
  const std::uint32_t cut[] = {1, 10, 20, 7, 9, 1, 2};
  EXPECT_EQ(nearest_pick_hit(cut, 7, 2).name, 7);
  EXPECT_EQ(nearest_pick_hit(cut, 7, 0).name, -1);
}

// Test cubes drawn under names, picked in an offscreen context looking
// down -z from 500 cm: a cube's body under its base, and when selected the
// 15 named pieces of a selected cube.
class ViewPickingGl : public ViewNavigation {
 protected:
  void SetUp() override {
    ViewNavigation::SetUp();
    storage::draw_rig_settings().near_clipping = 20;
    storage::draw_rig_settings().far_clipping = 60000;
    cam().fov = 50;
    view_aspect() = 1;
    view_eye() = Vector3(0, 0, 500);
    view_centre() = Vector3(0, 0, 0);
    view_up() = Vector3(0, 1, 0);
    rig_view_seams().draw_scene_cube = [this](int cube, int base) {
      auto it = at.find(cube);
      if (it == at.end()) return;
      const float z = it->second;
      if (!scene_cubes()[static_cast<std::size_t>(cube)].selected()) {
        draw_box(40, 40, 40, -20, -20, z - 20);
        return;
      }
      for (int k = 0; k < 15; ++k) {
        glLoadName(static_cast<GLuint>(base + 1 + k));
        draw_box(40, 40, 2, -20, -20, z - 20 + 2.5f * static_cast<float>(k));
      }
    };
  }
  std::map<int, float> at;  // cube -> z of its centre
};

TEST_F(ViewPickingGl, NearestCubeWinsTiesGoFirstEmptyDeselects) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  glViewport(0, 0, 200, 200);
  at = {{0, -50}, {1, 50}};
  view.OnLButtonDown(100, 100, 0);
  EXPECT_FALSE(scene_cubes()[0].selected());
  ASSERT_TRUE(scene_cubes()[1].selected());
  EXPECT_EQ(scene_cubes()[1].picked_control(), -1);  // the body of an unselected cube
  EXPECT_EQ(scene_cubes()[1].press_x(), 100);
  EXPECT_GT(scene_cubes()[1].pick_depth(), 0.0f);

  // Selected now: its 15 pieces answer; the nearest is the last (control 14).
  EXPECT_EQ(rig_view_pick(100, 100, false), 115);
  EXPECT_EQ(scene_cubes()[1].picked_control(), 14);

  // An empty click keeps the selection with Ctrl, clears it without.
  EXPECT_EQ(rig_view_pick(5, 5, true), -1);
  EXPECT_TRUE(scene_cubes()[1].selected());
  view.OnLButtonDown(5, 5, 0);
  EXPECT_FALSE(scene_cubes()[1].selected());

  // Alt + left navigates: nothing picked.
  view.OnLButtonDown(100, 100, ui::kModAlt);
  EXPECT_FALSE(scene_cubes()[1].selected());

  // Two cubes at the same place: the first record wins.
  at = {{0, 0}, {2, 0}};
  EXPECT_EQ(rig_view_pick(100, 100, false), 0);
}

TEST_F(ViewPickingGl, ThreeSelectedCubesOverTheCursorStillPick) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  glViewport(0, 0, 200, 200);
  at = {{0, -100}, {1, 100}, {2, 0}};
  for (SceneCube& c : scene_cubes()) c.Select(true);
  // 45 hits under the cursor: far more than five records.
  EXPECT_EQ(rig_view_pick(100, 100, true), 115);
  EXPECT_EQ(scene_cubes()[1].picked_control(), 14);
}

}  // namespace
}  // namespace tavix::rigview
