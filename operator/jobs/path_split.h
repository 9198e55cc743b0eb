#pragma once
// Splits a file path into drive, folder, name and extension the way the
// stored job paths were written: '\' and '/' both separate folders, a drive
// is a letter and a colon at the very start, the folder keeps its leading
// and trailing separators, and the extension starts at the last dot of the
// last part. The job requests and the icon names of the job launcher both
// split with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavix::jobs {

struct PathParts {
  std::string drive;      // "C:" or empty
  std::string folder;     // "\jobs\" or empty
  std::string name;       // without extension
  std::string extension;  // with its dot, or empty
};

// The longest each part may be, in characters. A longer part keeps its
// first `limit` characters: nothing is ever written past a part's room.
struct PathLimits {
  std::size_t drive = 2;
  std::size_t folder = 255;
  std::size_t name = 255;
  std::size_t extension = 255;
};

PathParts split_path_parts(std::string_view path, const PathLimits& limits = PathLimits{});

}  // namespace tavix::jobs
