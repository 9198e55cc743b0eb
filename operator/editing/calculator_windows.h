#pragma once
// The calculators' tool windows: each is built once, brought to the front
// when asked for again while open, and destroyed when closed. Their values
// are the program's and keep their last state between openings.
//
// Window thread only.

#include <array>

#include "operator/editing/calculators.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/timecode_but.h"
#include "platform/ui/controls.h"

namespace tavix::editing {

// The calculators' values, kept for the program's life.
struct CalculatorValues {
  ExposureValues exposure;
  TimecodeValues timecode;
  float units_in = 35.0f;  // the units converter's input and output
  float units_out = 0;
  int units_from = 12;     // " Miles per hour"
  int units_to = 14;       // " Feet / s"
  int stop_index = 0;      // the lens stop calculator's stop and fraction
  int fraction_index = 0;
  float decimal_stop = 1.0f;
};
CalculatorValues& calculator_values();
void reset_calculator_values();

class ExposureCalculator : public widgets::CDialogWindow {
 public:
  widgets::CPushButton exit;
  std::array<ui::Label, 6> labels;  // "Base FPS" .. "Shoot Shutter"
  std::array<widgets::NumericDesc, 8> descs{};
  widgets::CNumericEdit base_fps, base_stop, base_shutter, other, shoot_fps, shoot_stop, shoot_shutter, exposure;
  widgets::ToggleDesc nd_desc{}, filter_desc{}, polar_desc{};
  widgets::CMultiSelect nds, filters, polars;
  std::array<widgets::CPushButton, 3> calc;  // speed, stop, shutter
  void refresh();
};

class TimecodeCalculator : public widgets::CDialogWindow {
 public:
  widgets::CPushButton exit;
  ui::Label input_label, difference_label, output_label;
  widgets::NumericDesc input_desc{}, output_desc{}, difference_desc{}, rate_desc{};
  widgets::CTimecodeBut input, output;
  widgets::CNumericEdit difference, rate;
  std::array<widgets::CPushButton, 2> calc;  // the difference, the output
  void refresh();
};

class UnitsConverter : public widgets::CDialogWindow {
 public:
  widgets::CPushButton exit, calc;
  widgets::NumericDesc in_desc{}, out_desc{};
  widgets::CNumericEdit input, output;
  widgets::ToggleDesc from_desc{}, to_desc{};
  widgets::CMultiSelect from, to;
};

class LensStopCalculator : public widgets::CDialogWindow {
 public:
  widgets::CPushButton apply, exit;
  widgets::ToggleDesc stop_desc{}, fraction_desc{};
  widgets::CMultiSelect stop, fraction;
  widgets::NumericDesc decimal_desc{};
  widgets::CNumericEdit decimal;
};

// "Lens Stop Calculator" (the exposure calculator's "Base Stop" middle
// click): its Apply puts the decimal stop into the base stop.
void show_lens_stop_calculator();
LensStopCalculator* lens_stop_calculator();

// "Units Converter" (the main menu).
void show_units_converter();
UnitsConverter* units_converter();

// "Exposure Compensation Calculator" (the run bar's "Cam FPS" right click, the main menu).
void show_exposure_calculator();
// "Base Stop"'s right click: with the iris in stops its live value becomes
// the base stop; otherwise, or without a reading, a beep.
void read_lens_stop();
ExposureCalculator* exposure_calculator();
// "Timecode Calculator" (the side menu's time display right click, the main menu).
void show_timecode_calculator();
TimecodeCalculator* timecode_calculator();

}  // namespace tavix::editing
