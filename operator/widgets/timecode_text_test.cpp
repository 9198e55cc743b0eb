#include "operator/widgets/timecode_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "common/blank.h"

namespace tavix::widgets {
namespace {

class TimecodeTexts : public ::testing::Test {
 protected:
  void SetUp() override { reset_timecode_settings(); }
  void TearDown() override { reset_timecode_settings(); }
};

TEST(BlankValue, OnlyTheFivePatternsAreBlank) {
  struct Case {
    std::uint32_t bits;
    bool blank;
  };
  for (Case c : {Case{0x00000000u, false}, Case{0x7F800000u, true}, Case{0x7FC00000u, true},
                 Case{0x7FC00010u, true}, Case{0x7F800010u, true}, Case{0xFF800000u, true},
                 Case{0x7FC00001u, false}, Case{0xFFC00000u, false}, Case{0x3F800000u, false}}) {
    EXPECT_EQ(is_blank_value(std::bit_cast<float>(c.bits)), c.blank) << std::hex << c.bits;
  }
}

TEST_F(TimecodeTexts, DurationsInEveryForm) {
  struct Case {
    float frames;
    const char* text[9];  // forms 0..7, then an unknown form
  };
  const Case cases[] = {
      {0, {"0:00:00:00 f", "0:00:00 f", "0:00 f", "0:00:00 s", "0:00 m", "0:00:00:00 s", "0:00:00 m", "0:00 h", "0"}},
      {24.4f,
       {"0:00:00:24 f", "0:00:24 f", "0:24 f", "0:00:00 s", "0:00 m", "0:00:00:00 s", "0:00:00 m", "0:00 h", "24"}},
      // 24.6 frames round to a whole second, never to "0:00:00:25".
      {24.6f,
       {"0:00:01:00 f", "0:01:00 f", "1:00 f", "0:00:01 s", "0:00 m", "0:00:00:01 s", "0:00:00 m", "0:00 h", "24"}},
      {90000,
       {"1:00:00:00 f", "60:00:00 f", "3600:00 f", "1:00:00 s", "1:00 m", "0:01:00:00 s", "0:01:00 m", "0:01 h",
        "90000"}},
      // Hours are not wrapped at 24 without days; one day with them.
      {2160000, {"24:00:00:00 f", "1440:00:00 f", "86400:00 f", "24:00:00 s", "24:00 m", "1:00:00:00 s", "1:00:00 m",
                 "1:00 h", "2160000"}},
  };
  for (const Case& c : cases) {
    for (int form = 0; form < 9; ++form) {
      EXPECT_EQ(duration_text(c.frames, 25, form == 8 ? 9 : form), c.text[form]) << c.frames << " form " << form;
    }
  }
  EXPECT_EQ(duration_text(-1, 25, 0), "");
  EXPECT_EQ(duration_text(blank_float(), 25, 0), "");
  EXPECT_EQ(duration_text(std::bit_cast<float>(0x7FC00001u), 25, 0), "");  // no number, though not blank
}

TEST_F(TimecodeTexts, RatesAndTheDisplaySetting) {
  timecode_settings().job_frame_rate = 24;
  timecode_settings().duration_form = 2;
  EXPECT_EQ(duration_text(48, 0, 0), "0:00:02:00 f");   // rate 0: the job's rate
  EXPECT_EQ(duration_text(48, -30, 0), "0:00:01:18 f");  // a negative rate by its size
  EXPECT_EQ(duration_text(50, 25, -1), "2:00 f");        // negative form: the setting
  timecode_settings().job_frame_rate = 0;                // no rate anywhere: never a division by zero
  EXPECT_EQ(duration_text(50, 0, 0), "0:00:02:00 f");
}

TEST_F(TimecodeTexts, TypedEntries) {
  struct Case {
    const char* text;
    int form;
    int frames;
  };
  const Case cases[] = {
      {"1:00", 0, 25},
      {"1:00:", 0, 25},  // one trailing colon is dropped
      {"2", 0, 2},
      {"1:2:3:4:5:6", 0, (2 * 3600 + 3 * 60 + 4) * 25 + 5},  // the first five fields; R5 has no unit in form 0
      {"1:00:00:00", 0, 90000},
      {"3:10", 3, (3 * 60 + 10) * 25},
      {"1:2", 7, (86400 + 7200) * 25},
      {"1:00", 9, 25},  // an unknown form reads as form 0
  };
  for (const Case& c : cases) EXPECT_EQ(timecode_entry_to_frames(c.text, 25, c.form), c.frames) << c.text;
}

TEST_F(TimecodeTexts, TypedFieldsNeverWrap) {
  for (const char* text : {"40000:00", "1:-5", "32767:00:00:00"}) {
    TimecodeEntry e = read_timecode_entry(text, 25, 5);
    EXPECT_FALSE(e.ok) << text;
    EXPECT_FALSE(e.error.empty()) << text;
    EXPECT_EQ(timecode_entry_to_frames(text, 25, 5), 0) << text;
  }
  EXPECT_TRUE(read_timecode_entry("32767", 25, 0).ok);
}

TEST_F(TimecodeTexts, TimecodeTexts) {
  std::string text;
  EXPECT_EQ(frames_to_timecode(text, 90025), 11);
  EXPECT_EQ(text, "01:00:01:00");
  int frames = -1;
  EXPECT_EQ(timecode_to_frames(frames, "01:00:01:00"), 90025);
  EXPECT_EQ(frames, 90025);
  EXPECT_EQ(timecode_to_frames(frames, "12:00"), 0);  // fewer than four fields
  EXPECT_EQ(frames, 0);
  timecode_settings().timecode_rate = 30;
  EXPECT_EQ(frames_to_timecode(text, 30 * 3600 + 29), 11);
  EXPECT_EQ(text, "01:00:00:29");
  // Past 255 hours or below zero: no text rather than a wrapped one.
  EXPECT_EQ(frames_to_timecode(text, 30 * 3600 * 256), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(frames_to_timecode(text, -1), 0);
}

}  // namespace
}  // namespace tavix::widgets
