#pragma once
// Whole-file reads and safe replacement of settings files.
//
// A settings file is never written in place: the new contents go to a
// temporary file in the same folder, are flushed to disk, the temporary file
// is renamed over the old one and the folder is flushed too. A failure at any step (disk full, a
// failed rename, an interrupted process) leaves the old file as it was.
// Runs on the operator program's window thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavix::storage {

// The step that replaces the target; tests install one that fails.
using RenameFunction =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Installs the rename step (an empty function restores the real rename) and
// returns the previous one.
RenameFunction set_atomic_rename(RenameFunction rename);

// Writes `bytes` as the whole new contents of `target`. The old file keeps
// its contents unless this returns no error. A new file is readable and
// writable by its owner; a replaced file keeps its permissions.
[[nodiscard]] std::error_code write_file_atomic(const std::filesystem::path& target,
                                                std::span<const std::uint8_t> bytes);

// Appends bytes to the file being written; false when the write failed.
using ChunkWriter = std::function<bool(std::span<const std::uint8_t>)>;

// As write_file_atomic, for contents produced piece by piece (a large job is
// never held whole in memory). `produce` hands its pieces to the writer in
// order and returns false to give up; the old file then stays as it was and
// the answer is the write's error, or operation_canceled when the producer
// stopped by itself.
[[nodiscard]] std::error_code write_file_atomic_from(const std::filesystem::path& target,
                                                     const std::function<bool(const ChunkWriter&)>& produce);

// Removes the temporaries that writes of this program left in `folder` for
// targets whose names end in `suffix` (".job") when their writer died before
// renaming them (a killed process); none that a running writer holds.
// Returns how many went.
int remove_stale_temporaries(const std::filesystem::path& folder, std::string_view suffix);

// Largest settings file read whole (far above any data base of the system).
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;

// Reads a whole file; an error when it cannot be opened or read, or is larger
// than `max_bytes` (then `out` is left empty).
[[nodiscard]] std::error_code read_file_bytes(const std::filesystem::path& path,
                                              std::vector<std::uint8_t>& out,
                                              std::size_t max_bytes = kMaxSettingsFileBytes);

}  // namespace tavix::storage
