#include <gtest/gtest.h>

#include "operator/jobs/job_state.h"

#include <cstdio>

#include "common/blank.h"
#include "operator/editing/column_arithmetic.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/editor_test_support.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/shell/menu_state.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

using testing::centre_of;
using testing::key_click;
using testing::mouse_click;

std::string axis_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "  %8.3f", static_cast<double>(v));
  return buf;
}

// Every shown row holds what the engine holds for its line; rows past the
// last line are hidden.
void expect_cells_match_engine(EditorTest& t, int axes) {
  const widgets::NumericView& v = widgets::numeric_view();
  for (int row = 0; row < v.shown_lines; ++row) {
    const int line = v.first_line + row;
    for (int a = 0; a < axes; ++a) {
      widgets::CNumShow* c = numeric_screen().grid.cell(row, a);
      if (line >= v.line_count) {
        EXPECT_FALSE(c->shown()) << "row " << row;
        continue;
      }
      float value = blank_float();
      ASSERT_EQ(tio_get_point_v(line), 0);
      (void)tio_get_position_v(a, &value);
      EXPECT_TRUE(c->shown());
      EXPECT_EQ(c->Text(), is_blank_value(value) ? std::string() : axis_text(value)) << "line " << line << " axis " << a;
    }
  }
  (void)t;
}

class NumericEditor : public EditorTest {};

TEST_F(NumericEditor, ScreenCountsAreClampedAndStoredBack) {
  engine::TestHost eight(8);
  engine::reset_move_state(8);
  engine::set_engine_host(&eight);
  storage::MainSettings& ms = storage::main_settings();
  ms.SoftAxes = 8;
  ms.ShownAxes = 12;
  ms.ShownPos = 40;
  build();
  EXPECT_EQ(numeric_screen().counts().lines, 30);
  EXPECT_EQ(numeric_screen().counts().axes, 8);
  EXPECT_EQ(ms.ShownPos, 30);
  EXPECT_EQ(ms.ShownAxes, 8);
  EXPECT_EQ(numeric_screen().axis_headings.size(), 8u);
  EXPECT_EQ(numeric_screen().jog_buttons.size(), 8u);
  EXPECT_EQ(numeric_screen().axis_headings[7]->label(), "Axis 8");
  EXPECT_EQ(widgets::numeric_view().current_line, -1);
  // A re-layout keeps the counts whatever the keys say now.
  ms.ShownPos = 5;
  build_numeric_screen(area, kAreaWidth - 100, kAreaHeight - 50, true);
  EXPECT_EQ(numeric_screen().counts().lines, 30);
  EXPECT_LE(numeric_screen().grid.cell(29, 7)->rect().right, numeric_screen().layout().grid.width());
  EXPECT_LE(numeric_screen().grid.cell(29, 7)->rect().bottom, numeric_screen().layout().grid.height());
  EXPECT_FALSE(numeric_screen().hold_heading.shown());
  EXPECT_TRUE(numeric_screen().frame_heading.shown());
  EXPECT_EQ(numeric_screen().frame_heading.label(), "Frame");
}

// A screen too narrow for eight readable axis columns (a large font on a
// small screen) shows fewer, each wide enough for a value; the stored count
// stays the operator's.
TEST_F(NumericEditor, ANarrowScreenShowsFewerAxisColumnsWideEnoughForAValue) {
  engine::TestHost eight(8);
  engine::reset_move_state(8);
  engine::set_engine_host(&eight);
  storage::MainSettings& ms = storage::main_settings();
  ms.SoftAxes = 8;
  ms.ShownAxes = 8;
  widgets::window_metrics().screen_width = 640;
  build();
  const int need = ui::measure_text(widgets::window_metrics().font_default_bold, "-000.000").width;
  EXPECT_LT(numeric_screen().counts().axes, 8);
  EXPECT_GE(numeric_screen().counts().axes, 1);
  EXPECT_GE(numeric_screen().layout().axis_width, need);
  EXPECT_EQ(numeric_screen().jog_buttons.size(), static_cast<size_t>(numeric_screen().counts().axes));
  EXPECT_EQ(ms.ShownAxes, 8);
}

