// Every window the main menu opens, opened in the real operator program by
// its command (TAVIX_FIT_CHECK): on a virtual X screen and offscreen, at the
// desktop's 96 dpi and at 120 dpi, on a 1600 x 1200 and a 1024 x 768 screen.
// Each text fits its control in the control's font, no two controls
// overlap, every button is inside its window and every window on the
// screen; a menu item that opens a window without its row in the window
// list (operator/shell/window_list.cpp) fails too, and so does a row whose
// window does not open with the row's title.
// On a 1024 x 768 screen a window taller or wider than the screen opens at
// the largest size that fits and its client area scrolls (its buttons count
// as inside it when they are inside that area); so does a display of the
// main window that its area cannot hold. At 120 dpi that screen is the
// hardest case: on X the toolkit's 1.25 scaling leaves a screen of 819 x 614
// for the desktop's font.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

using std::chrono::seconds;
using tavix::testing::read_file;
using tavix::testing::wait_until;
using tavix::testing::write_file;

struct FitCase {
  bool offscreen;
  int dpi;
  int width, height;
};

std::string case_name(const ::testing::TestParamInfo<FitCase>& info) {
  const FitCase& c = info.param;
  return std::string(c.offscreen ? "Offscreen" : "Xvfb") + std::to_string(c.dpi) + "Dpi" + std::to_string(c.width) +
         "x" + std::to_string(c.height);
}

// Every option that brings a window of its own into the menus.
constexpr const char* kEveryWindow =
    "*Debug: 0\n*Developer: TRUE\n*TargetTracking: TRUE\n*KineModel: HEAD\n*CamInternal: TRUE\n"
    "*CamExternal: TRUE\n*Stereo: TRUE\n*RTScaling: TRUE\n*Drovane: TRUE\n*FrameOut: TRUE\n*VTRs: 1\n"
    "*DigicamControl: TRUE\n*WaypointIcons: TRUE\n*SpinRig: 1\n";

class WindowFit : public ::testing::TestWithParam<FitCase> {
 protected:
  static std::string screen_of(const FitCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "x24";
  }
  // Before the home's folder: its state put back before it is made and after the test.
  tavix::testing::FreshHomeState fresh_home_state_;
  tavix::testing::XSession x_{screen_of(GetParam())};
  tavix::testing::TempDir dir_;
};

TEST_P(WindowFit, EveryWindowsTextsFitAndNothingOverlaps) {
  const FitCase& c = GetParam();
  ASSERT_TRUE(x_.ok()) << "no virtual X server (Xvfb)";
  const auto home = dir_.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home, tavix::demo::DemoAxes::Simulated), "");
  ASSERT_EQ(tavix::demo::prepare_demo_job(home, tavix::demo::DemoAxes::Simulated), "");
  write_file(home / "Tavix.ini", read_file(home / "Tavix.ini") + kEveryWindow);
  const auto report = dir_.path() / "fit.txt";
  std::vector<std::string> env{"TAVIX_FIT_CHECK=" + report.string(), "TAVIX_BOX_ANSWERS="};
  if (c.offscreen) {
    const auto config = dir_.path() / "screen.json";
    write_file(config, "{\"screens\": [{\"name\": \"Fit\", \"x\": 0, \"y\": 0, \"width\": " + std::to_string(c.width) +
                           ", \"height\": " + std::to_string(c.height) +
                           ", \"logicalDpi\": " + std::to_string(c.dpi) + ", \"dpr\": 1}]}\n");
    env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + config.string());
    env.push_back("QT_ENABLE_HIGHDPI_SCALING=0");
  } else {
    env.push_back("QT_FONT_DPI=" + std::to_string(c.dpi));
  }
  ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, {"N"}, home, env));
  ASSERT_TRUE(wait_until([&] { return read_file(report).find("\nEND ") != std::string::npos ||
                                      read_file(report).rfind("END ", 0) == 0; },
                         seconds(300)))
      << read_file(report) << read_file(home / "TavixOut.txt");
  const std::string text = read_file(report);
  std::string faults;
  int opened = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("OPENED ", 0) == 0) ++opened;
    else if (line.rfind("UNSEEN ", 0) == 0) continue;  // a box answered without a screen
    else if (line.rfind("END ", 0) != 0 && !line.empty()) faults += line + "\n";
  }
  EXPECT_TRUE(faults.empty()) << faults;
  EXPECT_GT(opened, 0) << text;
}

INSTANTIATE_TEST_SUITE_P(LargeScreens, WindowFit,
                         ::testing::Values(FitCase{false, 96, 1600, 1200}, FitCase{false, 120, 1600, 1200},
                                           FitCase{true, 96, 1600, 1200}, FitCase{true, 120, 1600, 1200}),
                         case_name);
INSTANTIATE_TEST_SUITE_P(SmallScreens, WindowFit,
                         ::testing::Values(FitCase{false, 96, 1024, 768}, FitCase{true, 96, 1024, 768}), case_name);
INSTANTIATE_TEST_SUITE_P(SmallScreensLargeFont, WindowFit,
                         ::testing::Values(FitCase{false, 120, 1024, 768}, FitCase{true, 120, 1024, 768}),
                         case_name);

}  // namespace
