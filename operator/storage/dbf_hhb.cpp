/*
 * Converts the hand-held box profiles between HhbProfiles and the byte image of HHB.DBF, and moves
 * that image to and from disk. hhb_dbf_io works on the shared settings state: a write builds the
 * image with hhb_image and replaces the file, a read hands the file's bytes to decode_hhb_image.
 * Encoder and decoder walk the same fields in the same order with a running offset, so a layout
 * change must be made in both. The user_names entries are filled in two steps, defaults first and
 * then the stored names over them.
 */
#include "operator/storage/dbf_hhb.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/storage_messages.h"

namespace tavix::storage {
namespace {

void log_read_failure(int err) {
  switch (err) {
    case 0:
      log_error("HHB.dbf. Something wrong but error is 0 - %d?\n", err);
      log_error("HHB.dbf. Something else wrong %d?\n", err);
      break;
    case 2: log_error("HHB.dbf. File not found.\n"); break;
    case 3: log_error("HHB.dbf. Path not found.\n"); break;
    case 9: log_error("HHB.dbf. File error, End of File ?\n"); break;
    case 13: log_error("HHB.dbf. Access disallowed.\n"); break;
    case 17: log_error("HHB.dbf. File exists but is too short\n"); break;
    case 22:
      log_error("HHB.dbf. Invalid Argument.\n");
      log_error("Possibly fixed by Saving the HHB setup\n");
      break;
    case 24: log_error("HHB.dbf. Ran out of handles\n"); break;
    default: log_error("HHB.dbf. Something else wrong %d?\n", err); break;
  }
}

// Code 3 is chosen by hhb_dbf_io when the folder itself is missing. An unlisted code is printed on
// the console as well, because the box text does not carry the number.
void show_write_failure(int err, const char* path) {
  switch (err) {
    case 2: storage_error_box("File %s not found.", path); break;
    case 3: storage_error_box("Path %s not found.", path); break;
    case 13: storage_error_box("%s Access disallowed.", path); break;
    case 17: storage_error_box("File %s already exists. Too short?", path); break;
    case 22: storage_error_box("%s Invalid Argument.", path); break;
    case 24: storage_error_box("Ran out of handles\n Check config.sys 'Files ='"); break;
    default:
      storage_error_box("Something else wrong?");
      console_line("Error value returned %d\n", err);
      break;
  }
}

void copy_name(std::span<const char> from, std::span<char> to) {
  std::size_t n = 0;
  // Stopping one short of the end keeps room for the NUL, so a 30-byte field takes at most 29
  // characters. The fill below clears the tail, so nothing of a longer earlier name survives.
  while (n + 1 < to.size() && n < from.size() && from[n] != '\0') {
    to[n] = from[n];
    ++n;
  }
  std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), '\0');
}

}  // namespace

void init_hhb_user_names(HhbProfiles& p) {
  // A filled first entry means the defaults are already in place. hhb_dbf_io calls this every
  // time, and without the test it would wipe names loaded earlier.
  if (p.user_names[0][0] != '\0') return;
  copy_name(std::string_view("Default"), p.user_names[0]);
  for (int n = 1; n < HhbProfiles::kProfiles; ++n) {
    const std::string name = "User " + std::to_string(n);
    copy_name(name, p.user_names[static_cast<std::size_t>(n)]);
  }
}

void load_hhb_user_names(HhbProfiles& p) {
  // Counting from 1 leaves entry 0 with its default whatever the file holds. A stored name that
  // starts with NUL leaves its entry as it was.
  for (std::size_t n = 1; n < HhbProfiles::kProfiles; ++n) {
    if (p.names[n][0] != '\0') copy_name(p.names[n], p.user_names[n]);
  }
}

