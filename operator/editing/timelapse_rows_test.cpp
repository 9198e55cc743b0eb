// The time-lapse display's two rows of axis cells: the editor's line display
// draws the move's first and last waypoint into them, and a value typed into
// one lands in that waypoint of the engine's move.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "operator/editing/editor_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

std::string axis_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "  %8.3f", static_cast<double>(v));
  return buf;
}

class TimelapseRows : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    storage::main_settings().TimelapseDisplay = 1;
    ASSERT_TRUE(panel.create(nullptr, ui::Rect{0, 0, 400, 40}, 0, "Positions", ui::WindowKind::TopLevel));
    rows.BuildRows(&panel, 2, kAxes, [](int row) { return row == 0 ? 0 : widgets::numeric_view().line_count - 1; },
                   [] { redraw_with_timelapse_rows(); });
    for (int c = 0; c < kAxes; ++c) {
      rows.cell(0, c)->move(ui::Rect{c * 100, 0, c * 100 + 99, 20});
      rows.cell(1, c)->move(ui::Rect{c * 100, 20, c * 100 + 99, 40});
    }
    panel.show();
    editor_state().links.timelapse_rows = [this] { return &rows; };
  }
  void TearDown() override {
    editor_state().links.timelapse_rows = nullptr;
    if (panel.created()) panel.destroy();
    EditorTest::TearDown();
  }
  void set(int line, int axis, float v) {
    ASSERT_EQ(tio_get_point_v(line), 0);
    ASSERT_EQ(tio_set_position_v(axis, v), 0);
  }

  ui::Window panel;
  widgets::CNumericGrid rows;
};

TEST_F(TimelapseRows, TheRowsShowTheFirstAndLastWaypointAndTakeTypedValues) {
  make_move({0, 50, 100});
  for (int a = 0; a < kAxes; ++a) {
    set(0, a, 1.5f + static_cast<float>(a));
    set(1, a, 77.0f);
    set(2, a, -10.0f * static_cast<float>(a));
  }
  build();
  for (int a = 0; a < kAxes; ++a) {
    EXPECT_EQ(rows.cell(0, a)->Text(), axis_text(1.5f + static_cast<float>(a))) << a;
    EXPECT_EQ(rows.cell(1, a)->Text(), axis_text(-10.0f * static_cast<float>(a))) << a;
    EXPECT_TRUE(rows.cell(1, a)->shown());
  }
  // The editor's current line and the engine's cursor are where they were.
  EXPECT_EQ(widgets::numeric_view().current_line, 0);

  widgets::CNumShow& end = *rows.cell(1, 2);
  testing::mouse_click(end, ui::MouseButton::Left, testing::centre_of(end));
  ASSERT_TRUE(testing::give_focus(end));
  EXPECT_EQ(widgets::numeric_view().current_line, 2);
  testing::type_text(end, "42.25");
  testing::key_click(end, ui::kKeyReturn);
  EXPECT_FLOAT_EQ(position(2, 2), 42.25f);
  EXPECT_FLOAT_EQ(position(1, 2), 77.0f);
  EXPECT_EQ(end.Text(), axis_text(42.25f));
  // The editor's own row of that line shows it too.
  EXPECT_EQ(text(2, 2), axis_text(42.25f));

  // A move of one line has no last row of its own.
  widgets::NumericView& v = widgets::numeric_view();
  v.current_line = 2;
  delete_line();
  v.current_line = 1;
  delete_line();
  ASSERT_EQ(tio_waypoint_count(), 1);
  for (int a = 0; a < kAxes; ++a) {
    EXPECT_TRUE(rows.cell(0, a)->shown());
    EXPECT_FALSE(rows.cell(1, a)->shown()) << a;
  }
}

// Scrolled by three axes, the first column shows the fourth axis and the
// columns past the last axis are empty.
TEST_F(TimelapseRows, TheColumnsFollowTheFirstShownAxis) {
  make_move({0, 50});
  for (int a = 0; a < kAxes; ++a) set(1, a, static_cast<float>(a));
  build();
  widgets::numeric_view().first_axis = 3;
  show_timelapse_rows();
  EXPECT_EQ(rows.cell(1, 0)->Text(), axis_text(3.0f));
  EXPECT_FALSE(rows.cell(1, 1)->shown());
  // The typed value goes to the axis the column shows.
  widgets::CNumShow& c = *rows.cell(0, 0);
  testing::mouse_click(c, ui::MouseButton::Left, testing::centre_of(c));
  ASSERT_TRUE(testing::give_focus(c));
  testing::type_text(c, "5");
  testing::key_click(c, ui::kKeyReturn);
  EXPECT_FLOAT_EQ(position(0, 3), 5.0f);
  // Without the display in the settings the rows are left alone.
  storage::main_settings().TimelapseDisplay = 0;
  set(1, 3, 9.0f);
  show_timelapse_rows();
  EXPECT_EQ(rows.cell(1, 0)->Text(), axis_text(3.0f));
}

}  // namespace
}  // namespace tavix::editing
