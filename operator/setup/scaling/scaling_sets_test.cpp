// The scaling sets' start values: the two points of each space differ on
// the axes the model needs, and a model needing more axes than a set holds
// never writes past the set.
#include "operator/setup/scaling/scaling_sets.h"

#include <gtest/gtest.h>

#include "operator/setup/scaling/scaling_actions.h"

namespace tavix::setup {
namespace {

class ScalingSets : public ::testing::Test {
 protected:
  void SetUp() override { reset_scaling_state(); }
  void TearDown() override { reset_scaling_state(); }
};

TEST_F(ScalingSets, StartValuesMakeTheSecondPointsDifferOnTheNeededAxes) {
  scaling_state().sets[0][3] = 7.0f;  // whatever was there goes
  create_scaling_page_fields(6);
  const auto& s = scaling_state().sets;
  for (std::size_t a = 0; a < kScalingEntries; ++a) {
    const float wanted = a < 6 ? 1.0f : 0.0f;
    EXPECT_EQ(s[1][a], wanted) << a;
    EXPECT_EQ(s[3][a], wanted) << a;
    EXPECT_EQ(s[0][a], 0.0f) << a;
    EXPECT_EQ(s[2][a], 0.0f) << a;
  }
  EXPECT_EQ(s[kAdjustSet][7], 1.0f) << "scale";
  EXPECT_EQ(s[kAdjustSet][8], 0.0f) << "2 Point";
  EXPECT_EQ(s[5][2], 1.0f) << "roll position's height";
  EXPECT_EQ(s[5][5], 180.0f) << "roll angle";
  EXPECT_EQ(s[5][6], 0.0f) << "mode";
}

TEST_F(ScalingSets, ANeededAxisCountBeyondTheSetStopsAtItsEnd) {
  for (int needed : {-3, 0, 32, 40}) {
    create_scaling_page_fields(needed);
    const auto& s = scaling_state().sets;
    EXPECT_EQ(s[1][31], needed >= 32 ? 1.0f : 0.0f) << needed;
    EXPECT_EQ(s[2][0], 0.0f) << needed << ": the next set is untouched";
  }
}

}  // namespace
}  // namespace tavix::setup
