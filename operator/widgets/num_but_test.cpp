#include "operator/widgets/num_but.h"

#include <gtest/gtest.h>

#include <bit>

#include "common/blank.h"
#include "operator/widgets/key_buffer.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

using testing::key_click;
using testing::type_text;

TEST(KeyBuffer, ThreeDigitsTwoDecimalsEntry) {
  EntryRules r;
  r.digits = 3;
  r.decimals = 2;
  KeyBuffer b;
  float v = 0;
  for (char c : std::string("-1234.567")) EXPECT_NE(b.feed(c, r, 0, &v), KeyBuffer::kValue);
  EXPECT_EQ(b.text(), "-123.56");  // a fourth integer digit and a third decimal are ignored
  ASSERT_EQ(b.feed(13, r, 0, &v), KeyBuffer::kValue);
  EXPECT_FLOAT_EQ(v, -123.56f);

  // Backspace over the point gives the integer digits back.
  for (char c : std::string("12.")) b.feed(c, r, 0, &v);
  b.feed(8, r, 0, &v);
  b.feed('3', r, 0, &v);
  b.feed('4', r, 0, &v);
  EXPECT_EQ(b.text(), "123");
  // Escape delivers the bound value unchanged.
  EXPECT_EQ(b.feed(27, r, 42, &v), KeyBuffer::kValue);
  EXPECT_EQ(v, 42);
  // An emptied real entry delivers the blank value; an integer one nothing.
  EXPECT_EQ(b.feed(8, r, 0, &v), KeyBuffer::kValue);
  EXPECT_TRUE(is_blank_value(v));
  r.real = false;
  EXPECT_EQ(b.feed(8, r, 0, &v), KeyBuffer::kNothing);
}

class NumButTest : public WidgetTest {};

TEST_F(NumButTest, TypedNumbersCommitThroughTheKeyBuffer) {
  float value = 1.5f;
  NumericDesc d;
  d.number_type = kNumReal;
  d.digits = 3;
  d.decimals = 2;
  d.allow_negative = 1;
  d.active_at_run_time = 1;
  d.value = &value;
  CNumBut f;
  f.CreateFromField(ui::Rect{10, 10, 210, 30}, &dialog, 1, &d);
  EXPECT_EQ(f.format(), "%5.2f");
  EXPECT_EQ(f.shown_text(), " 1.50");
  ASSERT_TRUE(testing::give_focus(f));

  type_text(f, "12");
  EXPECT_EQ(f.shown_text(), "12");
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(value, 12.0f);

  type_text(f, "2");
  key_click(f, ui::kKeyMultiply, ui::kModKeypad);  // keypad "*" completes and multiplies
  EXPECT_EQ(value, 24.0f);

  key_click(f, ui::kKeyBack);  // an empty entry: the blank value, shown empty
  EXPECT_TRUE(is_blank_value(value));
  EXPECT_EQ(f.shown_text(), "");
}

TEST_F(NumButTest, HexFieldsPrintHexAndDivisionByZeroIsRefused) {
  int value = 255;
  NumericDesc d;
  d.number_type = kNumHex;
  d.digits = 4;
  d.decimals = 0;
  d.value = &value;
  CNumBut f;
  f.CreateFromField(ui::Rect{10, 10, 210, 30}, &dialog, 1, &d);
  EXPECT_EQ(f.shown_text(), "0x00ff");
  ASSERT_TRUE(testing::give_focus(f));
  type_text(f, "0/");
  EXPECT_EQ(value, 255);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Input Error: Number    0 is out of range and has been ignored");
}

TEST(TimecodeText, FormsAndEntries) {
  EXPECT_EQ(duration_text(90061 * 25 + 3, 25, 0), "25:01:01:03 f");
  EXPECT_EQ(duration_text(334, 25, 2), "13:09 f");
  EXPECT_EQ(duration_text(3600 * 25, 0, 4), "1:00 m");
  EXPECT_EQ(duration_text(86400 * 25 * 2, 25, 7), "2:00 h");
  EXPECT_EQ(duration_text(12, 25, 9), "12");
  EXPECT_EQ(duration_text(-1, 25, 0), "");
  EXPECT_EQ(duration_text(blank_float(), 25, 0), "");
  EXPECT_EQ(timecode_entry_to_frames("12:34:", 25, 2), 12 * 25 + 34);
  EXPECT_EQ(timecode_entry_to_frames("1:00:00:00", 25, 0), 3600 * 25);
  EXPECT_EQ(timecode_entry_to_frames("2:03", 25, 0), 2 * 25 + 3);  // right-aligned to the frames
  EXPECT_EQ(timecode_entry_to_frames("1:30", 24, 4), (3600 + 1800) * 24);
}

class TimecodeButTest : public WidgetTest {};

int last_frames = -1;
void record_frames(int f) { last_frames = f; }

TEST_F(TimecodeButTest, FormTwoTakesFiveCharactersAndEscapeKeepsTheCount) {
  last_frames = -1;  // the callback's record, from no earlier run of this test
  int frames = 50;
  NumericDesc d;
  CTimecodeBut f;
  f.Create(ui::Rect{10, 10, 210, 30}, &dialog, &d, &frames);
  f.SetViewFormat(2);
  f.SetOnChange(record_frames);
  EXPECT_EQ(f.shown_text(), "2:00 f");
  ASSERT_TRUE(testing::give_focus(f));

  type_text(f, "12345");
  EXPECT_EQ(f.shown_text(), "12:34:");  // the fifth digit is ignored
  key_click(f, ui::kKeyEscape);
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(last_frames, -1);  // no callback either
  EXPECT_FALSE(f.editing());

  type_text(f, "1234");
  key_click(f, ui::kKeyBack);
  EXPECT_EQ(f.shown_text(), "12:34");
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(frames, 12 * 25 + 34);
  EXPECT_EQ(last_frames, frames);
  EXPECT_EQ(f.shown_text(), "13:09 f");

  type_text(f, "2+");  // an operator adds the typed frames
  EXPECT_EQ(frames, 12 * 25 + 36);
  type_text(f, "0/");
  EXPECT_EQ(frames, 12 * 25 + 36);
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace tavix::widgets
