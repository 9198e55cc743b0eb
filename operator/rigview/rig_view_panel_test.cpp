/*
 * Builds the rig view panel and its jog window, works them with simulated mouse input, and checks
 * layout, mode, status text and the axis moves they ask for. The axis move hook is replaced by a
 * recorder, so a test reads the moves back as text in the order they were sent. Panel, axis table,
 * kinematics and settings are shared state behind accessor functions, which is why set-up and
 * tear-down both reset part of it. Expected pixel positions are worked out from the row height,
 * not fixed.
 */
#include "operator/rigview/rig_view_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operator/link/axis_records.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_view_controls.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/said_messages_test_support.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/child_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::rigview {
namespace {

using tavix::testing::centre_of;
using tavix::testing::mouse_press;
using tavix::testing::mouse_release;

class RigViewPanelTest : public widgets::WidgetTest {
 protected:
  // Starts with no roll axis (-1) and Ombel and target tracking off; a test that needs another
  // arrangement sets it before opening the window, since the rows are checked right after opening.
  void SetUp() override {
    widgets::WidgetTest::SetUp();
    link::reset_axis_table();
    setup::reset_kinematics();
    storage::main_settings().SoftAxes = 8;
    storage::main_settings().Ombel = false;
    storage::main_settings().TargetTracking = false;
    setup::rig_active().set_i32(rig::kModel, 1);
    setup::rig_active().set_i32(rig::kAxisRoll, -1);
    // The recorder captures `this`, so it must not be called once the fixture is gone. Direction 1
    // on axis 2 is stored as "move 1 axis 2"; direction 0 is the stop.
    widgets::widget_links().ctl_move_axis = [this](int dir, int axis) {
      link.push_back("move " + std::to_string(dir) + " axis " + std::to_string(axis));
      return 0;
    };
    rig.Create("Rig Window", &dialog, ui::Rect{0, 0, 400, 300}, 0);
  }
  // The panel goes first, while `rig` and the base class's dialog, the parents passed when the
  // windows were opened, still exist.
  void TearDown() override {
    reset_rig_view_panel();
    rig.destroy();
    setup::reset_kinematics();
    link::reset_axis_table();
    widgets::WidgetTest::TearDown();
  }
  widgets::CDialogWindow* jog() { return rig_view_panel_state().rig_jog_window; }

