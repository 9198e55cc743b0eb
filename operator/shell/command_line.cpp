/*
 * Turns the program's arguments into one CommandLineInfo. A flag mark is stripped first, then the
 * bare text is matched; unknown text changes nothing, and a later job path replaces an earlier
 * one.
 */
#include "operator/shell/command_line.h"

#include "common/log.h"
#include "operator/storage/paths.h"

namespace tavix::shell {

void parse_param(CommandLineInfo& info, std::string_view param) {
  if (param == "N" || param == "n") {
    info.no_hardware = 1;
  } else if (param == "H" || param == "h") {
    info.hot_boot = 1;
  } else if (param.size() > 4 && storage::iequals(param.substr(param.size() - 4), ".job")) {
    if (param.size() > kMaxJobPath) {
      // A cut path would name another file: refuse it whole.
      log_error("Job file path of %zu characters is too long, ignored\n", param.size());
      return;
    }
    info.job_file = 1;
    info.job_path = std::string(param);
  }
}

CommandLineInfo parse_command_line(const std::vector<std::string>& args) {
  CommandLineInfo info;
  for (const std::string& a : args) {
    std::string_view p = a;
    // "/n" has size 2 and loses its slash, "/home/a.job" keeps it.
    if (!p.empty() && (p[0] == '-' || (p[0] == '/' && p.size() == 2))) p.remove_prefix(1);
    parse_param(info, p);
  }
  return info;
}

}  // namespace tavix::shell
