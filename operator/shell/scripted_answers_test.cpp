#include "operator/shell/scripted_answers.h"

#include <gtest/gtest.h>

#include "operator/shell/shell_test_support.h"
#include "platform/ui/app.h"

namespace tavix::shell {
namespace {

using ui::BoxAnswer;
using ui::BoxButtons;

TEST(ScriptedAnswers, ParsesAListOfAnswersAndRefusesAnythingElse) {
  EXPECT_EQ(parse_box_answers("Yes, no,OK ,cancel"),
            (std::vector<BoxAnswer>{BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Ok, BoxAnswer::Cancel}));
  EXPECT_EQ(parse_box_answers(""), std::vector<BoxAnswer>{});
  EXPECT_FALSE(parse_box_answers("Yes,Maybe"));
  EXPECT_FALSE(parse_box_answers("Yes,,No"));
}

TEST(ScriptedAnswers, QuestionsTakeTheAnswersInOrderThenTheSafeOne) {
  ui::ensure_application();
  RecordingLog log;
  EXPECT_FALSE(install_scripted_box_answers(nullptr));
  EXPECT_FALSE(install_scripted_box_answers("Yes,Perhaps"));
  ASSERT_TRUE(install_scripted_box_answers("Yes,OK,Yes"));
  auto ask = [](BoxButtons b) { return ui::message_box(nullptr, "Update to Version 5.0?", "Tavix", b, ui::BoxIcon::Question); };
  EXPECT_EQ(ask(BoxButtons::Ok), BoxAnswer::Ok);            // takes no answer
  EXPECT_EQ(ask(BoxButtons::YesNo), BoxAnswer::Yes);
  EXPECT_EQ(ask(BoxButtons::YesNo), BoxAnswer::No);         // "OK" is not offered
  EXPECT_EQ(ask(BoxButtons::OkCancel), BoxAnswer::Cancel);  // neither is "Yes"
  EXPECT_EQ(ask(BoxButtons::YesNo), BoxAnswer::No);         // the list is used up
  ui::set_message_box_hook({});
  ASSERT_EQ(log.lines.size(), 6u);
  EXPECT_EQ(log.lines[0], "E TAVIX_BOX_ANSWERS is not a list of Yes, No, OK and Cancel: Yes,Perhaps\n");
  EXPECT_EQ(log.lines[2], "I Tavix: Update to Version 5.0? - no screen, answered Yes\n");
}

}  // namespace
}  // namespace tavix::shell
