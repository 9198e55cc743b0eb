// Lens calibration maths: follow and table focus solved and checked against
// their models, seeded random lenses, the table check's directions, the zoom
// and iris sends, the polynomial fit it shares with the move engine, and the
// depth of field against the thin-lens formulas.

#include "operator/setup/lens/lens_calibration.h"
#include "operator/setup/lens/nodal_lineup_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/fit_solve.h"
#include "operator/storage/dbf_test_support.h"
#include "testing/seeded_random.h"

namespace tavix::setup {
namespace {

// Fixture for the calibration maths. Messages are checked through the base fixture's log, and
// coefficient sends are caught in a vector in place of an engine.
class LensMaths : public storage::test::DbfFixture {
 protected:
  // Builds a lens with lens_moves set, focus positions p in fifth_y and targets t in fifth_x. All
  // other members start at zero, and tests for a moving camera clear lens_moves afterwards.
  static Lensdata follow_lens(float f_mm, std::array<float, 3> p, std::array<float, 3> t) {
    Lensdata l{};
    l.focal_length = f_mm;
    l.lens_moves = 1;
    for (std::size_t i = 0; i < 3; ++i) {
      l.fifth_y[i] = p[i];
      l.fifth_x[i] = t[i];
    }
    return l;
  }
  struct Sent {
    int index, coef;
    float value;
  };
  // Stands in for the engine: it remembers the last index chosen and stores it with each
  // coefficient that follows. count_status is returned just for sends under index 11, where the
  // iris count goes, so a test can make that one step fail. The callbacks capture this and must
  // not outlive the fixture.
  LensCoefSink recording_sink(int count_status = 0) {
    return {[this](int index) {
              index_ = index;
              return 0;
            },
            [this, count_status](int coef, float value) {
              sent.push_back({index_, coef, value});
              return index_ == 11 ? count_status : 0;
            }};
  }
  // Keeps the sending order, which the tests rely on when they pick entries by position.
  std::vector<Sent> sent_at(int index) const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.index == index) out.push_back(s);
    }
    return out;
  }
  std::vector<Sent> sent;
  // -1 marks a coefficient sent before any index was chosen.
  int index_ = -1;
};

TEST_F(LensMaths, FollowFocusSolvesTheFiftyMillimetreTable) {
  const Lensdata l = follow_lens(50.0f, {0.0f, 0.01f, 0.02f}, {10.0f, 2.0f, 1.0f});
  FocusResults r;
  ASSERT_TRUE(calc_follow_focus(l, true, 1.0f, 2.0f, 1.0f, r));
  EXPECT_NEAR(r.scaling, 0.12484, 1e-5);
  EXPECT_NEAR(r.lens_factor, -0.003745, 1e-5);
  // Feeds the solved values back into the model, so the solver and the distance function are held
  // to the same formula.
  EXPECT_NEAR(follow_focus_distance(0.01, r.scaling, 50.0f, r.lens_factor), 2.0, 1e-4);
  EXPECT_NEAR(follow_focus_distance(0.02, r.scaling, 50.0f, r.lens_factor), 1.0, 1e-4);
}

