/*
 * Moves lens records between disk and memory, for numbered entries in lens.dbf and for single-lens
 * files. Both record readers collect raw bytes into a zeroed 4240-byte entry, refuse anything
 * shorter than the 1696-byte lens record, and only then let decode_lens_entry touch the caller's
 * records. Both record writers start from the bytes already on disk, lay the new records over them
 * with encode_lens_entry and hand the whole image to write_file_atomic. They report a failure in a
 * message box, and a failed open also gets a log line chosen by error number. The working lens
 * kept here is shared by its callers.
 */
#include "operator/setup/common/lens_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::setup {
using shell::error_box;
using shell::inform_box;
namespace {

// One instance for the whole process. working_lens hands out a reference to it, so a change made
// through one reference shows through the others.
WorkingLens g_working;

// Run-time words of the lens record and of the focus, zoom and iris records.
struct ByteRange {
  std::size_t from, to;  // inclusive
};
// Positions within the 1696-byte lens record: 16, 20 and 728 bytes, the last range ending on the
// record's final byte. Bytes 944 to 967 lie between two ranges and are kept.
constexpr ByteRange kLensRunTime[] = {{880, 895}, {924, 943}, {968, 1695}};
// A single-lens file loses only these 20 bytes; the other ranges above survive a read from it.
constexpr ByteRange kLnsRunTime = {924, 943};
// Positions within one 636-byte axis record, running to its last byte.
constexpr ByteRange kAxisRunTime = {580, 635};

// The lens's flag for each axis slot: focus, zoom, iris, fourth.
bool slot_used(const Lensdata& l, int slot) {
  switch (slot) {
    case 0: return l.customised_focus != 0;
    case 1: return l.customised_zoom != 0;
    case 2: return l.customised_iris != 0;
    // Slot 3 lands here; the callers loop over 0 to 3 only.
    default: return l.word_944 != 0;
  }
}

// r.to is inclusive while std::fill stops before its end, hence the + 1: 924 to 943 clears 20
// bytes.
void clear(std::uint8_t* p, ByteRange r) { std::fill(p + r.from, p + r.to + 1, std::uint8_t{0}); }

// Takes the numbers error_number returns, not raw errno: 3 here means a missing folder.
void report_errno_line(int err, const std::filesystem::path& path) {
  switch (err) {
    case 2: log_error("File %s not found.\n", path.c_str()); break;
    case 3: log_error("Path not found. Check DATA environment variable\n"); break;
    case 13: log_error("Access disallowed.\n"); break;
    case 22: log_error("Invalid Argument.\n"); break;
    case 24: log_error("Ran out of handles\n Check config.sys 'Files ='\n"); break;
    default: log_error("Something else wrong? Error value returned %d\n", err); break;
  }
}

int error_number(const std::filesystem::path& path, int err) {
  std::error_code ignore;
  // ENOENT covers a missing file and a missing folder alike, so the folder is tested to tell them
  // apart. A bare file name has an empty parent, which stands for the current folder.
  if (err == ENOENT && !std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ignore)) {
    return 3;
  }
  return storage::file_error_number(std::error_code(err, std::generic_category()));
}

// err is passed by value before the box opens, so nothing the box does to errno can change the
// logged reason.
void report_unopenable_for_read(const std::filesystem::path& path, int err) {
  error_box("Lens File %s could not be opened.\nPlease contact your programmer.\n", path.c_str());
  report_errno_line(error_number(path, err), path);
}

void report_unopenable_for_write(const std::filesystem::path& path, int err) {
  error_box("Lens File %s could not be opened, please contact your programmer.\n", path.c_str());
  report_errno_line(error_number(path, err), path);
}

// Reads up to `count` bytes at `at`; the number read, or -1 with errno set
// when the file cannot be opened.
long read_at(const std::filesystem::path& path, std::size_t at, std::uint8_t* out, std::size_t count) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::size_t got = 0;
  // A seek past the end succeeds and the read then yields 0 bytes, so a position beyond the file
  // counts as a short read, not as a failed open.
  if (std::fseek(f, static_cast<long>(at), SEEK_SET) == 0) got = std::fread(out, 1, count, f);
  std::fclose(f);
  return static_cast<long>(got);
}

