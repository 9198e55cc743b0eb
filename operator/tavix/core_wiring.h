#pragma once
// What fills the seams of the controller core built into this program (the
// road taken when no controller is configured). It has no tick thread of its
// own yet, so its planning posts no tick messages.

namespace tavix {

// Call once at start-up, before the first request reaches the core.
void install_builtin_core();

}  // namespace tavix
