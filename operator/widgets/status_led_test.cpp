#include "operator/widgets/status_led.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"

namespace tavix::widgets {
namespace {

TEST(StatusLed, LampFollowsTheNodeFlagsAndTheBoardCount) {
  struct Case {
    int index, load_boards;
    NodeFlags flags;
    bool shown;
    LampImage lamp;
  };
  const Case cases[] = {
      {-1, 8, {true, false}, false, LampImage::Grey},
      {0, 8, {false, false}, true, LampImage::Grey},
      {0, 8, {true, false}, true, LampImage::Green},
      {3, 8, {true, true}, true, LampImage::Red},
      {8, 8, {true, false}, true, LampImage::Green},  // at the count still shown
      {9, 8, {true, false}, true, LampImage::Grey},   // above the count: grey though found
      {2, 1, {true, true}, true, LampImage::Grey},
  };
  for (const Case& c : cases) {
    LampImage out = LampImage::Grey;
    EXPECT_EQ(choose_lamp(c.index, c.load_boards, c.flags, out), c.shown) << c.index;
    if (c.shown) {
      EXPECT_EQ(out, c.lamp) << c.index;
    }
  }
}

class LedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    led_services() = LedServices{};
    led_services().load_boards = [] { return 4; };
    led_services().node_flags = [](int i) { return NodeFlags{i != 2, i == 3}; };
  }
  void TearDown() override { led_services() = LedServices{}; }
};

TEST_F(LedWindowTest, PaintsTheLampAtTheLeftCentredVertically) {
  ui::Window host;
  ASSERT_TRUE(host.create(nullptr, ui::Rect{0, 0, 80, 20}, 0, "LEDs", ui::WindowKind::TopLevel));
  std::array<CLEDStatus, 5> leds;
  const int indexes[] = {-1, 1, 2, 3, 5};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(leds[static_cast<size_t>(i)].Create(0, ui::Rect{16 * i, 0, 16 * i + 16, 20}, &host, indexes[i]));
    leds[static_cast<size_t>(i)].show();
  }
  EXPECT_EQ(host.child(3), &leds[3]);  // the control id is the node index
  host.show();
  ui::Image shot = host.grab();
  const ui::Colour face = ui::button_face_colour();
  const ui::Colour expected[] = {face, ui::rgb(0, 200, 0), ui::rgb(150, 150, 150), ui::rgb(230, 0, 0),
                                 ui::rgb(150, 150, 150)};
  for (int i = 0; i < 5; ++i) {
    // Lamp 14 x 14 at x 0 of its slot, y (20 - 14) / 2 = 3: its centre is (7, 10).
    EXPECT_EQ(shot.pixel(16 * i + 7, 10), expected[i]) << "lamp " << indexes[i];
    EXPECT_EQ(shot.pixel(16 * i + 15, 10), face) << "right of lamp " << indexes[i];
    EXPECT_EQ(shot.pixel(16 * i + 7, 1), face) << "above lamp " << indexes[i];
  }
}

TEST_F(LedWindowTest, LeftClickOpensTheNetworkFailureWindowWhateverTheState) {
  int opened = 0;
  led_services().show_network_died_dialog = [&] { ++opened; };
  struct Clickable : CLEDStatus {
    using CLEDStatus::on_mouse;
  };
  Clickable led;
  led.on_mouse(ui::MouseEvent{ui::MouseAction::Press, ui::MouseButton::Left, {1, 1}, 0});
  led.on_mouse(ui::MouseEvent{ui::MouseAction::Release, ui::MouseButton::Right, {1, 1}, 0});
  EXPECT_EQ(opened, 0);
  led.on_mouse(ui::MouseEvent{ui::MouseAction::Release, ui::MouseButton::Left, {1, 1}, 0});
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tavix::widgets
