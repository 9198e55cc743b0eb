#pragma once
// "Zip Setups" and "Unzip Setups" of the Setups menu: the operator program's
// settings files packed into one ZIP archive the operator names, and put
// back from one. Window thread.

#include <filesystem>
#include <string>
#include <vector>

namespace tavix::shell {

// Where the settings files live.
struct SetupFolders {
  std::filesystem::path home;    // Tavix.ini
  std::filesystem::path config;  // the data bases, the ini files, KINE.DBF
  std::filesystem::path jobs;    // Current.job
};
// The running program's folders (home folder, ConfigDir, JobsDir).
SetupFolders setup_folders();

// One settings file of a backup: where it is read from and the name it is
// stored under (its full path less the leading "/", Tavix.ini by its name).
struct SetupFile {
  std::filesystem::path source;
  std::string stored;
};
// The files of a backup, in archive order. Names are found without regard
// to case; a file that is missing keeps the name as written.
std::vector<SetupFile> setup_files(const SetupFolders& folders);

// Writes the backup archive at `target` (through a temporary file: a failed
// build leaves an older archive as it was). Each missing file is logged
// "File %s not added\n" and skipped. Empty on success, else the failure's
// text ("Zip Exception", "File Exception", "Memory Exception\n").
std::string write_setups_archive(const std::filesystem::path& target, const SetupFolders& folders);

// Puts the files of a backup archive back where a backup takes them from:
// Tavix.ini into the home folder, the data bases, ini and kinematics files
// into the configuration folder, Current.job into the jobs folder, any other
// file below the home folder under its stored name. Each file is written
// through a temporary file and renamed. Entries that are links, absolute or
// leave their folder ("..") are refused: "File %d not extracted\n". The count
// of files written; -1 with `failure` set when the archive cannot be read.
int restore_setups_archive(const std::filesystem::path& archive, const SetupFolders& folders,
                           std::string& failure);

// Commands 457 and 458: the confirmation, the file dialog and the work.
void zip_setups();
void unzip_setups();
void ask_zip_setups();
void ask_unzip_setups();
// Command 459: mails a backup archive the operator picks to the maker's
// support (the archive is never deleted).
void email_setups();

}  // namespace tavix::shell
