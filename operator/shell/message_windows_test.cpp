/*
 * Checks the cutting of lines on its own, then the message windows through the calls that show
 * them. A test shows a message, finds its window through DialogMessages::window, sends a command
 * or a key, and checks the slot, the text, the geometry or the callbacks that ran. The fixture
 * fixes the screen and row sizes, resets the message state and installs its own windows_, which
 * must be taken out again before it is destroyed.
 */
#include "operator/shell/message_windows.h"

#include <gtest/gtest.h>

#include "operator/shell/mainframe.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

TEST(MessageLines, CutAtNewlinesAndAfterAHundredCharacters) {
  std::string long_line(150, 'x');
  auto lines = message_lines(long_line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 100u);
  EXPECT_EQ(lines[1].size(), 50u);

  // Two newlines in a row keep the blank line between them, while a newline at the very end starts
  // no further line.
  lines = message_lines("one\ntwo\n\nfour");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "four");
  EXPECT_EQ(message_lines("ends with newline\n").size(), 1u);
  EXPECT_TRUE(message_lines("").empty());
}

class MessageWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    // Written after the widget reset so that these values are the ones in force; the geometry
    // tests count on the row of 23 pixels.
    widgets::WindowMetrics& m = widgets::window_metrics();
    m.screen_width = 1024;
    m.screen_height = 768;
    m.row_height = 23;
    m.dialog_font = ui::Font{"Sans Serif", 14, 500};
    // The message state is shared by the whole process, so each test starts from a reset one.
    reset_messages();
    install_message_windows(&windows_);
  }
  void TearDown() override {
    // windows_ dies with the fixture, so the installed pointer is cleared first; then the events
    // still queued are run.
    install_message_windows(nullptr);
    ui::process_events();
  }
  // Presses a button of an open window as the operator would.
  static void press(widgets::CDialogWindow* w, int command) {
    // A failed ASSERT leaves only this helper; the calling test carries on, so it should make its
    // own checks afterwards.
    ASSERT_NE(w, nullptr);
    ui::Window* b = w->child(command);
    ASSERT_NE(b, nullptr) << command;
    // The command goes to the window directly and not by a click; the lookup above only proves
    // that a button with that command exists.
    w->send_command(command);
  }
  // `w` must be an open message window, as neither it nor the child is checked for null.
  static std::string text_of(widgets::CDialogWindow* w) { return w->child(kMessageTextId)->text(); }

  DialogMessages windows_;
};

TEST_F(MessageWindowsTest, EachKindIsOneWindowReplacedByTheNextCall) {
  // The result is the length of the formatted text: "first 1" has 7 characters.
  EXPECT_EQ(inform_box("first %d", 1), 7);
  widgets::CDialogWindow* first = windows_.window(DialogMessages::kInformation);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "Information");
  EXPECT_EQ(text_of(first), "first 1");

  // This call destroys the first window, so `first` must not be used from here on.
  EXPECT_EQ(inform_box("second"), 6);
  widgets::CDialogWindow* second = windows_.window(DialogMessages::kInformation);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->created());
  EXPECT_EQ(text_of(second), "second");
  // Runs the queued events: both windows used the same slot, so a late clean-up of the first must
  // not clear it under the second.
  ui::process_events();
  EXPECT_TRUE(second->created());  // the replaced one went, the new one stays

  // An empty text only closes it; close_inform_box reports whether one was open.
  EXPECT_EQ(inform_box("%s", ""), 0);
  EXPECT_EQ(windows_.window(DialogMessages::kInformation), nullptr);
  // The empty text has already closed the window, so there is nothing left to close and the result
  // is 0.
  EXPECT_EQ(close_inform_box(), 0);
  inform_box("again");
  EXPECT_EQ(close_inform_box(), 1);

  // Error windows: an empty text closes; the flag tells that one was built.
  message_state().error_box_shown = 0;
  // The flag was zeroed just before, so the 1 checked next can only come from this call.
  error_box("bad %s", "thing");
  EXPECT_EQ(message_state().error_box_shown, 1);
  ASSERT_NE(windows_.window(DialogMessages::kError), nullptr);
  // A null format counts as an empty text and takes the error window down.
  error_box(nullptr);
  EXPECT_EQ(windows_.window(DialogMessages::kError), nullptr);
  // A warning is built even for an empty text.
  warning_box("%s", "");
  EXPECT_NE(windows_.window(DialogMessages::kWarning), nullptr);
  press(windows_.window(DialogMessages::kWarning), widgets::kCmdExit);
  EXPECT_EQ(windows_.window(DialogMessages::kWarning), nullptr);
}

