/*
 * Checks the strip's layout and colour arithmetic as plain functions, then drives a real strip
 * with simulated mouse input and compares the messages a recording target receives. Releases
 * normally leave from a timer, so those tests press, let go and then run the event loop through
 * wait_for before comparing. Destroying a held strip is the exception, as its release arrives
 * within the call.
 */
#include "operator/tools/iconic/iconic_transport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::iconic {
namespace {

// With eight equal buttons of 40 the icon is 40 - 2 x 4.5 = 31 wide and 40 - 2 x 10.5 = 19 high.
TEST(IconicTransportLayout, ButtonsAndInsets) {
  const TransportLayout l = LayoutButtons({0, 0, 320, 40});
  EXPECT_EQ(l.button_width, 40);
  EXPECT_FLOAT_EQ(l.inset_y, 10.5f);
  // 1.3 in single precision: (40 - 52 + 21) / 2 comes out a hair above 4.5.
  EXPECT_FLOAT_EQ(l.inset_x, 4.500001f);
  // Guards the single-precision factor: with 1.3 in double the inset would be exactly 4.5.
  EXPECT_NE(l.inset_x, 4.5f);
  for (int i = 0; i < 8; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_EQ(l.buttons[k].left, 40.0f * static_cast<float>(i));
    EXPECT_EQ(l.buttons[k].right, 40.0f * static_cast<float>(i + 1));
    EXPECT_NEAR(l.icons[k].width(), 31, 0.01);
    EXPECT_NEAR(l.icons[k].height(), 19, 0.01);
  }
  // Uneven widths round each edge; the last button ends at the right edge.
  const TransportLayout odd = LayoutButtons({5, 0, 105, 12});
  // Buttons are 12.5 wide before rounding: the first edge is 5 + 12.5 + 0.5 = 18, the second 5 +
  // 25 + 0.5 cut to 30, so widths alternate between 13 and 12.
  const float edges[9] = {5, 18, 30, 43, 55, 68, 80, 93, 105};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(odd.buttons[static_cast<std::size_t>(i)].left, edges[i]) << i;
    EXPECT_EQ(odd.buttons[static_cast<std::size_t>(i)].right, edges[i + 1]) << i;
  }
  // A flat strip keeps insets of at least one pixel.
  const TransportLayout flat = LayoutButtons({0, 0, 80, 1});
  // A height of 1 works out at 0.75, which the minimum lifts to 1.
  EXPECT_EQ(flat.inset_y, 1.0f);
  EXPECT_GE(flat.inset_x, 1.0f);
}

TEST(IconicTransportLayout, ColourScaling) {
  // Each case is a colour with its percentage, then the expected result.
  const std::pair<std::pair<ui::Argb, int>, ui::Argb> cases[] = {
      {{ui::argb(255, 50, 50, 150), 110}, ui::argb(255, 55, 55, 165)},
      {{ui::argb(255, 20, 150, 20), 110}, ui::argb(255, 22, 165, 22)},
      {{ui::argb(255, 200, 200, 230), 110}, ui::argb(255, 220, 220, 253)},
      {{ui::argb(255, 200, 200, 230), 70}, ui::argb(255, 139, 139, 160)},  // 0.7f is a hair under 0.7
      {{ui::argb(255, 230, 200, 200), 70}, ui::argb(255, 160, 139, 139)},
      {{ui::argb(128, 250, 240, 10), 110}, ui::argb(128, 255, 255, 11)},   // capped; alpha kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(scale_colour(in.first, in.second), out) << std::hex << in.first;
}

// Records the strip's messages.
class Target : public ui::Window {
 public:
  std::vector<std::pair<int, int>> got;

 protected:
  // Keeps the message and the button number. Posted and sent messages both end up here, in order
  // of arrival.
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t lparam) override {
    got.emplace_back(msg, static_cast<int>(lparam));
    return 0;
  }
};

// A 320 x 40 strip in a shown top-level window posting to a target.
class IconicTransportTest : public ::testing::Test {
 protected:
  // The focus matters: the strip's watch timer ends a hold when the program has no active window,
  // which would add a release the tests did not ask for.
  void SetUp() override {
    ui::ensure_application();
    ASSERT_TRUE(top_.create(nullptr, {30, 30, 430, 130}, 0, "Transport test", ui::WindowKind::TopLevel));
    ASSERT_TRUE(target_.create(&top_, {0, 60, 10, 70}, 1));
    strip_ = make_transport_strip(top_, {10, 10, 330, 50}, target_);
    strip_->show();
    top_.show();
    ASSERT_TRUE(testing::give_focus(top_));
  }
  void TearDown() override {
    // The strip goes first, while its target still exists, because destroying it during a hold
    // sends the target a message.
    strip_.reset();
    if (top_.created()) top_.destroy();
  }
  CIconicTransportCtrl& strip() { return static_cast<CIconicTransportCtrl&>(*strip_); }
  // Buttons are 40 wide: button 4 covers 120 to 160, so its centre is at 140.
  static ui::Point centre_of_button(int n) { return {40 * n - 20, 20}; }
  // Runs the event loop until at least `count` messages are in; false means the time limit passed
  // first.
  bool wait_for(std::size_t count) {
    return ui::run_until([&] { return target_.got.size() >= count; }, 20000);
  }

