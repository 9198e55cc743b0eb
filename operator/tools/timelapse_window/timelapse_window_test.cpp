#include "operator/tools/timelapse_window/timelapse_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/jobs/job_state.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/messages.h"
#include "operator/tools/timelapse/interleave.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/tools/timelapse_window/laconic_window.h"
#include "operator/tools/timelapse_window/tl_control.h"
#include "operator/tools/timelapse_window/tlapse_dialog.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/numeric_cell.h"
#include "operator/widgets/numeric_grid_link.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/text_fit.h"
#include "testing/ui/input_glue.h"

namespace tavix::tools {
namespace {

constexpr int kR = 20;

// Who is shown: the window and every parent up to the top.
bool visible(const ui::Window* w) {
  for (; w != nullptr; w = w->parent()) {
    if (!w->shown()) return false;
  }
  return true;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    clean();
    widgets::window_metrics().row_height = kR;
    timelapse_services().move_length = [] { return 100.0f; };
    timelapse_services().repaint = [] {};
    timelapse_services().timecode_rate = [] { return 25.0f; };
    timelapse_services().default_fps = [] { return 25.0f; };
    TimelapseWindowServices& w = timelapse_window_services();
    w.axis_count = [this] { return axes_; };
    w.axis_name = [](int a) { return "Axis " + std::to_string(a + 1); };
    // The editor's line display, as far as these cells need it: each shows
    // its waypoint's line and axis.
    w.draw_positions = [this] {
      ++draws_;
      widgets::CNumericGrid* g = timelapse_position_cells();
      for (int r = 0; g != nullptr && r < g->lines(); ++r) {
        for (int c = 0; c < g->axes(); ++c) {
          widgets::CNumShow& cell = *g->cell(r, c);
          cell.SetText(std::to_string(cell.absolute_line()) + ":" + std::to_string(cell.absolute_axis()));
          cell.show();
        }
      }
    };
    w.store_axis_position = [this](int line, int axis) { axis_stores_.push_back({line, axis}); };
    w.axes_scrolled = [this] { ++scrolls_; };
    w.grey_grid = [] { return 2; };
    w.relayout = [this] { ++relayouts_; };
    w.tavix_colour = [] { return false; };
    LaconicServices& l = laconic_services();
    l.send = [this](const BoardPacket& p) {
      sent_.push_back(p);
      return 0;
    };
    l.channel_open = [this] { return channel_; };
    l.store_position = [this](int which) {
      stored_.push_back(which);
      return 0;
    };
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 1020, 820}, 0, "time lapse", ui::WindowKind::TopLevel));
    top_.show();
  }
  void TearDown() override {
    destroy_tlapse_dialog();
    destroy_timelapse_window();
    destroy_laconic_window();
    if (top_.created()) top_.destroy();
    clean();
  }
  void clean() {
    reset_timelapse_window_services();
    reset_tl_control_services();
    reset_laconic_services();
    reset_interleave_state();
    reset_interleave_services();
    reset_timelapse_state();
    reset_timelapse_services();
    link::reset_run_job();
    link::reset_run_display();
    jobs::reset_job_state();
    widgets::reset_widget_state();
    widgets::reset_widget_links();
    widgets::reset_numeric_view();
    widgets::reset_numeric_grid_link();
    widgets::slider_key_frame_source() = nullptr;
    laconic_values() = LaconicValues{};
  }
  template <class T>
  T& find(const std::string& name) {
    ui::Window* w = timelapse_window_find(name);
    if (w == nullptr) w = tl_control_find(name);
    EXPECT_NE(w, nullptr) << name;
    return *dynamic_cast<T*>(w);
  }
  ui::Window top_;
  int axes_ = 4;
  int relayouts_ = 0;
  bool channel_ = true;
  std::vector<BoardPacket> sent_;
  std::vector<int> stored_;
  // A page of the panel picked as the operator does: a click on its tab.
  void pick_tab(int index) {
    auto& tabs = find<ui::TabBar>("tabs");
    const ui::Rect r = tabs.tab_rect(index);
    testing::mouse_click(tabs, ui::MouseButton::Left, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ui::process_events();
  }
  std::vector<std::pair<int, int>> axis_stores_;
  int draws_ = 0;
  int scrolls_ = 0;
};

