#pragma once
// The controller core built into this program (the road taken when no
// controller is configured): composed by root/builtin; here only handed the
// program's home folder and tied to the link's system start.

#include <string>

namespace tavix {

// Call once at start-up, before the first request reaches the core.
void install_builtin_core();
// The core's log "RootOut.txt" goes to the home folder once it is known.
void set_builtin_core_home(const std::string& home_folder);
// Stops the core's threads; call before the program ends.
void stop_builtin_core();

}  // namespace tavix
