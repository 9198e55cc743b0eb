#pragma once
// Set-up shared by the settings data base targets: a clean module state whose
// configuration folder is the scratch folder, where the input is written
// under the data base's own file name.
#include <filesystem>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/settings_state.h"

namespace tavix::fuzz {

// Resets the settings, writes the input as the data base's file and returns its path.
inline std::filesystem::path put_dbf(storage::DbfId id, std::string_view bytes) {
  static const bool ready = [] {
    quiet_logs();
    return true;
  }();
  (void)ready;
  storage::reset_settings_state();
  storage::misc_settings() = storage::MiscSettings{};
  const std::filesystem::path dir = scratch_folder() / "configs";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  storage::settings_state().config_dir = dir;
  const std::filesystem::path file = dir / storage::dbf_spec(id).file_name;
  write_bytes(file, bytes);
  return file;
}

}  // namespace tavix::fuzz
