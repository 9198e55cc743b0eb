/*
 * Reads and writes the VTR, serial, CGI and kine settings files. The take_ functions parse an
 * image already in memory; the file readers load a file and pass it to them, filling the shared
 * settings state, or for kine a record owned by the caller. Writers build a complete image and
 * replace the file in one step. The VTR and serial writers edit an existing file and fail without
 * one, while create_serial_dbf, write_cgi_dbf and write_kine_dbf start from a fresh header.
 */
#include "operator/storage/dbf_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/serialdata.h"
#include "common/vtrdata.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::storage {
namespace {

// A header that is not this file's kind: reading its records would take
// another file's bytes for settings.
bool header_usable(DbfId id, std::span<const std::uint8_t> image) {
  // Another version still passes; a header that is cut short does not. Callers can therefore step
  // over the header once this holds.
  HeaderState s = check_dbf_header(id, image).state;
  return s == HeaderState::Valid || s == HeaderState::OtherVersion;
}

std::filesystem::path config_file(DbfId id) { return dbf_path(settings_state().config_dir, id); }

// Records follow the header without gaps, so n equal to the record count gives the size of a full
// file. A negative n would wrap to a huge offset, so callers check the index first.
std::size_t serial_offset(int n) {
  return dbf_header_size(DbfId::Serial) + static_cast<std::size_t>(n) * Serialdata::kSize;
}

}  // namespace

// Fills `vtr` only after header and length have passed, so a refused image leaves the caller's
// numbers as they were.
bool take_vtrs_image(std::span<const std::uint8_t> image, std::array<std::int16_t, 5>& vtr) {
  const std::size_t at = dbf_header_size(DbfId::Vtrs);
  if (!header_usable(DbfId::Vtrs, image) || image.size() < at + Vtrdata::kSize) return false;
  Vtrdata v;
  (void)decode_record(image.subspan(at), v);
  // In memory the settings are 16-bit numbers.
  for (int i = 0; i < 5; ++i) vtr[i] = static_cast<std::int16_t>(v.values[i]);
  return true;
}

bool take_serial_record(std::span<const std::uint8_t> image, int n, Serialdata& out) {
  if (n < 0 || n >= kSerialRecordCount) return false;
  if (!header_usable(DbfId::Serial, image) || image.size() < serial_offset(n) + Serialdata::kSize) return false;
  return decode_record(image.subspan(serial_offset(n)), out);
}

bool take_cgi_image(std::span<const std::uint8_t> image, CGIdata& out) {
  if (!header_usable(DbfId::Cgi, image)) return false;
  return decode_record(image.subspan(dbf_header_size(DbfId::Cgi)), out);
}

// Skips the title without comparing it; the version check in read_rigdata_record decides whether
// the rest is used.
bool take_kine_image(std::span<const std::uint8_t> image, Rigdata& out) {
  const std::size_t title = dbf_spec(DbfId::Kine).title_width;
  if (image.size() < title) return false;
  return read_rigdata_record(image.subspan(title), out);
}