// The Positions cells behave as the editor's: a typed value goes into the
// cell's waypoint (row 1 the move's last), the right click stores the rig's
// position there, the middle click stops the rig; arrow keys stay inside.
TEST_F(Windows, ThePositionsAreTheEditorsCellsOfTheFirstAndLastWaypoint) {
  widgets::numeric_view().line_count = 7;
  std::vector<std::pair<int, int>> writes;
  std::vector<float> values;
  widgets::numeric_grid_link().set_value = [&](int line, widgets::CellValue, int axis, int, float v) {
    writes.push_back({line, axis});
    values.push_back(v);
    return 0;
  };
  int adds = 0, stops = 0;
  widgets::numeric_grid_link().add_line = [&] { ++adds; };
  widgets::widget_links().tio_stop = [&] { return ++stops, 0; };
  build_timelapse_window(top_, 1000, 800, false);
  ui::process_events();
  widgets::CNumericGrid& g = *timelapse_position_cells();
  ASSERT_EQ(g.lines(), 2);
  ASSERT_EQ(g.axes(), 4);
  EXPECT_EQ(g.cell(0, 2)->Text(), "0:2");
  EXPECT_EQ(g.cell(1, 3)->Text(), "6:3");
  EXPECT_TRUE(visible(g.cell(1, 3)));
  // The cells lie in their columns under the headings.
  const ui::Rect heading = find<ui::Window>("heading 2").rect();
  const ui::Point cell_at = g.cell(0, 2)->to_screen({0, 0});
  const ui::Point heading_at = find<ui::Window>("heading 2").to_screen({0, 0});
  EXPECT_EQ(cell_at.x, heading_at.x);
  EXPECT_EQ(g.cell(0, 2)->rect().width(), heading.width() - 1);
  EXPECT_EQ(g.cell(0, 2)->background, ui::rgb(200, 200, 200));  // GreyGrid 2

  widgets::CNumShow& last = *g.cell(1, 1);
  testing::mouse_click(last, ui::MouseButton::Left, testing::centre_of(last));
  ASSERT_TRUE(testing::give_focus(last));
  EXPECT_EQ(widgets::numeric_view().current_line, 6);
  testing::type_text(last, "-12.5");
  testing::key_click(last, ui::kKeyReturn);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (std::pair{6, 1}));
  EXPECT_FLOAT_EQ(values[0], -12.5f);
  // Down from the last row adds no line; up reaches the first waypoint.
  testing::key_click(last, ui::kKeyDown);
  EXPECT_EQ(adds, 0);
  testing::key_click(last, ui::kKeyUp);
  ui::process_events();
  EXPECT_TRUE(g.cell(0, 1)->current());
  testing::type_text(*g.cell(0, 1), "3");
  testing::key_click(*g.cell(0, 1), ui::kKeyRight);  // an arrow completes the entry
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], (std::pair{0, 1}));
  EXPECT_TRUE(g.cell(0, 2)->current());
  // Right click: the rig's position into the waypoint; middle: a stop.
  testing::mouse_click(*g.cell(1, 3), ui::MouseButton::Right, {3, 3});
  EXPECT_EQ(axis_stores_, (std::vector<std::pair<int, int>>{{6, 3}}));
  testing::mouse_click(*g.cell(0, 0), ui::MouseButton::Middle, {3, 3});
  EXPECT_EQ(stops, 1);
  // No blocks: a shifted click marks nothing and Ctrl+C copies nothing.
  ASSERT_TRUE(ui::set_clipboard_text("kept"));
  testing::mouse_click(*g.cell(1, 2), ui::MouseButton::Left, {3, 3}, ui::kModShift);
  testing::key_click(*g.cell(1, 2), 'C', ui::kModControl);
  EXPECT_FALSE(g.cell(1, 2)->in_block());
  EXPECT_EQ(ui::clipboard_text().value_or(""), "kept");
}

