/*
 * Handles config.dbf as one in-memory image: the whole file is loaded, the sections chosen by the
 * mask are decoded or encoded at their fixed offsets, and a changed image goes back in one atomic
 * replacement. kSections drives both directions, and its order also decides when a short file may
 * be repaired. config_dbf_io builds the path and hands it to read_config or write_config, which
 * work on the shared settings records. A read fills a copy and commits it last, so a failure
 * leaves the settings as they were.
 */
#include "operator/storage/dbf_config.h"

#include <array>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/misc_data.h"
#include "operator/storage/storage_messages.h"

namespace tavix::storage {
namespace {

// Offsets are written out while sizes come from the record types, so each checks the other: 69 to
// 1285 leaves 1216 bytes for the HHB section, a 1152-byte keypad plus 64. read_config relies on
// the V-fairings standing before the reference axis.
constexpr std::array<ConfigSection, 13> kSections{{
    {kSectionHhb, 69, Keypad::kSize + 64},
    {kSectionCameraAxis, 1285, Camaxdat::kSize},
    {kSectionCamera, 2289, Cameradata::kSize},
    {kSectionFairings, 3133, 5 * FairingTable::kSize},
    {kSectionJobType, 3793, JobFlags::kSize},
    {kSectionSync, 3973, Syncdata::kSize},
    {kSectionInputTriggers, 4197, Inpdata::kSize},
    {kSectionOutputTriggers, 4429, Trigdata::kSize},
    {kSectionExponentials, 18245, 2 * FairingTable::kSize},
    {kSectionSafety, 18509, SafetyLimits::kSize},
    {kSectionMisc, 18669, Miscdat::kSize},
    {kSectionVFairings, 18829, 5 * VFairingTable::kSize},
    {kSectionReferenceAxis, 19329, ReferenceAxis::kSize},
}};

// Each section must start where the one before stopped, and the last must end at 19329 + 12 =
// 19341. This runs at compile time, so a record type that changes size stops the build instead of
// shifting the settings in existing files.
constexpr bool sections_contiguous() {
  std::size_t at = kConfigHeaderSize;
  for (const auto& s : kSections) {
    if (s.offset != at) return false;
    at += s.size;
  }
  return at == kConfigFileSize;
}
static_assert(sections_contiguous(), "config.dbf sections must follow each other without gaps");

const char* read_log_text(std::uint32_t bit) {
  switch (bit) {
    case kSectionFairings: return "Reading in the Fairings\n";
    case kSectionJobType: return "Reading in the Jobtype\n";
    case kSectionSync: return "Reading in the Syncdata\n";
    case kSectionInputTriggers: return "Reading in the Input triggers Triggers.\n";
    case kSectionOutputTriggers: return "Reading in the General Purpose Output Triggers.\n";
    case kSectionExponentials: return "Reading in the Exponentials.\n";
    case kSectionSafety: return "Reading in the Safety Limits.\n";
    case kSectionMisc: return "Reading in the miscdata.\n";
    case kSectionVFairings: return "Reading in the VFairings\n";
    case kSectionReferenceAxis: return "Reading in the reference axis data.\n";
    default: return nullptr;
  }
}

// Writes one record at `at` and moves `at` on by the record's fixed size, so repeated calls lay
// records end to end. The span must have room for the record, as subspan does not check it.
template <class R>
void put(const R& r, MutableByteSpan out, std::size_t& at) {
  (void)encode_record(r, out.subspan(at, R::kSize));
  at += R::kSize;
}
template <class R>
void get(ByteSpan in, std::size_t& at, R& r) {
  (void)decode_record(in.subspan(at, R::kSize), r);
  at += R::kSize;
}

void log_read_failure(int err) {
  switch (err) {
    case 2: log_error("Read Config.dbf. File not found.\n"); break;
    case 3: log_error("Read Config.dbf. Path not found.\n"); break;
    case 9: log_error("Read Config.dbf. File error, End of File ?\n"); break;
    case 13: log_error("Read Config.dbf. Access disallowed.\n"); break;
    case 17: log_error("Read Config.dbf. File already exists.\n"); break;
    case 22:
      log_error("Read Config.dbf. Invalid Argument.\n");
      log_error("Possibly fixed by Saving the 3D Default Fairings setup\n");
      break;
    case 24: log_error("Read Config.dbf. Ran out of handles\n Check config.sys 'Files ='\n"); break;
    default: log_error("Read Config.dbf. Something else wrong %d?\n", err); break;
  }
}

void show_write_failure(int err) {
  switch (err) {
    case 2: storage_error_box("File not found."); break;
    case 3: storage_error_box("Path not found."); break;
    case 13: storage_error_box("Access disallowed."); break;
    case 17: storage_error_box("File already exists."); break;
    case 22: storage_error_box("Invalid Argument."); break;
    case 24: storage_error_box("Ran out of handles\n Check config.sys 'Files ='"); break;
    default:
      storage_error_box("Something else wrong?");
      console_line("Error value returned %d\n", err);
      break;
  }
}

// Error number 2 can mean a missing file or a missing folder. Looking at the parent folder tells
// them apart: if it is no directory, 3 is returned and the message speaks of the path.
int path_error_number(const std::filesystem::path& p, std::error_code ec) {
  int n = file_error_number(ec);
  std::error_code ignore;
  if (n == 2 && !std::filesystem::is_directory(p.parent_path(), ignore)) return 3;
  return n;
}

int read_config(std::uint32_t mask, const std::filesystem::path& path) {
  SettingsState& st = settings_state();
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    log_read_failure(path_error_number(path, ec));
    return 0;
  }
  HeaderCheck h = check_dbf_header(DbfId::Config, image);
  if (h.state == HeaderState::Short) {
    log_read_failure(kErrEndOfFile);
    return 0;
  }
  if (!dbf_current_layout(h)) {
    // Another layout read as this one would fill every setting with garbage.
    storage_error_box("This is not a valid version of the %s file\nPlease contact Zolt for a conversion utility\n",
                      dbf_spec(DbfId::Config).display_name);
    return 0;
  }

