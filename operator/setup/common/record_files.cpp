/*
 * Reads and writes single axis and cart records and rebuilds the cart file at start-up. A read
 * decodes into a temporary record and copies it out only once everything has succeeded; on the way
 * axis records are sanitised and carts 0 to 15 get their fixed names. Ordinary writes check the
 * record count first and refuse to extend a file. load_carts_at_startup is the exception: it
 * appends missing carts in order and passes every cart to the engine.
 */
#include "operator/setup/common/record_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/engine_setup.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/axis_record.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_version.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::setup {

// Indexed by cart number, so the order matters: 7 is Tilt and 12 is Lens.
const std::array<const char*, kNamedCarts> cart_names = {
    "X Camera", "Y Camera", "Z Camera", "X Target", "Y Target", "Z Target", "Pan",  "Tilt",
    "Roll",     "X Up",     "Y Up",     "Z Up",     "Lens",     "I/O",      "Convrgnc", "Target"};

namespace {

using storage::DbfId;
using storage::SlotResult;

std::filesystem::path config_file(DbfId id) { return storage::dbf_path(storage::settings_state().config_dir, id); }

// Record n of a slot file into `out`, which is untouched unless the whole
// record was read.
template <class R>
SlotResult read_slot(const std::filesystem::path& path, DbfId id, int n, R& out) {
  std::array<std::uint8_t, R::kSize> bytes{};
  const SlotResult r = storage::read_dbf_slot(path, id, n, bytes);
  if (r != SlotResult::Ok) return r;
  R taken{};
  // A record that cannot be decoded is returned as Short, so callers treat it like one the file
  // does not hold.
  if (!decode_record(ByteSpan(bytes), taken)) return SlotResult::Short;
  out = taken;
  return SlotResult::Ok;
}

// Writes record n of a file that already holds it; a record past the end is
// refused as Short (these files are grown only by their start-up loaders).
template <class R>
SlotResult write_slot(const std::filesystem::path& path, DbfId id, int n, const R& in) {
  if (n < 0) return SlotResult::BadIndex;
  std::vector<std::uint8_t> image;
  if (storage::read_file_bytes(path, image)) return SlotResult::OpenFailed;
  // write_dbf_slot can append, as the start-up load relies on, so this test is what keeps the file
  // from growing. A cart file of 11 blocks is a header and 10 records: n = 9 passes, n = 10 is
  // Short.
  if (n >= storage::dbf_record_count(id, image.size())) return SlotResult::Short;
  const auto bytes = record_bytes(in);
  return storage::write_dbf_slot(path, id, n, bytes);
}

void copy_cart_name(Cartdata& c, int n) {
  if (n < 0 || n >= kNamedCarts) return;
  // Removes the rest of a longer old name; copying at most kNameLen - 1 characters then leaves a
  // zero at the end.
  c.name.fill('\0');
  std::strncpy(c.name.data(), cart_names[static_cast<std::size_t>(n)], Cartdata::kNameLen - 1);
}

}  // namespace

int read_axis_record(const std::filesystem::path& path, Axisdata* record, int n) {
  if (record == nullptr) return 0;
  Axisdata taken{};
  // Negative numbers are stopped here because read_slot does not test for them.
  const SlotResult r = n < 0 ? SlotResult::BadIndex : read_slot(path, DbfId::Axis, n, taken);
  // A file that cannot be opened gets an information box; one that opens but does not yield the
  // record gets an error box.
  if (r == SlotResult::OpenFailed) {
    storage::storage_inform_box("Could not open file %s", path.c_str());
    return 0;
  }
  if (r != SlotResult::Ok) {
    storage::storage_error_box("Could not read axis %d from file %s \n", n, path.c_str());
    return 0;
  }
  // The curve word means nothing once the record has left its owner.
  taken.lookup_curve_ptr = 0;
  log_level(10, "Reading in axis %s number %d\n", fixed_text(taken.name).c_str(), n);
  storage::sanitize_axis_record(taken);
  *record = taken;
  return 1;
}

int read_axis_dbf(Axisdata* record, int n) { return read_axis_record(config_file(DbfId::Axis), record, n); }

int write_axis_dbf(const Axisdata* record, int n) {
  if (record == nullptr) return 0;
  const std::filesystem::path path = config_file(DbfId::Axis);
  // The record goes out as given, without sanitising; unsuitable values are dealt with by the next
  // read.
  const SlotResult r = write_slot(path, DbfId::Axis, n, *record);
  if (r == SlotResult::OpenFailed) {
    storage::storage_inform_box("Could not open file %s", path.c_str());
    return 0;
  }
  if (r != SlotResult::Ok) {
    storage::storage_error_box("Could not write axis %d to file %s \n", n, path.c_str());
    log_error("Read file error code %d\n", static_cast<int>(r));
    return 0;
  }
  log_level(2, "Writing out axis %s number %d\n", fixed_text(record->name).c_str(), n);
  return 1;
}

