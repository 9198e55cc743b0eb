/*
 * Tests curve segments and the chains made of them: building them from coefficients, boundary
 * states, samples and point tables, evaluating them, and finding the one that holds a given time.
 * Builders return an owning CsegChain, or, when given a predecessor, a bare pointer to a segment
 * that the predecessor's chain owns. The search tests compare cseg_find with itself: walking from
 * the head, walking from a cached segment, and by binary search after cseg_index. Order matters
 * there, because an index left on a chain changes which search runs.
 */
#include "root/curves/cseg.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"
#include "testing/seeded_random.h"

namespace tavix::root {
namespace {

using testing::CurveTest;

// The base fixture supplies live(), lines() and run_out_after(), with which the tests below
// observe leaks and logged text and make allocations fail.
class CsegTest : public CurveTest {};

// A chain of quintics through random states at the knots 0 < t1 < ... < 1,
// the way a fitted move curve is built.
struct KnotState {
  float t, p, v, a;
};
// Needs at least two knots and gives one segment fewer than there are knots. The chain owns the
// segments; tail is a borrowed pointer to the last one, moved on after each link. Neighbours share
// a whole knot state, so position, velocity and acceleration agree at a join up to rounding.
CsegChain quintic_chain(const std::vector<KnotState>& k) {
  CsegChain chain = cseg_append(k[0].t, k[1].t, k[0].p, k[0].v, k[0].a, k[1].p, k[1].v, k[1].a);
  cseg* tail = chain.get();
  for (std::size_t i = 1; i + 1 < k.size(); ++i) {
    tail = cseg_append(k[i].t, k[i + 1].t, k[i].p, k[i].v, k[i].a, k[i + 1].p, k[i + 1].v,
                       k[i + 1].a, tail);
  }
  return chain;
}

// n must be at least 2, since the times are i / (n - 1): n = 9 gives 0, 0.125, ... 1. Braced
// initialisers are evaluated left to right, so p, v and a take their random numbers in a fixed
// order.
std::vector<KnotState> random_knots(std::mt19937_64& rng, int n) {
  std::uniform_real_distribution<float> val(-5.0f, 5.0f);
  std::vector<KnotState> k;
  for (int i = 0; i < n; ++i) {
    k.push_back({static_cast<float>(i) / static_cast<float>(n - 1), val(rng), val(rng), val(rng)});
  }
  return k;
}

TEST_F(CsegTest, CoefficientSegmentValueAndDerivatives) {
  // The arguments are start, duration, then value, velocity, acceleration and jerk at the start,
  // not raw coefficients. At t = 1 the value is 1 + 4 * 1^2 / 2 = 3 and the velocity is 4 * 1 = 4.
  CsegChain s = cseg_new(0, 2, 1, 0, 4, 0);
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->end, 2.0f);
  EXPECT_DOUBLE_EQ(cseg_eval(s.get(), 0.0), 1.0);
  EXPECT_DOUBLE_EQ(cseg_eval(s.get(), 1.0), 3.0);
  EXPECT_FLOAT_EQ(cseg_vel(s.get(), 1.0f), 4.0f);
  EXPECT_FLOAT_EQ(cseg_acc(s.get(), 1.0f), 4.0f);

  CsegChain j = cseg_new(1, 1, 0, 0, 0, 6);  // pure jerk: value dt^3
  // Time counts from the segment's start, here 1, so t = 1.5 means dt = 0.5: value 0.5^3 = 0.125,
  // velocity 3 * 0.25 = 0.75, acceleration 6 * 0.5 = 3.
  EXPECT_DOUBLE_EQ(cseg_eval(j.get(), 1.5), 0.125);
  EXPECT_FLOAT_EQ(cseg_vel(j.get(), 1.5f), 0.75f);
  EXPECT_FLOAT_EQ(cseg_acc(j.get(), 1.5f), 3.0f);

