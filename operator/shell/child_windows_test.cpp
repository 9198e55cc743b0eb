#include "operator/shell/child_windows.h"

#include <gtest/gtest.h>

#include "operator/shell/graph_windows.h"
#include "operator/shell/shell_test_support.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

namespace tavix::shell {
namespace {

struct Bound : ui::Label {
  int refreshed = 0;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override {
    if (msg == widgets::kMsgRefresh) ++refreshed;
    return 0;
  }
};

class ChildWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    child_window_services() = ChildWindowServices{};
    reset_graph_windows();
    ui::set_beep_hook([this](int hz, int) { beeps.push_back(hz); });
    ASSERT_TRUE(main_.create(nullptr, ui::Rect{0, 0, 400, 300}, 0, "Main", ui::WindowKind::Main));
  }
  void TearDown() override {
    ui::set_beep_hook({});
    reset_graph_windows();
    child_window_services() = ChildWindowServices{};
  }
  ui::Window main_;
  std::vector<int> beeps;
};

TEST_F(ChildWindowsTest, RefreshStopsAtTheFirstGapAndLogsTheCount) {
  CTavixWnd page;
  ASSERT_TRUE(page.Create("A page whose title is longer than thirty-eight characters", &main_,
                          ui::Rect{0, 0, 200, 100}, 0));
  EXPECT_EQ(page.title(), "A page whose title is longer than thir");
  std::array<Bound, 3> controls;
  controls[0].create(&page, ui::Rect{0, 0, 5, 5}, page.NextControlId());
  controls[1].create(&page, ui::Rect{0, 5, 5, 10}, page.NextControlId());
  page.NextControlId();  // id 3 never made
  controls[2].create(&page, ui::Rect{0, 10, 5, 15}, page.NextControlId());
  RecordingLog log;
  page.RefreshChildren();
  EXPECT_EQ(controls[0].refreshed, 1);
  EXPECT_EQ(controls[1].refreshed, 1);
  EXPECT_EQ(controls[2].refreshed, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "I TavixWnd A page whose title is longer than thir updated 3 of 4 children\n");
}

TEST_F(ChildWindowsTest, ScrollingPagePassesARefreshToItsFields) {
  CTavixScrollWnd page;
  ASSERT_TRUE(page.create(&main_, ui::Rect{0, 0, 100, 50}, 0));
  page.set_total_size(ui::Size{200, 800});
  std::array<Bound, 2> fields;
  fields[0].create(&page, ui::Rect{0, 0, 10, 10}, page.NextControlId());
  fields[1].create(&page, ui::Rect{0, 700, 10, 710}, page.NextControlId());
  page.send_message(widgets::kMsgRefresh, 0, 0);
  EXPECT_EQ(fields[0].refreshed, 1);
  EXPECT_EQ(fields[1].refreshed, 1);
}

TEST_F(ChildWindowsTest, BackgroundColourIsPaintedAndHandedToNewWidgets) {
  CTavixWnd page;
  ASSERT_TRUE(page.Create("Page", &main_, ui::Rect{0, 0, 50, 50}, 0));
  EXPECT_FALSE(page.has_brush());
  EXPECT_EQ(page.colour(), ui::button_face_colour());
  page.SetBackgroundColour(ui::rgb(10, 20, 30));
  EXPECT_TRUE(page.has_brush());
  EXPECT_EQ(widgets::widget_state().current_back_colour, ui::rgb(10, 20, 30));
  page.show();
  main_.show();
  EXPECT_EQ(page.grab().pixel(25, 25), ui::rgb(10, 20, 30));

  CTavixExWnd dark;
  ASSERT_TRUE(dark.Create("SpinRig Window", &main_, ui::Rect{0, 0, 50, 50}, 0));
  dark.show();
  EXPECT_EQ(dark.grab().pixel(25, 25), CTavixExWnd::kDarkGrey);
}

