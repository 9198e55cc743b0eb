#include "operator/link/engine_status.h"

#include <gtest/gtest.h>

#include "common/engine_error.h"
#include "operator/link/link_test_support.h"
#include "operator/link/link_types.h"

namespace tavix::link {
namespace {

using EngineStatusTest = testing::LinkTest;

TEST_F(EngineStatusTest, DecodersAndTheLockBeep) {
  print_engine_error(29);
  EXPECT_EQ(log.lines.back().second, "Undocumented Vorn Error. 29 \n");
  print_engine_error(43);
  EXPECT_EQ(log.lines.back().second, "Undocumented Vorn Error. 43 \n");
  EXPECT_EQ(engine_error_text(43), "VTR is in local.");
  EXPECT_TRUE(host.events.empty());
  print_engine_error(57);
  EXPECT_EQ(log.lines.back().second, "Move is Locked \n");
  EXPECT_EQ(host.events, (std::vector<std::string>{"beep:600/200"}));
  EXPECT_EQ(engine_error_text(57), "Move is locked.");
  EXPECT_EQ(host.events.size(), 1u);
}

TEST_F(EngineStatusTest, LengthUnits) {
  struct Case {
    int type;
    float display;
    float metres;
  };
  for (const Case c : {Case{0, 2.0f, 2.0f}, Case{1, 150.0f, 1.5f}, Case{2, 10.0f, 3.048f}, Case{3, 10.0f, 0.254f},
                       Case{4, 5.06f, 1.6764f}}) {
    link_state().settings.measure_type = c.type;
    EXPECT_NEAR(units_to_internal(c.display), c.metres, 1e-4f) << c.type;
    EXPECT_NEAR(units_from_internal(c.metres), c.display, 1e-3f) << c.type;
  }
  link_state().settings.measure_type = 9;
  EXPECT_EQ(units_to_internal(3.0f), 0.0f);
  EXPECT_EQ(units_from_internal(3.0f), 3.0f);
}

TEST_F(EngineStatusTest, AxisSelection) {
  link_state().settings.configured_axes = 8;
  engine::reset_move_state(8);
  EXPECT_TRUE(is_valid_axis(0));
  EXPECT_TRUE(is_valid_axis(7));
  EXPECT_FALSE(is_valid_axis(-1));
  EXPECT_FALSE(is_valid_axis(8));
  EXPECT_EQ(getnthaxis(3), 0);
  EXPECT_EQ(engine::move_state().caxis, 3);
  EXPECT_EQ(getnthaxis(12), E_EXTENT);  // reaches the engine, which holds 8
  EXPECT_TRUE(log.contains("Error getting 12th axis: "));
  EXPECT_EQ(ctl_last_status(), E_EXTENT);
  keep_status(0);
  EXPECT_EQ(getnthaxis(30), E_EXTENT);
  EXPECT_TRUE(log.contains("Error on getnthaxis, axis number too great 30 \n"));
  EXPECT_EQ(ctl_last_status(), 0);  // left alone
}

TEST(LinkTypes, ChosenByTheFirstThreeLetters) {
  EXPECT_EQ(link_type_for_name("usb1", false), LINK_USB);
  EXPECT_EQ(link_type_for_name("Tcp", false), LINK_TCP);
  EXPECT_EQ(link_type_for_name("RTX", false), LINK_RTX);
  EXPECT_EQ(link_type_for_name("LPT1", false), LINK_FILE);
  EXPECT_EQ(link_type_for_name("/run/box.pipe", false), LINK_FILE);
  EXPECT_EQ(link_type_for_name("US", false), LINK_FILE);
  EXPECT_EQ(link_type_for_name("LPT1", true), LINK_TCP);
}

}  // namespace
}  // namespace tavix::link
