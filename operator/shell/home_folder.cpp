#include "operator/shell/home_folder.h"

#include "operator/storage/paths.h"

namespace tavix::shell {

std::string find_home_folder(const CommandLineInfo& info, std::string_view program_path,
                             std::string_view current_folder) {
  if (!info.job_file) {
    std::string home = storage::native_path(current_folder);
    if (home.empty() || home.back() != '/') home.push_back('/');
    return home;
  }
  std::string path = storage::native_path(program_path);
  std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) return "./";
  std::string home = path.substr(0, sep + 1);
  // A build folder is not the installation: use its parent.
  auto ends_in = [&](std::string_view folder) {
    std::size_t n = folder.size();
    return sep >= n + 1 && storage::iequals(std::string_view(home).substr(sep - n, n), folder) &&
           home[sep - n - 1] == '/';
  };
  if ((sep >= 6 && ends_in("Debug")) || (sep >= 8 && ends_in("Release"))) {
    home.resize(home.size() - (ends_in("Debug") ? 6 : 8));
  }
  return home;
}

}  // namespace tavix::shell