  EXPECT_EQ(cseg_eval(nullptr, 1.0), 0.0);
  EXPECT_EQ(cseg_vel(nullptr, 1.0f), 0.0f);
  EXPECT_EQ(cseg_acc(nullptr, 1.0f), 0.0f);
}

TEST_F(CsegTest, TableSegmentInterpolatesAndExtrapolates) {
  CsegChain s = cseg_alloc();
  s->start = 0;
  s->end = 3;
  // With table set, coef holds samples spread evenly over the span instead of polynomial
  // coefficients. Four samples over 0 to 3 lie one unit apart.
  s->table = 1;
  const float values[4] = {0, 10, 20, 40};
  std::copy(values, values + 4, s->coef);
  struct Case {
    double t, want;
  };
  // Between samples the value is linear: 2.5 lies midway between 20 and 40. Outside the span the
  // nearest end piece is extended, so 4 gives 40 + 20 = 60 and -1 gives 0 - 10 = -10.
  for (Case c : {Case{0, 0}, Case{0.5, 5}, Case{2.5, 30}, Case{3, 40}, Case{4, 60}, Case{-1, -10}}) {
    EXPECT_DOUBLE_EQ(cseg_eval(s.get(), c.t), c.want) << "t=" << c.t;
  }
  EXPECT_FLOAT_EQ(cseg_vel(s.get(), 2.5f), 20.0f);
  s->end = 0;  // zero span: the first value, never a division by zero
  EXPECT_DOUBLE_EQ(cseg_eval(s.get(), 1.0), 0.0);
}

TEST_F(CsegTest, BlankConstantStaysBlankThroughEvaluation) {
  CsegChain s = cseg_const(blank_float(), 0);
  s->end = 1;
  EXPECT_EQ(s->break_mark, 1);
  EXPECT_EQ(s->table, 0);
  // A blank is known by its exact bits, so evaluating in double and casting back to float must not
  // turn it into some other NaN.
  EXPECT_EQ(isblank(static_cast<float>(cseg_eval(s.get(), 0.5))), 1);
}

// Testing for NaN would not be enough: 0x7FC00001 is a NaN too, yet must not read as blank. The
// sign bit counts as well, since 0x7FC00000 is blank and 0xFFC00000 is not.
TEST_F(CsegTest, IsblankMatchesTheFivePatternsOnly) {
  for (std::uint32_t bits : {0x7FC00000u, 0x7F800000u, 0x7FC00010u, 0x7F800010u, 0xFF800000u}) {
    EXPECT_EQ(isblank(bits), 1) << std::hex << bits;
  }
  for (std::uint32_t bits : {0x00000000u, 0x7FC00001u, 0xFFC00000u, 0x3F800000u, 0x7F800001u}) {
    EXPECT_EQ(isblank(bits), 0) << std::hex << bits;
  }
}

TEST_F(CsegTest, QuinticMeetsBothBoundaryStates) {
  auto rng = tavix::testing::seeded_rng();
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::uniform_real_distribution<float> val(-3.0f, 3.0f);
  for (int i = 0; i < 50; ++i) {
    // Adding 0.2 keeps the duration between 0.2 and 3.2, away from the very short spans that
    // merely hold their start.
    const float t0 = val(rng), T = 0.2f + std::abs(val(rng));
    const float P0 = val(rng), V0 = val(rng), A0 = val(rng), P1 = val(rng), V1 = val(rng), A1 = val(rng);
    CsegChain s = cseg_append(t0, t0 + T, P0, V0, A0, P1, V1, A1);
    ASSERT_TRUE(s);
    EXPECT_NEAR(cseg_eval(s.get(), t0), P0, 1e-4);
    EXPECT_NEAR(cseg_vel(s.get(), t0), V0, 1e-4);
    EXPECT_NEAR(cseg_acc(s.get(), t0), A0, 1e-4);
    // The end state is a sum over powers of T, so rounding in the float coefficients shows up
    // here, while at the start dt is 0 and the low coefficients alone decide. The tolerances widen
    // with each derivative.
    EXPECT_NEAR(cseg_eval(s.get(), t0 + T), P1, 2e-3);
    EXPECT_NEAR(cseg_vel(s.get(), t0 + T), V1, 1e-2);
    EXPECT_NEAR(cseg_acc(s.get(), t0 + T), A1, 5e-2);
  }
}

TEST_F(CsegTest, QuinticOfZeroDurationHoldsItsStartOnly) {
  // Both times are 1, so the end position 9 cannot be met as well. The start velocity 2 and
  // acceleration 3 are dropped too, which leaves a constant 5.
  CsegChain s = cseg_append(1, 1, 5, 2, 3, 9, 1, 1);
  ASSERT_TRUE(s);
  for (int n = 1; n < 6; ++n) EXPECT_EQ(s->coef[n], 0.0f);
  EXPECT_DOUBLE_EQ(cseg_eval(s.get(), 1.0), 5.0);
}

TEST_F(CsegTest, SpansTooShortForTheirPowersHoldTheirStart) {
  // T^5 and h^3 underflow to 0 in float: no infinity may reach the curve.
  CsegChain q = cseg_append(0, 1e-20f, 2, 0, 0, 3, 0, 0);
  // cseg_hermite takes its points as time and position pairs, (0, 2) and (1e-20, 3), then the two
  // slopes; cseg_append takes both times first.
  CsegChain h = cseg_hermite(0, 2, 1e-20f, 3, 0, 0);
  CsegChain b = cseg_append(0, 1, blank_float(), 0, 0, 3, 0, 0);  // blank start stays blank
  // b has an ordinary duration of 1, so there it is the blank start, not the length, that leaves
  // coefficients 1 to 5 at zero.
  for (const CsegChain* c : {&q, &h, &b}) {
    ASSERT_TRUE(*c);
    for (int n = 1; n < 6; ++n) EXPECT_EQ((*c)->coef[n], 0.0f) << n;
  }
  EXPECT_DOUBLE_EQ(cseg_eval(q.get(), 0.0), 2.0);
  EXPECT_EQ(isblank(static_cast<float>(cseg_eval(b.get(), 0.5))), 1);
}

TEST_F(CsegTest, AppendLinksAfterPredecessorAndRefusesOrphans) {
  CsegChain chain = cseg_const(0, 0);
  // Given a predecessor, cseg_append returns a plain pointer: the new segment belongs to the chain
  // it was linked into and must not be freed through a.
  cseg* a = cseg_append(0, 1, 0, 0, 0, 1, 0, 0, chain.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(chain->next, a);
  EXPECT_EQ(a->prev, chain.get());
  EXPECT_EQ(a->next, nullptr);

  const int before = live();
  // An explicit null predecessor still picks the linking overload, not the one that returns an
  // owning chain. A segment made here would belong to nobody, so the call returns null instead.
  EXPECT_EQ(cseg_append(0, 1, 0, 0, 0, 1, 0, 0, nullptr), nullptr);
  EXPECT_EQ(cseg_hermite(0, 0, 1, 1, 1, 1, nullptr), nullptr);
  EXPECT_EQ(live(), before);  // nothing allocated without an owner

  // split_after cuts the links in both directions and hands the remainder to a new owner, so a
  // stays valid as the head of rest.
  CsegChain rest = chain.split_after(chain.get());  // drop the scratch head
  EXPECT_EQ(rest.get(), a);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(chain.size(), 1u);
}

TEST_F(CsegTest, FittedChainIsContinuousAtEveryJoin) {
  auto rng = tavix::testing::seeded_rng();
  SCOPED_TRACE(tavix::testing::seed_trace());
  const auto knots = random_knots(rng, 9);
  CsegChain chain = quintic_chain(knots);
  ASSERT_EQ(chain.size(), 8u);
  for (const cseg* s = chain.get(); s->next; s = s->next) {
    const float t = s->end;
    // Both sides copy the same knot time, so this holds exactly, without a tolerance.
    EXPECT_EQ(s->next->start, t);
    EXPECT_NEAR(cseg_eval(s, t), cseg_eval(s->next, t), 1e-3);
    EXPECT_NEAR(cseg_vel(s, t), cseg_vel(s->next, t), 2e-2);
    // Segments last 1 / 8, so each derivative brings in another factor of about 8 that magnifies
    // coefficient rounding; acceleration therefore has the loosest bound.
    EXPECT_NEAR(cseg_acc(s, t), cseg_acc(s->next, t), 0.5);
  }
}

TEST_F(CsegTest, FourSampleCubicPassesThroughItsSamples) {
  // Four samples, then the start 2 and the whole duration 0.3. The samples sit a third of the
  // duration apart, at 2.0, 2.1, 2.2 and 2.3.
  CsegChain s = cseg_from4(1, 4, 2, 8, 2, 0.3f);
  ASSERT_TRUE(s);
  const float p[4] = {1, 4, 2, 8};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(cseg_eval(s.get(), 2.0 + 0.1 * i), p[i], 1e-3);
  EXPECT_TRUE(cseg_table(1, 4, 2, 8, 2, 0.3f));

  for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN(), blank_float()}) {
    EXPECT_FALSE(cseg_from4(1, 2, 3, 4, 0, bad)) << bad;
  }
  // One line for each refused duration; the two successful calls above log nothing.
  EXPECT_EQ(lines().size(), 3u);
}

