#pragma once
// Moving the miscellaneous record between its stored form (Miscdat) and the
// program's settings.

#include "common/config_records.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::storage {

// Stored form -> settings: factors and transfer speed as they are, the browse
// axis and safety mode rounded, bracketing values and the ten "Use Shutter"
// bits. Called after config.dbf's miscellaneous section and a job are read.
void unload_misc_data(const Miscdat& stored, MiscSettings& settings, BracketingSettings& bracketing);

// Settings -> stored form; field 2 is written as 0 and the reserved fields
// keep what the record held.
void pack_misc_data(const MiscSettings& settings, const BracketingSettings& bracketing, Miscdat& stored);

// The same on the program's settings and config.dbf's record.
void unload_misc_data();
void pack_misc_data();

}  // namespace tavix::storage