  // Decoding goes into a copy of the present settings: unmasked sections keep their values, and a
  // return halfway through drops the sections already decoded.
  ConfigRecords work = st.config;
  bool repaired = false;
  for (const auto& s : kSections) {
    if (!(mask & s.bit)) continue;
    if (s.bit == kSectionHhb) log_level(10, "Reading in the HHB setup %d\n", static_cast<int>(Keypad::kSize));
    if (s.bit == kSectionCameraAxis) log_level(10, "Read in Cam as an axis setup %d\n", static_cast<int>(Camaxdat::kSize));
    if (s.bit == kSectionCamera) log_level(10, "Read in Cam external setup %d %x\n", static_cast<int>(Camaxdat::kSize), mask);
    if (const char* t = read_log_text(s.bit)) log_level(10, "%s", t);

    if (image.size() < s.offset + s.size) {
      // The reference axis may be made up only when the V-fairings before it were repaired in this
      // same call. A file cut at 19335 has its V-fairings whole, so reading its reference axis
      // fails.
      bool repairable = s.bit == kSectionVFairings || (repaired && s.bit == kSectionReferenceAxis);
      if (!repairable) {
        log_read_failure(kErrEndOfFile);
        return 0;
      }
      if (s.bit == kSectionVFairings) {
        // A file cut inside the V-fairings: rewrite the section with defaults.
        log_info("Caught an exception - probably config file too short %d == %d - re-write the end\n", 13, 13);
        // All five tables take defaults, even those whose bytes survived: a file of 18979 bytes
        // still holds the first 100-byte table, yet that one is replaced too.
        for (int t = 0; t < 5; ++t) work.vfairings[t].slots.fill(kFairingDefaults[t]);
        repaired = true;
      }
      // The reference-axis section after a repaired end keeps the program's
      // values, so the repaired file reads whole from now on.
      image.resize(s.offset + s.size, 0);
      encode_config_section(s.bit, work, MutableByteSpan(image).subspan(s.offset, s.size));
      continue;
    }
    decode_config_section(s.bit, ByteSpan(image).subspan(s.offset, s.size), work);
  }
  if (repaired) {
    // The repaired image is saved before the settings are committed, so if it cannot be written
    // the read fails with the settings unchanged.
    if (auto ec = write_file_atomic(path, image)) {
      show_write_failure(path_error_number(path, ec));
      return 0;
    }
  }
  st.config = work;
  // Unpacking takes no argument and works from the committed records, so it has to follow the
  // assignment. It is tied to the misc bit so that reading other sections leaves the live misc
  // settings alone.
  if (mask & kSectionMisc) unload_misc_data();
  return 1;
}

int write_config(std::uint32_t mask, const std::filesystem::path& path) {
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    // Only a missing file may count as empty. Going on after another read error would replace the
    // file with an image that lacks the sections outside the mask.
    if (ec != std::errc::no_such_file_or_directory) {
      show_write_failure(path_error_number(path, ec));
      return 0;
    }
    image.clear();  // a new file
  }
  HeaderCheck h = check_dbf_header(DbfId::Config, image);
  // A mask of 0 renews the header without looking at the layout and keeps the bytes behind it. A
  // file too short for a header gets one too, and the masked sections then follow it.
  if (mask == 0 || h.state == HeaderState::Short) {
    auto header = make_dbf_header(DbfId::Config);
    if (image.size() < header.size()) image.resize(header.size(), 0);
    std::copy(header.begin(), header.end(), image.begin());
    log_level(10, "Just wrote out the new version num at %ld\n", static_cast<long>(header.size()));
  } else if (!dbf_current_layout(h)) {
    // Writing sections at this layout's offsets would corrupt another layout.
    storage_error_box("This is not a valid version of the %s file\nPlease contact Zolt for a conversion utility\n",
                      dbf_spec(DbfId::Config).display_name);
    return 0;
  }
  if (mask == kAllConfigSections) log_level(11, "Now writing out all the data to create a new file.\n");
  // Brings the live misc settings into their record first; otherwise the encoding below would
  // store what the last pack or read left there.
  if (mask & kSectionMisc) pack_misc_data();
  if (mask & kSectionJobType) log_level(10, "Writing out the Jobtype %d\n", static_cast<int>(JobFlags::kSize));
  if (mask & kSectionMisc) log_level(10, "Writing out the Misc data. %d\n", static_cast<int>(Miscdat::kSize));

