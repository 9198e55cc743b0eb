#include "operator/storage/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <system_error>

#include "operator/storage/atomic_file.h"

namespace tavix::storage {
namespace {

struct PathState {
  std::string home;
};
PathState& state() {
  static PathState s;
  return s;
}

}  // namespace

const std::string& home_folder() { return state().home; }

void set_home_folder(std::string_view folder) {
  std::string h = native_path(folder);
  if (!h.empty() && h.back() != '/') h.push_back('/');
  state().home = std::move(h);
}

std::string native_path(std::string_view configured) {
  std::string out(configured);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::filesystem::path find_path_nocase(const std::filesystem::path& folder, std::string_view relative) {
  // Built as text with the system's own calls: this runs for every settings
  // file opened, and path objects and folder iterators allocate at each step.
  std::string result = folder.native();
  const auto append = [&result](std::string_view part) {
    if (!result.empty() && result.back() != '/') result += '/';
    result += part;
  };
  bool searching = true;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    const std::size_t slash = relative.find_first_of("/\\", pos);
    const std::string_view part =
        relative.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? relative.size() + 1 : slash + 1;
    if (part.empty() || part == ".") continue;
    const std::size_t folder_end = result.size();
    append(part);
    struct stat st {};
    if (!searching || ::stat(result.c_str(), &st) == 0) continue;
    // Not there as written: the folder's entry that differs only in case.
    result.resize(folder_end);
    bool found = false;
    if (DIR* dir = ::opendir(result.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && iequals(name, part)) {
          append(name);
          found = true;
          break;
        }
      }
      ::closedir(dir);
    }
    if (!found) append(part);
    searching = found;
  }
  return result;
}

std::string make_absolute_path(std::string_view value, std::string_view home) {
  if (value.size() > 2 && (value[1] == ':' || value[1] == '/' || value[0] == '\\' || value[0] == '/')) {
    return std::string(value);
  }
  std::string out(home);
  out += value;
  return out;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // The data reach the disk before the rename, and a replaced file keeps its
  // permissions: the same replacement as the data bases'.
  return !write_file_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tavix::storage
