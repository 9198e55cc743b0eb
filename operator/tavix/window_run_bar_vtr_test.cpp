// The run-control bar of the real program with VTRs configured: the VTR
// panel stands at the bar's left edge and the run buttons right of it, so a
// mouse click on "FWD RUN" arms and shoots the demo move through the core
// built into the program, and the panel's own buttons answer their clicks.
// Checked from outside: the run states in the program's log and the windows
// it opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using std::chrono::seconds;
using namespace tavix::testing::run_state;

// Where the bar puts its cells on the 1280 x 1024 demo screen with the VTR
// panel (no camera): "FWD RUN" (then GOTO and SHOOT in the same cell) in the
// first column right of the panel, the panel's "Play" at the left of its
// lower row.
constexpr int kFwdRunX = 771;
constexpr int kFwdRunY = 818;
constexpr int kPlayX = 54;
constexpr int kPlayY = 854;

class WindowRunBarVtr : public tavix::testing::ProgramWindowTest<> {
 protected:
  bool reached(int state, std::size_t from) const {
    const std::vector<int> s = states();
    return s.size() > from && std::find(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), state) != s.end();
  }
};

TEST_F(WindowRunBarVtr, FwdRunIsClickedBesideTheVtrPanelAndThePanelAnswers) {
  // The run monitor logs every run state at this level.
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*VTRs: 1\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));

  // FWD RUN arms the move (the rig taken to its start first when it is not
  // there); the same cell then shoots it to the end.
  const std::size_t from = states().size();
  x_.click(kFwdRunX, kFwdRunY);
  ASSERT_TRUE(
      tavix::testing::wait_until([&] { return reached(kReadyToGoto, from) || reached(kReadyToShoot, from); },
                                 seconds(30)))
      << tavix::testing::states_text(states()) << "\n" << context();
  if (!reached(kReadyToShoot, from)) {
    x_.click(kFwdRunX, kFwdRunY);
    ASSERT_TRUE(tavix::testing::wait_until([&] { return reached(kReadyToShoot, from); }, seconds(30))) << context();
  }
  x_.click(kFwdRunX, kFwdRunY);
  ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kShooting, from, true))
      << tavix::testing::states_text(states()) << "\n" << context();

  // The panel's "Play" with the VTR off tells the operator so.
  const std::vector<std::string> open = x_.windows(".");
  x_.click(kPlayX, kPlayY);
  EXPECT_FALSE(x_.window("^Information$", open, seconds(20)).empty()) << context();
}

}  // namespace
