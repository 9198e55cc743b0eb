#include "operator/moveengine/move_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/le_bytes.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "root/curves/kinematics.h"

namespace tavix::engine {
namespace {

// A rig whose camera stands at axes 0, 1 and 2 (kinematic units) and whose
// target sits the target distance further along x; pan is axis 3.
int xyz_forward(std::span<const float> axes, float td, float, root::CartPose& out, Rigdata&, const Lensdata&) {
  out[0] = axes[0];
  out[1] = axes[1];
  out[2] = axes[2];
  out[3] = axes[0] + td;
  out[4] = axes[1];
  out[5] = axes[2];
  out[6] = axes[3];
  out[7] = 0.0f;
  out[8] = 0.0f;
  return 0;
}

class ScalingTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    root::reset_kinematic_models();
  }
  void TearDown() override {
    root::reset_kinematic_models();
    JobTest::TearDown();
  }
  static void refs(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
    move_state().scaling.scalerefs = {a, b, c, d};
  }
  static void expect_maps(const Point3& from, const Point3& to) {
    const Point3 got = xform_point(move_state().scaling.scalematrix, from);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], to[i], 1e-5) << "coordinate " << i;
  }
  static float& v4(int i) { return move_state().scaling.scalevec[kScaleSettings][static_cast<std::size_t>(i)]; }
};

TEST_F(ScalingTest, TwoPointsMapMasterOntoSlave) {
  struct Case {
    Point3 a, b, c, d, off;
    float ratio;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {5, 5, 0}, {5, 7, 0}, {0, 0, 0}, 2.0f},
      {{1, 2, 3}, {4, 6, 3}, {1, 2, 3}, {4, 6, 3}, {0, 0, 0}, 1.0f},  // the same pairs: identity
      {{0, 0, 0}, {3, 0, 4}, {2, 0, 0}, {2, 6, 8}, {0.5f, 0, -1}, 2.0f},  // climbing lines, an offset
  };
  for (const Case& c : cases) {
    refs(c.a, c.b, c.c, c.d);
    for (int i = 0; i < 3; ++i) v4(i) = c.off[static_cast<std::size_t>(i)];
    ASSERT_EQ(makematrix(), 0);
    EXPECT_NEAR(move_state().scaling.scaleratio, c.ratio, 1e-6);
    EXPECT_NEAR(v4(7), c.ratio, 1e-6);
    expect_maps(c.a, {c.c[0] + c.off[0], c.c[1] + c.off[1], c.c[2] + c.off[2]});
    expect_maps(c.b, {c.d[0] + c.off[0], c.d[1] + c.off[1], c.d[2] + c.off[2]});
  }
  // Identical pairs without offset: the identity itself.
  refs({1, 2, 3}, {4, 6, 3}, {1, 2, 3}, {4, 6, 3});
  for (int i = 0; i < 3; ++i) v4(i) = 0.0f;
  ASSERT_EQ(makematrix(), 0);
  const Mat4 id = identity_matrix();
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(move_state().scaling.scalematrix[i][j], id[i][j], 1e-5);
}

TEST_F(ScalingTest, ALineWithoutHeadingKeepsTheMatrixInUse) {
  refs({0, 0, 0}, {1, 0, 0}, {5, 5, 0}, {5, 7, 0});
  ASSERT_EQ(makematrix(), 0);
  const Mat4 before = move_state().scaling.scalematrix;
  // Coincident slave points, then a vertical master line.
  for (const auto& bad : {std::array<Point3, 4>{{{0, 0, 0}, {1, 0, 0}, {5, 5, 0}, {5, 5, 0}}},
                          std::array<Point3, 4>{{{0, 0, 0}, {0, 0, 2}, {5, 5, 0}, {5, 7, 0}}}}) {
    move_state().scaling.scalerefs = bad;
    EXPECT_EQ(makematrix(), 37);
    EXPECT_EQ(move_state().scaling.scalematrix, before);
    EXPECT_EQ(move_state().scaling.scaleratio, 2.0f);
  }
}

