#pragma once
// The job store as the operator program runs it: its folders, and its seams
// filled from the shell's per-axis tables and the main window.

#include <functional>
#include <string>

#include "operator/shell/config_checks.h"

namespace tavix::app {

// Installs the job store's seams. `set_title` shows a title on the main
// window (it may find no window yet).
void install_job_store(std::function<void(const std::string&)> set_title);

// Seeds the job record with the start values the configuration gave: the
// job a user types from nothing runs at the configured frame rate.
void seed_job_record(const shell::JobStartValues& v);

// The start-up read (the command line's job, else "autoread.job").
bool read_startup_job(const std::string& command_line_job, const std::string& program_path);

// A job file dropped on the main window; true when it was read.
bool read_dropped_job(const std::string& path);

}  // namespace tavix::app
