#include "operator/moveengine/speed_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "operator/moveengine/bezier_edit.h"
#include "operator/moveengine/bezier_paths.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

class ProfileTest : public MoveTest {
 protected:
  static std::vector<std::array<float, 2>> points(const bezpnt* p) {
    std::vector<std::array<float, 2>> out;
    for (; p != nullptr; p = p->next) out.push_back({p->cp[1][0], p->cp[1][1]});
    return out;
  }
  int count_lines(const std::string& l) const { return static_cast<int>(std::count(host.lines.begin(), host.lines.end(), l)); }
};

TEST_F(ProfileTest, DefaultProfilesByKind) {
  MoveState& m = move_state();
  m.jobflags[kFlagCurveType] = kCurveBeziers;
  bezpnt* p = velinit(&m.camvelpath);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(points(p), (std::vector<std::array<float, 2>>{{0, 0}, {1, 1}}));
  // Flat handles at both ends: a slow start and end.
  EXPECT_NEAR(p->cp[2][1], 0.0f, 1e-3f);
  EXPECT_GT(p->cp[2][0], 0.1f);
  EXPECT_NEAR(p->next->cp[0][1], 1.0f, 1e-3f);
  EXPECT_EQ(checkvelpath(p), 0);

  m.jobflags[22] = 1;
  p = velinit(&m.camvelpath);
  EXPECT_EQ(p->mag, 0.05f);
  EXPECT_EQ(p->angle[0], 0.0f);
  EXPECT_NEAR(p->cp[2][1], 0.0f, 1e-6f);  // straight: the cubic is y = 0 slope at the ends
  EXPECT_EQ(checkvelpath(p), 0);
}

TEST_F(ProfileTest, LockedTargetProfileFollowsANewCameraProfile) {
  MoveState& m = move_state();
  velinit(&m.camvelpath);
  m.trgvelpath = m.camvelpath;
  bezpnt* cam = velinit(&m.camvelpath);
  EXPECT_EQ(m.trgvelpath, cam);
  // Renewing the locked target profile leaves the camera's alone.
  bezpnt* trg = velinit(&m.trgvelpath);
  EXPECT_NE(trg, cam);
  EXPECT_EQ(points(cam).size(), 2u);
}

TEST_F(ProfileTest, RecalculatingLockedProfilesKeepsOneSharedList) {
  // A job read with its profile lock on and a target list of its own (as a
  // damaged velocity path makes the reader recalculate both): the lock leaves
  // one list, shared, and the target's own is freed (a leak run shows it).
  MoveState& m = move_state();
  m.jobflags[kFlagCurveType] = kCurveBeziers;
  m.jobflags[kFlagProfileLock] = 1;
  velinit(&m.camvelpath);
  velinit(&m.trgvelpath);
  ASSERT_NE(m.trgvelpath, m.camvelpath);
  for (bezpnt** slot : {&m.camvelpath, &m.trgvelpath}) {
    m.cfbezp = slot;
    EXPECT_EQ(velcalcs(), 0);
    EXPECT_EQ(m.trgvelpath, m.camvelpath);
    EXPECT_EQ(points(m.camvelpath).size(), 2u);
  }
}

class TimeLockTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    make_move({0, 50, 100});
    for (int i = 0; i < 3; ++i) nth(i)->target = 2.0f;
    MoveState& m = move_state();
    m.jobflags[kFlagCurveType] = kCurveBeziers;
    m.curves.path_distance[0] = {0.0f, 3.0f, 4.0f};
    m.recalc = RecalcFlags{};  // the paths are walked
  }
};

TEST_F(TimeLockTest, ReachesEveryTrackingWaypointAtItsTime) {
  MoveState& m = move_state();
  bezpnt* p = timelockv(&m.camvelpath);
  EXPECT_EQ(m.engstatus, 0);
  ASSERT_NE(p, nullptr);
  const auto pts = points(p);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0], (std::array<float, 2>{0, 0}));
  EXPECT_NEAR(pts[1][0], 0.5f, 1e-6f);
  EXPECT_NEAR(pts[1][1], 0.75f, 1e-6f);
  EXPECT_EQ(pts[2], (std::array<float, 2>{1, 1}));
  // The ends' handles are turned flat.
  EXPECT_NEAR(p->cp[2][1], p->cp[1][1], 1e-4f);
}

