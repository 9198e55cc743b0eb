#include "operator/rigview/builtin_part_lists.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_sink_test_support.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "testing/gl_offscreen.h"

namespace tavix::rigview {
namespace {

using testing::RecordedFace;
using testing::RecordingSink;

struct Extent {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
};
Extent extent(const std::vector<RecordedFace>& faces, std::size_t first, std::size_t count) {
  Extent e;
  for (std::size_t f = first; f < first + count && f < faces.size(); ++f) {
    for (const auto& c : faces[f].corners) {
      for (int k = 0; k < 3; ++k) {
        e.lo[k] = std::min(e.lo[k], c[static_cast<std::size_t>(k)]);
        e.hi[k] = std::max(e.hi[k], c[static_cast<std::size_t>(k)]);
      }
    }
  }
  return e;
}

class BuiltinPartLists : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    clear_rig_view_model();
    reset_rig_view_settings_state();
    head_style() = 0;
    RigViewModel& m = rig_view_model();
    m.track_min = 0;
    m.track_max = 500;
    m.jib_length = 300;
    m.extend_max = 100;
    m.back_length = 20;
    m.kink_angle = 0.3f;
    storage::draw_rig_settings().camera_length = 25;
    storage::draw_rig_settings().camera_width = 15;
    storage::draw_rig_settings().camera_height = 15;
  }
  void TearDown() override { storage::reset_settings_state(); }
  // Faces of one build, with the matrix depth it left.
  static RecordingSink record(const std::function<void()>& build) {
    RecordingSink sink;
    ScopedDrawSink s(sink);
    build();
    return sink;
  }
};

TEST_F(BuiltinPartLists, TrackRunsPastTheTravelWithItsSleepers) {
  const RecordingSink t = record([] { build_track_section_list(1, kVariantNormal, 1); });
  EXPECT_EQ(t.depth, 0);
  ASSERT_EQ((t.faces.size() - 20 - 6) % 6, 0u);
  const std::size_t sleepers = (t.faces.size() - 26) / 6;
  ASSERT_EQ(sleepers, 10u);
  const Extent rails = extent(t.faces, 0, 20);
  EXPECT_NEAR(rails.lo[0], -50.1f, 1e-4f);
  EXPECT_NEAR(rails.hi[0], 550.1f, 1e-3f);
  EXPECT_NEAR(rails.hi[1], 15.9f, 1e-5f);
  EXPECT_NEAR(rails.hi[2], 42, 1e-5f);  // the narrow profile's outer edge
  for (std::size_t k = 0; k < sleepers; ++k) {
    const Extent s = extent(t.faces, 20 + 6 * k, 6);
    EXPECT_NEAR(s.lo[0], -20.1f + 60 * static_cast<float>(k), 1e-3f) << "sleeper " << k;
    EXPECT_NEAR(s.hi[2] - s.lo[2], 56, 1e-4f);
    EXPECT_NEAR(s.lo[1], 3.95f, 1e-5f);
  }
  EXPECT_FLOAT_EQ(wheel_offset(), 50.1f);

  // The wide profile: 46.9 / 56.5 / 60.7, sleepers 93.8 long; a deck slab
  // first when the deck height is set.
  storage::draw_rig_settings().deck_height = 12;
  const RecordingSink w = record([] { build_track_section_list(1, kVariantNormal, 0); });
  const Extent deck = extent(w.faces, 0, 6);
  EXPECT_NEAR(deck.lo[1], -12, 1e-5f);
  EXPECT_NEAR(deck.hi[1], 0, 1e-5f);
  EXPECT_NEAR(deck.hi[2] - deck.lo[2], 121.92f, 1e-3f);
  const Extent wide = extent(w.faces, 6, 20);
  EXPECT_NEAR(wide.hi[2], 60.7f, 1e-4f);
  EXPECT_NEAR(wide.lo[2], -60.7f, 1e-4f);
  EXPECT_NEAR(extent(w.faces, 26, 6).hi[2] - extent(w.faces, 26, 6).lo[2], 93.8f, 1e-3f);
  // The narrow step has no width: its top face is a line.
  const Extent narrow_step = extent(t.faces, 3, 1);
  EXPECT_FLOAT_EQ(narrow_step.lo[2], narrow_step.hi[2]);
}

