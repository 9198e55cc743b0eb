#include "operator/shell/settings_backups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "operator/shell/shell_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

using tavix::testing::read_file;
void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  tavix::testing::write_file(p, bytes);
}
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buf[4096];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  return out;
}

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    f.home = dir.path() / "home";
    f.config = f.home / "configs";
    f.jobs = f.home / "jobs";
    // Real settings files, spelled as installations spell them.
    const char* config_names[] = {"axis.dbf", "LENS.DBF", "Config.dbf", "carts.dbf", "Vtrs.dbf",
                                  "serial.dbf", "Frameout.ini", "Timecoder.ini", "KINE.DBF"};
    put(f.home / "Tavix.ini", "*SoftAxes: 4\r\n*ConfigDir: configs\\\r\n");
    int n = 0;
    for (const char* name : config_names) {
      std::string bytes(300 + 37 * n, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(n)) % 256);
      put(f.config / name, bytes);
      ++n;
    }
    put(f.jobs / "current.job", std::string(5000, '\x5A'));
  }
  std::vector<std::filesystem::path> settings_files() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.home)) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
  }

  tavix::testing::TempDir dir;
  SetupFolders f;
  RecordingLog log;
};

// "Zip Setups" then "Unzip Setups": the archive holds the settings in order,
// passes Debian's unzip, and puts every file back byte for byte.
TEST_F(Backups, ZipThenUnzipRestoresEverySettingsFileWhereItWasTaken) {
  const auto archive = dir.path() / "Acme 15-12-2026.zip";
  ASSERT_EQ(write_setups_archive(archive, f), "");
  const std::string missing = "I File " + (f.config / "Gatedefs.ini").string() + " not added\n";
  EXPECT_EQ(log.lines, std::vector<std::string>{missing});

  EXPECT_NE(run("unzip -t '" + archive.string() + "' 2>&1").find("No errors detected"), std::string::npos);
  std::string expected = "Tavix.ini\n";
  const std::string config = f.config.string().substr(1) + "/";
  for (const char* name : {"axis.dbf", "LENS.DBF", "Config.dbf", "carts.dbf", "Vtrs.dbf", "serial.dbf", "Frameout.ini",
                           "Timecoder.ini", "KINE.DBF"}) {
    expected += config + name + "\n";
  }
  expected += f.jobs.string().substr(1) + "/current.job\n";
  EXPECT_EQ(run("zipinfo -1 '" + archive.string() + "'"), expected);

  std::map<std::filesystem::path, std::string> before;
  for (const auto& p : settings_files()) before[p] = read_file(p);
  for (const auto& [p, bytes] : before) put(p, "changed since the backup");
  std::filesystem::remove(f.config / "KINE.DBF");

  std::string failure;
  EXPECT_EQ(restore_setups_archive(archive, f, failure), 11);
  std::map<std::filesystem::path, std::string> after;
  for (const auto& p : settings_files()) after[p] = read_file(p);
  EXPECT_EQ(after, before);
}

// A hostile archive (made by Python's zipfile) writes nothing outside the
// home folder: "..", absolute names and links are refused, one line each,
// and only the files written are counted.
TEST_F(Backups, AHostileArchiveWritesNothingOutside) {
  const auto archive = dir.path() / "hostile.zip";
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr('../x','escaped')\n"
      "z.writestr('/abs','absolute')\n"
      "i=zipfile.ZipInfo('link'); i.create_system=3; i.external_attr=(0o120777<<16)\n"
      "z.writestr(i,'/etc/passwd')\n"
      "z.writestr('Tavix.ini','*SoftAxes: 9\\r\\n')\n"
      "z.writestr('notes/readme.txt','kept below home')\n"
      "z.close()\n";
  put(dir.path() / "make.py", script);
  ASSERT_EQ(std::system(("python3 '" + (dir.path() / "make.py").string() + "' '" + archive.string() + "'").c_str()), 0);
  std::string failure;
  EXPECT_EQ(restore_setups_archive(archive, f, failure), 2);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"I File 0 not extracted\n", "I File 1 not extracted\n",
                                                 "I File 2 not extracted\n"}));
  EXPECT_EQ(read_file(f.home / "Tavix.ini"), "*SoftAxes: 9\r\n");
  EXPECT_EQ(read_file(f.home / "notes" / "readme.txt"), "kept below home");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(f.home / "x"));
  EXPECT_FALSE(std::filesystem::exists("/abs"));
  EXPECT_FALSE(std::filesystem::exists(f.home / "link"));
  EXPECT_FALSE(std::filesystem::is_symlink(f.home / "link"));

  // Not an archive: nothing is written and the kit's failure is told.
  put(dir.path() / "junk.zip", "not a zip");
  EXPECT_EQ(restore_setups_archive(dir.path() / "junk.zip", f, failure), -1);
  EXPECT_EQ(failure, "Zip Exception");
}

}  // namespace
}  // namespace tavix::shell
