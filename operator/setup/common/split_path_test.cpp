// Paths split into drive, folder, name and extension on both separators, the
// same way for the job launcher's icons and for job requests.

#include "operator/setup/common/split_path.h"

#include <gtest/gtest.h>

#include <string>

#include "operator/jobs/job_request.h"

namespace tavix::setup {
namespace {

TEST(SplitPath, PartsOfPathsOnBothSeparators) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"C:\\jobs\\take1.job", "C:", "\\jobs\\", "take1", ".job"},
      {"jobs\\take1.job", "", "jobs\\", "take1", ".job"},
      {"a.b.job", "", "", "a.b", ".job"},
      {"C:\\jobs\\", "C:", "\\jobs\\", "", ""},
      {"/rig/jobs/take.job", "", "/rig/jobs/", "take", ".job"},
      {"d:/mixed\\sep/x.y", "d:", "/mixed\\sep/", "x", ".y"},
      {"folder.v2/name", "", "folder.v2/", "name", ""},  // a dot in a folder is no extension
      {"1:\\x.job", "", "1:\\", "x", ".job"},           // a drive is a letter and a colon
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CSplitPath s(c.path);
    EXPECT_EQ(s.GetDrive(), c.drive);
    EXPECT_EQ(s.GetDir(), c.folder);
    EXPECT_EQ(s.GetName(), c.name);
    EXPECT_EQ(s.GetExt(), c.ext);
    EXPECT_EQ(s.GetFullPath(), c.path);
  }
  EXPECT_EQ(job_icon_path("C:\\jobs\\take1.job"), "C:\\jobs\\take1.jpg");
  EXPECT_EQ(job_icon_path("/rig/jobs/a.b.job"), "/rig/jobs/a.b.jpg");
}

TEST(SplitPath, APartPastItsRoomIsCutNeverOverrun) {
  const std::string name(300, 'n');
  const std::string ext = "." + std::string(300, 'e');
  const CSplitPath s("C:\\jobs\\" + name + ext);
  EXPECT_EQ(s.GetName(), std::string(255, 'n'));
  EXPECT_EQ(s.GetExt(), ext.substr(0, 255));
  EXPECT_EQ(s.GetDir(), "\\jobs\\");
}

TEST(SplitPath, JobRequestsSplitTheSameWay) {
  jobs::job_request r;
  r.full_path = "C:\\jobs\\a.b.job";
  jobs::split_path(r);
  EXPECT_EQ(r.folder, "C:\\jobs\\");
  EXPECT_EQ(r.name, "a.b");
  EXPECT_EQ(r.extension, ".job");
  EXPECT_EQ(r.name_ext, "a.b.job");
  r.full_path = "/rig/jobs/";
  jobs::split_path(r);
  EXPECT_EQ(r.folder, "/rig/jobs/");
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.extension, "");
}

}  // namespace
}  // namespace tavix::setup