TEST_F(NumericEditor, TypedPositionsAddDeleteAndTheEngineHoldsWhatTheCellsShow) {
  make_move({0, 50, 100});
  build();
  const float typed[3][4] = {{1.5f, -2.25f, 300, 0.125f}, {10, 20, 30, 40}, {-7.5f, 0, 12.75f, 99.5f}};
  const char* texts[3][4] = {{"1.5", "-2.25", "300", "0.125"}, {"10", "20", "30", "40"}, {"-7.5", "0", "12.75", "99.5"}};
  for (int l = 0; l < 3; ++l) {
    for (int a = 0; a < 4; ++a) {
      widgets::CNumShow& c = *cell(l, a);
      mouse_click(c, ui::MouseButton::Left, centre_of(c));
      ASSERT_TRUE(testing::give_focus(c));
      testing::type_text(c, texts[l][a]);
      key_click(c, ui::kKeyReturn);
      EXPECT_FLOAT_EQ(position(l, a), typed[l][a]) << l << " " << a;
    }
  }
  expect_cells_match_engine(*this, 4);

  // Down past the last line adds one, 50 frames on.
  widgets::CNumShow& last = *cell(2, 1);
  ASSERT_TRUE(testing::give_focus(last));
  key_click(last, ui::kKeyDown);
  EXPECT_EQ(engine::move_state().nwayp, 4);
  EXPECT_EQ(widgets::numeric_view().line_count, 4);
  EXPECT_FLOAT_EQ(frame(3), 150);
  EXPECT_EQ(text(3, widgets::kColPositionNumber), "     4");
  EXPECT_EQ(text(3, widgets::kColFrameCount), "    150");

  // Shift+Delete on a position number deletes that line without asking.
  widgets::CNumShow& pos = *cell(1, widgets::kColPositionNumber);
  mouse_click(pos, ui::MouseButton::Left, centre_of(pos));
  ASSERT_TRUE(testing::give_focus(pos));
  key_click(pos, ui::kKeyDelete, ui::kModShift);
  EXPECT_EQ(engine::move_state().nwayp, 3);
  EXPECT_FLOAT_EQ(position(1, 3), 99.5f);  // the third line moved up
  expect_cells_match_engine(*this, 4);
  EXPECT_FALSE(cell(3, widgets::kColPositionNumber)->shown());
  ASSERT_GE(undo_steps.size(), 2u);
  EXPECT_EQ(undo_steps[undo_steps.size() - 2], 17);  // add
  EXPECT_EQ(undo_steps.back(), 16);                  // delete

  // Undo brings the deleted line back, into the engine and onto the screen.
  ASSERT_TRUE(jobs::undo_last());
  EXPECT_EQ(engine::move_state().nwayp, 4);
  EXPECT_EQ(widgets::numeric_view().line_count, 4);
  for (int a = 0; a < 4; ++a) EXPECT_FLOAT_EQ(position(1, a), typed[1][a]);
  EXPECT_FLOAT_EQ(position(2, 3), 99.5f);
  expect_cells_match_engine(*this, 4);
  EXPECT_EQ(jobs::redo_names(), std::vector<std::string>{"Delete Line"});
  ASSERT_TRUE(jobs::redo_last());
  EXPECT_EQ(engine::move_state().nwayp, 3);
  expect_cells_match_engine(*this, 4);
}

TEST_F(NumericEditor, DisplayModesDrawOnlyLinesTheMoveHas) {
  build();
  // An empty move hides every row.
  for (int r = 0; r < 10; ++r) {
    for (int c = -widgets::kSideColumns; c < 4; ++c) EXPECT_FALSE(cell(r, c)->shown()) << r << " " << c;
  }
  make_move({0, 25, 50});
  widgets::NumericView& v = widgets::numeric_view();
  v.line_count = 3;
  v.current_line = 0;
  display_lines(kLineBefore);  // line 0 has none before it: line 0 itself
  EXPECT_TRUE(cell(0, widgets::kColPositionNumber)->shown());
  EXPECT_FALSE(cell(1, widgets::kColPositionNumber)->shown());
  v.current_line = 2;
  display_lines(kLineAfter);  // past the last line: nothing drawn, nothing logged
  EXPECT_FALSE(cell(3, 0)->shown());
  EXPECT_EQ(log.count_with("Err line"), 0);
  display_lines(7);  // an unknown mode draws all
  EXPECT_EQ(log.count_with("Error line display, another case exists 7!"), 1);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(cell(r, 0)->shown());
  for (int r = 3; r < 10; ++r) EXPECT_FALSE(cell(r, 0)->shown());
  EXPECT_EQ(text(2, widgets::kColFrameCount), "     50");
  // The engine's cursor is back on the current line.
  float t = 0;
  ASSERT_EQ(tio_get_position_time(0, &t), 0);
  EXPECT_FLOAT_EQ(t, 50);
}