// Each refusal must return false, log its own text and leave the caller's scaling and lens factor
// alone.
TEST_F(LensMaths, FollowFocusRefusalsChangeNothing) {
  struct Case {
    const char* what;
    Lensdata lens;
    bool axis;
    float t1, t2;
    const char* text;
  };
  // A copy of a valid lens with just lens_moves cleared, so that nothing else can be the cause of
  // the refusal.
  Lensdata camera_moves = follow_lens(50.0f, {0.0f, 0.01f, 0.02f}, {10.0f, 2.0f, 1.0f});
  camera_moves.lens_moves = 0;
  // The last case needs targets that still decrease, or the order check would refuse it first.
  // 2.0f - 1e-7f rounds to the next float below 2, the smallest decrease possible there.
  const Case cases[] = {
      {"positions out of order", follow_lens(50.0f, {0.0f, 0.02f, 0.01f}, {10.0f, 2.0f, 1.0f}), true, 2.0f, 1.0f,
       "  Invalid Focus or Target input values. \nFocus values must be positive and increasing \n Target values must "
       "decrease.  "},
      {"no focus axis", follow_lens(50.0f, {0.0f, 0.01f, 0.02f}, {10.0f, 2.0f, 1.0f}), false, 2.0f, 1.0f,
       "  No focus axis is assigned !!  "},
      {"infinity not at 0", follow_lens(50.0f, {0.001f, 0.01f, 0.02f}, {10.0f, 2.0f, 1.0f}), true, 2.0f, 1.0f,
       "  First focus position must be 0.0 at Infinity focus  "},
      {"camera moves", camera_moves, true, 2.0f, 1.0f, " Function is not implemented for moving Camera yet \n"},
      {"no real root", follow_lens(0.0f, {0.0f, 0.01f, 0.02f}, {10.0f, 2.0f, 2.0f - 1e-7f}), true, 2.0f, 2.0f - 1e-7f,
       "No focus scaling fits these points."},
  };
  for (const Case& c : cases) {
    // Without this, a message logged by an earlier case could satisfy the check of a later one.
    sink.lines.clear();
    // Recognisable start values, so that any write to them by a refused call shows up.
    FocusResults r{7.0f, 8.0f, 9.0f, 10.0f};
    EXPECT_FALSE(calc_follow_focus(c.lens, c.axis, 7.0f, c.t1, c.t2, r)) << c.what;
    EXPECT_EQ(r.scaling, 7.0f) << c.what;
    EXPECT_EQ(r.lens_factor, 8.0f) << c.what;
    EXPECT_TRUE(logged(c.text)) << c.what;
  }
}

// Goes the full circle: pick a scaling and a lens factor, let the model produce the target
// distances, then solve and compare with what was picked.
TEST_F(LensMaths, SeededLensesGiveTheirScalingAndLensFactorBack) {
  // Adds the seed to any failure message, so that a failing run can be repeated.
  SCOPED_TRACE(testing::seed_trace());
  auto rng = testing::seeded_rng();
  std::uniform_real_distribution<double> focal(10.0, 300.0), scale(0.05, 5.0), lf(-0.05, 0.05), u(0.2, 0.9);
  for (int trial = 0; trial < 200; ++trial) {
    const float f = static_cast<float>(focal(rng));
    const double s = scale(rng), factor = lf(rng);
    // Focal length squared, taken from square millimetres to square metres: 50 mm gives 0.0025.
    const double e = static_cast<double>(f) * f / 1e6;
    // Close focus between 3 and 30 focal lengths, a point on the way there.
    const double x2 = e / (f / 1000.0 * (3.0 + 27.0 * u(rng)));
    const float p2 = static_cast<float>(x2 / s);
    // The factor 0.8 * u keeps p1 between 0.16 and 0.72 of p2, so the positions increase, as the
    // solver requires, and do not crowd together.
    const float p1 = static_cast<float>(p2 * u(rng) * 0.8);
    const float t1 = static_cast<float>(follow_focus_distance(p1, s, f, factor));
    const float t2 = static_cast<float>(follow_focus_distance(p2, s, f, factor));
    // The infinity point has a blank distance, the same as the focus page stores for it.
    const Lensdata l = follow_lens(f, {0.0f, p1, p2}, {blank_float(), t1, t2});
    FocusResults r;
    ASSERT_TRUE(calc_follow_focus(l, true, 1.0f, t1, t2, r)) << "trial " << trial;
    // Compared as a ratio, because the scalings span a factor of 100 and one absolute tolerance
    // would not suit both ends.
    EXPECT_NEAR(r.scaling / s, 1.0, 1e-4) << "trial " << trial << " f " << f;
    // The model then repeats the lens between the points to the same accuracy.
    for (int k = 1; k <= 20; ++k) {
      // k / 21 for k from 1 to 20 stays strictly between the two calibration points, where the
      // solver was given no data.
      const double p = p1 + (p2 - p1) * k / 21.0;
      const double want = follow_focus_distance(p, s, f, factor);
      EXPECT_NEAR(follow_focus_distance(p, r.scaling, f, r.lens_factor) / want, 1.0, 1e-4) << "trial " << trial;
    }
    // The tolerance is absolute up to a distance of 1 and grows with t1 beyond that, since a float
    // distance carries a rounding error in proportion to its size.
    EXPECT_NEAR(r.lens_factor, factor, 1e-4 * std::max(1.0, std::abs(double(t1)))) << "trial " << trial;
  }
}

