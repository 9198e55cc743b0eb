#include "operator/moveengine/fit_axis.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/fit_build.h"
#include "operator/moveengine/fit_testing.h"
#include "root/curves/curve_memory.h"
#include "testing/seeded_random.h"

namespace tavix::engine {
namespace {

using fit_testing::joint_jumps;
using fit_testing::LogCapture;
using fit_testing::segments;

// One axis's waypoint values, owning the arrays the fitter reads and writes.
struct Axis {
  std::vector<float> t, p, tension, gradient, ratio, up, dn;
  std::vector<std::int32_t> flag;
  int axis = 0;

  Axis(std::vector<float> times, std::vector<float> pos) : t(std::move(times)), p(std::move(pos)) {
    const std::size_t n = t.size();
    tension.assign(n, blank_float());
    gradient.assign(n, blank_float());
    up.assign(n, 0.0f);
    dn.assign(n, 0.0f);
    flag.assign(n, 0);
  }
  AxisInputs inputs() {
    return AxisInputs{t, p, tension, gradient, ratio, up, dn, flag, axis};
  }
};

struct FitAxisTest : ::testing::Test {
  std::array<float, 4> uptype{}, dntype{}, expup{1, 1, 1, 1}, expdn{1, 1, 1, 1};
  std::array<std::int32_t, 4> types{1, 1, 1, 1};
  FitSettings s;
  FitState st;
  FitAxisTest() {
    s.fair_percent = true;
    s.move_frames = 100.0f;
    s.axis_types = types;
    s.fairing = {uptype, dntype, expup, expdn};
  }
  FitResult fit(Axis& a) { return fitaxis(a.inputs(), s, st); }
};

// ---- Every curve type on one small move ----

struct TypeCase {
  int type;
  int smooth;  // 0 position, 1 velocity, 2 acceleration continuous at joints
};

class EveryCurveType : public FitAxisTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(EveryCurveType, PassesEveryWaypointOnContiguousSmoothCurve) {
  const TypeCase c = GetParam();
  s.curvetype = c.type;
  // Four waypoints so that Ramps can take it; no fairings, so Bounces pass
  // through the waypoints too.
  Axis a({0.0f, 0.25f, 0.6f, 1.0f}, {0.0f, 4.0f, 11.0f, 13.0f});
  if (c.type == kCurveVelocity) a.up = {0.0f, 20.0f, 15.0f, 0.0f};
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  ASSERT_TRUE(r.chain);
  const auto* head = r.chain.get();
  EXPECT_EQ(head->prev, nullptr);
  EXPECT_EQ(head->start, 0.0f);
  EXPECT_EQ(segments(head).back()->end, 1.0f);
  EXPECT_TRUE(fit_testing::contiguous(head));
  EXPECT_TRUE(chain_is_finite(head));
  for (std::size_t i = 0; i < a.t.size(); ++i) {
    EXPECT_NEAR(fit_testing::value_at(head, a.t[i]), a.p[i], 1e-3) << "waypoint " << i;
  }
  const auto j = joint_jumps(head);
  EXPECT_LT(j.pos, 1e-3);
  if (c.smooth >= 1) {
    EXPECT_LT(j.vel, 1e-2);
  }
  if (c.smooth >= 2) {
    EXPECT_LT(j.acc, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, EveryCurveType,
    ::testing::Values(TypeCase{kCurveSplines, 2}, TypeCase{kCurveBeziers, 2},
                      TypeCase{kCurveLinears, 0}, TypeCase{kCurveQuadratics, 0},
                      TypeCase{kCurveCubics, 2}, TypeCase{kCurveQuartics, 2},
                      TypeCase{kCurveQuintics, 2}, TypeCase{kCurveQuikCubics, 1},
                      TypeCase{kCurveBounces, 0}, TypeCase{kCurveFSplines, 2},
                      TypeCase{kCurveQuikQuintics, 2}, TypeCase{kCurveRamps, 2}),
    [](const ::testing::TestParamInfo<TypeCase>& p) { return "type" + std::to_string(p.param.type); });

// ---- Spline family ----

TEST_F(FitAxisTest, TwoFairedWaypointsGiveOneFairedPiece) {
  Axis a({0.0f, 1.0f}, {0.0f, 10.0f});
  a.up[0] = 25.0f;
  a.dn[1] = 25.0f;
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_EQ(root::cseg_vel(seg[0], 0.0f), 0.0f);
  EXPECT_NEAR(root::cseg_vel(seg[2], 1.0f), 0.0f, 1e-3);
}

TEST_F(FitAxisTest, TwoUnfairedWaypointsAtTheMoveEndsGiveOneStraightSegment) {
  Axis a({0.0f, 1.0f}, {0.0f, 10.0f});
  FitResult r = fit(a);
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_FLOAT_EQ(root::cseg_vel(seg[0], 0.0f), 10.0f);
  EXPECT_FLOAT_EQ(root::cseg_vel(seg[0], 1.0f), 10.0f);
}

TEST_F(FitAxisTest, EqualPositionsAreAHoldBetweenRests) {
  s.holds = true;
  Axis a({0.0f, 0.3f, 0.6f, 1.0f}, {0.0f, 10.0f, 10.0f, 20.0f});
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  const root::cseg* hold = root::cseg_find(r.chain.get(), nullptr, 0.45f);
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(hold->start, 0.3f);
  EXPECT_EQ(hold->end, 0.6f);
  EXPECT_EQ(hold->coef[1], 0.0f);
  EXPECT_NEAR(root::cseg_vel(hold->prev, 0.3f), 0.0f, 1e-3);
  EXPECT_NEAR(root::cseg_vel(hold->next, 0.6f), 0.0f, 1e-3);
  EXPECT_TRUE(fit_testing::contiguous(r.chain.get()));
}

TEST_F(FitAxisTest, CurveReversalSettingBreaksOrRunsThrough) {
  Axis a({0.0f, 0.3f, 1.0f}, {0.0f, 10.0f, 0.0f});
  a.flag[1] = 1;
  FitResult broken = fit(a);
  ASSERT_EQ(broken.status, E_OK);
  // Two faired pieces meeting at rest on the reversal.
  EXPECT_EQ(segments(broken.chain.get()).size(), 4u);
  const root::cseg* before = root::cseg_find(broken.chain.get(), nullptr, 0.29f);
  EXPECT_NEAR(root::cseg_vel(before, 0.3f), 0.0f, 1e-3);

  a.flag[1] = 0;
  FitResult through = fit(a);
  const auto seg = segments(through.chain.get());
  ASSERT_EQ(seg.size(), 2u);  // one spline run
  EXPECT_GT(std::fabs(root::cseg_vel(seg[0], 0.3f)), 1.0f);
}

struct BreakCase {
  float p2;  // third position; slopes 1 then (p2 - 0.5) / 0.5
  float ev, ea;
};
class BreakPoint : public FitAxisTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakPoint, VelocityAndAccelerationFromTheSlopes) {
  const BreakCase c = GetParam();
  Axis a({0.0f, 0.5f, 1.0f}, {0.0f, 0.5f, c.p2});
  a.flag[1] = 1;
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  const root::cseg* first = r.chain.get();
  while (first->end < 0.5f) first = first->next;
  EXPECT_NEAR(root::cseg_vel(first, 0.5f), c.ev, 1e-3);
  EXPECT_NEAR(root::cseg_acc(first, 0.5f), c.ea, 1e-2);
  EXPECT_LT(joint_jumps(r.chain.get()).acc, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(Slopes, BreakPoint,
                         ::testing::Values(BreakCase{3.0f, 3.0f, 8.0f},     // slopes 1 and 5
                                           BreakCase{5.5f, 1.0f, 0.0f}));  // slopes 1 and 10

TEST_F(FitAxisTest, SpecialReversalSetsTheAccelerationAndSaysSo) {
  LogCapture log;
  Axis a({0.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 5.5f});  // slopes 1 and 10
  a.flag[1] = 2;
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  EXPECT_TRUE(log.contains("Z: Special Crvrev ax 0 pnt 0\n"));
  EXPECT_NEAR(root::cseg_acc(r.chain.get(), 0.5f), 2.0f * 11.0f / 0.5f, 0.05);
}

TEST_F(FitAxisTest, VirtualAxisUsesAxisZeroTables) {
  LogCapture log;
  expup[0] = 0.0f;
  Axis a({0.0f, 1.0f}, {0.0f, 10.0f});
  a.axis = -1;
  a.up[0] = 70.0f;
  a.dn[1] = 70.0f;
  st.curcart = 5;
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  EXPECT_EQ(st.cartfit, 1);
  EXPECT_EQ(expup[0], 1.0f);
  EXPECT_TRUE(log.contains("Z: Shrink excessive fairings, Cart 5."));
}

TEST_F(FitAxisTest, IllegalCurveTypeGivesOneStraightSegment) {
  LogCapture log;
  s.curvetype = 12;
  Axis a({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 0.0f});
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_FLOAT_EQ(seg[0]->coef[1], 20.0f);
  EXPECT_EQ(seg[0]->end, 0.5f);
  EXPECT_TRUE(log.contains("Z:\tIllegal\tcurve type 12 \n"));
}

struct ForcedCase {
  int velocity_fit;
  std::int32_t type;
  bool horizon;
  bool forced;
};
class VelocityForcing : public FitAxisTest, public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(VelocityForcing, HorizonAndMasterAxesFollowGivenVelocities) {
  const ForcedCase c = GetParam();
  s.velocity_fit = c.velocity_fit;
  s.horizon_axis = c.horizon ? 2 : -1;
  types[2] = c.type;
  Axis a({0.0f, 0.5f, 1.0f}, {0.0f, 5.0f, 0.0f});
  a.axis = 2;
  a.up = {3.0f, -4.0f, 7.0f};
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  const bool followed = std::fabs(root::cseg_vel(r.chain.get(), 0.0f) - 3.0f) < 1e-4 &&
                        std::fabs(root::cseg_vel(r.chain->next, 1.0f) - 7.0f) < 1e-3;
  EXPECT_EQ(followed, c.forced);
  EXPECT_EQ(s.curvetype, 0);
}

INSTANTIATE_TEST_SUITE_P(Flag26, VelocityForcing,
                         ::testing::Values(ForcedCase{1, 1, true, true}, ForcedCase{0, 1, true, false},
                                           ForcedCase{2, kAxisTypeMaster, false, true},
                                           ForcedCase{1, kAxisTypeMaster, false, false}));

// ---- Degenerate input ----

TEST_F(FitAxisTest, OneWaypointHoldsItsPositionOverTheMove) {
  Axis a({0.0f}, {7.0f});
  FitResult r = fit(a);
  ASSERT_EQ(r.status, E_OK);
  EXPECT_EQ(r.chain->start, 0.0f);
  EXPECT_EQ(r.chain->end, 1.0f);
  EXPECT_EQ(root::cseg_eval(r.chain.get(), 0.5), 7.0);
}

struct BadInput {
  std::vector<float> t, p;
  EngineError status;
};
class Refusals : public FitAxisTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(Refusals, NoCurveAndAClearStatus) {
  const BadInput& c = GetParam();
  for (int type : {0, 2, 3, 4, 5, 6, 7, 8, 10}) {
    s.curvetype = type;
    Axis a(c.t, c.p);
    FitResult r = fit(a);
    EXPECT_FALSE(r.chain) << "type " << type;
    EXPECT_EQ(r.status, c.status) << "type " << type;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Degenerate, Refusals,
    ::testing::Values(BadInput{{}, {}, E_BADMOVE},
                      BadInput{{0.0f, 0.5f, 0.5f, 1.0f}, {0, 1, 2, 3}, E_TIMES},   // equal times
                      BadInput{{0.0f, 0.6f, 0.4f, 1.0f}, {0, 1, 2, 3}, E_TIMES},   // backwards
                      BadInput{{0.0f, 0.5f, 1.0f}, {0, blank_float(), 2}, E_BADMOVE}));

TEST_F(FitAxisTest, OutOfMemoryFreesThePartialCurve) {
  LogCapture log;
  static int budget;
  budget = 3;
  root::CurveHooks hooks;
  hooks.allocate = [](std::size_t bytes) -> void* {
    if (budget-- <= 0) return nullptr;
    return std::calloc(1, bytes);
  };
  hooks.release = [](void* p) { std::free(p); };
  root::set_curve_hooks(hooks);
  Axis a({0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}, {0, 1, 0, 1, 0, 1});
  s.curvetype = kCurveLinears;
  FitResult r = fit(a);
  root::reset_curve_hooks();
  EXPECT_FALSE(r.chain);
  EXPECT_EQ(r.status, E_NOMEMORY);
  EXPECT_TRUE(log.contains("Z: Ran out of\tmemory in fitaxis\n"));
}

// Every allocation of every curve type refused in turn: the fit either
// completes or fails with E_NOMEMORY, and no segment is left behind.
TEST_F(FitAxisTest, EveryRefusedAllocationFailsCleanly) {
  LogCapture quiet;
  static int budget;
  static int live;
  root::CurveHooks hooks;
  hooks.allocate = [](std::size_t bytes) -> void* {
    if (budget-- <= 0) return nullptr;
    ++live;
    return std::calloc(1, bytes);
  };
  hooks.release = [](void* p) {
    if (p != nullptr) --live;
    std::free(p);
  };
  s.holds = true;
  expdn[0] = 2.0f;  // exponential middles: the longest faired pieces
  for (int type = 0; type < kCurveTypeCount; ++type) {
    s.curvetype = type;
    bool completed = false;
    for (int b = 0; b < 200 && !completed; ++b) {
      SCOPED_TRACE("type " + std::to_string(type) + " budget " + std::to_string(b));
      Axis a({0.0f, 0.3f, 0.5f, 1.0f}, {0.0f, 10.0f, 10.0f, 4.0f});
      a.up = {20.0f, 10.0f, 30.0f, 0.0f};
      a.dn = {0.0f, 25.0f, 10.0f, 20.0f};
      budget = b;
      live = 0;
      root::set_curve_hooks(hooks);
      {
        FitResult r = fit(a);
        completed = r.status == E_OK;
        if (!completed) {
          EXPECT_EQ(r.status, E_NOMEMORY);
          EXPECT_FALSE(r.chain);
        }
      }
      root::reset_curve_hooks();
      EXPECT_EQ(live, 0);
    }
    EXPECT_TRUE(completed) << "type " << type;
  }
}

// ---- Seeded property: endpoints reached, nothing non-finite ----

TEST_F(FitAxisTest, RandomMovesReachTheirEndpointsForEveryType) {
  LogCapture quiet;
  SCOPED_TRACE(tavix::testing::seed_trace());
  auto rng = tavix::testing::seeded_rng();
  std::uniform_int_distribution<int> count(2, 30), coin(0, 3), fl(0, 2);
  std::uniform_real_distribution<float> step(0.05f, 1.0f), pos(-1000.0f, 1000.0f), fair(0.0f, 60.0f);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = count(rng);
    std::vector<float> t(static_cast<std::size_t>(n)), p(static_cast<std::size_t>(n));
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) {
      t[static_cast<std::size_t>(i)] = acc;
      acc += step(rng);
      // Repeated positions now and then, for the hold rules.
      p[static_cast<std::size_t>(i)] = (i > 0 && coin(rng) == 0) ? p[static_cast<std::size_t>(i - 1)] : pos(rng);
    }
    for (float& v : t) v /= t.back();
    t.back() = 1.0f;
    s.holds = coin(rng) < 2;
    s.no_fairings = coin(rng) == 0;
    for (int type = 0; type < kCurveTypeCount; ++type) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " type " + std::to_string(type));
      s.curvetype = type;
      Axis a(t, p);
      for (int i = 0; i < n; ++i) {
        a.up[static_cast<std::size_t>(i)] = coin(rng) == 0 ? 0.0f : fair(rng);
        a.dn[static_cast<std::size_t>(i)] = coin(rng) == 0 ? 0.0f : fair(rng);
        a.flag[static_cast<std::size_t>(i)] = fl(rng);
      }
      FitResult r = fit(a);
      if (type == kCurveRamps && n != 4) {
        EXPECT_EQ(r.status, E_BADMOVE);
        continue;
      }
      ASSERT_EQ(r.status, E_OK);
      ASSERT_TRUE(chain_is_finite(r.chain.get()));
      EXPECT_EQ(r.chain->start, 0.0f);
      EXPECT_NEAR(root::cseg_eval(r.chain.get(), 0.0), p.front(), 1e-3);
      const root::cseg* last = segments(r.chain.get()).back();
      EXPECT_EQ(last->end, 1.0f);
      // Single-precision coefficients: a tenth of a thousandth of the travel.
      EXPECT_NEAR(root::cseg_eval(last, 1.0), p.back(), 0.2);
      EXPECT_TRUE(fit_testing::contiguous(r.chain.get()));
    }
  }
}

}  // namespace
}  // namespace tavix::engine
