/*
 * Works out an axis's mimic scaling in two ways, by hand from the lines of the pot or by learning
 * the controller's range. Both pages are bound to the shared g_values, so code changes a value
 * there first and then refreshes the field. The manual page goes straight from the typed lines to
 * the working copy. The automatic page must be opened through its show function, which picks the
 * input and restarts learning; a main-window timer then feeds the live reading, Calibrate turns
 * the learnt range into a scaling, and Apply alone puts that scaling into the working copy.
 */
#include "operator/setup/axis/mimic_calculators.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/log.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/tool_fields.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"

namespace tavix::setup {

namespace {

constexpr int kRefreshMs = 100;
constexpr int kMimicInputs = 16;  // the controller learns the range of 16 inputs
constexpr float kCountsPerLine = 64.0f;
// A mimic input's position unit is 1000 lines.
constexpr float kLinesPerUnit = 1000.0f;
// Display scales count units per million counts: 1000 lines are 64000 counts, and 64000 x 15.625 /
// 1000000 gives the 1 unit of a mimic input.
constexpr float kScaleUnit = 1000000.0f;
constexpr int kCmdCalibrate = widgets::kCmdExtra1;

constexpr ToolField kPotLines{"Encoder Lines", 4, 0, false, false, true, 0, true, 9999};
// The order is shared with kAutoTips, g_auto_descs and the bound values in build_auto.
// refresh_auto_mimic_calculator also reaches entries 0 and 3 by index, so a field that is moved
// has to be moved in all of these.
constexpr std::array<ToolField, 4> kAutoFields{{
    {"Encoder Position", 4, 0, false, true},
    {"Encoder Lines", 4, 0, false, true},
    {"Mimic Scaling", 4, 4, true, true},
    {"Controlled Position", 4, 4, true, true},
}};
constexpr std::array<const char*, 4> kAutoTips{"Number of lines in encoder pot", "Number of lines in encoder pot",
                                               "Number of lines in encoder pot", "No Help available yet"};
constexpr std::array<const char*, 3> kAutoTexts{
    "Move the Controller to its minimum and then maximum position",
    "leave it near the maximum position and press 'Calibrate'",
    "Lines and Scaling values change when Calibrated",
};

struct ManualPage : widgets::CDialogWindow {
  std::array<ui::Button, 3> buttons;
  widgets::CNumericEdit lines;
};

struct AutoPage : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  ui::Button calibrate;
  std::array<ui::Label, kAutoTexts.size()> texts;
  std::array<widgets::CNumericEdit, kAutoFields.size()> fields;
};

// Outlives both windows, so the typed pot lines and the last calibration are still there when a
// page is opened again.
MimicCalculatorValues g_values;
widgets::NumericDesc g_pot_desc{};
std::array<widgets::NumericDesc, kAutoFields.size()> g_auto_descs{};
widgets::CDialogWindow* g_manual = nullptr;
widgets::CDialogWindow* g_auto = nullptr;

// The cast holds because build_auto, the one place that opens a window into g_auto, makes an
// AutoPage. Null stays null, so callers test the result.
AutoPage* auto_page() { return static_cast<AutoPage*>(g_auto); }

// The soft-limit travel in mimic lines: the axis's whole travel at its
// display scale, 64 counts a line. 0 when the display scale is 0.
float axis_lines(const Axisdata& w) {
  if (w.display_scale == 0.0f) return 0.0f;
  // With a travel of 10 units and a display scale of 15.625 this is 10 x 1000000 / (15.625 x 64) =
  // 10000 lines.
  return (w.max_limit - w.min_limit) * kScaleUnit / (w.display_scale * kCountsPerLine);
}

// The current reading of the auto page's mimic input in 1/64 line; 0 when
// the read fails.
float mimic_reading() {
  float v = 0.0f;
  // A negative engine_axis means that no input has been chosen yet, so the controller is not
  // asked.
  if (g_values.engine_axis < 0 || link::tio_get_axis_position_v(g_values.engine_axis, 2, &v) != 0) return 0.0f;
  return v;
}

void kill_refresh_timer() {
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_AXIS_ENCODER);
}

