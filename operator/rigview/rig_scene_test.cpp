#include "operator/rigview/rig_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/draw_sink_test_support.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "testing/gl_offscreen.h"

namespace tavix::rigview {
namespace {

using testing::RecordingSink;

// The grid's and the frame lines' grey (0.7).
bool grey(const std::array<std::uint8_t, 3>& p) { return p[0] >= 176 && p[0] <= 180 && p[1] == p[0] && p[2] == p[0]; }

TEST(RigScene, CameraViewFieldOfView) {
  struct Case {
    float focal_mm, gate_h, gate_w, aspect, degrees;
  };
  const Case cases[] = {
      {25, 0, 24.4f, 16.0f / 9, 29.36f},        // no gate height: 0.5 rad, 2.5 % wider
      {0, 13.7f, 24.4f, 16.0f / 9, 29.36f},     // no focal length
      {25, 13.7f, 24.4f, 16.0f / 9, 31.47f},    // the view a little narrower than the gate
      {25, 13.7f, 24.4f, 1, 53.33f},            // square: widened to the gate's width
      {25, 13.7f, 24.4f, 2, 31.41f},            // wider than the gate: its height sets it
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(camera_view_fov_for(c.focal_mm, c.gate_h, c.gate_w, c.aspect), c.degrees, 0.01f)
        << c.focal_mm << " mm, gate " << c.gate_w << " x " << c.gate_h << ", aspect " << c.aspect;
  }
  // Format 22 is that gate in millimetres.
  storage::draw_rig_settings().ground_glass = 22;
  const std::array<float, 2> gate = ground_glass_gate_mm();
  EXPECT_FLOAT_EQ(gate[0], 24.4f);
  EXPECT_FLOAT_EQ(gate[1], 13.7f);
  storage::draw_rig_settings().ground_glass = 0;
}

TEST(RigScene, FrustumEndsAtTheFocusPlaneOnlyInsideTheClip) {
  int asked = 0;
  auto plane = [&] {
    ++asked;
    return 400.0f;
  };
  const float far_clip = 60000, f_mm = 50;  // 5 cm
  const float at_far = far_clip / 5 * 0.85f;
  EXPECT_FLOAT_EQ(far_outline_scale(f_mm, 300, false, far_clip, plane), at_far);       // no focus control
  EXPECT_FLOAT_EQ(far_outline_scale(f_mm, 5, true, far_clip, plane), at_far);          // at f / 10
  EXPECT_FLOAT_EQ(far_outline_scale(f_mm, far_clip, true, far_clip, plane), at_far);   // at the far clip
  EXPECT_EQ(asked, 0);
  EXPECT_FLOAT_EQ(far_outline_scale(f_mm, 300, true, far_clip, plane), 400.0f / 5);
  EXPECT_EQ(asked, 1);
}

TEST(RigScene, GateOutlineDrawsOnlyThePresentFrames) {
  struct Case {
    std::array<float, 7> row;
    std::size_t rectangles;
  };
  const Case cases[] = {
      {{24.4f, 13.7f, 22.2f, 12.6f, 21.19f, 11.83f, 1}, 3},
      {{0.981f, 0.735f, 0.9f, 0.676f, 0, 0, 25.4f}, 2},  // no inner lines
      {{0.93f, 0.524f, 0, 0, 0, 0, 25.4f}, 1},           // the aperture alone
  };
  for (const Case& c : cases) {
    GateOutline g;
    g.InitScaled(c.row, c.row[6]);
    g.SetDepth(-2.5f);
    g.Scale(2);
    RecordingSink sink;
    {
      ScopedDrawSink s(sink);
      g.Draw();
    }
    ASSERT_EQ(sink.faces.size(), c.rectangles);
    // The aperture first: corners (-w/2, h/2) clockwise, in cm, scaled.
    const float w = c.row[0] * c.row[6] * 0.1f, h = c.row[1] * c.row[6] * 0.1f;
    const auto& first = sink.faces[0].corners;
    ASSERT_EQ(first.size(), 8u);
    EXPECT_NEAR(first[0][0], -w, 1e-4f);
    EXPECT_NEAR(first[0][1], h, 1e-4f);
    EXPECT_NEAR(first[0][2], -5, 1e-5f);
    EXPECT_NEAR(first[1][0], w, 1e-4f);
    // An absent frame stays all zero through depth and scale.
    if (c.rectangles < 3) {
      for (std::size_t k = 12; k < 24; ++k) EXPECT_EQ(g.v[k], 0.0f);
    }
  }
}

TEST(RigScene, OverlayTexts) {
  struct Frame {
    float frame, rate, transfer;
    int display;
    const char* text;
  };
  const Frame frames[] = {
      {1537, 25, 25, 4, "01:01:12  25 fps"},
      {1537, 25, 0, 4, "01:01:12  25 fps"},  // no transfer speed: the frame rate
      {1537, 25, 25, 0, "1537 25.00 fps"},
      {1537, 0, 0, 4, "00:00:00  00 fps"},   // no rate at all divides nothing
  };
  for (const Frame& f : frames) {
    EXPECT_EQ(frame_count_text(f.frame, f.rate, f.transfer, f.display), f.text);
  }
  for (const char* short_name : {"", "a", "ab"}) EXPECT_EQ(file_name_text(short_name), "Name file in CGI Export");
  EXPECT_EQ(file_name_text("abc"), "abc");
  EXPECT_EQ(file_name_text(std::string(300, 'n')).size(), 255u);

  std::array<float, 16> c{};
  for (std::size_t i = 0; i < 9; ++i) c[i] = static_cast<float>(i + 1) * 100;
  EXPECT_EQ(xyz_text(1, c), "X:1.000, Y:2.000, Z:3.000, X:4.000, Y:5.000, Z:6.000");
  EXPECT_EQ(xyz_text(2, c), "X:1.000, Y:2.000, Z:3.000, P:700.000, T:800.000, R:900.000");
  EXPECT_EQ(xyz_text(0, c), "");
  EXPECT_EQ(xyz_text(3, c), "");
}

// The pose the frame builds from the live camera looks along its -z at the
// target, its y the up the Camera view takes.
TEST(RigScene, CameraPoseLooksAtTheTarget) {
  const Vector3 camera = rig_to_view(300, -200, 150), target = rig_to_view(-100, 50, 20);
  ViewCamera w;
  w.SetCentre(target.GetX(), target.GetY(), target.GetZ());
  w.SetEye(camera.GetX(), camera.GetY(), camera.GetZ());
  const float az = w.azimuth * 57.295776f, el = w.elevation * 57.295776f;
  const Matrix4 m = camera_pose_matrix(camera, az, el, 0);
  Vector3 ahead(0, 0, -w.distance);
  matrix_transform_point(ahead, &m);
  EXPECT_NEAR(ahead.GetX(), target.GetX(), 1e-2f);
  EXPECT_NEAR(ahead.GetY(), target.GetY(), 1e-2f);
  EXPECT_NEAR(ahead.GetZ(), target.GetZ(), 1e-2f);
  // Level camera: up stays up without roll, turns towards -x by a roll of 90.
  const Vector3 up = camera_view_up(0, 0, 0), rolled = camera_view_up(0, 0, 90);
  EXPECT_NEAR(up.GetY(), 1, 1e-6f);
  EXPECT_NEAR(rolled.GetX(), -1, 1e-6f);
  EXPECT_NEAR(rolled.GetY(), 0, 1e-6f);
}

// A whole frame into an offscreen context: the grey floor grid and the
// black frustum are on the picture; the Camera view adds the ground-glass
// frame lines in grey and drops the arrows.
class RigSceneFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    setup::reset_kinematics();
    reset_rig_view_settings();
    reset_rig_view_seams();
    rig_view_panel_state().view_type = 0;
    rig_view_carts() = {};
    // A camera 2 m up at rig x = -3 m looking at the origin.
    rig_view_carts()[0] = -300;
    rig_view_carts()[2] = 200;
    for (ViewCamera& c : view_cameras()) c = ViewCamera(Vector3(0, 1, 0), -0.43633235f, -2.4434612f, 750);
    view_cameras()[0].fov = 50;
    current_camera() = 0;
    view_aspect() = 1;
  }
  void TearDown() override {
    storage::reset_settings_state();
    reset_rig_view_seams();
    // The Camera view chosen here would follow the next test.
    rig_view_panel_state().view_type = 0;
    current_camera() = 0;
  }
  struct Counts {
    int grey = 0, black = 0, red = 0;
  };
  static Counts count(const std::vector<std::array<std::uint8_t, 3>>& px) {
    Counts n;
    for (const auto& p : px) {
      if (grey(p)) ++n.grey;
      if (p[0] < 40 && p[1] < 40 && p[2] < 40) ++n.black;
      if (p[0] > 150 && p[1] < 60 && p[2] < 60) ++n.red;
    }
    return n;
  }
};

