/*
 * Checks the lens conversions against worked thin-lens values, round trips and degenerate input.
 * One builder makes a bare record for the focus and distance formulas, which read the record
 * alone; the other fills the tables that lens_set_record or lens_build_curves must turn into
 * curves before zoom and iris conversions can use them. A round trip passes even if both
 * directions share an error, so separate known-value checks pin the absolute results. The fixture
 * captures log lines and can limit memory; the blank-input and out-of-memory tests clear or
 * restore that state between steps.
 */
#include "root/curves/lens_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"
#include "testing/seeded_random.h"

namespace tavix::root {
namespace {

using testing::CurveTest;

// Keeps focal_length and its square in step, because md2id and fp2md read only the stored square
// while td2id reads both. The other fields start at zero, so a fixed lens reduces to image
// distance = f * f / distance.
Lensdata thin_lens(float f, bool moves) {
  Lensdata d{};
  d.focal_length = f;
  d.focal_length_sq = f * f;
  d.lens_moves = moves ? 1 : 0;
  return d;
}

// A zoom lens as received: 25..250 mm over zoom positions 0..10 (faster at
// the wide end), field sizes for the same positions at 2 m across a 24 mm
// gate, and an iris table from f/1.4 to f/22 over positions 0..9.
Lensdata zoom_lens() {
  Lensdata d = thin_lens(0.05f, false);
  d.field_distance = 2.0f;
  const float blank = blank_float();
  // Blanks mark the unused entries, so the eight points written below are the whole table. The
  // third and fifth tables stay blank throughout and yield no curve.
  for (std::size_t i = 0; i < Lensdata::kZoomPoints; ++i) {
    d.zoom_positions[i] = blank;
    d.zoom_focal_lengths[i] = blank;
    d.zoom_fields[i] = blank;
    d.third_x[i] = blank;
    d.fifth_x[i] = blank;
    d.fifth_y[i] = blank;
  }
  const float pos[8] = {0, 1, 2, 3.5f, 5, 6.5f, 8, 10};
  for (int i = 0; i < 8; ++i) {
    // Focal length grows tenfold over the travel: 0.025 at position 0, about 0.079 at 5 and 0.25
    // at 10. The round-trip test inverts this same law, so the two must change together.
    const float F = 0.025f * std::pow(10.0f, pos[i] / 10.0f);
    d.zoom_positions[i] = pos[i];
    d.zoom_focal_lengths[i] = F;
    d.zoom_fields[i] = 2.0f * 0.024f / F;  // falls as the lens zooms in
  }
  const float stops[10] = {1.4f, 2, 2.8f, 4, 5.6f, 8, 11, 16, 22, blank};
  for (int i = 0; i < 10; ++i) {
    d.iris_fstops[i] = stops[i];
    d.iris_positions[i] = i < 9 ? static_cast<float>(i) : blank;
  }
  return d;
}

class LensTest : public CurveTest {};

TEST_F(LensTest, ThinLensKnownValues) {
  const Lensdata fixed = thin_lens(0.05f, false);
  EXPECT_FLOAT_EQ(md2id(2.0f, fixed), 0.00125f);
  EXPECT_FLOAT_EQ(fp2md(0.00125f, fixed), 2.0f);

  const Lensdata moving = thin_lens(0.05f, true);
  // Here g = -0.15 and D = 0.0225 - 0.01 = 0.0125. md2id reaches the smaller root, about 0.0191,
  // by dividing f * f by the larger one; the expected value uses the direct formula as an
  // independent check.
  EXPECT_NEAR(md2id(0.15f, moving), (0.15f - std::sqrt(0.0125f)) / 2.0f, 1e-7f);
  EXPECT_EQ(md2id(0.05f, moving), 0.0f);  // nearer than the lens can focus

  Lensdata offset = fixed;
  offset.infinity_offset = 0.003f;
  EXPECT_EQ(fp2md(-0.003f, offset), 1000.0f);  // infinity focus
  EXPECT_EQ(fp2md(-0.01f, offset), 1000.0f);
  // The extension is a tiny positive number here, so fp2md passes its infinity test and computes a
  // distance in the millions; the final limit brings it down to 1000.
  EXPECT_EQ(fp2md(1e-9f - 0.003f, offset), 1000.0f);  // capped
  EXPECT_EQ(md2id(0.0f, fixed), 0.0f);  // e == 0
}

TEST_F(LensTest, FocusRoundTripsThroughMeasuredDistance) {
  struct Case {
    const char* name;
    bool moves;
    float infinity, lens_factor, measure, normal;
  };
  const Case cases[] = {
      {"fixed", false, 0, 0, 0, 0},
      {"fixed with offsets", false, 0.002f, 0.08f, 0.03f, 0},
      {"fixed off axis", false, 0.002f, 0.08f, 0.03f, 0.12f},
      {"moving", true, 0, 0, 0, 0},
      {"moving with offsets", true, -0.001f, 0.06f, 0.02f, 0.05f},
  };
  auto rng = tavix::testing::seeded_rng();
  SCOPED_TRACE(tavix::testing::seed_trace());
  // The lower bound keeps every case solvable: a moving lens with f = 0.05 needs about 4 * f = 0.2
  // along the axis, and the distance must exceed the largest normal offset, 0.12.
  std::uniform_real_distribution<float> dist(0.6f, 60.0f);
  for (const Case& c : cases) {
    Lensdata d = thin_lens(0.05f, c.moves);
    d.infinity_offset = c.infinity;
    d.lens_factor = c.lens_factor;
    d.measure_offset = c.measure;
    d.measure_normal_offset = c.normal;
    for (int i = 0; i < 200; ++i) {
      const float md = dist(rng);
      const float fp = md2fp(md, d);
      ASSERT_TRUE(std::isfinite(fp));
      // The tolerance scales with distance because the extension shrinks to about 0.00004 at 60,
      // where rounding from subtracting and adding infinity_offset weighs more.
      EXPECT_NEAR(fp2md(fp, d), md, md * 2e-3f) << c.name << " md=" << md;
    }
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(LensTest, BlankInputsComeBackUnchangedWithTheirLine) {
  const Lensdata d = thin_lens(0.05f, true);
  const Rigdata rig{};
  // A NaN never compares equal to itself, so the checks below compare bit patterns; that also
  // proves the low bits survive the conversion.
  const float blank = std::bit_cast<float>(0x7FC00010u);
  struct Case {
    float (*convert)(float, const Lensdata&);
    const char* line;
  };
  const Case cases[] = {
      {fp2md, "Z: Error, trying to convert blank focpos\n"},
      {md2fp, "Z: Error, trying to convert blank measure dist\n"},
      {md2id, "Z: Error, trying to convert (md2id) blank measure dist\n"},
      {td2fp, "Z: Error, trying to convert blank targ dist\n"},
      {td2id, "Z: Error, trying to convert (td2id) blank targ dist\n"},
  };
  for (const Case& c : cases) {
    clear_lines();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(c.convert(blank, d)), 0x7FC00010u) << c.line;
    // Exactly one line: md2fp and td2fp must return on a blank before calling md2id or td2id,
    // which would log a second one.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], c.line);
  }
  clear_lines();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(td2md(blank, d, rig)), 0x7FC00010u);
  EXPECT_EQ(lines().at(0), "Z: Error, trying to convert (td2md) blank targ dist\n");
  clear_lines();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(md2td(blank, d, rig)), 0x7FC00010u);
  EXPECT_TRUE(lines().empty());
}

TEST_F(LensTest, MountChoosesTheNodalOffset) {
  Lensdata d = thin_lens(0.05f, false);
  d.x_nodal_offset = 0.1f;
  d.y_nodal_offset = 0.2f;
  d.z_nodal_offset = 0.3f;
  d.measure_optical_offset = 0.04f;
  d.lens_factor = 0.02f;
  d.measure_offset = 0.01f;
  d.view_offset = 0.005f;
  const float k = 0.04f + 0.02f - 0.05f - 0.01f;  // 0
  struct Case {
    int mount, snorkel;
    float m;
  };
  for (Case c : {Case{0, 0, 0.1f}, Case{1, 0, 0.3f}, Case{2, 0, 0.3f}, Case{3, 0, 0.2f},
                 Case{4, 0, -0.2f}, Case{5, 0, 0.1f}, Case{0, 1, 0.3f}}) {
    Rigdata rig{};
    rig.set_i32(rig::kCameraMount, c.mount);
    d.snorkel = c.snorkel;
    // lensnode rewrites node_offset in place, so it must run again after each change of mount or
    // snorkel. md2td works out the mount offset itself and does not read node_offset.
    lensnode(rig, d);
    EXPECT_FLOAT_EQ(d.node_offset, c.m - k) << "mount " << c.mount;
    EXPECT_FLOAT_EQ(md2td(3.0f, d, rig), 3.0f + 0.04f - c.m - 0.005f) << "mount " << c.mount;
  }
}

TEST_F(LensTest, TargetToMeasuredByLensKind) {
  Lensdata d = thin_lens(0.05f, false);
  d.lens_factor = 0.02f;
  d.measure_offset = 0.01f;
  d.view_offset = 0.005f;
  d.z_nodal_offset = 0.3f;
  d.measure_normal_offset = 0.0f;
  const Rigdata rig{};
  EXPECT_FLOAT_EQ(td2md(3.0f, d, rig), 3.0f - 0.05f + 0.02f - 0.01f + 0.005f);
  d.snorkel = 1;
  // The snorkel branch comes first in td2md and uses neither focal length nor lens_factor: 3 -
  // 0.01 + 0.005 + 0.3 = 3.295.
  EXPECT_FLOAT_EQ(td2md(3.0f, d, rig), 3.0f - 0.01f + 0.005f + 0.3f);
  d.snorkel = 0;
  d.lens_moves = 1;
  // Set by hand because lensnode is not run here; the moving-lens branch reads it both directly
  // and through td2id.
  d.node_offset = 0.05f;
  const float id = 0.0025f / (3.0f - 0.05f + 0.005f + 0.05f);
  EXPECT_FLOAT_EQ(td2id(3.0f, d), id);
  EXPECT_FLOAT_EQ(td2md(3.0f, d, rig), 3.0f + 0.005f + 0.05f - 0.05f + 0.02f + id - 0.01f);
  d.measure_normal_offset = 0.5f;
  const float along = 3.0f + 0.005f + 0.05f - 0.05f + 0.02f + id - 0.01f;
  EXPECT_FLOAT_EQ(td2md(3.0f, d, rig), std::sqrt(along * along + 0.25f));
}

TEST_F(LensTest, DivisionsByZeroGiveFiniteFallbacks) {
  Lensdata d = thin_lens(0.05f, false);
  // A target at the front focal point.
  EXPECT_EQ(td2id(0.05f, d), 0.0f);
  float node = 0, value = 0;
  EXPECT_EQ(fp2dist(1.0f, 0.0f, d, node, value), 1);  // at infinity focus
  EXPECT_EQ(value, 0.0f);
  // With no gap between reference and subject, the extension is taken as 0, so the focus position
  // becomes minus infinity_offset, which is 0 here.
  EXPECT_EQ(dist2fp(2.0f, 2.0f, d, node, value), 1);
  EXPECT_TRUE(std::isfinite(value));
}

TEST_F(LensTest, TrackFocusPlacesNodeAndDistance) {
  Lensdata d = thin_lens(0.05f, true);
  d.table_offset = 0.1f;
  d.infinity_offset = 0.001f;
  float node = 0, distance = 0;
  // The node is 2.0 + 0.1 - 0.005 = 2.095, and the distance is 2.095 - 0.0025 / 0.005 = 1.595.
  fp2dist(2.0f, 0.004f, d, node, distance);  // x = 0.005
  EXPECT_FLOAT_EQ(node, 2.0f + 0.1f - 0.005f);
  EXPECT_FLOAT_EQ(distance, node - 0.0025f / 0.005f);
  float fp = 0;
  dist2fp(2.0f, 1.5f, d, node, fp);  // c = 0.005
  EXPECT_FLOAT_EQ(fp, 0.005f - 0.001f);
  EXPECT_FLOAT_EQ(node, 2.0f - 0.1f + 0.005f);
}

TEST_F(LensTest, GateWidthOutsideTheRuleIsOneInch) {
  struct Case {
    float in, want;
  };
  for (Case c : {Case{0, 0.0254f}, Case{2, 0.0254f}, Case{-0.03f, 0.0254f}, Case{0.0009f, 0.0254f},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0.0254f}, Case{0.001f, 0.001f},
                 Case{1, 1}, Case{0.035f, 0.035f}}) {
    EXPECT_EQ(gate_width(c.in), c.want) << c.in;
  }
  // Without curves pos2data hands the position back, while data2pos returns 0 and logs a line.
  LensModel none;  // no tables: the zoom position is the focal length
  EXPECT_FLOAT_EQ(fieldsize(0.05f, 2.0f, none, 0.0f), 2.0f * 0.0254f / 0.05f);
  EXPECT_EQ(fieldsize(0.0f, 2.0f, none, 0.024f), 10.0f);  // focal length 0
  EXPECT_EQ(zpos2fov(3.0f, none, 0.024f), 1.0f);
  EXPECT_EQ(fs2zpos(3.0f, none, 0.024f), 0.0f);
  EXPECT_EQ(iris2fstop(4.0f, none), 4.0f);
  EXPECT_EQ(fstop2iris(4.0f, none), 0.0f);
  // Reading the first line also shows that the calls above logged nothing. The double space comes
  // from the %6.3f width.
  EXPECT_EQ(lines().at(0), "Z: Null seg in data2pos for data  4.000 - Error\n");
}