// The bar scrolls the columns through the editor's first shown axis: the
// headings and the cells follow, the editor draws its own again.
TEST_F(Windows, TheScrollBarMovesTheAxisColumns) {
  axes_ = 6;
  widgets::NumericView& v = widgets::numeric_view();
  v.line_count = 3;
  v.axis_count = 6;
  v.shown_axes = 4;  // the editor shows four at a time
  build_timelapse_window(top_, 1000, 800, false);
  ui::process_events();
  ui::ScrollBar& bar = find<ui::ScrollBar>("axis scroll");
  EXPECT_TRUE(visible(&bar));
  EXPECT_TRUE(bar.enabled());
  EXPECT_EQ(bar.tool_tip(), "Scrolls left and right to show all axes");
  EXPECT_EQ(bar.rect().height(), 18);
  EXPECT_EQ(bar.maximum(), 5);
  EXPECT_EQ(bar.page(), 4);
  // The right arrow: one axis on.
  testing::mouse_click(bar, ui::MouseButton::Left, {bar.rect().width() - 4, 9});
  ASSERT_TRUE(ui::run_until([&] { return v.first_axis == 1; }, 5000));
  EXPECT_EQ(scrolls_, 1);
  EXPECT_EQ(find<widgets::CPushButton>("heading 0").label(), "Axis 2");
  EXPECT_EQ(find<widgets::CPushButton>("heading 5").label(), "");  // no seventh axis
  EXPECT_EQ(timelapse_position_cells()->cell(1, 0)->Text(), "2:1");
  // Never past the last page.
  timelapse_scroll_axes(9);
  EXPECT_EQ(v.first_axis, 2);
  EXPECT_EQ(bar.position(), 2);
  // Every axis shown by the editor: nothing to scroll.
  v.shown_axes = 6;
  timelapse_scroll_axes(0);
  EXPECT_FALSE(bar.enabled());
}

// The frame slider carries the move's key-frame marks while the editor
// shows its own (hold/move mode), over the move's frames.
TEST_F(Windows, TheFrameSliderMarksTheKeyFramesWhenTheEditorDoes) {
  std::vector<widgets::SliderKeyFrame> keys{{0, 0, false}, {40, 0, false}, {60, 0, true}, {100, 0, false}};
  widgets::slider_key_frame_source() = [&] { return keys; };
  bool marks = false;
  tl_control_services().show_key_frames = [&] { return marks; };
  link::set_job_move_start(0);
  link::set_job_move_end(100);
  link::set_job_current_frame(40);
  build_timelapse_window(top_, 1000, 800, false);
  widgets::CScaleSlider& slider = find<widgets::CScaleSlider>("frame slider");
  ui::Window& strip = *tl_control_find("frame slider strip");
  auto red_columns = [&] {
    tl_control_update_slider();
    ui::process_events();
    const ui::Image image = strip.grab();
    int n = 0;
    for (int x = 0; x < image.width(); ++x) {
      bool red = false;
      for (int y = image.height() / 2; y < image.height() && !red; ++y) red = image.pixel(x, y) == ui::rgb(196, 0, 0);
      n += red ? 1 : 0;
    }
    return n;
  };
  pick_tab(2);
  EXPECT_EQ(red_columns(), 0);
  marks = true;
  EXPECT_GT(red_columns(), 0);
  EXPECT_EQ(slider.key_frame_count(), 3);  // the disabled key is not marked
  EXPECT_EQ(slider.minimum(), 0);
  EXPECT_EQ(slider.maximum(), 100);
  EXPECT_EQ(slider.position(), 40);
  // The marks sit at the keys' frames: 40 of 0..100 along the track.
  const int x40 = widgets::key_frame_x(40, 0, 100, strip.rect().width());
  const ui::Image image = strip.grab();
  bool near40 = false;
  for (int x = x40 - 3; x <= x40 + 3; ++x) near40 = near40 || image.pixel(x, image.height() - 2) == ui::rgb(196, 0, 0);
  EXPECT_TRUE(near40);
  if (const char* png = std::getenv("TAVIX_GRAB_PNG"); png != nullptr && *png) (void)top_.grab_png(png);
}

// Each page of the panel, picked by its tab, in a window as large as the
// test screen (narrower than the program's): every text fits, nothing
// overlaps.
TEST_F(Windows, EveryPageFitsItsTextsAndNothingOverlaps) {
  const ui::Rect area{10, 10, 790, 780};
  top_.move(area);
  build_timelapse_window(top_, area.width(), area.height(), false);
  for (int page = 0; page < 3; ++page) {
    pick_tab(page);
    std::string cut;
    for (const ui::ClippedText& t : ui::clipped_texts(top_)) {
      // A timecode field draws its value, never its window's name.
      if (t.text == "TimecodeBut") continue;
      cut += "\"" + t.text + "\" room " + std::to_string(t.room.width) + " needs " + std::to_string(t.needed.width) +
             "\n";
    }
    EXPECT_EQ(cut, "") << "page " << page;
    std::string faults;
    for (const std::string& f : ui::layout_faults(top_)) faults += f + "\n";
    EXPECT_EQ(faults, "") << "page " << page;
  }
}

