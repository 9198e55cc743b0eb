// The multi-camera panel's lit buttons, direction pad and axis sliders,
// driven by real mouse, key and focus events.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/widgets/bound_slider.h"
#include "operator/widgets/direction_pad.h"
#include "operator/widgets/image_button.h"
#include "operator/widgets/panel_images.h"
#include "operator/widgets/widget_test_support.h"
#include "platform/ui/controls.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

using testing::mouse_drag;
using testing::mouse_leave;
using testing::mouse_press;
using testing::mouse_release;

// A missing file loads as an empty image instead of raising an error, so the size check is also
// what shows that a file is absent.
TEST(PanelImages, EveryBitmapTheButtonsUseHasItsSize) {
  struct Case {
    int id, width, height;
  };
  const Case cases[] = {{168, 1024, 768}, {169, 72, 69}, {170, 72, 69}, {172, 72, 69}, {173, 72, 72},
                        {174, 107, 107},  {176, 107, 107}, {177, 107, 107}, {179, 107, 107}, {180, 107, 107},
                        {182, 107, 107},  {183, 171, 171}, {193, 72, 33},  {194, 72, 34}};
  for (const Case& c : cases) {
    const ui::Image& b = panel_bitmap(c.id);
    EXPECT_EQ(b.width(), c.width) << c.id;
    EXPECT_EQ(b.height(), c.height) << c.id;
  }
  for (const char* d : {"up", "down", "left", "right"}) {
    EXPECT_FALSE(panel_image_file(std::string("arrow-green-") + d + ".png").empty()) << d;
  }
}

// The demand is the offset less the dead band of 10, divided by 60, with the sign kept: 11 gives
// 1/60, 70 gives 1, and 85 gives 75/60 = 1.25.
TEST(DirectionPad, OffsetsPastTheDeadBandGiveDemandsUpToAboutOneAndAQuarter) {
  struct Case {
    int offset;
    float demand;
  };
  const Case cases[] = {{0, 0.0f},          {9, 0.0f},           {-9, 0.0f},        {10, 0.0f},
                        {-10, 0.0f},        {11, 1.0f / 60},     {-11, -1.0f / 60}, {70, 1.0f},
                        {85, 75.0f / 60},   {-85, -75.0f / 60}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(pad_demand(c.offset), c.demand) << c.offset;
}

TEST(BoundSlider, ThumbAndStepsCommandTheAxisWithinItsLimits) {
  const std::pair<float, float> limits{-20.0f, 80.0f};
  EXPECT_FLOAT_EQ(*slider_command(SliderCode::ThumbTrack, kSliderRange, 0, limits), 80.0f);   // top: maximum
  EXPECT_FLOAT_EQ(*slider_command(SliderCode::ThumbPosition, 0, 0, limits), -20.0f);          // bottom: minimum
  // The thumb range of 10000 spans the limits from the bottom up: 2500 is a quarter of the 100
  // units between -20 and 80, hence -20 + 25 = 5.
  EXPECT_FLOAT_EQ(*slider_command(SliderCode::ThumbTrack, 2500, 0, limits), 5.0f);
  // Line and page steps both move 0.01 from the position passed in; the thumb argument plays no
  // part.
  EXPECT_FLOAT_EQ(*slider_command(SliderCode::LineUp, 0, 30.0f, limits), 30.01f);
  EXPECT_FLOAT_EQ(*slider_command(SliderCode::PageDown, 0, 30.0f, limits), 29.99f);
  // The end of a scroll commands nothing, so letting go of the thumb sends no further move.
  EXPECT_FALSE(slider_command(SliderCode::EndScroll, 0, 30.0f, limits).has_value());
  EXPECT_FALSE(slider_command(SliderCode::ThumbTrack, 5000, 0, std::nullopt).has_value());  // a blank limit
  EXPECT_FALSE(slider_command(SliderCode::LineUp, 5000, 0, std::nullopt).has_value());
  // The inverse of the thumb command: 30 lies 50 above -20, half of the 100 unit span, so 5000 of
  // 10000.
  EXPECT_EQ(slider_thumb(30.0f, -20.0f, 80.0f), 5000);
  EXPECT_EQ(slider_thumb(-20.0f, -20.0f, 80.0f), 0);
  // Equal limits leave no span to divide by, and the answer is the bottom position.
  EXPECT_EQ(slider_thumb(5.0f, 5.0f, 5.0f), 0);  // equal limits
}

class PanelWidgetTest : public WidgetTest {
 protected:
  // One log for all callbacks of a test, so that their order is checked along with their content.
  std::vector<std::string> calls;
  void note(const std::string& s) { calls.push_back(s); }
  // Moves are compared as text with four decimals, enough to tell a 0.01 step apart without
  // comparing floats exactly.
  static std::string move(int mode, int axis, float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "move %d %d %.4f", mode, axis, static_cast<double>(v));
    return buf;
  }
};

