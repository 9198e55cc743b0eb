// The Move Effects commands in the real window of the operator program on
// its built-in core, chosen with real keys on the real menu: "Flip Move",
// answered Yes, reverses the demo job end for end, and Ctrl+Z brings it back
// as it was. Checked as the job "Temp Save" writes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using tavix::testing::wait_until;

// The menu bar's "Temp Save": the job written to jobs/temp.job.
constexpr int kTempSaveX = 862, kMenuY = 11;

class WindowTransforms : public tavix::testing::ProgramWindowTest<> {
 protected:
  tavix::testing::SavedJob stored() {
    const fs::path temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    fs::remove(temp, ec);
    x_.focus(main_);
    x_.click(kTempSaveX, kMenuY);
    EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 256; }, seconds(20))) << context();
    return tavix::testing::read_saved_job(temp);
  }
  // Move Effects (the menu before "SFX"), its `item`th entry, answered Yes.
  void move_effect(int item) {
    x_.focus(main_);
    const std::vector<std::string> open = x_.windows(".");
    x_.key("alt+x");
    x_.key("Left");
    for (int i = 0; i < item; ++i) x_.key("Down");
    x_.key("Return");
    const std::string confirm = x_.window("^Confirm$", open, seconds(30));
    ASSERT_FALSE(confirm.empty()) << context();
    x_.focus(confirm);
    x_.key("space");  // "Yes"
    ASSERT_TRUE(wait_until([&] { return x_.windows("^Confirm$").empty(); }, seconds(30))) << context();
  }
};

constexpr int kFlipMoveItem = 5;

TEST_F(WindowTransforms, FlipMoveReversesTheDemoJobAndCtrlZBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Undo: TRUE\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  const tavix::testing::SavedJob before = stored();
  ASSERT_EQ(before.lines.size(), 3u) << context();
  ASSERT_NO_FATAL_FAILURE(move_effect(kFlipMoveItem));
  const tavix::testing::SavedJob flipped = stored();
  ASSERT_EQ(flipped.lines.size(), 3u) << context();
  // The first line keeps its frame and the move its length; the gaps and
  // the values come in reverse order.
  EXPECT_EQ(flipped.lines[0].time, before.lines[0].time);
  EXPECT_EQ(flipped.lines[1].time, before.lines[0].time + before.lines[2].time - before.lines[1].time);
  EXPECT_EQ(flipped.lines[2].time, before.lines[2].time);
  for (int line = 0; line < 3; ++line) {
    for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
      EXPECT_EQ(flipped.lines[static_cast<std::size_t>(line)].pos[static_cast<std::size_t>(a)],
                tavix::testing::demo_position(2 - line, a))
          << "line " << line << " axis " << a;
    }
  }
  x_.focus(main_);
  x_.key("ctrl+z");
  const tavix::testing::SavedJob back = stored();
  ASSERT_EQ(back.lines.size(), 3u) << context();
  for (int line = 0; line < 3; ++line) {
    EXPECT_EQ(back.lines[static_cast<std::size_t>(line)].time, before.lines[static_cast<std::size_t>(line)].time);
    EXPECT_EQ(back.lines[static_cast<std::size_t>(line)].pos, before.lines[static_cast<std::size_t>(line)].pos);
  }
}

}  // namespace
