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

// Resets the settings, writes the input as the data base's file and returns
// its path. The folder stays from input to input (making it afresh costs more
// than most reads); whatever an earlier input's reads left in it (a converted
// file, another data base) is removed first.
inline std::filesystem::path put_dbf(storage::DbfId id, std::string_view bytes) {
  static const std::filesystem::path dir = [] {
    quiet_logs();
    std::filesystem::path d = scratch_folder() / "configs";
    std::filesystem::create_directories(d);
    return d;
  }();
  storage::reset_settings_state();
  storage::misc_settings() = storage::MiscSettings{};
  storage::settings_state().config_dir = dir;
  const std::string_view name = storage::dbf_spec(id).file_name;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().filename() != name) std::filesystem::remove_all(entry.path(), ec);
  }
  const std::filesystem::path file = dir / name;
  write_bytes(file, bytes);
  return file;
}

}  // namespace tavix::fuzz
