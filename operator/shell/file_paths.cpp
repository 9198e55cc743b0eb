#include "operator/shell/file_paths.h"

#include <cctype>

namespace tavix::shell {

namespace {

struct PathParts {
  std::string drive, dir, name, ext;
};

std::string part(std::string_view s) { return std::string(s.substr(0, kMaxPathPart)); }

PathParts split(std::string_view path) {
  PathParts p;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
    p.drive = part(path.substr(0, 2));
    path.remove_prefix(2);
  }
  const std::size_t sep = path.find_last_of("/\\");
  std::string_view file = path;
  if (sep != std::string_view::npos) {
    p.dir = part(path.substr(0, sep + 1));
    file = path.substr(sep + 1);
  }
  const std::size_t dot = file.find_last_of('.');
  if (dot != std::string_view::npos) {
    p.ext = part(file.substr(dot));
    file = file.substr(0, dot);
  }
  p.name = part(file);
  return p;
}

}  // namespace

std::string path_dir(std::string_view path) {
  PathParts p = split(path);
  return p.drive + p.dir;
}
std::string path_filename(std::string_view path) {
  PathParts p = split(path);
  return p.name + p.ext;
}
std::string path_basename(std::string_view path) { return split(path).name; }
std::string path_extension(std::string_view path) { return split(path).ext; }
std::string path_without_extension(std::string_view path) {
  PathParts p = split(path);
  return p.drive + p.dir + p.name;
}

}  // namespace tavix::shell
