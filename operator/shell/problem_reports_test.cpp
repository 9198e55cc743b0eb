/*
 * Tests how operator reports are composed, stored, mailed and kept. The Reports fixture points
 * every path at a temporary folder, fixes the clock and puts Answers in place of the message
 * windows, so a test scripts the operator's replies and then checks what was asked and told.
 * Sending is tried against MailServer, a small mail server on its own thread; tests about a
 * missing connection replace the can_reach hook instead. Most tests call store_report first,
 * because send_report works on the subject, body and archive path that it fills in.
 */
#include "operator/shell/problem_reports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>

#include "operator/shell/messages.h"
#include "operator/storage/paths.h"
#include "platform/devices/zip_archive.h"
#include "platform/net/tcp.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

namespace fs = std::filesystem;
using tavix::testing::read_file;

// Parent folders are made first, so a test can place a file anywhere below its temporary folder
// without preparing the tree.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  tavix::testing::write_file(p, bytes);
}

// The questions the operator is asked, answered from a list (then Cancel/No).
class Answers : public HeadlessMessages {
 public:
  // Taken from the front, one for each question of either kind; a test fills it before the call
  // that asks.
  std::deque<bool> answers;
  std::vector<std::string> asked;
  std::vector<std::string> told;
  bool ask_ok_cancel(const std::string&, const std::string& text) override { return next(text); }
  bool ask_yes_no(const std::string&, const std::string& text) override { return next(text); }
  void message_box(const std::string&, const std::string& text, BoxIcon) override { told.push_back(text); }
  int show_information(const std::string& text) override {
    told.push_back(text);
    return static_cast<int>(text.size());
  }

 private:
  // The question is recorded before the queue is looked at, so one nobody planned for still shows
  // in `asked` and is answered false.
  bool next(const std::string& text) {
    asked.push_back(text);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

// A mail server on 127.0.0.1 for one session, which refuses the first
// `refusals` messages at their end and takes the next.
class MailServer {
 public:
  // Port 0 lets the system pick a free port, which port() then reports. The listener is opened
  // before the thread starts, so a client may connect as soon as the constructor returns.
  explicit MailServer(int refusals) : refusals_(refusals) {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    thread_ = std::thread([this] { serve(); });
  }
  // Waits for serve() to end: on QUIT, on a closed connection or when a timeout runs out. A test
  // that never connects is therefore held here until accept gives up.
  ~MailServer() { thread_.join(); }
  int port() const { return listener_.port(); }
  std::string received;
  int messages_taken = 0;

 private:
  // Accepts a single connection, so retries have to arrive within the same session. Outside
  // message data, a line other than DATA or QUIT gets a plain 250.
  void serve() {
    std::string e;
    net::TcpStream s = listener_.accept(20000, e);
    if (!s.is_open()) return;
    const auto say = [&](const std::string& t) { (void)s.send_all(t.data(), t.size(), 5000); };
    say("220 ready\r\n");
    std::string pending;
    bool data = false;
    for (;;) {
      char buf[4096];
      std::size_t got = 0;
      if (s.receive_some(buf, sizeof buf, got, 20000) != net::IoStatus::Ok || got == 0) return;
      received.append(buf, got);
      pending.append(buf, got);
      // One receive may bring several commands or only part of one, so whole lines and messages
      // are taken out of `pending` and an unfinished rest waits for more bytes.
      for (;;) {
        if (data) {
          const std::size_t end = pending.find("\r\n.\r\n");
          if (end == std::string::npos) break;
          // The end mark, a lone dot between two line ends, is five bytes long. Anything behind it
          // is already the next command and stays in `pending`.
          pending.erase(0, end + 5);
          data = false;
          if (refusals_ > 0) {
            --refusals_;
            say("554 not now\r\n");
          } else {
            ++messages_taken;
            say("250 taken\r\n");
          }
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
          return;
        } else {
          say("250 OK\r\n");
        }
      }
    }
  }
  // Counts down on the server thread; at 0 the next message is taken.
  int refusals_;
  net::TcpListener listener_;
  std::thread thread_;
};

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.home = dir.path() / "home";
    folders.config = folders.home / "configs";
    folders.jobs = folders.home / "jobs";
    // These paths are only names so far: a test that needs the home folder on disk makes it itself
    // or gets it through put().
    storage::set_home_folder(folders.home.string() + "/");
    reset_report_state();
    // The hooks are set after the reset so that it cannot undo them.
    report_state().now = [] { return when(); };
    report_state().can_reach = [](const std::string&) { return true; };
    report_state().pause_after_sent = false;
    // `answers` is a member of the fixture, so TearDown must put the previous windows back before
    // it is destroyed.
    previous_ = install_message_windows(&answers);
  }
  void TearDown() override {
    install_message_windows(previous_);
    reset_report_state();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // 5 March 2016, 14:07:09 local time.
  static std::time_t when() {
    // Years count from 1900 and months from 0, so 116 and 2 mean March 2016. A tm_isdst of -1
    // leaves daylight saving to mktime, so the value reads as 14:07:09 in whatever zone the test
    // runs.
    std::tm tm{};
    tm.tm_year = 116;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  }
  // Writes the mail settings below a private configuration folder and points XDG_CONFIG_HOME at
  // it, so it has to come before the send. TearDown removes the variable again.
  void mail_to(int port) {
    put(dir.path() / "cfg" / "tavix" / "mail.ini",
        "# the test's server\nServer = 127.0.0.1\nPort=" + std::to_string(port) + "\nAccount=\n");
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str(), 1);
  }

