#pragma once
// The settings data bases' part of the operator program's start-up: the
// version checks (config.dbf, lens.dbf and axis.dbf must be usable; vtrs.dbf
// and serial.dbf only when configured) and the loading of config.dbf,
// HHB.DBF, cgi.dbf and vtrs.dbf into the module's records. The axis, lens,
// carts and kinematics loaders are the setup subsystem's.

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
};

// Reads every section of config.dbf, the hand-held box profiles, cgi.dbf
// (with target tracking; a bad one is replaced by a fresh one) and vtrs.dbf
// (when VTRs is set). False when config.dbf could not be read.
bool load_settings_databases(const StartupLoadOptions& options);

}  // namespace tavix::storage
