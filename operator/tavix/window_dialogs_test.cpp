// The dialogs of the Help and Setups menus in the real operator program:
// the about window, the settings backup written and put back, problem
// reports kept and mailed, and a backup mailed.

#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <map>
#include <set>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "operator/tavix/x_session_test_support.h"
#include "platform/devices/zip_archive.h"
#include "operator/shell/transport/mail_message.h"
#include "platform/net/tcp.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

// A mail server on 127.0.0.1 that takes every message: it keeps each
// session's bytes as it received them.
class MailPeer {
 public:
  MailPeer() {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    thread_ = std::thread([this] { serve(); });
  }
  ~MailPeer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }
  std::vector<std::string> sessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
  }

 private:
  void serve() {
    while (!stop_) {
      std::string e;
      net::TcpStream s = listener_.accept(200, e);
      if (!s.is_open()) continue;
      std::string received, pending;
      bool data = false;
      const auto say = [&](const std::string& t) { (void)s.send_all(t.data(), t.size(), 5000); };
      say("220 ready\r\n");
      for (bool open = true; open && !stop_;) {
        char buf[4096];
        std::size_t got = 0;
        if (s.receive_some(buf, sizeof buf, got, 30000) != net::IoStatus::Ok || got == 0) break;
        received.append(buf, got);
        pending.append(buf, got);
        for (;;) {
          if (data) {
            const std::size_t end = pending.find("\r\n.\r\n");
            if (end == std::string::npos) break;
            pending.erase(0, end + 5);
            data = false;
            say("250 taken\r\n");
            continue;
          }
          const std::size_t eol = pending.find("\r\n");
          if (eol == std::string::npos) break;
          const std::string line = pending.substr(0, eol);
          pending.erase(0, eol + 2);
          if (line == "DATA") {
            data = true;
            say("354 go on\r\n");
          } else if (line == "QUIT") {
            say("221 bye\r\n");
            open = false;
            break;
          } else {
            say("250 OK\r\n");
          }
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      sessions_.push_back(received);
    }
  }

  net::TcpListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> sessions_;
  std::thread thread_;
};

class WindowDialogs : public ProgramWindowTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  // Setups > the item `ups` places above "&Default Setups" (1 "Email
  // Setups", 2 "Unzip Setups", 3 "Zip Setups").
  void setups_item(int ups) {
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("d");
    x_.key("Left");
    for (int i = 0; i < ups; ++i) x_.key("Up");
    x_.key("Return");
  }
  // As setups_item, then "Yes" to its question.
  void setups_command(int ups) {
    const std::vector<std::string> open = x_.windows(".");
    setups_item(ups);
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
  // Mail goes to `peer` (the account's settings in a folder of their own).
  void mail_to(const MailPeer& peer) {
    const auto cfg = dir_.path() / "cfg";
    std::filesystem::create_directories(cfg / "tavix");
    tavix::testing::write_file(cfg / "tavix" / "mail.ini",
                               "Server=127.0.0.1\nPort=" + std::to_string(peer.port()) + "\nAccount=\n");
    std::filesystem::permissions(cfg / "tavix" / "mail.ini", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
    program_env_.push_back("XDG_CONFIG_HOME=" + cfg.string());
  }
  // Clicks the middle of a control of `window` placed at (x, y, w, h) in
  // a window template of `width` x `height` units.
  void click_in(const std::string& window, int x, int y, int w, int h, int width, int height) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    const std::string g = x_.xdo("getwindowgeometry --shell " + window);
    std::sscanf(g.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &wx, &wy, &ww, &wh);
    ASSERT_GT(ww, 0) << g;
    x_.click(wx + (2 * x + w) * ww / (2 * width), wy + (2 * y + h) * wh / (2 * height));
  }
  std::vector<std::filesystem::path> unsent() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home_ / "Unsent reports", ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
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

// Saving the default axes asks the service password in its own prompt: a
// wrong one (another letter case) is refused, the right one saves.
TEST_F(WindowDialogs, SaveAxesAsksThePasswordAndOnlyTheRightOneSaves) {
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  const auto saved = [&] {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_)) {
      if (e.path().filename() == "Axes.Xml") return true;
    }
    return false;
  };
  ASSERT_FALSE(saved());
  for (const std::string typed : {"qtvx_dusk", "QTVX_Dusk"}) {
    const std::vector<std::string> open = x_.windows(".");
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("d");
    x_.key("s");
    x_.key("Return");
    const std::string prompt = x_.window("^Password Required$", open, seconds(30));
    ASSERT_FALSE(prompt.empty()) << context();
    x_.focus(prompt);
    x_.type(typed);
    x_.key("Return");
    ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Password Required$").empty(); }, seconds(30)))
        << context();
    const std::string answer = x_.window(typed == "QTVX_Dusk" ? "^Information$" : "^Error$", open, seconds(30));
    ASSERT_FALSE(answer.empty()) << context();
    EXPECT_EQ(saved(), typed == "QTVX_Dusk") << typed;
    x_.focus(answer);
    x_.key("space");
  }
  EXPECT_EQ(log().find("QTVX_Dusk"), std::string::npos);
}