// The auto page's timer dies with its window, however it is closed.
void on_auto_destroyed(int) { kill_refresh_timer(); }

void on_manual_exit(widgets::CDialogWindow*, int) { close_mimic_scaling_calculator(); }
void on_calibrate(widgets::CDialogWindow*, int) { calibrate_mimic_pot(); }

void repaint_auto() {
  if (AutoPage* d = auto_page()) {
    for (widgets::CNumericEdit& f : d->fields) f.Refresh();
    d->invalidate();
  }
}

// The assigned mimic input of `axis_work` as an index from 0, or -1 after
// the warning when the page cannot read one.
int checked_mimic_input() {
  // The axis record numbers mimic controllers from 1, and 0 or less means none is assigned. With
  // one board fitted there are 4 inputs: controller 4 gives index 3 and controller 5 is refused.
  const int controller = axis_work().mimic_controller;
  if (controller <= 0) {
    shell::warning_box("Auto Mimic Setup is only valid for an \n axis with an assigned mimic controller");
    return -1;
  }
  const int fitted = configured_mimic_inputs();
  if (fitted == 0 || shell::axis_tables().first_mimic_axis < 0) {
    shell::warning_box("Auto Mimic Setup needs a mimic board - none is configured\n");
    return -1;
  }
  if (controller > fitted) {
    shell::warning_box("Mimic controller %d is not fitted - this system has %d mimic inputs\n", controller, fitted);
    return -1;
  }
  return controller - 1;
}

// The three arrays only receive the reply, which is dropped. The last argument is 1 here, while
// calibrate_mimic_pot passes 0 to collect the range learnt since.
void restart_learning() {
  std::array<float, kMimicInputs> maxima{}, minima{};
  std::array<std::int32_t, kMimicInputs> dirs{};
  (void)link::ctl_get_mimic_input_range(maxima.data(), minima.data(), dirs.data(), 1);
}