int read_cart_dbf(Cartdata* record, int n, bool report) {
  if (record == nullptr) return 0;
  const std::filesystem::path path = config_file(DbfId::Carts);
  Cartdata taken{};
  const SlotResult r = n < 0 || n >= kCartCount ? SlotResult::BadIndex : read_slot(path, DbfId::Carts, n, taken);
  if (r == SlotResult::OpenFailed) {
    storage::storage_inform_box("Could not open cart file %s", path.c_str());
    return 0;
  }
  if (r != SlotResult::Ok) {
    // report silences only this box. A file that cannot be opened is announced either way.
    if (report) storage::storage_error_box("Could not read cart %d from file %s \n", n, path.c_str());
    return 0;
  }
  copy_cart_name(taken, n);
  *record = taken;
  return 1;
}

int write_cart_dbf(const Cartdata* record, int n) {
  if (record == nullptr) return 0;
  const std::filesystem::path path = config_file(DbfId::Carts);
  const SlotResult r = n < 0 || n >= kCartCount ? SlotResult::BadIndex : write_slot(path, DbfId::Carts, n, *record);
  if (r == SlotResult::OpenFailed) {
    storage::storage_inform_box("Could not open cart file %s", path.c_str());
    return 0;
  }
  if (r != SlotResult::Ok) {
    storage::storage_error_box("Could not write cart %d to file %s \n", n, path.c_str());
    return 0;
  }
  return 1;
}

void load_carts_at_startup(std::array<Cartdata, kCartCount>& carts) {
  const std::filesystem::path path = config_file(DbfId::Carts);
  // If keep_old_dbf returns false, no new file is written and the loop below works with whatever
  // is there.
  if (storage::ConfigVersion(static_cast<int>(DbfId::Carts)) == 0) {
    // A file that is there but not valid is kept beside the new one.
    if (storage::keep_old_dbf(DbfId::Carts)) {
      std::vector<std::uint8_t> image = storage::make_dbf_header(DbfId::Carts);
      // Pads the header to the size of one record, because record n is found at (n + 1) x the
      // record size.
      image.resize(Cartdata::kSize, 0);
      // Carts from 12 up are left out here; the loop below finds them missing and appends them
      // with plain values.
      for (int n = 0; n < 12; ++n) {
        const auto bytes = record_bytes(storage::default_cart_record(n));
        image.insert(image.end(), bytes.begin(), bytes.end());
      }
      if (storage::write_file_atomic(path, image)) log_error("Writing out a new carts file %s failed\n", path.c_str());
    }
  }
  // Records the file lacks are added one after the other, in order.
  std::vector<std::uint8_t> image;
  // An unreadable file counts as holding no records, so appending would start at cart 0.
  int held = storage::read_file_bytes(path, image) ? 0 : storage::dbf_record_count(DbfId::Carts, image.size());
  for (int n = 0; n < kCartCount; ++n) {
    Cartdata& c = carts[static_cast<std::size_t>(n)];
    if (read_cart_dbf(&c, n, false) == 0) {
      log_error("Reading in cart %d failed \n", n);
      // A failed read leaves c as the caller passed it, so every field is reset before the start
      // values go in.
      c = Cartdata{};
      c.number = n;
      c.hhb_velocity = 1.0f;
      c.hhb_acceleration = 1.0f;
      c.hhb_jerk = 0.0f;
      c.max_limit = blank_float();
      c.min_limit = blank_float();
      const auto bytes = record_bytes(c);
      // A number below held overwrites a bad record and one equal to held appends. A higher one
      // would leave a gap and is skipped: with 10 held, cart 10 must be appended before 11, and if
      // that fails the later ones are not tried.
      const bool written = n <= held && storage::write_dbf_slot(path, DbfId::Carts, n, bytes) == SlotResult::Ok;
      if (written && n == held) ++held;
      if (!written) log_error("Writing out a new cart %d failed too!\n", n);
    }
    // Runs after the write, so a rebuilt cart goes to disk before it gets its built-in name;
    // read_cart_dbf supplies the name on later reads.
    copy_cart_name(c, n);
    // Reached for rebuilt carts as well, so the engine gets a record for each number even when the
    // file could not be written.
    link::store_cart_record(n, c);
  }
}

}  // namespace tavix::setup
