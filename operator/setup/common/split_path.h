#pragma once
// A file path split once into drive, folder, name and extension; the job
// launcher derives a job's icon file from it (same drive, folder and name,
// ".jpg"). Each getter hands back a copy of its part.

#include <string>
#include <string_view>

#include "operator/jobs/path_split.h"

namespace tavix::setup {

class CSplitPath {
 public:
  explicit CSplitPath(std::string_view path) : parts_(jobs::split_path_parts(path)) {}

  std::string GetDrive() const { return parts_.drive; }
  std::string GetDir() const { return parts_.folder; }
  std::string GetName() const { return parts_.name; }
  std::string GetExt() const { return parts_.extension; }
  std::string GetFullPath() const { return parts_.drive + parts_.folder + parts_.name + parts_.extension; }

 private:
  const jobs::PathParts parts_;
};

// The icon file of the job at `job_path`: its extension replaced by ".jpg".
std::string job_icon_path(std::string_view job_path);

}  // namespace tavix::setup
