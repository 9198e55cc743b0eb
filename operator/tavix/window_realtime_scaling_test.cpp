// The real-time scaling page and the go-to extent pages in the real operator
// program on either road, opened by real keys: with "RTScaling" on,
// "SFX > Real Time Scaling Setup..." opens its page (menu 2904) once, and
// its 250 ms refresh asks the controller without an error window; "Goto >
// Preroll Extent" and "Postroll Extent" open on the job just opened.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/jobs/job_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowRealTimeScaling : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // The demo job is written by this process: from a fresh job state and
  // fresh settings (the job flags among them), whatever an earlier test
  // left; all are put back.
  void SetUp() override {
    saved_job_ = jobs::job_state();
    saved_settings_ = storage::main_settings();
    saved_state_ = storage::settings_state();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    ASSERT_NO_FATAL_FAILURE(prepare_home("*RTScaling: TRUE\n"));
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    jobs::job_state() = saved_job_;
    storage::main_settings() = saved_settings_;
    storage::settings_state() = saved_state_;
  }
  jobs::JobState saved_job_;
  storage::MainSettings saved_settings_;
  storage::SettingsState saved_state_;

  // SFX: its last item.
  std::string open_page(seconds limit) {
    const std::vector<std::string> open = x_.windows("^Real Time Scale Setup$");
    x_.focus(main_);
    x_.key("alt+x");
    x_.key("Up");
    x_.key("Return");
    return x_.window("^Real Time Scale Setup$", open, limit);
  }
};

TEST_P(WindowRealTimeScaling, TheSfxMenuOpensThePageOnce) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::size_t errors = x_.windows("^Error$").size();
  ASSERT_FALSE(open_page(seconds(30)).empty()) << context();
  EXPECT_TRUE(open_page(seconds(3)).empty()) << "brought forward, not opened again";
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Real Time Scale Setup$").size() == 1u; }, seconds(10)))
      << context();
  EXPECT_EQ(x_.windows("^Error$").size(), errors) << context();
}

// The Goto menu's extent pages on a job just opened (never run, so its
// length comes from the move's preparation): each opens, the second in
// place of the first, and nothing is refused.
TEST_P(WindowRealTimeScaling, TheGotoMenuOpensTheExtentPagesOfAJobJustOpened) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  const std::size_t errors = x_.windows("^Error$").size();
  // Below "Goto Position" (the greyed "Goto Closest" passed over): Frame,
  // Home, Select to Home, Shuttle Camera, Goto Data, Stored Positions,
  // Preroll Extent, Postroll Extent.
  const auto open_goto = [&](int downs, const std::string& title) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("alt+g");
    for (int i = 0; i < downs; ++i) x_.key("Down");
    x_.key("Return");
    return x_.window(title, open, seconds(30));
  };
  ASSERT_FALSE(open_goto(7, "^Goto Preroll Extent$").empty()) << context();
  ASSERT_FALSE(open_goto(8, "^Goto Postroll Extent$").empty()) << context();
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Goto Preroll Extent$").empty(); }, seconds(10)))
      << context();
  EXPECT_EQ(x_.windows("^Error$").size(), errors) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowRealTimeScaling, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
