// The safety and miscellaneous pages in the real operator program on either
// road, opened from the Setups menu with real keys: "Axis Safety Setup",
// "Inspect Axis Limits" (whose timer reads the controller's axis state and
// logs it) and "Miscellaneous Setup", each once.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowSafetyPages : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  // Setups > the `ups`-th command above "Default Setups"; the new window
  // titled `title`, if one came.
  std::string open_page(int ups, const std::string& title, seconds limit) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("d");
    x_.key("Left");
    for (int i = 0; i < ups; ++i) x_.key("Up");
    x_.key("Return");
    return x_.window(title, open, limit);
  }
};

TEST_P(WindowSafetyPages, EachPageOpensOnceFromTheSetupsMenu) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  // Above "Default Setups": the setups zip items, then these pages; the
  // serial devices item (6) sits between the limits and the miscellaneous page.
  struct Page {
    int ups;
    const char* title;
  };
  for (const Page& p : {Page{4, "^Axis Safety Setup$"}, Page{5, "^Inspect Axis Limits$"}, Page{7, "^Miscellaneous Setup$"}}) {
    ASSERT_FALSE(open_page(p.ups, p.title, seconds(30)).empty()) << p.title << context();
    EXPECT_TRUE(open_page(p.ups, p.title, seconds(3)).empty()) << p.title;
    EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows(p.title).size() == 1u; }, seconds(10)))
        << p.title << context();
  }
  // Timer 6 asked the controller for the shown axis's inputs and showed them.
  EXPECT_TRUE(tavix::testing::wait_until([&] { return log().find("Limits - ") != std::string::npos; }, seconds(20)))
      << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowSafetyPages, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
