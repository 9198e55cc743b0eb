/*
 * Turns the reporter's fields into a mail text and a ZIP archive, stores both as a pair of files
 * and mails them. store_report composes the text, writes the message file and then builds the
 * archive, which takes that message file in as an entry. send_report_to mails the pair and deletes
 * it unless the operator wants to keep it; a kept pair is found again by send_unsent_reports
 * through its .zip name. The mail account is read from its settings file again for each sending,
 * and the clock and the reachability test can be replaced through the shared report state.
 */
#include "operator/shell/problem_reports.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <locale>
#include <optional>
#include <sstream>
#include <vector>

#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/shell/progress_windows.h"
#include "operator/storage/paths.h"
#include "platform/devices/zip_archive.h"
#include "platform/net/net_state.h"
#include "platform/net/tcp.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"

namespace tavix::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "Tavix";
// The version block of the system information.
constexpr const char* kVersion = " 5.41";
constexpr const char* kBuildDate = "27 January 2016";
// Longest subject and body a message file keeps.
constexpr std::size_t kSubjectMost = 998;
// Both limits count bytes, not characters. A subject of at most 998 bytes also stays below
// kLineMost, so next_line reads it back in one piece.
constexpr std::size_t kBodyMost = 79998;
// Longest line read from a contact or message file.
constexpr std::size_t kLineMost = 999;
// Longest contact line written (the line and its end in a 1,000-byte buffer).
constexpr std::size_t kContactLineMost = 999;

// The home folder's log files a report carries.
constexpr std::array<const char*, 4> kLogFiles = {"tavixload.txt", "rootout.txt", "tavixout.txt", "tavixdata.txt"};

// Strips spaces and tabs only; line ends never reach it from next_line, which has already cut them
// off.
std::string trim_blanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// One line as the report files are read: leading line breaks skipped, ended
// by a CR or an LF, at most kLineMost characters. `pos` moves past the line
// and its one line end.
std::string next_line(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
  // Blank lines are swallowed by the skip above, so callers never see them between two lines. Text
  // that ends in line breaks can still yield one last empty line, which callers must tolerate.
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n' && pos - start < kLineMost) ++pos;
  std::string line(text.substr(start, pos - start));
  // A CR followed by an LF counts as one line end. A line stopped by the length limit has no line
  // end here, so its rest comes back as the next line.
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return line;
}

// An empty optional means the file could not be opened; an empty file gives an empty string, which
// callers treat as valid text.
std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string local_time_text(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::ostringstream out;
  // The classic locale keeps month names in English whatever locale the program runs under.
  out.imbue(std::locale::classic());
  out << std::put_time(&tm, format);
  return out.str();
}

const char* zip_failure_text(devices::ZipError e) {
  switch (e) {
    case devices::ZipError::Memory: return "Memory Exception\n";
    case devices::ZipError::File: return "File Exception\n";
    default: return "Zip Exception\n";
  }
}

bool has_extension(const fs::path& p, std::string_view ext) { return storage::iequals(p.extension().string(), ext); }

// Regular files of a folder in name order, those `keep` accepts.
template <typename Keep>
std::vector<fs::path> files_of(const fs::path& folder, Keep keep) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && keep(it->path())) out.push_back(it->path());
  }
  // Directory iteration has no fixed order; sorting makes the archive entries and the sending
  // order repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// A folder the archive reads from: a missing one is said, and its entries left out.
bool folder_found(const fs::path& folder) {
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(folder, ec)) return true;
  message_box(kCaption, "Could not find folder: " + folder.string(), BoxIcon::Warning);
  return false;
}

// The archive and its message file live and die together. Errors are ignored, so a file already
// gone does no harm.
void remove_report(const fs::path& archive) {
  std::error_code ec;
  fs::remove(archive, ec);
  fs::remove(message_file_of(archive), ec);
}

ReportState& state_storage() {
  static ReportState s;
  return s;
}

}  // namespace

ReportState& report_state() { return state_storage(); }
void reset_report_state() { state_storage() = ReportState{}; }

// ---- mail settings

fs::path mail_settings_path() {
  // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and the
  // home folder is used instead.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
    return fs::path(x) / "tavix" / "mail.ini";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    // The user database stands in when HOME is unset or empty, as it can be for a program started
    // outside a login session.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr) home = pw->pw_dir;
  }
  return fs::path(home != nullptr ? home : "/") / ".config" / "tavix" / "mail.ini";
}

