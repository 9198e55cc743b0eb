#pragma once
// Record access to the slot data bases: axis.dbf and carts.dbf (record n at
// (n + 1) x record size; slot 0 holds the header) and lens.dbf (lens n, 4240
// bytes: a Lensdata record and its four lens-axis Axisdata records, also at
// (n + 1) x 4240; lens 0 is the job's lens, a real entry, and the header slot
// before it starts with the eight heads' current lenses). Reads check the header and the file's length before
// taking a byte; writes replace the file whole.

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

#include "common/axisdata.h"
#include "common/lensdata.h"
#include "operator/storage/dbf_header.h"

namespace tavix::storage {

inline constexpr std::size_t kLensSlotSize = Lensdata::kSize + kLensAxisCount * Axisdata::kSize;
static_assert(kLensSlotSize == 4240);

enum class SlotResult {
  Ok,
  OpenFailed,   // the file could not be opened (see the error code)
  BadHeader,    // not this kind of data base
  Short,        // the file ends before the record
  WriteFailed,  // the replacement failed; the old file is intact
  BadIndex,     // a negative record number; on a write, one
                // that would grow the file past the largest one read
};

// Bytes of one record (axis, carts) or slot (lens).
std::size_t dbf_slot_size(DbfId id);
// Offset of record n.
std::size_t dbf_slot_offset(DbfId id, int n);
// Whole records a file of `file_size` bytes holds after its header slot.
int dbf_record_count(DbfId id, std::size_t file_size);

// Reads record n into `out` (exactly dbf_slot_size bytes). `out` is untouched
// unless the result is Ok. `ec` receives the open error.
SlotResult read_dbf_slot(const std::filesystem::path& file, DbfId id, int n, std::span<std::uint8_t> out,
                         std::error_code* ec = nullptr);
// Writes record n in place (the file must exist; a record past the end grows
// the file, with zero records between).
SlotResult write_dbf_slot(const std::filesystem::path& file, DbfId id, int n, std::span<const std::uint8_t> in,
                          std::error_code* ec = nullptr);

// Lens slot n as records.
struct LensSlot {
  Lensdata lens;
  std::array<Axisdata, kLensAxisCount> axes{};
};
SlotResult read_lens_slot(const std::filesystem::path& file, int n, LensSlot& out);
SlotResult write_lens_slot(const std::filesystem::path& file, int n, const LensSlot& in);

}  // namespace tavix::storage
