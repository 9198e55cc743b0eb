/*
 * Checks that modal calls return at once on the offscreen platform, with the answer a cancelling
 * user would give, and that a hook takes precedence over that. A second test feeds pair lists to
 * file_filters and compares the entries it builds. The hooks are process-wide, so the first test
 * clears each one after use.
 */
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "platform/ui/menus.h"

namespace tavix::ui {
namespace {

TEST(ModalWithoutScreen, BoxesMenusAndFileDialogsAnswerAtOnce) {
  ensure_application();
  // An ASSERT, since on a real screen the calls below would wait for a user and hang the run.
  ASSERT_TRUE(no_screen());  // tests run on the offscreen platform
  EXPECT_EQ(message_box(nullptr, "Sure?", "Tavix", BoxButtons::OkCancel, BoxIcon::Question), BoxAnswer::Cancel);
  EXPECT_EQ(message_box(nullptr, "Sure?", "Tavix", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::No);
  EXPECT_EQ(message_box(nullptr, "Done", "Tavix", BoxButtons::Ok, BoxIcon::Information), BoxAnswer::Ok);
  EXPECT_EQ(track_popup_menu(nullptr, Point{1, 1}, "&View", {{10058, "Dockable"}}), 0);
  EXPECT_FALSE(open_file_dialog(nullptr, "Open", "/tmp", "Job files (*.job)").has_value());
  EXPECT_FALSE(choose_folder_dialog(nullptr, "Choose a folder", "/tmp").has_value());
  EXPECT_FALSE(ask_text(nullptr, "Password Required", "Password:", true).has_value());
  // Echoing the caption shows that the hook was called, since without it the same question gives
  // no value.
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

namespace tavix::ui {
namespace {

TEST(FileFilters, PickerPairsBecomeNamedPatternLists) {
  struct Case {
    const char* pairs;
    std::vector<std::string> filters;
  };
  // Each pattern list is split at ";", trimmed and joined with spaces, and "*.*" turns into "*".
  // An empty name ends the list, so "||" gives no entries.
  const Case cases[] = {
      {"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", {"Text Files (*.txt) (*.txt)", "All Files (*.*) (*)"}},
      {"Zip Files (*.zip)|*.zip||", {"Zip Files (*.zip) (*.zip)"}},
      {"Zip Files (*.zip)|*.zip", {"Zip Files (*.zip) (*.zip)"}},  // no end mark
      {"Zip Files (*.zip)|*.zip| All Files (*.*)|*.*||", {"Zip Files (*.zip) (*.zip)", " All Files (*.*) (*)"}},
      {"Moves|*.txt;*.csv; *.mov||", {"Moves (*.txt *.csv *.mov)"}},
      {"Anything||", {"Anything (*)"}},  // a name without patterns lists every file
      {"||", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(file_filters(c.pairs), c.filters) << c.pairs;
}

}  // namespace
}  // namespace tavix::ui
