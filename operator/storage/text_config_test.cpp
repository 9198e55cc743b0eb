/*
 * Exercises the text configuration reader and writers end to end: a test puts a small file in a
 * scratch folder or fills a string stream, calls the function under test, then checks the return
 * code, the messages and the records left behind. The fixture replaces the service callbacks with
 * ones that work on its own members, so an import changes the fixture's axes and kinematics
 * parameters, and a writer reads them back. The miscellaneous and frame overlay settings live
 * outside the fixture and are reset between tests. Several tests damage a value on purpose before
 * reading, so that only the file can bring it back.
 */
#include "operator/storage/text_config.h"

#include <bit>
#include <cmath>
#include <sstream>

#include "common/blank.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"

namespace tavix::storage {
namespace {

// A host axis table of three axes and a small kinematics model, standing in
// for the engine and the controller link.
class TextConfig : public test::DbfFixture {
 protected:
  // The services are cleared before the fixture's callbacks go in, so a callback that a test does
  // not install starts from the reset state instead of being left over from an earlier test.
  void SetUp() override {
    DbfFixture::SetUp();
    reset_text_config_services();
    frameout_settings() = FrameoutSettings{};
    for (int n = 0; n < 3; ++n) {
      axes[n] = default_axis_record(n);
      // The record names must agree with the names list, because axis titles are looked up by name
      // while the written sections take their title from the axis.
      set_fixed_text(axes[n].name, names[n]);
    }
    auto& s = text_config_services();
    s.axis_names = [this] { return names; };
    s.fetch_axis = [this](int n, Axisdata& out) {
      if (n < 0 || n >= 3 || fail_fetch) return false;
      out = axes[n];
      return true;
    };
    s.store_axis = [this](int n, const Axisdata& rec) {
      axes[n] = rec;
      stored.push_back(n);
    };
    s.fetch_misc_settings = [this] { ++misc_fetches; };
    s.apply_misc_settings = [this] { ++misc_applies; };
    // Any non-zero result counts as a failure status; 3 here also equals the model's size, so
    // index 3 is the first one refused.
    s.get_kine_param = [this](int j, KineParam& p) {
      if (j < 0 || j >= static_cast<int>(kine.size())) return 3;
      p = kine[j];
      return 0;
    };
    // The index is not checked here, so callers must pass one that get_kine_param has accepted.
    s.set_kine_param = [this](int j, const KineParam& p) {
      kine[j] = p;
      return 0;
    };
    s.redownload_kinematics = [this] { ++kine_downloads; };
  }
  // The installed callbacks hold a pointer to this fixture, so they have to be dropped before it
  // is destroyed.
  void TearDown() override {
    reset_text_config_services();
    misc_settings() = MiscSettings{};
    frameout_settings() = FrameoutSettings{};
    DbfFixture::TearDown();
  }

