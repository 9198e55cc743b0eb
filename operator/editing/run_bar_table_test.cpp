/*
 * Checks the bar's layout tables from the stored base table through start-up, column numbering and
 * placement to pixel rectangles. Most tests run init_run_control_bars first, take a table by
 * reference from bar_table and change its flags in place, then call assign_bar_columns or
 * apply_custom_bar and read the results through the same reference. Columns must be assigned
 * before a rectangle is asked for, because placement reads the numbers and the row counts which
 * that step stores in the table.
 */
#include "operator/editing/run_bar_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tavix::editing {
namespace {

// The tables are shared by the whole process, so they are reset on both sides of a test; otherwise
// flags edited in one would reach the next. `layout` is a member because init_run_control_bars
// takes it by reference and may rewrite it.
class RunBarTable : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_bar_tables(); }
  void TearDown() override { reset_run_bar_tables(); }
  int layout = kBarDefault;
};

// The entries apply_camera_rule has to hide, used both for the start-up check of the layouts and
// for the direct call on a separate table.
constexpr int kCameraEntries[] = {kEntCamDummy, kEntSlate, kEntRamp, kEntTurnover, kEntTake};

TEST_F(RunBarTable, BaseTableKeepsItsIndexesNamesAndValueEntries) {
  const BarTable t = base_bar_table();
  for (int i = 0; i < kBarEntries; ++i) EXPECT_EQ(t[static_cast<size_t>(i)].index, i);
  EXPECT_STREQ(t[1].name, "Fwd Run");
  EXPECT_STREQ(t[34].name, "Stop");
  for (int i = 1; i < kBarEntries; ++i) {
    // Entries 11 .. 26 are pairs, an odd label followed by its even value: 17 is a label and 18
    // its value. Both halves are row_fixed, so the pair keeps its place one above the other.
    const bool value = i >= 12 && i <= 26 && i % 2 == 0;
    EXPECT_EQ(t[static_cast<size_t>(i)].follows_label, value ? 1 : 0) << i;
    EXPECT_EQ(t[static_cast<size_t>(i)].row_fixed, i >= 11 && i <= 26 ? 1 : 0) << i;
  }
}

// Without an internal or external camera no layout shows the camera's
// controls; with either camera the layouts that keep them show them.
TEST_F(RunBarTable, NoCameraHidesTheCameraEntriesInEveryLayout) {
  struct Case {
    bool internal, external;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    // Start from fresh tables, so that entries hidden in the pass without a camera cannot stay
    // hidden in the passes with one.
    reset_run_bar_tables();
    init_run_control_bars(layout, c.internal, c.external);
    const bool camera = c.internal || c.external;
    for (int l = kBarDefault; l <= kBarCustom2; ++l) {
      BarTable& t = bar_table(l);
      (void)assign_bar_columns(t);
      for (int e : kCameraEntries) {
        // Only the hidden state is required of every layout. With a camera a layout may still
        // leave some of these entries out, so the checks after this loop name the layouts that
        // must show them.
        if (!camera) {
          EXPECT_EQ(t[static_cast<size_t>(e)].shown, 0) << "layout " << l << " entry " << e;
        }
      }
    }
    for (int e : kCameraEntries) EXPECT_EQ(bar_table(kBarDefault)[static_cast<size_t>(e)].shown, camera ? 1 : 0);
    EXPECT_EQ(bar_table(kBarVtr)[kEntCamDummy].shown, camera ? 1 : 0);
  }
  // A stored table that shows them is corrected by the same rule.
  BarTable custom = base_bar_table();
  apply_camera_rule(custom, false, false);
  for (int e : kCameraEntries) EXPECT_EQ(custom[static_cast<size_t>(e)].shown, 0);
}

// Columns and rows of the layouts with a camera: each row lists the entries
// of columns 1 .. n, 0 for an empty cell.
TEST_F(RunBarTable, ColumnsOfTheLayouts) {
  struct Case {
    int layout;
    std::vector<int> upper, lower;
  };
  // In the Minimal layout three lower entries (3, 9, 10) come before value 14, which puts it in
  // column 4, while only 1 and 7 come before label 13 in the upper row. The label moves from
  // column 3 to 4 to stand over its value, leaving the empty cell, and Browse and Stop then share
  // column 5.
  const std::vector<Case> cases = {
      {kBarMinimal, {1, 7, 0, 13, 32}, {3, 9, 10, 14, 34}},
      {kBarDefault, {1, 4, 7, 13, 15, 27, 29, 32}, {3, 5, 10, 14, 16, 28, 30, 34}},
      {kBarTimelapseRun, {2, 17, 25, 31}, {7, 18, 26, 34}},
  };
  init_run_control_bars(layout, true, false);
  for (const Case& c : cases) {
    BarTable& t = bar_table(c.layout);
    const int n = assign_bar_columns(t);
    ASSERT_EQ(n, static_cast<int>(c.upper.size())) << c.layout;
    EXPECT_EQ(t[0].upper_count, n);
    EXPECT_EQ(t[0].lower_count, n);
    for (int upper = 0; upper < 2; ++upper) {
      const std::vector<int>& row = upper != 0 ? c.upper : c.lower;
      for (size_t col = 0; col < row.size(); ++col) {
        // An empty cell has no entry to look up; index 0 would read the row counts' entry instead.
        if (row[col] == 0) continue;
        const RunControlEntry& e = t[static_cast<size_t>(row[col])];
        EXPECT_EQ(e.shown, 1) << c.layout << " entry " << row[col];
        EXPECT_EQ(e.upper_row, upper) << c.layout << " entry " << row[col];
        EXPECT_EQ(e.column, static_cast<int>(col) + 1) << c.layout << " entry " << row[col];
      }
    }
  }
  EXPECT_EQ(bar_table(kBarMinimal)[kEntMoveSpeed].column, 4);  // pushed over its value
}

