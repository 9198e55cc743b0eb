#include "operator/shell/vector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavix::shell {
namespace {

TEST(Vector3, ChainsItsOperationsComponentWise) {
  EXPECT_EQ(Vector3(), Vector3(0, 0, 0));
  Vector3 v;
  v.Set(1, 2, 3).SetZ(4);
  v += Vector3(1, 1, 1);
  v -= Vector3(0, 1, 0);
  (v *= 2) /= 4;
  EXPECT_EQ(v, Vector3(1, 1, 2.5f));
  EXPECT_EQ(v.GetX(), 1);
  EXPECT_EQ(v.SetY(7).GetY(), 7);
}

TEST(Vector3, DivisionByZeroFollowsFloatArithmetic) {
  Vector3 v(1, -1, 0);
  v /= 0.0f;
  EXPECT_TRUE(std::isinf(v.GetX()) && v.GetX() > 0);
  EXPECT_TRUE(std::isinf(v.GetY()) && v.GetY() < 0);
  EXPECT_TRUE(std::isnan(v.GetZ()));
}

}  // namespace
}  // namespace tavix::shell
