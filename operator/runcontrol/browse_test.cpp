#include "operator/runcontrol/browse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/jobs/job_state.h"
#include "operator/runcontrol/run_calls.h"

namespace tavix::runcontrol {
namespace {

// The browse buttons against a controller that records what it is sent:
// idle until a browse is armed, browsing after.
class BrowseButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    jobs::reset_job_state();
    reset_run_calls();
    reset_browse_buttons();
    RunCalls& c = run_calls();
    c.run_state = [this](int* state) {
      *state = state_;
      return 0;
    };
    c.ctl_stop = [this] {
      sent.emplace_back("stop");
      state_ = 0;
      return 0;
    };
    c.prepjob = [](int) { return 0; };
    c.browsejob = [this] {
      state_ = 40;  // browsing
      return 0;
    };
    c.browse_code = [this](int code) {
      sent.push_back("code " + std::to_string(code));
      return 0;
    };
    c.stop_live_control = [] {};
    c.start_status_timer = [] {};
    c.pause_ms = [](int) {};
  }
  void TearDown() override {
    reset_browse_buttons();
    reset_run_calls();
    jobs::reset_job_state();
  }
  int state_ = 0;
  std::vector<std::string> sent;
};

// The box's browse button is a holder as the window's are: pressed, the
// browse is armed and jogged; held, the hold check finds its holder; let go,
// the browse stops.
TEST_F(BrowseButtons, TheBoxsBrowseButtonBrowsesWhileHeldAndStopsOnRelease) {
  browse_by_box(2);
  EXPECT_EQ(sent, (std::vector<std::string>{"stop", "code 2"}));
  EXPECT_EQ(browse_code_held(), 2);
  EXPECT_TRUE(browse_button_holding()) << "the box's button holds the browse";
  sent.clear();
  browse_by_box(0);
  EXPECT_EQ(sent, (std::vector<std::string>{"code 0", "stop"}));
  EXPECT_EQ(browse_code_held(), 0);
  EXPECT_FALSE(browse_button_holding());
}

}  // namespace
}  // namespace tavix::runcontrol
