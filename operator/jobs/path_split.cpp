/*
 * Cuts a path down step by step: the drive comes off the front, then the folder through the last
 * separator, then the extension off the back, and what remains is the name.
 */
#include "operator/jobs/path_split.h"

#include <cctype>

namespace tavix::jobs {

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string keep_head(std::string_view s, std::size_t limit) {
  return std::string(s.substr(0, limit));
}
}  // namespace

PathParts split_path_parts(std::string_view path, const PathLimits& limits) {
  PathParts p;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
    p.drive = keep_head(path.substr(0, 2), limits.drive);
    path.remove_prefix(2);
  }
  std::size_t last_sep = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i])) last_sep = i;
  }
  if (last_sep != std::string_view::npos) {
    p.folder = keep_head(path.substr(0, last_sep + 1), limits.folder);
    path.remove_prefix(last_sep + 1);
  }
  // The folder is already gone here, so a dot in it cannot match: "\a.b\job" has no extension,
  // while ".cfg" has an empty name.
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    p.extension = keep_head(path.substr(dot), limits.extension);
    path = path.substr(0, dot);
  }
  p.name = keep_head(path, limits.name);
  return p;
}

}  // namespace tavix::jobs