// Copies the file to the same name with the extension .old, replacing an earlier copy, and leaves
// the original in place. A missing file also gives true, as there is nothing to keep; false means
// the copy was not made.
bool keep_old_dbf(DbfId id) {
  const auto path = config_file(id);
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    log_error("Config File -%s- could not be opened -%s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  auto old = path;
  old.replace_extension(".old");
  if (auto ec = write_file_atomic(old, image)) {
    log_error("Config File -%s- could not be opened -%s\n", old.c_str(), ec.message().c_str());
    return false;
  }
  log_info("Kept the old file as %s\n", old.c_str());
  return true;
}

int read_vtrs_dbf() {
  const auto path = config_file(DbfId::Vtrs);
  std::vector<std::uint8_t> image;
  if (read_file_bytes(path, image)) {
    console_line("File %s open error \n", path.c_str());
    return 0;
  }
  if (!take_vtrs_image(image, settings_state().vtr)) {
    const std::size_t at = dbf_header_size(DbfId::Vtrs);
    // Counts the bytes behind the header, at most one record. A full count in the message
    // therefore means that the header was refused, not that data was missing.
    int got = image.size() > at ? static_cast<int>(std::min(image.size() - at, Vtrdata::kSize)) : 0;
    console_line("Failed to read in vtrdata, read in %d s/b %d \n", got, static_cast<int>(Vtrdata::kSize));
    console_line("Error reading data from VTR file \n");
    return 0;
  }
  return 1;
}

int write_vtrs_dbf() {
  const auto path = config_file(DbfId::Vtrs);
  std::vector<std::uint8_t> image;
  // The file must already exist with a usable header. That header and the bytes behind the record,
  // if there are some, are carried over into the new file.
  if (read_file_bytes(path, image) || !header_usable(DbfId::Vtrs, image)) {
    console_line("File %s open error \n", path.c_str());
    return 0;
  }
  Vtrdata v{};
  for (int i = 0; i < 5; ++i) v.values[i] = settings_state().vtr[i];
  const std::size_t at = dbf_header_size(DbfId::Vtrs);
  if (image.size() < at + Vtrdata::kSize) image.resize(at + Vtrdata::kSize, 0);
  (void)encode_record(v, MutableByteSpan(image).subspan(at));
  if (write_file_atomic(path, image)) {
    storage_error_box("Failed to write out vtrdata, wrote out %d s/b %d \n", 0, static_cast<int>(Vtrdata::kSize));
    return 0;
  }
  log_level(10, "Wrote out the VTR data OK \n");
  return 1;
}

// False only if the file cannot be read. A bad index, a refused header or a missing record prints
// a message and still returns true, so true does not prove that the record was refreshed.
bool read_serial_dbf(int n) {
  const auto path = config_file(DbfId::Serial);
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    console_line("File %s open error \n", path.c_str());
    console_line("Serial File open error : %s", ec.message().c_str());
    return false;
  }
  // The index is tested here as well as in take_serial_record, because serial[n] is formed before
  // that function can run its own test.
  if (n < 0 || n >= kSerialRecordCount || !take_serial_record(image, n, settings_state().serial[n])) {
    console_line("Serial data read error, end of file ?\n");
  }
  return true;
}

bool write_serial_dbf(int n) {
  const auto path = config_file(DbfId::Serial);
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    console_line("File %s open error \n", path.c_str());
    console_line("Serial File open error : %s", ec.message().c_str());
    return false;
  }
  if (n < 0 || n >= kSerialRecordCount || !header_usable(DbfId::Serial, image)) {
    console_line("Serial data save error, end of file ?\n");
    return false;
  }
  const std::size_t end = serial_offset(n) + Serialdata::kSize;
  // Records between the old end and this one become zeros: saving record 2 into a file that stops
  // after record 0 leaves record 1 zero.
  if (image.size() < end) image.resize(end, 0);
  (void)encode_record(settings_state().serial[n], MutableByteSpan(image).subspan(serial_offset(n)));
  if (write_file_atomic(path, image)) {
    console_line("Serial data save error, end of file ?\n");
    return false;
  }
  return true;
}

int create_serial_dbf() {
  const auto path = config_file(DbfId::Serial);
  std::vector<std::uint8_t> image = make_dbf_header(DbfId::Serial, "4.0  ");
  image.resize(serial_offset(kSerialRecordCount), 0);
  for (int n = 0; n < kSerialRecordCount; ++n) {
    // The defaults are set in the shared records themselves, so they stay in memory even if the
    // write fails. Fields not named here go out with their present values.
    Serialdata& r = settings_state().serial[n];
    r.baud = 38400;
    r.data_bits = 8;
    r.stop_bits = 1;
    r.word_7 = 1;
    (void)encode_record(r, MutableByteSpan(image).subspan(serial_offset(n)));
  }
  if (auto ec = write_file_atomic(path, image)) {
    if (ec == std::errc::no_space_on_device) {
      console_line("Serial data save error, disk full ?\n");
    } else {
      log_error("File %s open error \n", path.c_str());
    }
    return 0;
  }
  return 1;
}

// As with the serial file, true says that the file was read, not that its data was accepted; a
// refusal is only logged.
bool read_cgi_dbf() {
  const auto path = config_file(DbfId::Cgi);
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    log_error("File %s open error \n", path.c_str());
    log_error("CGI File open error : %s", ec.message().c_str());
    return false;
  }
  if (!take_cgi_image(image, settings_state().cgi)) log_error("CGI data read error, end of file ?\n");
  return true;
}

