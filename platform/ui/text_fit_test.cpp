#include "platform/ui/text_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"

namespace tavix::ui {
namespace {

class TextFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_application();
    ASSERT_TRUE(top_.create(nullptr, Rect{20, 20, 420, 220}, 0, "Fit", WindowKind::TopLevel));
    top_.show();
  }
  void TearDown() override {
    if (top_.created()) top_.destroy();
  }
  Window top_;
};

// The check is exact: a label as wide as its text needs passes, and the
// same label with one character more is reported, with the width it needs.
TEST_F(TextFitTest, ALabelOneCharacterTooLongIsReported) {
  Label label;
  ASSERT_TRUE(label.create(&top_, Rect{10, 10, 15, 40}, 1, "Reload"));
  label.set_alignment(kAlignLeft | kSingleLine);
  label.show();
  std::vector<ClippedText> cut = clipped_texts(top_);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text, "Reload");
  const int needed = cut[0].needed.width;
  ASSERT_GT(needed, 5);

  label.move(Rect{10, 10, 10 + needed, 40});
  EXPECT_TRUE(clipped_texts(top_).empty()) << describe(clipped_texts(top_));

  label.set_text("Reloadd");
  cut = clipped_texts(top_);
  ASSERT_EQ(cut.size(), 1u) << "one character too long must not pass";
  EXPECT_EQ(cut[0].room.width, needed);
  EXPECT_GT(cut[0].needed.width, needed);
}

TEST_F(TextFitTest, OverlapsAndAButtonOutsideItsWindowAreLayoutFaults) {
  Label a, b;
  Button outside;
  ASSERT_TRUE(a.create(&top_, Rect{10, 10, 110, 30}, 1, "A"));
  ASSERT_TRUE(b.create(&top_, Rect{120, 10, 220, 30}, 2, "B"));
  ASSERT_TRUE(outside.create(&top_, Rect{300, 150, 380, 180}, 3, "Exit"));
  for (Window* w : {static_cast<Window*>(&a), static_cast<Window*>(&b), static_cast<Window*>(&outside)}) w->show();
  EXPECT_TRUE(layout_faults(top_).empty());

  b.move(Rect{100, 10, 200, 30});  // over the right end of a
  EXPECT_EQ(layout_faults(top_).size(), 1u);
  b.move(Rect{120, 10, 220, 30});

  outside.move(Rect{350, 150, 430, 180});  // past the window's right edge (400 wide)
  const std::vector<std::string> faults = layout_faults(top_);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("Exit"), std::string::npos) << faults[0];
}

}  // namespace
}  // namespace tavix::ui