TEST_F(CsegTest, HermiteAndCubicMatchEndsAndSlopes) {
  CsegChain h = cseg_hermite(1, 2, 3, 6, 0.5f, -1);
  ASSERT_TRUE(h);
  EXPECT_NEAR(cseg_eval(h.get(), 3.0), 6.0, 1e-5);
  EXPECT_NEAR(cseg_vel(h.get(), 1.0f), 0.5f, 1e-5);
  EXPECT_NEAR(cseg_vel(h.get(), 3.0f), -1.0f, 1e-4);
  // The same curve with its arguments in another order: both times, both positions, then the
  // slopes. The coefficients must be equal, not just close.
  CsegChain c = cseg_cubic(1, 3, 2, 6, 0.5f, -1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c->coef[i], h->coef[i]);
  // Both times are 2. Unlike cseg_append, which holds the start value over zero duration, this is
  // refused with an empty chain.
  EXPECT_FALSE(cseg_hermite(2, 0, 2, 1, 0, 0));
}

TEST_F(CsegTest, NewLogsWhenMemoryRunsOut) {
  // Zero further allocations are allowed, so the very next one fails.
  run_out_after(0);
  EXPECT_FALSE(cseg_new(0.5f, 0.25f, 0, 0, 0, 0));
  ASSERT_EQ(lines().size(), 1u);
  // The end in the message follows from the duration: 0.5 + 0.25 = 0.750.
  EXPECT_EQ(lines()[0], "R: Memory allocation error on cseg from 0.500 to 0.750\n");
  EXPECT_FALSE(cseg_const(1, 0));
  EXPECT_FALSE(cseg_append(0, 1, 0, 0, 0, 1, 0, 0));
}