TEST_F(TimeLockTest, RefusedUntilThePathsAreWalked) {
  MoveState& m = move_state();
  bezpnt* before = velinit(&m.camvelpath);
  struct Case {
    std::int16_t needbez, needwalk;
    std::vector<float> dist;
  };
  for (const Case& c : {Case{1, 0, {0, 3, 4}}, Case{0, 1, {0, 3, 4}}, Case{0, 0, {}}, Case{0, 0, {0, 0, 0}}}) {
    m.recalc.needbez = c.needbez;
    m.recalc.needwalk = c.needwalk;
    m.curves.path_distance[0] = c.dist;
    set_status(0);
    EXPECT_EQ(timelockv(&m.camvelpath), before);
    EXPECT_EQ(m.engstatus, 36);
    EXPECT_EQ(m.camvelpath, before);
  }
  EXPECT_TRUE(host.logged("W:  No movement of rig  \n   Can not timelock !!  "));
  set_status(0);
  EXPECT_EQ(timelockv(&m.horvelpath), nullptr);
  EXPECT_EQ(m.engstatus, 36);
}

TEST_F(TimeLockTest, TimeLockedProfilesKeepALockedTargetShared) {
  MoveState& m = move_state();
  velinit(&m.camvelpath);
  m.trgvelpath = m.camvelpath;
  EXPECT_EQ(timelockprofiles(), 0);
  EXPECT_EQ(m.trgvelpath, m.camvelpath);
  EXPECT_EQ(points(m.camvelpath).size(), 3u);
}

// Timelock, a profile reset and Cam -> Targ each put a new velocity path in
// place of the old: like a dragged knot, it goes to the controller with the
// next run even when the move is already there, and the run is checked again.
TEST_F(TimeLockTest, ARebuiltOrCopiedProfileIsDownloadedAgain) {
  MoveState& m = move_state();
  m.curves.path_distance[1] = m.curves.path_distance[0];
  velinit(&m.camvelpath);
  velinit(&m.trgvelpath);
  struct Entry {
    const char* name;
    std::uint16_t (*run)();
  };
  for (const Entry& e : {Entry{"timelockprofiles", timelockprofiles}, Entry{"velcalcs", velcalcs},
                         Entry{"velcopy", velcopy}}) {
    m.recalc = RecalcFlags{};
    m.cfbezp = &m.camvelpath;
    job_state().move_downloaded = 1;
    ASSERT_EQ(e.run(), 0) << e.name;
    EXPECT_EQ(m.recalc.needlimchk, 1) << e.name;
    ASSERT_EQ(precalc(), 0) << e.name;
    EXPECT_EQ(job_state().move_downloaded, 0) << e.name << ": the controller would keep the old profile";
  }
}

TEST_F(ProfileTest, VelcalcsMendsTheLockFlagOnce) {
  MoveState& m = move_state();
  velinit(&m.camvelpath);
  m.trgvelpath = m.camvelpath;
  m.jobflags[kFlagProfileLock] = 0;
  m.cfbezp = &m.camvelpath;
  EXPECT_EQ(velcalcs(), 0);
  EXPECT_EQ(m.jobflags[kFlagProfileLock], 1);
  EXPECT_EQ(m.trgvelpath, m.camvelpath);
  EXPECT_EQ(velcalcs(), 0);
  int out_of_sync = 0;
  for (const auto& l : host.lines) out_of_sync += l.rfind("Profile locked flag out of sync", 0) == 0 ? 1 : 0;
  EXPECT_EQ(out_of_sync, 1);
}

TEST_F(ProfileTest, CheckRejectsTimeRunningBackwardsOrOutOfRange) {
  MoveState& m = move_state();
  bezpnt* p = velinit(&m.camvelpath);
  ASSERT_EQ(checkvelpath(p), 0);
  // An out-handle pulled back behind the start: time runs backwards.
  p->cp[2] = {-0.4f, 0.1f, 0.0f};
  EXPECT_EQ(checkvelpath(p), 36);
  // A profile far wider than the move is sampled in bounded steps and refused.
  p->cp[2] = {0.3f, 0.0f, 0.0f};
  p->next->cp[1][0] = 1e30f;
  EXPECT_EQ(checkvelpath(p), 36);
  p->next->cp[1][0] = std::nanf("");
  EXPECT_EQ(checkvelpath(p), 36);
}

