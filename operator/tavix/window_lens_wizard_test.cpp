// The lens calibration wizard in the real operator program: Setups > Lens
// Wizard... (menu command 418) opens it at its first step, modal, on either
// road; its close box cancels it and the menu opens it again.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowLensWizard : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // The menu entry is for developers.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*Developer: TRUE\n")); }
};

TEST_P(WindowLensWizard, MenuCommand418OpensTheWizardAtItsFirstStep) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::string title = "^Lens Calibration Wizard \\(Step 1\\)$";
  const std::vector<std::string> open = x_.windows(title);
  x_.focus(main_);
  x_.key("alt+s");
  x_.key("w");
  std::string wizard = x_.window(title, open, seconds(30));
  ASSERT_FALSE(wizard.empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  // Its close box cancels it, and the main window takes the menu again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(x_.close_window(wizard));
    EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows(title).empty(); }, seconds(30))) << context();
    EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
    if (round == 1) break;
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("w");
    wizard = x_.window(title, {}, seconds(30));
    ASSERT_FALSE(wizard.empty()) << context();
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowLensWizard, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
