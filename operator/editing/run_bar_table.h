#pragma once
// The run-control bar's layout tables: which of its 34 entries are shown,
// in which of its two rows, and in which column. Seven layouts exist (the
// base table and six copies with their own shown flags); the operator picks
// one from the main menu and may edit the two custom ones. Plain data and
// integer arithmetic, tested without a screen.

#include <array>
#include <cstdint>

#include "platform/ui/geometry.h"

namespace tavix::editing {

// Entry 0 carries only the row counts; entries 1 .. 34 are the controls.
inline constexpr int kBarEntries = 35;

struct RunControlEntry {
  std::int16_t index = 0;      // equals the entry's position
  char name[54] = {};          // shown in the customise dialog
  std::int32_t upper_row = 0;  // 1 upper row, 0 lower row
  std::int16_t row_fixed = 0;  // the customise dialog may not move it
  std::int32_t shown = 0;
  std::int32_t follows_label = 0;  // a value shown exactly when its label (the entry before) is
  std::int16_t upper_count = 0;    // entry 0 only: columns used in each row
  std::int16_t lower_count = 0;
  std::int16_t column = 0;  // 1-based column in its row (0: never shown)
};
using BarTable = std::array<RunControlEntry, kBarEntries>;

// Entries the code refers to by number.
enum BarEntry : int {
  kEntFwdRun = 1,
  kEntRunTimelapse = 2,
  kEntBackRun = 3,
  kEntFwdStep = 4,
  kEntBackStep = 5,
  kEntRobotSpeed = 6,
  kEntCamDummy = 7,
  kEntStereo = 8,
  kEntSync = 9,
  kEntBackToOne = 10,
  kEntTimelapseDelay = 11,
  kEntTimelapseValue = 12,
  kEntMoveSpeed = 13,
  kEntMoveSpeedValue = 14,
  kEntCamSpeed = 15,
  kEntCamSpeedValue = 16,
  kEntExposure = 17,
  kEntExposureValue = 18,
  kEntStartTime = 19,
  kEntStartValue = 20,
  kEntEndTime = 21,
  kEntEndValue = 22,
  kEntDuration = 23,
  kEntDurationValue = 24,
  kEntCountdown = 25,
  kEntCountdownValue = 26,
  kEntSlate = 27,
  kEntRamp = 28,
  kEntTurnover = 29,
  kEntTake = 30,
  kEntTimelapseMode = 31,
  kEntBrowse = 32,
  kEntTestMove = 33,
  kEntStop = 34,
};

// Layout identifiers: the main menu's commands of the same numbers.
enum BarLayout : int {
  kBarDefault = 10600,
  kBarMinimal = 10601,
  kBarTimelapseSetup = 10602,
  kBarTimelapseRun = 10603,
  kBarVtr = 10604,
  kBarCustom1 = 10605,
  kBarCustom2 = 10606,
};
inline constexpr int kBarLayouts = 7;

// What shows below the bar: nothing, the film counters or two trigger test buttons.
enum FootageDisplay : int { kFootageNone = 0, kFootageCounters = 1, kFootageTriggers = 2 };

struct RunBarTables {
  std::array<BarTable, kBarLayouts> tables{};  // by layout - 10600
  int footage_counter_display = kFootageCounters;
  bool initialised = false;
};
RunBarTables& run_bar_tables();
void reset_run_bar_tables();

// The base ("Default") table as stored.
BarTable base_bar_table();
// Hides the camera's entries (7, 27 .. 30) when there is no camera at all.
void apply_camera_rule(BarTable& t, bool cam_internal, bool cam_external);
// Start-up: clamps the current layout to 10600 .. 10606, applies the camera
// rule to the base table and makes the six copies with their differences.
void init_run_control_bars(int& current_layout, bool cam_internal, bool cam_external);
// The table of a layout (clamped into 10600 .. 10606).
BarTable& bar_table(int layout);

// Numbers the shown entries' columns row by row, lining each value entry
// (14, 16, 18) up under its label; returns the column count n and stores
// it in both row counts of entry 0.
int assign_bar_columns(BarTable& t);
// The rectangle of one entry: n equal columns of `column_width` spread over
// `total_width`, in the upper or lower row, `row_height` high.
ui::Rect place_bar_control(const BarTable& t, int entry, int total_width, int column_width, int upper_top,
                           int lower_top, int row_height);

// "Switch": Timelapse Setup -> Timelapse Run, any other -> Timelapse Setup.
int switch_timelapse_layout(int current_layout);
// Custom bar b (0 or 1): each value entry takes its label's shown flag; the
// layout to use next.
int apply_custom_bar(int bar);

}  // namespace tavix::editing