TEST_F(NumericEditor, PositionNumbersShowHoldingAndDeactivatedLines) {
  storage::main_settings().FDX = true;
  make_move({0, 25, 50});
  ASSERT_EQ(tio_get_point_v(1), 0);
  const std::int16_t hold = 1;
  ASSERT_EQ(engine::setposhold(&hold), 0);
  ASSERT_EQ(tio_get_point_v(2), 0);
  ASSERT_EQ(engine::setactive(0, 1), 0);
  build();
  EXPECT_EQ(cell(0, widgets::kColPositionNumber)->text_colour, 0x000000u);
  EXPECT_EQ(cell(1, widgets::kColPositionNumber)->text_colour, 0x0000C4u);  // holding: red
  EXPECT_EQ(cell(2, widgets::kColPositionNumber)->text_colour, 0xFFFFFFu);  // de-activated: white
  EXPECT_FALSE(cell(2, 0)->active);
  EXPECT_TRUE(cell(1, 0)->active);
  // The target-distance fields of the rows past the last line are hidden too.
  ASSERT_EQ(numeric_screen().fdx_fields.size(), 10u);
  EXPECT_TRUE(numeric_screen().fdx_fields[2]->shown());
  EXPECT_FALSE(numeric_screen().fdx_fields[3]->shown());
}

TEST_F(NumericEditor, InsertTakesTheRigFrameOnlyStrictlyBetween) {
  struct Case {
    int current;
    float rig_frame;
    float expected;
  };
  for (Case c : {Case{0, 30, 0}, Case{1, 30, 30}, Case{1, 100, 50}, Case{1, 0, 50}, Case{1, -1, 50}}) {
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    make_move({0, 100});
    if (!numeric_screen().built()) build();
    refresh_from_move();
    undo_steps.clear();
    widgets::numeric_view().current_line = c.current;
    editor_state().job.current_frame = c.rig_frame;
    insert_line();
    EXPECT_EQ(engine::move_state().nwayp, 3);
    EXPECT_FLOAT_EQ(frame(c.current), c.expected) << c.current << " at " << c.rig_frame;
    EXPECT_EQ(undo_steps, std::vector<int>{15});
    expect_cells_match_engine(*this, 4);
  }
}

TEST_F(NumericEditor, AWaypointNumberTypedIntoAPositionNumberCellCopiesThatWaypointThere) {
  make_move({0, 50, 100});
  build();
  for (int a = 0; a < 4; ++a) {
    ASSERT_EQ(tio_get_point_v(0), 0);
    ASSERT_EQ(tio_set_position_v(a, 1.5f * static_cast<float>(a + 1)), 0);
  }
  refresh_from_move();
  undo_steps.clear();
  widgets::CNumShow& pos = *cell(2, widgets::kColPositionNumber);
  mouse_click(pos, ui::MouseButton::Left, centre_of(pos));
  ASSERT_TRUE(testing::give_focus(pos));
  testing::type_text(pos, "1");
  key_click(pos, ui::kKeyReturn);
  for (int a = 0; a < 4; ++a) EXPECT_FLOAT_EQ(position(2, a), 1.5f * static_cast<float>(a + 1)) << a;
  EXPECT_FLOAT_EQ(frame(2), 100);  // the line keeps its frame
  EXPECT_EQ(undo_steps.size(), 1u);
  expect_cells_match_engine(*this, 4);
}

TEST_F(NumericEditor, StoreCurrentFrameTakesTheRigsFrameAndNothingWhenItIsUnknown) {
  make_move({0, 50, 100});
  build();
  float rig = 70;
  editor_state().links.rig_frame = [&rig] { return rig; };
  undo_steps.clear();
  store_current_frame(1);
  EXPECT_FLOAT_EQ(frame(1), 70);
  EXPECT_EQ(undo_steps.size(), 1u);
  rig = -1;  // not known
  store_current_frame(1);
  EXPECT_FLOAT_EQ(frame(1), 70);
  EXPECT_EQ(undo_steps.size(), 1u);
  editor_state().links.rig_frame = nullptr;
}

