// The tick's own lateness: wake-ups counted microsecond by microsecond, a
// tick run at once behind a late one counted as a catch-up with no
// lateness of its own, the far late counted as overflows with their
// maximum, and the figures written whole or not at all.

#include "root/core/process/tick_lateness_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

constexpr std::int64_t kMs = 1000000;  // ns

TEST(TickLatenessLog, WakeupsCatchUpsAndOverflows) {
  TickLatenessLog log;
  log.tick(1 * kMs, 1 * kMs + 12'400);  // 12.4 us late: counted as 12
  log.tick(2 * kMs, 2 * kMs + 12'999);
  log.tick(3 * kMs, 3 * kMs - 500);     // read before the due moment: 0
  // A wake-up 2.5 ms late; the ticks due meanwhile run at once behind it.
  log.tick(4 * kMs, 6 * kMs + 500'000);
  log.tick(5 * kMs, 6 * kMs + 520'000);
  log.tick(6 * kMs, 6 * kMs + 540'000);
  log.tick(7 * kMs, 7 * kMs + 3'000);
  log.tick(8 * kMs, 8 * kMs + 25 * kMs);  // beyond the histogram
  EXPECT_EQ(log.wakeups(), 6u);
  EXPECT_EQ(log.catch_up(), 2u);
  EXPECT_EQ(log.count_at(12), 2u);
  EXPECT_EQ(log.count_at(0), 1u);
  EXPECT_EQ(log.count_at(2500), 1u);
  EXPECT_EQ(log.count_at(3), 1u);
  EXPECT_EQ(log.overflows(), 1u);
  EXPECT_EQ(log.max_us(), 25000);
  EXPECT_EQ(log.count_at(-1), 0u);
  EXPECT_EQ(log.count_at(TickLatenessLog::kHistogramUs), 0u);
  log.reset();
  EXPECT_EQ(log.wakeups(), 0u);
  EXPECT_EQ(log.count_at(12), 0u);
  log.tick(9 * kMs, 9 * kMs + 1'000);
  EXPECT_EQ(log.catch_up(), 0u) << "the first tick after a reset is a wake-up";
}

TEST(TickLatenessLog, FiguresAreWrittenWholeOrNotAtAll) {
  tavix::testing::TempDir dir;
  TickLatenessLog log;
  log.tick(1 * kMs, 1 * kMs + 7'000);
  log.tick(2 * kMs, 2 * kMs + 7'200);
  log.tick(3 * kMs, 3 * kMs + 40 * kMs);
  const std::string path = (dir.path() / "lateness.txt").string();
  std::string error;
  ASSERT_TRUE(log.write(path, error)) << error;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "wakeups 3\ncatch_up 0\noverflows 1\nmax_us 40000\n7 2\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  // A folder that is not there: no file, the reason given.
  const std::string nowhere = (dir.path() / "missing" / "lateness.txt").string();
  EXPECT_FALSE(log.write(nowhere, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace
}  // namespace tavix::root
