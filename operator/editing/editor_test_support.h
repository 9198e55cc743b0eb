/*
 * SetUp and TearDown put the shared state of the editor, widgets, engine, jobs and settings into a
 * known condition around each test. SetUp makes no editor windows: a test may still change the
 * settings, then calls build(), and adds waypoints with make_move(). Box texts, menus, undo
 * actions and log lines collect in members to be checked afterwards, while box_answer and
 * menu_answer decide what the code under test gets back. Several hooks capture the fixture itself,
 * so they must be taken out before it goes away.
 */
#pragma once
// Test fixture of the editor tests: a four-axis move in the engine (display
// scale 1), the settings of a 1280 x 1024 screen, the numeric editor built
// into a real "Numeric Window" under the offscreen platform, and message
// boxes, beeps, pop-up menus and log lines answered or recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/grid_link.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_grid_link.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"

namespace tavix::editing {

struct EditorLog : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  // Counts lines, not occurrences: a line that holds the part twice adds one, and an empty part
  // matches each line.
  int count_with(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

class EditorTest : public ::testing::Test {
 protected:
  static constexpr int kAxes = 4;
  static constexpr int kAreaWidth = 1270, kAreaHeight = 940;

  void SetUp() override {
    // The sink is a member and dies with the fixture, so the earlier one is kept for TearDown to
    // put back.
    previous_sink = set_log_sink(&log);
    set_log_verbosity(10);
    seam::reset_reports();
    ui::ensure_application();
    widgets::reset_widget_state();
    widgets::reset_widget_links();
    widgets::reset_numeric_view();
    widgets::reset_numeric_grid_link();
    widgets::reset_timecode_settings();
    reset_editor_state();
    destroy_numeric_screen();
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    storage::MainSettings& ms = storage::main_settings();
    // Defaults come first, so a field that a previous test changed cannot leak into this one; the
    // axis counts are set on top.
    ms = storage::MainSettings{};
    ms.SoftAxes = kAxes;
    ms.ShownAxes = 8;
    ms.ShownPos = 10;
    ms.RippleThrough = false;
    widgets::WindowMetrics& m = widgets::window_metrics();
    m.screen_width = 1280;
    m.screen_height = 1024;
    m.frame_border = 5;
    m.caption_height = 40;
    m.row_height = 24;
    ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes.push_back(r.text);
      return box_answer;
    });
    ui::set_beep_hook([](int, int) {});
    ui::set_popup_menu_hook([this](const ui::PopupRequest& r) {
      menus.push_back(r);
      return menu_answer;
    });
    jobs::reset_undo_state();
    jobs::job_state().hooks = jobs::JobHooks{};
    jobs::job_state().hooks.refresh_windows = [] { refresh_from_move(); };
    // Records the action number and still saves the real snapshot, so tests can check the steps
    // and also undo them.
    editor_state().links.save_undo = [this](int action) {
      undo_steps.push_back(action);
      jobs::save_undo(action);
    };
    install_grid_link();
  }

  // Builds the editor with the settings as they stand.
  void build() {
    top.create(nullptr, ui::Rect{0, 0, kAreaWidth, kAreaHeight}, 0, "Main", ui::WindowKind::TopLevel);
    area.Create("Numeric Window", &top, ui::Rect{0, 0, kAreaWidth, kAreaHeight}, 0);
    build_numeric_screen(area, kAreaWidth, kAreaHeight, false);
    area.show();
    top.show();
    // Handles the events that showing the windows queued, before a test reads a cell.
    ui::process_events();
  }

  void TearDown() override {
    // The screen was built inside area, and area inside top, so they are taken down from the
    // inside outwards.
    destroy_numeric_screen();
    if (area.created()) area.destroy();
    if (top.created()) top.destroy();
    ui::process_events();
    // Empty functions replace the lambdas that hold this fixture's address.
    ui::set_message_box_hook({});
    ui::set_beep_hook({});
    ui::set_popup_menu_hook({});
    widgets::reset_numeric_grid_link();
    reset_editor_state();
    jobs::reset_undo_state();
    jobs::job_state().hooks = jobs::JobHooks{};
    engine::reset_move_state();
    storage::main_settings() = storage::MainSettings{};  // the axis counts SetUp chose
    set_log_sink(previous_sink);
    set_log_verbosity(0);
  }

  // A move of `times.size()` waypoints at those frames.
  void make_move(const std::vector<float>& times) {
    for (float t : times) {
      // A failed ASSERT leaves this helper but not the calling test, which would go on with a
      // shorter move.
      ASSERT_EQ(tio_add_waypoint_v(), 0);
      ASSERT_EQ(tio_set_position_time_v(0, t), 0);
    }
  }
  float position(int line, int axis) {
    float v = -12345;
    // The read below names no line and relies on the waypoint picked here. -12345 comes back if
    // the pick fails.
    if (tio_get_point_v(line) != 0) return v;
    (void)tio_get_position_v(axis, &v);
    return v;
  }
  float frame(int line) {
    float v = -12345;
    if (tio_get_point_v(line) != 0) return v;
    (void)tio_get_position_time(0, &v);
    return v;
  }
  widgets::CNumShow* cell(int row, int column) { return numeric_screen().grid.cell(row, column); }
  std::string text(int row, int column) { return cell(row, column)->Text(); }

  engine::TestHost host{kAxes};
  EditorLog log;
  LogSink* previous_sink = nullptr;
  // Declared before area, so it is destructed after its child.
  ui::Window top;
  shell::CTavixWnd area;
  std::vector<std::string> boxes;
  ui::BoxAnswer box_answer = ui::BoxAnswer::Ok;
  std::vector<ui::PopupRequest> menus;
  int menu_answer = 0;
  std::vector<int> undo_steps;
};

}  // namespace tavix::editing