// Under the Timing page's fields: what a change alters, by Calculate Frames.
TEST_F(Windows, TheCouplingTextFollowsCalculateFrames) {
  build_timelapse_window(top_, 1000, 800, false);
  pick_tab(1);
  ui::Label& coupling = find<ui::Label>("coupling text");
  EXPECT_TRUE(visible(&coupling));
  EXPECT_EQ(coupling.text(),
            "Changing the Move Frames or the Time Lapse will alter the Duration. Changing the Duration will alter the "
            "Time Lapse");
  ui::Window& calculate = find<ui::Window>("Calculate Frames:  ");
  testing::mouse_click(calculate, ui::MouseButton::Left, {6, calculate.rect().height() / 2});
  EXPECT_TRUE(timelapse_state().calculate_frames);
  EXPECT_EQ(coupling.text(), "Changing the Time Lapse or Duration will alter the Move Frames");
  // Set elsewhere (the run bar, a job read): the next refresh says so.
  timelapse_state().calculate_frames = false;
  tl_control_refresh();
  EXPECT_EQ(coupling.text(), std::string(coupling_text(false)));
  // Below the duration text, inside the page.
  const ui::Label& timing = find<ui::Label>("timing text");
  EXPECT_GE(coupling.rect().top, timing.rect().bottom);
  EXPECT_LE(coupling.rect().bottom, coupling.parent()->rect().height());
}

TEST_F(Windows, TheLayoutGivesTheBandItsHeightAndNeverGoesNegative) {
  const TimelapseWindowLayout l = timelapse_window_layout(1002, 702, 4, false, kR);
  EXPECT_EQ(l.column, (1000 * 4 / 5) / 4);
  EXPECT_EQ(l.left, 1000 - 4 * 200);
  EXPECT_EQ(l.band, 4 * kR);
  EXPECT_EQ(l.lower, 700 - 5 * kR - 4 * kR);
  EXPECT_EQ(l.control, (ui::Rect{0, 2 * kR + 4 * kR + l.lower / 2, 1000, 2 * kR + 4 * kR + l.lower}));
  EXPECT_EQ(timelapse_window_layout(1002, 702, 4, true, kR).band, 8 * kR);
  // No axes, a tiny area: no division by zero and no negative part.
  const TimelapseWindowLayout none = timelapse_window_layout(50, 40, 0, true, kR);
  EXPECT_EQ(none.column, 0);
  EXPECT_EQ(none.lower, 0);
  EXPECT_TRUE(none.headings.empty());
  EXPECT_GE(none.status.height(), 0);
}

// The choice changes the band at once: the main window is laid out again.
TEST_F(Windows, InterleaveShowsTheJobListAndTheMainWindowIsLaidOutAgain) {
  build_timelapse_window(top_, 1000, 800, false);
  EXPECT_TRUE(visible(&find<ui::Window>("TimelapseInput")));
  EXPECT_FALSE(visible(&find<ui::Window>("InterleaveInput")));
  testing::mouse_click(find<ui::Window>("Interleave"), ui::MouseButton::Left, {4, 4});
  ui::process_events();
  EXPECT_EQ(timelapse_state().interleave_choice, 1);
  EXPECT_EQ(relayouts_, 1);
  EXPECT_TRUE(visible(&find<ui::Window>("InterleaveInput")));
  build_timelapse_window(top_, 1000, 800, true);
  EXPECT_EQ(find<ui::Window>("InterleaveInput").rect().height(), 8 * kR);
  // Every build keeps the frames of the move.
  EXPECT_EQ(timelapse_state().move_frames, 100.0f);
}

TEST_F(Windows, TheFifthRowWaitsUntilTheListIsCompacted) {
  interleave_state().names = {"a", "b", "c", "d", ""};
  build_timelapse_window(top_, 1000, 800, false);
  EXPECT_TRUE(find<ui::Window>("Job 3").enabled());
  EXPECT_FALSE(find<ui::Window>("Job 4").enabled());
  EXPECT_FALSE(find<ui::Window>("Browse 4").enabled());
  // The first build empties what a load counted and marks the list changed.
  EXPECT_TRUE(interleave_state().list_changed);
  EXPECT_TRUE(is_blank_value(interleave_state().step_counts[0]));
  // Enter in a field compacts: the fifth row opens.
  ui::Window& job1 = find<ui::Window>("Job 1");
  ASSERT_TRUE(testing::give_focus(job1));
  testing::key_click(job1, ui::kKeyEnd);
  testing::type_text(job1, "x");
  testing::key_click(job1, ui::kKeyReturn);
  EXPECT_EQ(interleave_state().names[1], "bx");
  EXPECT_TRUE(find<ui::Window>("Job 4").enabled());
  EXPECT_TRUE(find<ui::Window>("Browse 4").enabled());
}

