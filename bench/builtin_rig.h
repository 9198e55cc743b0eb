#pragma once
// The set-up pages' benchmarks start the same way: a configuration folder
// of fresh settings for `axes` axes, the built-in controller core started
// on it (offscreen, real windows), the link open and every axis record read
// from axis.dbf and sent. A benchmark's own rig holds one and adds its
// page's steps; `ok` says whether all of this went.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "operator/link/axis_records.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/link_wiring.h"
#include "platform/ui/app.h"
#include "root/builtin/builtin_core.h"
#include "root/builtin/controller_reset.h"
#include "root/hardware/host/board_host.h"

namespace tavix::bench {

struct BuiltinRig {
  // `name` names the folder; `configured_axes` also tells the link how
  // many axes the configuration has.
  BuiltinRig(const std::string& name, int axes, bool configured_axes = false) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::ensure_application();
    folder = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    storage::main_settings().SoftAxes = axes;
    ok = storage::write_fresh_settings(folder, storage::FreshSettingsOptions{axes, 1, 2}).empty();
    storage::settings_state().config_dir = folder;
    shell::compile_goto_positions(axes);
    install_link(wiring);
    builtin::reset_controller_process();
    hw::install_builtin_boards();
    builtin::install_builtin_core(folder.string());
    link::set_builtin_started([] { builtin::builtin_core_started(); });
    link::LinkSettings s;
    s.controller_type = link::CT_NONE;
    if (configured_axes) s.configured_axes = axes;
    ok = ok && link::link_open(s) && link::ctl_start_system(0, axes) == 0;
    for (int n = 0; ok && n < axes; ++n) {
      Axisdata r{};
      ok = setup::read_axis_dbf(&r, n) == 1 && link::tio_set_axis_record(n, &r, 1) == 0;
    }
  }
  ~BuiltinRig() {
    (void)link::ctl_stop();
    link::set_builtin_started({});
    builtin::stop_builtin_core();
    hw::install_board_set(nullptr);
    uninstall_link();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  BuiltinRig(const BuiltinRig&) = delete;
  BuiltinRig& operator=(const BuiltinRig&) = delete;

  std::filesystem::path folder;
  LinkWiring wiring;
  bool ok = false;
};

}  // namespace tavix::bench
