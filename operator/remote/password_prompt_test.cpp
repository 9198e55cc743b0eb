/*
 * Drives the real prompt with simulated typing, keys and clicks, and checks both the result and
 * the correct flag. DoModal blocks, so answer() arms a timer beforehand whose callback waits for
 * the prompt to show and then acts on it. The fixture lets prompts show without a screen and
 * captures the log for each test, then undoes both.
 */
#include "operator/remote/password_prompt.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "common/log.h"
#include "platform/net/digest.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/one_shot.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

// Keeps every log line written while it is installed.
struct Lines : LogSink {
  // Lines are joined into one string, so a single search covers the whole log.
  std::string all;
  void write(LogClass, std::string_view line) override { all += line; }
};

class PasswordPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    previous = set_log_sink(&log);
    set_log_verbosity(10);
    CPasswordDlg::show_without_screen(true);
  }
  void TearDown() override {
    CPasswordDlg::show_without_screen(false);
    // The sink is a member of this fixture, so it must be taken out before the fixture is
    // destroyed.
    set_log_sink(previous);
  }
  // Shows a prompt for `expected`, and once it is up, acts on it as the
  // operator would. The prompt's answer and its correct flag.
  std::pair<int, bool> answer(const std::string& expected, const std::function<void(CPasswordDlg&)>& act) {
    CPasswordDlg prompt(net::sha256_hex(expected));
    ui::OneShot later;
    // Declared before it is assigned because the lambda hands itself to the timer again while the
    // prompt is not up. It captures locals by reference, which works because DoModal runs inside
    // this function.
    std::function<void()> look;
    look = [&] {
      if (!prompt.created() || !prompt.shown()) {
        later.start(5, look);  // not up yet
        return;
      }
      EXPECT_TRUE(testing::give_focus(prompt.entry()));
      // 0xFFFF is the id DoModal gives the label. A missing label reads as empty text and fails
      // the test's later comparison instead of crashing here.
      seen_label = prompt.child(0xFFFF) != nullptr ? prompt.child(0xFFFF)->text() : "";
      seen_caption = prompt.text();
      act(prompt);
    };
    // Must be armed before DoModal, which does not return until something ends the prompt.
    later.start(0, look);
    const int result = prompt.DoModal();
    // DoModal has destroyed the window by now, but the correct flag belongs to the object and can
    // still be read.
    EXPECT_FALSE(prompt.created());
    return {result, prompt.IsPasswordCorrect()};
  }

  Lines log;
  LogSink* previous = nullptr;
  std::string seen_label, seen_caption;
};

TEST_F(PasswordPrompt, OnlyTheExactTextTypedAndOkedIsCorrect) {
  struct Case {
    std::string expected;
    std::string typed;
    int end_key;  // what ends the prompt
    int result;
    bool correct;
  };
  // In the Escape row the text is right, yet the flag stays false because end() compares only for
  // OK.
  const Case cases[] = {
      {"Lanterned", "Lanterned", ui::kKeyReturn, kPasswordOk, true},
      {"Lanterned", "lanterned", ui::kKeyReturn, kPasswordOk, false},  // case counts
      {"Lanterned", "Lantern", ui::kKeyReturn, kPasswordOk, false},    // wrong text still ends with OK
      {"Lanterned", "Lanterned", ui::kKeyEscape, kPasswordCancel, false},
      {"", "", ui::kKeyReturn, kPasswordOk, true},                     // empty matches only empty
      {"", "x", ui::kKeyReturn, kPasswordOk, false},
  };
  for (const Case& c : cases) {
    const auto [result, correct] = answer(c.expected, [&](CPasswordDlg& p) {
      testing::type_text(p.entry(), c.typed);
      testing::key_click(p.entry(), c.end_key);
    });
    EXPECT_EQ(result, c.result) << c.typed;
    EXPECT_EQ(correct, c.correct) << c.typed;
  }
  // These hold what the last case saw, since each call to answer() overwrites them.
  EXPECT_EQ(seen_caption, "Password Required");
  EXPECT_EQ(seen_label, "Please enter password:");
}

TEST_F(PasswordPrompt, ButtonsAndTheCloseBoxEndItAndNothingTypedIsLeftOrLogged) {
  // OK by a click.
  auto [result, correct] = answer("QTVX_Dusk", [](CPasswordDlg& p) {
    testing::type_text(p.entry(), "QTVX_Dusk");
    testing::mouse_click(p.ok_button(), ui::MouseButton::Left, testing::centre_of(p.ok_button()));
  });
  EXPECT_EQ(result, kPasswordOk);
  EXPECT_TRUE(correct);
  // Cancel after the right text: not correct.
  std::tie(result, correct) = answer("QTVX_Dusk", [](CPasswordDlg& p) {
    testing::type_text(p.entry(), "QTVX_Dusk");
    testing::mouse_click(p.cancel_button(), ui::MouseButton::Left, testing::centre_of(p.cancel_button()));
  });
  EXPECT_EQ(result, kPasswordCancel);
  EXPECT_FALSE(correct);
  // The close box.
  std::tie(result, correct) = answer("QTVX_Dusk", [](CPasswordDlg& p) {
    testing::type_text(p.entry(), "QTVX_Dusk");
    p.close();
  });
  EXPECT_EQ(result, kPasswordCancel);
  EXPECT_FALSE(correct);
  // The log is kept for the whole test, so this covers all three rounds above.
  EXPECT_EQ(log.all.find("QTVX_Dusk"), std::string::npos);
}

TEST_F(PasswordPrompt, WithoutAScreenNobodyCanAnswerSoItCancels) {
  // SetUp switched showing on, so it is switched off again here. DoModal then returns Cancel
  // before it makes a window, and no timer is needed to answer it.
  CPasswordDlg::show_without_screen(false);
  if (!ui::no_screen()) GTEST_SKIP() << "a screen is present";
  EXPECT_FALSE(ask_service_password(net::sha256_hex(""), nullptr));
}

}  // namespace
}  // namespace tavix::remote
