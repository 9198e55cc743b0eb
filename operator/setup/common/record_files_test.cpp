// The axis and cart files record by record: sanitising on read, reads that
// fail leave the caller's record alone, writes in place that never grow a
// file, the cart names, and the start-up's cart load.

#include "operator/setup/common/record_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "operator/link/engine_setup.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"
#include "testing/corruption_sweep.h"

namespace tavix::setup {
namespace {

// Gives each test fresh settings and a reset engine state. poke and peek work on the raw file, so
// a test can plant values the writers would not be asked to write and can see stored bytes without
// the readers' corrections.
class RecordFiles : public storage::test::DbfFixture {
 protected:
  void SetUp() override {
    DbfFixture::SetUp();
    // The start-up load stores carts in engine state shared by the whole process, so it is reset
    // before and after each test.
    link::reset_engine_setup_state();
    ASSERT_EQ(storage::write_fresh_settings(dir.path()), "");
  }
  void TearDown() override {
    link::reset_engine_setup_state();
    DbfFixture::TearDown();
  }
  // Puts `r` as record n straight into the file's bytes.
  template <class R>
  void poke(const std::string& name, int n, const R& r) {
    std::string bytes = file(name);
    const auto b = record_bytes(r);
    // The header takes up one record's size, so record n starts at (n + 1) x R::kSize.
    const std::size_t at = (static_cast<std::size_t>(n) + 1) * R::kSize;
    // Poking must not extend the file, as many tests depend on its exact length.
    ASSERT_LE(at + R::kSize, bytes.size());
    bytes.replace(at, R::kSize, reinterpret_cast<const char*>(b.data()), b.size());
    put_file(name, bytes);
  }
  template <class R>
  R peek(const std::string& name, int n) {
    const std::string bytes = file(name);
    R r{};
    const std::size_t at = (static_cast<std::size_t>(n) + 1) * R::kSize;
    EXPECT_TRUE(decode_record(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, R::kSize), r));
    return r;
  }
  static Axisdata marker_axis() {
    // The unusual velocity serves two ends: after a failed read it shows the record was left
    // alone, and after a write it shows the record arrived.
    Axisdata a = storage::default_axis_record(4);
    a.max_velocity = 1234.5f;
    return a;
  }
};

TEST_F(RecordFiles, AxisReadSanitisesWhatTheFileHolds) {
  Axisdata r = storage::default_axis_record(7);
  r.axis_number = 7;
  // The values planted here must not come back: a trip limit of 100 is read as 250, a backlash
  // offset of -1 as 0.7, and the pwm type, coefficient 5 and the curve word as 0.
  r.trip_limit = 100;
  r.pwm_type = 1;
  r.backlash_offset = -1.0f;
  r.coeffdata[5] = 9.0f;
  r.lookup_curve_ptr = 0xdeadbeef;
  poke("axis.dbf", 7, r);
  Axisdata out{};
  ASSERT_EQ(read_axis_dbf(&out, 7), 1);
  EXPECT_EQ(out.pwm_type, 0);
  EXPECT_EQ(out.trip_limit, 250);
  EXPECT_EQ(out.current_limit, 200.0f);
  EXPECT_EQ(out.temp_limit, 150.0f);
  EXPECT_FLOAT_EQ(out.backlash_offset, 0.7f);
  EXPECT_EQ(out.coeffdata[5], 0.0f);
  EXPECT_EQ(out.lookup_curve_ptr, 0u);
}

TEST_F(RecordFiles, FailedAxisReadsLeaveTheRecordAndSayWhy) {
  const std::string good = file("axis.dbf");
  // One block is the header, so held is the record count and also the first number past the end.
  const int held = static_cast<int>(good.size() / Axisdata::kSize) - 1;
  struct Case {
    const char* what;
    std::string bytes;  // the file's content; empty text: no file at all
    int n;
    const char* box;
  };
  // Each of these files can be opened, so each case expects the read message. Cutting 10 bytes
  // leaves the last record, held - 1, incomplete.
  const Case cases[] = {
      {"past the end", good, held, "Could not read axis"},
      {"cut inside the record", good.substr(0, good.size() - 10), held - 1, "Could not read axis"},
      {"a foreign file", std::string(good.size(), 'x'), 1, "Could not read axis"},
      {"an empty file", std::string(), 0, "Could not read axis"},
      {"a negative number", good, -1, "Could not read axis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_file("axis.dbf", c.bytes);
    // Every case expects the same text, so an earlier box must not satisfy a later check.
    boxes.clear();
    Axisdata out = marker_axis();
    EXPECT_EQ(read_axis_dbf(&out, c.n), 0);
    EXPECT_EQ(out.max_velocity, 1234.5f);
    EXPECT_TRUE(boxed(c.box));
    // A failed read must not repair, extend or replace the file.
    EXPECT_EQ(file("axis.dbf"), c.bytes);
  }
  std::filesystem::remove(dir.file("axis.dbf"));
  Axisdata out = marker_axis();
  EXPECT_EQ(read_axis_dbf(&out, 0), 0);
  EXPECT_EQ(out.max_velocity, 1234.5f);
  // A missing file gives an information box, marked I:, where the cases above give the read error.
  EXPECT_TRUE(boxed("I:Could not open file "));
}

TEST_F(RecordFiles, AxisWriteChangesOnlyItsRecordAndNeverGrowsTheFile) {
  const std::string before = file("axis.dbf");
  const Axisdata r = marker_axis();
  ASSERT_EQ(write_axis_dbf(&r, 3), 1);
  const std::string after = file("axis.dbf");
  ASSERT_EQ(after.size(), before.size());
  // Record 3 starts after the header and records 0 to 2, four blocks in. The bytes before and
  // after it are compared separately.
  const std::size_t at = 4 * Axisdata::kSize;
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + Axisdata::kSize), before.substr(at + Axisdata::kSize));
  EXPECT_EQ(peek<Axisdata>("axis.dbf", 3).max_velocity, 1234.5f);

