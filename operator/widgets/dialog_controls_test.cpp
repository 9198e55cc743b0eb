/*
 * Drives the dialog controls with simulated mouse, key and focus events, then checks the bound
 * variables, the window state and the calls meant for the controller. The fixture replaces two
 * controller links with recorders that append a line of text to `link`. Tests clear `link` between
 * steps, so each comparison covers only the latest actions and also proves that nothing extra was
 * sent.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "common/blank.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

using testing::centre_of;
using testing::mouse_click;
using testing::mouse_press;
using testing::mouse_release;

class DialogControlsTest : public WidgetTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the recorders below replace whatever links it leaves.
    WidgetTest::SetUp();
    reset_numeric_view();
    widget_links().ctl_move_axis_mode = [this](int mode, int axis, float v) {
      // Cutting the float to a whole number loses nothing for the 1, 0 and -1 expected here.
      link.push_back("mode " + std::to_string(mode) + " axis " + std::to_string(axis) + " " +
                     std::to_string(static_cast<int>(v)));
      return 0;
    };
    widget_links().ctl_move_axis = [this](int dir, int axis) {
      link.push_back("move " + std::to_string(dir) + " axis " + std::to_string(axis));
      return 0;
    };
  }
  std::vector<std::string> link;  // what reached the controller
};

TEST_F(DialogControlsTest, JogButtonStopsTheAxisItMovedOnReleaseAndOnFocusLoss) {
  // The axis sent is first_axis plus the button's number: 2 + 1 = 3.
  numeric_view().first_axis = 2;
  CMoveit jog, other;
  jog.Create("X", ui::Rect{10, 10, 60, 30}, &dialog, 1);
  other.Create("Y", ui::Rect{70, 10, 120, 30}, &dialog, 2);

  mouse_press(jog, ui::MouseButton::Left, centre_of(jog));
  mouse_release(jog, ui::MouseButton::Left, centre_of(jog));
  EXPECT_EQ(link, (std::vector<std::string>{"mode 1 axis 3 1", "mode 1 axis 3 0"}));

  link.clear();
  mouse_press(jog, ui::MouseButton::Right, centre_of(jog));
  EXPECT_EQ(jog.jogging_axis(), 3);
  ASSERT_TRUE(testing::give_focus(other));  // the focus is taken away mid-jog
  mouse_release(jog, ui::MouseButton::Right, centre_of(jog));
  // Exactly two entries: losing the focus sent the stop, and the release after it added no second
  // one.
  EXPECT_EQ(link, (std::vector<std::string>{"mode 1 axis 3 -1", "mode 1 axis 3 0"}));

  // Axes past the jog limit are never sent, with either button.
  link.clear();
  // 31 + 1 gives axis 32, past the limit.
  numeric_view().first_axis = 31;
  mouse_click(jog, ui::MouseButton::Right, centre_of(jog));
  mouse_click(jog, ui::MouseButton::Left, centre_of(jog));
  // Axis 1 is within the limit, so here it is the cleared mouse_jog flag alone that keeps the
  // click from being sent.
  widget_state().mouse_jog = false;
  numeric_view().first_axis = 0;
  mouse_click(jog, ui::MouseButton::Left, centre_of(jog));
  EXPECT_TRUE(link.empty());

  // Shift-click flips the column between positions and velocities.
  mouse_click(jog, ui::MouseButton::Left, centre_of(jog), ui::kModShift);
  EXPECT_EQ(numeric_view().show_velocity[1], 1);
  EXPECT_TRUE(link.empty());
}

TEST_F(DialogControlsTest, CartesianJogAndTheMiddleButtonStop) {
  // With this display type the jog goes out as mode 2 instead of mode 1.
  numeric_view().display_type = 3;
  CMoveit jog;
  jog.Create("X", ui::Rect{10, 10, 60, 30}, &dialog, 4);
  mouse_click(jog, ui::MouseButton::Left, centre_of(jog));
  EXPECT_EQ(link, (std::vector<std::string>{"mode 2 axis 4 1", "mode 2 axis 4 0"}));
  link.clear();
  // Once the axis is reported as controlled a left click sends nothing, yet the middle button must
  // still stop it, in all three ways.
  widget_links().is_cart_axis_controlled = [](int) { return true; };
  mouse_click(jog, ui::MouseButton::Left, centre_of(jog));
  EXPECT_TRUE(link.empty());
  mouse_click(jog, ui::MouseButton::Middle, centre_of(jog));
  EXPECT_EQ(link, (std::vector<std::string>{"move 0 axis 4", "mode 1 axis 4 0", "mode 2 axis 4 0"}));
}

TEST_F(DialogControlsTest, RigJogButtonsMoveByDirectionAndStopWhenDestroyed) {
  CRigMoveit rig;
  rig.Create("Pan", ui::Rect{10, 10, 60, 30}, &dialog, 5);
  mouse_click(rig, ui::MouseButton::Right, centre_of(rig));
  // The right button moves in direction 2 and the left in direction 1; direction 0 is the stop.
  EXPECT_EQ(link, (std::vector<std::string>{"move 2 axis 5", "move 0 axis 5"}));
  EXPECT_EQ(rig_view_mode(), 1);
  link.clear();
  mouse_press(rig, ui::MouseButton::Left, centre_of(rig));
  // No release can reach a destroyed window, so the destruction itself has to send the stop.
  rig.destroy();  // the window goes while held
  EXPECT_EQ(link, (std::vector<std::string>{"move 1 axis 5", "move 0 axis 5"}));

  CRigMoveit far;
  far.Create("Far", ui::Rect{10, 10, 60, 30}, &dialog, 31);
  link.clear();
  mouse_click(far, ui::MouseButton::Right, centre_of(far));
  EXPECT_TRUE(link.empty());
}

TEST_F(DialogControlsTest, SliderRangeScaleAndTheUsersMoves) {
  float frame = 0;
  CScaleSlider s;
  s.Create("Frame", 0, &frame, ui::Rect{10, 10, 310, 60}, &dialog, 5, 0, 100);
  // A range without width is stretched to 10..11, and with both zero arguments the page step and
  // the scale come out as 1.
  s.SetRange(10, 10, 0, 0);
  EXPECT_EQ(s.minimum(), 10);
  EXPECT_EQ(s.maximum(), 11);
  EXPECT_EQ(s.page_step(), 1);
  EXPECT_EQ(s.scale(), 1.0f);

  s.SetRange(0, 200, 10, 2.0f);
  frame = 30;
  s.UpdateReadout(true);
  // Position is value times scale, 30 * 2 = 60, and the readout shows the position, not the bound
  // value.
  EXPECT_EQ(s.position(), 60);
  EXPECT_EQ(s.readout_text(), "  60");
  ASSERT_TRUE(testing::give_focus(s));
  testing::key_click(s, ui::kKeyRight);  // one line step of 10 positions
  // 60 + 10 = 70 positions, divided by the scale of 2, gives 35.
  EXPECT_EQ(frame, 35.0f);
  frame = blank_float();
  EXPECT_EQ(s.readout_text(), "");

  // At width 226 the frames 0 to 100 span x 13 to 213, two pixels a frame, so frame 50 lies at
  // 113. Frame 1000 would fall at 2013 without the limit.
  EXPECT_EQ(key_frame_x(0, 0, 100, 226), 13);
  EXPECT_EQ(key_frame_x(100, 0, 100, 226), 213);
  EXPECT_EQ(key_frame_x(1000, 0, 100, 226), 224);  // held at the right edge
  EXPECT_FLOAT_EQ(frame_at_x(113, 0, 100, 226), 50.0f);
}

TEST_F(DialogControlsTest, SliderKeyFrameMenuSnapsWithinAHundredthOfTheRange) {
  std::vector<SliderKeyFrame> keys{{10, 0, false}, {50, 0, false}, {90, 0, false}};
  // The reach is a hundredth of 0..100, one frame: 49.5 is 0.5 away from key 50 and snaps, 52 is 2
  // away and gives -1. The result is an index into `keys`, not a frame.
  EXPECT_EQ(snap_key_frame(keys, 49.5f, 0, 100), 1);
  EXPECT_EQ(snap_key_frame(keys, 50.9f, 0, 100), 1);  // the one before, within reach
  EXPECT_EQ(snap_key_frame(keys, 52.0f, 0, 100), -1);
  EXPECT_EQ(snap_key_frame(keys, 90.5f, 0, 100), 2);

  slider_key_frame_source() = [&] { return keys; };
  float frame = 0;
  std::vector<std::pair<int, int>> commands;
  slider_key_menu().select_waypoint_at = [](int f) { return f == 50; };  // that key is disabled
  slider_key_menu().command = [&](int cmd, int f) { commands.push_back({cmd, f}); };
  CScaleSlider s;
  // The rectangle is 236 - 10 = 226 wide, the same width given to key_frame_x below, so the menu
  // opens exactly over the wanted frame.
  s.Create(nullptr, 0, &frame, ui::Rect{10, 10, 236, 50}, &dialog, 9, 0, 100);
  s.ShowKeyFrames(true);
  s.ReadKeyFrames();
  EXPECT_EQ(s.key_frame_count(), 3);
  // menu_answer is the item the simulated operator picks; it must come back as the command, paired
  // with the frame of the key under the pointer.
  menu_answer = 10055;
  s.KeyFrameMenu(key_frame_x(50, 0, 100, 226));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].items[0].text, "Store Key");
  EXPECT_EQ(menus[0].items[1].text, "Enable Key");
  EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{10055, 50}}));
  menu_answer = 0;
  s.KeyFrameMenu(key_frame_x(30, 0, 100, 226));
  // Frame 30 is 20 frames from the nearest key, far out of reach, so the menu offers an insertion
  // there.
  EXPECT_EQ(menus[1].items[0].text, "Insert Key at 30");
  EXPECT_EQ(menus[1].items[2].text, "Goto frame 30");
  // The callbacks hold references to `keys` and `commands`, so these globals must be emptied
  // before the locals go.
  slider_key_frame_source() = nullptr;
  slider_key_menu() = SliderKeyMenu{};
}

TEST_F(DialogControlsTest, CheckBoxTextFieldAndStaticResetAct) {
  int flag = 5;  // any non-zero becomes 0
  CCheckBox box;
  box.Create("Flag", ui::Rect{10, 10, 210, 30}, &dialog, &flag, 1, false);
  // One row height of 20 back from the right edge, plus 1, puts the box at 191.
  EXPECT_EQ(box.rect().left, 210 - 20 + 1);
  mouse_click(box, ui::MouseButton::Left, centre_of(box));
  EXPECT_EQ(flag, 0);
  mouse_click(box, ui::MouseButton::Left, centre_of(box));
  EXPECT_EQ(flag, 1);

  char name[8] = "abc";
  CTextEdit text;
  text.Create("Name", ui::Rect{10, 40, 210, 60}, &dialog, name, 2, sizeof name);
  ASSERT_TRUE(testing::give_focus(text));
  testing::key_click(text, ui::kKeyEnd);
  testing::type_text(text, "defghij");
  EXPECT_EQ(text.text(), "abcdefg");  // the length limit holds room for the zero
  // Nothing has been committed yet, so `name` still holds "abc" for Escape to restore.
  testing::key_click(text, ui::kKeyEscape);
  EXPECT_EQ(text.text(), "abc");
  testing::type_text(text, "X");
  ASSERT_TRUE(testing::give_focus(box));  // leaving the field commits
  EXPECT_STREQ(name, "abcX");

  float values[2] = {1, 2};
  int counts[2] = {3, 4};
  CFStatic st;
  st.Create("Reset", ui::kAlignCentre, ui::Rect{10, 70, 110, 90}, dialog, 3);
  st.SetResetValues(2, values, counts);
  // A plain left click must leave the values alone; only with Ctrl held does it reset.
  mouse_click(st, ui::MouseButton::Left, centre_of(st));
  EXPECT_EQ(values[0], 1.0f);
  mouse_click(st, ui::MouseButton::Left, centre_of(st), ui::kModControl);
  EXPECT_TRUE(is_blank_value(values[0]) && is_blank_value(values[1]));
  EXPECT_EQ(counts[1], 0);
}

// The blanks around each name are part of it and reappear in the log texts expected below.
const char* const kUnits[] = {" Frames ", " Seconds ", " Feet "};
// A non-zero answer refuses the change. The test against 2 works because the callback gets the
// index, not the bound value 12.
std::int16_t veto_feet(int state, int) { return state == 2 ? 1 : 0; }
// A non-zero answer means the change failed and becomes the code in the log.
int failing_change(int, int) { return 4; }

TEST_F(DialogControlsTest, ChoiceListWritesIndexPlusBaseAndRespectsRunAndVeto) {
  int unit = 11;
  ToggleDesc d;
  d.value = &unit;
  d.count = 3;
  d.names = kUnits;
  CMultiSelect a, b;
  // The null value pointer binds both lists to `unit` through the descriptor; 11 less the base 10
  // selects index 1.
  a.Create("Units", ui::Rect{10, 10, 210, 30}, &dialog, &d, 1, 10, nullptr, false);
  b.Create(nullptr, ui::Rect{10, 40, 210, 60}, &dialog, &d, 2, 10, nullptr, false);
  EXPECT_EQ(a.current(), 1);
  EXPECT_EQ(d.base_value, 10);

  a.SelectAndApply(0);
  EXPECT_EQ(unit, 10);

  a.SetOnSelect(veto_feet);
  a.SelectAndApply(2);  // vetoed
  EXPECT_EQ(unit, 10);
  EXPECT_EQ(a.current(), 0);
  a.SelectAndApply(1);  // accepted: the other list follows
  EXPECT_EQ(unit, 11);
  EXPECT_EQ(b.current(), 1);

  widget_state().run_active = 1;
  a.SelectAndApply(0);
  EXPECT_EQ(unit, 11);
  EXPECT_TRUE(log.has("Control not active at run time\n"));
  EXPECT_EQ(beeps.size(), 1u);
  widget_state().run_active = 0;

  mouse_click(a, ui::MouseButton::Middle, centre_of(a));  // back to the first choice
  EXPECT_EQ(unit, 10);
  a.SetOnChange(failing_change);
  // `unit` is set without telling the list. The middle click tries value 10, the callback fails
  // with 4, and 12 must survive.
  unit = 12;
  mouse_click(a, ui::MouseButton::Middle, centre_of(a));
  EXPECT_EQ(unit, 12);
  EXPECT_TRUE(log.has("Toggling to state 10 -  Frames  did not work code 4\n"));

  // 99 - 10 = 89 is outside the indexes 0 to 2.
  unit = 99;  // out of range: reset to the base on refresh
  dialog.send_message(kMsgRefresh, 0, 0);
  a.send_message(kMsgRefresh, 0, 0);
  EXPECT_EQ(unit, 10);
  EXPECT_TRUE(log.has("Toggle  Frames  is out of range 99 of 3\n"));

  // Five bound slots: a sixth list works but is not entered.
  CMultiSelect more[4];
  for (int i = 0; i < 4; ++i) more[i].Create(nullptr, ui::Rect{220, 10 + 30 * i, 380, 30 + 30 * i}, &dialog, &d, 3 + i, 10, nullptr, false);
  // Lists a and b hold slots 0 and 1, so more[0] to more[2] take 2 to 4 and more[3] finds none
  // free.
  EXPECT_EQ(d.bound_controls[4], &more[2]);
  for (ui::Window* w : d.bound_controls) EXPECT_NE(w, &more[3]);
}

TEST_F(DialogControlsTest, RadioBoxLaysOutByColumnsAndStoresTheClickedValue) {
  const char* const names[] = {"One", "Two", "Three", "Four"};
  const int values[] = {10, 20, 30, 40};
  int bound = 0;
  CRadioBox box;
  box.Create(nullptr, 4, names, values, &bound, ui::Rect{10, 10, 210, 30}, &dialog, 2, false);
  // Two buttons share the given 200 pixels, 100 each, so the other two run on to 410 and the box's
  // rectangle grows with them.
  EXPECT_EQ(box.button(2).rect(), (ui::Rect{210, 10, 310, 30}));  // right of the given width
  EXPECT_EQ(box.rect(), (ui::Rect{10, 10, 410, 30}));
  mouse_click(box.button(1), ui::MouseButton::Left, centre_of(box.button(1)));
  // The entry of `values` is stored, not the button's index 1.
  EXPECT_EQ(bound, 20);
  EXPECT_TRUE(box.button(1).marked());
  // The match ignores case and accepts text that goes on after the button's name.
  box.SelectByName("four score");
  EXPECT_EQ(bound, 40);

  CRadioBox many;
  const char* const nine[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  std::vector<std::string> errors;
  dialog_services().error = [&](const std::string& s) { errors.push_back(s); };
  many.Create("Many", 9, nine, nullptr, &bound, ui::Rect{10, 40, 390, 60}, &dialog, 0, false);
  // The error callback refers to the local `errors`, so it is taken out once the box is made.
  dialog_services().error = nullptr;
  EXPECT_EQ(many.count(), 8);
  EXPECT_EQ(errors, std::vector<std::string>{"Trying to create a radio box Many with too many buttons 9\n"});
}

}  // namespace
}  // namespace tavix::widgets