TEST_F(NumericEditor, AddAndDeleteRules) {
  build();
  jobs::job_state().job.set_i16(jobs::jobf::kFrameInc, 50);
  add_line();
  EXPECT_FLOAT_EQ(frame(0), 0);  // an empty move starts at 0
  ASSERT_EQ(tio_get_point_v(0), 0);
  ASSERT_EQ(tio_set_position_time_v(0, 100), 0);
  add_line();
  EXPECT_FLOAT_EQ(frame(1), 150);
  EXPECT_FLOAT_EQ(editor_state().job.move_end, 150);
  float move = 0;
  ASSERT_EQ(tio_get_point_v(0), 0);
  ASSERT_EQ(tio_get_move_frames(&move), 0);
  EXPECT_FLOAT_EQ(move, 50);  // the blank move frames took the default

  widgets::numeric_view().current_line = 0;
  delete_line();
  EXPECT_EQ(engine::move_state().nwayp, 1);
  undo_steps.clear();
  delete_line();  // never the last line
  EXPECT_EQ(engine::move_state().nwayp, 1);
  EXPECT_TRUE(undo_steps.empty());
}

// The start-up's first line of an empty move is no undo step: an undo
// would leave the editor with no line at all. It adds nothing to a move
// that has lines.
TEST_F(NumericEditor, AnEmptyMovesFirstLineIsNoUndoStep) {
  build();
  add_first_line();
  EXPECT_EQ(engine::move_state().nwayp, 1);
  EXPECT_FLOAT_EQ(frame(0), 0);
  EXPECT_EQ(widgets::numeric_view().line_count, 1);
  EXPECT_TRUE(undo_steps.empty());
  add_first_line();
  EXPECT_EQ(engine::move_state().nwayp, 1);
  add_line();
  EXPECT_EQ(undo_steps, std::vector<int>{17});
}

TEST_F(NumericEditor, StrangePositionsAreShownAndLogged) {
  make_move({0});
  ASSERT_EQ(tio_get_point_v(0), 0);
  ASSERT_EQ(tio_set_position_v(0, 123456), 0);
  ASSERT_EQ(tio_set_position_v(1, 99999), 0);
  build();
  EXPECT_EQ(text(0, 0), axis_text(123456));
  EXPECT_EQ(text(0, 1), axis_text(99999));
  EXPECT_GE(log.count_with("Axis Axis 1 line 0 has a strange position 123456.000 47f12000"), 1);
  EXPECT_EQ(log.count_with("Axis Axis 2 line"), 0);
}

TEST_F(NumericEditor, TimecodeColumnShowsTimecodeFrames) {
  make_move({0, 48});
  editor_state().job.transfer_speed = 24;
  editor_state().job.timecode_base_fps = 25;
  build();
  set_column_kind(kKindTimecode);
  EXPECT_EQ(numeric_screen().frame_heading.label(), "Timecode");
  EXPECT_EQ(text(1, widgets::kColFrameCount), widgets::duration_text(50, 25, -1));
  EXPECT_EQ(text(1, widgets::kColFrameCount), "0:00:02:00 f");
  set_column_kind(kKindIncFrames);
  EXPECT_EQ(text(1, widgets::kColFrameCount), "     48");
}

