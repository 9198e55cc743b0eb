// The wizard sheet by real clicks and keys: pages made the first time they
// are shown, a page added and removed while the sheet is up, a vetoed Next
// staying on its page, Finish and the close box ending the sheet, and Enter
// in a field moving to the next field without pressing a button.

#include "platform/ui/wizard_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::ui {
namespace {

// Shared by the sheet and its pages, so one list shows the order of calls across all of them.
struct Journal {
  std::vector<std::string> lines;
};

// Logs each hook it overrides under its own name. on_wizard_back is not overridden, so a Back
// click shows up only as the inactive and active lines it causes.
class TestPage : public WizardPage {
 public:
  TestPage(Journal& j, std::string name, unsigned buttons) : journal_(j), name_(std::move(name)), buttons_(buttons) {}
  bool allow_next = true;
  Edit first, second;

 protected:
  void on_init_page() override {
    journal_.lines.push_back(name_ + " init");
    (void)first.create(this, Rect{10, 10, 120, 30}, 101);
    (void)second.create(this, Rect{10, 40, 120, 60}, 102);
    first.show();
    second.show();
  }
  void on_set_active() override {
    journal_.lines.push_back(name_ + " active");
    // Needs add_page to have run, since that is what sets sheet(). The mask is applied again on
    // each activation, replacing the one the previous page left.
    sheet()->set_wizard_buttons(buttons_);
  }
  void on_kill_active() override { journal_.lines.push_back(name_ + " inactive"); }
  bool on_wizard_next() override {
    journal_.lines.push_back(name_ + " next");
    return allow_next;
  }
  bool on_wizard_finish() override {
    journal_.lines.push_back(name_ + " finish");
    return true;
  }

 private:
  Journal& journal_;
  std::string name_;
  unsigned buttons_;
};

class Sheet : public WizardSheet {
 public:
  explicit Sheet(Journal& j) : journal_(j) {}

 protected:
  void on_cancelled() override { journal_.lines.push_back("cancelled"); }
  void on_finished() override { journal_.lines.push_back("finished"); }

 private:
  Journal& journal_;
};

class WizardSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_application(); }
  void TearDown() override {
    // A test that stops early leaves the sheet up. It is destroyed here, while the pages and the
    // journal its hooks write to still exist.
    if (sheet.created()) sheet.destroy();
    process_events();
  }
  void press(int id) {
    Button* b = sheet.button(id);
    ASSERT_NE(b, nullptr);
    // Checked first because a click on a disabled or hidden button would do nothing and the
    // failure would only show later. A fatal assertion leaves just this helper, hence
    // ASSERT_NO_FATAL_FAILURE around the calls.
    ASSERT_TRUE(b->enabled() && b->shown()) << id;
    testing::mouse_click(*b, MouseButton::Left, testing::centre_of(*b));
    process_events();
  }

  // Declared first, so it outlives the sheet and the pages that hold references to it.
  Journal journal;
  Sheet sheet{journal};
  TestPage one{journal, "one", kWizardNext};
  TestPage two{journal, "two", kWizardBack | kWizardNext};
  TestPage three{journal, "three", kWizardBack | kWizardFinish};
};

TEST_F(WizardSheetTest, PagesComeAndGoWhileTheSheetIsUpAndNextMayBeRefused) {
  ASSERT_TRUE(sheet.create_sheet("Wizard", Size{300, 200}, false));
  sheet.add_page(one);
  sheet.add_page(three);
  sheet.show();
  ASSERT_TRUE(sheet.set_active_page(0));
  EXPECT_FALSE(two.created());
  EXPECT_FALSE(sheet.button(kWizardBackId)->enabled());

  // A page put in between is made when it is first reached.
  sheet.remove_page(three);
  // add_page only appends, so the last page is taken off and added again to get one, two, three.
  // It was not active, so its removal logs nothing and the active index stays 0.
  sheet.add_page(two);
  sheet.add_page(three);
  ASSERT_NO_FATAL_FAILURE(press(kWizardNextId));
  EXPECT_EQ(sheet.active_page(), &two);
  // The refused click still logs "two next", but no "two inactive" follows it.
  two.allow_next = false;
  ASSERT_NO_FATAL_FAILURE(press(kWizardNextId));
  EXPECT_EQ(sheet.active_page(), &two);
  two.allow_next = true;
  ASSERT_NO_FATAL_FAILURE(press(kWizardNextId));
  EXPECT_EQ(sheet.active_page(), &three);
  // The last page offers Finish in Next's place.
  EXPECT_TRUE(sheet.button(kWizardFinishId)->shown());
  EXPECT_FALSE(sheet.button(kWizardNextId)->shown());
  ASSERT_NO_FATAL_FAILURE(press(kWizardBackId));
  EXPECT_EQ(sheet.active_page(), &two);
  ASSERT_NO_FATAL_FAILURE(press(kWizardNextId));
  ASSERT_NO_FATAL_FAILURE(press(kWizardFinishId));
  EXPECT_FALSE(sheet.created());
  // The first "two next" is the refused one. Going Back gives "three inactive" and "two active"
  // with no second init, and the later return to three has none either, because a page is
  // initialised once. Finish logs the page's consent, its farewell and then the sheet's own line.
  const std::vector<std::string> expected{
      "one init",      "one active",   "one next",    "one inactive", "two init",       "two active",
      "two next",      "two next",     "two inactive", "three init",  "three active",   "three inactive",
      "two active",    "two next",     "two inactive", "three active", "three finish", "three inactive",
      "finished"};
  EXPECT_EQ(journal.lines, expected);
}

TEST_F(WizardSheetTest, EnterMovesToTheNextFieldAndTheCloseBoxCancels) {
  ASSERT_TRUE(sheet.create_sheet("Wizard", Size{300, 200}, true));
  sheet.add_page(one);
  sheet.show();
  ASSERT_TRUE(sheet.set_active_page(0));
  ASSERT_TRUE(testing::give_focus(one.first));
  testing::key_click(one.first, kKeyReturn);
  process_events();
  // Tab follows the order in which the fields were created, so it goes from first to second.
  EXPECT_EQ(Window::focused_window(), &one.second);
  EXPECT_EQ(sheet.active_page(), &one);  // Next was not pressed

  sheet.close();
  process_events();
  EXPECT_FALSE(sheet.created());
  // The close box takes the same path as Cancel: the page's "one inactive" comes first, which
  // leaves the sheet's line as the last.
  EXPECT_EQ(journal.lines.back(), "cancelled");
}

}  // namespace
}  // namespace tavix::ui
