/*
 * Drives a menu bar on a small frame window and checks which commands arrive. Each fixture test
 * starts from the same sample tree, opens menus through the testing glue by click or key, and
 * compares the list of commands the frame has recorded. The ids show where an item sits: 11 to 13
 * under File, 21 and 22 under Edit, 301 to 345 under Lens, and 30 on the bar itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/window.h"
#include "testing/ui/menu_glue.h"

namespace tavix::ui {
namespace {

class Frame : public Window {
 public:
  std::vector<int> commands;

 protected:
  void on_command(int id) override { commands.push_back(id); }
};

MenuTree sample_menus() {
  MenuTree t;
  MenuTree& file = t.add_popup("&File");
  file.add(11, "&New");
  file.add_separator();
  file.add(12, "&Open...");
  MenuTree& recent = file.add_popup("&Recent");
  recent.add(13, "old");
  MenuTree& edit = t.add_popup("&Edit");
  edit.add(21, "&Undo").enabled = false;
  edit.add(22, "Undo &Enabled").checked = true;
  MenuTree& lens = t.add_popup("&Lens");
  // Ids run from 301 to 345, and the breaks at n = 20 and n = 40 make columns of 20, 20 and 5
  // entries.
  for (int n = 0; n < 45; ++n) {
    MenuItem& it = lens.add(301 + n, "Lens " + std::to_string(n));
    it.column_break = n > 0 && n % 20 == 0;
    // The separator is added after the last use of `it`, since growing the list can invalidate
    // that reference.
    if (n == 0) lens.add_separator();
  }
  t.add(30, "S&top");
  return t;
}

struct BarFixture : ::testing::Test {
  void SetUp() override {
    ensure_application();
    ASSERT_TRUE(frame.create(nullptr, Rect{0, 0, 640, 480}, 0, "frame", WindowKind::Main));
    // The child is created before the bar, so the MenuBar constructor has an existing window to
    // move into its client box.
    child.create(&frame, Rect{0, 0, 100, 20}, 7, "child");
    child.show();
    bar = std::make_unique<MenuBar>(frame);
    bar->set_menus(sample_menus());
    frame.show();
    process_events();
  }
  void TearDown() override {
    testing::close_menus();
    // The bar goes before the frame, because its destructor reaches into its owner.
    bar.reset();
    frame.destroy();
    process_events();
  }
  Frame frame;
  Label child;
  std::unique_ptr<MenuBar> bar;
};

TEST(MenuTreeTest, FindsCommandsInSubmenusAndSkipsSeparatorsAndPopups) {
  MenuTree t = sample_menus();
  ASSERT_NE(t.find(13), nullptr);
  EXPECT_EQ(t.find(13)->text, "old");
  EXPECT_EQ(t.find(0), nullptr);  // separators and pull-downs carry no command
  int count = 0;
  t.for_each([&](MenuItem& i, MenuTree*) { count += i.command >= 301 && i.command <= 345; });
  EXPECT_EQ(count, 45);
}

TEST_F(BarFixture, ChildrenSitBelowTheBarInAClientAreaThatExcludesIt) {
  EXPECT_GT(bar->height(), 0);
  EXPECT_EQ(frame.client_size().height, frame.rect().height() - bar->height());
  EXPECT_EQ(frame.child(7), &child);  // moved below the bar, still the frame's child
  EXPECT_GE(child.to_screen(Point{0, 0}).y, frame.to_screen(Point{0, 0}).y);
}

// The frame's list is not cleared between steps, so the checks grow: 12 from the click, then 11
// from the keys F and N.
TEST_F(BarFixture, ItemsAreChosenByClickAndByMnemonic) {
  ASSERT_TRUE(testing::click_bar_entry(*bar, "&File"));
  ASSERT_TRUE(testing::click_open_menu_item("&Open..."));
  EXPECT_EQ(frame.commands, std::vector<int>{12});

  ASSERT_TRUE(testing::open_menu_by_key(frame, 'F'));
  testing::key_to_open_menu('N');
  EXPECT_EQ(frame.commands, (std::vector<int>{12, 11}));

  // A command on the bar itself is chosen by the click.
  EXPECT_FALSE(testing::click_bar_entry(*bar, "S&top"));
  EXPECT_EQ(frame.commands.back(), 30);
}

TEST_F(BarFixture, GreyedItemsCannotBeChosenAndChecksFollowTheTree) {
  ASSERT_TRUE(testing::click_bar_entry(*bar, "&Edit"));
  // The glue finds and clicks the greyed item, so true is expected here; the empty command list is
  // what shows that nothing was chosen.
  ASSERT_TRUE(testing::click_open_menu_item("&Undo"));
  EXPECT_TRUE(frame.commands.empty());
  testing::close_menus();
  // A click does not move the check mark by itself; the program does.
  ASSERT_TRUE(testing::click_bar_entry(*bar, "&Edit"));
  ASSERT_TRUE(testing::click_open_menu_item("Undo &Enabled"));
  EXPECT_EQ(frame.commands, std::vector<int>{22});
  EXPECT_TRUE(bar->checked(22));
  bar->set_checked(22, false);
  bar->set_enabled(21, true);
  EXPECT_FALSE(bar->checked(22));
  // The item refused above is now enabled, and its command 21 joins the 22 recorded earlier.
  ASSERT_TRUE(testing::click_bar_entry(*bar, "&Edit"));
  ASSERT_TRUE(testing::click_open_menu_item("&Undo"));
  EXPECT_EQ(frame.commands, (std::vector<int>{22, 21}));
}

TEST_F(BarFixture, ColumnBreaksShowColumnsAndTheShowHookRefillsEachTime) {
  int shown = 0;
  bar->set_show_hook([&](MenuTree& m, int index) {
    // The hook runs for every menu that opens, and index 0 only means first in its parent, so the
    // first command, 11, confirms that this is File.
    if (index != 0 || m.items.empty() || m.items[0].command != 11) return;
    ++shown;
    // Position 3 is Recent, after New, the separator and Open.
    if (MenuTree* recent = m.submenu(3)) {
      recent->items.clear();
      recent->add(14, "take" + std::to_string(shown));
    }
  });
  ASSERT_TRUE(testing::click_bar_entry(*bar, "&Lens"));
  auto cols = testing::open_menu_columns();
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0].size(), 20u);
  EXPECT_EQ(cols[1].front(), "Lens 20");
  EXPECT_EQ(cols[2].front(), "Lens 40");
  EXPECT_EQ(cols[2].size(), 5u);
  ASSERT_TRUE(testing::click_open_menu_item("Lens 41"));
  // Lens 41 carries 301 + 41 = 342.
  EXPECT_EQ(frame.commands, std::vector<int>{342});

  // Two passes show that the hook's changes appear on every opening: "take1" first, then "take2".
  // Opening Recent calls the hook with index 3, which returns early, so the count rises once per
  // pass.
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_TRUE(testing::click_bar_entry(*bar, "&File"));
    ASSERT_TRUE(testing::click_open_menu_item("&Recent"));
    auto items = testing::open_menu_columns();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], std::vector<std::string>{"take" + std::to_string(pass)});
    testing::close_menus();
  }
}

}  // namespace
}  // namespace tavix::ui
