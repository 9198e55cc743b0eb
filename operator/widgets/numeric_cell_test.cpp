/*
 * Drives a small numeric grid through synthetic mouse, key and wheel events and checks what
 * reaches the data behind it. The fixture plays the program's part: its lambdas answer the grid's
 * reads from a map and record its writes and waypoint copies, so a test can compare cell text,
 * clipboard and stored values. Cells are addressed by screen row while the map is keyed by
 * absolute line, and some tests scroll the view to keep the two apart.
 */
#include "operator/widgets/numeric_cell.h"

#include <gtest/gtest.h>

#include <map>

#include "common/blank.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/widget_test_support.h"
#include "platform/ui/clipboard.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

using testing::centre_of;
using testing::key_click;
using testing::mouse_click;

// A move of 20 waypoints whose axis values the cells read and write.
class NumericCellTest : public WidgetTest {
 protected:
  // The resets come first because the view and the links are shared between tests. The links are
  // filled in before the grid is built and drawn, since drawing reads through them.
  void SetUp() override {
    WidgetTest::SetUp();
    reset_numeric_view();
    reset_numeric_grid_link();
    NumericView& v = numeric_view();
    v.line_count = 20;
    v.axis_count = 8;
    for (int l = 0; l < 20; ++l) {
      for (int a = 0; a < 8; ++a) values[{l, a}] = static_cast<float>(l * 10 + a) + 0.5f;
    }
    NumericGridLink& link = numeric_grid_link();
    link.read_axes = [this](int line, int first, int count, int, std::vector<float>& out) {
      // Counts calls, not values: one call serves a whole row of axes, so a line read twice in a
      // redraw shows up.
      ++row_reads;
      out.clear();
      for (int a = first; a < first + count; ++a) out.push_back(values[{line, a}]);
      return true;
    };
    link.get_value = [this](int line, CellValue, int axis, int, float* out) {
      *out = values[{line, axis}];
      return 0;
    };
    link.set_value = [this](int line, CellValue, int axis, int, float value) {
      values[{line, axis}] = value;
      writes.push_back({line, axis});
      return 0;
    };
    link.copy_waypoint = [this](int from, int to) {
      copies.push_back({from, to});
      return 0;
    };
    grid.Build(&dialog, 6, 4, 50, 20);
    grid.DisplayLines();
  }

  std::map<std::pair<int, int>, float> values;
  std::vector<std::pair<int, int>> writes;
  std::vector<std::pair<int, int>> copies;
  int row_reads = 0;
  CNumericGrid grid;
};

TEST_F(NumericCellTest, EachShownLineIsReadOnceARedraw) {
  row_reads = 0;
  grid.DisplayLines();
  EXPECT_EQ(row_reads, 6);
  EXPECT_EQ(grid.cell(2, 1)->Text(), "  21.500");  // "%8.3f" of the axis caption
  // Position numbers count from 1, so row 2 shows 3.
  EXPECT_EQ(grid.cell(2, kColPositionNumber)->Text(), "3");
}

TEST_F(NumericCellTest, ShiftClickMarksABlockAndCtrlCCopiesItAsTabbedLines) {
  mouse_click(*grid.cell(2, 1), ui::MouseButton::Left, centre_of(*grid.cell(2, 1)));
  // The plain click sets one corner and the Shift click the opposite one: rows 2 to 4 by columns 1
  // to 3 make nine marked cells.
  mouse_click(*grid.cell(4, 3), ui::MouseButton::Left, centre_of(*grid.cell(4, 3)), ui::kModShift);
  int marked = 0;
  for (int l = 0; l < 6; ++l) {
    for (int c = 0; c < 4; ++c) marked += grid.cell(l, c)->in_block() ? 1 : 0;
  }
  EXPECT_EQ(marked, 9);
  key_click(*grid.cell(4, 3), 'C', ui::kModControl);
  // The copied text drops the padding the cells show and has no line end after the last row.
  EXPECT_EQ(ui::clipboard_text().value_or(""),
            "21.500\t22.500\t23.500\r\n31.500\t32.500\t33.500\r\n41.500\t42.500\t43.500");
  EXPECT_FALSE(grid.cell(3, 2)->in_block());  // the copy unmarks the block

  // Keypad 3, F9 and F7 with Ctrl are no copy, cut or paste.
  ui::set_clipboard_text("untouched");
  key_click(*grid.cell(4, 3), ui::kKeyNumpad0 + 3, ui::kModControl | ui::kModKeypad);
  key_click(*grid.cell(4, 3), ui::kKeyF1 + 8, ui::kModControl);
  key_click(*grid.cell(4, 3), ui::kKeyF1 + 6, ui::kModControl);
  EXPECT_EQ(ui::clipboard_text().value_or(""), "untouched");
  EXPECT_TRUE(writes.empty());
}

