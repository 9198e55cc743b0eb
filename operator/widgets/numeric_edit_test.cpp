#include "operator/widgets/numeric_edit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "common/blank.h"
#include "operator/widgets/spin_ctrl.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

using testing::give_focus;
using testing::key_click;
using testing::type_text;

std::vector<float>& changes() {
  static std::vector<float> v;
  return v;
}
void record_change(float v) { changes().push_back(v); }
std::vector<std::pair<int, float>>& indexed() {
  static std::vector<std::pair<int, float>> v;
  return v;
}
void record_indexed(int i, float v) { indexed().push_back({i, v}); }

NumericDesc int_desc(int* value) {
  NumericDesc d;
  d.number_type = kNumInteger;
  d.digits = 5;
  d.decimals = 0;
  d.value = value;
  return d;
}

NumericDesc real_desc(float* value) {
  NumericDesc d;
  d.number_type = kNumReal;
  d.digits = 4;
  d.decimals = 2;
  d.allow_negative = 1;
  d.value = value;
  return d;
}

class NumericEditTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    changes().clear();
    indexed().clear();
  }
  // A field at the top of the dialog, and a second one below it (id + 1).
  void make(CNumericEdit& f, NumericDesc& d) {
    f.CreateInDialog(ui::Rect{10, 10, 210, 30}, dialog, &d, false);
    f.SetOnChange(record_change);
  }
};

TEST_F(NumericEditTest, TypedOperatorKeysCombineWithTheCurrentValue) {
  struct Case {
    const char* name;
    const char* typed;  // the last character commits
    int allow_negative;
    int start;
    int want;
    bool refused;
  };
  const Case cases[] = {
      {"plus", "10+", 0, 5, 15, false},
      {"minus is current minus entered", "10-", 0, 5, -5, false},
      {"integer division", "10/", 0, 5, 0, false},
      {"times", "10*", 0, 5, 50, false},
      {"a leading minus commits at once", "-", 0, 5, 0, false},
      {"a leading minus starts a negative number", "-3\r", 1, 5, -3, false},
      {"division by zero is refused", "0/", 0, 5, 5, true},
      {"an emptied integer field stores 0", "\b\r", 0, 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes().clear();
    boxes.clear();
    int value = c.start;
    NumericDesc d = int_desc(&value);
    d.allow_negative = c.allow_negative;
    CNumericEdit f;
    make(f, d);
    ASSERT_TRUE(give_focus(f));
    for (const char* p = c.typed; *p != '\0'; ++p) {
      if (*p == '\r') key_click(f, ui::kKeyReturn);
      else if (*p == '\b') key_click(f, ui::kKeyBack);
      else type_text(f, std::string(1, *p));
    }
    EXPECT_EQ(value, c.want);
    EXPECT_EQ(f.text(), std::to_string(c.want));
    EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u);
    // A refused value never reaches the callbacks.
    if (c.refused) EXPECT_TRUE(changes().empty());
    else EXPECT_EQ(changes(), std::vector<float>{static_cast<float>(c.want)});
    f.destroy();
  }
}

TEST_F(NumericEditTest, LimitsPassAtTheBoundaryAndTheRefusalNamesThemOnlyWhenAsked) {
  int value = 1;
  NumericDesc d = int_desc(&value);
  d.has_maximum = 1;
  d.maximum = 100;
  d.has_minimum = 2;  // tested, but not named in the message
  d.minimum = -5;
  CNumericEdit f;
  make(f, d);
  ASSERT_TRUE(give_focus(f));
  type_text(f, "100");
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(value, 100);
  EXPECT_TRUE(boxes.empty());

  type_text(f, "101");
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(value, 100);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Input Error: Number  101 is out of range and has been ignored\n     Maximum allowed value is 100");
  EXPECT_EQ(f.text(), "100");  // the display returns to the variable
  EXPECT_EQ(changes(), std::vector<float>{100});

  d.has_maximum = 2;
  type_text(f, "-9");  // a field that allows no negatives: "-" commits 100 - 100
  EXPECT_EQ(value, 0);
}

