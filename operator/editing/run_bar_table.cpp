#include "operator/editing/run_bar_table.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace tavix::editing {

namespace {

struct BaseRow {
  const char* name;
  std::int16_t upper, fixed, shown, follows;
};

// Entries 1 .. 34 as the "Default" layout has them.
constexpr std::array<BaseRow, kBarEntries - 1> kBase{{
    {"Fwd Run", 1, 0, 1, 0},         {"Run Timelapse", 1, 0, 0, 0}, {"Back Run", 0, 0, 1, 0},
    {"Fwd Step", 1, 0, 1, 0},        {"Back Step", 0, 0, 1, 0},     {"Robo Fast/Slow", 0, 0, 0, 0},
    {"Dummy/Record", 1, 0, 1, 0},    {"Stereo L/R", 1, 0, 0, 0},    {"Sync Status", 0, 0, 0, 0},
    {"Back To 1", 0, 0, 1, 0},       {"Timelapse Delay", 1, 1, 0, 0}, {"Value", 0, 1, 0, 1},
    {"Move Speed", 1, 1, 1, 0},      {"Value", 0, 1, 1, 1},         {"Camera Speed", 1, 1, 1, 0},
    {"Value", 0, 1, 1, 1},           {"Exposure", 1, 1, 0, 0},      {"Value", 0, 1, 0, 1},
    {"Start Time", 1, 1, 0, 0},      {"Value", 0, 1, 0, 1},         {"End Time", 1, 1, 0, 0},
    {"Value", 0, 1, 0, 1},           {"Duration", 1, 1, 0, 0},      {"Value", 0, 1, 0, 1},
    {"Countdown", 1, 1, 0, 0},       {"Value", 0, 1, 0, 1},         {"Slate", 1, 0, 1, 0},
    {"Ramp", 0, 0, 1, 0},            {"Turnover", 1, 0, 1, 0},      {"Take", 0, 0, 1, 0},
    {"Timelapse Mode", 1, 0, 0, 0},  {"Browse", 1, 0, 1, 0},        {"Test move", 0, 0, 0, 0},
    {"Stop", 0, 0, 1, 0},
}};

struct CopyRule {
  int layout;
  std::initializer_list<int> hidden;
  std::initializer_list<int> shown;
};

void set_shown(BarTable& t, std::initializer_list<int> entries, int shown) {
  for (int e : entries) t[static_cast<size_t>(e)].shown = shown;
}

int clamp_layout(int layout) { return std::clamp(layout, static_cast<int>(kBarDefault), static_cast<int>(kBarCustom2)); }

// The value entry after a label whose value is lined up under it.
bool is_aligned_value(int entry) {
  return entry == kEntMoveSpeedValue || entry == kEntCamSpeedValue || entry == kEntExposureValue;
}

}  // namespace

RunBarTables& run_bar_tables() {
  static RunBarTables t;
  return t;
}
void reset_run_bar_tables() { run_bar_tables() = RunBarTables{}; }

BarTable base_bar_table() {
  BarTable t{};
  for (int i = 0; i < kBarEntries; ++i) t[static_cast<size_t>(i)].index = static_cast<std::int16_t>(i);
  for (size_t i = 0; i < kBase.size(); ++i) {
    RunControlEntry& e = t[i + 1];
    std::snprintf(e.name, sizeof e.name, "%s", kBase[i].name);
    e.upper_row = kBase[i].upper;
    e.row_fixed = kBase[i].fixed;
    e.shown = kBase[i].shown;
    e.follows_label = kBase[i].follows;
  }
  return t;
}

void apply_camera_rule(BarTable& t, bool cam_internal, bool cam_external) {
  if (cam_internal || cam_external) return;
  set_shown(t, {kEntCamDummy, kEntSlate, kEntRamp, kEntTurnover, kEntTake}, 0);
}

