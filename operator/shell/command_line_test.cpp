/*
 * Checks three start-up steps: reading the arguments, choosing the home folder and taking the
 * instance lock. The argument cases run through one table, so a new spelling needs just a new row.
 * The lock test works on a real temporary folder, and its steps depend on one another.
 */
#include "operator/shell/command_line.h"

#include <gtest/gtest.h>

#include "operator/shell/home_folder.h"
#include "operator/shell/instance_lock.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

// A null job_path skips the path comparison; an empty one demands that no path was stored.
struct ArgsCase {
  std::vector<std::string> args;
  int no_hardware, hot_boot, job_file;
  const char* job_path;
};

TEST(CommandLine, FlagsAndJobFiles) {
  const ArgsCase cases[] = {
      {{"/n", "-H", "C:\\Moves\\shot.JOB"}, 1, 1, 1, "C:\\Moves\\shot.JOB"},
      {{"N"}, 1, 0, 0, ""},
      {{"-h"}, 0, 1, 0, ""},
      {{".job"}, 0, 0, 0, ""},          // only the extension
      {{"-x.job"}, 0, 0, 1, "x.job"},   // flag mark removed first
      {{"/home/op/jobs/a.job"}, 0, 0, 1, "/home/op/jobs/a.job"},  // absolute path kept whole
      {{"NH", "hot", "/N/"}, 0, 0, 0, ""},
      {{std::string(252, 'a') + ".job"}, 0, 0, 0, ""},  // too long for the stored path
      {{std::string(251, 'a') + ".job"}, 0, 0, 1, nullptr},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.args.front().substr(0, 20));
    CommandLineInfo info = parse_command_line(c.args);
    EXPECT_EQ(info.no_hardware, c.no_hardware);
    EXPECT_EQ(info.hot_boot, c.hot_boot);
    EXPECT_EQ(info.job_file, c.job_file);
    if (c.job_path) {
      EXPECT_EQ(info.job_path, c.job_path);
    }
  }
}

// With a job the home folder comes from the program's path, less a last folder named Release or
// debug in full: "MyRelease" stays. Without one the third argument is used, with a closing slash
// added once.
TEST(HomeFolder, ProgramFolderWhenOpenedWithAJob) {
  CommandLineInfo job;
  job.job_file = 1;
  CommandLineInfo plain;
  EXPECT_EQ(find_home_folder(job, "/opt/A/Release/tavix", "/somewhere"), "/opt/A/");
  EXPECT_EQ(find_home_folder(job, "C:\\A\\debug\\Tavix.exe", "/somewhere"), "C:/A/");
  EXPECT_EQ(find_home_folder(job, "/opt/MyRelease/tavix", "/x"), "/opt/MyRelease/");
  EXPECT_EQ(find_home_folder(job, "/opt/A/bin/tavix", "/x"), "/opt/A/bin/");
  EXPECT_EQ(find_home_folder(plain, "/opt/A/Release/tavix", "/home/op/B"), "/home/op/B/");
  EXPECT_EQ(find_home_folder(plain, "/opt/A/Release/tavix", "/home/op/B/"), "/home/op/B/");
}

TEST(InstanceLockTest, SecondHolderIsRefusedUntilReleased) {
  testing::TempDir dir;
  InstanceLock first, second, other_name;
  ASSERT_TRUE(first.try_acquire(dir.path(), kInstanceName));
  EXPECT_FALSE(second.try_acquire(dir.path(), kInstanceName));
  EXPECT_TRUE(other_name.try_acquire(dir.path(), kInstanceNameNoHardware));
  // Moving hands the lock over: the source no longer holds it, and the second holder succeeds only
  // after the new owner releases.
  InstanceLock moved = std::move(first);
  EXPECT_FALSE(first.held());
  moved.release();
  EXPECT_TRUE(second.try_acquire(dir.path(), kInstanceName));
  EXPECT_FALSE(InstanceLock().try_acquire(dir.file("missing"), kInstanceName));
}

}  // namespace
}  // namespace tavix::shell