TEST_F(RigSceneFrame, PerspectiveShowsGridFrustumAndArrows) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  glViewport(0, 0, 200, 200);
  glClearColor(1, 1, 1, 0);
  int rig_drawn = 0;
  rig_view_seams().draw_rig = [&] { ++rig_drawn; };
  draw_rig_scene(200, 200);
  const Counts n = count(gl.pixels());
  EXPECT_EQ(rig_drawn, 1);
  EXPECT_GT(n.grey, 300);    // ten grid lines and the arrow
  EXPECT_GT(n.black, 1000);  // the border (796) and the frustum's edges
  EXPECT_GT(n.red, 5);       // the camera's red arrow

  storage::draw_rig_settings().show_frustum = 0;
  draw_rig_scene(200, 200);
  EXPECT_LT(count(gl.pixels()).black, n.black);
}

TEST_F(RigSceneFrame, CameraViewLooksThroughTheGroundGlass) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  glViewport(0, 0, 200, 200);
  glClearColor(1, 1, 1, 0);
  storage::draw_rig_settings().ground_glass = 0;
  rig_view_settings().ground_glass_marks = {0.981f, 0.735f, 0.9f, 0.676f, 0.8f, 0.6f, 25.4f};
  ASSERT_EQ(select_view_type(kViewCamera), 0);
  EXPECT_EQ(current_camera(), kViewCamera);
  // The camera view took the live camera: 300 cm back along the rig's x.
  EXPECT_NEAR(view_cameras()[kViewCamera].distance, std::sqrt(300.0f * 300 + 200 * 200), 1e-2f);
  draw_rig_scene(200, 200);
  const Counts n = count(gl.pixels());
  EXPECT_EQ(n.red, 0);  // no arrows through the camera itself
  // The frame lines: grey rectangles near the picture's edge besides the grid.
  const auto px = gl.pixels();
  int grey_on_middle_row = 0;
  for (int x = 0; x < 200; ++x) {
    const auto& p = px[static_cast<std::size_t>(100 * 200 + x)];
    if (grey(p)) ++grey_on_middle_row;
  }
  EXPECT_GE(grey_on_middle_row, 4);  // inner and outer frames, left and right
  EXPECT_GT(n.black, 700);           // the aperture just inside the border
}

// With no live camera the camera stands on its target: the Camera view
// still looks (straight down) through its ground glass.
TEST_F(RigSceneFrame, CameraOnItsTargetStillShowsTheGroundGlass) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  glViewport(0, 0, 200, 200);
  glClearColor(1, 1, 1, 0);
  rig_view_carts() = {};
  rig_view_settings().ground_glass_marks = {0.981f, 0.735f, 0.9f, 0.676f, 0.8f, 0.6f, 25.4f};
  (void)select_view_type(kViewCamera);
  draw_rig_scene(200, 200);
  EXPECT_GT(count(gl.pixels()).grey, 300);
  EXPECT_LT(view_eye().GetY() - view_centre().GetY(), 1.01f);
  EXPECT_GT(view_eye().GetY() - view_centre().GetY(), 0.99f);
}

TEST_F(RigSceneFrame, ZeroFocalLengthBecomes25) {
  ::tavix::testing::GlOffscreen gl(64, 64);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  rig_view_model().focal_length = 0;
  draw_rig_scene(64, 64);
  EXPECT_EQ(rig_view_model().focal_length, 25.0f);
}

}  // namespace
}  // namespace tavix::rigview
