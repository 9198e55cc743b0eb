#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/widgets/colours.h"
#include "operator/widgets/hold_button.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_group.h"
#include "operator/widgets/toggle_button.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

using testing::centre_of;
using testing::mouse_click;

TEST(Colours, LighterDoublesAndDarkerHalvesEachChannel) {
  struct Case {
    ui::Colour in, lighter, darker;
  };
  const Case cases[] = {
      {ui::rgb(10, 100, 200), ui::rgb(20, 200, 255), ui::rgb(5, 50, 100)},
      {ui::rgb(127, 128, 0), ui::rgb(254, 255, 0), ui::rgb(63, 64, 0)},
      {0xFF000000u | ui::rgb(1, 2, 3), ui::rgb(2, 4, 6), ui::rgb(0, 1, 1)},  // top byte dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LighterColour(c.in), c.lighter);
    EXPECT_EQ(DarkerColour(c.in), c.darker);
  }
}

const char* const kNames[] = {" Frames ", " Seconds ", " Percentage "};

struct Seen {
  std::vector<std::string> calls;
  std::int16_t answer = 0;
};
Seen& seen() {
  static Seen s;
  return s;
}
std::int16_t ask(int state, int arg) {
  seen().calls.push_back("ask " + std::to_string(state) + " " + std::to_string(arg));
  return seen().answer;
}
void on_button(ui::Window*, int v) { seen().calls.push_back("button " + std::to_string(v)); }

class ButtonTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    seen() = Seen{};
  }
};

TEST_F(ButtonTest, ToggleClickedThroughItsStatesWrapsAndAsksItsCallback) {
  int value = 5;  // too high for three states
  ToggleDesc d;
  d.value = &value;
  d.count = 3;
  d.names = kNames;
  CToggleButton t;
  t.Create(ui::Rect{10, 10, 110, 30}, &dialog, &d);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(log.has("The state of a toggle came in too high 5 max is 3 which is  Percentage \n"));
  EXPECT_EQ(t.shown_text(), " Frames ");
  EXPECT_EQ(d.window, &t);
  EXPECT_EQ(d.bound_controls[0], &t);

  for (int want : {1, 2, 0}) {
    mouse_click(t, ui::MouseButton::Left, centre_of(t));
    EXPECT_EQ(value, want);
    EXPECT_EQ(t.text(), kNames[want]);
  }

  t.SetOnToggle(ask);  // a callback that refuses keeps the state
  seen().answer = 3;
  mouse_click(t, ui::MouseButton::Left, centre_of(t));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(seen().calls, std::vector<std::string>{"ask 1 0"});  // argument -888 reaches it as 0
  EXPECT_TRUE(log.has("Toggling to state 1 -  Seconds  did not work code 3\n"));

  seen().answer = 0;
  t.SetOnShiftClick(on_button);  // shift-click never changes the value
  mouse_click(t, ui::MouseButton::Left, centre_of(t), ui::kModShift);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(log.has("Toggling to state 1 -  Seconds  did not work code 7\n"));
  EXPECT_EQ(seen().calls.back(), "button 0");

  mouse_click(t, ui::MouseButton::Left, ui::Point{500, 500});  // released outside
  EXPECT_EQ(value, 0);

  widget_state().run_active = 1;  // a run holds it, clicks and SetState alike
  mouse_click(t, ui::MouseButton::Left, centre_of(t));
  t.SetState(2);
  EXPECT_EQ(value, 0);
  widget_state().run_active = 0;
  t.SetState(-1);
  EXPECT_EQ(value, 1);
  t.SetState(7);
  EXPECT_EQ(value, 0);

  value = 2;
  testing::mouse_click(t, ui::MouseButton::Middle, centre_of(t));  // middle resets to the first state
  EXPECT_EQ(value, 0);
}

TEST_F(ButtonTest, PushButtonCallbacksAndBitmapToggle) {
  CPushButton b;
  b.Create("Go", ui::Rect{10, 10, 110, 40}, &dialog, 0, false);
  b.SetOnClickWithArg(on_button, 4);
  b.SetOnShiftClick(on_button);
  b.SetOnRightDown(on_button, 8);
  mouse_click(b, ui::MouseButton::Left, centre_of(b));
  mouse_click(b, ui::MouseButton::Left, centre_of(b), ui::kModShift);
  mouse_click(b, ui::MouseButton::Left, ui::Point{300, 5});  // released outside: no click
  mouse_click(b, ui::MouseButton::Right, centre_of(b));
  EXPECT_EQ(seen().calls, (std::vector<std::string>{"button 4", "button 4", "button 8"}));
  b.SetDisabled(true);
  mouse_click(b, ui::MouseButton::Left, centre_of(b));
  EXPECT_EQ(seen().calls.size(), 3u);

  int flag = 0;
  CPushButton bt;
  bt.CreateBitmapToggle(ui::Rect{10, 50, 40, 80}, ui::Image(16, 16, ui::rgb(255, 0, 0)), &dialog, flag, false);
  mouse_click(bt, ui::MouseButton::Left, centre_of(bt));
  EXPECT_EQ(flag, 1);
  mouse_click(bt, ui::MouseButton::Left, ui::Point{200, 200});  // outside still flips the flag
  EXPECT_EQ(flag, 0);
  // A second create only moves it.
  bt.CreateBitmapToggle(ui::Rect{50, 50, 80, 80}, ui::Image(), &dialog, flag, true);
  EXPECT_EQ(bt.rect(), (ui::Rect{50, 50, 80, 80}));
}