TEST_F(MessageWindowsTest, WindowSizeFollowsTheTextAndTheRowGrid) {
  inform_box("x");
  widgets::CDialogWindow* w = windows_.window(DialogMessages::kInformation);
  ASSERT_NE(w, nullptr);
  const int u = 23;
  ui::Size t = measure_message_text("x");
  // Without a main window the text counts as 10 x 2 rows.
  EXPECT_EQ(t, (ui::Size{10 * u, 2 * u}));
  // The text's 230 pixels exceed the information window's minimum of 9 * 23 = 207, so the text
  // decides the width.
  const int width = 10 * u;
  // The height is 46 + 57 = 103, since 23 * 5 / 2 is cut to 57 in whole numbers.
  EXPECT_EQ(w->client_size(), (ui::Size{width, t.height + u * 5 / 2}));
  ui::Window* ok = w->child(widgets::kCmdExit);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  // OK is three rows wide and centred: (230 - 69) / 2 = 80, so it spans 80 to 149 across and 69 to
  // 92 down.
  EXPECT_EQ(ok->rect(), (ui::Rect{(width - 3 * u) / 2, t.height + u, (width - 3 * u) / 2 + 3 * u, t.height + 2 * u}));
  // Half a row is cut to 11, so the text spans 11 to 57 down.
  EXPECT_EQ(w->child(kMessageTextId)->rect(), (ui::Rect{0, u / 2, width, u / 2 + t.height}));
}

// Two message windows open at once (two boxes of start-up) never lie
// exactly on top of each other: the later one sits a row down and right.
TEST_F(MessageWindowsTest, ASecondKindOpenAtOnceIsNotDrawnOnTopOfTheFirst) {
  warning_box("the same words");
  inform_box("the same words");
  widgets::CDialogWindow* w = windows_.window(DialogMessages::kWarning);
  widgets::CDialogWindow* i = windows_.window(DialogMessages::kInformation);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(i, nullptr);
  // Without a main window both texts measure 230 by 46, above the minimum widths of 138 and 207.
  // The two windows are thus equally large and would be centred on the same spot, so any
  // difference is the shift alone.
  const ui::Rect centred = w->rect();
  EXPECT_EQ(i->rect().left, centred.left + 23);
  EXPECT_EQ(i->rect().top, centred.top + 23);
  // Alone again, a window is centred as before.
  press(w, widgets::kCmdExit);
  // The information window still open from before is closed before the others are counted, so the
  // count is 0 and nothing is shifted.
  inform_box("the same words");
  ASSERT_NE(windows_.window(DialogMessages::kInformation), nullptr);
  EXPECT_EQ(windows_.window(DialogMessages::kInformation)->rect(), centred);
}

TEST_F(MessageWindowsTest, DontWarnSilencesThatWarningUntilReEnabled) {
  // The result is 1 when the window is shown and 0 when this warning has been silenced.
  EXPECT_EQ(warn_once(5), 1);
  widgets::CDialogWindow* w = windows_.window(DialogMessages::kSuppressibleWarning);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text_of(w), "Capping Shutter is closed");
  EXPECT_EQ(w->child(widgets::kCmdCalc)->text(), "Don't warn");

  // "Warn Again" only closes.
  press(w, widgets::kCmdExit);
  EXPECT_EQ(windows_.window(DialogMessages::kSuppressibleWarning), nullptr);
  EXPECT_EQ(warn_once(5), 1);
  // Calc is "Don't warn": the window closes first, then on_calc runs, and the next call with the
  // same number shows nothing.
  press(windows_.window(DialogMessages::kSuppressibleWarning), widgets::kCmdCalc);
  EXPECT_EQ(windows_.window(DialogMessages::kSuppressibleWarning), nullptr);

  EXPECT_EQ(warn_once(5), 0);  // silenced: nothing shown
  EXPECT_EQ(windows_.window(DialogMessages::kSuppressibleWarning), nullptr);
  EXPECT_EQ(warn_once(6), 1);  // other warnings still shown
  enable_all_warnings();
  EXPECT_EQ(warn_once(5), 1);
}

