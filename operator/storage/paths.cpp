#include "operator/storage/paths.h"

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
  namespace fs = std::filesystem;
  fs::path result = folder;
  std::string rel = native_path(relative);
  bool searching = true;
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    std::size_t slash = rel.find('/', pos);
    std::string part = rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? rel.size() + 1 : slash + 1;
    if (part.empty() || part == ".") continue;
    std::error_code ec;
    if (searching && !fs::exists(result / part, ec)) {
      bool found = false;
      for (fs::directory_iterator it(result, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (iequals(name, part)) {
          part = name;
          found = true;
          break;
        }
      }
      searching = found;
    }
    result /= part;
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