TEST_F(ChildWindowsTest, FloatingSwitchesToTheNumericEditorAndDockingBack) {
  std::vector<int> displays;
  child_window_services().switch_display = [&](int k) { displays.push_back(k); };
  CTavixWnd graph;
  ASSERT_TRUE(graph.Create("Targets Window", &main_, ui::Rect{0, 0, 300, 200}, 0));
  graph.dockable = true;
  graph.display_kind = 2;
  graph.docked_rect = ui::Rect{0, 0, 300, 200};
  graph.dock_parent = &main_;

  dock_button_callback(&graph);
  EXPECT_FALSE(graph.docked);
  EXPECT_EQ(graph.parent(), nullptr);
  EXPECT_TRUE(graph.timer_active(kTimerFloating));
  EXPECT_EQ(graph.timer_period(kTimerFloating), kFloatingPeriodMs);
  graph.close();  // a floating graph cannot be closed, only docked
  EXPECT_TRUE(graph.created());

  dock_button_callback(&graph);
  EXPECT_TRUE(graph.docked);
  EXPECT_EQ(graph.parent(), &main_);
  EXPECT_EQ(graph.rect(), (ui::Rect{0, 0, 300, 200}));
  EXPECT_FALSE(graph.timer_active(kTimerFloating));
  EXPECT_EQ(displays, (std::vector<int>{0, 2}));
  EXPECT_EQ(beeps, (std::vector<int>{1440, 2880}));
  dock_button_callback(nullptr);  // a button without a window does nothing
}

TEST_F(ChildWindowsTest, FloatingTimerFollowsTheRunOnlyWhileFloating) {
  int status = 7;
  std::vector<std::string> seen;
  ChildWindowServices& s = child_window_services();
  s.last_run_status = [&] { return status; };
  s.get_move_time = [] { return 42.0f; };
  s.graph_show_time_cursor = [&](void*, float t) { seen.push_back("cursor " + std::to_string(static_cast<int>(t))); };
  s.targets_graph_update = [&](void*) { seen.push_back("targets"); };
  s.cartesian_mode_active = [] { return false; };

  struct Tickable : CTavixWnd {
    using CTavixWnd::on_timer;
  };
  Tickable graph;
  ASSERT_TRUE(graph.Create("Graphical Display", &main_, ui::Rect{0, 0, 10, 10}, 0));
  graph.display_kind = 1;
  graph.on_timer(kTimerFloating);  // docked: nothing
  graph.docked = false;
  graph.on_timer(kTimerFloating);
  status = 3;
  graph.on_timer(kTimerFloating);  // not running: nothing
  graph.display_kind = 2;
  status = 40;
  graph.on_timer(kTimerFloating);
  graph.on_timer(17);  // another id: ignored
  EXPECT_EQ(seen, (std::vector<std::string>{"cursor 42", "targets"}));
}

TEST_F(ChildWindowsTest, RightClickGoesToTheCallbackOfPlainPagesOnly) {
  static ui::Point clicked;
  static int calls = 0;
  calls = 0;
  struct Clickable : CTavixWnd {
    using CTavixWnd::on_mouse;
  };
  Clickable page;
  ASSERT_TRUE(page.Create("Page", &main_, ui::Rect{0, 0, 10, 10}, 0));
  page.right_click_callback = [](CTavixWnd*, ui::Point* p) {
    clicked = *p;
    ++calls;
  };
  page.on_mouse(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Right, {3, 4}, 0});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(clicked, (ui::Point{3, 4}));
  page.dockable = true;  // a dockable window shows its menu instead
  ui::set_popup_menu_hook([](const ui::PopupRequest&) { return 0; });
  page.on_mouse(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Right, {5, 6}, 0});
  ui::set_popup_menu_hook({});
  EXPECT_EQ(calls, 1);
}

