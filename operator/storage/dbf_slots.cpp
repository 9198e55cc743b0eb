/*
 * Reads and writes single fixed-size records of the axis, carts and lens files. Both directions
 * load the whole file, check its header and work out the record's offset; a write then patches the
 * bytes in memory and replaces the file. The lens functions sit on top and only pack or unpack a
 * slot's lens and axis records. A file kind without slots has size 0, which the other functions
 * treat as a refusal or as no records.
 */
#include "operator/storage/dbf_slots.h"

#include <algorithm>
#include <vector>

#include "common/cartdata.h"
#include "operator/storage/atomic_file.h"

namespace tavix::storage {
std::size_t dbf_slot_size(DbfId id) {
  switch (id) {
    case DbfId::Axis: return Axisdata::kSize;
    case DbfId::Carts: return Cartdata::kSize;
    case DbfId::Lens: return kLensSlotSize;
    default: return 0;
  }
}

std::size_t dbf_slot_offset(DbfId id, int n) {
  // Every file's first slot holds its header.
  return (static_cast<std::size_t>(n) + 1) * dbf_slot_size(id);
}

int dbf_record_count(DbfId id, std::size_t file_size) {
  // The header slot is taken off and a partial last record is dropped: a lens file of 12720 bytes
  // gives 12720 / 4240 - 1 = 2, one of 12000 bytes gives 1.
  const std::size_t size = dbf_slot_size(id);
  if (size == 0 || file_size < size) return 0;
  return static_cast<int>(file_size / size) - 1;
}

SlotResult read_dbf_slot(const std::filesystem::path& file, DbfId id, int n, std::span<std::uint8_t> out,
                         std::error_code* ec) {
  const std::size_t size = dbf_slot_size(id);
  if (n < 0 || size == 0 || out.size() != size) return SlotResult::BadIndex;
  std::vector<std::uint8_t> image;
  if (auto e = read_file_bytes(file, image)) {
    if (ec) *ec = e;
    return SlotResult::OpenFailed;
  }
  HeaderState h = check_dbf_header(id, image).state;
  // Only a wrong key stops a read here. A file cut off inside its header fails the length test
  // below instead.
  if (h == HeaderState::BadKey) return SlotResult::BadHeader;
  const std::size_t at = dbf_slot_offset(id, n);
  if (image.size() < at + size) return SlotResult::Short;
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), size, out.begin());
  return SlotResult::Ok;
}

SlotResult write_dbf_slot(const std::filesystem::path& file, DbfId id, int n, std::span<const std::uint8_t> in,
                          std::error_code* ec) {
  const std::size_t size = dbf_slot_size(id);
  if (n < 0 || size == 0 || in.size() != size) return SlotResult::BadIndex;
  // A record so far out would make a file that no read takes any more.
  if (dbf_slot_offset(id, n) > kMaxSettingsFileBytes - size) return SlotResult::BadIndex;
  std::vector<std::uint8_t> image;
  if (auto e = read_file_bytes(file, image)) {
    if (ec) *ec = e;
    return SlotResult::OpenFailed;
  }
  HeaderState h = check_dbf_header(id, image).state;
  // Stricter than the read: growing a file with a cut-off header would pad that header with zeros.
  if (h == HeaderState::BadKey || h == HeaderState::Short) {
    return SlotResult::BadHeader;
  }
  const std::size_t at = dbf_slot_offset(id, n);
  // Writing lens 3 to an 8480-byte file puts it at 4 x 4240 = 16960 and grows the file to 21200,
  // with lenses 1 and 2 all zero.
  if (image.size() < at + size) image.resize(at + size, 0);
  std::copy(in.begin(), in.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  if (auto e = write_file_atomic(file, image)) {
    if (ec) *ec = e;
    return SlotResult::WriteFailed;
  }
  return SlotResult::Ok;
}

SlotResult read_lens_slot(const std::filesystem::path& file, int n, LensSlot& out) {
  std::vector<std::uint8_t> bytes(kLensSlotSize);
  SlotResult r = read_dbf_slot(file, DbfId::Lens, n, bytes);
  if (r != SlotResult::Ok) return r;
  // Decoded into a local first, so the caller's slot changes only on success.
  LensSlot work;
  ByteSpan in(bytes);
  (void)decode_record(in, work.lens);
  for (int i = 0; i < kLensAxisCount; ++i) {
    (void)decode_record(in.subspan(Lensdata::kSize + static_cast<std::size_t>(i) * Axisdata::kSize), work.axes[i]);
  }
  out = work;
  return SlotResult::Ok;
}

SlotResult write_lens_slot(const std::filesystem::path& file, int n, const LensSlot& in) {
  std::vector<std::uint8_t> bytes(kLensSlotSize);
  MutableByteSpan out(bytes);
  (void)encode_record(in.lens, out);
  for (int i = 0; i < kLensAxisCount; ++i) {
    (void)encode_record(in.axes[i], out.subspan(Lensdata::kSize + static_cast<std::size_t>(i) * Axisdata::kSize));
  }
  return write_dbf_slot(file, DbfId::Lens, n, bytes);
}

}  // namespace tavix::storage
