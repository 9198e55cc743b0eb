#include "operator/jobs/undo_snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_test_support.h"
#include "operator/moveengine/bezier_paths.h"

namespace tavix::jobs {
namespace {

using test::Shown;

class UndoTest : public ::testing::Test {
 protected:
  static constexpr int kAxes = 4;
  void SetUp() override {
    test::fresh_state(kAxes, &shown);
    reset_undo_state();
    job_state().hooks.status_text = [this](const std::string& t) { status.push_back(t); };
    job_state().mimic_flags.assign(kAxes, 0);
    job_state().mimic_flags[2] = 3;
    engine::MoveState& m = engine::move_state();
    for (float t : {0.0f, 50.0f, 100.0f}) {
      ASSERT_EQ(engine::addwayp(), 0);
      m.cwayp->time = t;
      for (int a = 0; a < kAxes; ++a) m.cwayp->pos[a] = t / 10.0f + static_cast<float>(a);
    }
    m.curves.mimic[2] = root::cseg_new(0.0f, 1.0f, 1.0f, 2.0f, 3.0f, 4.0f);
    m.scaling.scalevec[4][7] = 2.0f;
    // The settings as a job read leaves them (trigger durations and axis
    // records as the reader tidies them): one snapshot there and back.
    save_undo(8);
    ASSERT_TRUE(undo_last());
    reset_undo_state();
    status.clear();
  }
  void TearDown() override {
    reset_undo_state();
    engine::reset_move_state();
  }
  // The job as a file: what a store would write.
  static std::vector<std::uint8_t> job_file() { return encode_job(gather_job_image(false), kFormat541, test::kWritten); }
  // Where two job files part (their size when they do not).
  static std::size_t differ(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return std::min(a.size(), b.size());
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
  }

  Shown shown;
  std::vector<std::string> status;
};

TEST_F(UndoTest, UndoAndRedoPutBackEveryPartOfTheJob) {
  const auto before = job_file();
  save_undo(26);  // "Smooth Mimic"
  EXPECT_EQ(status.back(), "UNDO: Smooth Mimic");
  engine::MoveState& m = engine::move_state();
  m.curves.mimic[2]->coef[0] = 99.0f;
  m.firstwayp->next->pos[1] = -7.0f;
  m.scaling.scalevec[4][7] = 5.0f;
  const auto after = job_file();
  ASSERT_NE(after, before);

  ASSERT_TRUE(undo_last());
  EXPECT_EQ(differ(job_file(), before), before.size());
  EXPECT_EQ(m.curves.mimic[2]->coef[0], 1.0f);
  EXPECT_EQ(status.back(), "UNDO: Nothing to");
  EXPECT_EQ(redo_names(), std::vector<std::string>{"Smooth Mimic"});

  ASSERT_TRUE(redo_last());
  EXPECT_EQ(differ(job_file(), after), after.size());
  EXPECT_EQ(status.back(), "UNDO: Smooth Mimic");
  // Nothing left to redo; an empty undo list says so.
  EXPECT_FALSE(redo_last());
  ASSERT_TRUE(undo_last());
  EXPECT_FALSE(undo_last());
  EXPECT_EQ(status.back(), "UNDO: Nothing to");
}

// After a store the job is unmodified; an undo and a redo each change the
// move, so each marks it modified again (the title's "*").
TEST_F(UndoTest, UndoAndRedoEachMarkTheJobModified) {
  save_undo(8);
  engine::move_state().firstwayp->pos[0] = 42.0f;
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    clear_job_modified();
    ASSERT_FALSE(job_state().modified);
    ASSERT_TRUE(undo ? undo_last() : redo_last());
    EXPECT_TRUE(job_state().modified);
  }
  // Nothing to undo changes nothing and marks nothing.
  clear_job_modified();
  ASSERT_TRUE(undo_last());
  clear_job_modified();
  EXPECT_FALSE(undo_last());
  EXPECT_FALSE(job_state().modified);
}

TEST_F(UndoTest, ListsKeepOneFewerThanTheDepthAndANewDepthKeepsTheNewest) {
  for (int k = 0; k < 15; ++k) save_undo(1 + k % 4);
  EXPECT_EQ(undo_state().undo.size(), 14u);
  EXPECT_EQ(undo_state().undo.front().action, 1 + 1 % 4);  // the first was dropped
  set_undo_depth(5);
  ASSERT_EQ(undo_state().undo.size(), 5u);
  EXPECT_EQ(undo_state().undo.back().action, 1 + 14 % 4);
  save_undo(8);
  EXPECT_EQ(undo_state().undo.size(), 4u);
  set_undo_depth(30);
  EXPECT_EQ(undo_state().undo.size(), 4u);
}

TEST_F(UndoTest, AnUnnamedActionShowsNoStatusAndUndoOffRecordsNothing) {
  save_undo(5);
  EXPECT_TRUE(status.empty());
  EXPECT_EQ(undo_state().undo.size(), 1u);
  undo_state().enabled = false;
  save_undo(8);
  EXPECT_EQ(undo_state().undo.size(), 1u);
  EXPECT_FALSE(undo_last());
  EXPECT_EQ(engine::move_state().nwayp, 3);
}

TEST_F(UndoTest, ADamagedSnapshotIsRefusedAndKept) {
  save_undo(8);
  const auto present = job_file();
  // The stamp after the header is the first thing a read checks.
  std::vector<std::uint8_t>& snap = undo_state().undo.back().snapshot;
  snap[kHeaderBytes + 2] ^= 0xFF;
  EXPECT_FALSE(undo_last());
  EXPECT_TRUE(shown.has("E Undo data corrupted.\n Data read aborted. - Sorry :-(\n"));
  EXPECT_EQ(undo_state().undo.size(), 1u);
  EXPECT_TRUE(undo_state().redo.empty());
  EXPECT_EQ(job_file(), present);
}

}  // namespace
}  // namespace tavix::jobs
