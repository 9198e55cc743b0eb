#include "operator/shell/axis_tables.h"

#include <gtest/gtest.h>

#include "common/blank.h"

namespace tavix::shell {
namespace {

TEST(AxisTables, SizedForTheAxisFieldsWithBlankStoredPositions) {
  reset_axis_tables();
  compile_goto_positions(3);
  const AxisTables& t = axis_tables();
  ASSERT_EQ(t.records.size(), 3u);
  for (const auto& set : t.stored_positions) {
    ASSERT_EQ(set.size(), 3u);
    for (float v : set) EXPECT_TRUE(is_blank_value(v));
  }
  EXPECT_EQ(t.records[2].display_scale, 15.625f);
  EXPECT_EQ(t.records[2].internal_scale, 15.625f);
  EXPECT_EQ(fixed_text(t.records[2].name), "Axis 3\n");
  EXPECT_EQ(t.focus_axis, -1);
  compile_goto_positions(0);
  EXPECT_TRUE(axis_tables().records.empty());
}

}  // namespace
}  // namespace tavix::shell
