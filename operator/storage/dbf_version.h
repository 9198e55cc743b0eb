#pragma once
// The start-up version check of the settings data bases and the conversion
// of version-4.0 configuration and lens data bases to the current layouts.
// Start-up calls ConfigVersion for config.dbf, lens.dbf and axis.dbf (a 0 is
// fatal for these), for vtrs.dbf when VTRs is set and for serial.dbf when a
// serial code is set.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tavix::storage {

// 1 when the file of `file_id` (0 config, 1 axis, 2 lens, 3 vtrs, 4 carts,
// 5 serial, 6 cgi) in the configuration folder is usable, after converting
// it when it is of version 4.0 (config.dbf after the operator agrees); 0 when
// it is not (reported). Any other id gives 0.
int ConfigVersion(int file_id);

// The 4.0 layout of config.dbf.
inline constexpr std::size_t kConfig40Size = 19524;

// Converts a 4.0 config.dbf image: the old file is kept as "config.old"
// beside it, the converted file replaces it. 1 / 0 (the file is untouched
// on failure).
int convert_config_from_4_0(const std::filesystem::path& path, std::span<const std::uint8_t> image);
// Converts a 4.0 lens.dbf image (slots of 3618 bytes) to the current slots;
// the old file is kept as "lens.old". Sets the module's lens count.
int convert_lens_dbf_from_4_0(const std::filesystem::path& path, std::span<const std::uint8_t> image);

}  // namespace tavix::storage
