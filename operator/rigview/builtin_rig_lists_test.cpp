// The turret and lift ballscrew of the built-in arm rig, and the lists of
// the hexapod, the orthogonal rig and the playing fields, as recorded
// through the draw sink.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "operator/rigview/builtin_part_lists.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_sink_test_support.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/coded_part_lists.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::rigview {
namespace {

using testing::RecordedFace;
using testing::RecordingSink;

class BuiltinRigLists : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    clear_rig_view_model();
    reset_rig_view_settings_state();
    setup::reset_mvirudava_state();
    RigViewModel& m = rig_view_model();
    m.outer_arm_top = 151.1f;
    m.lift_pivot_offset = 30;
    m.lift_constant = 40;
    m.rail_radius = 20;
    m.lift_min = 10;
    m.lift_max = 60;
    m.lift_zero = 30;
  }
  // The draw-rig values set here (deck height, head sizes) do not reach
  // other tests.
  void TearDown() override {
    storage::draw_rig_settings() = storage::DrawRigSettings{};
    setup::reset_mvirudava_state();
    storage::reset_settings_state();
  }
  template <class F>
  RecordingSink record(F&& build) {
    RecordingSink s;
    ScopedDrawSink in(s);
    build();
    return s;
  }
};

std::size_t count_mode(const std::vector<RecordedFace>& faces, GLenum mode, std::size_t corners) {
  std::size_t n = 0;
  for (const RecordedFace& f : faces) n += f.mode == mode && f.corners.size() == corners ? 1 : 0;
  return n;
}

// Whether a face has a corner at (x, y).
bool has_corner(const RecordedFace& f, float x, float y) {
  for (const auto& c : f.corners) {
    if (std::fabs(c[0] - x) < 1e-3f && std::fabs(c[1] - y) < 1e-3f) return true;
  }
  return false;
}

