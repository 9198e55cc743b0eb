// The dialogs of the Help and Setups menus in the real operator program:
// the about window, and the settings backup written and put back.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowDialogs : public ProgramWindowTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  // Setups > the item `ups` places above "&Default Setups" (the greyed
  // "Email Setups" is passed over), then "Yes" to its question.
  void setups_command(int ups) {
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("d");
    x_.key("Left");
    for (int i = 0; i < ups; ++i) x_.key("Up");
    const std::vector<std::string> open = x_.windows(".");
    x_.key("Return");
    const std::string confirm = x_.window("^Confirm$", open, seconds(30));
    ASSERT_FALSE(confirm.empty()) << context();
    x_.focus(confirm);
    x_.key("space");
  }
  // Answers the file dialog titled `title` with a path typed into its name box.
  void answer_file_dialog(const std::string& title, const std::string& path) {
    const std::string dialog = x_.window("^" + title + "$", {}, seconds(30));
    ASSERT_FALSE(dialog.empty()) << context();
    x_.focus(dialog);
    x_.type(path);
    x_.key("Return");
  }
  std::map<std::string, std::string> settings_files() const {
    std::map<std::string, std::string> out;
    out["Tavix.ini"] = tavix::testing::read_file(home_ / "Tavix.ini");
    for (const auto& e : std::filesystem::directory_iterator(home_ / "configs")) {
      if (e.is_regular_file()) out["configs/" + e.path().filename().string()] = tavix::testing::read_file(e.path());
    }
    return out;
  }
};

// Help > About opens the about window; its OK closes it.
TEST_F(WindowDialogs, HelpAboutOpensTheAboutWindowAndOkClosesIt) {
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  x_.focus(main_);
  x_.key("alt+h");
  x_.key("a");
  const std::string about = x_.window("^About Tavix$", {}, seconds(30));
  ASSERT_FALSE(about.empty()) << context();
  x_.focus(about);
  x_.key("space");
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^About Tavix$").empty(); }, seconds(30)))
      << context();
}

// "Zip Setups" packs the settings files into the archive the operator names
// (a missing Gatedefs.ini is logged); "Unzip Setups" of it puts every file
// back byte for byte over files changed since.
TEST_F(WindowDialogs, ZipSetupsThenUnzipSetupsRestoresTheSettingsFiles) {
  std::filesystem::remove(home_ / "configs" / "Gatedefs.ini");
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  const std::map<std::string, std::string> before = settings_files();
  const auto archive = dir_.path() / "Acme backup";
  ASSERT_NO_FATAL_FAILURE(setups_command(2));
  ASSERT_NO_FATAL_FAILURE(answer_file_dialog("Save As", archive.string()));
  const auto zip = dir_.path() / "Acme backup.zip";
  ASSERT_TRUE(tavix::testing::wait_until([&] { return log().find("Compression") != std::string::npos || std::filesystem::exists(zip); }, seconds(30)))
      << context();
  EXPECT_NE(log().find("File " + (home_ / "configs" / "Gatedefs.ini").string() + " not added\n"), std::string::npos)
      << log();

  for (const auto& [name, bytes] : before) tavix::testing::write_file(home_ / name, "changed after the backup");
  ASSERT_NO_FATAL_FAILURE(setups_command(1));
  ASSERT_NO_FATAL_FAILURE(answer_file_dialog("Open", zip.string()));
  EXPECT_TRUE(tavix::testing::wait_until([&] { return settings_files() == before; }, seconds(30)));
  EXPECT_EQ(settings_files(), before);
}

}  // namespace
}  // namespace tavix