void build_auto() {
  const int row = tool_row_height();
  const int width = 450;
  const int height = 10 * (row + 8);
  auto made = std::make_unique<AutoPage>();
  AutoPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Auto Mimic Scaling Calculator", width, height, &g_auto, 1,
                                           nullptr) == nullptr) {
    return;
  }
  // Runs the input checks again and restarts the range once the window exists, so movement from
  // before the page opened is not counted.
  reset_mimic_range();
  d->SetApplyCallback(apply_auto_mimic_scaling, 0);
  d->set_command(widgets::kCmdExit, exit_auto_mimic_calculator, 0);
  d->set_command(kCmdCalibrate, on_calibrate, 0);
  d->SetDestroyCallback(on_auto_destroyed, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Apply", widgets::kCmdApply, "Number of lines in encoder pot"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 6);
  const std::array<widgets::BoundNumber, kAutoFields.size()> bound{&g_values.reading, &g_values.learnt_lines,
                                                                   &g_values.scaling, &g_values.controlled};
  for (std::size_t i = 0; i < kAutoFields.size(); ++i) make_tool_desc(g_auto_descs[i], kAutoFields[i], bound[i]);
  int top = 12 + row + 8;
  // Each call hands out the next row and moves down by one, so the order of the create calls below
  // is the order on the screen. The first row is left to the buttons.
  auto next = [&] {
    const ui::Rect r{row, top, width - row, top + row + 2};
    top += row + 8;
    return r;
  };
  create_tool_field(d->fields[0], *d, d, next(), g_auto_descs[0], true, kAutoTips[0]);
  widgets::create_label(d->texts[0], *d, next(), kAutoTexts[0], ui::kAlignCentre);
  widgets::create_label(d->texts[1], *d, next(), kAutoTexts[1], ui::kAlignCentre);
  const ui::Rect c = next();
  // A quarter of the row's width is taken off each side, leaving the button the middle half. With
  // a row height of 20 the row runs from 20 to 430, the inset is 102 and the button runs from 122
  // to 328.
  const int half = (c.right - c.left) / 4;
  widgets::create_button(d->calibrate, *d, ui::Rect{c.left + half, c.top, c.right - half, c.bottom}, "Calibrate",
                         kCmdCalibrate, "No Help available yet");
  widgets::create_label(d->texts[2], *d, next(), kAutoTexts[2], ui::kAlignCentre);
  for (std::size_t i = 1; i < kAutoFields.size(); ++i) {
    create_tool_field(d->fields[i], *d, d, next(), g_auto_descs[i], true, kAutoTips[i]);
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

// All three readings must be in the same unit, lines. The range is stretched to include 0 when it
// lies wholly on one side: 100 to 500 becomes 0 to 500, and -500 to -100 becomes -500 to 0, both
// 500 lines long. For an axis travel of 10000 lines that gives a scaling of 20, or -20 when the
// controller was left at or below 0.
MimicCalibration mimic_calibration(float max_lines, float min_lines, float current_lines, const Axisdata& axis) {
  MimicCalibration c;
  c.max = max_lines;
  c.min = min_lines;
  c.dir = current_lines > 0.0f ? 1 : -1;
  if (c.max > 0.0f && c.min > 0.0f) c.min = 0.0f;
  if (c.max < 0.0f && c.min < 0.0f) c.max = 0.0f;
  // A range whose maximum is below its minimum was never learnt.
  c.lines = c.max > c.min ? c.max - c.min : 0.0f;
  // Without movement there is nothing to divide by, so the scaling keeps its default of 0 and
  // callers test lines first.
  if (c.lines != 0.0f) c.scaling = static_cast<float>(c.dir) * axis_lines(axis) / c.lines;
  return c;
}

MimicCalculatorValues& mimic_calculator_values() { return g_values; }
// Both windows go before the values are put back to their defaults. Destroying the automatic page
// also stops its refresh timer through the destroy callback.
void reset_mimic_calculators() {
  close_mimic_scaling_calculator();
  if (g_auto != nullptr) g_auto->destroy();
  g_auto = nullptr;
  g_values = MimicCalculatorValues{};
}
widgets::CDialogWindow* mimic_scaling_calculator_window() { return g_manual; }
widgets::CDialogWindow* auto_mimic_calculator_window() { return g_auto; }

int configured_mimic_inputs() {
  const storage::MainSettings& s = storage::main_settings();
  int boards = 0;
  for (int b : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4, s.AuxMimicBoard1, s.AuxMimicBoard2}) {
    // Board number 0 counts as fitted and only a negative number means no board. Five boards would
    // give 20 inputs, which the cap brings down to 16.
    if (b >= 0) ++boards;
  }
  return std::min(boards * 4, kMimicInputs);
}

// "Encoder Lines" is a label on both pages. The manual page is tried first, so with both open its
// field is the one returned.
ui::Window* mimic_calculator_control(const char* label) {
  if (auto* d = static_cast<ManualPage*>(g_manual); d != nullptr && std::strcmp(label, "Encoder Lines") == 0) {
    return &d->lines;
  }
  AutoPage* d = auto_page();
  if (d == nullptr) return nullptr;
  if (std::strcmp(label, "Calibrate") == 0) return &d->calibrate;
  for (std::size_t i = 0; i < kAutoFields.size(); ++i) {
    if (std::strcmp(label, kAutoFields[i].label) == 0) return &d->fields[i];
  }
  return nullptr;
}

void show_mimic_scaling_calculator() {
  if (g_manual != nullptr) {
    g_manual->raise();
    g_manual->set_focus();
    return;
  }
  const int row = tool_row_height();
  // Scales with the screen but never drops below 280: a width of 1920 gives 600, while 800 would
  // give 250 and so becomes 280.
  const int width = std::max(tool_screen_width() * 200 / 640, 280);
  const int height = 4 * (row + 8);
  auto made = std::make_unique<ManualPage>();
  ManualPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Mimic Scaling Calculator", width, height, &g_manual, 1,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetApplyCallback(calc_mimic_scaling, 0);
  d->SetHelpCallback(show_mimic_pot_help, 0);
  d->set_command(widgets::kCmdExit, on_manual_exit, 0);
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Calc", widgets::kCmdApply, "Calculate handwheel scaling so 1 turn of pot is full range of travel"},
      {"Help", widgets::kCmdHelp, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 6);
  make_tool_desc(g_pot_desc, kPotLines, &g_values.pot_lines);
  const int top = 12 + row + 8;
  create_tool_field(d->lines, *d, d, ui::Rect{row, top, width - row, top + row + 2}, g_pot_desc, false,
                    "Number of lines in encoder pot");
  d->show();
  d->raise();
  d->FinishBuild();
  d->lines.set_focus();
}

// Runs as the Apply command behind the "Calc" button. An axis travel of 10000 lines and a pot of
// 2000 lines give a scaling of 5, so one turn of the pot covers the whole travel. Success writes
// the working copy, redraws the axis page and closes the calculator; an error leaves it open for
// another entry.
void calc_mimic_scaling(widgets::CDialogWindow*, int) {
  Axisdata& w = axis_work();
  // Neither figure may divide: the operator is told and nothing changes.
  if (g_values.pot_lines == 0.0f) {
    shell::error_box(" Encoder Lines cannot be 0 ");
    return;
  }
  if (w.display_scale == 0.0f) {
    shell::error_box(" The Display Scale of this axis is 0 - please set it first ");
    return;
  }
  const float travel = w.max_limit - w.min_limit;
  const float lines = axis_lines(w);
  const float ratio = lines / g_values.pot_lines;
  // The debug setting only adds log lines; the result is the same either way.
  if (storage::main_settings().Debug != 0) {
    log_info("Lines are %5.2f, travel %5.3f \n", static_cast<double>(lines), static_cast<double>(travel));
    log_info("Physical scale is %6.4f display is %6.4f\n", static_cast<double>(w.internal_scale),
             static_cast<double>(w.display_scale));
    log_info("Ratio is %10.5f  axis_lines is %f \n", static_cast<double>(ratio), static_cast<double>(lines));
  }
  w.mimic_scaling = ratio;
  log_info("Not updating the handscale at this point \n");
  refresh_axis_setup();
  close_mimic_scaling_calculator();
}

void show_mimic_pot_help(widgets::CDialogWindow*, int) {
  shell::inform_box(
      "CALIBRATING A MIMIC POT.\nIf you have correctly set the soft limits of this axis, then you can state\nthe "
      "number of lines that your mimic pot has, and one turn of the mimic\npot will give you full range of travel on "
      "the controlled axis.  This is most\ncommonly used with a lens either Focus or Zoom.");
}

void close_mimic_scaling_calculator() {
  if (g_manual != nullptr) g_manual->destroy();
  g_manual = nullptr;
}

// Also serves a page that is already open, which then takes up the axis now in the working copy.
// When a check fails, nothing has been changed yet and an open page carries on as it was.
void show_auto_mimic_calculator() {
  const int input = checked_mimic_input();
  if (input < 0) return;
  g_values.input = input;
  g_values.engine_axis = shell::axis_tables().first_mimic_axis + input;
  // Cleared before the timer starts, so that no tick works out a controlled position until this
  // input has been calibrated.
  g_values.calibrated = false;
  g_values.controlled = 0.0f;
  restart_learning();
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_AXIS_ENCODER, kRefreshMs);
  // Starts from the axis's present scaling, so Apply without a calibration writes back the value
  // read here.
  g_values.scaling = axis_work().mimic_scaling;
  if (g_auto != nullptr) {
    repaint_auto();
    g_auto->raise();
    g_auto->set_focus();
    return;
  }
  build_auto();
}