TEST_F(LensTest, ZoomAndIrisRoundTripWithinTablePrecision) {
  LensModel lens;
  ASSERT_TRUE(lens_set_record(lens, zoom_lens()));
  EXPECT_EQ(lens.data.focal_length_points, 8);
  EXPECT_EQ(lens.data.zoom_field_points, 8);
  EXPECT_EQ(lens.data.iris_points, 9);
  EXPECT_EQ(lens.data.third_points, 0);
  EXPECT_FALSE(lens.third_curve);

  const float gate = 0.024f;
  for (float F = 0.026f; F < 0.25f; F *= 1.13f) {
    const float p = fl2zpos(F, lens, gate);
    EXPECT_NEAR(zpos2fl(p, lens, gate), F, 1e-4f) << F;
    // The looser tolerance allows for a curve through eight points only approximating the
    // logarithm between them.
    EXPECT_NEAR(10.0f * std::log10(F / 0.025f), p, 0.1f) << F;  // the table's own law
    const float A = zpos2fov(p, lens, gate);
    EXPECT_NEAR(fov2zpos(A, lens, gate), p, 2e-3f) << F;
    const float s = fieldsize(p, 5.0f, lens, gate);
    EXPECT_NEAR(fieldsize2zpos(s, 5.0f, lens, gate), p, 2e-3f) << F;
  }
  for (float N : {1.4f, 2.0f, 3.3f, 8.0f, 16.0f, 21.0f}) {
    EXPECT_NEAR(iris2fstop(fstop2iris(N, lens), lens), N, 2e-3f) << N;
  }
  EXPECT_NEAR(fstop2iris(4.0f, lens), 3.0f, 1e-5f);
  EXPECT_NEAR(fov2fl(2.0f * std::atan(0.012f / 0.05f), gate), 0.05f, 1e-6f);
}