TEST_F(NumericEditor, ColumnArithmeticOnHoldDurations) {
  make_move({0, 25, 50, 75});
  const float holds[4] = {5, 6, blank_float(), 8};
  for (int l = 0; l < 4; ++l) {
    ASSERT_EQ(tio_get_point_v(l), 0);
    ASSERT_EQ(tio_set_hold_time(holds[l]), 0);
  }
  build();
  auto hold = [](int line) {
    float v = 0;
    (void)tio_get_point_v(line);
    (void)tio_get_hold_time(&v);
    return v;
  };
  widgets::numeric_view().current_line = 1;
  apply_to_hold_durations(10, '+');  // RippleThrough off: the current line only
  EXPECT_FLOAT_EQ(hold(0), 5);
  EXPECT_FLOAT_EQ(hold(1), 16);
  EXPECT_FLOAT_EQ(hold(3), 8);
  storage::main_settings().RippleThrough = true;
  apply_to_hold_durations(10, '+');  // from the current line to the end; blanks stay blank
  EXPECT_FLOAT_EQ(hold(0), 5);
  EXPECT_FLOAT_EQ(hold(1), 26);
  EXPECT_TRUE(is_blank_value(hold(2)));
  EXPECT_FLOAT_EQ(hold(3), 18);
  apply_to_hold_durations(2, '/');
  EXPECT_FLOAT_EQ(hold(1), 13);

  apply_to_hold_durations(0, '/');  // refused: never an infinity that reads back as blank
  EXPECT_FLOAT_EQ(hold(1), 13);
  EXPECT_FLOAT_EQ(hold(3), 9);
  EXPECT_GT(log.count_with("Cannot divide by zero"), 0);
  apply_to_hold_durations(10, '-');  // 13 - 10 is stored; 9 - 10 is refused
  EXPECT_FLOAT_EQ(hold(1), 3);
  EXPECT_FLOAT_EQ(hold(3), 9);
  EXPECT_GT(log.count_with("Cannot have negative hold durations"), 0);

  widgets::numeric_view().current_axis = -1;
  apply_to_axis_positions(1, '+');
  EXPECT_GT(log.count_with("Ripple through axis error; axis -1"), 0);
}

// The frame cell's menu: "Add a Hold" puts a copy of the current waypoint
// at its time and moves it and the rest on by the job's hold increment;
// "Make Holding" asks, then copies the line before onto the current one and
// makes it hold; back-to-back holds and a hold on the first line are
// refused; "UnMake Holding" clears the hold.
TEST_F(NumericEditor, FrameCellHoldCommands) {
  make_move({0, 50, 100});
  for (int a = 0; a < kAxes; ++a) {
    ASSERT_EQ(tio_get_point_v(1), 0);
    ASSERT_EQ(tio_set_position_v(a, 2.0f + static_cast<float>(a)), 0);
  }
  jobs::job_state().job.set_i16(jobs::jobf::kHoldIncrement, 10);
  build();
  refresh_from_move();
  auto menu = [&](int row, int command) {
    widgets::CNumShow& c = *cell(row, widgets::kColFrameCount);
    c.menu_enabled = true;
    menu_answer = command;
    mouse_click(c, ui::MouseButton::Right, centre_of(c));
  };
  auto holding = [&](int line) {
    int hold = 0;
    return tio_get_point_v(line) == 0 && tio_get_hold(&hold) == 0 && hold != 0;
  };
  undo_steps.clear();
  menu(1, 103);
  ASSERT_EQ(engine::move_state().nwayp, 4);
  EXPECT_EQ(undo_steps, std::vector<int>{50});
  const std::vector<float> frames{frame(0), frame(1), frame(2), frame(3)};
  EXPECT_EQ(frames, (std::vector<float>{0, 50, 60, 110}));
  for (int a = 0; a < kAxes; ++a) EXPECT_FLOAT_EQ(position(1, a), position(2, a)) << a;
  expect_cells_match_engine(*this, kAxes);

  // Make line 3 hold: asked first (the test's windows answer No), then Yes.
  menu(3, 108);
  EXPECT_FALSE(holding(3));
  EXPECT_EQ(log.count_with("Overwrite this position at frame 110 with the previous position to make a hold?"), 1);
  ASSERT_TRUE(shell::message_state().confirm_yes);
  shell::message_state().confirm_yes();
  EXPECT_TRUE(holding(3));
  EXPECT_FLOAT_EQ(frame(3), 110);
  for (int a = 0; a < kAxes; ++a) EXPECT_FLOAT_EQ(position(3, a), position(2, a)) << a;
  EXPECT_GE(log.count_with("Jobtype settings allow holds to move"), 1);  // job flag 7 is 0

  menu(2, 108);
  EXPECT_GE(log.count_with("The next waypoint is holding, back to back holds are non-sensical!"), 1);
  EXPECT_FALSE(holding(2));
  menu(0, 108);
  EXPECT_GE(log.count_with("Can only make a hold on the second or later point"), 1);
  menu(3, 109);
  EXPECT_FALSE(holding(3));
}