TEST_F(ProfileTest, CubicCheckSeesOvershootThroughTheClamp) {
  MoveState& m = move_state();
  m.jobflags[22] = 1;
  m.bezkind = 2;
  bezpnt* p = velinit(&m.camvelpath);
  ASSERT_EQ(checkvelpath(p), 0);
  EXPECT_NEAR(pathtime(0.5, p, 1), 0.5, 1e-6);
  // Steep end slopes make the cubic leave 0..1 inside the move.
  p->angle[0] = p->next->angle[0] = 1.5f;
  EXPECT_EQ(checkvelpath(p), 36);
  EXPECT_TRUE(host.logged("Z: Bad profile is Camera\n"));
  EXPECT_GE(pathtime(0.9, p, 1), 0.0);
  EXPECT_LE(pathtime(0.9, p, 1), 1.0);
}

// With no velocity path selected for editing (a 3D path or none), the check
// before a run still makes the segment cubics a cubic profile runs on: the
// move must not stay at its start.
TEST_F(ProfileTest, ACubicProfileRunsWhicheverPathIsSelected) {
  MoveState& m = move_state();
  m.jobflags[22] = 1;
  for (const std::int16_t selected : {std::int16_t{0}, std::int16_t{2}}) {
    SCOPED_TRACE(selected);
    m.bezkind = selected;
    bezpnt* p = velinit(&m.camvelpath);
    ASSERT_EQ(checkvelpath(p), 0);
    EXPECT_NEAR(pathtime(0.5, p, 1), 0.5, 1e-6);
    EXPECT_NEAR(pathtime(0.25, p, 1), 0.15625, 1e-6);  // 3 s^2 - 2 s^3: eases in
    EXPECT_NEAR(pathtime(1.0, p, 1), 1.0, 1e-6);
    // Overshoot is refused whichever path is selected.
    p->angle[0] = p->next->angle[0] = 1.5f;
    EXPECT_EQ(checkvelpath(p), 36);
  }
}

TEST_F(ProfileTest, FairingProfileWithoutDefaultsStartsAndEndsAtSpeed) {
  MoveState& m = move_state();
  m.jobflags[22] = 2;
  m.jobflags[kFlagCurveType] = kCurveBeziers;
  // A camera path with a hold at its middle point.
  bezpnt* path = nullptr;
  bezpnt* last = nullptr;
  const float times[3] = {0.0f, 0.4f, 0.6f};
  const float lens[3] = {0.0f, 5.0f, 9.0f};
  for (int i = 0; i < 3; ++i) {
    bezpnt* b = bezpnt_new().release();
    b->ntime = times[i];
    b->pathlen = lens[i];
    b->hold = i == 1 ? 1 : 0;
    b->prev = last;
    if (last != nullptr) last->next = b;
    if (path == nullptr) path = b;
    last = b;
  }
  m.cambez = path;
  bezpnt* p = velinit(&m.camvelpath);
  ASSERT_NE(p, nullptr);
  const auto pts = points(p);
  EXPECT_EQ(pts.front()[1], 0.5f);
  EXPECT_EQ(pts.back()[1], 0.5f);
  // The hold rests: the span into it eases down over 30 % and the span out
  // of it eases up over 30 %.
  bool rest_at_hold = false;
  for (const bezpnt* q = p; q != nullptr; q = q->next) {
    if (q->hold != 0) rest_at_hold = q->cp[1][1] == 0.0f && std::fabs(q->cp[1][0] - 0.4f) < 1e-6f;
  }
  EXPECT_TRUE(rest_at_hold);
  std::vector<float> xs;
  for (const auto& pt : pts) xs.push_back(pt[0]);
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  EXPECT_NEAR(xs[1], 0.28f, 1e-5f);  // 0.4 - 30 % of the first span
  EXPECT_EQ(checkvelpath(p), 0);
  // The check scales the spans the run integrates (no velocity path is
  // selected here): the camera moves and reaches the end.
  EXPECT_GT(pathtime(0.3, p, 2), 0.0);
  EXPECT_NEAR(pathtime(1.0, p, 2), 1.0, 1e-6);
}

TEST(ProfileCubic, HermiteOfASegmentMatchesItsEndsAndSlopes) {
  const float seg[8] = {0.0f, 1.0f, 0.5f, 2.0f, 1.5f, 2.0f, 2.0f, 3.0f};
  float c[4];
  hermcoef2d(seg, c);
  auto y = [&](float x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; };
  EXPECT_FLOAT_EQ(y(0.0f), 1.0f);
  EXPECT_NEAR(y(2.0f), 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(c[1], 2.0f);
  const float vertical[8] = {0, 0, 0, 1, 1, 1, 1, 1};
  hermcoef2d(vertical, c);
  EXPECT_EQ(c[1], 0.0f);  // a handle straight up has no slope to give
}

}  // namespace
}  // namespace tavix::engine