TEST_F(LensTest, FieldTableAloneServesFocalLengths) {
  Lensdata d = zoom_lens();
  // Only the field curve is left to link focal length and position, through field = 2 * gate / F;
  // F = 0.07 gives about 0.686.
  for (float& F : d.zoom_focal_lengths) F = blank_float();
  LensModel lens;
  ASSERT_TRUE(lens_set_record(lens, d));
  EXPECT_FALSE(lens.zoom_curve);
  ASSERT_TRUE(lens.zoom_field_curve);
  const float gate = 0.024f;
  for (float F : {0.03f, 0.07f, 0.2f}) {
    EXPECT_NEAR(zpos2fl(fl2zpos(F, lens, gate), lens, gate), F, 2e-4f) << F;
    EXPECT_NEAR(zpos2fs(fl2zpos(F, lens, gate), lens, gate), 2.0f * gate / F, 2e-3f) << F;
  }
  EXPECT_EQ(fl2zpos(0.0f, lens, gate), 0.0f);  // no division by a zero focal length
}

TEST_F(LensTest, BadTablesLeaveNoCurveAndFlaggedTablesBecomeOneSegment) {
  Lensdata d = zoom_lens();
  d.iris_fstops[3] = d.iris_fstops[2];  // not strictly monotonic
  d.table_flags[0] = 1;                 // focal-length curve as a table segment
  LensModel lens;
  // A rejected table is not a failure: build_one returns 0 points for it, and only running out of
  // memory makes the result false.
  ASSERT_TRUE(lens_set_record(lens, d));
  EXPECT_FALSE(lens.iris_curve);
  EXPECT_EQ(lens.data.iris_points, 0);
  ASSERT_TRUE(lens.zoom_curve);
  EXPECT_EQ(lens.zoom_curve.size(), 1u);
  EXPECT_EQ(lens.zoom_curve->table, 1);
  EXPECT_EQ(lens.data.focal_length_points, 4);
  EXPECT_NEAR(fl2zpos(0.025f, lens, 0.024f), 0.0f, 1e-4f);
  EXPECT_NEAR(fl2zpos(0.25f, lens, 0.024f), 10.0f, 1e-4f);
  // The four samples fall at 0.025, 0.1, 0.175 and 0.25, so this request sits on the second one.
  const float p = fl2zpos(0.1f, lens, 0.024f);
  EXPECT_NEAR(zpos2fl(p, lens, 0.024f), 0.1f, 1e-4f);

  // Rebuilding frees the old curves first (the fixture checks for leaks).
  ASSERT_TRUE(lens_build_curves(lens));
}