TEST_F(NumericEditor, ContextMenusAndToggles) {
  make_move({0});
  build();
  widgets::CPushButton& heading = *numeric_screen().axis_headings[1];
  widgets::numeric_view().display_type = 3;  // a graph display: no axis menu
  mouse_click(heading, ui::MouseButton::Right, centre_of(heading));
  EXPECT_TRUE(menus.empty());
  widgets::numeric_view().display_type = 0;
  mouse_click(heading, ui::MouseButton::Right, centre_of(heading));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].items[0].text, "Axis 2 - Axis Setup");
  EXPECT_EQ(menus[0].items[2].text, "Axis 2 - Make Inactive");
  EXPECT_EQ(context_axis().axis, 1);

  // The grid's menu, from a right click on an empty row: its toggles are
  // handled here; the undo lists only show.
  menu_answer = kCmdRippleThrough;
  GridRow& empty_row = *numeric_screen().rows[5];
  mouse_click(empty_row, ui::MouseButton::Right, centre_of(empty_row));
  ASSERT_EQ(menus.size(), 2u);  // one menu, not also the grid window's
  // A right click on a cell is the cell's own (its action), never the grid's menu too.
  mouse_click(*cell(0, 2), ui::MouseButton::Right, centre_of(*cell(0, 2)));
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_TRUE(storage::main_settings().RippleThrough);
  std::vector<std::string> texts;
  for (const auto& i : menus.back().items) texts.push_back(i.text);
  EXPECT_EQ(texts[0], "Context Menu");
  EXPECT_EQ(texts[7], "Undoable");
  EXPECT_EQ(texts[9], "Redoable");
  editor_state().links.undo_names = [] { return std::vector<std::string>{"Add Line", "Delete Line"}; };
  editor_state().links.redo_names = [] { return std::vector<std::string>{}; };
  menu_answer = kCmdUndoListEntry;
  // Greyed while undo is off, offered while it is on.
  for (const bool on : {false, true}) {
    shell::menu_state().undo_enabled = on;
    show_data_area_menu(&numeric_screen().grid_window, nullptr);
    EXPECT_EQ(menus.back().items[7].text, "UNDO-Add Line");
    EXPECT_EQ(menus.back().items[8].text, "UNDO-Delete Line");
    EXPECT_EQ(menus.back().items[7].enabled, on);
    EXPECT_TRUE(menus.back().items[2].enabled);
  }
  shell::menu_state().undo_enabled = false;
  EXPECT_EQ(engine::move_state().nwayp, 1);  // choosing an undo entry undoes nothing

  auto facts = AxisMenuFacts{};
  facts.name = "Zoom";
  facts.type = 0x40;
  facts.multi_head = true;
  facts.zoom_mode = 3;
  std::vector<ui::MenuItem> zoom = axis_menu_items(facts);
  EXPECT_EQ(zoom[zoom.size() - 2].text, "Zoom - in View Angle");
  EXPECT_TRUE(zoom[zoom.size() - 2].checked);

  // The side window's button switches the menus.
  widgets::CPushButton& side = numeric_screen().side_button;
  mouse_click(side, ui::MouseButton::Left, centre_of(side));
  EXPECT_EQ(side.label(), "Control Menu");
  EXPECT_FALSE(numeric_screen().edit_window.shown());
  EXPECT_TRUE(numeric_screen().control_window.shown());
  hide_side_menus();
  EXPECT_EQ(side.label(), "No Menu");
}

TEST_F(NumericEditor, ScrollBarsFollowTheMove) {
  std::vector<float> times;
  for (int i = 0; i < 25; ++i) times.push_back(static_cast<float>(i * 10));
  make_move(times);
  build();
  ui::ScrollBar& bar = numeric_screen().line_scroll;
  EXPECT_EQ(bar.maximum(), 24);
  EXPECT_EQ(bar.page(), 10);
  widgets::CNumShow& c = *cell(9, 0);
  ASSERT_TRUE(testing::give_focus(c));
  key_click(c, ui::kKeyDown);  // scrolls one line
  EXPECT_EQ(widgets::numeric_view().first_line, 1);
  EXPECT_EQ(text(9, widgets::kColPositionNumber), "    11");
  EXPECT_EQ(text(9, widgets::kColFrameCount), "    100");
  EXPECT_EQ(numeric_screen().axis_scroll.maximum(), 3);
}

}  // namespace
}  // namespace tavix::editing
