// The job store in the real window of the operator program, driven from
// outside with real key presses and clicks: File > Save As names a job
// typed without its extension with ".job", asks once before overwriting,
// the job label's right click stores the job under its next number, and
// while a run is armed (READY TO SHOOT) File > Open and Save As are refused
// with nothing read or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/cgidata.h"
#include "operator/jobs/job_codec.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/kinematics_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace screen = tavix::testing::screen;
using std::chrono::seconds;
using namespace tavix::testing::run_state;

// The job label: the top row of the editor, above its column headings.
constexpr int kJobLabelX = 62;
constexpr int kJobLabelY = 24;

class WindowJobStore : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    // Run states and shown errors reach the log at this level.
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n"));
    ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  }

  fs::path jobs() const { return home_ / "jobs"; }

  // Every file of the jobs folder and its contents.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(jobs())) {
      files[e.path().filename().string()] = tavix::testing::read_file(e.path());
    }
    return files;
  }

  // File, Save As..., then the dialog's window (empty when none came).
  std::string save_as_dialog(std::chrono::seconds limit = seconds(30)) {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("s");
    x_.key("s");  // "Save As...", the second entry on S
    x_.key("Return");
    return x_.window("^Save Job As$", {}, limit);
  }
};

TEST_F(WindowJobStore, SaveAsAddsTheExtensionAsksOnceAndTheJobLabelStoresTheNextNumber) {
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));

  // "take7" typed: stored as take7.job, which then names the job.
  std::string dialog = save_as_dialog();
  ASSERT_FALSE(dialog.empty()) << context();
  x_.focus(dialog);
  x_.type("take7");
  x_.key("Return");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return fs::exists(jobs() / "take7.job"); }, seconds(20))) << context();
  EXPECT_FALSE(fs::exists(jobs() / "take7"));
  ASSERT_FALSE(x_.window("^Tavix [0-9].*take7\\.job").empty()) << context();
  EXPECT_FALSE(tavix::testing::read_saved_job(jobs() / "take7.job").lines.empty());

  // The same name again: one question, the store's; Yes writes it.
  const auto before = fs::last_write_time(jobs() / "take7.job");
  const std::vector<std::string> menus = x_.windows("^Tavix$");
  dialog = save_as_dialog();
  ASSERT_FALSE(dialog.empty()) << context();
  x_.focus(dialog);
  x_.type("take7");
  x_.key("Return");
  const std::string question = x_.window("^Tavix$", menus);
  ASSERT_FALSE(question.empty()) << context();
  // The dialog asked nothing of its own: it is gone, and no other question.
  EXPECT_TRUE(x_.windows("^Save Job As$").empty()) << context();
  x_.focus(question);
  x_.key("Return");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return fs::last_write_time(jobs() / "take7.job") != before; },
                                         seconds(20)))
      << context();
  std::vector<std::string> shown = menus;
  shown.push_back(question);
  EXPECT_TRUE(x_.window("^Tavix$", shown, seconds(2)).empty()) << "a second question\n" << context();

  // Saved as take007, the job label's right click stores take008.
  dialog = save_as_dialog();
  ASSERT_FALSE(dialog.empty()) << context();
  x_.focus(dialog);
  x_.type("take007");
  x_.key("Return");
  ASSERT_FALSE(x_.window("^Tavix [0-9].*take007\\.job").empty()) << context();
  x_.focus(main_);
  x_.click(kJobLabelX, kJobLabelY, 3);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return fs::exists(jobs() / "take008.job"); }, seconds(20)))
      << context();
  EXPECT_FALSE(x_.window("^Tavix [0-9].*take008\\.job").empty()) << context();
  EXPECT_EQ(tavix::testing::read_saved_job(jobs() / "take008.job").lines.size(),
            tavix::testing::read_saved_job(jobs() / "take007.job").lines.size());
}