std::vector<std::uint8_t> hhb_image(const HhbProfiles& p) {
  std::vector<std::uint8_t> image = make_dbf_header(DbfId::Hhb);
  // Sized in full before any field is stored, because the stores below write at offsets and do not
  // grow the vector.
  image.resize(kHhbFileSize, 0);
  std::size_t at = kHhbHeaderSize;
  MutableByteSpan out(image);
  for (const auto& k : p.keypads) {
    (void)encode_record(k, out.subspan(at));
    at += Keypad::kSize;
  }
  // The keypads fill 9216 bytes, so the box types start at 68 + 9216 = 9284 and the current
  // profile number follows at 9316.
  for (std::int32_t t : p.box_types) { store_i32le(&image[at], t); at += 4; }
  store_i32le(&image[at], p.current);
  at += 4;
  for (const auto& f : p.force_sticks) {
    for (std::int32_t v : f) { store_i32le(&image[at], v); at += 4; }
  }
  for (const auto& m : p.joystick_maps) {
    (void)encode_record(m, out.subspan(at));
    at += JoystickMap::kSize;
  }
  for (const auto& n : p.names) {
    std::copy(n.begin(), n.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += n.size();
  }
  return image;
}

HhbDecode decode_hhb_image(ByteSpan image, HhbProfiles& p) {
  // The 68 header bytes are skipped unread, as the file has always been read.
  if (image.size() < kHhbOlderFileSize) return HhbDecode::Short;
  // Decoding into a copy lets p change in one assignment at the end. The copy also carries over
  // the names p already holds when the file has none.
  HhbProfiles work = p;
  std::size_t at = kHhbHeaderSize;
  for (auto& k : work.keypads) {
    (void)decode_record(image.subspan(at), k);
    at += Keypad::kSize;
  }
  for (auto& t : work.box_types) { t = load_i32le(&image[at]); at += 4; }
  work.current = load_i32le(&image[at]);
  at += 4;
  for (auto& f : work.force_sticks) {
    for (auto& v : f) { v = load_i32le(&image[at]); at += 4; }
  }
  for (auto& m : work.joystick_maps) {
    (void)decode_record(image.subspan(at), m);
    at += JoystickMap::kSize;
  }
  // The names start at 14872 - 240 = 14632. A file that ends anywhere from there to 14871 counts
  // as having no names, even if part of them is present.
  const bool names = image.size() >= kHhbFileSize;
  if (names) {
    for (auto& n : work.names) {
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), n.size(), n.begin());
      n.back() = '\0';  // a name always ends inside its field
      at += n.size();
    }
  }
  // The current profile picks tables by index; a stored value out of range
  // falls back to the first profile.
  if (work.current < 0 || work.current >= HhbProfiles::kProfiles) work.current = 0;
  p = work;
  return names ? HhbDecode::Ok : HhbDecode::OkWithoutNames;
}

int hhb_dbf_io(int mode) {
  SettingsState& st = settings_state();
  init_hhb_user_names(st.hhb);
  log_level(5, "HHB file read/write function %d\n", mode);
  const auto path = dbf_path(st.config_dir, DbfId::Hhb);
  log_level(20, "Config file name is %s\n", path.c_str());

  if (mode == kHhbWrite) {
    log_level(10, "Just wrote out the new version num at %ld\n", static_cast<long>(kHhbHeaderSize));
    log_level(10, "Writing out the HHB setup %d\n", static_cast<int>(8 * Keypad::kSize));
    if (auto ec = write_file_atomic(path, hhb_image(st.hhb))) {
      std::error_code ignore;
      int err = file_error_number(ec);
      // A missing file and a missing folder can both arrive as 2, so the parent folder is looked
      // up to tell them apart for the message.
      if (err == 2 && !std::filesystem::is_directory(path.parent_path(), ignore)) err = 3;
      show_write_failure(err, path.c_str());
      return 0;
    }
    return 1;
  }
  // Any other mode returns 0 without touching the disk, though the default names have been filled
  // in by then.
  if (mode != kHhbRead) return 0;

  std::vector<std::uint8_t> image;
  if (read_file_bytes(path, image)) return 0;  // a missing file: the built-in profiles stay
  log_level(10, "Reading in the HHB setup %d\n", static_cast<int>(8 * Keypad::kSize));
  switch (decode_hhb_image(image, st.hhb)) {
    case HhbDecode::Ok:
    case HhbDecode::OkWithoutNames:
      log_info("Joystick map is %d size\n", static_cast<int>(HhbProfiles::kJoystickMapBytes));
      // The names go in before the callback runs, so that it is handed complete profiles.
      load_hhb_user_names(st.hhb);
      if (st.select_hhb_user) st.select_hhb_user(st.hhb);
      return 1;
    case HhbDecode::Short:
      log_read_failure(kErrEndOfFile);
      return 0;
  }
  return 0;
}

}  // namespace tavix::storage
