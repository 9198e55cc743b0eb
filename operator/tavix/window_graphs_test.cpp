// The axis graphs in the real window of the operator program, driven from
// outside with real keys: F11 builds and shows the graph window in the main
// display area, F10 goes back to the numeric editor, and neither leaves a
// display switch unbuilt.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using tavix::testing::read_file;
using tavix::testing::wait_until;

class WindowGraphs : public tavix::testing::ProgramWindowTest<> {
 protected:
  std::string out_log() { return read_file(home_ / "TavixOut.txt"); }
  bool logged(const std::string& text) {
    return wait_until([&] { return out_log().find(text) != std::string::npos; }, std::chrono::seconds(20));
  }
};

TEST_F(WindowGraphs, F11ShowsTheAxisGraphsAndF10TheEditorAgain) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  x_.focus(main_);
  x_.key("F11");
  EXPECT_TRUE(logged("Create and init the graphics display with menu bar etc")) << context();
  EXPECT_TRUE(logged("Now allocate the plots")) << context();
  EXPECT_TRUE(logged("All done")) << context();
  // The move passed its check and the plots went up.
  EXPECT_TRUE(logged("Show plot is 0")) << context();
  x_.focus(main_);
  x_.key("F10");
  x_.focus(main_);
  x_.key("F11");
  const std::string log = out_log();
  EXPECT_EQ(log.find("switch_display is not part of this build"), std::string::npos) << log;
  EXPECT_EQ(log.find("You cannot switch to a graphics display"), std::string::npos) << log;
  EXPECT_EQ(log.find("Display 1 is not part of this build"), std::string::npos) << log;
}

// The top bar's "Display Axes" button opens the "Graph Axes" dialog; a "No"
// for the first axis and Apply take one graph away.
TEST_F(WindowGraphs, DisplayAxesChoosesTheGraphsShown) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  x_.focus(main_);
  x_.key("F11");
  ASSERT_TRUE(logged("Show plot is 0")) << context();
  const std::string before = out_log();
  const std::size_t at = before.rfind("Axis Graphs plots is ");
  ASSERT_NE(at, std::string::npos) << before;
  const int shown = std::stoi(before.substr(at + 21));
  ASSERT_GE(shown, 2);
  x_.click(624, 34);  // "Display Axes", in the graph window's top bar
  const std::string dialog = x_.window("^Graph Axes$");
  ASSERT_FALSE(dialog.empty()) << context();
  // Rows of 24 pixels: the title, the buttons, then one Yes/No row per axis
  // from two and a half rows down.
  x_.click_in(dialog, 301, 72);  // the first axis: "No"
  x_.click_in(dialog, 108, 36);  // "Apply"
  EXPECT_TRUE(logged("Axis Graphs plots is " + std::to_string(shown - 1) + ",")) << context();
}

}  // namespace
