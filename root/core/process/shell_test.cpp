#include "root/core/process/shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace tavix::root {
namespace {

TEST(Shell, KernelTickCheckPassesAHundredMicrosecondsOrFaster) {
  struct Case {
    std::uint32_t ticks_per_10ms;
    std::uint32_t tick_us;
    const char* fault;
  };
  for (const Case c : {Case{100, 100, ""}, Case{1000, 10, ""}, Case{99, 101, "Kernel Speed too low to support Tavix"},
                       Case{1, 10000, "Kernel Speed too low to support Tavix"},
                       Case{0, 0, "Invalid low level tick length"},
                       Case{20000, 0, "Invalid low level tick length"}}) {
    std::uint32_t us = 12345;
    EXPECT_EQ(kernel_tick_check(c.ticks_per_10ms, us), c.fault) << c.ticks_per_10ms;
    EXPECT_EQ(us, c.tick_us) << c.ticks_per_10ms;
  }
}

TEST(Shell, RoundToTicksRoundsUpUnlessWhole) {
  struct Case {
    float seconds;
    float tick;
    std::int32_t n;
    float rounded;
  };
  for (const Case c : {Case{0.5f, 0.25f, 2, 0.5f}, Case{0.51f, 0.25f, 3, 0.75f}, Case{0.0f, 0.02f, 0, 0.0f},
                       Case{0.001f, 0.02f, 1, 0.02f}, Case{0.2f, 0.02f, 10, 0.2f},
                       Case{0.52f, 0.02f, 26, 0.52f}, Case{1.0f, 0.0f, 0, 1.0f},
                       // Times of a damaged move record: no count, no change.
                       Case{INFINITY, 0.02f, 0, INFINITY}, Case{-INFINITY, 0.02f, 0, -INFINITY},
                       Case{1e30f, 0.02f, 0, 1e30f}, Case{-1e30f, 0.02f, 0, -1e30f}}) {
    float s = c.seconds;
    EXPECT_EQ(roundtoticks(s, c.tick), c.n) << c.seconds;
    EXPECT_FLOAT_EQ(s, c.rounded) << c.seconds;
  }
}

TEST(Shell, BufferFloatsNeedNoAlignment) {
  std::uint8_t buf[9] = {};
  std::uint8_t* w = buf + 1;
  buf_putfloat(1.5f, w);
  buf_putfloat(-2.25f, w);
  EXPECT_EQ(w, buf + 9);
  const std::uint8_t* r = buf + 1;
  EXPECT_EQ(buf_getfloat(r), 1.5f);
  EXPECT_EQ(buf_getfloat(r), -2.25f);
}

struct Plain final : rtk::Object {
  rtk::ObjectKind kind() const override { return rtk::ObjectKind::Process; }
};

TEST(Shell, CatalognameReplacesOnlyPlainEntries) {
  char tmpl[] = "/tmp/tavix-shell-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string error;
  auto dir = rtk::ProcessDirectory::open(std::string(tmpl) + "/rtk", "Test", error);
  ASSERT_TRUE(dir) << error;
  auto sem = std::make_shared<rtk::Semaphore>(0, 1);
  EXPECT_TRUE(catalogname(*dir, std::make_shared<Plain>(), "Name"));
  EXPECT_TRUE(catalogname(*dir, sem, "Name"));     // over a plain entry
  EXPECT_EQ(dir->lookup("Name"), sem);
  EXPECT_FALSE(catalogname(*dir, std::make_shared<Plain>(), "Name"));  // a live object stays
  EXPECT_FALSE(catalogname(*dir, std::make_shared<Plain>(), rtk::kExitMailboxName));
  dir.reset();
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace tavix::root
