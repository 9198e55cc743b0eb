/*
 * Exercises the settings data bases against real files in a test folder. Each test starts from a
 * complete fresh set made by write_fresh_settings, then reads, cuts, patches or rewrites files and
 * compares bytes, records and logged lines. The vtrs, serial, cgi and hand-held box file calls
 * pass their values through the shared settings_state, while the image readers and slot calls fill
 * buffers the test supplies. A test that needs proof from disk therefore resets the state and sets
 * config_dir again before it reads.
 */
#include "operator/storage/dbf_files.h"

#include <climits>
#include <functional>

#include "operator/storage/dbf_config.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"

namespace tavix::storage {
namespace {

class FreshSet : public test::DbfFixture {
 protected:
  // An override replaces the base set-up, so the base part is called by hand, before any file is
  // written. write_fresh_settings returns an empty text on success, otherwise the name of a file
  // it could not write; the fatal assertion then keeps the test body from running on a partial
  // set.
  void SetUp() override {
    DbfFixture::SetUp();
    ASSERT_EQ(write_fresh_settings(dir.path()), "");
  }
};

// The sizes follow two layouts. Axis, carts and lens files give the header a whole slot of record
// size, so 636 * 9 is one header slot and eight axis records. In vtrs, serial, cgi and KINE files
// the records follow the header directly, as in 67 + 24 * 160 for serial.dbf.
TEST_F(FreshSet, EveryDataBaseHasItsHeaderAndSize) {
  struct Expect {
    DbfId id;
    std::size_t size;
  };
  const Expect expects[] = {
      {DbfId::Config, kConfigFileSize},     {DbfId::Axis, 636 * 9},
      {DbfId::Carts, 868 * 25},             {DbfId::Lens, 4240 * 3},
      {DbfId::Vtrs, 65 + 120},              {DbfId::Serial, 67 + 24 * 160},
      {DbfId::Cgi, 64 + 2517},              {DbfId::Kine, 71 + 1160},
      {DbfId::Hhb, kHhbFileSize},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(dbf_spec(e.id).file_name);
    std::string bytes = file(dbf_spec(e.id).file_name);
    EXPECT_EQ(bytes.size(), e.size);
    std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(check_dbf_header(e.id, image).state, HeaderState::Valid);
  }
  // The title of the hand-held box file runs straight into the version key.
  EXPECT_EQ(file("HHB.DBF").substr(40, 13), std::string("BOX FILE VERS"));
}

// Reading a file and writing back what was read must change no byte. This also covers bytes that
// no named field describes, since a record type that dropped or reordered some of them would show
// up here.
TEST_F(FreshSet, EachDataBaseRoundTripsByteForByte) {
  const std::filesystem::path folder = dir.path();
  // Builds the check for one slotted file. The inner lambda copies folder and id because it is
  // stored in a std::function and runs after this call has returned, when a reference to the
  // parameter id would dangle.
  auto slot_round_trip = [folder](DbfId id) {
    return [folder, id] {
      std::vector<std::uint8_t> rec(dbf_slot_size(id));
      // The count is taken from the file's size, so the loop covers the records present and no
      // read runs into the end of the file.
      const int count = dbf_record_count(id, std::filesystem::file_size(dbf_path(folder, id)));
      for (int n = 0; n < count; ++n) {
        if (read_dbf_slot(dbf_path(folder, id), id, n, rec) != SlotResult::Ok) return false;
        if (write_dbf_slot(dbf_path(folder, id), id, n, rec) != SlotResult::Ok) return false;
      }
      return true;
    };
  };
  struct Case {
    const char* file;
    std::function<bool()> read_write;
  };
  const Case cases[] = {
      {"config.dbf",
       [] {
         return config_dbf_io(kAllConfigSections, kConfigRead) == 1 &&
                config_dbf_io(kAllConfigSections, kConfigWrite) == 1;
       }},
      {"vtrs.dbf", [] { return read_vtrs_dbf() == 1 && write_vtrs_dbf() == 1; }},
      {"serial.dbf",
       [] {
         // Each record is written straight after its read. As a write replaces the whole file,
         // this also shows that the other 23 records are carried over unchanged.
         for (int n = 0; n < kSerialRecordCount; ++n) {
           if (!read_serial_dbf(n) || !write_serial_dbf(n)) return false;
         }
         return true;
       }},
      {"cgi.dbf", [] { return read_cgi_dbf() && write_cgi_dbf() == 1; }},
      {"KINE.DBF",
       [folder] {
         Rigdata r;
         return read_kine_dbf(folder, r) && write_kine_dbf(folder, r) == 1;
       }},
      {"HHB.DBF", [] { return hhb_dbf_io(kHhbRead) == 1 && hhb_dbf_io(kHhbWrite) == 1; }},
      {"axis.dbf", slot_round_trip(DbfId::Axis)},
      {"carts.dbf", slot_round_trip(DbfId::Carts)},
      {"lens.dbf", slot_round_trip(DbfId::Lens)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Taken before the cycle runs, because the write replaces the file on disk.
    const std::string before = file(c.file);
    ASSERT_TRUE(c.read_write());
    EXPECT_EQ(file(c.file), before);
  }
}

TEST_F(FreshSet, ValuesComeBackThroughTheModuleRecords) {
  settings_state().vtr = {5, 2, 6, 80, 40};
  ASSERT_EQ(write_vtrs_dbf(), 1);
  settings_state().serial[3].mode = 2;
  settings_state().serial[3].ip_address = 0x0100007F;
  ASSERT_TRUE(write_serial_dbf(3));
  settings_state().cgi.set_f32(CGIdata::kExportScale, 3.5f);
  ASSERT_EQ(write_cgi_dbf(), 1);
  settings_state().hhb.current = 6;
  // A negative value in the last stick column used here shows that the sign survives storage.
  settings_state().hhb.force_sticks[7][15] = -4;
  set_fixed_text(settings_state().hhb.names[2], "Grip crew");
  ASSERT_EQ(hhb_dbf_io(kHhbWrite), 1);

  // Wipes the records in memory, so the values checked below can only have come from the files.
  // The reset covers config_dir too, so the folder is set again before the first read.
  reset_settings_state();
  settings_state().config_dir = dir.path();
  ASSERT_EQ(read_vtrs_dbf(), 1);
  EXPECT_EQ(settings_state().vtr[3], 80);
  ASSERT_TRUE(read_serial_dbf(3));
  EXPECT_EQ(settings_state().serial[3].mode, 2);
  EXPECT_EQ(settings_state().serial[3].ip_address, 0x0100007Fu);
  ASSERT_TRUE(read_cgi_dbf());
  EXPECT_EQ(settings_state().cgi.f32(CGIdata::kExportScale), 3.5f);
  ASSERT_EQ(hhb_dbf_io(kHhbRead), 1);
  EXPECT_EQ(settings_state().hhb.current, 6);
  EXPECT_EQ(settings_state().hhb.force_sticks[7][15], -4);
  EXPECT_EQ(fixed_text(settings_state().hhb.names[2]), "Grip crew");
}

// Creating the file overrides only the line settings. The baud of 9600 set here must come back as
// 38400, while function, which is not one of those defaults, must keep its 5.
TEST_F(FreshSet, NewSerialFileGivesEveryRecordTheLineDefaults) {
  settings_state().serial[5].baud = 9600;
  settings_state().serial[5].function = 5;
  ASSERT_EQ(create_serial_dbf(), 1);
  reset_settings_state();
  settings_state().config_dir = dir.path();
  ASSERT_TRUE(read_serial_dbf(5));
  const Serialdata& s = settings_state().serial[5];
  EXPECT_EQ(s.function, 5);
  EXPECT_EQ(s.baud, 38400);
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.stop_bits, 1);
  EXPECT_EQ(s.word_7, 1);
  // The version text follows the 48-byte title and the 9-byte key, so it starts at offset 57.
  EXPECT_EQ(file("serial.dbf").substr(48 + 9, 5), "4.0  ");
}

// Feeds each reader every length from nothing to the whole file. Each lambda first puts a marker
// in its output that the fresh file does not hold, then checks that the marker is gone exactly
// when the reader reports success. A reader that filled part of the output and then refused the
// record would be caught if it touched the marked field.
TEST_F(FreshSet, TruncationSweepOfTheSmallFilesTakesNothingUntilWhole) {
  auto image_of = [this](const char* name) {
    std::string b = file(name);
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  struct Case {
    const char* file;
    std::size_t whole;                                    // shortest length taken
    std::function<bool(std::span<const std::uint8_t>)> take;
    std::size_t also = 0;                                 // a shorter length also taken
  };
  const Case cases[] = {
      {"vtrs.dbf", 185,
       [](std::span<const std::uint8_t> img) {
         std::array<std::int16_t, 5> v{-1, -1, -1, -1, -1};
         bool ok = take_vtrs_image(img, v);
         EXPECT_EQ(ok, v[0] != -1);
         return ok;
       }},
      // A rig record is whole, or exactly a version-4 record (400 bytes short).
      {"KINE.DBF", 71 + 1160,
       [](std::span<const std::uint8_t> img) {
         Rigdata r;
         r.words.fill(0xAAAAAAAA);
         bool ok = take_kine_image(img, r);
         EXPECT_EQ(ok, r.words[0] != 0xAAAAAAAA);
         return ok;
       },
       71 + 760},
      {"cgi.dbf", 64 + 2517,
       [](std::span<const std::uint8_t> img) {
         CGIdata c;
         c.bytes.fill(0xAA);
         bool ok = take_cgi_image(img, c);
         EXPECT_EQ(ok, c.bytes[0] != 0xAA);
         return ok;
       }},
      {"serial.dbf", 67 + 24 * 160,
       [](std::span<const std::uint8_t> img) {
         Serialdata s;
         s.function = 77;
         // Record 23 is the last one. It starts at 67 + 23 * 160 = 3747 and ends at 3907, the size
         // of the file, so here the shortest accepted length is the complete file.
         bool ok = take_serial_record(img, 23, s);
         EXPECT_EQ(ok, s.function != 77);
         return ok;
       }},
      {"HHB.DBF", kHhbOlderFileSize,
       [](std::span<const std::uint8_t> img) {
         HhbProfiles p;
         p.current = 5;
         HhbDecode d = decode_hhb_image(img, p);
         // Both results count as taken: from the older size on, a file is readable even when its
         // names are not all there.
         bool ok = d == HhbDecode::Ok || d == HhbDecode::OkWithoutNames;
         EXPECT_EQ(ok, p.current != 5);
         return ok;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> good = image_of(c.file);
    for (std::size_t n = 0; n <= good.size(); ++n) {
      // For KINE.DBF the accepted lengths have a gap: 831 (71 + 760) is taken, 832 to 1230 are
      // refused, and 1231 is taken again. In the other cases acceptance starts at one length and
      // holds from there on.
      ASSERT_EQ(c.take(std::span<const std::uint8_t>(good.data(), n)), n >= c.whole || (c.also != 0 && n == c.also))
          << "length " << n;
    }
  }
}

// Damages one byte at a time and expects refusal only inside the half-open range from refused_from
// to refused_to. For vtrs.dbf that is the nine key bytes, 46 to 54. For KINE.DBF it is the five
// version characters, 61 to 65. An equal pair means that no single damaged byte refuses the file.
TEST_F(FreshSet, PatchingTheVersionKeyRefusesTheFileButTheTitleDoesNot) {
  struct Case {
    const char* file;
    std::size_t refused_from, refused_to;  // header bytes whose damage refuses the file
    std::function<bool(std::span<const std::uint8_t>)> take;
  };
  const std::size_t kine_title = dbf_spec(DbfId::Kine).title_width;
  const Case cases[] = {
      {"vtrs.dbf", dbf_spec(DbfId::Vtrs).title_width, dbf_spec(DbfId::Vtrs).title_width + 9,
       [](std::span<const std::uint8_t> img) {
         std::array<std::int16_t, 5> v{};
         return take_vtrs_image(img, v);
       }},
      {"serial.dbf", dbf_spec(DbfId::Serial).title_width, dbf_spec(DbfId::Serial).title_width + 9,
       [](std::span<const std::uint8_t> img) {
         Serialdata r;
         return take_serial_record(img, 23, r);
       }},
      {"cgi.dbf", dbf_spec(DbfId::Cgi).title_width, dbf_spec(DbfId::Cgi).title_width + 9,
       [](std::span<const std::uint8_t> img) {
         CGIdata r;
         return take_cgi_image(img, r);
       }},
      // The rig record's reader skips title and key and reads the version's
      // five characters.
      {"KINE.DBF", kine_title + 9, kine_title + 9 + 5,
       [](std::span<const std::uint8_t> img) {
         Rigdata r;
         return take_kine_image(img, r);
       }},
      // The hand-held box file's header is skipped unread.
      {"HHB.DBF", 0, 0,
       [](std::span<const std::uint8_t> img) {
         HhbProfiles p;
         const HhbDecode d = decode_hhb_image(img, p);
         // Damage may reach the stored selection or a name's closing NUL, so the decoder has to
         // deliver a usable profile index and terminated names whatever the bytes say.
         EXPECT_TRUE(p.current >= 0 && p.current < HhbProfiles::kProfiles);
         for (const auto& name : p.names) EXPECT_EQ(name.back(), '\0');
         return d == HhbDecode::Ok;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string b = file(c.file);
    std::vector<std::uint8_t> patched(b.begin(), b.end());
    for (std::size_t i = 0; i < patched.size(); ++i) {
      // Flipping with a nonzero mask changes the byte whatever its value, and the same flip after
      // the check restores it, so damage never adds up over the loop.
      patched[i] ^= 0x5A;
      // Version, end mark and record bytes only change what is read.
      ASSERT_EQ(c.take(patched), i < c.refused_from || i >= c.refused_to) << "byte " << i;
      patched[i] ^= 0x5A;
    }
  }
}

TEST_F(FreshSet, TruncatedFilesAreReportedAndLeftAlone) {
  const std::string vtrs = file("vtrs.dbf");
  // 100 bytes leave 35 after the 65-byte header, which is the count the log line must give against
  // the 120 expected.
  put_file("vtrs.dbf", vtrs.substr(0, 100));
  // A value in memory that differs from the file shows that the failed read left the record alone.
  settings_state().vtr[0] = 42;
  EXPECT_EQ(read_vtrs_dbf(), 0);
  EXPECT_TRUE(logged("Failed to read in vtrdata, read in 35 s/b 120"));
  EXPECT_TRUE(logged("Error reading data from VTR file"));
  EXPECT_EQ(settings_state().vtr[0], 42);
  EXPECT_EQ(file("vtrs.dbf"), vtrs.substr(0, 100));

  put_file("cgi.dbf", file("cgi.dbf").substr(0, 1000));
  EXPECT_TRUE(read_cgi_dbf());  // the file opened; the record was not taken
  EXPECT_TRUE(logged("CGI data read error, end of file ?"));
  EXPECT_TRUE(read_serial_dbf(23));
  // Record 23 would start at offset 3747, so it lies wholly beyond the cut. The read above, on the
  // uncut file, shows that the index itself is good.
  put_file("serial.dbf", file("serial.dbf").substr(0, 3000));
  EXPECT_TRUE(read_serial_dbf(23));
  EXPECT_TRUE(logged("Serial data read error, end of file ?"));
  settings_state().serial[0].function = 99;
  EXPECT_TRUE(read_serial_dbf(24));  // no such record: reported, nothing taken
  EXPECT_EQ(settings_state().serial[0].function, 99);
}

// The older layout ends before the user names. Reading it must succeed, supply default names and
// still hand the profiles to the selection hook. A file cut shorter than that is refused.
TEST_F(FreshSet, HandHeldBoxFileOfTheOlderLayoutKeepsDefaultNames) {
  put_file("HHB.DBF", file("HHB.DBF").substr(0, kHhbOlderFileSize));
  ASSERT_EQ(kHhbOlderFileSize, 14632u);
  // The fresh file selects profile 0, so -1 tells a hook that never ran from one that received the
  // stored selection.
  int selected = -1;
  settings_state().select_hhb_user = [&](HhbProfiles& p) { selected = p.current; };
  ASSERT_EQ(hhb_dbf_io(kHhbRead), 1);
  EXPECT_EQ(fixed_text(settings_state().hhb.user_names[0]), "Default");
  EXPECT_EQ(fixed_text(settings_state().hhb.user_names[7]), "User 7");
  EXPECT_EQ(selected, 0);

  const std::string cut = file("HHB.DBF").substr(0, 9000);
  put_file("HHB.DBF", cut);
  settings_state().hhb.current = 4;
  EXPECT_EQ(hhb_dbf_io(kHhbRead), 0);
  EXPECT_TRUE(logged("HHB.dbf. File error, End of File ?"));
  EXPECT_EQ(settings_state().hhb.current, 4);
}

// Two sets of names are involved: names holds the text as stored, and user_names the text to show.
// An empty stored name gets its default only in user_names, so writing the profiles back does not
// turn "User 3" into a stored name.
TEST_F(FreshSet, HandHeldBoxNamesOfEmptySlotsKeepTheirDefaults) {
  // Slot 0 is never a stored name; slot 2 is named, the rest are empty.
  HhbProfiles stored;
  set_fixed_text(stored.names[0], "Ignored");
  set_fixed_text(stored.names[2], "Grip crew");
  std::vector<std::uint8_t> image = hhb_image(stored);
  // Another tool's title: the header is skipped unread.
  for (int i = 0; i < 10; ++i) image[static_cast<std::size_t>(i)] = 'Z';
  put_file("HHB.DBF", std::string(image.begin(), image.end()));
  ASSERT_EQ(hhb_dbf_io(kHhbRead), 1);
  const HhbProfiles& p = settings_state().hhb;
  EXPECT_EQ(fixed_text(p.user_names[0]), "Default");
  EXPECT_EQ(fixed_text(p.user_names[1]), "User 1");
  EXPECT_EQ(fixed_text(p.user_names[2]), "Grip crew");
  EXPECT_EQ(fixed_text(p.user_names[3]), "User 3");
  // Writing keeps the stored names as they were.
  ASSERT_EQ(hhb_dbf_io(kHhbWrite), 1);
  ASSERT_EQ(hhb_dbf_io(kHhbRead), 1);
  EXPECT_EQ(fixed_text(settings_state().hhb.names[3]), "");
  EXPECT_EQ(fixed_text(settings_state().hhb.user_names[3]), "User 3");
}

TEST_F(FreshSet, KinematicsFileOfAnotherVersionYieldsNoRecord) {
  std::string bytes = file("KINE.DBF");
  bytes.replace(52 + 9, 5, "4.0  ");
  put_file("KINE.DBF", bytes);
  Rigdata r;
  // The 7 is a marker: it must survive, because a record of another version may not reach the
  // caller's copy.
  r.set_i32(rig::kModel, 7);
  EXPECT_FALSE(read_kine_dbf(dir.path(), r));
  EXPECT_EQ(r.model(), 7);
  EXPECT_TRUE(logged("Rigdat version comes in as 4.0  , but it should be 5.0   -not used"));
}

// Only two record lengths are taken, 1160 and 760 bytes. The short one still logs its read count,
// so a logged line does not by itself mean that the read failed.
TEST_F(FreshSet, KinematicsRecordIsWholeOrOfVersionFourElseTheReadFails) {
  const std::string whole = file("KINE.DBF");
  struct Case {
    std::size_t record_bytes;
    bool taken;
    const char* line;  // logged, or null
  };
  const Case cases[] = {
      {1160, true, nullptr},
      {760, true, "Rigdat reads failed 0, read in 760 not 1160"},
      {900, false, "Rigdat reads failed 0, read in 900 not 1160"},
      {1159, false, "Rigdat reads failed 0, read in 1159 not 1160"},
      {0, false, "Rigdat reads failed 0, read in 0 not 1160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record_bytes);
    // Drops the lines logged so far, so that each case is judged by its own messages. The whole
    // record must log no read failure at all.
    sink.lines.clear();
    put_file("KINE.DBF", whole.substr(0, 71 + c.record_bytes));
    Rigdata r;
    r.set_i32(rig::kModel, 7);
    EXPECT_EQ(read_kine_dbf(dir.path(), r), c.taken);
    EXPECT_EQ(r.model() != 7, c.taken);
    EXPECT_EQ(logged(c.line != nullptr ? c.line : "Rigdat reads failed"), c.line != nullptr);
  }
}

TEST_F(FreshSet, KinematicsReadClearsTheModelsRunTimeFieldsAndTidiesOldModelFiles) {
  Rigdata r;
  r.words.fill(0x3F800000);  // 1.0f everywhere
  ASSERT_EQ(write_kine_dbf(dir.path(), r), 1);
  // Both names begin like the rig file's. The first must be deleted, while the second must stay
  // because it contains ".dbf".
  put_file("Kine.arm", "old model parameters");
  put_file("kine.dbf.bak", "kept: holds .dbf");
  settings_state().ombel = true;
  Rigdata back;
  ASSERT_TRUE(read_kine_dbf(dir.path(), back));
  for (std::size_t i = 0; i < Rigdata::kFieldCount; ++i) {
    // Words 116 to 123 and those from 283 on belong to the models at run time and must read as
    // zero. The rest must still hold 1.0f, which shows that the clearing does not spill over its
    // bounds.
    bool cleared = (i >= 116 && i <= 123) || i >= 283;
    ASSERT_EQ(back.words[i], cleared ? 0u : 0x3F800000u) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("Kine.arm")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("kine.dbf.bak")));
  EXPECT_TRUE(logged("Delete un-needed file"));
}

// A new file takes the old one's place by a rename. With renames made to fail, each writer must
// report failure in its own form (0, false or WriteFailed) and the old bytes must remain.
TEST_F(FreshSet, FailedReplacementKeepsEveryOldFile) {
  const std::string vtrs = file("vtrs.dbf");
  const std::string serial = file("serial.dbf");
  const std::string hhb = file("HHB.DBF");
  const std::string axis = file("axis.dbf");
  fail_renames();
  // The records are changed first, so a write that got through in spite of the failure would alter
  // the files and be noticed.
  settings_state().vtr[0] = 9;
  settings_state().serial[0].mode = 1;
  settings_state().hhb.current = 3;
  EXPECT_EQ(write_vtrs_dbf(), 0);
  EXPECT_FALSE(write_serial_dbf(0));
  EXPECT_EQ(hhb_dbf_io(kHhbWrite), 0);
  auto rec = record_bytes(default_axis_record(2));
  EXPECT_EQ(write_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, 2, rec), SlotResult::WriteFailed);
  EXPECT_EQ(file("vtrs.dbf"), vtrs);
  EXPECT_EQ(file("serial.dbf"), serial);
  EXPECT_EQ(file("HHB.DBF"), hhb);
  EXPECT_EQ(file("axis.dbf"), axis);
  EXPECT_EQ(write_fresh_settings(dir.path()), "config.dbf");
  // Nine files are the nine data bases, so the failed writes left no temporary files behind.
  EXPECT_EQ(file_count(), 9u);
}

TEST_F(FreshSet, SlotReadsCheckHeaderIndexAndLength) {
  LensSlot lens;
  ASSERT_EQ(read_lens_slot(dir.file("lens.dbf"), 1, lens), SlotResult::Ok);
  EXPECT_EQ(fixed_text(lens.lens.lens_name), "Lens 1");
  EXPECT_EQ(fixed_text(lens.axes[1].name), "Zoom");
  EXPECT_EQ(read_lens_slot(dir.file("lens.dbf"), 0, lens), SlotResult::Ok);  // the job's lens
  EXPECT_EQ(read_lens_slot(dir.file("lens.dbf"), -1, lens), SlotResult::BadIndex);
  EXPECT_EQ(read_lens_slot(dir.file("lens.dbf"), 2, lens), SlotResult::Short);

  std::vector<std::uint8_t> rec(Axisdata::kSize);
  // The axis file has nine slots of 636 bytes, the first for the header. Record 7 therefore ends
  // exactly at the end of the file, and record 8 would start there.
  EXPECT_EQ(read_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, 7, rec), SlotResult::Ok);
  EXPECT_EQ(read_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, 8, rec), SlotResult::Short);
  EXPECT_EQ(read_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, -1, rec), SlotResult::BadIndex);
  // The carts title is one byte wider than the axis title, so the version key is not where an axis
  // file has it.
  EXPECT_EQ(read_dbf_slot(dir.file("carts.dbf"), DbfId::Axis, 0, rec), SlotResult::BadHeader);
  EXPECT_EQ(read_dbf_slot(dir.file("missing.dbf"), DbfId::Axis, 0, rec), SlotResult::OpenFailed);
  // The offset for this index is far beyond 32 bits. It has to be worked out without wrapping
  // round, or the read could land inside the file.
  EXPECT_EQ(read_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, INT_MAX, rec), SlotResult::Short);

  // A lens file cut anywhere before the end of slot 1 gives nothing.
  const std::string whole = file("lens.dbf");
  // The cuts fall at nothing, inside the title, right after the header, at the end of the first
  // slot, partway through the next slot, one byte short, and nowhere.
  for (std::size_t n : {std::size_t{0}, std::size_t{40}, dbf_header_size(DbfId::Lens), kLensSlotSize,
                        kLensSlotSize + Lensdata::kSize, whole.size() - 1, whole.size()}) {
    SCOPED_TRACE(n);
    put_file("lens.dbf", whole.substr(0, n));
    LensSlot cut;
    // The marker -7 must remain after each refused read; the complete file gives lens number 1.
    cut.lens.lens_number = -7;
    const SlotResult r = read_lens_slot(dir.file("lens.dbf"), 1, cut);
    EXPECT_EQ(r == SlotResult::Ok, n == whole.size());
    EXPECT_EQ(cut.lens.lens_number, r == SlotResult::Ok ? 1 : -7);
  }
}

TEST_F(FreshSet, SlotWritesFarPastTheEndAreRefusedAndLeaveTheFile) {
  const std::string axis = file("axis.dbf");
  std::vector<std::uint8_t> rec(Axisdata::kSize, 0x11);
  // Record n starts at (n + 1) * 636, because the header takes the first slot. Index too_far thus
  // starts beyond the size limit, while too_far - 2 ends at too_far * 636, which still fits.
  const int too_far = static_cast<int>(kMaxSettingsFileBytes / Axisdata::kSize);
  for (int n : {too_far, INT_MAX}) {
    SCOPED_TRACE(n);
    // A read with such an index answers Short, but a write must refuse it as BadIndex, since
    // writing past the end otherwise extends the file.
    EXPECT_EQ(write_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, n, rec), SlotResult::BadIndex);
    EXPECT_EQ(file("axis.dbf"), axis);
  }
  // The last record a readable file can hold is still written and read back.
  ASSERT_EQ(write_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, too_far - 2, rec), SlotResult::Ok);
  std::vector<std::uint8_t> back(Axisdata::kSize);
  ASSERT_EQ(read_dbf_slot(dir.file("axis.dbf"), DbfId::Axis, too_far - 2, back), SlotResult::Ok);
  EXPECT_EQ(back, rec);
}

}  // namespace
}  // namespace tavix::storage
