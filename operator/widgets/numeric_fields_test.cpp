// Numeric fields made from their descriptors: the format text, spin steps
// within the limits, and a second creation that only moves the controls.

#include <gtest/gtest.h>

#include <cstring>

#include "operator/widgets/num_but.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/spin_ctrl.h"
#include "operator/widgets/widget_test_support.h"

namespace tavix::widgets {
namespace {

// The format text is built from type, digits and decimals alone; hex and type 7 get one leading
// blank, the other types two.
TEST(NumberFormat, FromTheDescriptorAndAlwaysBounded) {
  struct Case {
    int type, digits, decimals;
    const char* format;
  };
  // A real width is digits plus decimals, so 4 and 2 give %6.2f. Digits of 500 with 300 decimals
  // are cut to width 99 and 9 decimals, and -5 digits become 0. Hex ignores its digits, and type 7
  // takes the hex form.
  for (Case c : {Case{kNumReal, 3, 1, "  %4.1f"}, Case{kNumReal, 4, 2, "  %6.2f"}, Case{kNumInteger, 4, 0, "  %4d"},
                 Case{kNumHex, 8, 0, " %4x"}, Case{7, 2, 0, " %4x"},
                 // Widths past two digits never overflow the ten-character text.
                 Case{kNumReal, 500, 300, "  %99.9f"}, Case{kNumInteger, -5, 0, "  %0d"}}) {
    NumericDesc d;
    d.number_type = c.type;
    d.digits = c.digits;
    d.decimals = c.decimals;
    number_format(d);
    EXPECT_STREQ(d.format, c.format) << c.digits << "." << c.decimals;
    // Strictly less, so that the terminating zero fits in the array as well.
    EXPECT_LT(std::strlen(d.format), sizeof d.format);
  }
}

class NumericFieldTest : public WidgetTest {};

TEST_F(NumericFieldTest, SpinStepsStayWithinTheLimits) {
  struct Case {
    int has_max;
    float max;
    int has_min;
    float min;
    int value, step, expected;
  };
  // 9 + 5 stops at the maximum 10; with the flag off the same maximum is ignored and 14 stands. 0
  // - 5 stops at the minimum -2, and without limits gives -5.
  for (Case c : {Case{1, 10, 0, 0, 9, 5, 10}, Case{0, 10, 0, 0, 9, 5, 14}, Case{0, 0, 1, -2, 0, -5, -2},
                 Case{0, 0, 0, 0, 0, -5, -5}}) {
    int value = c.value;
    NumericDesc d;
    d.number_type = kNumInteger;
    d.allow_negative = 1;
    d.has_maximum = c.has_max;
    d.maximum = c.max;
    d.has_minimum = c.has_min;
    d.minimum = c.min;
    d.value = &value;
    CNumBut f;
    f.CreateFromField(ui::Rect{10, 10, 210, 30}, &dialog, 1, &d, true);
    f.Step(static_cast<std::int16_t>(c.step));
    EXPECT_EQ(value, c.expected) << c.value << " + " << c.step;
    // Each pass creates its field under id 1 in the same dialog, so the old one goes before the
    // next is made.
    f.destroy();
  }
  float real = 1.5f;
  NumericDesc r;
  r.value = &real;
  CNumBut rf;
  rf.CreateFromField(ui::Rect{10, 40, 210, 60}, &dialog, 2, &r, true);
  EXPECT_EQ(rf.spin(), nullptr);  // real fields have no spin buttons
  // Called directly, a step must leave a real value alone too, not just lack the buttons for it.
  rf.Step(5);
  EXPECT_EQ(real, 1.5f);
}

TEST_F(NumericFieldTest, ASecondCreationOnlyMoves) {
  int value = 3;
  NumericDesc d;
  std::strcpy(d.label, "Count");
  d.number_type = kNumInteger;
  d.value = &value;
  CNumBut f;
  f.CreateFromField(ui::Rect{10, 10, 310, 30}, &dialog, 1, &d, true);
  // Counted after the first creation, so the field's own controls are included and any control
  // made again by the second call would raise the number.
  const size_t children = dialog.children().size();
  ASSERT_NE(f.spin(), nullptr);
  f.CreateFromField(ui::Rect{10, 50, 310, 70}, &dialog, 1, &d, true);
  EXPECT_EQ(dialog.children().size(), children);
  EXPECT_EQ(f.rect().top, 50);
  EXPECT_EQ(f.spin()->rect().top, 50);
}

}  // namespace
}  // namespace tavix::widgets