// Targets are computed from known offsets for both values of lens_moves, and the solver has to
// find those offsets again.
TEST_F(LensMaths, TableFocusSolvesBothModelsAndRefusesEqualTargets) {
  for (const int moves : {0, 1}) {
    const float f = 50.0f;
    const double e = 0.0025, io = 0.004, t = 0.3;
    // With lens_moves set, the extension p + io is added to the distance as well. At p = 0.001 the
    // plain model gives 0.0025 / 0.005 - 0.3 = 0.2 and the other 0.205.
    auto target = [&](double p) { return moves ? e / (p + io) + (p + io) - t : e / (p + io) - t; };
    // Table focus works from two pairs, so the third point is left at zero.
    Lensdata l = follow_lens(f, {0.001f, 0.006f, 0.0f}, {0.0f, 0.0f, 0.0f});
    l.lens_moves = moves;
    l.fifth_x[0] = static_cast<float>(target(l.fifth_y[0]));
    l.fifth_x[1] = static_cast<float>(target(l.fifth_y[1]));
    FocusResults r;
    ASSERT_TRUE(calc_table_focus(l, true, r)) << moves;
    EXPECT_NEAR(r.infinity_offset, io, 1e-5) << moves;
    EXPECT_NEAR(r.table_offset, t, 1e-4) << moves;
  }
  // Two equal targets at different positions cannot fix the offsets; the call must refuse and keep
  // the start values 3 and 4.
  Lensdata flat = follow_lens(50.0f, {0.001f, 0.006f, 0.0f}, {1.0f, 1.0f, 0.0f});
  flat.lens_moves = 0;
  FocusResults r{1, 2, 3, 4};
  EXPECT_FALSE(calc_table_focus(flat, true, r));
  EXPECT_EQ(r.infinity_offset, 3.0f);
  EXPECT_EQ(r.table_offset, 4.0f);
  EXPECT_TRUE(logged("The two positions must give different distances."));
}

