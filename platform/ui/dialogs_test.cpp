#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "platform/ui/menus.h"

namespace tavix::ui {
namespace {

TEST(ModalWithoutScreen, BoxesMenusAndFileDialogsAnswerAtOnce) {
  ensure_application();
  ASSERT_TRUE(no_screen());  // tests run on the offscreen platform
  EXPECT_EQ(message_box(nullptr, "Sure?", "Tavix", BoxButtons::OkCancel, BoxIcon::Question), BoxAnswer::Cancel);
  EXPECT_EQ(message_box(nullptr, "Sure?", "Tavix", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::No);
  EXPECT_EQ(message_box(nullptr, "Done", "Tavix", BoxButtons::Ok, BoxIcon::Information), BoxAnswer::Ok);
  EXPECT_EQ(track_popup_menu(nullptr, Point{1, 1}, "&View", {{10058, "Dockable"}}), 0);
  EXPECT_FALSE(open_file_dialog(nullptr, "Open", "/tmp", "Job files (*.job)").has_value());
  EXPECT_FALSE(ask_text(nullptr, "Password Required", "Password:", true).has_value());
  set_text_question_hook([](std::string_view caption) { return std::optional<std::string>(std::string(caption)); });
  EXPECT_EQ(ask_text(nullptr, "Password Required", "Password:", true), "Password Required");
  set_text_question_hook({});

  // A hook answers instead, and sees what was asked.
  set_message_box_hook([](const BoxRequest& r) { return r.caption == "Tavix" ? BoxAnswer::Yes : BoxAnswer::No; });
  EXPECT_EQ(message_box(nullptr, "Sure?", "Tavix", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::Yes);
  set_message_box_hook({});
}

}  // namespace
}  // namespace tavix::ui
