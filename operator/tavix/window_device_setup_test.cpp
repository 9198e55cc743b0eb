// The board link diagnostics, the serial devices page and the stereo page in
// the real operator program, opened from their menus with real keys on
// either road.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowDeviceSetup : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  std::string open_from_menu(const std::vector<std::string>& keys, const std::string& title) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    for (const std::string& k : keys) x_.key(k);
    return x_.window(title, open, seconds(30));
  }
};

// The item has no mnemonic: it is reached from the menu's foot, past the
// two network reboots and the two network resets. Opening it again makes no
// second window.
TEST_P(WindowDeviceSetup, TheSetupsMenuOpensTheBoardLinkDiagnostics) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::vector<std::string> keys{"alt+s", "Up", "Up", "Up", "Up", "Up", "Return"};
  ASSERT_FALSE(open_from_menu(keys, "^Diagnose Axis Board Communication$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  x_.focus(main_);
  for (const std::string& k : keys) x_.key(k);
  EXPECT_EQ(x_.windows("^Diagnose Axis Board Communication$").size(), 1u) << context();

  // Serial Devices Setup: the seventh command above "Default Setups".
  const std::vector<std::string> serial{"alt+s", "d", "Left", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return"};
  ASSERT_FALSE(open_from_menu(serial, "^External Devices Setup$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

// SFX > Stereoscopic Effects (the item under Film Effects) opens the stereo
// page once.
TEST_P(WindowDeviceSetup, TheSfxMenuOpensTheStereoPage) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::vector<std::string> keys{"alt+x", "Down", "Return"};
  ASSERT_FALSE(open_from_menu(keys, "^Stereo Setup$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  x_.focus(main_);
  for (const std::string& k : keys) x_.key(k);
  EXPECT_EQ(x_.windows("^Stereo Setup$").size(), 1u) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowDeviceSetup, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
