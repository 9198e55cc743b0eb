#pragma once
// Lens calibration maths: the follow-focus model (focus axis scaling and
// lens factor from three focus positions), the table-focus model (infinity
// and table offsets from two), the monotonic-table check that guards the
// zoom and iris tables, the zoom and iris sends to the move engine's lens 0,
// and the depth of field of a lens.
//
// The calculations take distances in metres and positions in axis units;
// refusals are shown as error messages and leave every output as it was.
// Window thread only.

#include <functional>
#include <span>

#include "common/lensdata.h"

namespace tavix::setup {

// Follow focus: a focus position P and a scaling r extend the lens by x = r P
// metres; with e the focal length squared in square metres the lens is sharp
// at T = LF + x + e / x.
double follow_focus_distance(double position, double scaling, float focal_length_mm, double lens_factor);

struct FocusResults {
  float scaling = 0;          // the focus axis's new "Internal Scale"
  float lens_factor = 0;      // metres
  float infinity_offset = 0;  // table focus
  float table_offset = 0;     // table focus
};

// Follow-focus Calc on the lens's focus points 0..2, `t1_m` and `t2_m` being
// targets 1 and 2 in metres. A negative discriminant (no scaling fits the
// points) is refused. True when `out` took the new scaling and lens factor.
bool calc_follow_focus(const Lensdata& lens, bool has_focus_axis, float current_scaling, float t1_m, float t2_m,
                       FocusResults& out);
// Table-focus Calc on focus points 0 and 1 (targets as stored). Equal
// targets, or a negative discriminant, are refused.
bool calc_table_focus(const Lensdata& lens, bool has_focus_axis, FocusResults& out);

// The number of leading points whose input and output are both set when the
// inputs rise or fall strictly and the outputs follow; -1 otherwise (shown
// as an error message only with `report`). Rising outputs are only checked
// with `report`.
int check_lens_table(std::span<const float> inputs, std::span<const float> outputs, int count, bool report);

// The move engine's lens coefficients (on lens 0).
struct LensCoefSink {
  std::function<int(int index)> select;             // the table index
  std::function<int(int coef, float value)> send;   // the engine's status
};

// Zoom Calc: the three tables checked and reported; nothing sent.
void calc_zoom_calibration(const Lensdata& lens);
// Zoom Apply: every point, then each table's count (-1 when it fails) and the
// field distance. False when a field distance of 0 stopped it.
bool apply_zoom_calibration(const Lensdata& lens, const LensCoefSink& sink);
// Iris Calc and Apply (they share their steps); true when the engine took the
// iris table.
bool calibrate_iris(const Lensdata& lens, bool has_iris_axis, const LensCoefSink& sink);

// Depth of field, as the depth-of-field page works it out.
struct DepthOfField {
  float hyperfocal_m = 0;
  float near_m = 0;
  float far_m = 0;
};
inline constexpr float kFarBeyondHyperfocal = 9999.99f;
// The hyperfocal distance e / (N c) in metres, with the circle of confusion
// in inches; a circle of confusion <= 0.00001 is taken as 0.001 inch and an
// f-stop <= 0 as f/8.
float hyperfocal_m(float focal_length_mm, float f_stop, float circle_inches);
// Near and far limits when focused at `focus_m`.
DepthOfField near_far_from_focus(float hyperfocal, float focus_m);

}  // namespace tavix::setup