  tavix::testing::TempDir dir;
  SetupFolders folders;
  Answers answers;
  MessageWindows* previous_ = nullptr;
};

TEST_F(Reports, SubjectDateAndBodyFollowTheReportType) {
  struct Case {
    bool feature, problem, urgent;
    const char* subject;
    const char* date;
  };
  const Case cases[] = {
      {false, false, false, "Configuration update - ", "Not specified"},
      {false, true, true, "Tavix problem report -  ", "05 March 2016"},
      {true, false, true, "Tavix feature request - ", "05 March 2016"},
  };
  for (const Case& c : cases) {
    ReportFields f;
    f.is_feature = c.feature;
    f.is_problem = c.problem;
    f.urgent = c.urgent;
    // Set in all three cases, yet the first, which is not urgent, expects "Not specified" in place
    // of the date.
    f.required_date = when();
    f.company_name = "Acme";
    f.other_job_path = "/jobs/a.job";
    std::string subject, body;
    compose_report(f, folders.home, subject, body);
    EXPECT_EQ(subject, c.subject);
    // rfind with position 0 can match only at the very start, so this checks that the body begins
    // with the subject and the contact lines.
    EXPECT_EQ(body.rfind(std::string(c.subject) + ":\r\n\r\nCompany name: Acme\r\nReported by: \r\n", 0), 0u) << body;
    EXPECT_NE(body.find("\r\nOther job file included: Yes\r\nScreenshot included: No\r\nDate solution required by: " +
                        std::string(c.date) + "\r\n\r\n\r\nSent from "),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("\r\n\r\nVersion is  5.41 Dated 27 January 2016"), std::string::npos) << body;
  }
}

TEST_F(Reports, ContactFileRoundTripsAndReadsLooseLines) {
  ReportFields f;
  f.company_name = "Acme Rigs";
  f.email = "lead@acme.example";
  fs::create_directories(folders.home);
  ASSERT_TRUE(write_user_contacts(f, folders.home));
  EXPECT_EQ(read_file(folders.home / "User.dat"),
            "company_name: Acme Rigs\r\nuser_name: \r\nphone: \r\nemail: lead@acme.example\r\n");
  ReportFields back;
  read_user_contacts(back, folders.home);
  EXPECT_EQ(back.company_name, "Acme Rigs");
  EXPECT_EQ(back.email, "lead@acme.example");
  EXPECT_EQ(back.user_name, "");

  // Loose input: blank lines, a key in capitals, a tab instead of the colon, blanks around a
  // value, text after a semicolon and a line without a known key.
  put(folders.home / "User.dat", "\r\n\r\nEMAIL:  addr@x.example ;x\nPhone\t 0123 \nuser_name:\nnothing here\n");
  ReportFields loose;
  loose.user_name = "kept";
  read_user_contacts(loose, folders.home);
  EXPECT_EQ(loose.email, "addr@x.example");
  EXPECT_EQ(loose.phone, "0123");
  EXPECT_EQ(loose.user_name, "kept");  // an empty value changes nothing
}

