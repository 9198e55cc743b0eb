#pragma once
// The "Scaling Calculator" of the axis page: from a test move's reported and
// measured distances it works out the corrected display scale (and, for an
// axis with units, the internal scale) and writes them into the axis page's
// working copy only.
//
// Window thread only.

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

struct ScalingCalculatorValues {
  float reported = 0;           // "Reported Distance travelled"
  float actual = 0;             // "Actual Distance travelled" (blank until typed)
  float corrected_display = 0;  // blank until worked out
  float corrected_internal = 0;
};
ScalingCalculatorValues& scaling_calculator_values();

void show_scaling_calculator();
void calc_scaling(widgets::CDialogWindow* dialog, int value);
void apply_scaling(widgets::CDialogWindow* dialog, int value);
void close_scaling_calculator();
widgets::CDialogWindow* scaling_calculator_window();
// The field of the open page labelled `label`, or null.
ui::Window* scaling_calculator_control(const char* label);

// One display unit in metres or radians, by the axis record's "Units".
float metric_factor(int units);

}  // namespace tavix::setup
