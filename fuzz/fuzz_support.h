#pragma once
// Shared pieces of the fuzz targets: a quiet log and console, one temporary
// folder per process, and the cutting of one input into several parts (files,
// pieces, blocks). Only the fuzz targets and the seed writer use this.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::fuzz {

// Sends the log helpers' lines, the controller console and the settings
// message boxes nowhere, so a run is not slowed by printing. Idempotent.
void quiet_logs();

// A folder under the system's temporary folder that lives as long as the
// process (removed at exit).
const std::filesystem::path& scratch_folder();

// Writes bytes to a file, replacing it.
void write_bytes(const std::filesystem::path& p, std::string_view bytes);

// Cuts the input at every occurrence of `mark`; the parts exclude the marks.
// At most `max_parts` parts: the last keeps the rest.
std::vector<std::string_view> split_parts(std::string_view input, std::string_view mark, std::size_t max_parts);

// The separator used by targets that take several text files in one input.
inline constexpr std::string_view kFileMark = "\n%%\n";
// The separator of the binary targets that take several blocks.
inline constexpr std::string_view kBlockMark = "\xFE\xED\xFA\xCE";

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tavix::fuzz