void init_run_control_bars(int& current_layout, bool cam_internal, bool cam_external) {
  RunBarTables& rt = run_bar_tables();
  current_layout = clamp_layout(current_layout);
  BarTable base = base_bar_table();
  apply_camera_rule(base, cam_internal, cam_external);
  static const std::array<CopyRule, kBarLayouts> kCopies{{
      {kBarDefault, {}, {}},
      {kBarMinimal, {4, 5, 15, 16, 27, 28, 29, 30}, {9}},
      {kBarTimelapseSetup,
       {1, 3, 4, 5, 7, 10, 13, 14, 15, 16, 27, 28, 29, 30, 32, 34},
       {11, 12, 17, 19, 20, 21, 22, 23, 24, 31, 33}},
      {kBarTimelapseRun, {1, 3, 4, 5, 10, 13, 14, 15, 16, 27, 28, 29, 30, 32}, {2, 17, 25, 26, 31}},
      {kBarVtr, {}, {}},
      {kBarCustom1, {4, 5, 15, 16, 17, 18, 27, 28, 29, 30}, {8, 9, 13, 14}},
      {kBarCustom2, {4, 5, 15, 16, 17, 18, 27, 28, 29, 30}, {9, 13, 14}},
  }};
  for (const CopyRule& c : kCopies) {
    BarTable& t = rt.tables[static_cast<size_t>(c.layout - kBarDefault)];
    t = base;
    set_shown(t, c.hidden, 0);
    set_shown(t, c.shown, 1);
  }
  rt.tables[kBarTimelapseRun - kBarDefault][kEntCamDummy].upper_row = 0;
  rt.initialised = true;
}

BarTable& bar_table(int layout) {
  return run_bar_tables().tables[static_cast<size_t>(clamp_layout(layout) - kBarDefault)];
}

int assign_bar_columns(BarTable& t) {
  int upper = 0, lower = 0;
  auto count_of = [&](const RunControlEntry& e) -> int& { return e.upper_row != 0 ? upper : lower; };
  for (int i = 1; i < kBarEntries; ++i) {
    RunControlEntry& e = t[static_cast<size_t>(i)];
    // A shown speed or exposure label always shows its value.
    if ((i == kEntMoveSpeed || i == kEntCamSpeed || i == kEntExposure) && e.shown != 0) {
      t[static_cast<size_t>(i + 1)].shown = 1;
    }
    if (e.shown == 0) continue;
    int& n = count_of(e);
    e.column = static_cast<std::int16_t>(++n);
    if (!is_aligned_value(i)) continue;
    RunControlEntry& label = t[static_cast<size_t>(i - 1)];
    if (label.shown == 0) continue;
    // Push the side that is further left until the value stands under its label.
    while (e.column < label.column) e.column = static_cast<std::int16_t>(++count_of(e));
    while (label.column < e.column) label.column = static_cast<std::int16_t>(++count_of(label));
  }
  const int n = std::max(upper, lower);
  t[0].upper_count = t[0].lower_count = static_cast<std::int16_t>(n);
  return n;
}

ui::Rect place_bar_control(const BarTable& t, int entry, int total_width, int column_width, int upper_top,
                           int lower_top, int row_height) {
  const RunControlEntry& e = t[static_cast<size_t>(std::clamp(entry, 0, kBarEntries - 1))];
  const int n = std::max(1, static_cast<int>(t[0].upper_count));
  const int margin = (total_width - n * column_width) / (2 * n);
  const int left = margin + (column_width + 2 * margin) * (std::max(1, static_cast<int>(e.column)) - 1);
  const int top = e.upper_row != 0 ? upper_top : lower_top;
  return ui::Rect{left, top, left + column_width, top + row_height};
}

int switch_timelapse_layout(int current_layout) {
  return current_layout == kBarTimelapseSetup ? kBarTimelapseRun : kBarTimelapseSetup;
}

int apply_custom_bar(int bar) {
  const int b = std::clamp(bar, 0, 1);
  BarTable& t = bar_table(kBarCustom1 + b);
  for (int i = 1; i < kBarEntries; ++i) {
    if (t[static_cast<size_t>(i)].follows_label != 0) t[static_cast<size_t>(i)].shown = t[static_cast<size_t>(i - 1)].shown;
  }
  return kBarCustom1 + b;
}

}  // namespace tavix::editing
