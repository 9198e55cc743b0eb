#pragma once
// Paths of the operator program on this machine: the home folder, settings
// values written with Windows separators, and file names that the settings
// and older installations spell in several cases (config.dbf, Config.dbf).

#include <filesystem>
#include <string>
#include <string_view>

namespace tavix::storage {

// The home folder, always ending in "/"; every configured relative path is
// taken relative to it. Empty until start-up fixes it.
const std::string& home_folder();
void set_home_folder(std::string_view folder);

// A configured path ("configs\", "btls\axis.btl") as a path of this machine:
// backslashes become "/".
std::string native_path(std::string_view configured);

// `folder` / `relative`, where each part of `relative` that does not exist as
// written is matched without regard to case against the folder's entries.
// Parts that match nothing are kept as written (so the result names where a
// new file would go).
std::filesystem::path find_path_nocase(const std::filesystem::path& folder,
                                       std::string_view relative);

// A configured value made absolute against `home`: values longer than two
// characters that start with a drive ("C:"), "\" or "/" stay; others get
// `home` in front.
std::string make_absolute_path(std::string_view value, std::string_view home);

// Writes `bytes` to a temporary file beside `target` and renames it over the
// target, so a failure never leaves a half-written file. False on failure
// (the old file is untouched).
bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Equality and prefix tests that ignore ASCII case (whatever the locale:
// other bytes compare as they are).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

}  // namespace tavix::storage