TEST_F(NumericEditTest, RealFieldsShowBlankAsEmptyAndTinyValuesAsZero) {
  float value = 1e-21f;
  NumericDesc d = real_desc(&value);
  CNumericEdit f;
  make(f, d);
  EXPECT_EQ(f.text(), "0.00");
  EXPECT_EQ(value, 0.0f);

  ASSERT_TRUE(give_focus(f));
  key_click(f, ui::kKeyBack);  // the whole text was selected: now empty
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), kBlankBits);
  EXPECT_EQ(f.text(), "");

  type_text(f, "2.5");
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(f.text(), "2.50");
  EXPECT_EQ(f.format(), "%4.2f");
}

TEST_F(NumericEditTest, ARefusedNumberShowsOneErrorBoxThoughTheBoxTakesTheFocus) {
  int value = 1, other = 0;
  NumericDesc d = int_desc(&value);
  d.has_maximum = 1;
  d.maximum = 100;
  NumericDesc od = int_desc(&other);
  CNumericEdit f, g;
  make(f, d);
  g.CreateInDialog(ui::Rect{10, 40, 210, 60}, dialog, &od, false);
  // A real box is a window of its own: showing it takes the focus from the field.
  ui::set_message_box_hook([this, &g](const ui::BoxRequest& r) {
    boxes.push_back(r.caption + ": " + r.text);
    (void)testing::give_focus(g);
    return ui::BoxAnswer::Ok;
  });
  ASSERT_TRUE(give_focus(f));
  type_text(f, "500");
  key_click(f, ui::kKeyReturn);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(f.edited());
}

TEST_F(NumericEditTest, EnterTabAndFocusLossEachCommitTheTypedNumber) {
  int a = 1, b = 2;
  NumericDesc da = int_desc(&a);
  NumericDesc db = int_desc(&b);
  CNumericEdit fa, fb;
  fa.CreateInDialog(ui::Rect{10, 10, 210, 30}, dialog, &da, false);
  fb.CreateInDialog(ui::Rect{10, 40, 210, 60}, dialog, &db, false);
  ASSERT_EQ(fb.id(), fa.id() + 1);

  ASSERT_TRUE(give_focus(fa));
  type_text(fa, "11");
  key_click(fa, ui::kKeyReturn);
  EXPECT_EQ(a, 11);

  type_text(fa, "12");
  key_click(fa, ui::kKeyTab);  // commits on leaving, focus to the next id
  EXPECT_EQ(a, 12);
  EXPECT_TRUE(fb.has_focus());

  type_text(fb, "13");
  ASSERT_TRUE(give_focus(fa));  // focus taken away
  EXPECT_EQ(b, 13);
  EXPECT_FALSE(fb.edited());

  key_click(fa, ui::kKeyDown);  // arrows walk too, committing nothing
  EXPECT_TRUE(fb.has_focus());
  key_click(fb, ui::kKeyUp);
  EXPECT_TRUE(fa.has_focus());
  EXPECT_EQ(a, 12);
}

// Every repaint of the dialog refreshes its fields from their values, and a
// field's own repaint as a key is typed repaints the dialog beneath it: the
// number being typed survives those refreshes and is what Enter stores.
TEST_F(NumericEditTest, ARepaintWhileTypingKeepsTheTypedNumber) {
  float value = 0;
  NumericDesc d = real_desc(&value);
  CNumericEdit f;
  make(f, d);
  ASSERT_TRUE(give_focus(f));
  type_text(f, "5");
  dialog.update_now();
  refresh_children(dialog);
  type_text(f, "0");
  dialog.update_now();
  EXPECT_EQ(f.text(), "50");
  key_click(f, ui::kKeyReturn);
  EXPECT_FLOAT_EQ(value, 50);
  EXPECT_EQ(changes(), (std::vector<float>{50}));

  value = 7;  // once the entry ended a refresh shows the stored value again
  refresh_children(dialog);
  EXPECT_EQ(f.text(), "7.00");
}