TEST_F(BuiltinPartLists, CarriageWheelsSitAtTheTracksWheelOffset) {
  wheel_offset() = 0;
  (void)record([] { build_track_section_list(1, kVariantNormal, 1); });  // the loaders' order
  const RecordingSink c = record([] { build_carriage_list(1); });
  EXPECT_EQ(c.depth, 0);
  // Four blocks, 22 chassis faces, then per corner post (8), axle (8) and
  // wheel (60): the last wheel's axis at (-50.1, 21.2).
  ASSERT_EQ(c.faces.size(), 4u * 6 + 22 + 4 * (8 + 8 + 60));
  const Extent last_wheel = extent(c.faces, c.faces.size() - 60, 60);
  EXPECT_NEAR((last_wheel.lo[0] + last_wheel.hi[0]) / 2, -50.1f, 1e-3f);
  EXPECT_NEAR((last_wheel.lo[1] + last_wheel.hi[1]) / 2, 21.2f, 1e-3f);
  EXPECT_NEAR(last_wheel.lo[2], -60.7f, 1e-4f);
  EXPECT_NEAR(last_wheel.hi[2], -56.5f, 1e-4f);
  // The chassis' faces all point outwards.
  for (std::size_t f = 24; f < 46; ++f) {
    const auto& face = c.faces[f];
    float mid[3] = {0, 0, 0};
    for (const auto& p : face.corners) {
      for (int k = 0; k < 3; ++k) mid[k] += p[static_cast<std::size_t>(k)] / static_cast<float>(face.corners.size());
    }
    const float d = mid[0] * face.normal[0] + (mid[1] - 41.5f) * face.normal[1] + mid[2] * face.normal[2];
    EXPECT_GT(d, 0) << "chassis face " << f - 24;
  }
}

TEST_F(BuiltinPartLists, LiftArmCounterweightAndStrutPins) {
  struct Case {
    float counterweight_arm, back_length, kink;
    std::size_t extra_faces;  // beyond plates, blocks, hinge and pins
  };
  const float h6 = std::asin(0.6f), h4 = std::asin(0.4f);
  const Case cases[] = {
      {300, 10, h6, 0},           // counterweight arm equal to the jib: none; pins at 6 cm: no brackets
      {299, 10, h6, 12 + 6},      // shorter: two beams and two gussets
      {300, 10, h4, 8},           // pins at 4 cm, below the plate: two brackets of four faces
  };
  const std::size_t base = 6 + 6 + 4 * 6 + 4 + 2 * 60;
  for (const Case& k : cases) {
    rig_view_settings().counterweight_arm_length = k.counterweight_arm;
    rig_view_model().back_length = k.back_length;
    rig_view_model().kink_angle = k.kink;
    const RecordingSink a = record([] { build_lift_arm_list(1); });
    EXPECT_EQ(a.faces.size(), base + k.extra_faces) << k.counterweight_arm << " " << k.kink;
    EXPECT_EQ(a.depth, 0);
    // The pins are centred on the end of the back length.
    const Extent pins = extent(a.faces, a.faces.size() - 120, 120);
    EXPECT_NEAR((pins.lo[0] + pins.hi[0]) / 2, 10 * std::cos(k.kink), 1e-3f);
    EXPECT_NEAR((pins.lo[1] + pins.hi[1]) / 2, 10 * std::sin(k.kink), 1e-3f);
  }
}

TEST_F(BuiltinPartLists, CameraBodyLensAndMagazines) {
  RigViewModel& m = rig_view_model();
  // A lens front not beyond the mount: a lens 2 long from it.
  m.optical_offset = 10;
  m.camera_offset_x = 5;
  const RecordingSink c = record([] { build_camera_body_list(1, kVariantNormal); });
  EXPECT_EQ(c.depth, 0);
  const Extent lens = extent(c.faces, 0, 150);
  EXPECT_NEAR(lens.lo[0], 11, 1e-4f);
  EXPECT_NEAR(lens.hi[0], 13, 1e-4f);
  EXPECT_TRUE(c.materials.size() >= 4 && c.faces.size() == 150 + 6 + 2 * 150);
  EXPECT_EQ(storage::draw_rig_settings().camera_length, 25);

  // Head style 1 on the arm rig: Camera Length becomes optical offset - 5,
  // the body runs from 6 to the mount and one 13-thick disc sits behind.
  m.optical_offset = 40;
  m.camera_offset_x = 60;
  m.rig_type = 1;
  head_style() = 1;
  const RecordingSink h = record([] { build_camera_body_list(1, kVariantNormal); });
  EXPECT_EQ(storage::draw_rig_settings().camera_length, 35);
  ASSERT_EQ(h.faces.size(), 150u + 6 + 150);
  const Extent body = extent(h.faces, 150, 6);
  EXPECT_NEAR(body.lo[0], 6, 1e-4f);
  EXPECT_NEAR(body.hi[0], 41, 1e-4f);
  const Extent disc = extent(h.faces, 156, 150);
  EXPECT_NEAR((disc.lo[0] + disc.hi[0]) / 2, -12, 1e-3f);
  EXPECT_NEAR(disc.hi[2] - disc.lo[2], 13, 1e-4f);
}