// Three segments [0,1] [1,2] [2,3], each of value = its index.
class FindTest : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    chain = cseg_new(0, 1, 0, 0, 0, 0);
    for (int i = 1; i < 3; ++i) {
      chain.append(cseg_new(static_cast<float>(i), 1, static_cast<float>(i), 0, 0, 0));
    }
  }
  // Members of a test object are destroyed only after TearDown has returned, so the chain is freed
  // here to be gone before the base class does its part.
  void TearDown() override {
    chain.reset();
    CurveTest::TearDown();
  }
  // i must be 0 to 2 for a segment; 3 gives null and anything larger would step through null. The
  // result is borrowed and used for comparing identity.
  const cseg* seg(int i) const {
    const cseg* s = chain.get();
    while (i-- > 0) s = s->next;
    return s;
  }
  CsegChain chain;
};

TEST_F(FindTest, BoundariesBelongToTheSegmentTheWalkReachesFirst) {
  // Both ends of a segment count as inside it, so 1.0 fits segments 0 and 1. From the head,
  // segment 0 is met first; with segment 1 cached, the walk stops there at once.
  EXPECT_EQ(cseg_find(chain.get(), nullptr, 1.0f), seg(0));
  const cseg* cache = seg(1);
  EXPECT_EQ(cseg_find(chain.get(), &cache, 1.0f), seg(1));
  cache = seg(2);
  EXPECT_EQ(cseg_find(chain.get(), &cache, 2.0f), seg(2));  // walking back stays late
  cache = seg(2);
  EXPECT_EQ(cseg_find(chain.get(), &cache, 0.00005f), seg(0));  // near 0: from the head
  EXPECT_EQ(cache, seg(0));
}

TEST_F(FindTest, OutsideTheCurveIsNoneAndClearsTheCache) {
  for (float t : {-0.5f, 3.5f, std::numeric_limits<float>::quiet_NaN()}) {
    // Set again for each time, because a failed search clears it and the next one would otherwise
    // start from the head.
    const cseg* cache = seg(1);
    EXPECT_EQ(cseg_find(chain.get(), &cache, t), nullptr) << t;
    EXPECT_EQ(cache, nullptr);
  }
  EXPECT_EQ(cseg_find(nullptr, nullptr, 0.5f), nullptr);
  CurveSample out = cseg_sample(chain.get(), nullptr, 7.0f);
  // Callers must look at found before position: 0 is also the real value throughout the first
  // segment.
  EXPECT_FALSE(out.found);
  EXPECT_EQ(out.position, 0.0);
}

TEST_F(FindTest, AGapBetweenSegmentsEndsTheWalkInsteadOfLooping) {
  chain->end = 0.9f;  // a downloaded curve with a hole at 0.9..1
  const cseg* cache = seg(1);
  // Segment 1 starts at 1, after 0.95, which sends the walk back; segment 0 ends at 0.9, before
  // 0.95, which sends it forward again. Without a stop the two would alternate for ever.
  EXPECT_EQ(cseg_find(chain.get(), &cache, 0.95f), nullptr);
  EXPECT_EQ(cseg_find(chain.get(), nullptr, 0.95f), nullptr);
}

TEST_F(CsegTest, CachedSearchAgreesWithFreshSearch) {
  auto rng = tavix::testing::seeded_rng();
  SCOPED_TRACE(tavix::testing::seed_trace());
  CsegChain chain = quintic_chain(random_knots(rng, 30));
  std::uniform_real_distribution<float> time(-0.05f, 1.05f);
  // Kept across the loop, so each cached search starts where the previous one ended, or from the
  // head after a time outside the curve.
  const cseg* cache = nullptr;
  for (int i = 0; i < 2000; ++i) {
    // Mostly small forward steps, as a move plays, with random jumps.
    const float t = (i % 7 == 0) ? time(rng) : std::min(1.05f, 0.001f * static_cast<float>(i % 1000));
    // A null cache pointer makes this search independent of earlier ones, so it serves as the
    // reference.
    const cseg* fresh = cseg_find(chain.get(), nullptr, t);
    const cseg* cached = cseg_find(chain.get(), &cache, t);
    if (fresh != cached) {
      // Only a shared boundary may land in either neighbour; the value agrees.
      ASSERT_NE(fresh, nullptr) << "t=" << t;
      ASSERT_NE(cached, nullptr) << "t=" << t;
      EXPECT_TRUE(t == fresh->end || t == fresh->start) << "t=" << t;
      EXPECT_NEAR(cseg_eval(fresh, t), cseg_eval(cached, t), 1e-3);
    }
    // This starts from the cache just set for the same t, so a time found above must be found
    // again.
    const CurveSample a = cseg_sample(chain.get(), &cache, t);
    EXPECT_EQ(a.found, fresh != nullptr);
  }
}

