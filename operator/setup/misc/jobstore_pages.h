#pragma once
// The job store's pages: "Jobstore Settings" (the job's store and export
// flags, the file dialog's options and the auto-store folder) and "Job
// Storage Backup" (automatic backups and the backup folder), and the File
// menu's backup of the job file now.
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// Opens the page, or brings it forward; the job's three flags are copied
// into the page first.
void show_jobstore_settings();
widgets::CDialogWindow* jobstore_settings_page();
// The page's Apply: its copies of the job's flags go into the job record
// and the page closes.
void apply_jobstore_settings();
// The page's Browse: a folder chosen becomes the auto-store folder (ending
// with a separator).
void browse_auto_store_folder();

void show_jobstore_backup();
widgets::CDialogWindow* jobstore_backup_page();
// The page's Browse: a folder chosen becomes the backup folder.
void browse_backup_folder();

// File > File Backup: the job file copied into the backup folder, saying how
// it went.
void backup_job_now();

// The settings page's control labelled `label` (a box's text, "Apply",
// "Exit", "Browse" or "Auto Store Job Path" for the folder field), or null.
ui::Window* jobstore_settings_control(std::string_view label);

// Closes both pages (tests, shutdown).
void close_jobstore_pages();

}  // namespace tavix::setup
