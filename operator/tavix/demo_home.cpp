#include "operator/tavix/demo_home.h"

#include <system_error>

#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/paths.h"
#include "operator/storage/resource_table.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"

namespace tavix::demo {

std::string prepare_demo_home(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return folder.string() + ": " + ec.message();

  const std::filesystem::path ini = folder / "Tavix.ini";
  storage::set_resource_defaults(storage::main_resources());
  if (!std::filesystem::exists(ini)) {
    // Defaults leave the axis count unset, which the program refuses.
    storage::main_settings().SoftAxes = kDemoAxes;
    if (!storage::write_resource_file(ini, storage::main_resources(), "; Tavix demo configuration\n")) {
      return ini.string();
    }
  }
  const std::filesystem::path configs =
      folder / storage::native_path(storage::main_settings().ConfigDir);
  if (!std::filesystem::exists(configs / "config.dbf")) {
    std::string failed = storage::write_fresh_settings(configs, storage::FreshSettingsOptions{kDemoAxes, kDemoLenses});
    if (!failed.empty()) return failed;
  }
  // The frame-overlay and timecode files, with their defaults.
  storage::settings_state().config_dir = configs;
  if (!std::filesystem::exists(configs / "Frameout.ini")) {
    storage::set_resource_defaults(storage::frameout_resources());
    storage::write_frameout_ini();
  }
  if (!std::filesystem::exists(configs / "Timecoder.ini")) {
    storage::set_resource_defaults(storage::timecoder_resources());
    storage::write_timecoder_ini();
  }
  for (const char* name : {"Frameout.ini", "Timecoder.ini"}) {
    if (!std::filesystem::exists(configs / name)) return (configs / name).string();
  }
  return {};
}

}  // namespace tavix::demo
