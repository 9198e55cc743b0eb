/*
 * Exercises the start-up version checks and the loading of the settings files against real files
 * in a temporary folder. Each test starts from a complete fresh set, then removes or damages files
 * and looks at the result flags, the captured log and what is left on disk. The fixture's state is
 * shared by the steps inside a test, so damage done early stays in force for the later calls.
 */
#include "operator/storage/dbf_startup.h"

#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"

namespace tavix::storage {
namespace {

class Startup : public test::DbfFixture {
 protected:
  // The base fixture must run first: it resets the state and points config_dir at the temporary
  // folder. The fresh files are written after that, and a failure there ends the test before its
  // body.
  void SetUp() override {
    DbfFixture::SetUp();
    ASSERT_EQ(write_fresh_settings(dir.path()), "");
  }
  // The two loader callbacks stay empty, which load_settings_databases skips; a test that needs
  // them sets them itself.
  static StartupLoadOptions load_options(bool target_tracking, int vtrs) {
    StartupLoadOptions o;
    o.target_tracking = target_tracking;
    o.vtrs = vtrs;
    return o;
  }
};

TEST_F(Startup, FreshSetPassesAndLoads) {
  // A VTRs setting of 1 and a configured serial port switch on both optional checks, so all five
  // files are tested.
  StartupVersionResult r = check_settings_versions({1, true});
  EXPECT_FALSE(r.fatal);
  EXPECT_FALSE(r.vtrs_off);
  EXPECT_TRUE(load_settings_databases(load_options(true, 1)));
  EXPECT_EQ(settings_state().vtr[0], 3);
  EXPECT_EQ(settings_state().config.fairings[kFairup].slots[0], 30);
  // Full-speed go-tos and box, projection at 24 frames a second.
  EXPECT_EQ(misc_settings().goto_factor, 100.0f);
  EXPECT_EQ(misc_settings().hhb_factor, 100.0f);
  EXPECT_EQ(misc_settings().transfer_speed, 24.0f);
  // No safety axis chosen yet: every slot empty, none watching axis 0.
  for (const float axis : settings_state().config.safety.axis) EXPECT_EQ(axis, -1.0f);
}

// The files are spoiled in the reverse of the checking order: axis, then lens, then config. Each
// new fault is therefore met before the ones already there, and its own box text shows which check
// stopped the run.
TEST_F(Startup, EachCheckFailsTheWayStartUpNeeds) {
  std::filesystem::remove(dir.file("vtrs.dbf"));
  std::filesystem::remove(dir.file("serial.dbf"));
  StartupVersionResult r = check_settings_versions({2, true});
  EXPECT_FALSE(r.fatal);
  EXPECT_TRUE(r.vtrs_off);
  EXPECT_TRUE(logged("Creating new Serial file as it does not exist"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("serial.dbf")));

  std::filesystem::remove(dir.file("axis.dbf"));
  // Default options turn the VTRs and serial checks off, so the vtrs.dbf removed above plays no
  // part from here on.
  r = check_settings_versions({});
  EXPECT_TRUE(r.fatal);
  // The axis failure is fatal but sets no box text, unlike the lens and config ones.
  EXPECT_TRUE(r.fatal_box.empty());
  EXPECT_TRUE(logged("This is not a valid version of the axis file"));

  std::filesystem::remove(dir.file("lens.dbf"));
  r = check_settings_versions({});
  EXPECT_EQ(r.fatal_box, "Not a valid version of the lens file - FATAL");

  put_file("config.dbf", "junk");
  r = check_settings_versions({});
  EXPECT_EQ(r.fatal_box, "Not a valid version of the config file - FATAL");
  EXPECT_FALSE(load_settings_databases(load_options(false, 0)));
}

TEST_F(Startup, ReplacedFilesAreKeptBesideAsOld) {
  put_file("cgi.dbf", "not a data base");
  EXPECT_TRUE(load_settings_databases(load_options(true, 0)));
  EXPECT_TRUE(logged("This is not a valid version of the cgi file saving a new one"));
  // A total of 2581 bytes shows that the 15 bytes of junk were replaced and not patched.
  EXPECT_EQ(file("cgi.dbf").size(), 64u + 2517u);
  EXPECT_EQ(file("cgi.old"), "not a data base");

  put_file("serial.dbf", "user's serial settings");
  EXPECT_FALSE(check_settings_versions({0, true}).fatal);
  EXPECT_EQ(file("serial.old"), "user's serial settings");
  EXPECT_EQ(file("serial.dbf").size(), 67u + 24u * 160u);

  // When the old file cannot be kept, it is not replaced either.
  put_file("serial.dbf", "second damaged copy");
  // The failing rename makes keep_old_dbf fail, and the short-circuit in the caller then skips
  // create_serial_dbf. Both failures share one log text, so the unchanged file contents are what
  // prove it.
  fail_renames();
  EXPECT_FALSE(check_settings_versions({0, true}).fatal);
  EXPECT_TRUE(logged("Error creating Serial file?  Disk full?"));
  EXPECT_EQ(file("serial.dbf"), "second damaged copy");
}

TEST_F(Startup, SettingsDataAreLoadedInStartUpOrder) {
  // Several of the marks are logged at level 5, while the fixture sets the verbosity to 0.
  set_log_verbosity(10);
  StartupLoadOptions o = load_options(true, 1);
  // The callbacks push straight into the sink's lines, which puts them in one sequence with the
  // real log output.
  o.read_kinematics = [this] { sink.lines.push_back("<kinematics>"); };
  o.load_lens_file = [this] { sink.lines.push_back("<lenses>"); };
  ASSERT_TRUE(load_settings_databases(o));
  // Keeps just the known marks, in the order met. The exact comparison below fails on a missing,
  // repeated or swapped step.
  std::vector<std::string> order;
  for (const std::string& l : sink.lines) {
    for (const char* mark : {"Config file 16383 readin function 0", "HHB file read/write function 0",
                             "Init the kinematics data", "<kinematics>", "This is a valid version of the CGI file",
                             "<lenses>"}) {
      if (l.find(mark) != std::string::npos) order.push_back(mark);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Config file 16383 readin function 0", "HHB file read/write function 0",
                                             "Init the kinematics data", "<kinematics>",
                                             "This is a valid version of the CGI file", "<lenses>"}));
}

// Without target tracking the CGI settings saved in cgi.dbf are still the
// ones the program starts with (a Save Setup writes them back whole); a
// missing or foreign file is left as it is and the built-in values stand.
TEST_F(Startup, TheSavedCgiSettingsAreReadWithoutTargetTrackingAndNothingIsMade) {
  settings_state().cgi.set_f32(CGIdata::kExportScale, 3.5f);
  ASSERT_EQ(write_cgi_dbf(), 1);
  // Memory is set to a different value after the save, so 3.5 can come back only from the file.
  settings_state().cgi.set_f32(CGIdata::kExportScale, 1.0f);
  EXPECT_TRUE(load_settings_databases(load_options(false, 0)));
  EXPECT_EQ(settings_state().cgi.f32(CGIdata::kExportScale), 3.5f);

  settings_state().cgi.set_f32(CGIdata::kExportScale, 1.0f);
  put_file("cgi.dbf", "not a data base");
  EXPECT_TRUE(load_settings_databases(load_options(false, 0)));
  EXPECT_EQ(settings_state().cgi.f32(CGIdata::kExportScale), 1.0f);
  EXPECT_EQ(file("cgi.dbf"), "not a data base");
  EXPECT_FALSE(std::filesystem::exists(dir.file("cgi.old")));

  std::filesystem::remove(dir.file("cgi.dbf"));
  // Earlier loads left their lines in the sink; clearing them ties the check for an absent message
  // to this load alone.
  sink.lines.clear();
  EXPECT_TRUE(load_settings_databases(load_options(false, 0)));
  EXPECT_FALSE(std::filesystem::exists(dir.file("cgi.dbf")));
  EXPECT_FALSE(logged("CGI File open error"));
}

}  // namespace
}  // namespace tavix::storage