TEST_F(ChildWindowsTest, DockableMenuDoesNothingButAMiddleClickStopsTheRig) {
  int stops = 0;
  child_window_services().tio_stop = [&] { ++stops; };
  std::vector<ui::PopupRequest> shown;
  ui::set_popup_menu_hook([&](const ui::PopupRequest& r) {
    shown.push_back(r);
    r.watch(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Middle, {0, 0}, ui::kModAlt});  // with Alt: no stop
    r.watch(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Left, {0, 0}, 0});
    r.watch(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Middle, {0, 0}, 0});
    return kCmdDockable;
  });
  struct Clickable : CTavixWnd {
    using CTavixWnd::on_mouse;
  };
  Clickable graph;
  ASSERT_TRUE(graph.Create("Graphical Display", &main_, ui::Rect{10, 20, 110, 120}, 0));
  graph.dockable = true;
  graph.on_mouse(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Right, {5, 6}, 0});
  ui::set_popup_menu_hook({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "&View");
  ASSERT_EQ(shown[0].items.size(), 1u);
  EXPECT_EQ(shown[0].items[0].text, "Dockable");
  EXPECT_EQ(shown[0].items[0].command, kCmdDockable);
  ui::Point origin = graph.to_screen(ui::Point{0, 0});
  EXPECT_EQ(shown[0].screen, (ui::Point{origin.x + 5, origin.y}));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(beeps, (std::vector<int>{2300}));
  EXPECT_TRUE(graph.docked);  // choosing "Dockable" changed nothing
}

TEST_F(ChildWindowsTest, GraphWindowsFollowTheSettingsAndAreMadeOnce) {
  std::vector<std::string> inits;
  GraphWindowState& s = graph_window_state();
  s.main_window = &main_;
  s.area_width = 300;
  s.area_height = 200;
  s.config = GraphWindowConfig{false, false, false, false};
  s.init_module = [&](GraphWindow w, CTavixWnd& wnd, int width, int height, bool relayout) {
    inits.push_back(wnd.title() + " " + std::to_string(static_cast<int>(w)) + " " + std::to_string(width) + "x" +
                    std::to_string(height) + (relayout ? " re" : ""));
  };
  create_graph_windows(0);
  EXPECT_EQ(inits, (std::vector<std::string>{"Graphical Display 0 300x200"}));
  for (int i = 1; i < kGraphWindowCount; ++i) EXPECT_EQ(graph_window(static_cast<GraphWindow>(i)), nullptr);
  CTavixWnd* display = graph_window(GraphWindow::GraphicalDisplay);
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->dockable);
  EXPECT_EQ(display->display_kind, 1);
  EXPECT_FALSE(display->shown());  // the display switch shows it

  create_graph_windows(0);  // a second creation call changes nothing
  EXPECT_EQ(inits.size(), 1u);

  // Re-layout: existing windows move, missing ones (now wanted) are made.
  s.config.target_tracking = true;
  s.config.rig_model = true;
  s.area_width = 500;
  s.area_height = 400;
  inits.clear();
  create_graph_windows(1);
  EXPECT_EQ(graph_window(GraphWindow::GraphicalDisplay), display);
  EXPECT_EQ(display->rect(), (ui::Rect{0, 0, 500, 400}));
  EXPECT_EQ(inits, (std::vector<std::string>{
                       "Graphical Display 0 500x400 re", "Cartesian Graphs 1 500x400 re", "Targets Window 2 500x400 re",
                       "Speed Profiling Window 3 500x400 re", "Rig Window 6 500x400 re"}));
  CTavixWnd* rig = graph_window(GraphWindow::RigWindow);
  ASSERT_NE(rig, nullptr);
  EXPECT_EQ(rig->text(), "Rig Tavix Wnd");
  EXPECT_EQ(rig->title(), "Rig Window");
  EXPECT_EQ(rig->display_kind, 8);
  EXPECT_FALSE(graph_window(GraphWindow::SpeedProfiling)->dockable);
}

}  // namespace
}  // namespace tavix::shell
