#pragma once
// The two mimic calculators of the axis page's Mimic settings: the "Mimic
// Scaling Calculator" works out the handwheel scaling from the lines of one
// turn of the pot, the "Auto Mimic Scaling Calculator" learns the controller's
// range while the operator turns it. Both write only the axis page's working
// copy.
//
// Mimic readings come from the controller in 1/64 line; a mimic input's
// position unit is 1000 lines (display scale 15.625 = 1000 / 64).
//
// Window thread only.

#include "common/axisdata.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

struct MimicCalculatorValues {
  float pot_lines = 2000;     // "Encoder Lines" of the manual calculator
  float reading = 2000;       // "Encoder Position": the current reading in lines
  float learnt_lines = 2000;  // "Encoder Lines" learnt by the last calibration
  float scaling = 5.0f;       // "Mimic Scaling" of the last calibration
  float controlled = 0;       // "Controlled Position"
  bool calibrated = false;
  int input = 0;              // the mimic input the auto page reads, from 0
  int engine_axis = -1;       // the controller's channel of that input
};
MimicCalculatorValues& mimic_calculator_values();
void reset_mimic_calculators();

// What a calibration learns from the controller's range (in lines, the
// range widened to take in 0) for the soft-limit travel of `axis`.
struct MimicCalibration {
  float max = 0, min = 0;  // the range after it takes in 0
  float lines = 0;         // max - min; 0: no movement seen
  int dir = 1;             // 1 when the controller was left on the positive side
  float scaling = 0;       // dir x the axis's travel in mimic lines / lines
};
MimicCalibration mimic_calibration(float max_lines, float min_lines, float current_lines, const Axisdata& axis);

// Mimic inputs fitted (4 per mimic board, at most 16).
int configured_mimic_inputs();

void show_mimic_scaling_calculator();
void calc_mimic_scaling(widgets::CDialogWindow* dialog, int value);
void show_mimic_pot_help(widgets::CDialogWindow* dialog, int value);
void close_mimic_scaling_calculator();
widgets::CDialogWindow* mimic_scaling_calculator_window();

void show_auto_mimic_calculator();
void reset_mimic_range();
void calibrate_mimic_pot();
void apply_auto_mimic_scaling(widgets::CDialogWindow* dialog, int value);
void exit_auto_mimic_calculator(widgets::CDialogWindow* dialog, int value);
widgets::CDialogWindow* auto_mimic_calculator_window();
// One tick of the auto page's refresh (main-window timer 15).
void refresh_auto_mimic_calculator();

// The field or button of an open calculator labelled `label`, or null.
ui::Window* mimic_calculator_control(const char* label);

}  // namespace tavix::setup