TEST_F(MessageWindowsTest, ConfirmTwiceKeepsOneWindowTheSecondYesAndTheFirstNo) {
  std::vector<std::string> answers;
  // Each callback leaves its own mark in `answers`, so the list shows which of the callbacks the
  // slot kept. It is captured by reference and has to outlive the windows.
  confirm_box([&] { answers.push_back("yes 1"); }, "first?", [&] { answers.push_back("no 1"); });
  widgets::CDialogWindow* w = windows_.window(DialogMessages::kConfirm);
  ASSERT_NE(w, nullptr);
  confirm_box([&] { answers.push_back("yes 2"); }, "second?", [&] { answers.push_back("no 2"); });
  EXPECT_EQ(windows_.window(DialogMessages::kConfirm), w);
  EXPECT_EQ(text_of(w), "second?");
  press(w, widgets::kCmdApply);
  EXPECT_EQ(windows_.window(DialogMessages::kConfirm), nullptr);
  // Exactly one entry: neither the replaced "yes 1" nor either "No" has run.
  EXPECT_EQ(answers, (std::vector<std::string>{"yes 2"}));

  // The slot is empty again, so this call stores both of its callbacks; the next one finds the
  // window open and replaces only the "Yes".
  confirm_box([&] { answers.push_back("yes 3"); }, "third?", [&] { answers.push_back("no 3"); });
  confirm_box([&] { answers.push_back("yes 4"); }, "fourth?", [&] { answers.push_back("no 4"); });
  windows_.window(DialogMessages::kConfirm)->close();  // the close box answers "No"
  EXPECT_EQ(windows_.window(DialogMessages::kConfirm), nullptr);
  EXPECT_EQ(answers.back(), "no 3");
}

TEST_F(MessageWindowsTest, DontAskRunsTheActionAndThenStopsAsking) {
  int proceeded = 0;
  // The number picks the question from confirm_texts and is also what "Don't Ask" silences.
  confirm_dont_ask([&] { ++proceeded; }, 1);
  widgets::CDialogWindow* w = windows_.window(DialogMessages::kSuppressibleConfirm);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text_of(w), confirm_texts[1]);
  press(w, widgets::kCmdExit);  // "No": nothing happens
  EXPECT_EQ(proceeded, 0);

  confirm_dont_ask([&] { ++proceeded; }, 1);
  press(windows_.window(DialogMessages::kSuppressibleConfirm), widgets::kCmdApply);  // "Ask Again"
  EXPECT_EQ(proceeded, 1);
  confirm_dont_ask([&] { ++proceeded; }, 1);
  // "Don't Ask" is a yes as well: it runs the action this once, which takes the count to 2, and
  // stops later questions.
  press(windows_.window(DialogMessages::kSuppressibleConfirm), widgets::kCmdCalc);  // "Don't Ask"
  EXPECT_EQ(proceeded, 2);
  EXPECT_EQ(windows_.window(DialogMessages::kSuppressibleConfirm), nullptr);

  confirm_dont_ask([&] { ++proceeded; }, 1);  // at once, no window
  EXPECT_EQ(proceeded, 3);
  EXPECT_EQ(windows_.window(DialogMessages::kSuppressibleConfirm), nullptr);
  confirm_dont_ask([&] { ++proceeded; }, 0);  // the other one still asks
  EXPECT_NE(windows_.window(DialogMessages::kSuppressibleConfirm), nullptr);
}