// "Zip Setups" packs the settings files into the archive the operator names
// (a missing Gatedefs.ini is logged); "Unzip Setups" of it puts every file
// back byte for byte over files changed since.
TEST_F(WindowDialogs, ZipSetupsThenUnzipSetupsRestoresTheSettingsFiles) {
  std::filesystem::remove(home_ / "configs" / "Gatedefs.ini");
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  const std::map<std::string, std::string> before = settings_files();
  const auto archive = dir_.path() / "Acme backup";
  ASSERT_NO_FATAL_FAILURE(setups_command(3));
  ASSERT_NO_FATAL_FAILURE(answer_file_dialog("Save As", archive.string()));
  const auto zip = dir_.path() / "Acme backup.zip";
  ASSERT_TRUE(tavix::testing::wait_until([&] { return log().find("Compression") != std::string::npos || std::filesystem::exists(zip); }, seconds(30)))
      << context();
  EXPECT_NE(log().find("File " + (home_ / "configs" / "Gatedefs.ini").string() + " not added\n"), std::string::npos)
      << log();

  for (const auto& [name, bytes] : before) tavix::testing::write_file(home_ / name, "changed after the backup");
  ASSERT_NO_FATAL_FAILURE(setups_command(2));
  ASSERT_NO_FATAL_FAILURE(answer_file_dialog("Open", zip.string()));
  EXPECT_TRUE(tavix::testing::wait_until([&] { return settings_files() == before; }, seconds(30)))
      << differing(before, settings_files()) << "\n" << log();
  EXPECT_EQ(before.size(), 10u) << differing(before, {});
}

// A report written in the real window and kept ("Send now", then Cancel at
// the question) waits in "Unsent reports" with its message file; the next
// start offers it, and Yes mails it, archive attached, and removes it.
TEST_F(WindowDialogs, AReportKeptAtSendNowIsOfferedAtTheNextStartAndMailed) {
  MailPeer peer;
  mail_to(peer);
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  x_.focus(main_);
  x_.key("alt+h");
  x_.key("r");  // "View &Root Output File" shares the letter: it only selects
  x_.key("Return");
  const std::string report = x_.window("^Send report$", {}, seconds(30));
  ASSERT_FALSE(report.empty()) << context();
  ASSERT_NO_FATAL_FAILURE(click_in(report, 81, 24, 246, 12, 352, 410));  // "Company name:"
  x_.type("Acme Rigs");
  ASSERT_NO_FATAL_FAILURE(click_in(report, 81, 72, 246, 12, 352, 410));  // "Email address:"
  x_.type("lead@acme.example");
  const std::vector<std::string> before = x_.windows(".");
  ASSERT_NO_FATAL_FAILURE(click_in(report, 117, 390, 50, 14, 352, 410));  // "Send now"
  const std::string question = x_.window("^Tavix$", before, seconds(30));
  ASSERT_FALSE(question.empty()) << context();
  x_.focus(question);
  x_.key("Escape");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Send report$").empty(); }, seconds(30)))
      << context();

  const std::vector<std::filesystem::path> kept = unsent();
  ASSERT_EQ(kept.size(), 2u) << context();
  EXPECT_EQ(kept[0].extension(), ".txt");
  EXPECT_EQ(kept[1].extension(), ".zip");
  const std::string message = tavix::testing::read_file(kept[0]);
  EXPECT_EQ(message.rfind("Configuration update - \nConfiguration update - :\r\n\r\nCompany name: Acme Rigs\r\n", 0),
            0u)
      << message;
  EXPECT_NE(message.find("Date solution required by: Not specified\r\n"), std::string::npos) << message;
  EXPECT_EQ(tavix::testing::read_file(home_ / "User.dat"),
            "company_name: Acme Rigs\r\nuser_name: \r\nphone: \r\nemail: lead@acme.example\r\n");
  devices::ZipReader zip;
  ASSERT_EQ(zip.open(kept[1]), devices::ZipError::None);
  std::set<std::string> names;
  for (int i = 0; i < zip.count(); ++i) names.insert(zip.entry(i).name);
  EXPECT_EQ(names.count("Tavix.ini"), 1u);
  EXPECT_EQ(names.count(devices::zip_entry_name(kept[0].string())), 1u);
  EXPECT_TRUE(peer.sessions().empty());

  x_.stop_program();
  const std::vector<std::string> first = x_.windows(".");
  ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, {"N"}, home_, program_env_));
  const std::string offer = x_.window("^Tavix$", first, seconds(60));
  ASSERT_FALSE(offer.empty()) << context();
  x_.focus(offer);
  x_.key("Return");  // "Yes": "Unsent reports found.  Send now?"
  ASSERT_TRUE(tavix::testing::wait_until([&] { return unsent().empty(); }, seconds(60))) << context();
  const std::vector<std::string> sessions = peer.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const std::string& mail = sessions[0];
  EXPECT_NE(mail.find("MAIL FROM:<support@vmc.example>\r\nRCPT TO:<support@vmc.example>\r\nDATA"), std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Subject: Configuration update - \r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Company name: Acme Rigs"), std::string::npos) << mail;
  EXPECT_NE(mail.find(kept[1].filename().string()), std::string::npos) << mail;
}

// Setups > "Email Setups" mails the archive the operator picks to the
// support mailbox and leaves the archive where it was.
TEST_F(WindowDialogs, EmailSetupsMailsTheChosenArchive) {
  MailPeer peer;
  mail_to(peer);
  const auto archive = dir_.path() / "backup.zip";
  const std::string bytes = "PK backup of the rig's settings";
  tavix::testing::write_file(archive, bytes);
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(setups_item(1));
  ASSERT_NO_FATAL_FAILURE(answer_file_dialog("Open", archive.string()));
  ASSERT_TRUE(tavix::testing::wait_until([&] { return !peer.sessions().empty(); }, seconds(60))) << context();
  const std::string mail = peer.sessions()[0];
  EXPECT_NE(mail.find("Subject: Tavix - Email setups\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Tavix Backups being sent from"), std::string::npos) << mail;
  EXPECT_NE(mail.find(transport::base64_encode(bytes)), std::string::npos) << mail;
  EXPECT_EQ(tavix::testing::read_file(archive), bytes);
}

}  // namespace
}  // namespace tavix