// A command the button sends its parent when clicked.
class Parent : public CDialogWindow {
 public:
  std::vector<int> commands;

 protected:
  // Clicks reach the parent as a command with the control's id; recording them here separates a
  // click from the button's own press and release callbacks.
  void on_command(int id) override { commands.push_back(id); }
};

TEST_F(PanelWidgetTest, ImageButtonPressesReleasesAndClicksWithItsPressedImage) {
  Parent parent;
  ASSERT_EQ(parent.Create("Parent", 10, 10, 300, 300, nullptr, 0, nullptr), 1);
  parent.show();
  CTavixImageButton b;
  ASSERT_TRUE(b.Create(&parent, ui::Rect{10, 10, 82, 81}, 2003));
  b.SetImages(169, 170);
  b.SetText("TRIGGER");
  b.SetOnPress([this] { note("press"); });
  b.SetOnRelease([this] { note("release"); });
  mouse_press(b, ui::MouseButton::Left, ui::Point{20, 20});
  EXPECT_TRUE(b.pressed());
  EXPECT_TRUE(b.timer_active(kHoldTimerId));
  // The hold timer starts with the press and runs for the full hold time; the release below must
  // stop it.
  EXPECT_EQ(b.timer_period(kHoldTimerId), kHoldMs);
  mouse_release(b, ui::MouseButton::Left, ui::Point{20, 20});
  EXPECT_FALSE(b.pressed());
  EXPECT_FALSE(b.timer_active(kHoldTimerId));  // a release before 3 s: no hold
  EXPECT_EQ(calls, (std::vector<std::string>{"press", "release"}));
  // The command goes out because the release came inside the button; press and release callbacks
  // run either way.
  EXPECT_EQ(parent.commands, std::vector<int>{2003});
  parent.destroy();
}

// Whatever ends the hand's hold on a button ends what its press started,
// and only a release inside it is a click.
TEST_F(PanelWidgetTest, ImageButtonLetsGoOnLeavingFocusLossHideAndGoingAway) {
  Parent parent;
  ASSERT_EQ(parent.Create("Parent", 10, 10, 300, 300, nullptr, 0, nullptr), 1);
  parent.show();
  struct Case {
    const char* name;
    std::function<void(CTavixImageButton&)> end;
  };
  ui::Label other;
  other.create(&parent, ui::Rect{200, 200, 260, 220}, 0, "x");
  // Without this the label could not take the focus away from the button in the focus case.
  other.set_focusable(true);
  other.show();
  const Case cases[] = {
      {"dragged off", [](CTavixImageButton& b) { mouse_drag(b, ui::MouseButton::Left, ui::Point{200, 20}); }},
      {"pointer left", [](CTavixImageButton& b) { mouse_leave(b); }},
      {"focus lost", [&](CTavixImageButton&) { ASSERT_TRUE(testing::give_focus(other)); }},
      {"released by its panel", [](CTavixImageButton& b) { b.Release(); }},
      {"destroyed", [](CTavixImageButton& b) { b.destroy(); }},
  };
  for (const Case& c : cases) {
    calls.clear();
    parent.commands.clear();
    CTavixImageButton b;
    ASSERT_TRUE(b.Create(&parent, ui::Rect{10, 10, 82, 81}, 2003));
    b.SetImages(169, 170);
    b.SetOnPress([this] { note("press"); });
    b.SetOnRelease([this] { note("release"); });
    mouse_press(b, ui::MouseButton::Left, ui::Point{20, 20});
    // Without a hold under way, the checks after the let-go would prove nothing.
    ASSERT_TRUE(b.held()) << c.name;
    c.end(b);
    // In the destroyed case too, the release callback runs within destroy(), so whatever the
    // callbacks use must still exist at that point.
    EXPECT_EQ(calls, (std::vector<std::string>{"press", "release"})) << c.name;
    EXPECT_TRUE(parent.commands.empty()) << c.name;
    if (b.created()) {
      EXPECT_FALSE(b.timer_active(kHoldTimerId)) << c.name;
      // The mouse button comes up after the hold has already ended; the release callback must not
      // run a second time. The destroyed button has no window to receive this and is left out.
      mouse_release(b, ui::MouseButton::Left, ui::Point{20, 20});
      EXPECT_EQ(calls.size(), 2u) << c.name << ": released once";
    }
  }
  parent.destroy();
}

