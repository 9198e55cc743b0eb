#include "operator/storage/dbf_startup.h"

#include <vector>

#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/dbf_version.h"
#include "operator/storage/settings_state.h"

namespace tavix::storage {

StartupVersionResult check_settings_versions(const StartupVersionOptions& options) {
  StartupVersionResult r;
  if (ConfigVersion(0) == 0) {
    std::string folder = settings_state().config_dir.string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    log_error("This is not a valid version of the config file %sconfig.dbf\n", folder.c_str());
    r.fatal = true;
    r.fatal_box = "Not a valid version of the config file - FATAL";
    return r;
  }
  log_level(5, "Config is OK, try the lens file ?\n");
  if (ConfigVersion(2) == 0) {
    log_error("This is not a valid version of the lens file\n");
    r.fatal = true;
    r.fatal_box = "Not a valid version of the lens file - FATAL";
    r.open_output_log = true;
    return r;
  }
  log_level(5, "Lens is OK, try the Axis file ?\n");
  if (ConfigVersion(1) == 0) {
    log_error("This is not a valid version of the axis file\n");
    r.fatal = true;
    r.open_output_log = true;
    return r;
  }
  if (options.vtrs != 0 && ConfigVersion(3) == 0) {
    log_error("This is not a valid version of the vtrs file\n");
    r.vtrs_off = true;
  }
  if (options.serial_configured && ConfigVersion(5) == 0) {
    log_info("Creating new Serial file as it does not exist\n");
    if (!keep_old_dbf(DbfId::Serial) || create_serial_dbf() == 0) {
      log_error("Error creating Serial file?  Disk full?\n");
    }
  }
  return r;
}

namespace {

// cgi.dbf is there and of this version (asked quietly: without target
// tracking a missing or foreign file is no fault).
bool cgi_dbf_of_this_version() {
  std::vector<std::uint8_t> image;
  if (read_file_bytes(dbf_path(settings_state().config_dir, DbfId::Cgi), image)) return false;
  return check_dbf_header(DbfId::Cgi, image).state == HeaderState::Valid;
}

}  // namespace

bool load_settings_databases(const StartupLoadOptions& options) {
  const bool config_ok = config_dbf_io(kAllConfigSections, kConfigRead) == 1;
  (void)hhb_dbf_io(kHhbRead);
  log_level(5, "Init the kinematics data\n");
  if (options.read_kinematics) options.read_kinematics();
  if (options.target_tracking) {
    if (ConfigVersion(6) == 0) {
      log_error("This is not a valid version of the cgi file saving a new one\n");
      if (!keep_old_dbf(DbfId::Cgi) || write_cgi_dbf() == 0) log_error("Error creating CGI Data file?  Disk full?\n");
    }
    (void)read_cgi_dbf();
  } else if (cgi_dbf_of_this_version()) {
    // Without target tracking the CGI dialogs still save their settings to
    // cgi.dbf: the saved ones are loaded (nothing is made or replaced), so a
    // Save Setup never writes built-in values over what the file held.
    (void)read_cgi_dbf();
  }
  if (options.load_lens_file) options.load_lens_file();
  if (options.vtrs != 0) (void)read_vtrs_dbf();
  return config_ok;
}

}  // namespace tavix::storage
