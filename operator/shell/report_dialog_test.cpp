/*
 * Opens the report window on a temporary home folder and works it with simulated keys, clicks and
 * commands. Message boxes go to a queue of prepared answers, so a test sets its answers before it
 * triggers the question. Events are processed after each close, before the tests check whether the
 * window is gone.
 */
#include "operator/shell/report_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "operator/shell/messages.h"
#include "operator/storage/paths.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

// Answers OK/Cancel questions from the front of the queue and records each text. With the queue
// empty it answers Cancel, so an unexpected question never confirms anything.
class OkCancel : public HeadlessMessages {
 public:
  std::deque<bool> answers;
  std::vector<std::string> asked;
  bool ask_ok_cancel(const std::string&, const std::string& text) override {
    asked.push_back(text);
    const bool a = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
};

class ReportWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    // The home folder and its contacts file must be in place before open(), because the dialog's
    // constructor reads them.
    storage::set_home_folder(dir.path().string() + "/");
    tavix::testing::write_file(dir.path() / "User.dat", "company_name: Acme Rigs\r\nemail: lead@acme.example\r\n");
    previous = install_message_windows(&answers);
    dlg = CReportProblemDlg::open();
    ASSERT_NE(dlg, nullptr);
    ui::process_events();
  }
  void TearDown() override {
    // Asks the open count and not `dlg`, which dangles once a test has closed the window. A window
    // still open gets one OK so that its closing question lets it go.
    if (report_dialog_open()) {
      answers.answers = {true};
      dlg->close();
      ui::process_events();
    }
    EXPECT_FALSE(report_dialog_open());
    install_message_windows(previous);
  }
  tavix::testing::TempDir dir;
  OkCancel answers;
  MessageWindows* previous = nullptr;
  CReportProblemDlg* dlg = nullptr;
};

TEST_F(ReportWindow, OpensWithTheLastContactsAndFollowsTheReportType) {
  EXPECT_TRUE(report_dialog_open());
  EXPECT_EQ(dlg->text(), "Send report");
  EXPECT_EQ(dlg->field(kRepCompany).text(), "Acme Rigs");
  EXPECT_EQ(dlg->field(kRepEmail).text(), "lead@acme.example");
  EXPECT_EQ(dlg->type_box().item(dlg->type_box().current()), "Configuration");
  EXPECT_EQ(dlg->prompt().text(),
            "Thank you for reporting your current configurations to Vostellander Motion Control");
  EXPECT_FALSE(dlg->repeatable_box().enabled());
  EXPECT_FALSE(dlg->date_picker().enabled());

  // The operator steps through the types with the arrow key.
  ASSERT_TRUE(testing::give_focus(dlg->type_box()));
  // The list starts at "Configuration", so the first Down selects "Problem" and the second
  // "Feature".
  testing::key_click(dlg->type_box(), ui::kKeyDown);
  EXPECT_TRUE(dlg->fields.is_problem);
  EXPECT_TRUE(dlg->repeatable_box().enabled());
  EXPECT_EQ(dlg->prompt().text().rfind("Please provide details of the exact sequence", 0), 0u);
  testing::key_click(dlg->type_box(), ui::kKeyDown);
  EXPECT_TRUE(dlg->fields.is_feature);
  EXPECT_FALSE(dlg->fields.is_problem);
  EXPECT_FALSE(dlg->repeatable_box().enabled());

  // "Is it urgent?" switches the date on and off.
  testing::mouse_click(dlg->urgent_box(), ui::MouseButton::Left, testing::centre_of(dlg->urgent_box()));
  EXPECT_TRUE(dlg->date_picker().enabled());
  testing::mouse_click(dlg->urgent_box(), ui::MouseButton::Left, testing::centre_of(dlg->urgent_box()));
  EXPECT_FALSE(dlg->date_picker().enabled());

  // Return makes a new line in the description.
  ASSERT_TRUE(testing::give_focus(dlg->description()));
  testing::type_text(dlg->description(), "first");
  testing::key_click(dlg->description(), ui::kKeyReturn);
  testing::type_text(dlg->description(), "second");
  // Typing changes only the control; `fields` gets the text when ReadControls runs.
  dlg->ReadControls();
  EXPECT_EQ(dlg->fields.detailed_description, "first\nsecond");
  EXPECT_TRUE(report_dialog_open());
}

TEST_F(ReportWindow, CancelAsksAndOnlyOkClosesIt) {
  answers.answers = {false};
  dlg->send_command(kRepCancel);
  ui::process_events();
  EXPECT_TRUE(report_dialog_open());
  // Comparing the whole list also proves that one Cancel asks exactly one question.
  ASSERT_EQ(answers.asked, std::vector<std::string>{"Are you sure you want to cancel this report?"});
  answers.answers = {true};
  dlg->send_command(kRepCancel);
  ui::process_events();
  EXPECT_FALSE(report_dialog_open());
}

}  // namespace
}  // namespace tavix::shell
