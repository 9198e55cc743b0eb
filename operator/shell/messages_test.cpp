#include "operator/shell/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavix::shell {
namespace {

// Records what would be shown and keeps the callbacks so a test can answer.
struct RecordingWindows : MessageWindows {
  // Entries carry a prefix for the kind of window, so one comparison checks kinds, texts and order
  // together.
  std::vector<std::string> shown;
  MessageCallback yes, no, dont_warn, ask_again, dont_ask;
  bool ok_answer = true;
  int show_error(const std::string& t) override { shown.push_back("E:" + t); return static_cast<int>(t.size()); }
  int show_warning(const std::string& t) override { shown.push_back("W:" + t); return static_cast<int>(t.size()); }
  int show_information(const std::string& t) override { shown.push_back("I:" + t); return static_cast<int>(t.size()); }
  int close_information() override { shown.push_back("close I"); return 1; }
  void show_confirm(const std::string& t, MessageCallback y, MessageCallback n) override {
    shown.push_back("C:" + t);
    yes = std::move(y);
    // The slot is never emptied, so within one test the first non-empty No remains, even after it
    // has been called.
    if (!no) no = std::move(n);  // an open window keeps its No behaviour
  }
  void show_suppressible_warning(const std::string& t, MessageCallback d) override {
    shown.push_back("SW:" + t);
    dont_warn = std::move(d);
  }
  void show_suppressible_confirm(const std::string& t, MessageCallback a, MessageCallback d) override {
    shown.push_back("SC:" + t);
    ask_again = std::move(a);
    dont_ask = std::move(d);
  }
  // Records nothing, so a close does not add to the count of shown entries.
  void close_suppressible_confirm() override {}
  void message_box(const std::string& c, const std::string& t, BoxIcon) override { shown.push_back("MB " + c + ":" + t); }
  bool ask_ok_cancel(const std::string& c, const std::string& t) override {
    shown.push_back("Q " + c + ":" + t);
    return ok_answer;
  }
  bool ask_yes_no(const std::string& c, const std::string& t) override {
    shown.push_back("YN " + c + ":" + t);
    return ok_answer;
  }
};

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_messages();
    old_ = install_message_windows(&win_);
  }
  void TearDown() override {
    // The module holds a raw pointer to win_, which dies with the fixture, so the old windows go
    // back first. The reset then drops stored callbacks that captured a test's locals by
    // reference.
    install_message_windows(old_);
    reset_messages();
  }
  RecordingWindows win_;
  MessageWindows* old_ = nullptr;
};

TEST_F(Messages, BoxesFormatAndNewMessageBoxesUsePlainBoxes) {
  // The result is the length of the formatted text: "bad 7" has 5 characters.
  EXPECT_EQ(error_box("bad %d", 7), 5);
  EXPECT_EQ(message_state().error_box_shown, 1);
  EXPECT_EQ(error_box(nullptr), 0);  // only closes
  message_state().new_message_boxes = true;
  // Cleared by hand so that the later check proves plain boxes do not set it.
  message_state().error_box_shown = 0;
  EXPECT_EQ(error_box("x"), 0);
  EXPECT_EQ(inform_box("hello"), 0);
  EXPECT_EQ(message_state().error_box_shown, 0);
  EXPECT_EQ(win_.shown, (std::vector<std::string>{"E:bad 7", "E:", "MB Error:x", "MB Tavix:hello"}));
}

TEST_F(Messages, SecondConfirmRetargetsYesButKeepsFirstNo) {
  std::string got;
  confirm_box([&] { got += "yes1"; }, "first", [&] { got += "no1"; });
  confirm_box([&] { got += "yes2"; }, "second", [&] { got += "no2"; });
  // The recorded callback looks up the latest Yes action when it runs, so only "yes2" is added.
  win_.yes();
  EXPECT_EQ(got, "yes2");
  win_.no();
  EXPECT_EQ(got, "yes2no1");
}

TEST_F(Messages, WarnOnceIsSilencedUntilReEnabled) {
  EXPECT_EQ(warn_once(5), 1);
  win_.dont_warn();
  EXPECT_EQ(warn_once(5), 0);
  // 14 is the first index past the end; neither it nor -1 adds an entry to the list compared
  // below.
  EXPECT_EQ(warn_once(14), 0);
  EXPECT_EQ(warn_once(-1), 0);
  enable_all_warnings();
  EXPECT_EQ(warn_once(5), 1);
  EXPECT_EQ(win_.shown, (std::vector<std::string>{"SW:Capping Shutter is closed", "SW:Capping Shutter is closed"}));
}

TEST_F(Messages, ConfirmDontAskRunsAtOnceAfterDontAsk) {
  int runs = 0;
  confirm_dont_ask([&] { ++runs; }, 1);
  EXPECT_EQ(runs, 0);
  win_.dont_ask();
  EXPECT_EQ(runs, 1);
  confirm_dont_ask([&] { runs += 10; }, 1);
  // The second action adds 10 to the 1 already there, without any answer being given.
  EXPECT_EQ(runs, 11);
  // Only the first call opened a window.
  EXPECT_EQ(win_.shown.size(), 1u);
}

TEST(HeadlessMessagesTest, AnswersItsStatedDefault) {
  HeadlessMessages cancel;
  HeadlessMessages ok(true);
  EXPECT_FALSE(cancel.ask_ok_cancel("Tavix", "go?"));
  EXPECT_TRUE(ok.ask_ok_cancel("Tavix", "go?"));
  bool no_called = false;
  // FAIL() returns from its function, which works here because the lambda returns void.
  cancel.show_confirm("sure?", [] { FAIL(); }, [&] { no_called = true; });
  EXPECT_TRUE(no_called);
}

}  // namespace
}  // namespace tavix::shell