  ui::Window top_;
  Target target_;
  std::unique_ptr<ui::Window> strip_;
};

using Msgs = std::vector<std::pair<int, int>>;

TEST_F(IconicTransportTest, PressAndReleaseReachTheTarget) {
  testing::mouse_press(strip(), ui::MouseButton::Left, centre_of_button(4));
  EXPECT_EQ(strip().pressed(), 4);
  testing::mouse_release(strip(), ui::MouseButton::Left, centre_of_button(4));
  // The release goes out later, from the strip's timer.
  EXPECT_EQ(strip().pressed(), 4);
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(target_.got, (Msgs{{kMsgTransportPress, 4}, {kMsgTransportRelease, 4}}));
  EXPECT_EQ(strip().pressed(), 0);

  // A button coming up that went down elsewhere still reports, with no button.
  target_.got.clear();
  // The first release has already cleared pressed_, hence button 0 in the message.
  testing::mouse_release(strip(), ui::MouseButton::Left, {600, 20});
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(target_.got, (Msgs{{kMsgTransportRelease, 0}}));
}

TEST_F(IconicTransportTest, ABrowseLetGoOffTheStripStops) {
  testing::mouse_press(strip(), ui::MouseButton::Left, centre_of_button(7));
  // This point lies on button 8, yet the release must still name 7, the button that was pressed.
  testing::mouse_drag(strip(), ui::MouseButton::Left, {300, 25});
  testing::mouse_drag(strip(), ui::MouseButton::Left, {300, 200});  // below the strip
  testing::mouse_release(strip(), ui::MouseButton::Left, {300, 200});
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(target_.got, (Msgs{{kMsgTransportPress, 7}, {kMsgTransportRelease, 7}}));
}

TEST_F(IconicTransportTest, AHoldEndsWhenTheStripIsHiddenOrDestroyed) {
  testing::mouse_press(strip(), ui::MouseButton::Left, centre_of_button(2));
  ui::process_events();
  // Hides the parent, not the strip, so the hold ends only if the strip checks the windows above
  // it.
  top_.hide();
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(target_.got, (Msgs{{kMsgTransportPress, 2}, {kMsgTransportRelease, 2}}));
  EXPECT_EQ(strip().pressed(), 0);

  top_.show();
  target_.got.clear();
  testing::mouse_press(strip(), ui::MouseButton::Left, centre_of_button(7));
  strip_->destroy();
  // No waiting here: the release is sent, not posted. Only the last entry is checked, since the
  // posted press may not have been delivered yet.
  EXPECT_EQ(target_.got.back(), std::make_pair(kMsgTransportRelease, 7));
}

TEST_F(IconicTransportTest, WithoutATargetNothingIsPosted) {
  strip().SetTargetWindow(nullptr);
  testing::mouse_press(strip(), ui::MouseButton::Left, centre_of_button(5));
  EXPECT_EQ(strip().pressed(), 5);
  testing::mouse_release(strip(), ui::MouseButton::Left, centre_of_button(5));
  // With no message to wait for, the strip's own state shows that the delay has run out.
  ASSERT_TRUE(ui::run_until([&] { return strip().pressed() == 0; }, 20000));
  // Delivers anything still queued, so a message posted by mistake would be seen by the check
  // below.
  ui::process_events();
  EXPECT_TRUE(target_.got.empty());
}

// The sample points at x 122 and 162 lie two pixels inside Stop and Run, clear of the separator
// and left of the icon. Equal colours near top and bottom mean a flat face.
TEST_F(IconicTransportTest, ThePressedButtonIsDrawnInItsBaseColour) {
  testing::mouse_press(strip(), ui::MouseButton::Left, centre_of_button(4));
  const ui::Image pressed = strip().grab();
  ASSERT_FALSE(pressed.empty());
  // Stop, pressed: flat red; Run beside it keeps its green gradient.
  EXPECT_EQ(pressed.pixel(122, 3), ui::rgb(150, 50, 50));
  EXPECT_EQ(pressed.pixel(122, 36), ui::rgb(150, 50, 50));
  EXPECT_NE(pressed.pixel(162, 3), pressed.pixel(162, 36));
  testing::mouse_release(strip(), ui::MouseButton::Left, centre_of_button(4));
  // The strip clears pressed_ in the same tick that posts the release, so once the message is here
  // the button is up.
  ASSERT_TRUE(wait_for(2));
  const ui::Image up = strip().grab();
  EXPECT_NE(up.pixel(122, 3), ui::rgb(150, 50, 50));
}

}  // namespace
}  // namespace tavix::iconic
