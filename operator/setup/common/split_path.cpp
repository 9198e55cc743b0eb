/*
 * Rebuilds a split path with a new extension: "/rig/jobs/a.b.job" gives "/rig/jobs/a.b.jpg".
 */
#include "operator/setup/common/split_path.h"

namespace tavix::setup {

std::string job_icon_path(std::string_view job_path) {
  const CSplitPath split(job_path);
  return split.GetDrive() + split.GetDir() + split.GetName() + ".jpg";
}

}  // namespace tavix::setup