MailSettings read_mail_settings(const fs::path& file) {
  MailSettings s;
  const std::optional<std::string> text = read_whole(file);
  if (!text) return s;
  struct stat st {};
  // Access for group or others only causes a log entry; the settings are still read and used.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    log_error("%s can be read by other users: it holds the mail password; make it readable by its owner only\n",
              file.c_str());
  }
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < text->size()) {
    const std::string line = next_line(*text, pos);
    ++line_no;
    const std::string t = trim_blanks(line);
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') continue;
    const std::size_t eq = t.find('=');
    // The split is at the first equals sign, so a value may hold more of them: "Account = a=b"
    // gives the key "Account" and the value "a=b". A line without one keeps its whole text as key
    // and falls to the error message below.
    const std::string key = eq == std::string::npos ? t : trim_blanks(std::string_view(t).substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : trim_blanks(std::string_view(t).substr(eq + 1));
    bool ok = eq != std::string::npos;
    if (!ok) {
    } else if (storage::iequals(key, "Server")) {
      s.server = value;
    } else if (storage::iequals(key, "Port")) {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      // The whole value must be a number from 1 to 65535. "587" is taken, while "25x" and "70000"
      // are reported and leave the port as it was.
      ok = !value.empty() && *end == '\0' && port > 0 && port < 65536;
      if (ok) s.port = static_cast<int>(port);
    } else if (storage::iequals(key, "Account")) {
      s.account = value;
    } else if (storage::iequals(key, "Mailbox")) {
      s.mailbox = value;
    } else if (storage::iequals(key, "Password")) {
      s.password = value;
    } else if (storage::iequals(key, "CaFile")) {
      s.ca_file = value;
    } else if (storage::iequals(key, "AllowPlainLogin")) {
      ok = value == "0" || value == "1";
      if (ok) s.allow_plain_login = value == "1";
    } else {
      ok = false;
    }
    // The line itself may hold the password: only its number is logged.
    if (!ok) log_error("%s line %d is not a mail setting; it is ignored\n", file.c_str(), line_no);
  }
  return s;
}

std::string support_sender(const MailSettings& s) {
  return std::string("\"") + kSupportName + "\" <" + s.mailbox + ">";
}

// ---- contacts

void read_user_contacts(ReportFields& f, const fs::path& home) {
  const std::optional<std::string> text = read_whole(storage::find_path_nocase(home, kUserContactsFile));
  if (!text) return;
  std::size_t pos = 0;
  while (pos < text->size()) {
    const std::string line = next_line(*text, pos);
    // The key ends at the first of these marks, normally the colon that write_user_contacts puts
    // there. A line without one carries no value and is skipped.
    const std::size_t key_end = line.find_first_of("\n?;:\"!|\t");
    if (key_end == std::string::npos) continue;
    const std::string key = line.substr(0, key_end);
    // Colon and tab are missing from this set on purpose of the format: "phone: 12:34" keeps
    // "12:34", while "phone: 12;34" ends at "12".
    const std::size_t value_end = line.find_first_of("\n?;\"!|", key_end + 1);
    const std::string value =
        trim_blanks(std::string_view(line).substr(key_end + 1, value_end == std::string::npos
                                                                    ? std::string::npos
                                                                    : value_end - key_end - 1));
    // An empty value leaves the field as the caller passed it in, so a half-filled file does not
    // wipe what is already there.
    if (value.empty()) continue;
    if (storage::istarts_with(key, "company_name")) f.company_name = value;
    else if (storage::istarts_with(key, "user_name")) f.user_name = value;
    else if (storage::istarts_with(key, "phone")) f.phone = value;
    else if (storage::istarts_with(key, "email")) f.email = value;
  }
}

bool write_user_contacts(const ReportFields& f, const fs::path& home) {
  std::string text;
  const auto line = [&](const char* key, const std::string& value) {
    std::string l = std::string(key) + ": " + value;
    // Two bytes are held back for the CR and LF, so key, separator and value together keep at most
    // 997 bytes and the line end is never cut off.
    if (l.size() > kContactLineMost - 2) l.resize(kContactLineMost - 2);
    text += l + "\r\n";
  };
  line("company_name", f.company_name);
  line("user_name", f.user_name);
  line("phone", f.phone);
  line("email", f.email);
  if (!storage::write_file_atomically(storage::find_path_nocase(home, kUserContactsFile), text)) {
    message_box(kCaption, "Unable to open user.dat for writing", BoxIcon::Error);
    return false;
  }
  return true;
}