// Does not look at an existing file: header and record are made anew and replace it whole.
int write_cgi_dbf() {
  const auto path = config_file(DbfId::Cgi);
  std::vector<std::uint8_t> image = make_dbf_header(DbfId::Cgi, "5.3  ");
  const std::size_t at = image.size();
  image.resize(at + CGIdata::kSize);
  (void)encode_record(settings_state().cgi, MutableByteSpan(image).subspan(at));
  if (write_file_atomic(path, image)) {
    log_error("CGI data save error, disk full ?\n");
    return 0;
  }
  return 1;
}

int write_kine_dbf(const std::filesystem::path& folder, Rigdata record) {
  std::vector<std::uint8_t> image = make_dbf_header(DbfId::Kine, "5.0  ");
  const std::size_t at = image.size();
  image.resize(at + Rigdata::kSize);
  (void)encode_record(record, MutableByteSpan(image).subspan(at));
  return write_file_atomic(dbf_path(folder, DbfId::Kine), image) ? 0 : 1;
}

bool read_rigdata_record(std::span<const std::uint8_t> body, Rigdata& record) {
  // A version-4 record is 400 bytes shorter; its tail keeps the caller's values.
  constexpr std::size_t kVersion4Size = Rigdata::kSize - 400;
  constexpr std::size_t kSkip = kVersionKeyWidth + kVersionWidth + kEndMarkWidth;
  // The version key is skipped unread; only the version decides.
  if (body.size() < kSkip) {
    log_error("Rigdat reads failed %d, read in %d not %d\n", 0, 0, static_cast<int>(Rigdata::kSize));
    return false;
  }
  const char* want = dbf_spec(DbfId::Kine).version;
  const std::uint8_t* v = body.data() + kVersionKeyWidth;
  if (std::memcmp(v, want, kVersionWidth - 1) != 0) {
    // The version field need not end in a null byte, so the search for its end stops at the
    // field's width.
    std::string found(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), kVersionWidth));
    log_error("Rigdat version comes in as %s, but it should be %s -not used\n", found.c_str(), want);
    return false;
  }
  ByteSpan rec = body.subspan(kSkip);
  const std::size_t got = std::min(rec.size(), Rigdata::kSize);
  // A longer body is cut to one record. A shorter one is logged in each case, but one exactly 400
  // bytes short goes on and fills all but the last 100 words.
  if (got != Rigdata::kSize) {
    // The short read leaves no error number behind: the file just ended.
    log_error("Rigdat reads failed %d, read in %d not %d\n", 0, static_cast<int>(got),
              static_cast<int>(Rigdata::kSize));
    if (got != kVersion4Size) return false;
  }
  // Starting from a copy of the caller's record supplies the words that a shorter record lacks.
  // The clearing comes after the load so that it also wipes values taken from the file.
  Rigdata work = record;
  for (std::size_t i = 0; i < got / 4; ++i) work.words[i] = load_u32le(rec.data() + 4 * i);
  // Run-time values of the models: never taken from a file.
  for (std::size_t i = rig::kClearedOnRead1First; i <= rig::kClearedOnRead1Last; ++i) work.words[i] = 0;
  for (std::size_t i = rig::kClearedOnRead2First; i <= rig::kClearedOnRead2Last; ++i) work.words[i] = 0;
  record = work;
  return true;
}

bool read_kine_dbf(const std::filesystem::path& folder, Rigdata& record) {
  std::vector<std::uint8_t> image;
  if (read_file_bytes(dbf_path(folder, DbfId::Kine), image)) return false;
  if (!take_kine_image(image, record)) return false;

  SettingsState& st = settings_state();
  // The clean-up runs only before startup has finished, with ombel set and after a good read. It
  // goes through config_dir, which need not be the folder the record came from, and a failed
  // deletion does not change the result.
  if (!st.startup_finished && st.ombel) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(st.config_dir, ec)) {
      std::string name = entry.path().filename().string();
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      // Case does not matter: kine.old and KINE.BAK are deleted, while kine.dbf, kine.dbf.bak and
      // mykine.old stay. A copy made by keep_old_dbf is removed too if its name starts with
      // "kine.".
      if (lower.rfind("kine.", 0) != 0 || lower.find(".dbf") != std::string::npos) continue;
      std::error_code rm;
      if (std::filesystem::remove(entry.path(), rm)) {
        log_info("Delete un-needed file %s\n", entry.path().c_str());
      } else {
        log_error("Could not delete un-needed file %s\n", entry.path().c_str());
      }
    }
  }
  return true;
}

}  // namespace tavix::storage
