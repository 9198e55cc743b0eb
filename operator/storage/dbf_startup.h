#pragma once
// The settings data bases' part of the operator program's start-up: the
// version checks (config.dbf, lens.dbf and axis.dbf must be usable; vtrs.dbf
// and serial.dbf only when configured) and the loading of config.dbf,
// HHB.DBF, cgi.dbf and vtrs.dbf into the module's records. The axis, lens,
// carts and kinematics loaders are the setup subsystem's.

#include <functional>
#include <string>

namespace tavix::storage {

struct StartupVersionOptions {
  int vtrs = 0;                 // the VTRs setting
  bool serial_configured = false;  // the Scode setting is not empty
};

struct StartupVersionResult {
  bool fatal = false;           // start-up must stop
  std::string fatal_box;        // the box text to show, when there is one
  bool open_output_log = false; // the output log is to be opened for the operator
  bool vtrs_off = false;        // VTRs is to be set to 0
};

// Checks the versions in start-up order with start-up's texts.
StartupVersionResult check_settings_versions(const StartupVersionOptions& options);

struct StartupLoadOptions {
  bool target_tracking = false;  // the TargetTracking setting
  int vtrs = 0;
  // The setup subsystem's loaders, in their place in the order: the
  // kinematics record and carts, then the lens records. Empty: skipped.
  std::function<void()> read_kinematics;
  std::function<void()> load_lens_file;
};

// In start-up's order: every section of config.dbf, the hand-held box
// profiles, the kinematics, cgi.dbf (with target tracking a bad one is kept
// as cgi.old and replaced by a fresh one; without it a valid one is read and
// nothing is made or replaced), the lens records and vtrs.dbf
// (when VTRs is set). False when config.dbf could not be read.
bool load_settings_databases(const StartupLoadOptions& options);

}  // namespace tavix::storage