TEST_F(PanelWidgetTest, AHoldOfThreeSecondsCallsOnHoldWithTheControlIdOnce) {
  CTavixImageButton b;
  ASSERT_TRUE(b.Create(&dialog, ui::Rect{10, 10, 82, 82}, 1015));
  std::vector<int> held;
  b.SetOnHold([&held](int id) { held.push_back(id); });
  // Let go after 2.9 s: press and release only.
  mouse_press(b, ui::MouseButton::Left, ui::Point{5, 5});
  // run_until is expected to time out here: 2.9 s is just short of the 3 s hold.
  EXPECT_FALSE(ui::run_until([&] { return !held.empty(); }, 2900));
  mouse_release(b, ui::MouseButton::Left, ui::Point{5, 5});
  // The extra 300 ms carry the wait past 3 s from the press, so a timer that survived the release
  // would show up.
  EXPECT_FALSE(ui::run_until([&] { return !held.empty(); }, 300));
  // Held on: 3 s after the press.
  const auto start = std::chrono::steady_clock::now();
  mouse_press(b, ui::MouseButton::Left, ui::Point{5, 5});
  // The 10 s bound only keeps a failure from hanging; the elapsed time checked next is measured
  // from before the press, so it cannot come out short of the hold time by accident.
  ASSERT_TRUE(ui::run_until([&] { return !held.empty(); }, 10000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHoldMs));
  EXPECT_EQ(held, std::vector<int>{1015});
  // The timer is already stopped while the mouse button is still down, so holding on longer does
  // not call again.
  EXPECT_FALSE(b.timer_active(kHoldTimerId));  // once
  mouse_release(b, ui::MouseButton::Left, ui::Point{5, 5});
  EXPECT_EQ(held.size(), 1u);
}

// The right button's release ends the hold's wait too: a right click never
// calls on_hold three seconds later.
TEST_F(PanelWidgetTest, RightButtonUpStopsTheHoldTimer) {
  CTavixImageButton b;
  ASSERT_TRUE(b.Create(&dialog, ui::Rect{10, 10, 82, 82}, 1014));
  b.SetOnRightPress([this] { note("right press"); });
  b.SetOnRightRelease([this] { note("right release"); });
  mouse_press(b, ui::MouseButton::Right, ui::Point{5, 5});
  // A right press arms the same timer as a left one, although this button has no hold callback
  // set.
  EXPECT_TRUE(b.timer_active(kHoldTimerId));
  mouse_release(b, ui::MouseButton::Right, ui::Point{5, 5});
  EXPECT_FALSE(b.timer_active(kHoldTimerId));
  EXPECT_EQ(calls, (std::vector<std::string>{"right press", "right release"}));
}

