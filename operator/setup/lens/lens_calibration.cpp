/*
 * Solves two lens models from a few measured points, checks calibration tables and passes them to
 * the move engine through a caller-supplied sink. The focus solvers each reduce their points to a
 * quadratic, keep the larger root and derive the second unknown from it. Zoom and iris tables go
 * through `check_lens_table`, whose count tells the engine how many points to use, so the points
 * are sent first and the count after them. The depth-of-field functions at the end are plain
 * arithmetic with no messages or state.
 */
#include "operator/setup/lens/lens_calibration.h"

#include <cmath>

#include "common/blank.h"
#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/storage/storage_messages.h"

namespace tavix::setup {
using shell::error_box;
using shell::inform_box;
namespace {

constexpr const char* kNoFocusAxis = "  No focus axis is assigned !!  ";
constexpr const char* kBadInputs = " Invalid spline input data \n 0 difference or change in direction";
constexpr const char* kBadOutputs = " Invalid spline output data \n 0 difference or change in direction";
constexpr const char* kNoFieldDistance = " Invalid Field Distance of 0.0 \n Please enter correct value";

// Millimetres squared to square metres: 50 mm gives 2500 / 1000000 = 0.0025. Doubles are used
// because the solvers subtract nearly equal numbers.
double focal_sq_m2(float focal_length_mm) {
  return static_cast<double>(focal_length_mm) * static_cast<double>(focal_length_mm) / 1000000.0;
}

bool is_set(float v) { return !is_blank_value(v); }

// The index is selected first because the coefficient goes to the entry selected. An empty `send`
// yields 0, which `calibrate_iris` reads as success.
int send(const LensCoefSink& sink, int index, int coef, float value) {
  if (sink.select) (void)sink.select(index);
  return sink.send ? sink.send(coef, value) : 0;
}

}  // namespace

// With 50 mm, an extension x of 0.001 m and a lens factor of 0 this gives 0.001 + 0.0025 / 0.001 =
// 2.501 m. The distance grows without limit as x nears 0, which is why position 0 stands for
// infinity focus.
double follow_focus_distance(double position, double scaling, float focal_length_mm, double lens_factor) {
  const double x = scaling * position;
  return lens_factor + x + focal_sq_m2(focal_length_mm) / x;
}

bool calc_follow_focus(const Lensdata& lens, bool has_focus_axis, float current_scaling, float t1_m, float t2_m,
                       FocusResults& out) {
  const double e = focal_sq_m2(lens.focal_length);
  const double p0 = lens.fifth_y[0];
  const double p1 = lens.fifth_y[1];
  const double p2 = lens.fifth_y[2];
  if (!has_focus_axis) {
    error_box("%s", kNoFocusAxis);
    return false;
  }
  // Written as a negated "all good" test so that a NaN in any of these values is refused too.
  if (!(p1 > p0 && p2 > p1 && t2_m < t1_m)) {
    error_box("  Invalid Focus or Target input values. \nFocus values must be positive and increasing \n Target "
              "values must decrease.  ");
    log_error("Error in input values :\n");
    for (int i = 0; i < 3; ++i) {
      log_error(" Focus %6.5f  Target %5.2f  \n", static_cast<double>(lens.fifth_y[static_cast<std::size_t>(i)]),
                static_cast<double>(lens.fifth_x[static_cast<std::size_t>(i)]));
    }
    log_error("\n");
    return false;
  }
  if (lens.lens_moves == 0) {
    error_box(" Function is not implemented for moving Camera yet \n");
    storage::console_line("Trying to work out the infinity offset\n");
    out.scaling = current_scaling;
    return false;
  }
  // With the first position at 0, the rising order checked above makes p1 and p2 positive, which
  // the signs of a and c below depend on.
  if (p0 != 0.0) {
    error_box("  First focus position must be 0.0 at Infinity focus  ");
    return false;
  }
  log_level(5, "\nFocus positions are %8.7f and %8.7f\n", p1, p2);
  log_level(5, "Target Distances are %5.4f and %5.4f\n", static_cast<double>(t1_m), static_cast<double>(t2_m));
  log_level(5, "Focal Length in millimetres is %6.5f \n", static_cast<double>(lens.focal_length));
  log_level(5, "Scaling being used is %6.5f \n", static_cast<double>(current_scaling));
  // Subtracting the model at p2 from the model at p1 removes the lens factor; multiplying by r p1
  // p2 leaves a r^2 + b r + c = 0. For 50 mm, positions 1 and 2 and targets 2.501 and 1.252 m, a =
  // 2, b = 2.498 and c = -0.0025, so the root of disc is 2.502 and r1 = 0.004 / 4 = 0.001.
  const double a = p1 * p2 * (p2 - p1);
  const double b = p1 * p2 * (static_cast<double>(t1_m) - t2_m);
  const double c = e * (p1 - p2);
  const double disc = b * b - 4.0 * a * c;
  // With the checks above a > 0 and c < 0, so only a focal length of 0 (or
  // values beyond a float) can leave no real root; nothing is stored then.
  if (!(disc >= 0.0) || !(a > 0.0)) {
    error_box("  Invalid Focus or Target input values. \nNo focus scaling fits these points.  ");
    return false;
  }
  const double r1 = (-b + std::sqrt(disc)) / (2.0 * a);
  const double r2 = (-b - std::sqrt(disc)) / (2.0 * a);
  log_level(5, "Roots are %10.4e and %10.4e \n", r1, r2);
  // Since a and c have opposite signs, r1 is the positive root and r2 the negative one. Only r1 is
  // stored; the second pair is worked out just for the log.
  const double lf1 = t1_m - e / (r1 * p1) - r1 * p1;
  const double lf2 = t1_m - e / (r2 * p1) - r2 * p1;
  // The positions were measured under the current scaling, so the root is a correction factor to
  // multiply it by, not a scaling in its own right.
  const double s1 = static_cast<double>(current_scaling) * r1;
  // A focal length of 0 ends up here: c is 0, r1 comes out as 0 and lf1 divides 0 by 0.
  if (!std::isfinite(s1) || !std::isfinite(lf1)) {
    error_box("  Invalid Focus or Target input values. \nNo focus scaling fits these points.  ");
    return false;
  }
  out.scaling = static_cast<float>(s1);
  out.lens_factor = static_cast<float>(lf1);
  log_level(5, "Root1 answers are scaling %10.4e and lensfactor %10.4e \n", s1, lf1);
  log_level(5, "Root2 answers are scaling %10.4e and lensfactor %10.4e \n", static_cast<double>(current_scaling) * r2,
            lf2);
  return true;
}

bool calc_table_focus(const Lensdata& lens, bool has_focus_axis, FocusResults& out) {
  const double e = focal_sq_m2(lens.focal_length);
  const double p0 = lens.fifth_y[0];
  const double p1 = lens.fifth_y[1];
  const double t0 = lens.fifth_x[0];
  const double t1 = lens.fifth_x[1];
  if (!has_focus_axis) {
    error_box("%s", kNoFocusAxis);
    return false;
  }
  const bool moves = lens.lens_moves != 0;
  const double s = p0 + p1;
  // The model is T = e / (io + p) - offset, plus a further (io + p) when the lens moves.
  // Subtracting the two points removes the offset, and this is what the product (io + p0)(io + p1)
  // is then divided by; equal targets make it 0 for a lens that does not move.
  const double divisor = moves ? (p1 - p0 + t0 - t1) : (t1 - t0);
  if (divisor == 0.0 || !std::isfinite(divisor)) {
    error_box("  Invalid Focus or Track input values. \nThe two positions must give different distances.  ");
    return false;
  }
  // Constant term of io^2 + s io + c = 0. For a lens that stays still, 50 mm, positions 0 and
  // 0.001 and targets 2.5 and 1.25 give c = -0.000002 and disc = 0.000009, so io = (-0.001 +
  // 0.003) / 2 = 0.001 and the table offset is 2.5 - 2.5 = 0.
  const double c = moves ? p0 * p1 + (p0 - p1) * e / divisor : p0 * p1 + (p1 - p0) * e / divisor;
  const double disc = s * s - 4.0 * c;
  if (!(disc >= 0.0)) {
    error_box("  Invalid Focus or Track input values. \nNo infinity offset fits these points.  ");
    return false;
  }
  const float io = static_cast<float>((-s + std::sqrt(disc)) / 2.0);
  // Uses io after its rounding to float, so the table offset matches the infinity offset that is
  // stored.
  const double at0 = static_cast<double>(io) + p0;
  const double t = moves ? e / at0 + at0 - t0 : e / at0 - t0;
  if (moves) {
    storage::console_line("LM Root1 answers are infinoff %10.4e and tableoff %10.4e \n", static_cast<double>(io), t);
  }
  out.infinity_offset = io;
  out.table_offset = static_cast<float>(t);
  return true;
}

// Counts points up to the first blank, then takes each column's direction from its first two
// entries and holds the rest to it. Inputs 0, 10, 20 with outputs 5, 8, 7 give -1 with `report`,
// because 7 breaks the rise, but 3 without it. No points or a single one pass, as there is no step
// to check.
int check_lens_table(std::span<const float> inputs, std::span<const float> outputs, int count, bool report) {
  const int limit = std::min({count, static_cast<int>(inputs.size()), static_cast<int>(outputs.size())});
  int n = 0;
  while (n < limit && is_set(inputs[static_cast<std::size_t>(n)]) && is_set(outputs[static_cast<std::size_t>(n)])) {
    ++n;
  }
  if (inputs.size() < 2 || outputs.size() < 2) return n;
  const bool in_rises = inputs[0] < inputs[1];
  const bool out_rises = outputs[0] < outputs[1];
  const char* failure = nullptr;
  for (int j = 1; j < n && failure == nullptr; ++j) {
    const float d = inputs[static_cast<std::size_t>(j)] - inputs[static_cast<std::size_t>(j - 1)];
    // An equal first pair counts as falling, and its difference of 0 then fails, so repeated
    // inputs are refused in either direction.
    if (in_rises ? d <= 0.0f : d >= 0.0f) {
      failure = kBadInputs;
      break;
    }
    const float dout = outputs[static_cast<std::size_t>(j)] - outputs[static_cast<std::size_t>(j - 1)];
    if (out_rises ? (report && dout <= 0.0f) : dout >= 0.0f) failure = kBadOutputs;
  }
  if (failure == nullptr) return n;
  if (report) error_box("%s", failure);
  return -1;
}

void calc_zoom_calibration(const Lensdata& lens) {
  const int fields = check_lens_table(lens.zoom_positions, lens.zoom_fields, 12, true);
  const int focals = check_lens_table(lens.zoom_positions, lens.zoom_focal_lengths, 12, true);
  const int nodals = check_lens_table(lens.zoom_positions, lens.third_x, 12, true);
  // Field sizes are the one table that needs a field distance. The summary appears if at least one
  // table has points, so a table that failed can show as -1 in it.
  if (fields > 0 && lens.field_distance == 0.0f) {
    error_box("%s", kNoFieldDistance);
  } else if (fields > 0 || focals > 0 || nodals > 0) {
    inform_box("Zoomlens calibrated with %d focal lengths\n %d field sizes and %d nodal posns", focals, fields, nodals);
  }
}

bool apply_zoom_calibration(const Lensdata& lens, const LensCoefSink& sink) {
  constexpr int kCountIndex = 13;
  // All twelve entries are sent, blanks included, so the engine's whole table is overwritten and
  // no older points remain behind a shorter one.
  for (int i = 0; i < 12; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (sink.select) (void)sink.select(i);
    if (sink.send) {
      (void)sink.send(3, lens.zoom_fields[k]);
      (void)sink.send(4, lens.third_x[k]);
      (void)sink.send(5, is_set(lens.zoom_focal_lengths[k]) ? lens.zoom_focal_lengths[k] / 1000.0f
                                                            : lens.zoom_focal_lengths[k]);
      (void)sink.send(6, lens.zoom_positions[k]);
    }
  }
  struct Table {
    int coef;
    std::span<const float> outputs;
    const char* line;
    bool needs_distance;
  };
  const Table tables[] = {
      {3, lens.zoom_fields, "Splining Field Sizes %d result %d\n", true},
      {5, lens.zoom_focal_lengths, "Splining Focal Lengths %d result %d\n", false},
      {4, lens.third_x, "Splining Nodal positions %d result %d\n", false},
  };
  for (const Table& t : tables) {
    // Checked without `report`, so a bad table raises no message here; its -1 is sent as the count
    // instead.
    const int count = check_lens_table(lens.zoom_positions, t.outputs, 12, false);
    const int status = send(sink, kCountIndex, t.coef, static_cast<float>(count));
    if (count > 0) {
      log_level(2, t.line, count, status);
      // Stops after the points and the field size count have gone out; the other two counts and
      // the distance itself are then not sent.
      if (t.needs_distance && lens.field_distance == 0.0f) {
        error_box("%s", kNoFieldDistance);
        return false;
      }
    }
  }
  (void)send(sink, kCountIndex, 7, lens.field_distance);
  return true;
}

bool calibrate_iris(const Lensdata& lens, bool has_iris_axis, const LensCoefSink& sink) {
  if (!has_iris_axis) {
    error_box("  No Iris axis is assigned !!  ");
    return false;
  }
  // Checked with `report`, so f-stops that start out rising must keep rising, and the specific
  // message comes before the general one below.
  const int count = check_lens_table(lens.iris_positions, lens.iris_fstops, 10, true);
  if (count == -1) {
    error_box("  Invalid Iris input values. ");
    return false;
  }
  // Runs before anything is sent, so a zero or negative stop leaves the engine's iris table as it
  // was.
  for (int i = 0; i < count; ++i) {
    const float stop = lens.iris_fstops[static_cast<std::size_t>(i)];
    if (stop <= 0.0f) {
      storage::console_line("Stop value %d is %4.3f \n", i, static_cast<double>(stop));
      return false;
    }
  }
  for (int i = 0; i < 10; ++i) (void)send(sink, i, 9, lens.iris_fstops[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 10; ++i) (void)send(sink, i, 8, lens.iris_positions[static_cast<std::size_t>(i)]);
  // The count goes last, when all ten stops and positions are in place, and its status alone
  // decides success.
  const int status = send(sink, 11, 9, static_cast<float>(count));
  if (status != 0) {
    error_box("Iris calibration failed ");
    storage::console_line("Iris calibration failed code %d \n", status);
    return false;
  }
  inform_box("Iris calibrated OK ");
  return true;
}

float hyperfocal_m(float focal_length_mm, float f_stop, float circle_inches) {
  if (circle_inches <= 0.00001f) circle_inches = 0.001f;
  if (f_stop <= 0.0f) f_stop = 8.0f;
  const float e = focal_length_mm * focal_length_mm / 1000000.0f;
  return e / (f_stop * (circle_inches * 25.4f / 1000.0f));
}

DepthOfField near_far_from_focus(float hyperfocal, float focus_m) {
  DepthOfField d;
  d.hyperfocal_m = hyperfocal;
  d.near_m = hyperfocal * focus_m / (hyperfocal + focus_m);
  // At or beyond the hyperfocal distance the divisor would be 0 or negative, so a fixed large
  // distance is used. With 12.30 m and focus at 3 m, near is 36.9 / 15.3 = 2.41 m and far is 36.9
  // / 9.3 = 3.97 m.
  d.far_m = hyperfocal - focus_m > 0.0f ? hyperfocal * focus_m / (hyperfocal - focus_m) : kFarBeyondHyperfocal;
  return d;
}

}  // namespace tavix::setup
