// The job type page in the real operator program, on both controller
// roads: a flag changed on "Job type Setup" with a real click reaches the
// move only through Apply. Saved and exited, the move keeps the flag it had
// (the job saved from it says so); applied, the job saved next carries the
// new one.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "operator/jobs/job_codec.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using tavix::testing::wait_until;

// The page's flags of the two rows used here.
constexpr std::size_t kFairingsFlag = 3, kHoldsFlag = 7;

class WindowJobtype : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(const std::string& window) const {
    Geometry g;
    const std::string text = x_.xdo("getwindowgeometry --shell " + window);
    std::sscanf(text.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  // Job type (the menu bar's own command): the page, its size and its row
  // height, found from its height: the demo settings' nine rows of toggles
  // (Fairings, Holds, Mimic Moves, Part Runs, Focus, Zoom, Iris, Start,
  // Stop) below a title and the buttons, (rows + 4) steps of a row and 6,
  // and three rows more.
  void open_page() {
    x_.focus(main_);
    x_.key("alt+j");
    page_ = x_.window("^Job type Setup$", {}, seconds(30));
    ASSERT_FALSE(page_.empty()) << context();
    g_ = geometry(page_);
    constexpr int kRows = 9;
    row_ = (g_.height - 6 * (kRows + 4)) / (kRows + 7);
    ASSERT_EQ((kRows + 4) * (row_ + 6) + 3 * row_, g_.height);
    ASSERT_GE(row_, 14);
  }
  // The toggle of row `n` (0 the first), in the right half of its row.
  void click_row(int n) {
    const int column = g_.width * 7 / 10;
    const int y = 24 + 3 * row_ + n * (row_ + 6) + row_ / 2;
    x_.click(g_.x + 10 + column * 3 / 4, g_.y + y);
  }
  // The buttons across the top: 1 Save, 2 Apply, 3 Exit.
  void click_button(int column) {
    const int width = (g_.width - 40) / 5;
    const int margin = (g_.width - 4 * width) / 8;
    const int x = margin + (width + 2 * margin) * (column - 1) + width / 2;
    x_.click(g_.x + x, g_.y + 12 + row_ + row_ / 2);
  }
  // File, "Save As..." `name`: the job flags of the move the program holds.
  std::array<std::int16_t, 32> saved_flags(const std::string& name) {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("s");
    x_.key("s");
    x_.key("Return");
    const std::string dialog = x_.window("^Save Job As$");
    EXPECT_FALSE(dialog.empty()) << context();
    if (dialog.empty()) return {};
    x_.focus(dialog);
    x_.type(name);
    x_.key("Return");
    const auto file = home_ / "jobs" / name;
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); }, seconds(20))) << context();
    return flags_of(file);
  }
  static std::array<std::int16_t, 32> flags_of(const std::filesystem::path& file) {
    std::array<std::int16_t, 32> flags{};
    const std::string bytes = tavix::testing::read_file(file);
    jobs::JobImage im;
    jobs::DecodeOptions opt;
    opt.system_hard_axes = demo::kDemoAxes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(jobs::decode_job(jobs::Bytes(data, bytes.size()), opt, im).end, jobs::DecodeEnd::Ok) << file;
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::int16_t>(im.jobflags.flags[i]);
    return flags;
  }

  std::string page_;
  Geometry g_;
  int row_ = 0;
};

TEST_P(WindowJobtype, AFlagReachesTheMoveByApplyAndNotBySaveAndExit) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("", true));
  const auto before = flags_of(home_ / "jobs" / "autoread.job");
  ASSERT_LE(before[kFairingsFlag], 1);
  ASSERT_LE(before[kHoldsFlag], 1);
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));

  // Holds toggled, saved and exited: the move keeps its holds.
  ASSERT_NO_FATAL_FAILURE(open_page());
  click_row(1);
  click_button(1);
  click_button(3);
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Job type Setup$").empty(); }, seconds(20))) << context();
  const auto saved = saved_flags("saved.job");
  EXPECT_EQ(saved[kHoldsFlag], before[kHoldsFlag]);
  EXPECT_EQ(saved[kFairingsFlag], before[kFairingsFlag]);

  // Fairings toggled and applied: the move has the other fairings.
  ASSERT_NO_FATAL_FAILURE(open_page());
  click_row(0);
  click_button(2);
  const auto applied = saved_flags("applied.job");
  EXPECT_EQ(applied[kFairingsFlag], 1 - before[kFairingsFlag]) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowJobtype, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
