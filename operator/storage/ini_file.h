#pragma once
// The main configuration file "Tavix.ini" in the home folder.

#include <cstdint>
#include <filesystem>

#include "operator/storage/resource_table.h"

namespace tavix::storage {

// Applies the main table's defaults and reads "Tavix.ini" from the home
// folder (falling back to a copy of "Tavix5.ini" there, then of "TavixNT.ini"
// in the current folder). -1 when no file could be opened, else the number of
// bad lines.
std::int16_t read_main_ini();

// Writes the current values back into a key-line file: each key line of a
// bound key gets the current value, every other line (comments, includes,
// keys of other tables) is kept as it stands, and bound keys missing from
// the file whose value differs from their default are added at the end.
// Written to a temporary file and renamed over the old one. False on failure.
bool update_resource_file(const std::filesystem::path& path, const ResourceIndex& index);

// update_resource_file for "Tavix.ini" in the home folder.
bool save_main_ini();

}  // namespace tavix::storage