// The binary search of an indexed chain gives what the walk gives, from
// every starting segment: shared boundaries, segments of no length, a gap,
// times outside the curve and NaN.
TEST_F(CsegTest, IndexedSearchFindsWhatTheWalkFinds) {
  auto rng = tavix::testing::seeded_rng();
  SCOPED_TRACE(tavix::testing::seed_trace());
  // [0,.2] [.2,.2] [.2,.5] gap [.6,.6] [.6,.9] [.9,1]
  const float spans[][2] = {{0.0f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.5f}, {0.6f, 0.6f}, {0.6f, 0.9f}, {0.9f, 1.0f}};
  CsegChain chain;
  std::vector<const cseg*> segs;
  // cseg_new takes a duration, so the end is computed again and may be a rounding step off the
  // listed one. Three of the spans touch 0.2, and which one a search returns there can depend on
  // where it starts.
  for (const auto& sp : spans) segs.push_back(chain.append(cseg_new(sp[0], sp[1] - sp[0], sp[0], 1, 0, 0)));
  std::vector<float> times = {-0.1f, 0.0f, 0.00005f, 0.1f, 0.2f, 0.3f, 0.5f, 0.55f, 0.6f, 0.7f, 0.9f, 1.0f, 1.1f,
                              std::numeric_limits<float>::quiet_NaN()};
  std::uniform_real_distribution<float> any(-0.2f, 1.2f);
  for (int i = 0; i < 200; ++i) times.push_back(any(rng));
  std::vector<const cseg*> starts = segs;
  starts.push_back(nullptr);  // no cache: from the head
  for (const cseg* from : starts) {
    for (float t : times) {
      // The index from the previous round has to go first; with it in place the reference below
      // would itself be a binary search and the comparison would prove nothing.
      cseg_unindex(chain.get());
      const cseg* walk_cache = from;
      const cseg* walked = cseg_find(chain.get(), &walk_cache, t);
      ASSERT_TRUE(cseg_index(chain.get()));
      const cseg* index_cache = from;
      const cseg* found = cseg_find(chain.get(), &index_cache, t);
      EXPECT_EQ(found, walked) << "t=" << t << " from " << (from ? from->start : -1.0f);
      // The cache must match too, since it decides where the next search begins and so which side
      // of a shared boundary wins.
      EXPECT_EQ(index_cache, walk_cache);
    }
  }
}

