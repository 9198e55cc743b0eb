// The part run's history of ranges and its "<->" and history choices.

#include "operator/runcontrol/part_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/jobs/job_state.h"

namespace tavix::runcontrol {
namespace {

// Checks the history rules and the range choices on the shared run state, with no dialog open and
// no run started. Each test starts from a cleared part run state and job record, since both are
// global and would otherwise carry over from the test before.
class PartRunHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_part_run_state();
    jobs::reset_job_state();
  }
  void TearDown() override { reset_part_run_state(); }
  static std::vector<std::string> texts() {
    std::vector<std::string> t;
    for (const PartRunEntry& e : part_run_state().history) t.push_back(e.text);
    return t;
  }
};

TEST_F(PartRunHistory, ARangeRunAgainMovesUpAndAnEleventhDropsTheOldest) {
  remember_part_run(20.0f, 60.0f);
  remember_part_run(0.0f, 10.7f);  // frames are shown whole
  // The repeat matches by its whole frames, so it moves to the front and the list stays at two.
  remember_part_run(20.0f, 60.0f);
  EXPECT_EQ(texts(), (std::vector<std::string>{"From 20 to 60", "From 0 to 10"}));
  // Eight new ranges, 100 to 50 up to 800 to 50, bring the two entries to exactly ten, so nothing
  // is dropped yet.
  for (int i = 1; i <= 8; ++i) remember_part_run(100.0f * static_cast<float>(i), 50.0f);
  ASSERT_EQ(part_run_state().history.size(), 10u);
  EXPECT_EQ(texts().front(), "From 800 to 50");
  EXPECT_EQ(texts().back(), "From 0 to 10");
  remember_part_run(-5.0f, 5.0f);
  ASSERT_EQ(part_run_state().history.size(), 10u);
  EXPECT_EQ(texts().front(), "From -5 to 5");
  EXPECT_EQ(texts().back(), "From 20 to 60") << "the oldest went";
}

TEST_F(PartRunHistory, SwapAndAHistoryChoiceSetTheRange) {
  PartRunState& s = part_run_state();
  s.part_from = 100.0f;
  s.part_to = 50.0f;
  swap_part_run_range();
  EXPECT_EQ(s.part_from, 50.0f);
  EXPECT_EQ(s.part_to, 100.0f);
  remember_part_run(20.0f, 60.0f);
  remember_part_run(30.0f, 40.0f);
  // Index 1 is the older of the two ranges.
  select_part_run_history(1);
  EXPECT_EQ(s.part_from, 20.0f);
  EXPECT_EQ(s.part_to, 60.0f);
  const jobs::JobRecord& job = jobs::job_state().job;
  EXPECT_EQ(job.f32(jobs::jobf::kRunStart), 20.0f);
  EXPECT_EQ(job.f32(jobs::jobf::kLastPartEnd), 60.0f);
  select_part_run_history(5);  // no such entry: nothing changes
  EXPECT_EQ(s.part_from, 20.0f);
}

}  // namespace
}  // namespace tavix::runcontrol
