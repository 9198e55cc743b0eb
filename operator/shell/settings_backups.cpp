#include "operator/shell/settings_backups.h"

#include <array>
#include <fstream>
#include <iterator>

#include "common/log.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/problem_reports.h"
#include "operator/shell/progress_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/file_ex_dialog.h"
#include "platform/devices/zip_archive.h"

namespace tavix::shell {

namespace {

constexpr const char* kMainIni = "Tavix.ini";
constexpr const char* kCurrentJob = "Current.job";
// The configuration folder's settings files, in archive order; the rig's
// kinematics record (KINE.DBF) comes last.
constexpr std::array<const char*, 10> kConfigFiles = {"Axis.dbf",     "Lens.dbf",     "Config.dbf",    "Carts.dbf",
                                                      "Vtrs.dbf",     "Serial.dbf",   "Gatedefs.ini",  "Frameout.ini",
                                                      "Timecoder.ini", "KINE.DBF"};
constexpr const char* kZipFilter = "Zip Files (*.zip)|*.zip||";
constexpr const char* kMailZipFilter = "Zip Files (*.zip)|*.zip| All Files (*.*)|*.*||";

const char* failure_text(devices::ZipError e) {
  switch (e) {
    case devices::ZipError::Memory: return "Memory Exception\n";
    case devices::ZipError::File: return "File Exception";
    default: return "Zip Exception";
  }
}

std::string stored_by_full_path(const std::filesystem::path& p) { return devices::zip_entry_name(p.string()); }

// Where a restored entry goes, by its file name; empty for "below the home folder".
std::filesystem::path known_place(const std::string& file_name, const SetupFolders& f) {
  if (storage::iequals(file_name, kMainIni)) return storage::find_path_nocase(f.home, kMainIni);
  if (storage::iequals(file_name, kCurrentJob)) return storage::find_path_nocase(f.jobs, kCurrentJob);
  for (const char* name : kConfigFiles) {
    if (storage::iequals(file_name, name)) return storage::find_path_nocase(f.config, name);
  }
  return {};
}

bool choose_archive(bool save, std::string& path, const char* filter = kZipFilter) {
  widgets::CFileExDialog d(!save, "zip", "*.zip",
                           widgets::kFileOverwritePrompt | widgets::kFileHideReadOnly | widgets::kFileResizable,
                           filter, main_window());
  d.folder = storage::home_folder();
  if (!d.DoModal()) return false;
  path = d.GetPathName();
  return true;
}

}  // namespace

SetupFolders setup_folders() {
  SetupFolders f;
  const std::string& home = storage::home_folder();
  f.home = home;
  const std::filesystem::path& config = storage::settings_state().config_dir;
  f.config = !config.empty() ? config
                             : std::filesystem::path(storage::native_path(
                                   storage::make_absolute_path(storage::main_settings().ConfigDir, home)));
  f.jobs = storage::native_path(storage::make_absolute_path(storage::main_settings().JobsDir, home));
  return f;
}

std::vector<SetupFile> setup_files(const SetupFolders& f) {
  std::vector<SetupFile> out;
  out.push_back({storage::find_path_nocase(f.home, kMainIni), kMainIni});
  for (const char* name : kConfigFiles) {
    const std::filesystem::path p = storage::find_path_nocase(f.config, name);
    out.push_back({p, stored_by_full_path(p)});
  }
  const std::filesystem::path job = storage::find_path_nocase(f.jobs, kCurrentJob);
  out.push_back({job, stored_by_full_path(job)});
  return out;
}

std::string write_setups_archive(const std::filesystem::path& target, const SetupFolders& folders) {
  devices::ZipWriter zip;
  if (const devices::ZipError e = zip.create(target); e != devices::ZipError::None) {
    log_error("Zip of %s failed: %s\n", target.c_str(), zip.error_text().c_str());
    return failure_text(e);
  }
  for (const SetupFile& f : setup_files(folders)) {
    if (!zip.add_file(f.source, f.stored)) log_info("File %s not added\n", f.source.c_str());
  }
  if (const devices::ZipError e = zip.commit(); e != devices::ZipError::None) {
    log_error("Zip of %s failed: %s\n", target.c_str(), zip.error_text().c_str());
    return failure_text(e);
  }
  return {};
}

int restore_setups_archive(const std::filesystem::path& archive, const SetupFolders& folders,
                           std::string& failure) {
  devices::ZipReader zip;
  if (const devices::ZipError e = zip.open(archive); e != devices::ZipError::None) {
    log_error("Unzip of %s failed: %s\n", archive.c_str(), zip.error_text().c_str());
    failure = failure_text(e);
    return -1;
  }
  int written = 0;
  for (int i = 0; i < zip.count(); ++i) {
    const devices::ZipEntry e = zip.entry(i);
    if (e.folder && devices::zip_name_is_safe(e.name)) continue;  // folders come with their files
    bool ok = !e.link && devices::zip_name_is_safe(e.name);
    if (ok) {
      const std::filesystem::path stored(e.name);
      std::filesystem::path to = known_place(stored.filename().string(), folders);
      if (to.empty()) to = folders.home / stored;
      const std::optional<std::string> bytes = zip.read(i);
      std::error_code ec;
      ok = bytes.has_value();
      // A link already in the place of the file would carry it elsewhere.
      if (ok && std::filesystem::is_symlink(to, ec)) ok = false;
      if (ok && to.has_parent_path()) std::filesystem::create_directories(to.parent_path(), ec);
      ok = ok && storage::write_file_atomically(to, *bytes);
    }
    if (ok) {
      ++written;
    } else {
      log_info("File %d not extracted\n", i);
    }
  }
  return written;
}

void zip_setups() {
  std::string path;
  if (!choose_archive(true, path)) return;
  const std::string failure = write_setups_archive(path, setup_folders());
  if (!failure.empty()) {
    inform_box("%s", failure.c_str());
    return;
  }
  inform_box("Compression to %s Complete - Check output file for any errors\n", path.c_str());
}

void unzip_setups() {
  std::string path;
  if (!choose_archive(false, path)) return;
  std::string failure;
  const int written = restore_setups_archive(path, setup_folders(), failure);
  if (written < 0) {
    inform_box("%s", failure.c_str());
    return;
  }
  inform_box("Extraction Complete %d files \n Check output file for any errors.", written);
}

void ask_zip_setups() {
  confirm_box([] { zip_setups(); }, "Please Name and date the zip up file\n and include your company name in it");
}

void ask_unzip_setups() {
  confirm_box([] { unzip_setups(); }, "This action will overwrite your configs\n Please ensure you have backed them up first\n");
}

void email_setups() {
  const MailSettings settings = read_mail_settings(mail_settings_path());
  if (!mail_server_reachable(settings.server)) {
    message_box("Tavix", "No internet connection found.  Please connect to the internet and try again.",
                BoxIcon::Warning);
    return;
  }
  std::string path;
  if (!choose_archive(false, path, kMailZipFilter)) return;
  transport::CMIMEMessage m;
  m.from = support_sender(settings);
  m.AddRecipient(settings.mailbox, kSupportName, transport::CMailMessage::kTo);
  m.subject = "Tavix - Email setups";
  m.AddPart(path, transport::CMIMEMessage::kAttachment, "", transport::CMIMEMessage::kEncodeBase64, true);
  m.body = "Tavix Backups being sent from " + system_information_text(storage::home_folder());
  progress_start("Sending setups...", 100);
  if (send_mail_message(m)) {
    progress_start("Setups sent successfully.", 100);
    (void)progress_step(100);
    pause_after_sent();
    log_info("Setups %s sent\n", path.c_str());
  } else {
    message_box("Tavix", "Failed to send setups", BoxIcon::Warning);
  }
  (void)progress_end();
}

}  // namespace tavix::shell