// At every boundary of the layouts a move curve can take (shared ends, runs
// of segments of no length, such a segment first or last, one segment, a
// gap, overlapping spans), and one float step either side of it, the binary
// search picks the very segment the walk picks, whichever segment the walk
// starts from, and leaves the same cache.
TEST_F(CsegTest, IndexedSearchPicksTheWalksSegmentAtEveryBoundary) {
  // Spans are start and end pairs in chain order, and the name labels a failure. In the overlap
  // layout a time such as 0.5 lies in both [0, 0.6] and [0.4, 1], so the starting segment matters
  // away from the boundaries as well.
  struct Layout {
    const char* name;
    std::vector<std::pair<float, float>> spans;
  };
  const Layout layouts[] = {
      {"shared ends", {{0.0f, 0.25f}, {0.25f, 0.5f}, {0.5f, 0.75f}, {0.75f, 1.0f}}},
      {"no-length run", {{0.0f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.5f}, {0.5f, 1.0f}}},
      {"no-length ends", {{0.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.0f}}},
      {"one segment", {{0.0f, 1.0f}}},
      {"one of no length", {{0.5f, 0.5f}}},
      {"gap", {{0.0f, 0.3f}, {0.4f, 1.0f}}},
      {"overlap", {{0.0f, 0.6f}, {0.4f, 1.0f}, {1.0f, 1.0f}}},
      {"frames", {{0.0f, 1.0f / 3}, {1.0f / 3, 0.7f}, {0.7f, 0.9f}, {0.9f, 1.0f}}},
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    CsegChain chain;
    std::vector<const cseg*> from;
    for (const auto& [a, b] : l.spans) from.push_back(chain.append(cseg_new(a, b - a, a, 1, 0, 0)));
    from.push_back(nullptr);  // no cache: from the head
    std::vector<float> times = {-1.0f, 0.00005f, 2.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    for (const auto& [a, b] : l.spans) {
      for (float edge : {a, b}) {
        // A boundary rounded differently in the segment than in the table, or a < used for a <=,
        // would show at one of these three times.
        times.insert(times.end(), {edge, std::nextafter(edge, -inf), std::nextafter(edge, inf)});
      }
    }
    for (const cseg* start : from) {
      for (float t : times) {
        cseg_unindex(chain.get());
        const cseg* walk_cache = start;
        const cseg* walked = cseg_find(chain.get(), &walk_cache, t);
        // Both reference walks have to be taken before cseg_index, which switches cseg_find on
        // this chain to the binary search.
        const cseg* walked_fresh = cseg_find(chain.get(), nullptr, t);
        ASSERT_TRUE(cseg_index(chain.get()));
        const cseg* index_cache = start;
        EXPECT_EQ(cseg_find(chain.get(), &index_cache, t), walked)
            << "t=" << t << " from " << (start != nullptr ? start->start : -1.0f);
        EXPECT_EQ(index_cache, walk_cache);
        EXPECT_EQ(cseg_find(chain.get(), nullptr, t), walked_fresh) << "t=" << t;
      }
    }
  }
}

// Only time curves are indexed; a chain that changes is searched correctly
// all the same (its owner drops the index, a longer chain leaves it unused).
TEST_F(CsegTest, IndexFollowsTheChainsLife) {
  CsegChain down = cseg_new(1.0f, -0.5f, 0, 0, 0, 0);  // a segment that ends before it starts
  // The segment runs from 1 to 0.5. A binary search needs times that rise along the chain, so no
  // index is made.
  EXPECT_FALSE(cseg_index(down.get()));
  float x[] = {3.0f, 2.0f, 1.0f};
  float y[] = {0.0f, 1.0f, 2.0f};
  CsegChain lookup = tablecurve(x, y, 3);  // an input-indexed curve running downwards
  EXPECT_FALSE(cseg_index(lookup.get()));
  // Without an index the lookup still works. The points lie on value = 3 - input, so 1.5 gives
  // 1.5.
  EXPECT_NEAR(calc_algo(lookup.get(), 1.5f), 1.5f, 0.2f);

  CsegChain chain = cseg_new(0.0f, 0.5f, 0, 1, 0, 0);
  ASSERT_TRUE(cseg_index(chain.get()));
  // This call sees only the predecessor, not the chain's owner, and the existing index was made
  // for one segment. The search must still reach the new one.
  cseg* tail = cseg_append(0.5f, 1.0f, 0.5f, 1, 0, 1.0f, 1, 0, chain.get());  // linked after the tail
  EXPECT_EQ(cseg_find(chain.get(), nullptr, 0.75f), tail);
  ASSERT_TRUE(cseg_index(chain.get()));
  (void)chain.split_after(chain.get());
  // The discarded result of split_after frees the [0.5, 1] segment at once. An index kept past
  // this point would still cover freed memory.
  EXPECT_EQ(chain->index, nullptr);
  EXPECT_EQ(cseg_find(chain.get(), nullptr, 0.75f), nullptr);
  ASSERT_TRUE(cseg_index(chain.get()));
  // Appending through the owner drops the index, so it has to be built again for binary search;
  // until then the walk finds the new segment.
  chain.append(cseg_new(0.5f, 0.5f, 0.5f, 1, 0, 0));
  EXPECT_EQ(chain->index, nullptr);
  EXPECT_NE(cseg_find(chain.get(), nullptr, 0.75f), nullptr);
}

TEST_F(CsegTest, InputIndexedLookupClampsToTheCurveInEitherDirection) {
  // Downward inputs 10 -> 0, value = 2 * input.
  const float xd[3] = {10, 5, 0};
  const float yd[3] = {20, 10, 0};
  CsegChain down = tablecurve(xd, yd, 3);
  ASSERT_TRUE(down);
  // An input beyond either end takes the value at that end: 12 reads as 10 and gives 20, -3 reads
  // as 0 and gives 0. A time search with cseg_find would return null there.
  EXPECT_NEAR(calc_algo(down.get(), 12), 20, 1e-4);
  EXPECT_NEAR(calc_algo(down.get(), -3), 0, 1e-4);
  EXPECT_NEAR(calc_algo(down.get(), 7), 14, 1e-4);

  const float xu[3] = {0, 5, 10};
  CsegChain up = tablecurve(xu, yd, 3);  // value = 20 - 2 * input
  EXPECT_NEAR(calc_algo(up.get(), 12), 0, 1e-4);
  EXPECT_NEAR(calc_algo(up.get(), -3), 20, 1e-4);
  EXPECT_NEAR(calc_algo(up.get(), 2.5f), 15, 1e-4);
  EXPECT_EQ(calc_algo(nullptr, 1), 0.0f);
}

TEST_F(CsegTest, TableCheckCountsUsablePointsAndDemandsStrictOrder) {
  const float B = blank_float();
  // The difference matters below: a blank ends the table and keeps the points before it, while
  // this NaN fails the order check and voids the whole table.
  const float N = std::bit_cast<float>(0x7FC00001u);  // a NaN that is no blank
  struct Case {
    std::vector<float> x, y;
    int count, want;
  };
  // A result of 0 stands both for a refused table and for one without usable points. x may rise or
  // fall but must keep its direction, and a count of zero or less gives 0.
  const Case cases[] = {
      {{1, 2, 3, B}, {5, 4, 3, 2}, 4, 3},      // stops at the blank, falling y is fine
      {{1, 2, 2}, {1, 2, 3}, 3, 0},            // flat x
      {{1, 2, 3}, {1, 2, 2}, 3, 0},            // flat y
      {{3, 2, 1}, {1, 2, 3}, 3, 3},            // falling x
      {{1, 3, 2}, {1, 2, 3}, 3, 0},            // x turns back
      {{1, N, 3}, {1, 2, 3}, 3, 0},            // NaN step
      {{1, 2, 3}, {1, std::numeric_limits<float>::quiet_NaN(), 3}, 3, 1},  // blank NaN
      {{1, 2, 3}, {1, 2, 3}, 2, 2},            // count limits
      {{1, 2}, {B, 2}, 2, 0},                  // blank first y
      {{1}, {1}, 1, 1},                        // one point
      {{1, 2}, {1, 2}, 0, 0},
      {{1, 2}, {1, 2}, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tablecheck(c.x.data(), c.y.data(), c.count), c.want)
        << "x0=" << c.x[0] << " count=" << c.count;
  }
  const float x[4] = {1, 2, 3, B};
  const float y[4] = {1, B, 3, 4};
  // The blank y at the second point ends the count, although the third point is usable again;
  // points after a hole are not picked up.
  EXPECT_EQ(tablecount(x, y, 4), 1);
}

TEST_F(CsegTest, TableCurvePassesThroughItsPointsAndRefusesBadTables) {
  const float x[5] = {0, 1, 3, 4, 8};
  const float y[5] = {0, 2, 3, 7, 9};
  CsegChain c = tablecurve(x, y, 5);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c->prev, nullptr);
  const cseg* s = c.get();
  for (int i = 0; i < 4; ++i, s = s->next) {
    EXPECT_EQ(s->start, x[i]);
    EXPECT_EQ(s->end, x[i + 1]);
    EXPECT_NEAR(cseg_eval(s, x[i]), y[i], 1e-5);
    EXPECT_NEAR(cseg_eval(s, x[i + 1]), y[i + 1], 1e-4);
    if (s->next) {
      // Only the slope is matched across a join, not the acceleration, so changes in curvature at
      // the points are allowed.
      EXPECT_NEAR(cseg_vel(s, x[i + 1]), cseg_vel(s->next, x[i + 1]), 1e-4);
    }
  }
  const float flat[3] = {1, 1, 2};
  const float nan[3] = {0, std::numeric_limits<float>::quiet_NaN(), 2};
  // One more than the largest accepted table, so the same array tests both sides of the limit of
  // 20 points.
  float many[21];
  for (int i = 0; i < 21; ++i) many[i] = static_cast<float>(i);
  EXPECT_FALSE(tablecurve(x, y, 1));
  EXPECT_FALSE(tablecurve(x, y, 0));
  EXPECT_FALSE(tablecurve(x, y, -1));
  EXPECT_FALSE(tablecurve(many, many, 21));
  EXPECT_TRUE(tablecurve(many, many, 20));
  EXPECT_FALSE(tablecurve(flat, y, 3));
  EXPECT_FALSE(tablecurve(nan, y, 3));
  EXPECT_FALSE(tablecurve(x, nan, 3));
}