TEST_F(ScalingTest, EnteredScaleOfZeroIsOneAndAStillLandsOnCPlusOffset) {
  refs({1, 1, 0}, {2, 1, 0}, {4, -3, 2}, {9, 9, 9});
  v4(8) = 1.0f;  // entered rotation and scale
  v4(3) = 90.0f;
  v4(7) = 0.0f;
  v4(0) = 0.5f;
  ASSERT_EQ(makematrix(), 0);
  EXPECT_TRUE(host.logged("W: Illegal scale value of 0.0 changed to 1.0 \n"));
  EXPECT_EQ(move_state().scaling.scaleratio, 1.0f);
  expect_maps({1, 1, 0}, {4.5f, -3, 2});
  // A quarter turn: one unit along x from A goes one unit along y.
  const Point3 b = xform_point(move_state().scaling.scalematrix, {2, 1, 0});
  EXPECT_NEAR(b[0], 4.5f, 1e-5);
  EXPECT_NEAR(b[1], -2.0f, 1e-5);
  v4(7) = 3.0f;
  ASSERT_EQ(makematrix(), 0);
  EXPECT_TRUE(host.logged("R: Make matrix scale value 3.000 \n"));
}

TEST_F(ScalingTest, RealTimeMirrorAndRollAboutAnAxis) {
  auto& v5 = move_state().scaling.scalevec[kRealTimeSettings];
  v5[2] = 1.0f;  // P.z = 1; [6] = 0: a mirror
  ASSERT_EQ(rtscalematrix(), 0);
  const Point3 m = xform_point(move_state().scaling.rtmatrix, {2, 3, 3});
  EXPECT_NEAR(m[2], -1.0f, 1e-6);
  EXPECT_NEAR(m[0], 2.0f, 1e-6);
  // A half roll about the x axis through (0, 1, 1): (0, 1, 2) goes to (0, 1, 0).
  v5 = {};
  v5[1] = 1.0f;
  v5[2] = 1.0f;
  v5[5] = 180.0f;
  v5[6] = 1.0f;
  ASSERT_EQ(rtscalematrix(), 0);
  const Point3 r = xform_point(move_state().scaling.rtmatrix, {5, 1, 2});
  EXPECT_NEAR(r[0], 5.0f, 1e-5);
  EXPECT_NEAR(r[1], 1.0f, 1e-5);
  EXPECT_NEAR(r[2], 0.0f, 1e-5);
}

TEST_F(ScalingTest, MatmulOfTranslationsAdds) {
  Mat4 a = identity_matrix(), b = identity_matrix();
  a[3] = {1, 2, 3, 1};
  b[3] = {10, 20, 30, 1};
  const Mat4 c = matmul(a, b);
  EXPECT_EQ(c[3][0], 11.0f);
  EXPECT_EQ(c[3][1], 22.0f);
  EXPECT_EQ(c[3][2], 33.0f);
}

TEST_F(ScalingTest, InitScalingRunsTheForwardKinematicsOfEachReference) {
  root::set_kinematic_model(3, {xyz_forward, nullptr});
  host.rig.set_i32(rig::kModel, 3);
  host.axes[0].display_scale = 2.0f;  // display units: twice the internal ones
  auto& v = move_state().scaling.scalevec;
  const float pos[4][3] = {{0, 0, 0}, {2, 0, 0}, {10, 5, 0}, {10, 7, 0}};  // axis 0 in display units
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t a = 0; a < 3; ++a) v[k][a] = pos[k][a];
    v[k][3] = 0.25f * static_cast<float>(k);  // pan
    v[k][kAxes] = 1.0f;                       // target distance
  }
  v4(9) = 1.0f;  // the camera point is the reference
  ASSERT_EQ(initscaling(), 0);
  EXPECT_EQ(move_state().scaling.scalerefs[2], (Point3{5, 5, 0}));
  EXPECT_FLOAT_EQ(move_state().scaling.refangles[3][0], 0.75f);
  EXPECT_NEAR(move_state().scaling.scaleratio, 2.0f, 1e-6);
  // The target point instead: every point one further along x.
  v4(9) = 0.0f;
  ASSERT_EQ(initscaling(), 0);
  EXPECT_EQ(move_state().scaling.scalerefs[0], (Point3{1, 0, 0}));
  // No rig: the kinematics status is kept, the points stay what they were.
  host.have_rig = false;
  EXPECT_EQ(initscaling(), 22);
  EXPECT_EQ(move_state().engstatus, 22);
}

