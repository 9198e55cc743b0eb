/*
 * Checks the rotation functions mostly against each other: angles to a quaternion and back, a turn
 * and its inverse, and a product against two single turns. Fixed values cover what random samples
 * would miss, namely the exact poles and the zero quaternion. The view rotation test sets the
 * shared matrix itself before using it, so the tests do not depend on their order.
 */
#include "operator/rigview/rig_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tavix::rigview {
namespace {

// For unit quaternions this is 1 or -1 exactly when both stand for the same rotation.
float dot(const Quaternion& a, const Quaternion& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// Angles to a quaternion and back, and a vector turned there and back, on
// seeded random angles away from the poles.
TEST(RigMaths, QuaternionRoundTripsOnSeededAngles) {
  const unsigned seed = 20261217;
  std::mt19937_64 rng(seed);
  // Pitch stops at 1.4, short of the pole at pi/2, about 1.571, where heading and bank merge.
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f), pitch(-1.4f, 1.4f), comp(-10.0f, 10.0f);
  for (int i = 0; i < 500; ++i) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " sample " << i);
    Quaternion q;
    euler_to_quat_hab(angle(rng), pitch(rng), angle(rng), q);
    Vector3 e;
    quat_to_euler(q, e);
    Quaternion back;
    euler_to_quat_hab(e.GetX(), e.GetY(), e.GetZ(), back);
    // The sign is dropped because q and -q are the same turn, and angles wrapped by atan2 may come
    // back as either.
    EXPECT_NEAR(std::fabs(dot(q, back)), 1.0f, 1e-4f);

    Quaternion r;
    euler_to_quat(angle(rng), pitch(rng), angle(rng), r);
    quat_normalise(r);
    const float vx = comp(rng), vy = comp(rng), vz = comp(rng);
    Vector3 turned, again;
    quat_rotate(turned, r, vx, vy, vz);
    quat_rotate_inverse(again, r, turned.GetX(), turned.GetY(), turned.GetZ());
    EXPECT_NEAR(again.GetX(), vx, 1e-3f);
    EXPECT_NEAR(again.GetY(), vy, 1e-3f);
    EXPECT_NEAR(again.GetZ(), vz, 1e-3f);
  }
}

TEST(RigMaths, ExactPolesTakeTheClosedForms) {
  Vector3 e;
  quat_to_euler(Quaternion{1, 0, 0, 0}, e);
  EXPECT_EQ(e, Vector3(0, 0, 0));
  // x y + z w is exactly 0.5 and -0.5.
  const Quaternion north{0.5f, 0.5f, 0.5f, 0.5f};
  quat_to_euler(north, e);
  // Heading is 2 * atan2(0.5, 0.5) = pi/2, returned negated as -pi/2.
  EXPECT_FLOAT_EQ(e.GetX(), -2 * std::atan2(0.5f, 0.5f));
  EXPECT_EQ(e.GetZ(), 0.0f);
  const Quaternion south{0.5f, -0.5f, 0.5f, -0.5f};
  quat_to_euler(south, e);
  // The southern form negates once more, so this also comes to -pi/2.
  EXPECT_FLOAT_EQ(e.GetX(), 2 * std::atan2(-0.5f, 0.5f));
  EXPECT_EQ(e.GetZ(), 0.0f);
}

// No rotation given is no rotation, not four NaNs.
TEST(RigMaths, ZeroQuaternionNormalisesToIdentity) {
  for (auto normalise : {&quat_normalise, &quat_unit}) {
    Quaternion q{0, 0, 0, 0};
    normalise(q);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
  }
  Quaternion q{2, 0, 0, 0};
  EXPECT_EQ(quat_normalise(q).w, 1.0f);
}

TEST(RigMaths, ViewRotationIsAboutYWhateverTheThirdAngle) {
  // With b = 0 the y coordinate must stay 2, and 123 as the third angle must leave no trace.
  set_rotation_matrix(0.7f, 0, 123.0f);
  float x = 1, y = 2, z = 0;
  rotate_point(&x, &y, &z);
  EXPECT_NEAR(x, std::cos(0.7f), 1e-6f);
  EXPECT_NEAR(y, 2.0f, 1e-6f);
  EXPECT_NEAR(z, -std::sin(0.7f), 1e-6f);
}

TEST(RigMaths, ProductAndMatrixAgree) {
  Quaternion a, b, ab;
  euler_to_quat(0.3f, 0.2f, -0.5f, a);
  euler_to_quat(-1.1f, 0.4f, 0.9f, b);
  quat_product(a, b, ab);
  Vector3 step, once;
  quat_rotate(step, b, 1, 2, 3);
  // Turns by b and then a, the order the product ab stands for. The components are passed by
  // value, so step can be both source and result.
  quat_rotate(step, a, step.GetX(), step.GetY(), step.GetZ());
  Matrix4 m;
  quat_to_matrix(&ab, m);
  matrix_transform_point_to(m, 1, 2, 3, once);
  EXPECT_NEAR(step.GetX(), once.GetX(), 1e-4f);
  EXPECT_NEAR(step.GetY(), once.GetY(), 1e-4f);
  EXPECT_NEAR(step.GetZ(), once.GetZ(), 1e-4f);
}

}  // namespace
}  // namespace tavix::rigview
