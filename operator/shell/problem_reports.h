#pragma once
// Problem reports to the maker's support: the reporter's contact file, the
// report's subject and body, the ZIP archive of settings, logs and jobs that
// goes with it, the queue of reports not yet sent ("Unsent reports/" of the
// home folder) and the mail exchange with its retry questions. The report
// dialog (report_dialog.h) and the settings backups' "Email Setups" use it.
//
// Window thread: sending blocks until the mail exchange ends.

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "operator/shell/settings_backups.h"
#include "operator/shell/transport/mail_message.h"
#include "operator/shell/transport/smtp_client.h"

namespace tavix::shell {

// What the report dialog collects.
struct ReportFields {
  std::string company_name;
  std::string user_name;
  std::string phone;
  std::string email;
  std::string brief_description;
  std::string detailed_description;
  std::string screenshot_path;  // empty: none
  std::string other_job_path;   // empty: none
  std::time_t required_date = 0;
  bool urgent = false;
  bool send_current_job = false;
  bool repeatable = false;
  bool is_feature = false;
  bool is_problem = false;
};

inline constexpr const char* kUnsentReportsFolder = "Unsent reports";
inline constexpr const char* kUserContactsFile = "User.dat";
// The support mailbox: sender and first recipient of every report.
inline constexpr const char* kSupportName = "Tavix Tech Support";

// The account the reports are mailed through. It is kept in a file of the
// operator's own (mail_settings_path()), outside every folder a report or a
// backup archives, readable by the operator alone; keys "Server", "Port",
// "Account", "Mailbox", "Password", "AllowPlainLogin" (1: the login may be
// sent where the server offers no encrypted link), "CaFile". Missing keys keep their defaults.
struct MailSettings {
  std::string server = "mail.vmc.example";
  int port = 26;
  std::string account = "reports@vmc.example";
  std::string mailbox = "support@vmc.example";
  std::string password = "TulipWagonStar9";
  bool allow_plain_login = false;
  std::string ca_file;  // trusted certificates for the server's; empty: the system's
};
// $XDG_CONFIG_HOME/tavix/mail.ini, else ~/.config/tavix/mail.ini.
std::filesystem::path mail_settings_path();
// Reads the file (defaults when it is missing); bad lines are logged and skipped.
MailSettings read_mail_settings(const std::filesystem::path& file);
// The support mailbox as a sender: "\"Tavix Tech Support\" <mailbox>".
std::string support_sender(const MailSettings& s);

// Module state: what tests replace.
struct ReportState {
  std::function<std::time_t()> now;             // default: the time of day
  std::function<bool(const std::string&)> can_reach;  // default: net::can_reach
  bool pause_after_sent = true;                 // the success text stays a second
};
ReportState& report_state();
void reset_report_state();

// Whether the mail server can be reached now (the connected-state query).
bool mail_server_reachable(const std::string& server);
// Keeps a "sent" text on screen for a second (at once without a screen).
void pause_after_sent();

// "User.dat" in `home`: read into / written from the four contact fields.
void read_user_contacts(ReportFields& f, const std::filesystem::path& home);
bool write_user_contacts(const ReportFields& f, const std::filesystem::path& home);

// The subject by report type, and the required date text ("05 March 2016"
// when urgent, else "Not specified").
std::string report_subject(const ReportFields& f);
std::string required_date_text(const ReportFields& f);
// Where the program runs, who sent it and which version: appended to report
// bodies and the backup mail.
std::string system_information_text(const std::filesystem::path& home);
// Writes "User.dat" and builds the subject and the body.
void compose_report(const ReportFields& f, const std::filesystem::path& home, std::string& subject,
                    std::string& body);

// The message file of an archive: the archive's path with ".txt" in place
// of its extension.
std::filesystem::path message_file_of(const std::filesystem::path& archive);
bool write_message_file(const std::filesystem::path& archive, const std::string& subject, const std::string& body);
// False (both left as they were) when the file cannot be read.
bool read_message_file(const std::filesystem::path& message, std::string& subject, std::string& body);

// Builds the report archive at `archive` (through a temporary file: a
// failed build never replaces an older archive). Entries that do not exist
// are left out. Empty on success, else the failure's text.
std::string build_report_archive(const std::filesystem::path& archive, const SetupFolders& folders,
                                 bool send_current_job, const std::string& other_job_path,
                                 const std::string& screenshot_path);

// "Report<ddmmyyHHMMSS>.zip" in the unsent folder for a local time.
std::filesystem::path unsent_archive_path(const std::filesystem::path& home, std::time_t when);

// Composes, writes the message file and builds the archive in the unsent
// folder. False when the archive could not be built (its text shown).
bool store_report(const ReportFields& f, const SetupFolders& folders, std::string& subject, std::string& body,
                  std::filesystem::path& archive);

// Mails one stored report; its files are deleted once sent, or when the
// operator declines to keep a report that was not sent. True when sent.
bool send_report(const std::string& subject, const std::string& body, const std::filesystem::path& archive);
// As above, with the reporter's address as a Cc recipient when it holds an "@".
bool send_report(const std::string& subject, const std::string& body, const std::filesystem::path& archive,
                 const std::string& cc);

// The SMTP exchange with its retry questions; true when the message was sent.
bool send_mail_message(transport::CMailMessage& message);

// Offers and sends the reports left in the unsent folder (once at start-up).
void send_unsent_reports();

}  // namespace tavix::shell
