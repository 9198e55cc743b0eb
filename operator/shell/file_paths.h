#pragma once
// Parts of a file path: drive ("C:", none on this system's own paths),
// folder (with its trailing separator), file name and extension (with its
// leading point). Both separators, "/" and "\", are understood; each part
// is at most 255 characters.

#include <string>
#include <string_view>

namespace tavix::shell {

inline constexpr std::size_t kMaxPathPart = 255;

std::string path_dir(std::string_view path);                // drive and folder
std::string path_filename(std::string_view path);           // name and extension
std::string path_basename(std::string_view path);           // name alone
std::string path_extension(std::string_view path);          // extension with its point
std::string path_without_extension(std::string_view path);  // drive, folder and name

}  // namespace tavix::shell
