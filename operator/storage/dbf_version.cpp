/*
 * Decides whether a settings file can be used by this program and converts 4.0 config and lens
 * files on the way. ConfigVersion reads the file named by an id, checks its header and returns 1
 * for usable or 0 for not; on another version it may hand the bytes it has read to one of the two
 * converters. A converter first saves the old bytes under a second name, then builds the new image
 * in memory and replaces the file. The shared settings state is changed only after that
 * replacement has succeeded.
 */
#include "operator/storage/dbf_version.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/record_convert.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::storage {
namespace {

// Used for failed reads, failed replacements and cut-off headers alike; the reason goes to both
// the log and a message window.
void report_unopenable(const std::filesystem::path& path, const std::string& why) {
  log_error("Config File -%s- could not be opened -%s\n", path.c_str(), why.c_str());
  storage_message_box("Config File -%s- could not be opened -%s\n", path.c_str(), why.c_str());
}

void report_not_valid(DbfId id) {
  storage_error_box("This is not a valid version of the %s file\nPlease contact Zolt for a conversion utility\n",
                    dbf_spec(id).display_name);
}

// Keeps the old file's bytes beside it before a conversion replaces it.
bool back_up(const std::filesystem::path& path, const char* name, std::span<const std::uint8_t> image) {
  const std::filesystem::path backup = path.parent_path() / name;
  if (auto ec = write_file_atomic(backup, image)) {
    log_error("Config File -%s- could not be opened -%s\n", backup.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// Cursor over the old layout; every read is bounds-checked by the caller's
// size check up front.
struct OldCursor {
  std::span<const std::uint8_t> in;
  std::size_t at;
  // Returns a view and moves on by n, so the order of the calls is the old layout itself. Leaving
  // out or swapping one shifts every field after it. The views point into the caller's image,
  // which must outlive them.
  std::span<const std::uint8_t> take(std::size_t n) {
    auto s = in.subspan(at, n);
    at += n;
    return s;
  }
};

}  // namespace

int convert_config_from_4_0(const std::filesystem::path& path, std::span<const std::uint8_t> image) {
  // This one test covers all the takes below, which do no length check of their own.
  if (image.size() < kConfig40Size) {
    log_error("Read Config.dbf. File error, End of File ?\n");
    return 0;
  }
  // Without a backup the conversion stops here, with the original still in place.
  if (!back_up(path, "config.old", image)) return 0;

  SettingsState& st = settings_state();
  // Work goes on in copies, so a failed write leaves the running settings as they were. The copy
  // also supplies values for whatever the old file lacks.
  ConfigRecords c = st.config;
  HhbProfiles hhb = st.hhb;
  OldCursor old{image, kConfigHeaderSize};
  (void)decode_record(old.take(Keypad::kSize), c.keypad);
  // The 4.0 layout kept the force-stick assignments of the profiles here.
  auto sticks = old.take(512);
  for (std::size_t p = 0; p < hhb.force_sticks.size(); ++p) {
    // Entries are 4 bytes, 16 to a profile: profile 2, entry 3 is at (2 x 16 + 3) x 4 = 140, and
    // the last one, profile 7, entry 15, starts at 508 of the 512 bytes.
    for (std::size_t i = 0; i < 16; ++i) hhb.force_sticks[p][i] = load_i32le(&sticks[(p * 16 + i) * 4]);
  }
  (void)decode_record(old.take(Camaxdat::kSize), c.camera_axis);
  (void)decode_record(old.take(Cameradata::kSize), c.camera);
  for (auto& t : c.fairings) (void)decode_record(old.take(FairingTable::kSize), t);
  (void)decode_record(old.take(JobFlags::kSize), c.jobflags);
  (void)decode_record(old.take(Syncdata::kSize), c.sync);
  (void)decode_record(old.take(Inpdata::kSize), c.inputs);
  // Triggers have a different size in the old layout, so they advance by the old size and go
  // through their own converter.
  for (auto& r : c.triggers.records) (void)convert_trigger_from_4_0(old.take(kOldTriggerSize), r);
  for (auto& t : c.exponentials) (void)decode_record(old.take(FairingTable::kSize), t);
  (void)decode_record(old.take(SafetyLimits::kSize), c.safety);
  (void)decode_record(old.take(Miscdat::kSize), c.misc);
  // 14 entries per V-fairing array in 4.0; the rest get the defaults.
  for (int t = 0; t < 5; ++t) {
    // 14 entries of 4 bytes make 56. The defaults are filled in first and the stored entries then
    // overwrite the front of the array.
    auto v = old.take(56);
    c.vfairings[t].slots.fill(kFairingDefaults[t]);
    for (std::size_t i = 0; i < 14; ++i) c.vfairings[t].slots[i] = load_i32le(&v[i * 4]);
  }
  // The reference-axis section is new: it takes the program's values.

  std::vector<std::uint8_t> out = make_dbf_header(DbfId::Config);
  out.resize(kConfigFileSize, 0);
  // Each section is placed by its own offset, so the order of this loop does not matter, and bytes
  // that no section covers stay zero.
  for (const auto& s : config_sections()) {
    encode_config_section(s.bit, c, MutableByteSpan(out).subspan(s.offset, s.size));
  }
  if (auto ec = write_file_atomic(path, out)) {
    report_unopenable(path, ec.message());
    return 0;
  }
  // The new config file has no place for these, so they pass to the profiles in memory. The other
  // converted records are not copied to the state here; they reach it when config.dbf is loaded.
  st.hhb.force_sticks = hhb.force_sticks;
  log_info("Converted config file to version  5.41\n");
  return 1;
}

int convert_lens_dbf_from_4_0(const std::filesystem::path& path, std::span<const std::uint8_t> image) {
  if (!back_up(path, "lens.old", image)) return 0;
  log_level(1, "Backed up lens file to %s fileid %d\n", (path.parent_path() / "lens.old").c_str(), 0);
  std::vector<std::uint8_t> out;
  int slots = 0;
  // The old header slot goes through the loop as record 0, which keeps lens numbers in step. An
  // incomplete record at the end is dropped.
  for (std::size_t at = 0; at + kOldLensSize <= image.size(); at += kOldLensSize) {
    LensSlot slot;
    (void)convert_old_lens_record(image.subspan(at, kOldLensSize), slot.lens, slot.axes);
    out.resize(out.size() + kLensSlotSize, 0);
    // Taken after the resize, which may move the buffer and would leave an earlier span dangling.
    MutableByteSpan dst = MutableByteSpan(out).subspan(static_cast<std::size_t>(slots) * kLensSlotSize);
    (void)encode_record(slot.lens, dst);
    for (int i = 0; i < kLensAxisCount; ++i) {
      (void)encode_record(slot.axes[i], dst.subspan(Lensdata::kSize + static_cast<std::size_t>(i) * Axisdata::kSize));
    }
    ++slots;
    log_level(5, "Wrote lens number %d size %d called %s\n", slots, static_cast<int>(kLensSlotSize),
              fixed_text(slot.lens.lens_name).c_str());
  }
  // A file too short for even the header slot still becomes a valid empty
  // lens data base.
  if (out.size() < kLensSlotSize) out.resize(kLensSlotSize, 0);
  auto header = make_dbf_header(DbfId::Lens, "5.0  ");
  // Comes after the loop because it must overwrite the start of converted slot 0. The lens number
  // stored next goes over the title, so that order matters too.
  std::copy(header.begin(), header.end(), out.begin());
  store_i32le(out.data(), 1);  // current lens 1, over the title's first bytes
  if (auto ec = write_file_atomic(path, out)) {
    report_unopenable(path, ec.message());
    return 0;
  }
  log_info("Just converted the lens file \n");
  // The header slot is not a lens: four old records give 3. With no records the count stays at 0
  // and does not become -1.
  settings_state().lenses = std::max(slots - 1, 0);
  return 1;
}

// check_settings_versions turns a 0 for config, lens or axis into a fatal start, so declining or
// failing a conversion of one of these ends the start-up. A call can show windows, ask a question
// and rewrite the file.
int ConfigVersion(int file_id) {
  if (file_id < 0 || file_id > static_cast<int>(DbfId::Cgi)) {
    console_line("Invalid file id passed to ConfigVersion %d\n", file_id);
    return 0;
  }
  const DbfId id = static_cast<DbfId>(file_id);
  const DbfSpec& spec = dbf_spec(id);
  log_level(5, "Config version test for file type %d\n", file_id);
  log_level(5, "Config version %s\n", spec.display_name);
  const std::filesystem::path path = dbf_path(settings_state().config_dir, id);

  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    report_unopenable(path, ec.message());
    return 0;
  }
  log_level(5, "Now skip round the title to get to the config version number\n");
  log_level(5, "Now skip read in the config version number\n");
  HeaderCheck h = check_dbf_header(id, image);
  switch (h.state) {
    case HeaderState::Short:
      report_unopenable(path, "File error, End of File ?");
      return 0;
    case HeaderState::BadKey: {
      // The key field need not end in NUL, so the text is cut at the field's width or at the first
      // NUL, whichever comes first.
      std::string found(reinterpret_cast<const char*>(image.data() + spec.title_width),
                        strnlen(reinterpret_cast<const char*>(image.data() + spec.title_width), kVersionKeyWidth));
      log_level(0, "Failed comparing :%s: to :%s: -A\n", found.c_str(), kVersionKey);
      report_not_valid(id);
      return 0;
    }
    case HeaderState::Valid:
      log_level(5, "This is a valid version of the %s file\n", spec.display_name);
      return 1;
    case HeaderState::OtherVersion:
      break;
  }

  const double v = dbf_version_number(h.version);
  log_level(2, "Invalid file: says <%s>\n should say <%s> %d\n", h.version.c_str(), spec.version,
            static_cast<int>(kVersionWidth));
  if (id == DbfId::Config) {
    // Only the 4.0 layout has a conversion; anything older is refused rather
    // than read through the wrong layout.
    if (v < 4.0) {
      storage_message_box("Old Config files from version 3.0 \nPlease contact Zolt for a conversion utility");
      return 0;
    }
    // Asked before anything is written, so a no leaves the file exactly as it was.
    if (!storage_ask_yes_no("Old Config files from version 4.0 \nUpdate to Version 5.0?")) {
      storage_error_box("Config files not updated, Exiting.\n");
      return 0;
    }
  }
  log_level(2, "Now converting the file %d to a new one \n", file_id);
  // 4.0 is exact in binary, so comparing for equality works here. Only config and lens have a
  // converter; a 4.0 file of another kind is refused.
  if (v == 4.0) {
    if (id == DbfId::Config) return convert_config_from_4_0(path, image);
    if (id == DbfId::Lens) return convert_lens_dbf_from_4_0(path, image);
    return 0;
  }
  return 1;
}

}  // namespace tavix::storage