  shell::CTavixWnd rig;
  std::vector<std::string> link;
};

TEST_F(RigViewPanelTest, JogWindowRowsFollowTheLiveAxes) {
  const int R = widgets::window_metrics().row_height;
  struct Case {
    std::vector<int> types;  // axis types from axis 0
    int roll_axis;
    bool ombel;
    int rows;
  };
  // Type 1 axes get no row of their own, so {4, 1, 32, 64, 5} gives four rows from five axes. In
  // the last case axis 2 is also type 1 but is named as the roll axis, which earns it the single
  // row.
  for (const Case& c : {Case{{1, 1}, -1, false, 0}, Case{{1, 1}, -1, true, 0}, Case{{4, 1, 32, 64, 5}, -1, false, 4},
                        Case{{1, 1, 1}, 2, false, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, Ombel " << c.ombel);
    for (std::size_t i = 0; i < c.types.size(); ++i) link::axis_table_state().table[i].type = c.types[i];
    setup::rig_active().set_i32(rig::kAxisRoll, c.roll_axis);
    storage::main_settings().Ombel = c.ombel;
    show_rig_jog_window(&dialog, 0);
    ASSERT_NE(jog(), nullptr);
    EXPECT_EQ(rig_view_mode(), kModeHhb);
    // Ombel adds one and a half rows of height without adding a jog row. With R = 20 and no rows
    // the window is 5 * 20 = 100 high, or 130 with Ombel.
    const int extra = c.ombel ? static_cast<int>(1.5 * R) : 0;
    EXPECT_EQ(jog()->client_size().height, (c.rows + 5) * R + extra);
    EXPECT_EQ(jog()->client_size().width, 7 * R);
    EXPECT_EQ(rig_view_panel_state().jog->rows.size(), static_cast<std::size_t>(c.rows));
    // Without target tracking the roll choice comes first.
    EXPECT_FALSE(rig_view_panel_state().jog->carts.created());
    EXPECT_EQ(rig_view_panel_state().jog->roll.rect().top, R / 2);
    close_rig_jog_window(jog(), 0);
    EXPECT_EQ(rig_view_mode(), kModeStopped);
    // Closing resets the mode at once, but the window pointer is cleared only when pending events
    // have run.
    ui::process_events();
    EXPECT_EQ(jog(), nullptr);
    // A later case may list fewer axes than the one before; types left at axes 3 and 4 by the
    // five-axis case would add rows to the three-axis case.
    link::reset_axis_table();
  }
}

// Each press must be paired with exactly one stop, however the hold ends: by release, by the
// window being hidden, or by closing it. A missing stop would leave the axis moving with no button
// held.
TEST_F(RigViewPanelTest, HeldJogStopsOnReleaseCloseAndHide) {
  link::axis_table_state().table[2].type = 32;
  show_rig_jog_window(&dialog, 0);
  ASSERT_NE(jog(), nullptr);
  // Axis 2 is the sole axis given a jog type here, so its button is row 0. The reference is not
  // used after the close.
  widgets::CRigMoveit& b = rig_view_panel_state().jog->rows.at(0)->button;
  mouse_press(b, ui::MouseButton::Left, centre_of(b));
  mouse_release(b, ui::MouseButton::Left, centre_of(b));
  mouse_press(b, ui::MouseButton::Right, centre_of(b));
  // No release is sent for this right press; the stop has to come from the hide and the refresh
  // that follows.
  jog()->hide();
  refresh_rig_jog_window();  // the main window's 250 ms timer
  jog()->show();
  mouse_press(b, ui::MouseButton::Left, centre_of(b));
  close_rig_jog_window(jog(), 0);
  EXPECT_EQ(link, (std::vector<std::string>{"move 1 axis 2", "move 0 axis 2", "move 2 axis 2", "move 0 axis 2",
                                            "move 1 axis 2", "move 0 axis 2"}));
}

// Button for axis 31, placed straight on the dialog: presses and releases of both mouse buttons
// must reach the recorder with nothing, not even a stop.
TEST_F(RigViewPanelTest, AxisAboveThirtyNeverJogs) {
  widgets::CRigMoveit b;
  b.Create("Z", ui::Rect{10, 10, 60, 30}, &dialog, 31);
  mouse_press(b, ui::MouseButton::Left, centre_of(b));
  mouse_release(b, ui::MouseButton::Left, centre_of(b));
  mouse_press(b, ui::MouseButton::Right, centre_of(b));
  mouse_release(b, ui::MouseButton::Right, centre_of(b));
  EXPECT_TRUE(link.empty());
}

// A re-layout moves every control to the new size and keeps the cameras,
// the model and the play speed.
TEST_F(RigViewPanelTest, RelayoutMovesEveryControlAndKeepsTheView) {
  const int R = widgets::window_metrics().row_height;
  // Transport buttons are 1.3 rows wide, cut to whole pixels: R = 20 gives B = 26.
  const int B = static_cast<int>(1.3 * R);
  // Set before the build, because the starting camera distance checked below depends on the rig
  // type.
  rig_view_model().rig_type = 1;
  build_rig_graphics_window(rig, 800, 600, false);
  ASSERT_TRUE(rig_view_panel_state().controls);
  RigViewControls& c = *rig_view_panel_state().controls;
  EXPECT_EQ(c.dock.rect(), (ui::Rect{36 * R, 0, 40 * R, R}));
  EXPECT_EQ(view_cameras()[0].distance, 750);  // rig type 1
  // Values changed by hand after the build, so a re-layout that set up the view again would
  // overwrite them and be caught.
  view_cameras()[0].distance = 123;
  rig_view_panel_state().rig_view_play_speed = 12;
  rig_view_model().track_pos = 42;

  build_rig_graphics_window(rig, 1000, 700, true);
  EXPECT_EQ(c.panel.rect(), (ui::Rect{0, 0, 1000, 700}));
  // With R = 20 the bar starts 62 pixels above the bottom, at y = 638, and the first button spans
  // x = 766 to 792. The drawing window ends at that same y, so the two meet without overlapping.
  EXPECT_EQ(c.transport[0].rect(), (ui::Rect{1000 - 9 * B, 700 - (3 * R + 2), 1000 - 8 * B, 700 - (3 * R + 2) + R}));
  EXPECT_EQ(c.loop.rect().left, 1000 - B);
  EXPECT_EQ(c.status.rect(), (ui::Rect{1000 - 9 * B, 700 - (3 * R + 2) + 3 * R / 2, 1000, 698}));
  EXPECT_EQ(rig_view_window().rect(), (ui::Rect{0, R, 1000, 700 - (3 * R + 2)}));
  EXPECT_EQ(c.dock.rect(), (ui::Rect{36 * R, 0, 40 * R, R}));
  EXPECT_EQ(view_cameras()[0].distance, 123);
  EXPECT_EQ(rig_view_panel_state().rig_view_play_speed, 12);
  EXPECT_EQ(rig_view_model().track_pos, 42);
}

// "Help": the information window with the display's ten lines.
TEST_F(RigViewPanelTest, HelpShowsTheDisplaysTenLines) {
  testing::SaidMessages said{boxes};
  build_rig_graphics_window(rig, 800, 600, false);
  shell::CTavixWnd* panel = rig_view_panel();
  ASSERT_NE(panel, nullptr);
  ui::Window* help = nullptr;
  for (ui::Window* w : panel->children()) {
    if (w->text() == "Help") help = w;
  }
  ASSERT_NE(help, nullptr);
  ::tavix::testing::mouse_click(*help, ui::MouseButton::Left, ::tavix::testing::centre_of(*help));
  ui::process_events();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& text = boxes[0];
  EXPECT_EQ(text.rfind("Information: RIG MODEL DISPLAY\n", 0), 0u) << text;
  // Lines are separated, not ended, by line feeds: nine of them make ten lines, and one more at
  // the end would fail the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 10) << text;
  EXPECT_NE(text.find("AVI will create a .avi file of the current view."), std::string::npos) << text;
}

TEST_F(RigViewPanelTest, StatusShowsTheModeOrTheSystemStatus) {
  build_rig_graphics_window(rig, 800, 600, false);
  widgets::CFStatic& s = rig_view_panel_state().controls->status;
  // Display 8 is the rig view. Status 1 then ignores the text passed in and shows the view's mode;
  // after the switch to display 0 the same call must leave the old text standing.
  widgets::numeric_view().display_type = 8;
  rig_view_mode() = kModeGoto;
  rig_view_show_status(1, "Stopped");
  EXPECT_EQ(s.Text(), "Goto Mode");
  rig_view_show_status(4, "READY TO RUN");
  EXPECT_EQ(s.Text(), "READY TO RUN");
  widgets::numeric_view().display_type = 0;
  rig_view_show_status(1, "x");
  EXPECT_EQ(s.Text(), "READY TO RUN");
}

}  // namespace
}  // namespace tavix::rigview