  const ConfigRecords& c = settings_state().config;
  for (const auto& s : kSections) {
    // Skipping the HHB section keeps its bytes in an existing file; in a new one they become zeros
    // when a later section makes the image grow.
    if (!(mask & s.bit) || s.bit == kSectionHhb) continue;
    // The image only grows, and gaps become zeros: writing just the sync section behind a bare
    // 69-byte header gives 4197 bytes, zero from 69 to 3972.
    if (image.size() < s.offset + s.size) image.resize(s.offset + s.size, 0);
    encode_config_section(s.bit, c, MutableByteSpan(image).subspan(s.offset, s.size));
  }
  if (auto ec = write_file_atomic(path, image)) {
    show_write_failure(path_error_number(path, ec));
    return 0;
  }
  return 1;
}

}  // namespace

std::span<const ConfigSection> config_sections() { return kSections; }

void encode_config_section(std::uint32_t bit, const ConfigRecords& c, MutableByteSpan out) {
  std::size_t at = 0;
  switch (bit) {
    case kSectionHhb:
      put(c.keypad, out, at);
      for (std::int32_t v : c.force_sticks) {
        store_i32le(&out[at], v);
        at += 4;
      }
      break;
    case kSectionCameraAxis: put(c.camera_axis, out, at); break;
    case kSectionCamera: put(c.camera, out, at); break;
    case kSectionFairings: for (const auto& t : c.fairings) put(t, out, at); break;
    case kSectionJobType: put(c.jobflags, out, at); break;
    case kSectionSync: put(c.sync, out, at); break;
    case kSectionInputTriggers: put(c.inputs, out, at); break;
    case kSectionOutputTriggers: put(c.triggers, out, at); break;
    case kSectionExponentials: for (const auto& t : c.exponentials) put(t, out, at); break;
    case kSectionSafety: put(c.safety, out, at); break;
    case kSectionMisc: put(c.misc, out, at); break;
    case kSectionVFairings: for (const auto& t : c.vfairings) put(t, out, at); break;
    case kSectionReferenceAxis: put(c.reference, out, at); break;
    default: break;
  }
}

// Takes the records in the same order as encode_config_section, so a change of order in one needs
// the same change in the other. The blanking of trigger durations has no counterpart there: blanks
// are written as blanks.
void decode_config_section(std::uint32_t bit, ByteSpan in, ConfigRecords& c) {
  std::size_t at = 0;
  switch (bit) {
    case kSectionHhb:
      get(in, at, c.keypad);
      for (std::int32_t& v : c.force_sticks) {
        v = load_i32le(&in[at]);
        at += 4;
      }
      break;
    case kSectionCameraAxis: get(in, at, c.camera_axis); break;
    case kSectionCamera: get(in, at, c.camera); break;
    case kSectionFairings: for (auto& t : c.fairings) get(in, at, t); break;
    case kSectionJobType: get(in, at, c.jobflags); break;
    case kSectionSync: get(in, at, c.sync); break;
    case kSectionInputTriggers: get(in, at, c.inputs); break;
    case kSectionOutputTriggers:
      get(in, at, c.triggers);
      // A duration stored as 0 means "not set".
      for (auto& r : c.triggers.records) {
        for (float& d : r.durations) {
          if (d == 0.0f) d = blank_float();
        }
      }
      break;
    case kSectionExponentials: for (auto& t : c.exponentials) get(in, at, t); break;
    case kSectionSafety: get(in, at, c.safety); break;
    case kSectionMisc: get(in, at, c.misc); break;
    case kSectionVFairings: for (auto& t : c.vfairings) get(in, at, t); break;
    case kSectionReferenceAxis: get(in, at, c.reference); break;
    default: break;
  }
}

int config_dbf_io(std::uint32_t mask, int mode) {
  log_level(5, "Config file %d readin function %d\n", static_cast<int>(mask), mode);
  std::filesystem::path path = dbf_path(settings_state().config_dir, DbfId::Config);
  log_level(20, "Config file name is %s\n", path.c_str());
  if (mode == kConfigRead) return read_config(mask, path);
  if (mode == kConfigWrite) return write_config(mask, path);
  // Other modes load the whole file just to prove it can be read; the header is not checked and
  // the settings are not touched.
  std::vector<std::uint8_t> image;
  if (auto ec = read_file_bytes(path, image)) {
    log_read_failure(path_error_number(path, ec));
    return 0;
  }
  return 1;
}

}  // namespace tavix::storage
