#include "operator/shell/file_paths.h"

#include <gtest/gtest.h>

namespace tavix::shell {
namespace {

TEST(FilePaths, SplitsEitherSeparatorAndADrive) {
  struct Case {
    const char* path;
    const char* dir;
    const char* filename;
    const char* base;
    const char* ext;
    const char* without;
  };
  for (Case c : {Case{"/home/op/jobs/take7.job", "/home/op/jobs/", "take7.job", "take7", ".job", "/home/op/jobs/take7"},
                 Case{"C:\\jobs\\old.v2.job", "C:\\jobs\\", "old.v2.job", "old.v2", ".job", "C:\\jobs\\old.v2"},
                 Case{"noext", "", "noext", "noext", "", "noext"},
                 Case{"jobs.d/", "jobs.d/", "", "", "", "jobs.d/"},
                 Case{"", "", "", "", "", ""}}) {
    EXPECT_EQ(path_dir(c.path), c.dir) << c.path;
    EXPECT_EQ(path_filename(c.path), c.filename) << c.path;
    EXPECT_EQ(path_basename(c.path), c.base) << c.path;
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(path_without_extension(c.path), c.without) << c.path;
  }
  // Each part is held to 255 characters.
  const std::string longname(400, 'a');
  EXPECT_EQ(path_basename("/x/" + longname + ".job").size(), kMaxPathPart);
}

}  // namespace
}  // namespace tavix::shell