TEST_F(NumericCellTest, PasteIntoAScrolledGridLandsOnAbsoluteLinesWithinTheTable) {
  numeric_view().first_line = 5;
  grid.DisplayLines();
  // The line end after the last row must not count as a third row: four writes are expected.
  ui::set_clipboard_text("1\t2\r\n3\t4\r\n");
  CNumShow& at = *grid.cell(1, 2);  // absolute line 6, axis 2
  ASSERT_TRUE(testing::give_focus(at));
  key_click(at, 'V', ui::kModControl);
  EXPECT_EQ(values[(std::pair<int, int>{6, 2})], 1.0f);
  EXPECT_EQ(values[(std::pair<int, int>{6, 3})], 2.0f);
  EXPECT_EQ(values[(std::pair<int, int>{7, 2})], 3.0f);
  EXPECT_EQ(values[(std::pair<int, int>{7, 3})], 4.0f);
  EXPECT_EQ(grid.cell(2, 3)->Text(), "   4.000");
  EXPECT_EQ(writes.size(), 4u);

  // A paste larger than the 100 x 20 table: what lies beyond is ignored.
  std::string big;
  // 130 by 25 exceeds the table both ways. The 2000 writes expected also go past the fixture's 20
  // lines and 8 axes, so the size of the move is not what cuts the paste.
  for (int l = 0; l < 130; ++l) {
    for (int a = 0; a < 25; ++a) big += (a != 0 ? "\t" : "") + std::to_string(a);
    big += "\r\n";
  }
  ui::set_clipboard_text(big);
  writes.clear();
  mouse_click(*grid.cell(0, 0), ui::MouseButton::Left, centre_of(*grid.cell(0, 0)));
  key_click(*grid.cell(0, 0), 'V', ui::kModControl);
  EXPECT_EQ(writes.size(), 100u * 20u);
  for (const auto& [line, axis] : writes) {
    EXPECT_LT(line, 5 + 100);
    EXPECT_LT(axis, 20);
  }
}

TEST_F(NumericCellTest, CutClearsTheBlockByAbsoluteLines) {
  numeric_view().first_line = 5;
  mouse_click(*grid.cell(0, 0), ui::MouseButton::Left, centre_of(*grid.cell(0, 0)));
  mouse_click(*grid.cell(1, 1), ui::MouseButton::Left, centre_of(*grid.cell(1, 1)), ui::kModShift);
  key_click(*grid.cell(1, 1), 'X', ui::kModControl);
  EXPECT_EQ(ui::clipboard_text().value_or(""), "50.500\t51.500\r\n60.500\t61.500");
  EXPECT_TRUE(is_blank_value(values[(std::pair<int, int>{5, 0})]));
  EXPECT_TRUE(is_blank_value(values[(std::pair<int, int>{6, 1})]));
  EXPECT_EQ(values[(std::pair<int, int>{0, 0})], 0.5f);
}

TEST_F(NumericCellTest, WheelScrollsThreeLinesANotchUpToTheLastFullScreen) {
  CNumShow& c = *grid.cell(0, 0);
  testing::wheel(c, -120, centre_of(c));
  EXPECT_EQ(numeric_view().first_line, 3);
  for (int i = 0; i < 10; ++i) testing::wheel(c, -120, centre_of(c));
  EXPECT_EQ(numeric_view().first_line, 20 - 6);
  testing::wheel(c, 120, centre_of(c));
  EXPECT_EQ(numeric_view().first_line, 11);
  EXPECT_EQ(grid.cell(0, 0)->Text(), " 110.500");
}

TEST_F(NumericCellTest, TypedNumbersStoreAndThePositionNumberCopiesAWaypoint) {
  CNumShow& cell = *grid.cell(1, 2);
  ASSERT_TRUE(testing::give_focus(cell));
  testing::type_text(cell, "-12.5");
  EXPECT_EQ(cell.Text(), "-12.5");
  key_click(cell, ui::kKeyReturn);
  EXPECT_EQ(values[(std::pair<int, int>{1, 2})], -12.5f);
  EXPECT_EQ(cell.Text(), " -12.500");

  // Nothing is selected by hand in between: the digit has to replace the committed text for the
  // result to be 7.
  testing::type_text(cell, "7");
  key_click(cell, ui::kKeyDown);  // moves on and commits
  EXPECT_EQ(values[(std::pair<int, int>{1, 2})], 7.0f);
  EXPECT_TRUE(grid.cell(2, 2)->has_focus());

  CNumShow& pos = *grid.cell(3, kColPositionNumber);
  ASSERT_TRUE(testing::give_focus(pos));
  testing::type_text(pos, "3");
  key_click(pos, ui::kKeyReturn);
  EXPECT_EQ(copies, (std::vector<std::pair<int, int>>{{2, 3}}));
  testing::type_text(pos, "99");  // past the last line: nothing
  key_click(pos, ui::kKeyReturn);
  EXPECT_EQ(copies.size(), 1u);
}