// The head: the outer arm's plate and housing, the pan unit (which sets
// the tilt arm offset) and the tilt unit (whose head-style-1 cross bar it
// sizes), each leaving the matrix as it found it.
TEST_F(BuiltinPartLists, HeadPartsInTheLoadersOrder) {
  rig_view_model().outer_arm_length = 80;
  const RecordingSink o = record([] { build_outer_arm_list(1, kVariantNormal); });
  const Extent plate = extent(o.faces, 0, 34 * 3 + 3);
  EXPECT_NEAR(plate.hi[2] - plate.lo[2], 2.6f, 1e-5f);
  EXPECT_NEAR(plate.lo[1], -12.5f, 1e-3f);  // cut off below the chord
  EXPECT_NEAR(plate.hi[1], 23.3f, 0.05f);
  const Extent housing = extent(o.faces, 34 * 3 + 3, 150);
  EXPECT_NEAR(housing.hi[1], 5.3f, 1e-5f);
  EXPECT_NEAR(housing.lo[1], -24.2f, 1e-5f);

  rig_view_model().tilt_arm_offset = 0;
  head_style() = 1;
  const RecordingSink p = record([] { build_pan_unit_list(1, kVariantBlue); });
  EXPECT_FLOAT_EQ(rig_view_model().tilt_arm_offset, 34.6f);
  EXPECT_NEAR(extent(p.faces, 0, p.faces.size()).lo[1], 24.2f - 80 - 10.1f, 0.03f);  // the tilt boss (25 facets)
  // The pan unit has no red list: a red build takes the green row inline.
  const RecordingSink red = record([] { build_pan_unit_list(1, kVariantRed); });
  ASSERT_FALSE(red.materials.empty());
  EXPECT_EQ(red.materials[0].values[1], 0.5f);

  RecordingSink t;
  {
    ScopedDrawSink s(t);
    build_tilt_unit_list(1, kVariantNormal);
    draw_box(1, 1, 1, 0, 0, 0);  // after the list: drawn where it says
  }
  const Extent bar = extent(t.faces, 0, 6);
  EXPECT_NEAR(bar.hi[2] - bar.lo[2], 42.6f, 1e-4f);  // 34.6 + 8
  const Extent after = extent(t.faces, t.faces.size() - 6, 6);
  EXPECT_NEAR(after.lo[0], 0, 1e-5f);
  EXPECT_NEAR(after.hi[1], 1, 1e-5f);
  EXPECT_NEAR(after.hi[2], 1, 1e-5f);
  // The ring, built 34.6 below the bracket's turned frame, comes back on the
  // roll axis: about x through the tilt axis.
  const Extent ring = extent(t.faces, t.faces.size() - 6 - 175, 175);
  EXPECT_NEAR(ring.lo[0], -29.6f, 1e-4f);
  EXPECT_NEAR(ring.hi[0], -22.7f, 1e-4f);
  EXPECT_NEAR((ring.lo[2] + ring.hi[2]) / 2, 0, 0.2f);
  EXPECT_NEAR(ring.hi[2], 10.1f, 0.03f);

  // Head style 1 on a rig other than the arm: normal body and two discs.
  rig_view_model().rig_type = 3;
  rig_view_model().optical_offset = 40;
  const RecordingSink c = record([] { build_camera_body_list(1, kVariantNormal); });
  EXPECT_EQ(c.faces.size(), 150u + 6 + 2 * 150);
  EXPECT_EQ(storage::draw_rig_settings().camera_length, 25);
}

TEST_F(BuiltinPartLists, ListIdsByModelSetAndVariant) {
  EXPECT_EQ(part_list_id(PartSlot::Track, 1, kVariantRed), 2);
  EXPECT_EQ(part_list_id(PartSlot::Turret, 1, kVariantRed), 6);  // no red list: the normal one
  EXPECT_EQ(part_list_id(PartSlot::CameraBody, 1, kVariantGreen), 27);
  EXPECT_EQ(part_list_id(PartSlot::Ballscrew, 2, kVariantGreen), 62);
  EXPECT_EQ(part_list_id(PartSlot::Track, 3, kVariantNormal), 63);
  EXPECT_EQ(part_list_id(PartSlot::Ballscrew, 7, kVariantGreen), 93);
  EXPECT_EQ(part_list_id(PartSlot::Extension, 1, 9), 10);  // any other variant: the normal id

  ::tavix::testing::GlOffscreen gl(16, 16);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  const auto build_all = [](int set) {
    for (const int v : {0, 4, 1, 2}) build_track_section_list(set, v, 1);
    build_carriage_list(set);
    build_lift_arm_list(set);
    for (const int v : {0, 4, 1, 2}) build_extension_list(set, v);
    for (const int v : {0, 4, 1, 2}) build_outer_arm_list(set, v);
    for (const int v : {0, 1, 2}) build_pan_unit_list(set, v);
    for (const int v : {0, 4, 1, 2}) build_tilt_unit_list(set, v);
    for (const int v : {0, 1, 2}) build_camera_body_list(set, v);
  };
  const RecordingSink one = record([&] { build_all(1); });
  for (const int set : {2, 3}) {
    const RecordingSink other = record([&] { build_all(set); });
    ASSERT_EQ(other.faces.size(), one.faces.size());
    for (std::size_t f = 0; f < one.faces.size(); ++f) ASSERT_EQ(other.faces[f].corners, one.faces[f].corners);
    const int block = set == 2 ? 31 : 62;
    build_all(set);  // into GL, the lists recorded above now compiled
    for (const int id : {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}) {
      EXPECT_TRUE(glIsList(static_cast<GLuint>(id + block))) << "set " << set << " id " << id + block;
    }
  }
  glDeleteLists(1, 93);
}

}  // namespace
}  // namespace tavix::rigview