TEST_F(ScalingTest, VectorEntriesCheckTheirColumnAndFillTheMoveRecord) {
  EXPECT_EQ(selscaleset(6), 2);
  EXPECT_EQ(selscaleset(-1), 2);
  ASSERT_EQ(selscaleset(kScaleSettings), 0);
  EXPECT_EQ(setscalevec(kAxes, 1.5f), 0);  // column naxes: the extra value
  EXPECT_EQ(setscalevec(kAxes + 1, 1.5f), 2);
  float out = 0.0f;
  EXPECT_EQ(getscalevec(kAxes, &out), 0);
  EXPECT_EQ(out, 1.5f);
  EXPECT_EQ(getscalevec(kAxes + 1, &out), 2);
  ASSERT_EQ(setscalevec(0, 0.25f), 0);  // x offset
  ASSERT_EQ(setscalevec(3, 45.0f), 0);  // rotation
  EXPECT_EQ(job_state().record.f32(312), 0.25f);
  EXPECT_EQ(job_state().record.f32(324), 45.0f);
  EXPECT_EQ(job_state().record.f32(336), 1.0f);  // an unset scale goes as 1
  EXPECT_EQ(getscaleref(4, 0, &out), 2);
  EXPECT_EQ(getscaleref(0, 3, &out), 2);
  move_state().scaling.scalerefs[3] = {7, 8, 9};
  EXPECT_EQ(getscaleref(3, 2, &out), 0);
  EXPECT_EQ(out, 9.0f);
  // A locked move refuses the write.
  move_state().movelocked = 1;
  EXPECT_EQ(setscalevec(0, 9.0f), 57);
}

TEST_F(ScalingTest, MapTablesAreTheMatricesRowByRow) {
  EXPECT_FALSE(scaling_tables_wanted());
  refs({0, 0, 0}, {1, 0, 0}, {5, 5, 0}, {5, 7, 0});
  move_state().jobflags[19] = 2;
  ASSERT_EQ(makematrix(), 0);
  EXPECT_TRUE(scaling_tables_wanted());
  const auto t = scaling_map_tables();
  const MoveScaling& s = move_state().scaling;
  // Element 12..14 of the first table: the translation (column-major form).
  EXPECT_EQ(load_f32le(t.data() + 48), s.scalematrix[3][0]);
  EXPECT_EQ(load_f32le(t.data() + 52), 5.0f);
  EXPECT_EQ(std::memcmp(t.data(), s.scalematrix.data(), 64), 0);
  EXPECT_EQ(std::memcmp(t.data() + 64, s.lineupmatrix.data(), 64), 0);
  EXPECT_NEAR(s.lineupmatrix[0][0], std::cos(3.14159265f), 1e-6);  // the slave line heads along y
  // A real-time roll set beside a scaled move: the first table keeps the
  // move's scaling (target tracking applies it), the third carries the roll.
  move_state().scaling.scalevec[kRealTimeSettings][6] = 1.0f;
  move_state().scaling.scalevec[kRealTimeSettings][5] = 30.0f;
  ASSERT_EQ(rtscalematrix(), 0);
  const auto r = scaling_map_tables();
  EXPECT_EQ(std::memcmp(r.data(), s.scalematrix.data(), 64), 0);
  EXPECT_EQ(std::memcmp(r.data() + 128, s.rtmatrix.data(), 64), 0);
  // Without a scaled move the first table is the real-time scaling's.
  move_state().jobflags[19] = 0;
  EXPECT_TRUE(scaling_tables_wanted());
  const auto rt = scaling_map_tables();
  EXPECT_EQ(std::memcmp(rt.data(), s.rtmatrix.data(), 64), 0);
}

}  // namespace
}  // namespace tavix::engine
