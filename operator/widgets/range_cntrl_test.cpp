#include "operator/widgets/range_cntrl.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/app.h"
#include "platform/ui/menus.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

TEST(RangeControl, ColoursFollowTheirLightDarkAndAccent) {
  const RangeColours c =
      range_colours(ui::argb(255, 200, 200, 220), ui::argb(255, 120, 120, 160), ui::argb(255, 50, 50, 180), 100, 90);
  EXPECT_EQ(c.selection_top, ui::argb(100, 200, 200, 220));
  EXPECT_EQ(c.drag_top, ui::argb(100, 225, 225, 210));
  EXPECT_EQ(c.drag_bottom, ui::argb(100, 145, 145, 150));
  EXPECT_EQ(c.handle_top, ui::argb(255, 240, 240, 255));  // 220 x 1.2 stops at 255
  EXPECT_EQ(c.tick, ui::argb(90, 50, 50, 180));
  EXPECT_EQ(c.tick_label, ui::argb(200, 50, 50, 180));
}

TEST(RangeControl, RangeSelectionAndKeyFramesStayInOrder) {
  CRangeCntrl r(true, -10, 100, 50, 20);
  EXPECT_EQ(r.minimum(), 0);  // no negative start
  EXPECT_EQ(r.selection_start(), 50);
  EXPECT_EQ(r.selection_end(), 50);  // the end never before the start
  r.SetRange(40, 30);
  EXPECT_EQ(r.maximum(), 40);
  EXPECT_EQ(r.selection_start(), 40);
  r.SetPos(99);
  EXPECT_EQ(r.GetPos(), 40);

  r.SetRange(0, 100);
  for (int k : {30, 10, 30, 20}) r.AddKeyFrame(k, false);
  r.AddKeyFrame(500, true);  // outside the range: ignored when asked
  EXPECT_EQ(r.GetKeyFrameCount(), 4);
  EXPECT_EQ(r.FindKeyFrame(30), 2);  // the first of the two
  EXPECT_EQ(r.FindKeyFrame(25), -1);
  r.RemoveAllKeyFrames();
  EXPECT_EQ(r.GetKeyFrameCount(), 0);
}

// A window holding a control, counting the control's change messages.
class Holder : public ui::Window {
 public:
  int changes = 0;

 protected:
  std::intptr_t on_message(int msg, std::intptr_t w, std::intptr_t) override {
    if (msg == kMsgRangeChanged && w == 77) ++changes;
    return 0;
  }
};

class RangeWindow : public ::testing::Test {
 protected:
  void make(bool across) {
    horizontal = across;
    ui::ensure_application();
    ASSERT_TRUE(holder.create(nullptr, ui::Rect{0, 0, 700, 700}, 1, "holder", ui::WindowKind::TopLevel));
    control = std::make_unique<CRangeCntrl>(horizontal, 0, 1000, 200, 400);
    const ui::Rect at = horizontal ? ui::Rect{0, 0, 640, 30} : ui::Rect{0, 0, 30, 640};
    ASSERT_TRUE(control->Create(&holder, at, 77));
    holder.show();
    ui::process_events();
  }
  void TearDown() override {
    (void)ui::set_popup_menu_hook({});
    control.reset();
    holder.destroy();
  }
  // A point of the track as the window sees it.
  ui::Point at(int x, int y) const {
    return horizontal ? ui::Point{x, y} : ui::Point{y, control->client_size().height - x};
  }
  ui::Point handle_centre(const ui::Rect& r) const { return at((r.left + r.right) / 2, 10); }

  bool horizontal = true;
  Holder holder;
  std::unique_ptr<CRangeCntrl> control;
};

TEST_F(RangeWindow, ClicksOnAHandleStepItAndDragsKeepTheBodyInside) {
  make(true);
  testing::mouse_click(*control, ui::MouseButton::Left, handle_centre(control->layout().left_handle));
  EXPECT_EQ(control->selection_start(), 199);  // a click moves the start one frame down
  testing::mouse_click(*control, ui::MouseButton::Right, handle_centre(control->layout().left_handle));
  EXPECT_EQ(control->selection_start(), 200);  // a right click one frame up
  EXPECT_EQ(holder.changes, 2);

  // The body dragged far past the maximum keeps its length and ends there.
  const ui::Point from = handle_centre(control->layout().selection);
  testing::mouse_press(*control, ui::MouseButton::Left, from);
  testing::mouse_drag(*control, ui::MouseButton::Left, ui::Point{from.x + 300, from.y});
  testing::mouse_drag(*control, ui::MouseButton::Left, ui::Point{from.x + 2000, from.y});
  testing::mouse_release(*control, ui::MouseButton::Left, ui::Point{from.x + 2000, from.y});
  EXPECT_EQ(control->selection_end(), 1000);
  EXPECT_EQ(control->selection_start(), 800);
  EXPECT_EQ(control->hot(), -1);
}

TEST_F(RangeWindow, TheMenuSwitchesToTimecodeAndKeyFramesNameThemselves) {
  make(true);
  std::vector<std::string> offered;
  (void)ui::set_popup_menu_hook([&](const ui::PopupRequest& r) {
    for (const ui::MenuItem& i : r.items) offered.push_back(i.text);
    return kCmdRangeTimecode;
  });
  testing::mouse_click(*control, ui::MouseButton::Right, ui::Point{600, 10});  // beside the selection
  EXPECT_EQ(offered, (std::vector<std::string>{"&Show Time Code", "Remove extra &info"}));
  EXPECT_FALSE(control->show_frames());

  control->AddKeyFrame(500, true);
  control->SetKeyFrameFormat("WayPoint at %s");
  const int x = control->track().x_of(500);
  testing::mouse_drag(*control, ui::MouseButton::None, ui::Point{x, 15 + 2});
  EXPECT_EQ(control->hover_label(), "WayPoint at 0:00:20.00");
  testing::mouse_drag(*control, ui::MouseButton::None, ui::Point{x + 20, 15 + 2});
  EXPECT_EQ(control->hover_label(), "");
}

TEST_F(RangeWindow, AVerticalControlTakesItsPointsTurned) {
  make(false);
  // The track runs up the window from its bottom.
  EXPECT_EQ(control->to_track(ui::Point{10, 640}).x, 0);
  testing::mouse_click(*control, ui::MouseButton::Left, handle_centre(control->layout().right_handle));
  EXPECT_EQ(control->selection_end(), 399);
}

}  // namespace
}  // namespace tavix::widgets
