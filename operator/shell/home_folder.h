#pragma once
// Where the operator program keeps its configuration, logs and jobs.

#include <string>
#include <string_view>

#include "operator/shell/command_line.h"

namespace tavix::shell {

// Opened with a job file: the program's own folder (its parent when that
// folder is a "Debug" or "Release" build folder). Otherwise the current
// folder. Always ends in "/".
std::string find_home_folder(const CommandLineInfo& info, std::string_view program_path,
                             std::string_view current_folder);

}  // namespace tavix::shell
