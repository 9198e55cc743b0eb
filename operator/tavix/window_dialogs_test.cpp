// The dialogs of the Help and Setups menus in the real operator program:
// the about window, and the settings backup written and put back.

#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <map>
#include <set>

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
  // The settings files a backup holds, as they are in the home now.
  std::map<std::string, std::string> settings_files() const {
    std::map<std::string, std::string> out;
    out["Tavix.ini"] = tavix::testing::read_file(home_ / "Tavix.ini");
    const std::set<std::string> kept = {"axis.dbf", "lens.dbf", "config.dbf", "carts.dbf", "vtrs.dbf",
                                        "serial.dbf", "gatedefs.ini", "frameout.ini", "timecoder.ini", "kine.dbf"};
    for (const auto& e : std::filesystem::directory_iterator(home_ / "configs")) {
      std::string lower = e.path().filename().string();
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (e.is_regular_file() && kept.count(lower) != 0) {
        out["configs/" + e.path().filename().string()] = tavix::testing::read_file(e.path());
      }
    }
    for (const auto& e : std::filesystem::directory_iterator(home_ / "jobs")) {
      if (e.path().filename() == "current.job" || e.path().filename() == "Current.job") {
        out["jobs/" + e.path().filename().string()] = tavix::testing::read_file(e.path());
      }
    }
    return out;
  }
  // The names whose bytes differ.
  static std::string differing(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [name, bytes] : a) {
      const auto it = b.find(name);
      if (it == b.end() || it->second != bytes) out += name + " ";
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
  EXPECT_TRUE(tavix::testing::wait_until([&] { return settings_files() == before; }, seconds(30)))
      << differing(before, settings_files()) << "\n" << log();
  EXPECT_EQ(before.size(), 10u) << differing(before, {});
}

}  // namespace
}  // namespace tavix
