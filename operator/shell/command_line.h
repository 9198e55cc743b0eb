#pragma once
// The operator program's command line: "N" runs without hardware, "H" asks
// for a hot boot, and a path ending in ".job" names the job file the program
// was opened with. Flags may carry a leading "-" or "/".

#include <string>
#include <string_view>
#include <vector>

namespace tavix::shell {

struct CommandLineInfo {
  int no_hardware = 0;
  int hot_boot = 0;
  int job_file = 0;
  std::string job_path;  // the argument as given
};

// Longest job path kept (the stored path leaves room for its terminator).
inline constexpr std::size_t kMaxJobPath = 255;

// One argument, its "-" or "/" already removed. Exact, case-sensitive flag
// letters; a ".job" ending is compared without case and needs at least one
// character before it.
void parse_param(CommandLineInfo& info, std::string_view param);

// Every argument after the program name. A leading "-" is always a flag
// mark; a leading "/" only before a single flag letter, so that absolute
// paths of this machine stay whole.
CommandLineInfo parse_command_line(const std::vector<std::string>& args);

}  // namespace tavix::shell
