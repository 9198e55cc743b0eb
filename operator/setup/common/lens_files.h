#pragma once
// The lens files: lens.dbf in the configuration folder (a header whose first
// 16 bytes are the eight heads' current lenses, then lens n at (n + 1) x 4240)
// and single-lens ".lns" files (one 4240-byte entry, no header). An entry is
// a Lensdata record and the four lens-axis records (focus, zoom, iris,
// fourth); an axis slot means something only while the lens's flag for that
// axis is set, otherwise it is filler that readers skip and writers keep.
//
// Reads never change the caller's records unless they succeed; writes check
// that the file may be written, then replace it whole, so a failure leaves
// the old file as it was. Window thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/axisdata.h"
#include "common/lensdata.h"

namespace tavix::setup {

inline constexpr int kLensAxisSlots = 4;
inline constexpr std::size_t kLensEntryBytes = Lensdata::kSize + kLensAxisSlots * Axisdata::kSize;
static_assert(kLensEntryBytes == 4240);
inline constexpr int kLensHeads = 8;
inline constexpr std::size_t kCurrentLensBlockBytes = 2 * kLensHeads;

using LensAxes = std::array<Axisdata, kLensAxisSlots>;

// Offset of lens n in lens.dbf.
constexpr std::size_t lens_entry_offset(int n) { return (static_cast<std::size_t>(n) + 1) * kLensEntryBytes; }

// The working lens that every lens page edits, with its four axis records.
struct WorkingLens {
  Lensdata lens{};
  LensAxes axes{};
  std::filesystem::path lns_folder;  // where the ".lns" dialog opens
  std::filesystem::path lns_path;    // the last ".lns" file chosen
  std::string lns_name;              // its base name, for the page title
};
WorkingLens& working_lens();
void reset_working_lens();

// The configuration folder's lens.dbf.
std::filesystem::path lens_dbf_path();

// Lens n of the lens data base at `path` into `lens` and, where the lens's
// flag is set and `axes` is given, its axis records; the run-time words are
// cleared. False (reported) when the file cannot be opened, is not a lens
// data base or ends inside the lens record.
bool read_lens_record(const std::filesystem::path& path, Lensdata* lens, LensAxes* axes, std::int16_t n);
bool read_lens_dbf(Lensdata* lens, LensAxes* axes, std::int16_t n);
// Head 0's current lens in its low half; -1 when unreadable. Kept for tools.
std::int32_t read_lens_dbf_current(const std::filesystem::path& path);
// The eight heads' current lenses; false when the file cannot be read.
bool read_current_lenses(const std::filesystem::path& path, std::array<std::int16_t, kLensHeads>& out);
// Writes lens n of lens.dbf and makes it head 0's current lens.
bool write_lens_dbf(const Lensdata* lens, const LensAxes* axes, std::int16_t n);
bool write_lens_record(const std::filesystem::path& path, const Lensdata* lens, const LensAxes* axes, std::int16_t n);

// ".lns" files.
bool read_lens_file(Lensdata* lens, LensAxes* axes, const std::filesystem::path& path);
bool write_lens_file(const Lensdata* lens, const LensAxes* axes, const std::filesystem::path& path);
// Writes the working lens again to the last ".lns" file chosen.
void save_lens_file_again();

// Entry bytes <-> records, with the run-time words of a lens.dbf read
// (`from_dbf`) or of a ".lns" read cleared. `axes` slots whose flag is off
// are left alone.
void decode_lens_entry(const std::uint8_t* entry, Lensdata& lens, LensAxes* axes, bool from_dbf);
// Writes the lens and the flagged axis slots over `entry`; the other slots
// keep the bytes they had.
void encode_lens_entry(const Lensdata& lens, const LensAxes* axes, std::uint8_t* entry);

}  // namespace tavix::setup