// The check returns the number of usable leading points, or -1 for a table it rejects. The report
// flag decides whether a message appears, and in one case also the result.
TEST_F(LensMaths, TableCheckCountsLeadingPointsAndGuardsDirections) {
  const float B = blank_float();
  struct Case {
    const char* what;
    std::vector<float> in, out;
    bool report;
    int count;
    const char* text;  // shown only with report
  };
  // Inputs may rise or fall, but a repeated value gives -1 with or without report. Outputs are
  // treated by direction: a flat step among falling values is rejected either way, while 1, 2, 2
  // counts as 3 points unreported and gives -1 when reported. A blank ends the count, so a blank
  // sixth entry leaves 5.
  const Case cases[] = {
      {"blank 6th entry", {1, 2, 3, 4, 5, B, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true, 5, ""},
      {"repeated input", {1, 2, 2, 3}, {1, 2, 3, 4}, true, -1,
       " Invalid spline input data \n 0 difference or change in direction"},
      {"repeated input unreported", {1, 2, 2, 3}, {1, 2, 3, 4}, false, -1, ""},
      {"falling outputs flat step unreported", {1, 2, 3}, {9, 8, 8}, false, -1, ""},
      {"falling outputs flat step", {1, 2, 3}, {9, 8, 8}, true, -1,
       " Invalid spline output data \n 0 difference or change in direction"},
      {"rising outputs flat step unreported", {1, 2, 3}, {1, 2, 2}, false, 3, ""},
      {"rising outputs flat step reported", {1, 2, 3}, {1, 2, 2}, true, -1, " Invalid spline output data"},
      {"falling inputs", {3, 2, 1}, {1, 2, 3}, true, 3, ""},
  };
  for (const Case& c : cases) {
    sink.lines.clear();
    EXPECT_EQ(check_lens_table(c.in, c.out, static_cast<int>(c.in.size()), c.report), c.count) << c.what;
    // An empty text means that the case must log no spline message at all, which also covers the
    // unreported rejections.
    if (*c.text) {
      EXPECT_TRUE(logged(c.text)) << c.what;
    } else {
      EXPECT_FALSE(logged("Invalid spline")) << c.what;
    }
  }
}

// Apply sends the table point by point and then the counts under index 13.
TEST_F(LensMaths, ZoomApplySendsEveryPointAndTheCounts) {
  const float B = blank_float();
  Lensdata l{};
  // Everything starts blank, so that just the rows filled below count as points.
  l.zoom_positions.fill(B);
  l.zoom_fields.fill(B);
  l.third_x.fill(B);
  l.zoom_focal_lengths.fill(B);
  // Four points with focal lengths of 20, 30, 40 and 50 mm. Field sizes and nodal positions stay
  // blank.
  for (std::size_t i = 0; i < 4; ++i) {
    l.zoom_positions[i] = static_cast<float>(i);
    l.zoom_focal_lengths[i] = 20.0f + 10.0f * static_cast<float>(i);
  }
  l.field_distance = 2.0f;
  ASSERT_TRUE(apply_zoom_calibration(l, recording_sink()));
  ASSERT_EQ(sent_at(2).size(), 4u);  // field size, nodal position, focal length, zoom position
  // Index 2 is the third point, whose 40 mm must arrive as 0.04.
  EXPECT_EQ(sent_at(2)[2].coef, 5);
  EXPECT_FLOAT_EQ(sent_at(2)[2].value, 0.04f);  // in metres
  const auto counts = sent_at(13);
  ASSERT_EQ(counts.size(), 4u);
  // The field size column is all blank, so its count is 0, while the focal lengths count 4. The
  // last entry carries the field distance of 2.0, not a count.
  EXPECT_EQ(counts[0].coef, 3);
  EXPECT_EQ(counts[0].value, 0.0f);
  EXPECT_EQ(counts[1].coef, 5);
  EXPECT_EQ(counts[1].value, 4.0f);
  EXPECT_EQ(counts[3].coef, 7);
  EXPECT_EQ(counts[3].value, 2.0f);

  // Repeated zoom positions: Calc says why, Apply sends -1 without a word.
  l.zoom_positions[2] = 1.0f;
  sink.lines.clear();
  calc_zoom_calibration(l);
  EXPECT_TRUE(logged(" Invalid spline input data \n 0 difference or change in direction"));
  // The earlier sends must go, or entry 1 under index 13 would still be the 4 from the first
  // Apply.
  sent.clear();
  sink.lines.clear();
  // Apply still returns true here: the rejected table is passed on as a count of -1 and does not
  // count as a failure.
  ASSERT_TRUE(apply_zoom_calibration(l, recording_sink()));
  EXPECT_EQ(sent_at(13)[1].value, -1.0f);
  EXPECT_FALSE(logged("Invalid spline"));
}

// Covers a good table, a failure status from the engine, a missing axis and an unusable stop.
TEST_F(LensMaths, IrisCalibrationRefusesBadStopsAndReportsTheEngine) {
  const float B = blank_float();
  Lensdata l{};
  l.iris_positions.fill(B);
  l.iris_fstops.fill(B);
  for (std::size_t i = 0; i < 3; ++i) {
    l.iris_positions[i] = static_cast<float>(i);
    l.iris_fstops[i] = 2.0f * static_cast<float>(i + 1);
  }
  EXPECT_TRUE(calibrate_iris(l, true, recording_sink()));
  // The point count is the last value sent under index 11: three filled rows give 3.
  EXPECT_EQ(sent_at(11).back().value, 3.0f);
  EXPECT_TRUE(logged("Iris calibrated OK "));
  // The same good table, but the count is answered with status 7, which has to appear in the
  // message.
  EXPECT_FALSE(calibrate_iris(l, true, recording_sink(7)));
  EXPECT_TRUE(logged("Iris calibration failed code 7 \n"));
  EXPECT_FALSE(calibrate_iris(l, false, recording_sink()));
  EXPECT_TRUE(logged("  No Iris axis is assigned !!  "));
  // The stops now run -1, 0, 1. They rise properly, so the refusal comes from the values
  // themselves, and the message names the first of them.
  l.iris_fstops[0] = -1.0f;
  l.iris_fstops[1] = 0.0f;
  l.iris_fstops[2] = 1.0f;
  sent.clear();
  EXPECT_FALSE(calibrate_iris(l, true, recording_sink()));
  EXPECT_TRUE(logged("Stop value 0 is -1.000 \n"));
  // The stops are checked before anything is sent, so a refused table leaves the engine's
  // coefficients unchanged.
  EXPECT_TRUE(sent.empty());
}

// Three points fix a polynomial of degree 2 at most. Asked for degree 5, the fit must still return
// six coefficients, with the unsupported ones exactly 0.
TEST(LensPolyfit, ShortTablesPadWithZerosAndNoisyCubicsComeBack) {
  const std::vector<float> x{0.0f, 1.0f, 2.0f}, y{1.0f, 3.0f, 7.0f};  // 1 + x + x^2
  const std::vector<float> c = engine::polyfit(x, y, 5);
  ASSERT_EQ(c.size(), 6u);
  EXPECT_NEAR(c[0], 1.0f, 1e-4);
  EXPECT_NEAR(c[1], 1.0f, 1e-4);
  EXPECT_NEAR(c[2], 1.0f, 1e-4);
  EXPECT_EQ(c[3], 0.0f);
  EXPECT_EQ(c[4], 0.0f);
  EXPECT_EQ(c[5], 0.0f);

  SCOPED_TRACE(testing::seed_trace());
  auto rng = testing::seeded_rng();
  std::uniform_real_distribution<float> coef(-2.0f, 2.0f);
  // Noise of 1e-4 on the samples, against a tolerance of 2e-3 on the fitted curve below.
  std::normal_distribution<float> noise(0.0f, 1e-4f);
  for (int trial = 0; trial < 50; ++trial) {
    const std::array<float, 4> k{coef(rng), coef(rng), coef(rng), coef(rng)};
    std::vector<float> xs, ys;
    for (int i = 0; i <= 40; ++i) {
      const float v = static_cast<float>(i) / 40.0f;
      xs.push_back(v);
      ys.push_back(k[0] + v * (k[1] + v * (k[2] + v * k[3])) + noise(rng));
    }
    const std::vector<float> fit = engine::polyfit(xs, ys, 3);
    ASSERT_EQ(fit.size(), 4u);
    // Compares the values of the curves and not the coefficients, because small noise can shift
    // single coefficients further than it shifts the curve. The reference is the curve without
    // noise.
    for (int i = 0; i < 20; ++i) {
      const float v = (static_cast<float>(i) + 0.5f) / 20.0f;
      const float want = k[0] + v * (k[1] + v * (k[2] + v * k[3]));
      const float got = fit[0] + v * (fit[1] + v * (fit[2] + v * fit[3]));
      EXPECT_NEAR(got, want, 2e-3f) << "trial " << trial;
    }
  }
}

TEST(LensDepthOfField, FiftyMillimetresAtEightAndPastTheHyperfocal) {
  // By hand: 0.0025 / (8 * 0.0000254) = 12.30 metres, the circle of 0.001 being in inches.
  const float h = hyperfocal_m(50.0f, 8.0f, 0.001f);
  EXPECT_NEAR(h, 12.30f, 0.005f);
  // Focusing at exactly the hyperfocal distance already counts as beyond it. The finite formula
  // would divide by h - s = 0 there.
  EXPECT_EQ(near_far_from_focus(h, h).far_m, kFarBeyondHyperfocal);
  EXPECT_EQ(near_far_from_focus(h, 20.0f).far_m, kFarBeyondHyperfocal);
  // Unusable settings take the defaults at every recompute.
  EXPECT_EQ(hyperfocal_m(50.0f, 0.0f, 0.0f), h);
  // A circle of 0.000001 is treated as unusable, just like 0. The defaults must equal f/8 and
  // 0.001, as the result has to match h exactly.
  EXPECT_EQ(hyperfocal_m(50.0f, -2.0f, 0.000001f), h);
}

// The code under test uses a simpler formula than the thin-lens one. Instead of a loose tolerance,
// the test checks that the two differ by exactly the expected ratio.
TEST(LensDepthOfField, DiffersFromTheThinLensFormulasByTheFocalLength) {
  const float stops[] = {1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f, 22.0f};
  for (const float f_mm : {18.0f, 35.0f, 50.0f, 85.0f, 135.0f, 300.0f}) {
    for (const float n : stops) {
      // Focal length in metres, and the circle of 0.001 inch also in metres (0.0000254).
      const double f = f_mm / 1000.0, c = 0.001 * 25.4 / 1000.0;
      const double thin = f * f / (n * c) + f;  // H'
      const float h = hyperfocal_m(f_mm, n, 0.001f);
      // h leaves out the added focal length of the full hyperfocal formula, hence the comparison
      // with thin - f.
      EXPECT_NEAR(h / (thin - f), 1.0, 1e-5) << f_mm << " f/" << n;
      // Distances grow by a factor of 1.7, from close focus to half as far again as the hyperfocal
      // distance, so both branches below are reached.
      for (double s = 0.3; s < thin * 1.5; s *= 1.7) {
        const DepthOfField d = near_far_from_focus(h, static_cast<float>(s));
        const double near_thin = s * (thin - f) / (thin + s - 2 * f);
        // With H = thin - f, the simple form H * s / (H + s) over the thin-lens H * s / (H + s -
        // f) gives 1 - f / (H + s). For 50 mm at f/8 and 3 m that is about 2.412 against 2.420.
        EXPECT_NEAR(d.near_m / near_thin, 1.0 - f / (h + s), 1e-5) << f_mm << " f/" << n << " at " << s;
        if (h - s > 0.0) {
          const double far_thin = s * (thin - f) / (thin - s);
          // Very large far limits are skipped: close to the hyperfocal distance h - s is tiny, and
          // the rounding of h as a float would dominate the ratio.
          if (thin - s > 0.0 && d.far_m < 1e4f) {
            EXPECT_NEAR(d.far_m / far_thin, 1.0 + f / (h - s), 1e-4) << f_mm << " f/" << n << " at " << s;
          }
        } else {
          EXPECT_EQ(d.far_m, kFarBeyondHyperfocal);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavix::setup

namespace tavix::setup {
namespace {

// The nodal line-up's offset error from the Cartesian values before and
// after a pan (X) or a roll (Z); angles come in degrees from the poll.
TEST(NodalLineUp, ErrorFromThePanOrRollAndTheRefusals) {
  // refusal is null when an error value is expected; otherwise it is the exact text, and error is
  // not looked at.
  struct Case {
    const char* name;
    int axis;
    NodalSet start, end;
    int mode;
    const char* refusal;
    float error;
  };
  const float tan10 = static_cast<float>(std::tan(10.0 * 3.14159265358979323846 / 180.0));
  // In the X cases the sign depends both on the direction of the move and on that of the pan, so
  // panning from 30 to 20 negates the result of the first case. The size is hypot(0.03, 0.04) =
  // 0.05 over tan(10 degrees), about 0.284. The Z cases move hypot(0.06, 0.08) = 0.1. Modes 0 and
  // 1 are refused and mode 4 is accepted.
  const std::vector<Case> cases{
      // Camera moved 0.05 m in the plane while panning 10 degrees: 0.05 / tan(10 deg).
      {"X, moved left", 0, {}, {0.03f, -0.04f, 0, 0, 0, 0, 10.0f, 0, 0}, 4, nullptr, 0.05f / tan10},
      {"X, moved right negates", 0, {}, {0.03f, 0.04f, 0, 0, 0, 0, 10.0f, 0, 0}, 4, nullptr, -0.05f / tan10},
      {"X, pan from 30 to 20", 0, {0, 0, 0, 0, 0, 0, 30.0f, 0, 0}, {0.03f, -0.04f, 0, 0, 0, 0, 20.0f, 0, 0}, 4,
       nullptr, -0.05f / tan10},
      {"X, no pan", 0, {}, {0.03f, 0.04f, 0, 0, 0, 0, 0, 0, 0}, 4, "You did not pan the image", 0},
      {"X, carts world", 0, {}, {0.03f, 0.04f, 0, 0, 0, 0, 10.0f, 0, 0}, 1, "Must be in LOCKEDVIEW cart control", 0},
      {"Z, roll and y apart", 2, {}, {0, -0.06f, 0.08f, 0, 0, 0, 0, 0, 90.0f}, 4, nullptr, 0.1f},
      {"Z, roll and y together negate", 2, {}, {0, 0.06f, 0.08f, 0, 0, 0, 0, 0, 90.0f}, 4, nullptr, -0.1f},
      {"Z, carts off", 2, {}, {0, 0.06f, 0.08f, 0, 0, 0, 0, 0, 90.0f}, 0, "Must be in LOCKEDVIEW cart control", 0},
  };
  for (const Case& c : cases) {
    const NodalError e = nodal_error(c.axis, c.start, c.end, c.mode);
    if (c.refusal != nullptr) {
      // An assert, because the string comparison after it needs a real text to compare.
      ASSERT_NE(e.refusal, nullptr) << c.name;
      EXPECT_STREQ(e.refusal, c.refusal) << c.name;
    } else {
      EXPECT_EQ(e.refusal, nullptr) << c.name;
      EXPECT_NEAR(e.error, c.error, 1e-5) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavix::setup