TEST_F(WindowJobStore, OpenAndSaveAsAreRefusedWhileReadyToShoot) {
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  // Armed: the rig taken to the start when it is not there, then ready to
  // shoot.
  const std::size_t from = states().size();
  x_.click(screen::kRunButtonX, screen::kRunButtonY);
  const auto armed = [&](int state) {
    const std::vector<int> s = states();
    return s.size() > from && std::find(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), state) != s.end();
  };
  ASSERT_TRUE(tavix::testing::wait_until([&] { return armed(kReadyToGoto) || armed(kReadyToShoot); }, seconds(30)))
      << tavix::testing::states_text(states()) << "\n" << context();
  if (!armed(kReadyToShoot)) x_.click(screen::kRunButtonX, screen::kRunButtonY);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return armed(kReadyToShoot); }, seconds(30))) << context();
  const auto files = folder();
  const std::string refusal = "Illegal run state for job storage/retrieval";
  const auto refusals = [&] {
    const std::string l = log();
    std::size_t n = 0;
    for (std::size_t at = l.find(refusal); at != std::string::npos; at = l.find(refusal, at + 1)) ++n;
    return n;
  };

  x_.focus(main_);
  x_.key("alt+f");
  x_.key("o");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return refusals() == 1; }, seconds(20))) << context();
  EXPECT_FALSE(x_.window("^Error$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Open Job$").empty()) << context();

  EXPECT_TRUE(save_as_dialog(seconds(3)).empty()) << context();
  ASSERT_TRUE(tavix::testing::wait_until([&] { return refusals() == 2; }, seconds(20))) << context();
  EXPECT_EQ(folder(), files);
  // The move is the demo job still, and still armed.
  EXPECT_FALSE(x_.window("^Tavix [0-9].*demo\\.job").empty()) << context();
  x_.click(screen::kStopButtonX, screen::kStopButtonY);
}

// With the configuration's AutoExport on, a store writes the move as a CGI
// file beside the job, in the running program.
// The CGI settings travel in the job: the demo job's ask for axis positions,
// one row per waypoint (the demo rig has no kinematic model to give
// Cartesian samples). Target tracking on reads them from the job.
class WindowJobAutoExport : public WindowJobStore {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*AutoExport: TRUE\n*TargetTracking: TRUE\n"));
    add_settings(tavix::testing::write_table_rig(home_));
    const std::string bytes = tavix::testing::read_file(jobs() / "demo.job");
    const tavix::jobs::Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    tavix::jobs::JobImage image;
    ASSERT_EQ(tavix::jobs::decode_job(file, {}, image).end, tavix::jobs::DecodeEnd::Ok);
    image.cgi.set_i32(tavix::CGIdata::kExportType, 3);
    image.cgi.set_i32(tavix::CGIdata::kWaypointsOnly, 1);
    const std::vector<std::uint8_t> out = encode_job(image, tavix::jobs::kFormat541, "Tue Dec 15 10:00:00 2026\n");
    tavix::testing::write_file(jobs() / "demo.job", std::string(out.begin(), out.end()));
    ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  }
};

TEST_F(WindowJobAutoExport, TheJobLabelsStoreWritesTheCgiFileBesideTheJob) {
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  const auto before = folder();
  x_.focus(main_);
  x_.click(kJobLabelX, kJobLabelY, 3);
  // The stored job and its export: the same name, ".xyz".
  std::string job, cgi;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        for (const auto& [name, text] : folder()) {
          if (before.count(name) != 0) continue;
          if (name.size() > 4 && name.substr(name.size() - 4) == ".job") job = name;
          if (name.size() > 4 && name.substr(name.size() - 4) == ".xyz") cgi = name;
        }
        return !job.empty() && !cgi.empty();
      },
      seconds(30)))
      << "job " << job << " cgi " << cgi << "\n"
      << context();
  EXPECT_EQ(cgi.substr(0, cgi.size() - 4), job.substr(0, job.size() - 4));
  // Written whole and renamed into place: once there it is complete.
  const std::string text = tavix::testing::read_file(jobs() / cgi);
  EXPECT_EQ(text.rfind("# Tavix Export file from Tavix  5.41 ", 0), 0u) << text;
  EXPECT_NE(text.find("DATA_TYPE AXES_RAW "), std::string::npos) << text;
  EXPECT_NE(text.find("\nPOINTS 3 "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\x1A');
}

}  // namespace
