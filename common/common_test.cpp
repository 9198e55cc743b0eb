/*
 * Tests the blank values, engine error wording, parameter kinds and logging. The blank tests work
 * on raw bit patterns, since the exact payload is what marks a value as blank. The log tests share
 * the process-wide sink and verbosity: each one installs a local Capture, logs, and puts the old
 * sink back before it looks at the captured lines.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "common/param_kind.h"

namespace tavix {
namespace {

TEST(Blank, AllFivePatternsAreBlankAndOrdinaryValuesAreNot) {
  for (std::uint32_t bits : kBlankPatterns) {
    EXPECT_TRUE(is_blank_value(std::bit_cast<float>(bits))) << std::hex << bits;
  }
  // Both zeros and values close to the float limit must still count as real data.
  for (float v : {0.0f, -0.0f, 1.0f, -1e30f, 3.4e38f}) EXPECT_FALSE(is_blank_value(v));
  // Other NaNs and negative-infinity-with-payload are not blanks.
  EXPECT_FALSE(is_blank_bits(0x7FC00001u));
  EXPECT_FALSE(is_blank_bits(0xFFC00000u));
}

TEST(Blank, ExactTestsMatchOnlyTheEngineBlank) {
  float f = blank_float();
  EXPECT_EQ(isblankf(&f), 1);
  // This is the usual quiet NaN, so a plain NaN check in isblankf would fail here.
  float other = std::bit_cast<float>(0x7FC00000u);
  EXPECT_EQ(isblankf(&other), 0);
  double d = std::bit_cast<double>(kBlankBitsDouble);
  EXPECT_EQ(isblankd(&d), 1);
  double nan = std::bit_cast<double>(0x7FF8000000000000ull);
  EXPECT_EQ(isblankd(&nan), 0);
}

// Each pattern must keep its exact bits through assignment, arrays, structs,
// vectors and memcpy: a quiet/signalling change or payload loss breaks files.
TEST(Blank, PatternsSurviveEveryCopyPath) {
  struct Rec { float a; float b[3]; };
  for (std::uint32_t bits : kBlankPatterns) {
    float src = std::bit_cast<float>(bits);
    float assigned = src;
    Rec r{src, {src, src, src}};
    Rec r2 = r;
    std::vector<float> v(4, src);
    std::vector<float> v2 = v;
    float mem;
    std::memcpy(&mem, &src, sizeof mem);
    // volatile forces a real store and load, which the optimiser could otherwise skip.
    volatile float through_volatile = src;
    float back = through_volatile;
    for (float f : {assigned, r2.a, r2.b[2], v2[3], mem, back}) {
      // Compared as integers, because a NaN never equals itself and a float comparison would say
      // nothing about the payload.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(f), bits);
      EXPECT_TRUE(is_blank_value(f));
    }
  }
}

TEST(EngineErrorText, LinesAndTexts) {
  struct Case { int code; int state; const char* line; const char* text; };
  // The line and the text are looked up separately: 43 has wording only as a text, 60 only as a
  // line, and 200 in neither. Padding, spelling and newlines are part of the expected result.
  const Case cases[] = {
      {0, 0, "Operation completed ok.              \n", "Operation completed ok."},
      {10, 7, "Illegal command for run state: 7    \n", "System is in run state: 7. Press Stop and try again"},
      {43, 0, "Undocumented Vorn Error. 43 \n", "VTR is in local."},
      {60, 0, "Goto Error on mimimc axis ", "Undocumented Vorn Error. 60"},
      {200, 0, "Undocumented Vorn Error. 200 \n", "Undocumented Vorn Error. 200"},
      {57, 0, "Move is Locked \n", "Move is locked."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine_error_line(c.code, c.state), c.line) << c.code;
    EXPECT_EQ(engine_error_text(c.code, c.state), c.text) << c.code;
  }
}

TEST(ParamKindTest, SizesAndRecognition) {
  EXPECT_EQ(param_kind_size(ParamKind::Int16), 2);
  EXPECT_EQ(param_kind_size(ParamKind::Bytes8), 8);
  // A block has no fixed size and answers -1, so test for that before using the result as a
  // length.
  EXPECT_EQ(param_kind_size(ParamKind::Block), -1);
  EXPECT_TRUE(is_param_kind(0x85));
  EXPECT_FALSE(is_param_kind(0x20));
  EXPECT_FALSE(is_param_kind(0xC0));
}

// Copies each line, since a string_view does not own its characters and the lines are read after
// write has returned.
struct Capture : LogSink {
  std::vector<std::pair<LogClass, std::string>> lines;
  void write(LogClass c, std::string_view l) override { lines.emplace_back(c, std::string(l)); }
};

TEST(Log, LevelFilterAndCut) {
  Capture cap;
  LogSink* old = set_log_sink(&cap);
  // At verbosity 2, level 3 is dropped and level 2 passes, though its 300 characters are cut to
  // 200.
  set_log_verbosity(2);
  log_info("a %d", 1);
  log_error("b");
  log_level(3, "dropped");
  log_level(2, "%s", std::string(300, 'x').c_str());
  // Restore comes before ASSERT_EQ, which leaves the test on failure and would otherwise keep the
  // global sink pointing at a destroyed Capture.
  set_log_sink(old);
  set_log_verbosity(0);
  ASSERT_EQ(cap.lines.size(), 3u);
  EXPECT_EQ(cap.lines[0].second, "a 1");
  EXPECT_EQ(cap.lines[1].first, LogClass::Error);
  EXPECT_EQ(cap.lines[2].second.size(), 200u);
}

TEST(Log, ResultsAndStatusLevel) {
  Capture cap;
  LogSink* old = set_log_sink(&cap);
  // Relies on verbosity being 0 here, which is why the test above sets it back.
  EXPECT_EQ(log_level(1, "dropped at level 0"), 0);
  EXPECT_EQ(log_level(0, "%s", std::string(250, 'y').c_str()), 200);
  // A negative level arrives as Status, and the newline is kept and counted: 4 + 1 = 5.
  EXPECT_EQ(log_level(-1, "word\n"), 5);
  EXPECT_STREQ(log_error("code %d", 4), "code 4");
  EXPECT_EQ(log_info("abc"), 3);
  EXPECT_EQ(log_load("started"), 0);  // this sink keeps no load log
  set_log_sink(old);
  // The dropped line and the load line add nothing, which leaves four.
  ASSERT_EQ(cap.lines.size(), 4u);
  EXPECT_EQ(cap.lines[0].first, LogClass::Info);
  EXPECT_EQ(cap.lines[1], (std::pair<LogClass, std::string>{LogClass::Status, "word\n"}));
}

// Lines short and long reach the sink and the results whole.
TEST(Log, LinesOfEveryLengthArriveWhole) {
  Capture cap;
  LogSink* old = set_log_sink(&cap);
  // With the added character the lines are 1, 255, 256, 257 and 1001 long, so they fall on both
  // sides of 256.
  for (std::size_t length : {0u, 254u, 255u, 256u, 1000u}) {
    const std::string body(length, 'z');
    EXPECT_EQ(log_info("%s!", body.c_str()), static_cast<int>(length + 1));
    EXPECT_EQ(std::string(log_error("%s?", body.c_str())), body + "?");
  }
  set_log_sink(old);
  ASSERT_EQ(cap.lines.size(), 10u);
  // Each length logs an info line and then an error line, so index 6 is the info line for 256 and
  // index 9 the error line for 1000.
  EXPECT_EQ(cap.lines[6].second, std::string(256, 'z') + "!");
  EXPECT_EQ(cap.lines[9].second, std::string(1000, 'z') + "?");
}

}  // namespace
}  // namespace tavix