TEST_F(CsegTest, TableCurveRunningOutOfMemoryFreesWhatItMade) {
  const float x[4] = {0, 1, 2, 3};
  // Four points need three segments. Two allocations succeed and the third fails, so the first two
  // must be given back for live() to reach 0.
  run_out_after(2);
  EXPECT_FALSE(tablecurve(x, x, 4));
  EXPECT_EQ(live(), 0);
}

TEST_F(CsegTest, GotoCurveHasThreePartsAndArrivesAtRest) {
  CsegChain g = gotocurve(0, 10, 4, 0.25f, 0.25f, 5, 5);
  ASSERT_EQ(g.size(), 3u);
  const cseg* up = g.get();
  const cseg* mid = up->next;
  const cseg* down = mid->next;
  EXPECT_FLOAT_EQ(up->start, 0);
  EXPECT_FLOAT_EQ(up->end, 1);
  EXPECT_FLOAT_EQ(mid->end, 3);
  EXPECT_FLOAT_EQ(down->end, 4);
  // Each one-second ease covers 0.51111 of what a second of cruise covers, and the cruise lasts 2
  // s. So v = 10 / 3.02222, about 3.309, and the parts add up as 1.691 + 6.618 + 1.691 = 10.
  const float v = 10.0f / (0.51111f + 2.0f + 0.51111f);
  EXPECT_NEAR(mid->coef[1], v, 1e-4);
  EXPECT_NEAR(cseg_eval(up, 0.0), 0.0, 1e-6);
  EXPECT_NEAR(cseg_vel(up, 0.0f), 0.0f, 1e-6);
  EXPECT_NEAR(cseg_eval(down, 4.0), 10.0, 1e-3);
  EXPECT_NEAR(cseg_vel(down, 4.0f), 0.0f, 1e-3);
  for (const cseg* s = up; s->next; s = s->next) {  // smooth joins
    EXPECT_NEAR(cseg_eval(s, s->end), cseg_eval(s->next, s->end), 1e-4);
    EXPECT_NEAR(cseg_vel(s, s->end), cseg_vel(s->next, s->end), 1e-3);
    EXPECT_NEAR(cseg_acc(s, s->end), cseg_acc(s->next, s->end), 1e-2);
  }
}

