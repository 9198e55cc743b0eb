// The waypoint icons display on a real window under the offscreen platform.

#include "operator/editing/graphs/waypoint_icons.h"

#include <gtest/gtest.h>

#include "operator/editing/editor_test_support.h"
#include "operator/shell/status_texts.h"

namespace tavix::graphs {
namespace {

class WaypointIconsTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    reset_waypoint_icons();
    top.create(nullptr, ui::Rect{0, 0, 1002, 600}, 0, "Main", ui::WindowKind::TopLevel);
    area.Create("Waypoint Iconic Window", &top, ui::Rect{0, 0, 1002, 600}, 0);
    area.show();
    top.show();
  }
  void TearDown() override {
    reset_waypoint_icons();
    EditorTest::TearDown();
  }
};

TEST_F(WaypointIconsTest, ColumnsSitAtTheRightAndMoveWithTheWindow) {
  storage::main_settings().SoftAxes = 4;
  widgets::NumericView view;
  view.axis_count = 3;  // the editor shows three axes: three headings, four buttons
  create_waypoint_icons(area, view, 1002, 600, false);
  ui::process_events();
  WaypointIcons& w = waypoint_icons();
  ASSERT_EQ(w.headings.size(), 3u);
  ASSERT_EQ(w.buttons.size(), 4u);
  // W = 1000: columns of 800 / 4 = 200 from x 200.
  const int u = widgets::window_metrics().row_height;
  EXPECT_EQ(w.buttons[0]->rect(), (ui::Rect{200, u, 400, 2 * u}));
  EXPECT_EQ(w.headings[2]->rect(), (ui::Rect{600, 0, 800, u}));
  EXPECT_EQ(w.buttons[3]->rect(), (ui::Rect{800, u, 1000, 2 * u}));
  ASSERT_TRUE(w.status_block);
  EXPECT_EQ(w.status_block->rect(), (ui::Rect{0, 600 - 3 * u - 2, 1000, 598}));
  EXPECT_EQ(w.status_text->text(), shell::run_status_names[1]);
  // A relayout moves the same controls.
  const widgets::CPushButton* first = w.buttons[0].get();
  create_waypoint_icons(area, view, 502, 400, true);
  EXPECT_EQ(w.buttons[0].get(), first);
  EXPECT_EQ(w.buttons[0]->rect().left, 100);  // 400 / 4 = 100 from x 100
}

TEST_F(WaypointIconsTest, NoAxesMakeNoColumns) {
  storage::main_settings().SoftAxes = 0;
  create_waypoint_icons(area, widgets::NumericView{}, 1002, 600, false);
  EXPECT_TRUE(waypoint_icons().headings.empty());
  EXPECT_TRUE(waypoint_icons().buttons.empty());
  EXPECT_TRUE(waypoint_icons().status_block);
}

}  // namespace
}  // namespace tavix::graphs