TEST_F(NumericEditTest, EscapeRestoresAndStrayCharactersAreSwallowed) {
  int value = 7;
  NumericDesc d = int_desc(&value);
  CNumericEdit f;
  make(f, d);
  ASSERT_TRUE(give_focus(f));
  type_text(f, "4x2");  // the letter never reaches the field
  EXPECT_EQ(f.text(), "42");
  key_click(f, ui::kKeyEscape);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(f.text(), "7");

  widget_state().run_active = 1;  // a run holds settings fields still
  type_text(f, "9");
  EXPECT_EQ(f.text(), "7");
  EXPECT_FALSE(f.edited());
}

TEST_F(NumericEditTest, SpinStepsClampToTheLimitsAndReachTheIndexedCallback) {
  int value = 9;
  NumericDesc d = int_desc(&value);
  d.has_maximum = 1;
  d.maximum = 10;
  d.has_minimum = 1;
  d.minimum = 9;
  d.step = 5;  // the arrows ignore it
  CNumericEdit f;
  f.CreateWithSpin(ui::Rect{10, 10, 210, 30}, dialog, &d, false);
  f.SetOnChangeIndexed(record_indexed);
  ASSERT_NE(f.spin(), nullptr);
  CIntSpinCtrl& spin = *f.spin();
  ui::Point up{5, 2}, down{5, spin.client_size().height - 2};
  for (int i = 0; i < 3; ++i) testing::mouse_click(spin, ui::MouseButton::Left, up);
  EXPECT_EQ(value, 10);
  for (int i = 0; i < 3; ++i) testing::mouse_click(spin, ui::MouseButton::Left, down);
  EXPECT_EQ(value, 9);
  ASSERT_EQ(indexed().size(), 6u);
  EXPECT_EQ(indexed()[0], (std::pair<int, float>{0, 10.0f}));  // index -1 reaches them as 0
  EXPECT_EQ(f.text(), "9");
}

TEST_F(NumericEditTest, EnableSourceDecidesReadOnlyAtEachRefresh) {
  int value = 3, source = 0;
  NumericDesc d = int_desc(&value);
  CNumericEdit f;
  make(f, d);
  f.SetEnableSource(&source, false);
  f.Refresh();
  EXPECT_TRUE(f.read_only());
  source = 1;
  dialog.send_message(kMsgRefresh, 0, 0);  // the dialog's repaint refreshes its children
  f.Refresh();
  EXPECT_FALSE(f.read_only());
}

void store_seven(CNumericEdit* f, int) { f->SetValue(7); }

TEST_F(NumericEditTest, RightClickMenuAndItsMiddleButtonStop) {
  int value = 3;
  NumericDesc d = int_desc(&value);
  CNumericEdit f;
  make(f, d);
  int stops = 0;
  widget_links().tio_stop = [&] { return ++stops, 0; };

  // Shift+right-click with no store action opens the menu.
  testing::mouse_click(f, ui::MouseButton::Right, ui::Point{5, 5}, ui::kModShift);
  ASSERT_EQ(menus.size(), 1u);
  std::vector<std::string> texts;
  for (const auto& item : menus[0].items) texts.push_back(item.separator ? "-" : item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Undo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
  EXPECT_FALSE(menus[0].items.back().enabled);  // the whole text is selected already
  ui::MouseEvent middle{ui::MouseAction::Press, ui::MouseButton::Middle, {}, 0};
  menus[0].watch(middle);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{2300, 10}}));
  middle.modifiers = ui::kModAlt;
  menus[0].watch(middle);
  EXPECT_EQ(stops, 1);

  f.SetStoreAction(store_seven, 0, "");
  testing::mouse_click(f, ui::MouseButton::Right, ui::Point{5, 5}, ui::kModShift);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(f.text(), "7");
  EXPECT_EQ(menus.size(), 1u);

  menu_answer = kNumStore;  // the store entry of the menu
  value = 1;
  testing::mouse_click(f, ui::MouseButton::Right, ui::Point{5, 5});
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[1].items[2].text, "Store");
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace tavix::widgets