TEST_F(CsegTest, GotoCurveOverlappingEasesDropTheCruise) {
  CsegChain g = cseg_ease(2, -3, 5, 0.7f, 0.5f, 5, 5);
  ASSERT_EQ(g.size(), 2u);
  // The fractions add up to 1.2. Of the 5 s the first ease would end at 3.5 and the second begin
  // at 2.5; they meet halfway, at 3.
  EXPECT_FLOAT_EQ(g->end, 3.0f);
  EXPECT_FLOAT_EQ(g->next->end, 5.0f);
  EXPECT_NEAR(cseg_eval(g->next, 5.0), -3.0, 1e-3);
}

TEST_F(CsegTest, GotoCurveRefusesInputsThatGiveNoFiniteCurve) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float p0, p1, T, up, down;
  };
  for (Case c : {Case{0, 1, 0, 0.25f, 0.25f}, Case{0, 1, -2, 0.25f, 0.25f},
                 Case{0, 1, nan, 0.25f, 0.25f}, Case{nan, 1, 2, 0.25f, 0.25f},
                 Case{0, blank_float(), 2, 0.25f, 0.25f}}) {
    // A duration must be finite and above zero and both positions usable numbers; otherwise the
    // result is an empty chain, not a curve full of NaN.
    EXPECT_FALSE(gotocurve(c.p0, c.p1, c.T, c.up, c.down, 5, 5)) << c.T;
  }
  // NaN or negative fractions count as none: one cruise segment.
  CsegChain g = gotocurve(0, 1, 2, nan, -1, 5, 5);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_NEAR(cseg_eval(g.get(), 2.0), 1.0, 1e-5);
}

TEST_F(CsegTest, ChainOwnersFreeEverything) {
  CsegChain slots[3];
  slots[0] = gotocurve(0, 1, 1, 0.3f, 0.3f, 5, 5);
  slots[2] = cseg_new(0, 1, 0, 0, 0, 0);
  // The result counts slots, empty ones included: two slots are filled here and they hold four
  // segments, yet 3 is returned.
  EXPECT_EQ(cseg_freeall(slots, 3), 3);
  for (const CsegChain& s : slots) EXPECT_TRUE(s.empty());
  EXPECT_EQ(live(), 0);

  CsegChain a = cseg_new(0, 1, 0, 0, 0, 0);
  a.append(cseg_new(1, 1, 0, 0, 0, 0));
  CsegChain b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.size(), 2u);
  // Moving a chain hands over the head and leaves the segments where they are, so the back links
  // stay correct.
  EXPECT_EQ(b.tail()->prev, b.get());
}

TEST(FiniteDifference, ExactOnAQuadratic) {
  auto p = [](float t) { return 3.0f * t * t - 2.0f * t + 1.0f; };  // v = 6t - 2, a = 6
  const float dt = 0.5f;
  // bdiff takes the newest sample first and gives the slope at that sample: 6 * 2 - 2 = 10. The
  // samples are 9, 4.75 and 2; the two newest alone would give (9 - 4.75) / 0.5 = 8.5.
  EXPECT_FLOAT_EQ(bdiff_vel(p(2), p(1.5f), p(1), dt), 10.0f);
  EXPECT_FLOAT_EQ(bdiff_acc(p(2), p(1.5f), p(1), p(0.5f), dt), 6.0f);
  // fdiff takes the oldest sample first and gives the slope there, at t = 1: 6 * 1 - 2 = 4.
  EXPECT_FLOAT_EQ(fdiff_vel(p(1), p(1.5f), p(2), dt), 4.0f);
  EXPECT_FLOAT_EQ(fdiff_acc(p(1), p(1.5f), p(2), p(2.5f), dt), 6.0f);
}

}  // namespace
}  // namespace tavix::root
