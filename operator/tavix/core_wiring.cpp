#include "operator/tavix/core_wiring.h"

#include "operator/link/builtin_core.h"
#include "root/builtin/builtin_core.h"
#include "root/builtin/root_out.h"

namespace tavix {

void install_builtin_core() {
  builtin::install_builtin_core("");
  // An in-process system start starts the core's tick thread.
  link::set_builtin_started([] { builtin::builtin_core_started(); });
}

void set_builtin_core_home(const std::string& home_folder) { builtin::set_root_out_folder(home_folder); }

void stop_builtin_core() {
  link::set_builtin_started({});
  builtin::stop_builtin_core();
}

}  // namespace tavix