// While a run is armed (read from its source each time) a typed value is
// refused with a beep and its line, and nothing is stored; the arrows still
// move between cells. The cell takes no text then, so the program's keys
// (the jog letters that drive a browse) reach the keyboard's jogs, and a
// letter typed into it is dropped without a beep.
TEST_F(NumericCellTest, AValueTypedWhileARunIsArmedIsRefused) {
  int armed = 1;
  // The lambda holds the local by reference, so the test can end the run by an assignment, and the
  // source has to be dropped before the function returns.
  widget_state().run_active.source = [&armed] { return armed; };
  CNumShow& cell = *grid.cell(1, 2);
  ASSERT_TRUE(testing::give_focus(cell));
  EXPECT_FALSE(cell.takes_text_now());
  testing::type_text(cell, "a");
  EXPECT_TRUE(beeps.empty()) << "a jog letter beeped";
  const float before = values[(std::pair<int, int>{1, 2})];
  testing::type_text(cell, "42");
  key_click(cell, ui::kKeyReturn);
  EXPECT_EQ(values[(std::pair<int, int>{1, 2})], before);
  EXPECT_TRUE(log.has("Control not active at run time\n"));
  EXPECT_FALSE(beeps.empty());
  key_click(cell, ui::kKeyDown);
  EXPECT_TRUE(grid.cell(2, 2)->has_focus());
  armed = 0;  // the run ended: typing works again
  EXPECT_TRUE(grid.cell(2, 2)->takes_text_now());
  testing::type_text(*grid.cell(2, 2), "5");
  key_click(*grid.cell(2, 2), ui::kKeyReturn);
  EXPECT_EQ(values[(std::pair<int, int>{2, 2})], 5.0f);
  widget_state().run_active.source = nullptr;
}

TEST_F(NumericCellTest, FrameCountCellsTakeTimecodesInTheTimeForms) {
  widget_state().timecode_base_fps = 30;
  numeric_view().move_rate = 25;
  numeric_view().frame_count_kind = 1;  // " Seconds ": a duration at the move rate
  CNumShow& cell = *grid.cell(0, kColFrameCount);
  ASSERT_TRUE(testing::give_focus(cell));
  testing::type_text(cell, "0179");  // tens of seconds above 5 become 5
  EXPECT_EQ(cell.Text(), "01:59:");
  key_click(cell, ui::kKeyReturn);
  EXPECT_EQ(values[(std::pair<int, int>{0, 0})], 0.5f);  // axis values untouched
  EXPECT_EQ(writes.size(), 1u);

  float stored = -1;
  // Replaces the fixture's writer, so from here on only frame counts are caught, in a local that
  // starts at a value no entry below yields.
  numeric_grid_link().set_value = [&](int, CellValue what, int, int, float v) {
    if (what == CellValue::FrameCount) stored = v;
    return 0;
  };
  testing::type_text(cell, "0102");
  key_click(cell, ui::kKeyReturn);
  EXPECT_EQ(stored, 1 * 25 + 2);
  numeric_view().frame_count_kind = 4;  // "Timecode": read at the timecode rate from the move's start
  numeric_view().timecode_move_start = 30;
  testing::type_text(cell, "0230");
  key_click(cell, ui::kKeyReturn);
  // 02:30 is 90 frames at 30 a second; less the start of 30 that leaves 60, and dividing by 30 /
  // 25 = 1.2 gives 50 frames of the move.
  EXPECT_FLOAT_EQ(stored, (2 * 30 + 30 - 30) / (30.0f / 25.0f));
  testing::type_text(cell, "11");
  key_click(cell, ui::kKeyEscape);
  EXPECT_FLOAT_EQ(stored, 50.0f);  // Escape stores nothing
}

TEST_F(NumericCellTest, MiddleClickStopsTheRigOnAnyCell) {
  int stops = 0;
  widget_links().tio_stop = [&] { return ++stops, 0; };
  // One cell of the hold column and one axis cell, so the stop is shown not to depend on the kind
  // of column.
  mouse_click(*grid.cell(0, kColHoldFrames), ui::MouseButton::Middle, ui::Point{3, 3});
  mouse_click(*grid.cell(5, 3), ui::MouseButton::Middle, ui::Point{3, 3});
  EXPECT_EQ(stops, 2);
}

}  // namespace
}  // namespace tavix::widgets