TEST_F(BuiltinRigLists, TurretFacesInOrder) {
  const RecordingSink s = record([] { build_turret_list(1, kVariantNormal); });
  const auto& f = s.list_faces(6);
  ASSERT_EQ(f.size(), 424u);
  EXPECT_EQ(count_mode(f, GL_POLYGON, 4), 418u);
  EXPECT_EQ(count_mode(f, GL_TRIANGLES, 3), 6u);
  // Body: front wall at k = 0 from the roof (H - 17.1 - 0.82948 x at x =
  // 49.7) down to 50.8, facing +x.
  EXPECT_NEAR(f[0].corners[0][0], 49.7f, 1e-4f);
  EXPECT_NEAR(f[0].corners[0][1], 151.1f - 17.1f - 0.82948f * 49.7f, 1e-3f);
  EXPECT_NEAR(f[0].corners[1][1], 50.8f, 1e-4f);
  // Both walls of every pair face out of the cylinder.
  for (int k = 0; k < 125; ++k) {
    const float a = (static_cast<float>(k) + 0.5f) * 2 * 3.1415927f / 250;
    const auto& wm = f[static_cast<std::size_t>(3 * k)].normal;
    const auto& wp = f[static_cast<std::size_t>(3 * k + 1)].normal;
    EXPECT_GT(wm[0] * std::cos(a) - wm[2] * std::sin(a), 0.9f) << k;
    EXPECT_GT(wp[0] * std::cos(a) + wp[2] * std::sin(a), 0.9f) << k;
  }
  // The roof strips face up; the last (k = 124) starts with two corners
  // that meet at 180 degrees: its normal is zero.
  EXPECT_GT(f[2].normal[1], 0.5f);
  EXPECT_GT(f[3 * 100 + 2].normal[1], 0.5f);
  const RecordedFace& last = f[3 * 124 + 2];
  EXPECT_EQ(last.normal, (testing::Point{0, 0, 0}));
  // The flat middle range: H - 7.3.
  EXPECT_NEAR(f[3 * 80].corners[0][1], 151.1f - 7.3f, 1e-3f);
  // Wedge: two end triangles with the apex on the lift pivot.
  EXPECT_EQ(f[375].mode, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(f[376].mode, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_NEAR(f[375].corners[0][0], 30, 1e-4f);
  EXPECT_NEAR(f[375].corners[0][1], 151.1f, 1e-4f);
  // Ballscrew mount ridges: apex on P = (Lp + R, H - C).
  EXPECT_EQ(f[410].mode, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_TRUE(has_corner(f[410], 50, 111.1f));
  // Material blocks: variant, mid grey, variant.
  ASSERT_EQ(s.lists.at(6).materials.size(), 12u);
  EXPECT_FLOAT_EQ(s.lists.at(6).materials[0].values[0], 0);
  EXPECT_FLOAT_EQ(s.lists.at(6).materials[4].values[0], 0.2f);
  EXPECT_FLOAT_EQ(s.lists.at(6).materials[8].values[0], 0);
}

TEST_F(BuiltinRigLists, TurretAndBallscrewIdsAndColours) {
  // Variant 4 has no turret list: it makes list 6 green.
  RecordingSink red = record([] { build_turret_list(1, kVariantRed); });
  EXPECT_EQ(red.compiled, std::vector<int>{6});
  EXPECT_EQ(red.lists.at(6).materials[0].values, (std::array<float, 4>{0, 0.5f, 0, 0}));
  RecordingSink sets = record([] {
    for (const int set : {2, 3}) {
      for (const int v : {0, 1, 2}) build_turret_list(set, v);
      for (const int v : {0, 4, 1, 2}) build_lift_ballscrew_list(set, v);
    }
  });
  EXPECT_EQ(sets.compiled, (std::vector<int>{37, 38, 39, 59, 60, 61, 62, 68, 69, 70, 90, 91, 92, 93}));
  EXPECT_EQ(sets.list_faces(69).size(), 424u);
  EXPECT_EQ(sets.lists.at(60).materials[0].values, (std::array<float, 4>{0.5f, 0, 0, 0}));  // red
  EXPECT_EQ(sets.lists.at(61).materials[0].values, (std::array<float, 4>{0, 0, 0.5f, 0}));  // blue
  RecordingSink other = record([] { build_lift_ballscrew_list(1, 9); });
  EXPECT_EQ(other.compiled, std::vector<int>{28});
  EXPECT_EQ(other.lists.at(28).materials[0].values, (std::array<float, 4>{0, 0.5f, 0, 0}));
}

TEST_F(BuiltinRigLists, BallscrewPlatesOverTheLiftTravel) {
  RecordingSink s = record([] { build_lift_ballscrew_list(1, kVariantNormal); });
  const auto& f = s.list_faces(28);
  ASSERT_EQ(f.size(), 42u);
  EXPECT_EQ(count_mode(f, GL_POLYGON, 4), 34u);
  EXPECT_EQ(count_mode(f, GL_TRIANGLES, 3), 8u);
  // The +z plate first; its end at Lmax + 6.3; the slot walls at Lmin - 2.3
  // and Lmax + 2.3 face into the slot.
  for (const auto& c : f[1].corners) EXPECT_NEAR(c[1], 66.3f, 1e-4f);
  for (const auto& c : f[2].corners) EXPECT_NEAR(c[2], 43.9f, 1e-4f);
  EXPECT_GT(f[12].normal[1], 0.99f);  // slot bottom faces up
  EXPECT_LT(f[14].normal[1], -0.99f);  // slot top faces down
  // Zero marks at the lift zero, 0.5 outside the plate, facing out.
  EXPECT_TRUE(has_corner(f[19], -3, 30));
  EXPECT_TRUE(has_corner(f[20], 3, 30));
  for (const auto& c : f[19].corners) EXPECT_NEAR(c[2], 44.4f, 1e-4f);
  EXPECT_GT(f[19].normal[2], 0.99f);
  for (const auto& c : f[40].corners) EXPECT_NEAR(c[2], -44.4f, 1e-4f);
  EXPECT_LT(f[40].normal[2], -0.99f);
  // Every face of the nominal plate faces away from the solid's middle
  // along its own axis: no face has a zero normal.
  for (const RecordedFace& face : f) {
    const float n = std::fabs(face.normal[0]) + std::fabs(face.normal[1]) + std::fabs(face.normal[2]);
    EXPECT_GT(n, 0.9f);
  }

  // No lift axis: the bar ends at 6.3 and the slot runs from -2.3 to 2.3.
  rig_view_model().lift_min = rig_view_model().lift_max = 0;
  RecordingSink none = record([] { build_lift_ballscrew_list(1, kVariantNormal); });
  for (const auto& c : none.list_faces(28)[1].corners) EXPECT_NEAR(c[1], 6.3f, 1e-4f);
}

TEST_F(BuiltinRigLists, OrthogonalRigHeights) {
  RigViewModel& m = rig_view_model();
  m.arm_pivot_height = 200;
  m.lift_max = 100;
  rail_height() = 15.9f;
  RecordingSink s = record([] {
    build_orthogonal_carriage_list(1);
    build_lift_column_list(1, kVariantNormal);
  });
  EXPECT_EQ(m.ortho_carriage_height, 31);
  EXPECT_EQ(m.ortho_column_height, 269);
  EXPECT_EQ(s.compiled, (std::vector<int>{5, 20}));
  // A carriage top of 16: a 284 column.
  m.ortho_carriage_height = 16;
  RecordingSink c = record([] { build_lift_column_list(1, kVariantGreen); });
  EXPECT_EQ(m.ortho_column_height, 284);
  float top = -1e9f;
  for (const RecordedFace& f : c.list_faces(23)) {
    for (const auto& p : f.corners) top = std::max(top, p[1]);
  }
  EXPECT_FLOAT_EQ(top, 284);
  // Model sets are not read: set 3 compiles the same ids.
  RecordingSink set3 = record([] { build_pan_yoke_list(3, kVariantBlue); });
  EXPECT_EQ(set3.compiled, std::vector<int>{253});
}

TEST_F(BuiltinRigLists, SwanTwoYokeHangsUpsideDown) {
  storage::draw_rig_settings().head_height = 40;
  storage::draw_rig_settings().tilt_to_side = 20;
  swan_orientation() = 1;
  RecordingSink up = record([] { build_pan_yoke_list(1, kVariantNormal); });
  swan_orientation() = 2;
  RecordingSink hung = record([] { build_pan_yoke_list(1, kVariantNormal); });
  const auto& a = up.list_faces(251);
  const auto& b = hung.list_faces(251);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t k = 0; k < a[i].corners.size(); ++k) {
      const auto& p = a[i].corners[k];
      const auto& q = b[i].corners[k];
      EXPECT_NEAR(q[0], -p[0], 1e-3f);
      EXPECT_NEAR(q[1], 80 - p[1], 1e-3f);
      EXPECT_NEAR(q[2], p[2], 1e-3f);
    }
  }
  EXPECT_EQ(hung.depth, 0);
}

TEST_F(BuiltinRigLists, HexapodDeckAndStruts) {
  RigViewModel& m = rig_view_model();
  m.base_height = 8;
  m.hexapod_strut_length_at_zero = 100;
  m.strut_max[0] = 30;
  m.strut_max[1] = 80;
  for (std::size_t j = 0; j < 6; ++j) {
    const float a = static_cast<float>(j) * 1.0472f;
    m.hexapod_base_joints[j] = {50 * std::cos(a), 50 * std::sin(a), 0};
  }
  rig_view_settings().deck_height() = 0;
  RecordingSink flat = record([] { build_hexapod_base_list(); });
  rig_view_settings().deck_height() = 30;
  RecordingSink deck = record([] { build_hexapod_base_list(); });
  ASSERT_EQ(deck.list_faces(1).size(), flat.list_faces(1).size() + 6);
  float low = 1e9f;
  for (std::size_t i = 0; i < 6; ++i) {
    for (const auto& p : deck.list_faces(1)[i].corners) low = std::min(low, p[1]);
  }
  EXPECT_FLOAT_EQ(low, -30);
  // The rod's length: half the strut at zero and strut 1's maximum, for
  // every strut and variant.
  RecordingSink rods = record([] {
    for (const int v : {0, 4, 1, 2}) build_strut_rod_list(1, v);
  });
  EXPECT_EQ(rods.compiled, (std::vector<int>{7, 7, 7, 7}));
  float far = 0;
  for (const RecordedFace& f : rods.list_faces(7)) {
    for (const auto& p : f.corners) far = std::max(far, p[2]);
  }
  EXPECT_NEAR(far, 80, 1e-3f);
}

TEST_F(BuiltinRigLists, PlayingFields) {
  setup::MvirudavaData& d = setup::mvirudava_data();
  d.straight_length = 50;
  d.track_width = 30;
  d.curve_radius = 10;
  d.path_width = 2;
  RecordingSink race = record([] { EXPECT_TRUE(build_playing_field_list(6)); });
  const auto& f = race.list_faces(300);
  ASSERT_EQ(f.size(), 6u + 12u + 40u);  // slab, two straights, two bands of 20
  for (std::size_t i = 18; i < f.size(); ++i) {
    EXPECT_EQ(f[i].corners.size(), 4u);
    EXPECT_EQ(f[i].normal, (testing::Point{0, 1, 0}));
  }
  // The far band's first polygon starts at phi = 0 on the inner edge: the
  // distance W/2 (|cos 0| = 1) from the end's centre.
  EXPECT_NEAR(f[18].corners[0][0], 1500 + 1500, 1e-2f);
  EXPECT_NEAR(f[18].corners[0][2], 5000, 1e-2f);
  EXPECT_EQ(race.depth, 0);

  RecordingSink tennis = record([] { EXPECT_TRUE(build_playing_field_list(2)); });
  const auto& t = tennis.list_faces(300);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().mode, static_cast<GLenum>(GL_LINES));
  EXPECT_EQ(t.back().corners.size(), 2u * 131u);
  EXPECT_EQ(tennis.depth, 0);

  for (const int none : {0, 3, 5}) {
    RecordingSink s = record([&] { EXPECT_FALSE(build_playing_field_list(none)); });
    EXPECT_TRUE(s.compiled.empty()) << none;
  }
  RecordingSink soccer = record([] { EXPECT_TRUE(build_playing_field_list(1)); });
  EXPECT_EQ(soccer.compiled, std::vector<int>{300});
  RecordingSink baseball = record([] { EXPECT_TRUE(build_playing_field_list(4)); });
  EXPECT_EQ(baseball.compiled, std::vector<int>{300});
  EXPECT_EQ(baseball.depth, 0);
}

}  // namespace
}  // namespace tavix::rigview