  std::vector<std::string> names{"Track", "Pan", "Tilt"};
  std::array<Axisdata, 3> axes{};
  std::vector<int> stored;
  bool fail_fetch = false;
  int misc_fetches = 0;
  int misc_applies = 0;
  int kine_downloads = 0;
  // Entry 0 carries the model title and a count that includes itself: 3 means the title plus two
  // real parameters at indexes 1 and 2.
  std::vector<KineParam> kine{{"Arm Rig", 0, 3}, {"Jib Length", 128, 2.5}, {"Column Lift Flag", 96, 0}};
};

TEST_F(TextConfig, OnlyCommentsMeansNoHeaders) {
  put_file("a.txt", "# nothing\n\n# here\n");
  EXPECT_EQ(import_config_file(dir.file("a.txt")), 0);
  EXPECT_TRUE(boxed("E:No valid headers appeared in config file"));
  EXPECT_TRUE(logged("No valid titles appeared in config file - "));
}

TEST_F(TextConfig, MiscellaneousSectionSetsOnlyItsKeysAndDownloads) {
  misc_settings() = {50.0f, 60.0f, 24.0f, 2};
  put_file("a.txt", "# misc\nMiscellaneous\n*HHB Factor: 75\n*Browse Axis: 1\n");
  EXPECT_EQ(import_config_file(dir.file("a.txt")), 1);
  EXPECT_EQ(misc_settings().hhb_factor, 75.0f);
  EXPECT_EQ(misc_settings().browse_axis, 1);
  EXPECT_EQ(misc_settings().goto_factor, 60.0f);
  EXPECT_EQ(misc_settings().transfer_speed, 24.0f);
  // The move record is fetched once before the keys are applied on top, which is how the two
  // absent keys keep 60 and 24.
  EXPECT_EQ(misc_fetches, 1);
  EXPECT_EQ(misc_applies, 1);
  EXPECT_TRUE(logged("Imported Miscellaneous Data"));
}

TEST_F(TextConfig, AxisTitlesMatchWithoutCaseAndAnUnknownTitleStopsTheImport) {
  put_file("a.txt",
           "pan\n*Maximum Velocity: 12.5\n"
           "TILT\n*Maximum Limit: 45\n"
           "Boom\n*Maximum Limit: 1\n"
           "Track\n*Maximum Limit: 2\n");
  // Pan is stored when the Tilt title is reached, but Tilt is still pending when Boom turns out to
  // match no axis, so the result is -2 with one axis stored.
  EXPECT_EQ(import_config_file(dir.file("a.txt")), -2);
  EXPECT_TRUE(logged("Illegal String in Text config file =Boom= aborting import"));
  EXPECT_EQ(axes[1].max_velocity, 12.5f);
  EXPECT_EQ(axes[1].max_limit, 100.0f);  // absent keys keep their values
  // The section just before the illegal line is not handled, nor any after.
  EXPECT_EQ(axes[2].max_limit, 100.0f);
  EXPECT_EQ(axes[0].max_limit, 100.0f);
  EXPECT_EQ(stored, (std::vector<int>{1}));
}

// An illegal line before any section is reported and passed over, so the Pan section below it
// still imports and the result is 1, unlike an illegal line met after a valid section.
TEST_F(TextConfig, IllegalFirstLineReportsTheBadTitle) {
  put_file("a.txt", "Nonsense\n*Maximum Limit: 1\nPan\n*Maximum Limit: 3\n");
  EXPECT_EQ(import_config_file(dir.file("a.txt")), 1);
  EXPECT_TRUE(boxed("E:Invalid title -2"));
  EXPECT_EQ(axes[1].max_limit, 3.0f);
}

TEST_F(TextConfig, AxesWrittenOutImportUnchanged) {
  axes[2].max_limit = 33.0f;
  std::ostringstream out;
  ASSERT_EQ(write_axes_config(out), 1);
  EXPECT_NE(out.str().find("\n# Axis Configuration  - Tilt\nTilt\n"), std::string::npos);
  put_file("axes.txt", out.str());
  const auto before = axes;
  // Two values are spoiled after the file is written; without this an import that did nothing
  // would pass the comparison.
  axes[2].max_limit = 0.0f;
  axes[0].max_velocity = 1.0f;
  ASSERT_EQ(import_config_file(dir.file("axes.txt")), 1);
  for (int n = 0; n < 3; ++n) {
    auto a = record_bytes(axes[n]);
    auto b = record_bytes(before[n]);
    // Comparing raw bytes covers the whole record, including fields that no key line restores, and
    // names the first byte that differs.
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i], b[i]) << "axis " << n << " byte " << i;
    }
  }

  fail_fetch = true;
  std::ostringstream none;
  EXPECT_EQ(write_axes_config(none), 0);
}

TEST_F(TextConfig, KinematicsSectionSetsParametersByName) {
  put_file("k.txt", "Kinematics\n*jib length: 3.25\n*Column Lift Flag: 2\n*Nothing: 1\n*Empty:\n");
  EXPECT_EQ(import_config_file(dir.file("k.txt")), 1);
  EXPECT_DOUBLE_EQ(kine[1].value, 3.25);
  EXPECT_DOUBLE_EQ(kine[2].value, 2.0);
  // Two parameters were set, yet the model is sent once for the whole section.
  EXPECT_EQ(kine_downloads, 1);
  EXPECT_TRUE(logged("No valid Kinematic resource matching \"Nothing\" in 3"));

  // Words and numbers out of range leave the rig's geometry as it was.
  put_file("bad.txt",
           "Kinematics\n*Jib Length: 1e999\n*Jib Length: long\n"
           "*Column Lift Flag: two\n*Column Lift Flag: 99999999999\n*Column Lift Flag: nan\n");
  // 1e999 overflows a double and 99999999999 exceeds the int32 maximum of 2147483647, so both are
  // refused like the words are, and the values from the first import stay.
  EXPECT_EQ(import_config_file(dir.file("bad.txt")), 1);
  EXPECT_DOUBLE_EQ(kine[1].value, 3.25);
  EXPECT_DOUBLE_EQ(kine[2].value, 2.0);
  EXPECT_TRUE(logged("Kinematic resource \"Jib Length\" value \"long\" is not a number - not changed"));
  // What a listing prints for a parameter that is not set reads back as the
  // blank value, whatever NaN the text names.
  for (const char* blank : {"inf", "-inf", "nan(0x1)", "NAN"}) {
    SCOPED_TRACE(blank);
    // Starting each round from 1.0 shows that this round's text wrote the blank, not the one
    // before it.
    kine[1].value = 1.0;
    put_file("blank.txt", std::string("Kinematics\n*Jib Length: ") + blank + "\n");
    EXPECT_EQ(import_config_file(dir.file("blank.txt")), 1);
    // The bits are compared because a NaN never equals itself, and because a NaN with another
    // payload must not pass for the blank.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kine[1].value), kBlankBitsDouble);
  }
}

