// The main menu's own commands in the real operator program on its
// built-in core, chosen with real keys on the real menu: which items this
// build leaves greyed, and File > New answered Yes (the move emptied, the
// job name gone, Ctrl+Z bringing the move back) or No (nothing changed).

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using tavix::testing::wait_until;

// The menu bar's "Temp Save": the job written to jobs/temp.job.
constexpr int kTempSaveX = 862, kMenuY = 11;

class WindowMenuCommands : public tavix::testing::ProgramWindowTest<> {
 protected:
  // The job "Temp Save" writes, as the program would read it.
  tavix::testing::SavedJob stored() {
    const fs::path temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    fs::remove(temp, ec);
    x_.focus(main_);
    x_.click(kTempSaveX, kMenuY);
    EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 256; }, seconds(20))) << context();
    return tavix::testing::read_saved_job(temp);
  }
  // File > New, answered Yes or No.
  void file_new(bool yes) {
    x_.focus(main_);
    const std::vector<std::string> open = x_.windows(".");
    x_.key("alt+f");
    x_.key("n");
    const std::string confirm = x_.window("^Confirm$", open, seconds(30));
    ASSERT_FALSE(confirm.empty()) << context();
    x_.focus(confirm);
    if (!yes) x_.key("Tab");  // from "Yes" to "No"
    x_.key("space");
    ASSERT_TRUE(wait_until([&] { return x_.windows("^Confirm$").empty(); }, seconds(30))) << context();
  }
  std::string title() { return x_.xdo("getwindowname " + main_); }
};

// Every command item the menu shows greyed, with why: each is on this list.
TEST_F(WindowMenuCommands, TheGreyedItemsAreTheListedOnes) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n"));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  const std::string log = this->log();
  const std::string prefix = "Main menu greyed: ";
  std::set<int> greyed;
  for (auto at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    std::istringstream ids(log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size()));
    for (int id = 0; ids >> id;) greyed.insert(id);
  }
  ASSERT_FALSE(greyed.empty()) << log;
  const std::set<int> listed = {
#include "operator/tavix/greyed_menu_items.inc"
  };
  std::string unexpected, now_enabled;
  for (int id : greyed) if (listed.count(id) == 0) unexpected += std::to_string(id) + " ";
  for (int id : listed) if (greyed.count(id) == 0) now_enabled += std::to_string(id) + " ";
  EXPECT_EQ(unexpected, "") << "greyed but not on the list";
  EXPECT_EQ(now_enabled, "") << "on the list but carried out now: take them off it";
}

TEST_F(WindowMenuCommands, NewYesEmptiesTheMoveAndNamesNoJobAndCtrlZBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Undo: TRUE\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_TRUE(wait_until([&] { return title().find("autoread") != std::string::npos; }, seconds(30))) << title();
  ASSERT_EQ(stored().lines.size(), 3u) << context();
  ASSERT_NO_FATAL_FAILURE(file_new(true));
  EXPECT_TRUE(wait_until([&] { return title().find("autoread") == std::string::npos; }, seconds(30))) << title();
  const tavix::testing::SavedJob cleared = stored();
  ASSERT_EQ(cleared.lines.size(), 1u) << context();
  x_.focus(main_);
  x_.key("ctrl+z");
  const tavix::testing::SavedJob back = stored();
  ASSERT_EQ(back.lines.size(), 3u) << context();
  for (int a = 0; a < static_cast<int>(back.lines[1].pos.size()); ++a) {
    EXPECT_EQ(back.lines[1].pos[static_cast<std::size_t>(a)], tavix::testing::demo_position(1, a)) << a;
  }
}

TEST_F(WindowMenuCommands, NewNoChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(file_new(false));
  EXPECT_NE(title().find("autoread"), std::string::npos) << title();
  EXPECT_EQ(stored().lines.size(), 3u) << context();
}

}  // namespace
