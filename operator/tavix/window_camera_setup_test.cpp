// The camera setup pages in the real operator program, opened from the
// Setups menu with real keys on either road: each opens once, and start-up
// with both cameras configured, or with a fresh home's camera axis, shows no
// error.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/camera_motor_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowCameraSetup : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*CamInternal: TRUE\n*CamExternal: TRUE\n"));
    ASSERT_NO_FATAL_FAILURE(testing::give_camera_motor());
  }

  // Setups > the `downs`-th command below "Lens Setup" (the first is "HHBox
  // Setup...", the lens tools being greyed); the new window titled
  // `title`, if one came.
  std::string open_page(int downs, const std::string& title, seconds limit) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("l");
    x_.key("Left");
    for (int i = 0; i < downs; ++i) x_.key("Down");
    x_.key("Return");
    return x_.window(title, open, limit);
  }
};

TEST_P(WindowCameraSetup, EachCameraPageOpensOnceFromTheSetupsMenu) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  struct Page {
    int downs;
    const char* title;
  };
  for (const Page& p : {Page{2, "^Camera as Axis Setup$"}, Page{3, "^External Camera Setup$"},
                        Page{4, "^Camera Format Setup$"}}) {
    ASSERT_FALSE(open_page(p.downs, p.title, seconds(30)).empty()) << p.title << context();
    EXPECT_TRUE(open_page(p.downs, p.title, seconds(3)).empty()) << p.title;
    // The page may be raised again while the menu closes: one window once it settles.
    EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows(p.title).size() == 1u; }, seconds(10)))
        << p.title << context();
  }
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowCameraSetup, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

// A fresh home with the camera as an axis, its camera axis record as the
// fresh settings wrote it: the controller takes that record at start, so
// the start says nothing of the camera axis or of a safety limit of 0.
class WindowFreshCameraAxis : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*CamInternal: TRUE\n")); }
};

TEST_P(WindowFreshCameraAxis, StartsWithoutAWordOfTheCameraAxis) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::string text = log();
  EXPECT_EQ(text.find("Camera axis setup was not downloaded"), std::string::npos) << context();
  EXPECT_EQ(text.find("has been set to 0"), std::string::npos) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowFreshCameraAxis, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
