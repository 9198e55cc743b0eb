#include "operator/shell/readouts.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace tavix::shell {
namespace {

// Cartesian value i is 100 + i, notional value i is 200 + i: a readout
// tells which one it shows by its value.
struct Readouts : ::testing::Test {
  std::array<float, kCartValues> cart{};
  std::array<float, kNotionalValues> notional{};
  Axisdata record{};
  Readouts() {
    std::iota(cart.begin(), cart.end(), 100.0f);
    std::iota(notional.begin(), notional.end(), 200.0f);
  }
  ReadoutSources sources(int display, int mode, const Axisdata* rec = nullptr) {
    ReadoutSources in;
    in.display = display;
    in.cart_mode = mode;
    in.record = rec;
    in.own = -5.0f;
    in.cart = cart;
    in.notional = notional;
    // A rig whose axis 2 drives Cartesian value 2 and axis 5 the roll.
    in.cart_index = [](std::int16_t& index, int) {
      if (index == 2) return true;
      if (index == 5) return index = kRollCartValue, true;
      return false;
    };
    return in;
  }
};

TEST_F(Readouts, CartesianDisplaysShowTheRigsCartesianValueOnlyWhileAModeIsOn) {
  ReadoutValue out;
  EXPECT_FALSE(map_readout(2, sources(0, 0), out));  // Cartesian control off
  EXPECT_FALSE(map_readout(3, sources(0, 1), out));  // an axis with no Cartesian value
  for (const int display : {0, 10, 11, 13}) {
    out = {};
    ASSERT_TRUE(map_readout(2, sources(display, 1), out)) << display;
    EXPECT_EQ(out.value, 102.0f);
    EXPECT_EQ(out.family, &kReadoutRed);
  }
  // The roll is marked Cartesian but keeps its own reading.
  ASSERT_TRUE(map_readout(5, sources(0, 5), out));
  EXPECT_EQ(out.value, -5.0f);
  EXPECT_EQ(out.family, &kReadoutRed);
}

TEST_F(Readouts, TheCartesianRowsDisplayShowsRowValuesRedWhereTheModeControlsThem) {
  ReadoutValue out;
  ASSERT_TRUE(map_readout(4, sources(kCartesianRowsDisplay, 1), out));
  EXPECT_EQ(out.value, 104.0f);
  EXPECT_EQ(out.family, &kReadoutRed);
  ASSERT_TRUE(map_readout(4, sources(kCartesianRowsDisplay, 2), out));  // mode 2 leaves row 4 alone
  EXPECT_EQ(out.family, nullptr);
  ASSERT_TRUE(map_readout(4, sources(kCartesianRowsDisplay, 0), out));
  EXPECT_EQ(out.family, nullptr);
  EXPECT_FALSE(map_readout(kCartesianReadoutRows, sources(kCartesianRowsDisplay, 1), out));
  // A lens link does not change a Cartesian row.
  record.type = kIrisAxisType;
  record.control_mode = 1;
  ASSERT_TRUE(map_readout(4, sources(kCartesianRowsDisplay, 0, &record), out));
  EXPECT_EQ(out.value, 104.0f);
}

TEST_F(Readouts, LensLinkedAxesShowTheirControlsNotionalValue) {
  struct Case {
    std::int32_t type;
    std::int16_t kind, index;
    float value;
    const ColourPair* family;
  };
  for (const Case& c : {Case{kFocusAxisType, 2, 1, 211.0f, &kReadoutBrown},
                        Case{kFocusAxisType, 1, 1, 211.0f, &kReadoutOlive},
                        Case{kZoomAxisType, 2, 3, 221.0f, &kReadoutBlue},
                        Case{kZoomAxisType, 1, 9, 225.0f, &kReadoutGreen},  // index past 7 takes 7
                        Case{kIrisAxisType, 3, 0, 204.0f, &kReadoutRed}}) {
    record.type = c.type;
    record.control_mode = c.kind;
    record.control_index = c.index;
    ReadoutValue out;
    ASSERT_TRUE(map_readout(2, sources(0, 1, &record), out)) << c.type;
    EXPECT_EQ(out.value, c.value) << c.type << " kind " << c.kind;
    EXPECT_EQ(out.family, c.family) << c.type << " kind " << c.kind;
  }
  // Without a link, or for another type, the axis shows its own value.
  record.type = kFocusAxisType;
  record.control_mode = 0;
  ReadoutValue out;
  EXPECT_FALSE(map_readout(3, sources(0, 1, &record), out));
  record.type = 8;
  record.control_mode = 2;
  EXPECT_FALSE(map_readout(3, sources(0, 1, &record), out));
}

}  // namespace
}  // namespace tavix::shell