TEST_F(TextConfig, InPlaceExportKeepsOrderWritesCurrentValuesAndBacksUp) {
  const std::string original =
      "# my rig\nTilt\n*Maximum Limit: 1\n*Name: Tilt\nMiscellaneous\n*Goto Factor: 5\n*Unknown Key: 3\n";
  put_file("rig.txt", original);
  axes[2].max_limit = 80.0f;
  misc_settings().goto_factor = 90.0f;
  ASSERT_EQ(update_config_file(dir.file("rig.txt")), 1);
  const std::string now = file("rig.txt");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; it
  // also pins the empty line put after the title.
  EXPECT_EQ(now.rfind("# my rig\nTilt\n\n*Maximum Limit:", 0), 0u) << now;
  EXPECT_LT(now.find("*Maximum Limit:"), now.find("*Name:"));
  EXPECT_LT(now.find("*Name:"), now.find("\nMiscellaneous\n\n*Goto Factor:"));
  EXPECT_NE(now.find("80"), std::string::npos);
  EXPECT_NE(now.find("90"), std::string::npos);
  // A key that no table knows is dropped from the refreshed file and survives only in the backup.
  EXPECT_EQ(now.find("Unknown Key"), std::string::npos);
  const std::string old = file("rig.txt.old");
  EXPECT_EQ(old.rfind("# Back up of resource file - ", 0), 0u);
  // The backup adds one heading line, so everything after the first newline must equal the old
  // contents exactly.
  EXPECT_EQ(old.substr(old.find('\n') + 1), original);

  put_file("empty.txt", "# only a comment\n");
  EXPECT_EQ(update_config_file(dir.file("empty.txt")), 0);
  EXPECT_EQ(file("empty.txt"), "# only a comment\n");  // not emptied

  // An illegal line stops the refresh; the sections after it are not lost.
  const std::string stopped = "Pan\n*Maximum Limit: 1\nBoom\n*Maximum Limit: 2\nTilt\n*Maximum Limit: 3\n";
  put_file("stop.txt", stopped);
  EXPECT_EQ(update_config_file(dir.file("stop.txt")), -2);
  EXPECT_EQ(file("stop.txt"), stopped);
}

// Every cut and every damaged byte of a file with each kind of section:
// the import ends with one of its codes, no axis or geometry value becomes
// a non-number other than the blank, and an in-place export never writes a
// file it cut short.
TEST_F(TextConfig, DamagedFilesNeverBreakTheImport) {
  const std::string good =
      "# rig\nInternal_Camera\n*Board: 2\nExternal_Camera\n*Maximum FPS: 48\nKinematics\n*Jib Length: 3\n"
      "Miscellaneous\n*HHB Factor: 75\nPan\n*Maximum Velocity: 12.5\n*Name: Pan\nTilt\n*Maximum Limit: 45\n";
  // A failed assertion leaves only this lambda, so the loops go on to the next text. The axes and
  // parameters are not reset between calls, so a bad value stays visible until something
  // overwrites it.
  auto check = [&](const std::string& text) {
    put_file("d.txt", text);
    const int r = import_config_file(dir.file("d.txt"));
    ASSERT_TRUE(r == 1 || r == 0 || r == -2) << r;
    for (const Axisdata& a : axes) {
      for (float f : {a.max_velocity, a.max_limit, a.min_limit, a.max_acceleration}) ASSERT_TRUE(std::isfinite(f));
    }
    for (const KineParam& k : kine) {
      ASSERT_TRUE(std::isfinite(k.value) || std::bit_cast<std::uint64_t>(k.value) == kBlankBitsDouble);
    }
  };
  // The range includes both ends: 0 gives an empty file and the full length gives the undamaged
  // one.
  for (std::size_t n = 0; n <= good.size(); ++n) {
    SCOPED_TRACE(n);
    check(good.substr(0, n));
    put_file("u.txt", good.substr(0, n));
    // A refresh that stops short (an illegal line, nothing refreshed) keeps
    // the file as it stood.
    if (update_config_file(dir.file("u.txt")) != 1) {
      EXPECT_EQ(file("u.txt"), good.substr(0, n));
    }
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    // The bytes split a line, fake a key line, move the separator, embed a terminator, leave
    // ASCII, or merely misspell a word.
    for (char c : {'\n', '*', ':', '\0', '\xff', 'n'}) {
      std::string bad = good;
      bad[i] = c;
      SCOPED_TRACE(bad);
      check(bad);
    }
  }
}

