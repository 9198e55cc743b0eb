/*
 * Loads the lens names and the current lens into one process-wide table and repairs the lens file
 * on the way. The current lens is read and forced into range first, then the slots are walked in
 * order and badly named ones replaced, and last the missing ones are added as empty lenses.
 * Nothing is written until a copy of the old file has been kept. If the file cannot be opened, the
 * table stays as it was.
 */
#include "operator/shell/lens_loader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::shell {
namespace {

void log_open_error(int err) {
  switch (err) {
    case 2: log_error("File not found.\n"); break;
    case 3: log_error("Path not found. Check DATA environment variable\n"); break;
    case 13: log_error("Access disallowed.\n"); break;
    case 22: log_error("Invalid Argument.\n"); break;
    case 24: log_error("Ran out of handles\n Check config.sys 'Files ='\n"); break;
    default: log_error("Something else wrong? Error value returned %d\n", err); break;
  }
}

storage::LensSlot empty_lens(int n) {
  storage::LensSlot slot;
  slot.lens.lens_number = n;
  set_fixed_text(slot.lens.lens_name, "Empty Lens");
  slot.lens.focal_length = 25.0f;
  return slot;
}

}  // namespace

LensTable& lens_table() {
  static LensTable t;
  return t;
}

void reset_lens_table() { lens_table() = LensTable{}; }

int load_lens_file(int n) {
  LensTable& t = lens_table();
  const std::filesystem::path path =
      storage::dbf_path(storage::settings_state().config_dir, storage::DbfId::Lens);
  std::vector<std::uint8_t> head;
  if (auto ec = storage::read_file_bytes(path, head)) {
    int err = storage::file_error_number(ec);
    std::error_code ignore;
    // A missing folder also comes back as error 2, so it is told apart here to let the log point
    // at the path.
    if (err == 2 && !std::filesystem::is_directory(path.parent_path(), ignore)) err = 3;
    error_box("Lens File %s could not be opened.\nPlease contact your programmer.\n", path.c_str());
    log_error("Lens file %s could not be opened, please contact Zolt\n", path.c_str());
    log_open_error(err);
    return -1;
  }
  // A file too short to hold the number counts as current lens 0.
  int current = head.size() >= 2 ? load_i16le(head.data()) : 0;
  head.clear();

  n = std::clamp(n, 0, kMaxLenses);
  // With n = 20, a stored 120 becomes 1, not 20.
  if (current > n) current = 1;
  // -1 is "no current lens"; lens 0 is the job's lens, a real one.
  if (current < -1) current = 0;

  // The operator's file is kept as lens.old before start-up first rewrites it.
  bool kept = false;
  // Once a copy is kept, later writes in this load do not ask again, so it cannot be replaced by
  // an already changed file.
  auto may_write = [&kept] {
    if (!kept) kept = storage::keep_old_dbf(storage::DbfId::Lens);
    return kept;
  };

  t.names.clear();
  int read = 0;
  for (int i = 0; i < n; ++i) {
    storage::LensSlot slot;
    // The first slot that fails to read ends the walk; it and those after it count as missing.
    if (storage::read_lens_slot(path, i, slot) != storage::SlotResult::Ok) break;
    // isalnum needs an unsigned char value; a plain char above 127 could reach it as a negative
    // number.
    const unsigned char first = static_cast<unsigned char>(slot.lens.lens_name[0]);
    if (first != 0 && !std::isalnum(first)) {
      slot = empty_lens(i);
      if (may_write()) (void)storage::write_lens_slot(path, i, slot);
    }
    t.names.push_back(fixed_text(slot.lens.lens_name));
    ++read;
  }
  t.current = current;
  t.current_record = storage::LensSlot{};
  // Read after the replacements above, so a current lens just rewritten shows its new record.
  if (current >= 0) (void)storage::read_lens_slot(path, current, t.current_record);

  if (read < n) {
    error_box("Error!  Mis-match in number of lenses %d, %d\n Creating additional lenses", read, n);
    for (int i = read; i < n; ++i) {
      log_level(0, "Adding a new lens to file %d\n", i);
      if (!may_write() || storage::write_lens_slot(path, i, empty_lens(i)) != storage::SlotResult::Ok) break;
      t.names.emplace_back("Empty Lens");
    }
  }
  return n;
}

}  // namespace tavix::shell