  const int held = static_cast<int>(after.size() / Axisdata::kSize) - 1;
  // held is the first free number, the one place where an append would leave no gap, and it is
  // still refused.
  EXPECT_EQ(write_axis_dbf(&r, held), 0);
  EXPECT_TRUE(boxed("E:Could not write axis"));
  EXPECT_EQ(file("axis.dbf"), after);
}

TEST_F(RecordFiles, CartReadsTakeTheBuiltInNamesUpTo15) {
  Cartdata c = storage::default_cart_record(3);
  std::strcpy(c.name.data(), "Foo");
  poke("carts.dbf", 3, c);
  Cartdata c20 = storage::default_cart_record(20);
  std::strcpy(c20.name.data(), "Spare");
  poke("carts.dbf", 20, c20);
  Cartdata out{};
  ASSERT_EQ(read_cart_dbf(&out, 3, true), 1);
  // Number 3 has a built-in name, which replaces the "Foo" stored in the file.
  EXPECT_EQ(fixed_text(out.name), "X Target");
  ASSERT_EQ(read_cart_dbf(&out, 20, true), 1);
  // Number 20 is past the built-in names, so the stored name comes through.
  EXPECT_EQ(fixed_text(out.name), "Spare");
}

TEST_F(RecordFiles, ACartFileOfTenRecordsReadsTheRestShort) {
  const std::string full = file("carts.dbf");
  // Eleven blocks are the header and carts 0 to 9.
  put_file("carts.dbf", full.substr(0, 11 * Cartdata::kSize));
  Cartdata out{};
  EXPECT_EQ(read_cart_dbf(&out, 9, true), 1);
  for (int n = 10; n < kCartCount; ++n) {
    boxes.clear();
    // Set again for each cart, so that a failed read which wrote to the record would show.
    out.max_limit = 77.0f;
    EXPECT_EQ(read_cart_dbf(&out, n, true), 0) << n;
    EXPECT_EQ(out.max_limit, 77.0f);
    EXPECT_TRUE(boxed("E:Could not read cart")) << n;
  }
  // Without reporting, nothing is shown.
  boxes.clear();
  EXPECT_EQ(read_cart_dbf(&out, 12, false), 0);
  EXPECT_TRUE(boxes.empty());
  // A write past the end is refused and the file stays as it was.
  const Cartdata c = storage::default_cart_record(12);
  // Cart 12 lies beyond the ten records held; the size check confirms that it was not added.
  EXPECT_EQ(write_cart_dbf(&c, 12), 0);
  EXPECT_EQ(file("carts.dbf").size(), 11 * Cartdata::kSize);
}