// Repeats the choice of input from the working copy before it restarts learning. When a check
// fails, the earlier input and channel stay in g_values.
void reset_mimic_range() {
  const int input = checked_mimic_input();
  if (input < 0) return;
  g_values.input = input;
  g_values.engine_axis = shell::axis_tables().first_mimic_axis + input;
  restart_learning();
}

// The raw reading is in 1/64 line, so 6400 shows as 100 lines. The controlled position uses the
// raw value, because display scales count in the same 1/64 steps: 128000 x 5 x 15.625 / 1000000 =
// 10 units.
void refresh_auto_mimic_calculator() {
  const float reading = mimic_reading();
  g_values.reading = reading / kCountsPerLine;
  AutoPage* d = auto_page();
  if (d != nullptr) d->fields[0].Refresh();
  if (g_values.calibrated && d != nullptr) {
    g_values.controlled = reading * g_values.scaling * axis_work().display_scale / kScaleUnit;
    d->fields[3].Refresh();
  }
}

// Reads the learnt range and derives the scaling from it. All checks come before the first write
// to g_values, so a refused calibration keeps the earlier scaling on show and sends the controller
// nothing.
void calibrate_mimic_pot() {
  const Axisdata& w = axis_work();
  const int m = g_values.input;
  if (g_values.engine_axis < 0 || m < 0 || m >= kMimicInputs) return;
  if (w.display_scale == 0.0f) {
    shell::error_box(" The Display Scale of this axis is 0 - please set it first ");
    return;
  }
  std::array<float, kMimicInputs> maxima{}, minima{};
  std::array<std::int32_t, kMimicInputs> dirs{};
  // A failed read learnt nothing.
  if (link::ctl_get_mimic_input_range(maxima.data(), minima.data(), dirs.data(), 0) != 0) maxima = minima = {};
  // Read at the moment of the button press. Its sign decides the direction, which is why the
  // operator is asked to leave the controller near its maximum.
  const float current = mimic_reading() / kCountsPerLine;
  const MimicCalibration c = mimic_calibration(maxima[static_cast<std::size_t>(m)] / kCountsPerLine,
                                               minima[static_cast<std::size_t>(m)] / kCountsPerLine, current, w);
  if (c.lines == 0.0f) {
    shell::inform_box("No movement detected on control encoder - please check assignment, cables and re-test");
    return;
  }
  // Equal or reversed limits would give a scaling of 0 or one with its sign turned round, so they
  // are refused.
  if (w.max_limit - w.min_limit <= 0.0f) {
    shell::inform_box(
        " Axis soft limits are not assigned to allow for axis motion - please correct and re-check");
    return;
  }
  const auto& records = shell::axis_tables().records;
  // Used for the log line only. A channel beyond the end of the axis table is logged with a factor
  // of 1.
  const float mimic_scale = static_cast<std::size_t>(g_values.engine_axis) < records.size()
                                ? records[static_cast<std::size_t>(g_values.engine_axis)].display_scale
                                : 1.0f;
  log_info("Mimic controller %d had max of %4.3f  min of %4.3f dir %d\n mimic lines is %d  max %d min %d",
           g_values.engine_axis, static_cast<double>(c.max * mimic_scale), static_cast<double>(c.min * mimic_scale),
           c.dir, static_cast<int>(c.lines), static_cast<int>(c.max), static_cast<int>(c.min));
  g_values.learnt_lines = c.lines;
  g_values.scaling = c.scaling;
  // The controller's minimum now reads 0; its position unit is 1000 lines.
  (void)link::ctl_set_axis_position(g_values.engine_axis, (current - c.min) / kLinesPerUnit);
  repaint_auto();
  // From the next timer tick on, the controlled position is worked out from the new scaling.
  g_values.calibrated = true;
}

// Copies the scaling into the working copy and redraws the axis page before closing. The pointer
// is cleared so that the next show builds a new window instead of raising a destroyed one.
void apply_auto_mimic_scaling(widgets::CDialogWindow*, int) {
  axis_work().mimic_scaling = g_values.scaling;
  log_info("Not updating the handlscale now\n");
  refresh_axis_setup();
  kill_refresh_timer();
  if (g_auto != nullptr) g_auto->destroy();
  g_auto = nullptr;
}

// Leaves the working copy's scaling as it was. The last calibration stays in g_values, but the
// next show replaces its scaling with the axis's own.
void exit_auto_mimic_calculator(widgets::CDialogWindow*, int) {
  kill_refresh_timer();
  if (g_auto != nullptr) g_auto->destroy();
  g_auto = nullptr;
}

}  // namespace tavix::setup