// ---- texts

std::string report_subject(const ReportFields& f) {
  // The feature flag is tested first and wins when both flags are set; with neither set the report
  // counts as a configuration update. compose_report also uses this text as the body's heading.
  if (f.is_feature) return "Tavix feature request - ";
  if (f.is_problem) return "Tavix problem report -  ";
  return "Configuration update - ";
}

std::string required_date_text(const ReportFields& f) {
  return f.urgent ? local_time_text(f.required_date, "%d %B %Y") : "Not specified";
}

std::string system_information_text(const fs::path& home) {
  std::string text = "\r\n\r\nSent from ";
  std::array<char, 64> name{};
  // getlogin_r needs a login terminal and can fail in a desktop session, so the name then comes
  // from the user database under the process's user id.
  if (getlogin_r(name.data(), name.size()) == 0) {
    text += name.data();
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) {
    text += std::string(pw->pw_name).substr(0, name.size() - 1);
  }
  text += " on computer ";
  text += net::local_host_name().substr(0, name.size() - 1);
  text += " at ";
  // The time goes through the replaceable clock, so a test can fix the whole text.
  const std::time_t now = report_state().now ? report_state().now() : std::time(nullptr);
  std::array<char, 32> when{};
  std::tm tm{};
  localtime_r(&now, &tm);
  // asctime_r writes 26 bytes including its newline and terminator, which fits the 32-byte buffer.
  // The newline is dropped because the next piece of text brings its own line break.
  if (asctime_r(&tm, when.data()) != nullptr) {
    std::string t = when.data();
    if (!t.empty() && t.back() == '\n') t.pop_back();
    text += t;
  }
  text += "\r\n\r\nFiles are from directory: " + home.string();
  text += std::string("\r\n\r\nVersion is ") + kVersion + " Dated " + kBuildDate;
  return text;
}

// Saving the contacts comes first, and its result is ignored: the operator sees a box if it fails,
// but the report is still composed.
void compose_report(const ReportFields& f, const fs::path& home, std::string& subject, std::string& body) {
  (void)write_user_contacts(f, home);
  subject = report_subject(f);
  const auto yes_no = [](bool b) { return std::string(b ? "Yes" : "No"); };
  body = subject + ":\r\n\r\nCompany name: " + f.company_name + "\r\nReported by: " + f.user_name +
         "\r\nPhone: " + f.phone + "\r\n\tEmail: " + f.email + "\r\n\r\nBrief description:\r\n" +
         f.brief_description + "\r\n\r\nDetailed description:\r\n" + f.detailed_description +
         "\r\n\r\nRepeatable: " + yes_no(f.repeatable) + "\r\nUrgent: " + yes_no(f.urgent) +
         "\r\n\tCurrent job file included: " + yes_no(f.send_current_job) +
         "\r\nOther job file included: " + yes_no(!f.other_job_path.empty()) +
         "\r\nScreenshot included: " + yes_no(!f.screenshot_path.empty()) +
         "\r\nDate solution required by: " + required_date_text(f) + "\r\n";
  body += system_information_text(home);
}

// ---- message files

fs::path message_file_of(const fs::path& archive) {
  // An archive "Report050316101500.zip" has the message file "Report050316101500.txt" beside it.
  // Writing, sending and deleting all derive the name here, so the pairing depends on this
  // function.
  fs::path p = archive;
  return p.replace_extension(".txt");
}

bool write_message_file(const fs::path& archive, const std::string& subject, const std::string& body) {
  // The subject must stay a single line, since read_message_file takes everything after the first
  // line end as the body.
  const std::string text = subject.substr(0, kSubjectMost) + "\n" + body.substr(0, kBodyMost) + "\n";
  if (!storage::write_file_atomically(message_file_of(archive), text)) {
    message_box(kCaption, "Unable to open message file for writing", BoxIcon::Error);
    return false;
  }
  return true;
}

bool read_message_file(const fs::path& message, std::string& subject, std::string& body) {
  const std::optional<std::string> text = read_whole(message);
  if (!text) return false;
  // next_line moves pos past the subject and just one line end, so line breaks that open the body
  // survive.
  std::size_t pos = 0;
  subject = next_line(*text, pos);
  body = text->substr(pos);
  // The one line end that writing put after the body.
  if (!body.empty() && body.back() == '\n') body.pop_back();
  return true;
}

// ---- archive