TEST_F(Windows, TheExecutingMarkShowsTheJobBeingShot) {
  build_timelapse_window(top_, 1000, 800, false);
  timelapse_state().interleave_choice = 1;
  build_timelapse_window(top_, 1000, 800, true);
  InterleaveState& st = interleave_state();
  st.loaded_jobs = 2;
  st.current_job = 1;
  link::run_job().interleave = true;
  link::set_job_run_status(link::RS_INTERLEAVING);
  interleave_show_executing();
  EXPECT_FALSE(find<ui::Window>("Executing 0").shown());
  EXPECT_TRUE(find<ui::Window>("Executing 1").shown());
  link::set_job_run_status(link::RS_IDLE);
  interleave_show_executing();
  EXPECT_FALSE(find<ui::Window>("Executing 1").shown());
}

// Compact, in the editor: no explanatory texts, no frame slider; moved back
// to a full rectangle they show again.
TEST_F(Windows, TheCompactPanelHidesItsTextsAndSlider) {
  build_timelapse_control(top_, 0, 400, 1000, 800, false, false);
  for (const char* t : {"setup text 1", "frame slider", "From", "100"}) {
    EXPECT_TRUE(tl_control_find(t)->shown()) << t;
  }
  ui::Window other;
  ASSERT_TRUE(other.create(&top_, {0, 0, 1000, 400}, 0));
  build_timelapse_control(other, 0, 200, 1000, 400, true, true);
  EXPECT_EQ(tl_control_window()->parent(), &other);
  for (const char* t : {"setup text 1", "setup text 2", "timing text", "coupling text", "frame slider",
                        "frame slider strip", "From", "To", "0", "100"}) {
    EXPECT_FALSE(tl_control_find(t)->shown()) << t;
  }
  // An empty rectangle hides the panel.
  build_timelapse_control(other, 0, 0, 0, 0, true, true);
  EXPECT_FALSE(tl_control_window()->shown());
  build_timelapse_control(top_, 0, 400, 1000, 800, true, false);
  EXPECT_TRUE(tl_control_window()->shown());
  EXPECT_TRUE(tl_control_find("frame slider")->shown());
  destroy_timelapse_control();
  other.destroy();
}

// One of Run Move, Goto and Take a Step shows, by the run buttons.
TEST_F(Windows, TheRunButtonFollowsTheDisplayStatus) {
  build_timelapse_control(top_, 0, 400, 1000, 800, false, false);
  struct Case {
    int display;
    const char* shown;
  };
  for (const Case& c : {Case{7, "Take a Step"}, Case{23, "Take a Step"}, Case{56, "Take a Step"}, Case{5, "Goto"},
                        Case{35, "Goto"}, Case{1, "Run Move"}, Case{0, "Run Move"}}) {
    tl_control_show_run_buttons(link::run_buttons_for(c.display));
    for (const char* b : {"Run Move", "Goto", "Take a Step"}) {
      EXPECT_EQ(tl_control_find(b)->shown(), std::string(b) == c.shown) << c.display << " " << b;
    }
  }
  tl_control_show_run_buttons(link::run_buttons_for(7));
  EXPECT_FALSE(tl_control_press("Run Move"));  // hidden: not pressed
  destroy_timelapse_control();
}

TEST_F(Windows, LaconicPacketsCarryTheBoardCommandAndItsArgument) {
  EXPECT_EQ(laconic_jog_argument(3, true), 13);
  EXPECT_EQ(laconic_jog_argument(3, false), 3);
  const BoardPacket jog = laconic_packet(kLaconicJog, 13);
  EXPECT_EQ(jog.w[0], 111u | (1u << 8) | (13u << 16));
  const BoardPacket run = laconic_run_packet(250.7f, 12.9f);
  EXPECT_EQ(run.code(), 116);
  EXPECT_EQ(run.address(), 1);
  EXPECT_EQ(run.upper(), 0);
  EXPECT_EQ(run.data(1), 250);
  EXPECT_EQ(run.data(2), 12);
  EXPECT_EQ(run.data(3) | run.data(4) | run.data(5), 0);
  EXPECT_EQ(laconic_run_packet(-0.5f, 1e12f).data(1), 0);
  EXPECT_EQ(laconic_run_packet(1.0f, 1e12f).data(2), 2147483647);
  const LaconicLayout l = laconic_layout(1000, kR);
  EXPECT_EQ(l.u, 100);
  EXPECT_EQ(l.forward[2], (ui::Rect{200, 13 * kR, 300, 14 * kR}));
  EXPECT_EQ(l.run, (ui::Rect{500, 14 * kR, 800, 15 * kR}));
  EXPECT_EQ(l.stop, (ui::Rect{700, 18 * kR, 900, 19 * kR}));
}