// Numbering also repairs the flags: a value hidden under a shown label is shown again. The columns
// are compared with each other and not with fixed numbers, since hiding Fwd Run changes only the
// upper row's count.
TEST_F(RunBarTable, AShownSpeedLabelAlwaysShowsItsValueUnderIt) {
  init_run_control_bars(layout, true, false);
  BarTable& t = bar_table(kBarDefault);
  t[kEntMoveSpeedValue].shown = 0;
  t[kEntFwdRun].shown = 0;  // the label moves left, the value must follow
  (void)assign_bar_columns(t);
  EXPECT_EQ(t[kEntMoveSpeedValue].shown, 1);
  EXPECT_EQ(t[kEntMoveSpeedValue].column, t[kEntMoveSpeed].column);
  EXPECT_EQ(t[kEntCamSpeedValue].column, t[kEntCamSpeed].column);
}

TEST_F(RunBarTable, CopiesGetTheirOwnFlagsAndTheLayoutIsClamped) {
  // One identifier below the range, one above it and one inside: the first two go to the nearest
  // end, the last is kept.
  for (const auto& [stored, used] : std::vector<std::pair<int, int>>{{10599, 10600}, {10700, 10606}, {10603, 10603}}) {
    layout = stored;
    init_run_control_bars(layout, true, true);
    EXPECT_EQ(layout, used);
  }
  // Copies may differ in an entry's row as well as in its shown flag, so code must read upper_row
  // from the layout in use.
  EXPECT_EQ(bar_table(kBarTimelapseRun)[kEntCamDummy].upper_row, 0);
  EXPECT_EQ(bar_table(kBarDefault)[kEntCamDummy].upper_row, 1);
  EXPECT_EQ(bar_table(kBarCustom1)[kEntStereo].shown, 1);
  EXPECT_EQ(bar_table(kBarCustom2)[kEntStereo].shown, 0);
  EXPECT_EQ(bar_table(kBarTimelapseSetup)[kEntTestMove].shown, 1);
  EXPECT_EQ(bar_table(kBarTimelapseSetup)[kEntStop].shown, 0);
  // Editing one copy leaves the others alone.
  bar_table(kBarCustom1)[kEntBrowse].shown = 0;
  EXPECT_EQ(bar_table(kBarCustom2)[kEntBrowse].shown, 1);
}

TEST_F(RunBarTable, SwitchAndCustomBars) {
  EXPECT_EQ(switch_timelapse_layout(kBarDefault), kBarTimelapseSetup);
  EXPECT_EQ(switch_timelapse_layout(kBarTimelapseSetup), kBarTimelapseRun);
  EXPECT_EQ(switch_timelapse_layout(kBarTimelapseRun), kBarTimelapseSetup);
  EXPECT_EQ(switch_timelapse_layout(kBarCustom2), kBarTimelapseSetup);
  init_run_control_bars(layout, true, false);
  BarTable& t = bar_table(kBarCustom2);
  // Both mismatches are set up, a shown label with a hidden value and a hidden label with a shown
  // value. The label decides in each case.
  t[kEntTimelapseDelay].shown = 1;
  t[kEntTimelapseValue].shown = 0;
  t[kEntMoveSpeed].shown = 0;
  t[kEntMoveSpeedValue].shown = 1;
  EXPECT_EQ(apply_custom_bar(1), kBarCustom2);
  EXPECT_EQ(t[kEntTimelapseValue].shown, 1);
  EXPECT_EQ(t[kEntMoveSpeedValue].shown, 0);
  EXPECT_EQ(apply_custom_bar(0), kBarCustom1);
}

TEST_F(RunBarTable, PlacementSpreadsTheColumnsOverTheWidth) {
  init_run_control_bars(layout, true, false);
  BarTable& t = bar_table(kBarMinimal);
  ASSERT_EQ(assign_bar_columns(t), 5);
  // margin (1100 - 5 x 100) / 10 = 60; column c starts at 60 + 220 (c - 1).
  const ui::Rect browse = place_bar_control(t, kEntBrowse, 1100, 100, 12, 48, 24);
  // Browse is in column 5, so its left edge is 60 + 220 x 4 = 940; the value below is in column 4,
  // at 60 + 220 x 3 = 720.
  EXPECT_EQ(browse, (ui::Rect{940, 12, 1040, 36}));
  const ui::Rect value = place_bar_control(t, kEntMoveSpeedValue, 1100, 100, 12, 48, 24);
  EXPECT_EQ(value, (ui::Rect{720, 48, 820, 72}));
  EXPECT_EQ(place_bar_control(t, kEntFwdRun, 1100, 100, 12, 48, 24).left, 60);
  // A never-shown entry sits in the first column; an empty table divides by one.
  EXPECT_EQ(place_bar_control(t, kEntTake, 1100, 100, 12, 48, 24).left, 60);
  // With no columns the whole width counts as one: the margin is (100 - 50) / 2 = 25.
  BarTable empty{};
  EXPECT_EQ(assign_bar_columns(empty), 0);
  EXPECT_EQ(place_bar_control(empty, 1, 100, 50, 0, 0, 10).left, 25);
}

}  // namespace
}  // namespace tavix::editing
