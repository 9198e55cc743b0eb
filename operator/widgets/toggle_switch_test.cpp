/*
 * Checks change_multi_toggle against a three-state descriptor bound to a local int: range
 * handling, refusal by the callback, refresh of a bound button, and the hold during a run. Each
 * test starts from fresh shared toggle state.
 */
#include "operator/widgets/toggle_switch.h"

#include <gtest/gtest.h>

#include "operator/widgets/widget_test_support.h"

namespace tavix::widgets {
namespace {

// The value starts at 1, neither the first nor the last state, so an ignored request can be told
// from a reset to 0.
class ToggleSwitch : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    reset_toggle_switch_state();
    desc.value = &value;
    desc.count = 3;
    desc.names = names;
    desc.argument = kNoToggleArgument;
  }
  const char* names[3] = {"Off", "Slow", "Fast"};
  int value = 1;
  ToggleDesc desc;
};

std::int16_t refuse_fast(int state, int) { return state == 2 ? 7 : 0; }

TEST_F(ToggleSwitch, StatesCallbackAndBoundControls) {
  CToggleButton button;
  // Creating the button enters it in the descriptor's bound controls; without that its text would
  // not follow the switch.
  button.Create(ui::Rect{0, 0, 80, 20}, &dialog, &desc);
  EXPECT_EQ(change_multi_toggle(&desc, 5), 0);  // past the last state: the first
  EXPECT_EQ(value, 0);
  EXPECT_EQ(change_multi_toggle(&desc, 1), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(button.text(), "Slow");

  // change_multi_toggle reads the callback from the descriptor, so setting it after Create still
  // takes effect.
  desc.callback = refuse_fast;
  EXPECT_EQ(change_multi_toggle(&desc, 2), 7);  // refused: the value stays
  EXPECT_EQ(value, 1);
  EXPECT_EQ(toggle_switch_state().last_status, 7);
  EXPECT_TRUE(log.has("Toggling to state 2 - Fast did not work code 7\n"));

  EXPECT_EQ(change_multi_toggle(nullptr, 4), 0);
  EXPECT_TRUE(log.has("Invalid call to change multi toggle with NULL window for state 4\n"));
}

TEST_F(ToggleSwitch, ARunHoldsTogglesNotActiveAtRunTime) {
  widget_state().run_active = 1;
  change_multi_toggle(&desc, 2);
  EXPECT_EQ(value, 1);  // ignored
  change_multi_toggle(&desc, 0);
  EXPECT_EQ(value, 0);  // back to the first state is carried out
  desc.active_at_run_time = 1;
  change_multi_toggle(&desc, 2);
  EXPECT_EQ(value, 2);
}

}  // namespace
}  // namespace tavix::widgets