TEST_F(LensTest, RunningOutOfMemoryIsReported) {
  LensModel lens;
  lens.data = zoom_lens();
  run_out_after(3);
  EXPECT_FALSE(lens_build_curves(lens));
  plenty_of_memory();
  // The failed build changed only point counts in the record, so the same tables serve the retry,
  // and build_one empties each slot before filling it.
  EXPECT_TRUE(lens_build_curves(lens));
}

TEST_F(LensTest, Pos2dataLimitsTheRequestToHalfASpanBeyondTheSegment) {
  // One rising segment over inputs 0..1 with values 10..20, straight.
  CsegChain seg = cseg_hermite(0, 10, 1, 20, 10, 10);
  // The values span 10, so pos2data limits requests to 5..25. A request of 40 becomes 25, and (25
  // - 10) / 10 gives input 1.5.
  EXPECT_NEAR(pos2data(seg.get(), 40), 1.5f, 1e-4f);   // as for 25
  EXPECT_NEAR(pos2data(seg.get(), -5), -0.5f, 1e-4f);  // as for 5
  EXPECT_NEAR(pos2data(seg.get(), 13), 0.3f, 1e-4f);
  EXPECT_EQ(pos2data(nullptr, 7), 7.0f);

  CsegChain flat = cseg_hermite(0, 10, 1, 10, 0, 0);
  // Equal end values make pos2data return the segment's start before it would divide by their
  // difference.
  EXPECT_EQ(pos2data(flat.get(), 12), 0.0f);  // no slope to solve on
}

}  // namespace
}  // namespace tavix::root