TEST_F(Reports, MessageFileKeepsSubjectAndBodyWithinTheirLimits) {
  fs::create_directories(folders.home);
  const fs::path archive = folders.home / "r.zip";
  ASSERT_TRUE(write_message_file(archive, "Subject line", "Body\r\nsecond\r\n"));
  std::string subject, body;
  // The message file takes the archive's name with .txt in place of .zip.
  ASSERT_TRUE(read_message_file(folders.home / "r.txt", subject, body));
  EXPECT_EQ(subject, "Subject line");
  EXPECT_EQ(body, "Body\r\nsecond\r\n");

  // Both texts are longer than the file keeps: 2000 characters come back as 998 and 90000 as
  // 79998.
  ASSERT_TRUE(write_message_file(archive, std::string(2000, 's'), std::string(90000, 'b')));
  ASSERT_TRUE(read_message_file(folders.home / "r.txt", subject, body));
  EXPECT_EQ(subject.size(), 998u);
  EXPECT_EQ(body.size(), 79998u);
  subject = "unchanged";
  // A failed read must leave the caller's strings as they were.
  EXPECT_FALSE(read_message_file(folders.home / "missing.txt", subject, body));
  EXPECT_EQ(subject, "unchanged");
}

TEST_F(Reports, StoredReportArchivesSettingsLogsJobsAndItsMessage) {
  put(folders.home / "Tavix.ini", "*SoftAxes: 4\r\n");
  put(folders.home / "Other.INI", "x");
  put(folders.home / "TavixOut.txt", "log");
  put(folders.home / "notes.txt", "not sent");
  put(folders.config / "Axis.dbf", "axes");
  put(folders.jobs / "Current.job", "job");
  put(dir.path() / "elsewhere" / "shot.jpg", "jpeg");
  // The mail account lives outside the home: it never goes with a report.
  put(dir.path() / "cfg" / "tavix" / "mail.ini", "Password=secret\n");
  ReportFields f;
  f.send_current_job = true;
  f.screenshot_path = (dir.path() / "elsewhere" / "shot.jpg").string();
  f.other_job_path = (dir.path() / "gone" / "x.job").string();
  std::string subject, body;
  fs::path archive;
  ASSERT_TRUE(store_report(f, folders, subject, body, archive));
  // The name is day, month, two-digit year and then the time: 05 03 16 and 14 07 09 from the fixed
  // clock.
  EXPECT_EQ(archive, folders.home / "Unsent reports" / "Report050316140709.zip");
  EXPECT_TRUE(fs::exists(folders.home / "Unsent reports" / "Report050316140709.txt"));
  devices::ZipReader zip;
  ASSERT_EQ(zip.open(archive), devices::ZipError::None);
  std::vector<std::string> names;
  for (int i = 0; i < zip.count(); ++i) names.push_back(zip.entry(i).name);
  // The order counts too. notes.txt and mail.ini must be absent, and two names are expected in
  // lower case although the files on disk have capitals.
  const std::vector<std::string> expected = {
      "Other.INI", "Tavix.ini", "tavixout.txt", "Axis.dbf", "current.job", "shot.jpg",
      devices::zip_entry_name((folders.home / "Unsent reports" / "Report050316140709.txt").string())};
  EXPECT_EQ(names, expected);
  // The other job's folder is missing: said once, and nothing else is sought there.
  ASSERT_EQ(answers.told.size(), 1u);
  EXPECT_EQ(answers.told[0], "Could not find folder: " + (dir.path() / "gone").string());
}