TEST_F(PanelWidgetTest, PadJogsPanAndTiltWhileHeldAndStopsBothOnEveryLetGo) {
  struct Case {
    const char* name;
    std::function<void(CTavixDirectionPad&)> end;
  };
  ui::Label other;
  other.create(&dialog, ui::Rect{300, 200, 360, 220}, 0, "x");
  other.set_focusable(true);
  other.show();
  const Case cases[] = {
      {"button up", [](CTavixDirectionPad& p) { mouse_release(p, ui::MouseButton::Left, ui::Point{170, 85}); }},
      {"dragged off", [](CTavixDirectionPad& p) { mouse_drag(p, ui::MouseButton::Left, ui::Point{200, 85}); }},
      {"focus lost", [&](CTavixDirectionPad&) { ASSERT_TRUE(testing::give_focus(other)); }},
      {"released by its panel", [](CTavixDirectionPad& p) { p.Release(); }},
      {"destroyed", [](CTavixDirectionPad& p) { p.destroy(); }},
  };
  for (const Case& c : cases) {
    calls.clear();
    // Both are captured by reference below, so changing one here changes what the pad would be
    // told on its next question.
    int pan = 4, tilt = 5;
    CTavixDirectionPad pad;
    ASSERT_TRUE(pad.Create(&dialog, ui::Rect{0, 0, 171, 171}, 3000, 183));
    pad.SetAxes([&] { return std::array<int, 2>{pan, tilt}; });
    pad.SetMoveAxis([this](int mode, int axis, float v) { note(move(mode, axis, v)); });
    // The pad is 171 wide with its centre at 85, so this point is 85 to the right and 0
    // vertically: a demand of 75/60 = 1.25 for pan and 0 for tilt.
    mouse_press(pad, ui::MouseButton::Left, ui::Point{170, 85});
    EXPECT_EQ(pad.arrows(), (std::array<bool, 4>{false, false, false, true})) << c.name;
    // Offsets of 5 and -5 give zero demands for both axes, yet the pad is still held and still
    // owes the stops.
    mouse_drag(pad, ui::MouseButton::Left, ui::Point{90, 80});  // inside the dead band
    // The stops must go to axis 4, taken at the press; asking again at the let-go would stop 6 and
    // leave 4 without its stop.
    pan = 6;  // another head selected meanwhile: the held axes still stop
    c.end(pad);
    // The first pair comes from the press and the second from the drag into the dead band. The
    // last four are the let-go: a zero in mode 1 and then in mode 2 for pan, then the same for
    // tilt. No way of letting go adds a demand of its own.
    EXPECT_EQ(calls, (std::vector<std::string>{move(1, 4, 1.25f), move(1, 5, 0.0f), move(1, 4, 0.0f),
                                               move(1, 5, 0.0f), move(1, 4, 0.0f), move(2, 4, 0.0f),
                                               move(1, 5, 0.0f), move(2, 5, 0.0f)}))
        << c.name;
    EXPECT_FALSE(pad.held()) << c.name;
  }
}

TEST_F(PanelWidgetTest, SliderBindsWhereTheAxisStandsAndStepsFromThere) {
  std::optional<std::pair<float, float>> limits = std::make_pair(0.0f, 100.0f);
  SliderAxis links;
  // The limits are asked for through this reference, so resetting the optional later takes effect
  // without binding the axis again.
  links.limits = [&](int) { return limits; };
  links.position = [](int axis) { return axis == 3 ? 40.0f : 0.0f; };
  links.move_axis = [this](int mode, int axis, float v) { note(move(mode, axis, v)); };
  CTavixSlider s;
  ASSERT_TRUE(s.Create(&dialog, ui::Rect{10, 10, 50, 166}, 2006, links));
  s.Scroll(SliderCode::LineUp);
  EXPECT_TRUE(calls.empty());  // no axis bound: nothing
  s.BindAxis(3);
  // Binding places the thumb from the axis position: 40 within 0 to 100 is 4000 of 10000.
  EXPECT_EQ(s.GetPos(), 4000);
  EXPECT_FLOAT_EQ(s.value(), 40.0f);
  // A negative axis is ignored and the earlier binding stays.
  s.BindAxis(-1);
  EXPECT_EQ(s.axis(), 3);
  testing::key_click(s, ui::kKeyUp);
  ASSERT_EQ(calls, std::vector<std::string>{move(3, 3, 40.01f)});  // from where the axis stands, not from 0
  // A drag of the thumb to the top: the maximum limit.
  calls.clear();
  // Travel is the control's height of 156 less 20, and positions count from the bottom, so 4000
  // lies 6000/10000 of the way down: 136 * 6000 / 10000 = 81, plus 5 to land inside the thumb.
  const int thumb_y = static_cast<int>(156 - 20) * 6000 / kSliderRange + 5;
  mouse_press(s, ui::MouseButton::Left, ui::Point{20, thumb_y});
  // Far above the control, so the thumb runs into its top end and the command must stop at the
  // limit.
  mouse_drag(s, ui::MouseButton::Left, ui::Point{20, -200});
  mouse_release(s, ui::MouseButton::Left, ui::Point{20, -200});
  ASSERT_FALSE(calls.empty());
  // Only the last move is compared, since the drag may send others on the way.
  EXPECT_EQ(calls.back(), move(3, 3, 100.0f));
  // A blank limit: nothing goes out.
  calls.clear();
  // From here the limits callback answers with no value, and neither a key step nor a press on the
  // slider may command the axis.
  limits.reset();
  testing::key_click(s, ui::kKeyDown);
  mouse_press(s, ui::MouseButton::Left, ui::Point{20, 150});
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace tavix::widgets