// True when the existing file may be written (errno set otherwise). A file
// marked read-only for everyone stays read-only, whoever runs the program.
bool writable(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::perms p = fs::status(path, ec).permissions();
  // The mode bits are tested because a privileged user can open a 0444 file for writing. EACCES is
  // set by hand since no call has failed. If the status cannot be read, the open below decides.
  if (!ec && (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none) {
    errno = EACCES;
    return false;
  }
  // "r+b" asks for write access without creating or emptying the file.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// A matching key is not enough: head may hold fewer bytes than a full header, and such a stub is
// refused too.
bool is_lens_dbf(std::span<const std::uint8_t> head) {
  return storage::check_dbf_header(storage::DbfId::Lens, head).state != storage::HeaderState::BadKey &&
         head.size() >= storage::dbf_header_size(storage::DbfId::Lens);
}

}  // namespace

WorkingLens& working_lens() { return g_working; }
// Assigns in place, so references already handed out stay valid and then see an empty lens, empty
// axis records and empty paths.
void reset_working_lens() { g_working = WorkingLens{}; }

// Built anew on each call, so a change of config_dir takes effect at the next read or write.
std::filesystem::path lens_dbf_path() { return storage::settings_state().config_dir / "lens.dbf"; }

void decode_lens_entry(const std::uint8_t* entry, Lensdata& lens, LensAxes* axes, bool from_dbf) {
  std::array<std::uint8_t, kLensEntryBytes> b;
  // Works on a copy because words are cleared before decoding and the caller's entry is const.
  std::copy_n(entry, b.size(), b.begin());
  if (from_dbf) {
    for (ByteRange r : kLensRunTime) clear(b.data(), r);
  } else {
    clear(b.data(), kLnsRunTime);
  }
  Lensdata fresh{};
  (void)decode_record(ByteSpan(b.data(), Lensdata::kSize), fresh);
  if (axes != nullptr) {
    for (int i = 0; i < kLensAxisSlots; ++i) {
      // The flags come from the lens just decoded, not from the caller's old one.
      if (!slot_used(fresh, i)) continue;
      // Slot i begins at 1696 + i x 636: zoom at 2332, iris at 2968.
      std::uint8_t* slot = b.data() + Lensdata::kSize + static_cast<std::size_t>(i) * Axisdata::kSize;
      // The fourth slot keeps its bytes 580 to 635, and so do all four slots when the entry comes
      // from a single-lens file.
      if (from_dbf && i < 3) clear(slot, kAxisRunTime);
      (void)decode_record(ByteSpan(slot, Axisdata::kSize), (*axes)[static_cast<std::size_t>(i)]);
    }
  }
  lens = fresh;
}

void encode_lens_entry(const Lensdata& lens, const LensAxes* axes, std::uint8_t* entry) {
  (void)encode_record(lens, MutableByteSpan(entry, Lensdata::kSize));
  // Without axes only the first 1696 bytes of the entry change, whatever the flags say.
  if (axes == nullptr) return;
  for (int i = 0; i < kLensAxisSlots; ++i) {
    if (!slot_used(lens, i)) continue;
    (void)encode_record((*axes)[static_cast<std::size_t>(i)],
                        MutableByteSpan(entry + Lensdata::kSize + static_cast<std::size_t>(i) * Axisdata::kSize,
                                        Axisdata::kSize));
  }
}

bool read_lens_record(const std::filesystem::path& path, Lensdata* lens, LensAxes* axes, std::int16_t n) {
  std::vector<std::uint8_t> head(storage::dbf_header_size(storage::DbfId::Lens));
  const long h = read_at(path, 0, head.data(), head.size());
  if (h < 0) {
    report_unopenable_for_read(path, errno);
    return false;
  }
  std::array<std::uint8_t, kLensEntryBytes> entry{};
  long got = 0;
  // A file that is not a lens data base holds no lens at all.
  if (n >= 0 && is_lens_dbf(std::span(head.data(), static_cast<std::size_t>(h)))) {
    // If this second open fails, -1 becomes 0 and is reported below as a read of 0 bytes.
    got = std::max(0L, read_at(path, lens_entry_offset(n), entry.data(), entry.size()));
  }
  // Only the lens record has to be complete. A file ending 100 bytes into lens n is refused; one
  // ending inside the axis slots is accepted.
  if (got < static_cast<long>(Lensdata::kSize)) {
    error_box("Read on lens %d file failed only %d bytes not %d\n", n, static_cast<int>(got),
              static_cast<int>(Lensdata::kSize));
    return false;
  }
  // Axis slots the file lacks read as zeros, as a short read leaves them.
  decode_lens_entry(entry.data(), *lens, axes, true);
  return true;
}

bool read_lens_dbf(Lensdata* lens, LensAxes* axes, std::int16_t n) {
  return read_lens_record(lens_dbf_path(), lens, axes, n);
}

std::int32_t read_lens_dbf_current(const std::filesystem::path& path) {
  std::uint8_t b[4];
  const long got = read_at(path, 0, b, sizeof b);
  if (got < 0) {
    report_unopenable_for_read(path, errno);
    return -1;
  }
  // Covers heads 0 and 1 together: 5 and -1 give 0xFFFF0005, so the low half has to be masked out.
  // The result is also -1 when both heads hold -1.
  return got < 4 ? -1 : load_i32le(b);
}

bool read_current_lenses(const std::filesystem::path& path, std::array<std::int16_t, kLensHeads>& out) {
  std::uint8_t b[kCurrentLensBlockBytes];
  // Sixteen bytes are enough: the header key is not checked and nothing is reported. out is filled
  // only after a complete read.
  if (read_at(path, 0, b, sizeof b) != static_cast<long>(sizeof b)) return false;
  for (int i = 0; i < kLensHeads; ++i) out[static_cast<std::size_t>(i)] = load_i16le(b + 2 * i);
  return true;
}

bool write_lens_record(const std::filesystem::path& path, const Lensdata* lens, const LensAxes* axes, std::int16_t n) {
  std::error_code exists_ec;
  if (!std::filesystem::exists(path, exists_ec)) {  // never created here
    report_unopenable_for_write(path, ENOENT);
    return false;
  }
  if (!writable(path)) {
    report_unopenable_for_write(path, errno);
    return false;
  }
  std::vector<std::uint8_t> image;
  // The whole file is loaded because the replacement has to carry the other lenses and the rest of
  // the header over.
  if (auto ec = storage::read_file_bytes(path, image)) {
    report_unopenable_for_write(path, ec.value());
    return false;
  }
  if (n < 0 || !is_lens_dbf(image) || image.size() < kCurrentLensBlockBytes) {
    error_box("write failure on lens %d \n", n);
    return false;
  }
  const std::size_t at = lens_entry_offset(n);
  // Bounds the growth, since lens n needs a file of (n + 2) x 4240 bytes.
  if (at + kLensEntryBytes > storage::kMaxSettingsFileBytes) {
    error_box("write failure on lens %d \n", n);
    return false;
  }
  // Changes the first two header bytes only; the other seven heads keep their current lenses.
  store_i16le(image.data(), n);
  // A gap between the old end and lens n is filled with zeros. The resize may move the buffer, so
  // image.data() is taken again after it.
  if (image.size() < at + kLensEntryBytes) image.resize(at + kLensEntryBytes, 0);
  encode_lens_entry(*lens, axes, image.data() + at);
  // The call returns an error code, so a true value means failure.
  if (storage::write_file_atomic(path, image)) {
    error_box("write failure on lens %d \n", n);
    return false;
  }
  log_level(5, "Wrote out the %dth lens size %d should be %d\n", n, static_cast<int>(Lensdata::kSize),
            static_cast<int>(Lensdata::kSize));
  return true;
}

bool write_lens_dbf(const Lensdata* lens, const LensAxes* axes, std::int16_t n) {
  return write_lens_record(lens_dbf_path(), lens, axes, n);
}

bool read_lens_file(Lensdata* lens, LensAxes* axes, const std::filesystem::path& path) {
  std::array<std::uint8_t, kLensEntryBytes> entry{};
  const long got = read_at(path, 0, entry.data(), entry.size());
  if (got < 0) {
    report_unopenable_for_read(path, errno);
    return false;
  }
  if (got < static_cast<long>(Lensdata::kSize)) {
    error_box("Read on lens %s file failed only %d bytes not %d\n", path.c_str(), static_cast<int>(got),
              static_cast<int>(Lensdata::kSize));
    return false;
  }
  decode_lens_entry(entry.data(), *lens, axes, false);
  return true;
}

bool write_lens_file(const Lensdata* lens, const LensAxes* axes, const std::filesystem::path& path) {
  std::error_code ec;
  // Zeros cover whatever the disk does not supply: all of a new file, or the tail of one shorter
  // than an entry.
  std::array<std::uint8_t, kLensEntryBytes> entry{};
  if (std::filesystem::exists(path, ec)) {
    if (!writable(path)) {
      report_unopenable_for_write(path, errno);
      return false;
    }
    // The filler slots keep what the file held.
    (void)read_at(path, 0, entry.data(), entry.size());
  }
  encode_lens_entry(*lens, axes, entry.data());
  if (auto e = storage::write_file_atomic(path, entry)) {
    // These two errors get the same report as a failed open, with its log line; the rest get the
    // plain write message.
    if (e == std::errc::permission_denied || e == std::errc::no_such_file_or_directory) {
      report_unopenable_for_write(path, e.value());
    } else {
      error_box("write failure on lens %s \n", path.c_str());
    }
    return false;
  }
  log_level(5, "Wrote out the lens %s size %d should be %d\n", path.c_str(), static_cast<int>(Lensdata::kSize),
            static_cast<int>(Lensdata::kSize));
  return true;
}

void save_lens_file_again() {
  WorkingLens& w = working_lens();
  // write_lens_file does not record its path, so whoever chooses a file has to put it into the
  // working lens first.
  if (w.lns_path.empty()) {
    error_box("Filename is NULL!!");
    return;
  }
  (void)write_lens_file(&w.lens, &w.axes, w.lns_path);
}

}  // namespace tavix::setup