// Tries one to four are refused and the fifth is taken. Questions come after the first and the
// fourth refusal, so two OK answers are enough; a third question would find the queue empty and be
// answered Cancel.
TEST_F(Reports, FailedSendsAskAfterTheFirstAndFourthThenSendWithCc) {
  MailServer server(4);
  mail_to(server.port());
  put(folders.home / "Tavix.ini", "x");
  ReportFields f;
  f.email = "lead@acme.example";
  std::string subject, body;
  fs::path archive;
  ASSERT_TRUE(store_report(f, folders, subject, body, archive));
  answers.answers = {true, true};  // OK to both retry questions
  EXPECT_TRUE(send_report(subject, body, archive, f.email));
  ASSERT_EQ(answers.asked.size(), 2u);
  EXPECT_EQ(answers.asked[0].rfind("Send report fail <Configuration update - > : ", 0), 0u) << answers.asked[0];
  EXPECT_NE(answers.asked[0].find("A:Tavix Tech Support<support@vmc.example>,<lead@acme.example>\nClick OK to retry"),
            std::string::npos)
      << answers.asked[0];
  // Once the server has taken the report, both the archive and its message file are gone.
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(message_file_of(archive)));
}

TEST_F(Reports, AReportThatCannotBeSentIsKeptOnlyWhenTheOperatorSaysSo) {
  put(folders.home / "Tavix.ini", "x");
  for (const bool keep : {true, false}) {
    report_state().can_reach = [](const std::string&) { return false; };
    ReportFields f;
    std::string subject, body;
    fs::path archive;
    ASSERT_TRUE(store_report(f, folders, subject, body, archive));
    answers.answers = {keep};
    EXPECT_FALSE(send_report(subject, body, archive));
    EXPECT_EQ(fs::exists(archive), keep);
    EXPECT_EQ(fs::exists(message_file_of(archive)), keep);
    // `asked` grows over both rounds, so the last entry is the one that belongs to this round.
    EXPECT_EQ(answers.asked.back(),
              "No internet connection found.  Would you like to store this report so it can be sent at a later time?");
    // The clock stands still, so both rounds use the same report name; clearing the folder keeps
    // the first round's files out of the second.
    fs::remove_all(folders.home / "Unsent reports");
  }
}

TEST_F(Reports, UnsentReportsAreOfferedAndNoKeepsThemAll) {
  for (const char* name : {"Report010116000001", "Report010116000002"}) {
    put(folders.home / "Unsent reports" / (std::string(name) + ".zip"), "zip");
    put(folders.home / "Unsent reports" / (std::string(name) + ".txt"), "s\nb\n");
  }
  answers.answers = {false};
  send_unsent_reports();
  ASSERT_EQ(answers.asked, std::vector<std::string>{"Unsent reports found.  Send now?"});
  // Two reports of two files each, so four entries show that No removed nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders.home / "Unsent reports"), fs::directory_iterator()), 4);
  // Without a connection nothing is asked at all.
  report_state().can_reach = [](const std::string&) { return false; };
  send_unsent_reports();
  // Still the one question from the first call.
  EXPECT_EQ(answers.asked.size(), 1u);
}

TEST(MailSettings, DefaultsAndTheFileOverThem) {
  tavix::testing::TempDir dir;
  const MailSettings d = read_mail_settings(dir.path() / "none.ini");
  EXPECT_EQ(d.port, 26);
  EXPECT_EQ(d.password, "TulipWagonStar9");
  EXPECT_FALSE(d.allow_plain_login);
  // Mixes a section header, a key in lower case, a repeated Port and a line without a value. 99999
  // is above 65535, the largest port number, so 587 stays.
  put(dir.path() / "mail.ini", "[mail]\r\nserver=smtp.example\r\nPort=587\r\nPort=99999\r\nAllowPlainLogin=1\r\nbogus\r\n");
  const MailSettings s = read_mail_settings(dir.path() / "mail.ini");
  EXPECT_EQ(s.server, "smtp.example");
  EXPECT_EQ(s.port, 587);  // an out-of-range port is refused and the last good one kept
  EXPECT_TRUE(s.allow_plain_login);
  // The file does not name a mailbox, so the default shows through.
  EXPECT_EQ(s.mailbox, "support@vmc.example");
  EXPECT_EQ(support_sender(s), "\"Tavix Tech Support\" <support@vmc.example>");
}

}  // namespace
}  // namespace tavix::shell