std::string build_report_archive(const fs::path& archive, const SetupFolders& folders, bool send_current_job,
                                 const std::string& other_job_path, const std::string& screenshot_path) {
  devices::ZipWriter zip;
  if (const devices::ZipError e = zip.create(archive); e != devices::ZipError::None) {
    log_error("Report archive %s: %s\n", archive.c_str(), zip.error_text().c_str());
    return zip_failure_text(e);
  }
  // An absent source is passed over silently, and one that cannot be added is only logged. A
  // single unreadable file therefore does not stop the report.
  const auto add = [&](const fs::path& source, const std::string& stored) {
    std::error_code ec;
    if (!fs::exists(source, ec)) return;
    if (!zip.add_file(source, stored)) log_info("File %s not added\n", source.c_str());
  };
  if (folder_found(folders.home)) {
    for (const fs::path& p : files_of(folders.home, [](const fs::path& f) { return has_extension(f, ".ini"); })) {
      add(p, p.filename().string());
    }
    // The entry is stored under the name from the list, however the file on disk spells it.
    for (const char* name : kLogFiles) add(storage::find_path_nocase(folders.home, name), name);
  }
  if (folder_found(folders.config)) {
    for (const fs::path& p : files_of(folders.config, [](const fs::path&) { return true; })) {
      add(p, p.filename().string());
    }
  }
  // An empty jobs folder setting skips the job without a word; a folder that is set but absent
  // brings up folder_found's warning.
  if (send_current_job && !folders.jobs.empty() && folder_found(folders.jobs)) {
    add(storage::find_path_nocase(folders.jobs, "current.job"), "current.job");
  }
  for (const std::string* chosen : {&other_job_path, &screenshot_path}) {
    if (chosen->empty()) continue;
    const fs::path p(*chosen);
    // The folder test uses the chosen file's parent, so a bare file name, whose parent is empty,
    // gets the warning and is left out.
    if (folder_found(p.parent_path())) add(p, p.filename().string());
  }
  const fs::path message = message_file_of(archive);
  // The message file has to be on disk by now, which is why store_report writes it before calling
  // here.
  add(message, devices::zip_entry_name(fs::absolute(message).string()));
  // A failure here fails the whole build, unlike a failed entry above.
  if (const devices::ZipError e = zip.commit(); e != devices::ZipError::None) {
    log_error("Report archive %s: %s\n", archive.c_str(), zip.error_text().c_str());
    return zip_failure_text(e);
  }
  return {};
}

fs::path unsent_archive_path(const fs::path& home, std::time_t when) {
  // Day, month, two-digit year and time run together: 5 March 2016 at 10:15:00 gives
  // "Report050316101500.zip". Sorting by name therefore does not sort by date across months.
  return home / kUnsentReportsFolder / ("Report" + local_time_text(when, "%d%m%y%H%M%S") + ".zip");
}

bool store_report(const ReportFields& f, const SetupFolders& folders, std::string& subject, std::string& body,
                  fs::path& archive) {
  // The order matters: the composed text goes into the message file, which needs the folder to
  // exist, and the archive build then picks that file up.
  compose_report(f, folders.home, subject, body);
  const std::time_t now = report_state().now ? report_state().now() : std::time(nullptr);
  archive = unsent_archive_path(folders.home, now);
  std::error_code ec;
  fs::create_directories(archive.parent_path(), ec);
  (void)write_message_file(archive, subject, body);
  const std::string failure =
      build_report_archive(archive, folders, f.send_current_job, f.other_job_path, f.screenshot_path);
  if (!failure.empty()) {
    inform_box("%s", failure.c_str());
    return false;
  }
  return true;
}

// ---- sending

bool mail_server_reachable(const std::string& server) {
  const ReportState& st = report_state();
  return st.can_reach ? st.can_reach(server) : net::can_reach(server);
}

void pause_after_sent() {
  if (!report_state().pause_after_sent || ui::no_screen()) return;
  (void)ui::run_until([] { return false; }, 1000);
}