TEST_F(RecordFiles, StartUpRebuildsMissingCartsAndStoresEngineForm) {
  const std::string full = file("carts.dbf");
  Cartdata tilt = storage::default_cart_record(7);
  // 90 degrees is easy to recognise in the engine, where it becomes pi / 2, about 1.5708.
  tilt.max_limit = 90.0f;
  poke("carts.dbf", 7, tilt);
  // Cutting after cart 9 keeps the changed cart 7 and makes carts 10 to 23 missing.
  put_file("carts.dbf", file("carts.dbf").substr(0, 11 * Cartdata::kSize));
  std::array<Cartdata, kCartCount> carts{};
  load_carts_at_startup(carts);
  // The header and all 24 carts: fourteen were appended, each at the end the one before had left.
  EXPECT_EQ(file("carts.dbf").size(), 25 * Cartdata::kSize);
  EXPECT_TRUE(logged("Reading in cart 10 failed"));
  EXPECT_FALSE(logged("Reading in cart 9 failed"));
  EXPECT_EQ(carts[12].number, 12);
  // The plain start value of a rebuilt cart, set by the loader itself.
  EXPECT_EQ(carts[12].hhb_velocity, 1.0f);
  EXPECT_TRUE(is_blank_value(carts[12].max_limit));
  // The rebuilt record had no name of its own; the loader adds the built-in one in memory.
  EXPECT_EQ(fixed_text(carts[12].name), "Lens");
  // Read from the raw file, which shows that the last cart was written and not just filled in
  // memory.
  EXPECT_EQ(peek<Cartdata>("carts.dbf", 23).number, 23);
  // The engine holds tilt's limit in radians.
  EXPECT_NEAR(link::cart_table()[7].max_limit, 1.5707963f, 1e-6);
  Cartdata back{};
  // This call returns 0 on success, unlike the record readers here, which return 1. It hands the
  // limit back in degrees.
  ASSERT_EQ(link::tio_get_cart_record(7, &back), 0);
  EXPECT_NEAR(back.max_limit, 90.0f, 1e-4);
}

TEST_F(RecordFiles, StartUpReplacesABadCartsFileWithTwelveDefaults) {
  // An empty file and a foreign one both have to be recognised as invalid and replaced.
  for (const std::string& bytes : {std::string(), std::string(5000, 'q')}) {
    SCOPED_TRACE(bytes.size());
    put_file("carts.dbf", bytes);
    sink.lines.clear();
    std::array<Cartdata, kCartCount> carts{};
    load_carts_at_startup(carts);
    EXPECT_EQ(carts[11].max_limit, 9.0f);
    // 0.3 is the default record's value. A cart rebuilt by the loop would have 1.0, so cart 11
    // must have come from the new file.
    EXPECT_EQ(carts[11].hhb_velocity, 0.3f);
    EXPECT_FALSE(logged("Reading in cart 11 failed"));
    // The new file ends at cart 11, so cart 12 is the first one the loop has to rebuild and
    // append.
    EXPECT_TRUE(logged("Reading in cart 12 failed"));
    EXPECT_EQ(file("carts.dbf").size(), 25 * Cartdata::kSize);
    EXPECT_EQ(fixed_text(carts[0].name), "X Camera");
  }
  // The foreign file was kept aside.
  EXPECT_EQ(file("carts.old"), std::string(5000, 'q'));
}

}  // namespace
}  // namespace tavix::setup

