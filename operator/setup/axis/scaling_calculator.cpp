/*
 * Corrects an axis's display scale by the ratio of the distance really travelled to the distance
 * the controller reports. Opening the page reads the position once and blanks the typed distance.
 * Calc only shows the result, while Apply works it out afresh, writes it to the axis page's
 * working copy and closes the page. The values live in g_values, to which most fields are bound,
 * so a change there is followed by a repaint.
 */
#include "operator/setup/axis/scaling_calculator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/blank.h"
#include "operator/link/engine_adapters.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/tool_fields.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/widgets/dialog_builder.h"

namespace tavix::setup {

namespace {

// One display unit in metres or radians, by "Units" (0 "No Units" has none).
constexpr std::array<float, 9> kMetricFactors{1.0f, 1.0f, 0.01f, 0.001f, 0.0254f, 0.3048f, 0.01745329f, 1.0f, 201.168f};

// The order matches kTips and the bound values in build. Entry 1 is the distance the operator
// types and gets the focus when the page opens.
constexpr std::array<ToolField, 5> kFields{{
    {"Reported Distance travelled", 4, 3, true, true},
    {"Actual Distance travelled", 4, 3, true, false},
    {"Current Display Scale", 4, 7, true, true},
    {"Corrected Display Scale", 4, 7, true, true},
    {"Corrected Internal Scale", 4, 7, true, true},
}};
constexpr std::array<const char*, 5> kTips{"", "Actual display units distance traveled", "", "", ""};

struct Page : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  std::array<widgets::CNumericEdit, kFields.size()> fields;
};

ScalingCalculatorValues g_values;
std::array<widgets::NumericDesc, kFields.size()> g_descs{};
widgets::CDialogWindow* g_owner = nullptr;

Page* page() { return static_cast<Page*>(g_owner); }

// Units 0 has no length or angle behind it, so for it, or for a number outside the table, the
// internal scale is left alone.
bool has_units(int units) { return units >= 1 && units <= 8; }

// The two checks of Calc and Apply, with their messages; true when the
// distances can be used.
bool distances_usable() {
  // A field never typed in holds the blank value, which is tested first so that it gets its own
  // message.
  if (is_blank_value(g_values.actual)) {
    shell::error_box(" No distance entered. ");
    return false;
  }
  if (g_values.reported == 0.0f || g_values.actual == 0.0f) {
    shell::error_box(" Distance travelled cannot be 0 ");
    return false;
  }
  return true;
}

// Needs distances_usable first, since the reported distance divides. A reported 100, a measured 98
// and a scale of 0.5 give 0.49. The sign is dropped, so distances typed without regard to
// direction still give a positive scale.
float corrected_scale() {
  return std::fabs(g_values.actual / g_values.reported * axis_work().display_scale);
}

void repaint() {
  if (Page* d = page()) {
    for (widgets::CNumericEdit& f : d->fields) f.Refresh();
    d->invalidate();
  }
}

// Stores the position as read, with no starting point subtracted, so it equals the distance
// travelled only when the test move began at 0. An axis number outside the status table counts as
// not moving.
void read_reported_distance() {
  const int axis = axis_work().axis_number;
  const auto& states = shell::poll_state().readings.status1;
  const bool moving = axis >= 0 && static_cast<std::size_t>(axis) < states.size() &&
                      states[static_cast<std::size_t>(axis)] != 0;
  // A failed read leaves the value as the wrapper returned it (and logged).
  (void)link::tio_get_axis_position_v(axis, moving ? 1 : 0, &g_values.reported);
}

void on_exit(widgets::CDialogWindow*, int) { close_scaling_calculator(); }

void build() {
  const int row = tool_row_height();
  const int width = std::max(tool_screen_width() * 220 / 640, 300);
  const int height = 8 * (row + 6);
  auto made = std::make_unique<Page>();
  Page* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Scaling Calculator", width, height, &g_owner, 1,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetCalcCallback(calc_scaling, 0);
  d->SetApplyCallback(apply_scaling, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Calc", widgets::kCmdCalc, "Calculate a new scaling based on the actual distance traveled"},
      {"Apply", widgets::kCmdApply, "Apply the newly calculated scaling"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 6);
  // The current display scale is bound to the working copy itself rather than to g_values, so a
  // repaint shows whatever the axis page holds.
  const std::array<widgets::BoundNumber, kFields.size()> bound{
      &g_values.reported, &g_values.actual, &axis_work().display_scale, &g_values.corrected_display,
      &g_values.corrected_internal};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    make_tool_desc(g_descs[i], kFields[i], bound[i]);
    // The added 1 leaves the first row to the buttons: with a row height of 20 the fields start at
    // 38, 64, 90, 116 and 142.
    const int top = 12 + (static_cast<int>(i) + 1) * (row + 6);
    create_tool_field(d->fields[i], *d, d, ui::Rect{row, top, width - row, top + row + 2}, g_descs[i],
                      kFields[i].read_only, kTips[i]);
  }
  d->show();
  d->raise();
  d->FinishBuild();
  d->fields[1].set_focus();
}

}  // namespace

ScalingCalculatorValues& scaling_calculator_values() { return g_values; }
widgets::CDialogWindow* scaling_calculator_window() { return g_owner; }

// Inches, units 4, give 0.0254. A number outside the table gives 1, which leaves a product
// unchanged.
float metric_factor(int units) {
  return units >= 0 && units < static_cast<int>(kMetricFactors.size()) ? kMetricFactors[static_cast<std::size_t>(units)]
                                                                        : 1.0f;
}

ui::Window* scaling_calculator_control(const char* label) {
  Page* d = page();
  if (d == nullptr) return nullptr;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (std::strcmp(label, kFields[i].label) == 0) return &d->fields[i];
  }
  return nullptr;
}

// Each call takes a new reading and clears the typed distance, even when the page is already open,
// so an old measurement is not paired with a new position.
void show_scaling_calculator() {
  read_reported_distance();
  g_values.actual = blank_float();
  g_values.corrected_display = blank_float();
  if (g_owner != nullptr) {
    repaint();
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  build();
}

// Leaves the working copy alone. A corrected display scale of 0.49 with units 3 shows an internal
// scale of 0.49 x 0.001 = 0.00049.
void calc_scaling(widgets::CDialogWindow*, int) {
  if (!distances_usable()) return;
  g_values.corrected_display = corrected_scale();
  const int units = axis_work().units;
  if (has_units(units)) g_values.corrected_internal = g_values.corrected_display * metric_factor(units);
  repaint();
}

// Works without a Calc beforehand and uses the distance as it stands now. Closing afterwards
// matters: the same distances applied again would correct the scale twice, from 0.5 to 0.49 and
// then to 0.4802.
void apply_scaling(widgets::CDialogWindow*, int) {
  if (!distances_usable()) return;
  Axisdata& work = axis_work();
  g_values.corrected_display = corrected_scale();
  work.display_scale = g_values.corrected_display;
  if (has_units(work.units)) work.internal_scale = work.display_scale * metric_factor(work.units);
  refresh_axis_setup();
  close_scaling_calculator();
}

// Does nothing harmful when no page is open. Clearing the pointer makes the next show build a new
// page.
void close_scaling_calculator() {
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
}

}  // namespace tavix::setup