// ">" of axis 3 held: a jog with 13; let go, lost focus or hidden: one stop
// of axis 3 each time.
TEST_F(Windows, LaconicJogsOnlyWhileHeld) {
  laconic_build_window(top_, 1000, 800, false);
  ui::process_events();
  ui::Window& fwd = *laconic_find(">3");
  const ui::Point at = testing::centre_of(fwd);
  testing::mouse_press(fwd, ui::MouseButton::Left, at);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], laconic_packet(kLaconicJog, 13));
  testing::mouse_release(fwd, ui::MouseButton::Left, at);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], laconic_packet(kLaconicStopAxis, 3));
  // Focus lost while held.
  ui::Window& back = *laconic_find("<2");
  testing::mouse_press(back, ui::MouseButton::Left, testing::centre_of(back));
  EXPECT_EQ(sent_.back(), laconic_packet(kLaconicJog, 2));
  ui::Edit elsewhere;
  ASSERT_TRUE(elsewhere.create(&top_, {900, 0, 990, 20}, 0));
  elsewhere.show();
  ASSERT_TRUE(testing::give_focus(elsewhere));
  ui::process_events();
  EXPECT_EQ(sent_.back(), laconic_packet(kLaconicStopAxis, 2));
  // The window hidden while held.
  testing::mouse_press(fwd, ui::MouseButton::Left, at);
  const std::size_t before = sent_.size();
  top_.hide();
  EXPECT_TRUE(ui::run_until([&] { return sent_.size() > before; }, 5000));
  EXPECT_EQ(sent_.back(), laconic_packet(kLaconicStopAxis, 3));
  top_.show();
  // The buttons: RUN with the fields' values, Store by board command.
  laconic_values().total_frames = 250.7f;
  laconic_values().time_lapse_secs = 12.9f;
  testing::mouse_click(*laconic_find("RUN"), ui::MouseButton::Left, {3, 3});
  EXPECT_EQ(sent_.back(), laconic_run_packet(250.7f, 12.9f));
  testing::mouse_click(*laconic_find("Store end"), ui::MouseButton::Left, {3, 3});
  EXPECT_EQ(stored_, std::vector<int>{2});
  testing::mouse_click(*laconic_find("Goto start"), ui::MouseButton::Left, {3, 3});
  EXPECT_EQ(sent_.back(), laconic_packet(kLaconicGoto, 1));
}

TEST_F(Windows, LaconicButtonsAreOffWithoutAChannelToTheBoards) {
  channel_ = false;
  laconic_build_window(top_, 1000, 800, false);
  for (const char* b : {">1", "<4", "RUN", "SHOOT", "STOP", "Store start", "Goto end", "Stop2"}) {
    EXPECT_FALSE(laconic_find(b)->enabled()) << b;
  }
}

TEST_F(Windows, TheSettingsDialogAppliesItsDelayAndStaysOnEnter) {
  ui::Window lower;
  ASSERT_TRUE(lower.create(&top_, {0, 300, 1000, 800}, 0));
  lower.show();
  laconic_show_tlapse_dialog(lower);
  CTLapseDlg* d = tlapse_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rect().bottom, 500);
  EXPECT_EQ(d->rect().width(), 1000);
  d->Control(kTlapseSecs)->set_text("12.5");
  testing::mouse_click(*d->Control(kTlapseApply), ui::MouseButton::Left, {3, 3});
  ui::process_events();
  EXPECT_EQ(link::job_timelapse_secs(), 12.5f);
  // A value that cannot be read changes nothing.
  d->Control(kTlapseSecs)->set_text("1x");
  tlapse_dialog_apply();
  EXPECT_EQ(link::job_timelapse_secs(), 12.5f);
  testing::key_click(*d, ui::kKeyEscape);
  testing::key_click(*d, ui::kKeyReturn);
  EXPECT_TRUE(d->shown());
  tlapse_hide_dialog();
  EXPECT_FALSE(d->shown());
  destroy_tlapse_dialog();
  lower.destroy();
}

}  // namespace
}  // namespace tavix::tools