namespace tavix::setup {
namespace {

// Every cut of axis.dbf and carts.dbf, and every byte of their header and
// first records patched: each read either succeeds on a whole record or
// fails leaving the caller's record alone; no file is changed by a read. (Run under
// the asan preset, this is the readers' memory check.)
TEST_F(RecordFiles, CorruptionSweepOverTheAxisAndCartReaders) {
  const std::string axes = file("axis.dbf");
  const std::string carts = file("carts.dbf");
  auto bytes_of = [](const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  const std::vector<std::uint8_t> axis_image = bytes_of(axes);
  const std::vector<std::uint8_t> cart_image = bytes_of(carts);
  // Writes the damaged bytes as the file, reads three axes from it and checks each result, then
  // confirms that the file is unchanged.
  auto axis_reads = [&](std::span<const std::uint8_t> damaged, const std::string& what) {
    const std::string text(damaged.begin(), damaged.end());
    put_file("axis.dbf", text);
    for (int n : {0, 1, 3}) {
      Axisdata out = marker_axis();
      const int ok = read_axis_dbf(&out, n);
      // Axis n needs the header and records 0 to n, which is n + 2 blocks: axis 3 needs 5 x 636 =
      // 3180 bytes.
      const bool whole = (static_cast<std::size_t>(n) + 2) * Axisdata::kSize <= damaged.size();
      // Tested in one direction only, because a file of full length may still be refused for a
      // patched header.
      if (!whole) {
        EXPECT_EQ(ok, 0) << what << " axis " << n;
      }
      if (ok == 0) {
        EXPECT_EQ(out.max_velocity, 1234.5f) << what << " axis " << n;
      } else {
        // A record read is a sanitised one.
        EXPECT_EQ(out.lookup_curve_ptr, 0u) << what;
        EXPECT_GE(out.trip_limit, 0) << what;
      }
    }
    EXPECT_EQ(file("axis.dbf"), text) << what;
    // Damaged files raise many boxes over the sweep, so they are dropped after each one.
    boxes.clear();
  };
  // The header, and the head and tail of axis 0's record (its name, type
  // and scales; its lookup words and curve pointer).
  testing::for_each_cut(axis_image, axis_reads, 97);
  testing::for_each_patch(axis_image, 0, 96, axis_reads, {0x00, 0xFF});
  testing::for_each_patch(axis_image, Axisdata::kSize, Axisdata::kSize + 64, axis_reads, {0x00, 0xFF});
  // The last 64 bytes of axis 0's record, which ends where the second block ends.
  testing::for_each_patch(axis_image, 2 * Axisdata::kSize - 64, 2 * Axisdata::kSize, axis_reads, {0x00, 0xFF});
  // Puts the good file back before the cart half of the sweep.
  put_file("axis.dbf", axes);

  auto cart_reads = [&](std::span<const std::uint8_t> damaged, const std::string& what) {
    const std::string text(damaged.begin(), damaged.end());
    put_file("carts.dbf", text);
    for (int n : {0, 2}) {
      Cartdata out{};
      // Stands in for the caller's old value; it must still be there after a failed read.
      out.max_limit = 77.0f;
      // With report false, a damaged record fails without an error box, so only the result and the
      // record are checked.
      const int ok = read_cart_dbf(&out, n, false);
      if ((static_cast<std::size_t>(n) + 2) * Cartdata::kSize > damaged.size()) {
        EXPECT_EQ(ok, 0) << what << " cart " << n;
      }
      if (ok == 0) {
        EXPECT_EQ(out.max_limit, 77.0f) << what;
      }
    }
    EXPECT_EQ(file("carts.dbf"), text) << what;
    boxes.clear();
  };
  testing::for_each_cut(cart_image, cart_reads, 101);
  testing::for_each_patch(cart_image, 0, 96, cart_reads, {0x00, 0xFF});
  testing::for_each_patch(cart_image, Cartdata::kSize, Cartdata::kSize + 64, cart_reads, {0x00, 0xFF});
  put_file("carts.dbf", carts);
}

}  // namespace
}  // namespace tavix::setup