bool send_mail_message(transport::CMailMessage& message) {
  const MailSettings s = read_mail_settings(mail_settings_path());
  transport::CSMTP smtp(s.account, s.password, s.server, s.port);
  smtp.AllowPlainAuth(s.allow_plain_login);
  smtp.SetCaFile(s.ca_file);
  // Each OK makes one more connection attempt, and Cancel gives up before anything is sent. The
  // loop has no limit of its own.
  while (!smtp.Connect()) {
    if (!ask_ok_cancel(kCaption, "Connection fail : " + smtp.ErrorText() + ". Click OK to retry.")) return false;
  }
  bool sent = false;
  for (int failures = 0;; ++failures) {
    // A retry sends the text formatted the first time; a link the failure
    // closed is opened again first.
    if (failures > 0 && !smtp.connected()) (void)smtp.Connect();
    if (smtp.Send(message, failures > 0)) {
      sent = true;
      break;
    }
    // The operator is asked after the first failure and then after every third: failures 0, 3 and
    // 6 ask, while 1, 2, 4 and 5 retry silently. Each OK thus buys up to three more tries.
    if (failures % 3 != 0) continue;
    std::string text = "Send report fail <" + message.subject + "> : " + smtp.ErrorText() + "A:";
    for (std::size_t i = 0; i < message.recipients.size(); ++i) {
      const transport::CMailMessage::CRecipient& r = message.recipients[i];
      if (i > 0) text += ",";
      text += r.sFriendly + "<" + r.sEmail + ">";
    }
    text += "\nClick OK to retry, else abort without sending this report!";
    if (!ask_ok_cancel(kCaption, text)) break;
  }
  // This runs after an abort as well as after a success. A failed disconnect turns the result to
  // false, so the caller offers to keep the report instead of deleting it.
  if (!smtp.Disconnect()) {
    message_box(kCaption, "Error in SMTP Disconnect : Report may not have been sent! " + smtp.ErrorText(),
                BoxIcon::Error);
    sent = false;
  }
  return sent;
}

namespace {

bool send_report_to(const std::string& subject, const std::string& body, const fs::path& archive,
                    const std::string& cc) {
  const MailSettings s = read_mail_settings(mail_settings_path());
  bool sent = false;
  bool keep = false;
  if (!mail_server_reachable(s.server)) {
    keep = ask_yes_no(kCaption,
                      "No internet connection found.  Would you like to store this report so it can be sent at a "
                      "later time?");
  } else {
    transport::CMIMEMessage m;
    m.from = support_sender(s);
    m.AddRecipient(s.mailbox, kSupportName, transport::CMailMessage::kTo);
    // An address without an "@" is dropped, and the report still goes to the support mailbox.
    if (!cc.empty() && cc.find('@') != std::string::npos) m.AddRecipient(cc, "", transport::CMailMessage::kCc);
    m.subject = subject;
    m.AddPart(archive.string(), transport::CMIMEMessage::kAttachment, "", transport::CMIMEMessage::kEncodeBase64,
              true);
    m.body = body;
    progress_start("Sending report...", 100);
    sent = send_mail_message(m);
    if (sent) {
      progress_start("Report sent successfully.", 100);
      (void)progress_step(100);
      pause_after_sent();
    } else {
      keep = ask_yes_no(kCaption,
                        "Report failed to send.  Would you like to store this report so it can be sent at a later "
                        "time?");
    }
    (void)progress_end();
  }
  // The files stay only when the report was not sent and the operator chose to keep it;
  // send_unsent_reports offers them again later.
  if (sent || !keep) remove_report(archive);
  if (sent) log_info("Report %s sent\n", archive.filename().c_str());
  return sent;
}

}  // namespace

bool send_report(const std::string& subject, const std::string& body, const fs::path& archive) {
  return send_report_to(subject, body, archive, {});
}

bool send_report(const std::string& subject, const std::string& body, const fs::path& archive,
                 const std::string& cc) {
  return send_report_to(subject, body, archive, cc);
}

void send_unsent_reports() {
  const MailSettings s = read_mail_settings(mail_settings_path());
  // Reachability is checked before looking for reports, so the operator is not asked about sending
  // while the server cannot be reached.
  if (!mail_server_reachable(s.server)) return;
  const fs::path folder = fs::path(storage::home_folder()) / kUnsentReportsFolder;
  const std::vector<fs::path> reports =
      files_of(folder, [](const fs::path& p) { return has_extension(p, ".zip"); });
  if (reports.empty()) return;
  if (!ask_yes_no(kCaption, "Unsent reports found.  Send now?")) return;
  for (const fs::path& p : reports) {
    // Fresh strings for each report matter: read_message_file leaves them untouched when it fails,
    // and shared ones would carry the previous report's text into this mail.
    std::string subject, body;
    (void)read_message_file(message_file_of(p), subject, body);
    (void)send_report(subject, body, p);
  }
}

}  // namespace tavix::shell
