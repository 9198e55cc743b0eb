#pragma once
// A fresh start for the settings the resource tables bind (config_keys.h).

namespace tavix::storage {

// Puts every setting and template record of config_keys.h back as a new
// process holds them (the types' own zeros, not the tables' defaults): a
// test starts from here, whatever the one before it read.
void reset_key_settings();

}  // namespace tavix::storage