// A hold-to-run button dragged off while held lets go once; a drag inside
// it keeps holding.
TEST_F(ButtonTest, HoldButtonLetsGoWhenDraggedOff) {
  HoldButton b;
  b.Create("<< >>", ui::Rect{10, 10, 110, 40}, &dialog, 0, false);
  std::vector<bool> holds;
  b.SetHold(ui::MouseButton::Left, [&](bool held) { holds.push_back(held); });
  const int before = HoldButton::held_count();
  testing::mouse_press(b, ui::MouseButton::Left, centre_of(b));
  testing::mouse_drag(b, ui::MouseButton::Left, ui::Point{5, 5});
  EXPECT_TRUE(b.held());
  EXPECT_EQ(HoldButton::held_count(), before + 1);  // counted while held, from the start on
  testing::mouse_drag(b, ui::MouseButton::Left, ui::Point{150, 15});
  EXPECT_FALSE(b.held());
  EXPECT_EQ(HoldButton::held_count(), before);
  testing::mouse_release(b, ui::MouseButton::Left, ui::Point{150, 15});
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
}

// Starting the hold may wait for the rig while window events are handled:
// a release handled in that wait stops the hold again once the start is done.
TEST_F(ButtonTest, HoldButtonReleasedWhileItsStartWaitsStopsAfterTheStart) {
  HoldButton b;
  b.Create("<< >>", ui::Rect{10, 10, 110, 40}, &dialog, 0, false);
  std::vector<bool> holds;
  b.SetHold(ui::MouseButton::Right, [&](bool held) {
    holds.push_back(held);
    if (held) testing::mouse_release(b, ui::MouseButton::Right, centre_of(b));  // let go during the start
  });
  testing::mouse_press(b, ui::MouseButton::Right, centre_of(b));
  EXPECT_FALSE(b.held());
  EXPECT_EQ(holds, (std::vector<bool>{true, false, false})) << "the last word is a stop, after the start";
}

// Let go and pressed again with the other mouse button while the start
// works: the new press holds, and no stop comes after its start.
TEST_F(ButtonTest, HoldButtonPressedAgainWhileItsStartWaitsKeepsTheNewHold) {
  // Declared before the button: the held button's end lets go and is heard here.
  std::vector<std::string> calls;
  HoldButton b;
  b.Create("<< >>", ui::Rect{10, 10, 110, 40}, &dialog, 0, false);
  b.SetHold(ui::MouseButton::Left, [&](bool held) { calls.push_back(held ? "left" : "left off"); });
  b.SetSecondHold(ui::MouseButton::Right, [&](bool held) {
    calls.push_back(held ? "right" : "right off");
    if (held) {
      testing::mouse_release(b, ui::MouseButton::Right, centre_of(b));
      testing::mouse_press(b, ui::MouseButton::Left, centre_of(b));
    }
  });
  testing::mouse_press(b, ui::MouseButton::Right, centre_of(b));
  EXPECT_TRUE(b.held());
  EXPECT_EQ(calls, (std::vector<std::string>{"right", "right off", "left"}));
}

TEST_F(ButtonTest, ArrowKeysWalkBetweenSiblingIds) {
  CPushButton a, b;
  ToggleDesc d;
  int v = 0;
  d.value = &v;
  d.count = 3;
  d.names = kNames;
  a.Create("A", ui::Rect{0, 0, 50, 20}, &dialog, 7, false);
  b.Create("B", ui::Rect{0, 30, 50, 50}, &dialog, 8, false);
  ASSERT_TRUE(testing::give_focus(a));
  testing::key_click(a, ui::kKeyDown);
  EXPECT_TRUE(b.has_focus());
  testing::key_click(b, ui::kKeyLeft);
  EXPECT_TRUE(a.has_focus());
  testing::key_click(a, ui::kKeyF1 + 2);  // F3 arrives as 'r': right
  EXPECT_TRUE(b.has_focus());
}

std::int16_t radio_change(int, int index) { return index == 3 ? 5 : (index == 4 ? 59 : 0); }

TEST_F(ButtonTest, RadioGroupStacksItsButtonsAndAsksBeforeChanging) {
  const char* const names[] = {"Off", "A", "B", "C", "D"};
  CRadioGroup g;
  g.Create(&dialog, ui::Rect{10, 10, 110, 162}, 5, nullptr, names, nullptr, radio_change, 0, false);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.button(i)->rect(), (ui::Rect{0, 30 * i, 100, 30 * i + 30})) << i;

  mouse_click(*g.button(2), ui::MouseButton::Left, centre_of(*g.button(2)));
  EXPECT_EQ(g.GetSelection(), 2);
  mouse_click(*g.button(3), ui::MouseButton::Left, centre_of(*g.button(3)));  // refused
  EXPECT_EQ(g.GetSelection(), 2);
  mouse_click(*g.button(4), ui::MouseButton::Left, centre_of(*g.button(4)));  // 59 accepts
  EXPECT_EQ(g.GetSelection(), 4);
  EXPECT_TRUE(g.button(4)->drawn_selected());
  mouse_click(*g.button(0), ui::MouseButton::Left, centre_of(*g.button(0)));
  EXPECT_EQ(g.GetSelection(), 0);
  EXPECT_FALSE(g.button(0)->drawn_selected());  // index 0 is never drawn red

  g.SetButtonCallback(1, on_button);
  mouse_click(*g.button(1), ui::MouseButton::Right, centre_of(*g.button(1)));
  EXPECT_EQ(seen().calls, std::vector<std::string>{"button 1"});
  CRadioGroup none;
  EXPECT_EQ(none.TryChange(0, 1), 2);
}

}  // namespace
}  // namespace tavix::widgets