// Keys on a message window as the operator types them: Return and keypad
// Enter press the focused button, Escape answers as the close box.
TEST_F(MessageWindowsTest, ReturnPressesTheFocusedButtonAndEscapeClosesAsTheCloseBox) {
  struct Case {
    const char* name;
    DialogMessages::Kind kind;
    int focus;  // the button that holds the focus
    int key;
    unsigned mods;
    std::string answer;  // "" when the window only closes
  };
  // The cases with Escape keep the focus on Yes or Don't Ask, to show that Escape answers "No"
  // whichever button has the focus. The suppressible confirm is given no callback for "No", so its
  // expected answer there is empty.
  const Case cases[] = {
      {"OK by Return", DialogMessages::kInformation, widgets::kCmdExit, ui::kKeyReturn, 0, ""},
      {"OK by keypad Enter", DialogMessages::kError, widgets::kCmdExit, ui::kKeyReturn, ui::kModKeypad, ""},
      {"Information by Escape", DialogMessages::kInformation, widgets::kCmdExit, ui::kKeyEscape, 0, ""},
      {"Yes by Return", DialogMessages::kConfirm, widgets::kCmdApply, ui::kKeyReturn, 0, "yes"},
      {"No by Return", DialogMessages::kConfirm, widgets::kCmdExit, ui::kKeyReturn, 0, "no"},
      {"No by Escape on Yes", DialogMessages::kConfirm, widgets::kCmdApply, ui::kKeyEscape, 0, "no"},
      {"Ask Again by Enter", DialogMessages::kSuppressibleConfirm, widgets::kCmdApply, ui::kKeyReturn,
       ui::kModKeypad, "ask again"},
      {"No by Escape on Don't Ask", DialogMessages::kSuppressibleConfirm, widgets::kCmdCalc, ui::kKeyEscape, 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, and declared outside the switch because the callbacks write to it by
    // reference when the key arrives later.
    std::string answer;
    switch (c.kind) {
      case DialogMessages::kInformation: inform_box("Move has a pre-roll of 1.000 seconds"); break;
      case DialogMessages::kError: error_box("bad"); break;
      case DialogMessages::kConfirm:
        confirm_box([&] { answer = "yes"; }, "sure?", [&] { answer = "no"; });
        break;
      // Stands for the suppressible confirm, the only other kind in the table.
      default: confirm_dont_ask([&] { answer = "ask again"; }, 1); break;
    }
    widgets::CDialogWindow* w = windows_.window(c.kind);
    ASSERT_NE(w, nullptr);
    ui::Window* button = w->child(c.focus);
    ASSERT_NE(button, nullptr);
    // Return goes to the button with the focus, and build() put that on the first one, so the case
    // for "No" has to move it. Without the focus the key would prove nothing.
    ASSERT_TRUE(tavix::testing::give_focus(*button));

    tavix::testing::key_click(*button, c.key, c.mods);
    // Whatever the key left in the queue is handled before the window is looked for.
    ui::process_events();
    EXPECT_EQ(windows_.window(c.kind), nullptr);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(MessageWindowsTest, DialogHelpAndErrorsReachTheMessageWindows) {
  install_dialog_messages();
  // An ordinary dialog that is no message window, so its Help can reach one only through the
  // dialog services.
  widgets::CDialogWindow page;
  ASSERT_EQ(page.CreateCentered("Some Setup", 300, 200, nullptr, 0, nullptr), 1);
  page.send_command(widgets::kCmdHelp);
  widgets::CDialogWindow* info = windows_.window(DialogMessages::kInformation);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(text_of(info), "Sorry, no help function currently exists");
  widgets::dialog_services().error("Does not like tool tips\n");
  ASSERT_NE(windows_.window(DialogMessages::kError), nullptr);
  // The services are global and outlast the fixture, so the routing is removed again for the tests
  // that follow.
  widgets::dialog_services().inform = nullptr;
  widgets::dialog_services().error = nullptr;
}

}  // namespace
}  // namespace tavix::shell