// Parameters print by type: the float with five decimals, the int32 with none, both right-aligned
// to end 11 characters after the colon.
TEST_F(TextConfig, KinematicsListing) {
  std::ostringstream out;
  ASSERT_EQ(write_kinematics_listing(out), 1);
  EXPECT_EQ(out.str(),
            "Kinematics\n##    Kinematics model is Arm Rig - 3 parameters\n\n"
            "*Jib Length:    2.50000\n*Column Lift Flag:          0\n");
  // A count of 201 is too large to list: the heading still shows it, but no parameter lines follow
  // and the writer still answers 1.
  kine[0].value = 201;
  std::ostringstream big;
  ASSERT_EQ(write_kinematics_listing(big), 1);
  EXPECT_EQ(big.str(), "Kinematics\n##    Kinematics model is Arm Rig - 201 parameters\n\n");
  EXPECT_TRUE(logged("Nparams returned as 201, set to 0"));
}

TEST_F(TextConfig, SingleAxisFileRoundTrips) {
  Axisdata rec = default_axis_record(4);
  set_fixed_text(rec.name, "Roll");
  rec.zero_velocity = -3.5f;
  write_axis_text_file(rec, dir.file("roll.axs"));
  EXPECT_EQ(file("roll.axs").rfind("# Axis Configuration File - Roll\n\n", 0), 0u);
  Axisdata back{};
  // The record read comes back through this callback and not through store_axis, so axis number 4
  // need not be among the three configured ones.
  text_config_services().set_axis_work = [&](const Axisdata& a) { back = a; };
  read_axis_text_file(dir.file("roll.axs"));
  EXPECT_EQ(fixed_text(back.name), "Roll");
  EXPECT_EQ(back.zero_velocity, -3.5f);
  read_axis_text_file(dir.file("missing.axs"));
  EXPECT_TRUE(boxed("E:Could not open ascii file for export"));
}

TEST_F(TextConfig, FrameOverlayFileWritesAndReadsBack) {
  read_frameout_ini();  // missing: nothing changes
  EXPECT_EQ(frameout_settings().vertical_position, 0);
  frameout_settings().vertical_position = 40;
  write_frameout_ini();
  EXPECT_EQ(file("Frameout.ini").rfind("# Frame Overlay Resource File\n\n", 0), 0u);
  // Zeroing the value first means the 40 read back can come only from the file.
  frameout_settings().vertical_position = 0;
  read_frameout_ini();
  EXPECT_EQ(frameout_settings().vertical_position, 40);
  write_timecoder_ini();
  EXPECT_EQ(file("Timecoder.ini").rfind("# Timecode Read/Write/Burnin Resource File\n\n", 0), 0u);
}

TEST_F(TextConfig, AxisExportAppendsToTheChosenFile) {
  EXPECT_EQ(export_axis_section(1), 0);
  EXPECT_TRUE(boxed("E:No output file selected. Select file through 'Export To' option"));
  // The callback holds this string by reference, so changing it later redirects the next export.
  std::string chosen = dir.file("export.txt").string();
  text_config_services().choose_export_to = [&] { return chosen; };
  put_file("export.txt", "# earlier\n");
  EXPECT_EQ(export_axis_section(1), 1);
  EXPECT_EQ(export_axis_section(2), 1);
  const std::string out = file("export.txt");
  EXPECT_EQ(out.rfind("# earlier\n\n# Axis Configuration  - Pan\nPan\n", 0), 0u);
  EXPECT_NE(out.find("\n# Axis Configuration  - Tilt\nTilt\n"), std::string::npos);
  chosen = (dir.path() / "no-such-folder" / "x.txt").string();
  // The folder does not exist, so the file cannot be opened; the export reports that it falls back
  // to standard output and still answers 1.
  EXPECT_EQ(export_axis_section(0), 1);
  EXPECT_TRUE(boxed("writing to standard output file"));
}

TEST_F(TextConfig, HeaderCommentIsReadOnlyWhenThere) {
  std::istringstream in("# first\nPan\n");
  std::string line;
  EXPECT_TRUE(read_header_comment(in, line));
  EXPECT_EQ(line, "# first");
  // The refused line has to be given back whole, or the title search that follows would miss it.
  EXPECT_FALSE(read_header_comment(in, line));
  std::getline(in, line);
  EXPECT_EQ(line, "Pan");  // position restored
}

}  // namespace
}  // namespace tavix::storage
