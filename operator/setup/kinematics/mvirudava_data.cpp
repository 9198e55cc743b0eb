/*
 * Keeps the one multi-head record, the page's working copy of a single head and the page callbacks
 * in two file-scope objects, and moves the record to and from disk. A read passes through
 * defaults, decoding, clamping and axis lookup before the current head's fields reach the working
 * copy and the page is refreshed. Values travel between record and working copy only through
 * load_head_fields and store_head_fields, which ignore a head that derive_head_axes did not mark
 * valid, so axes must be derived before either has an effect.
 */
#include "operator/setup/kinematics/mvirudava_data.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/rigdata.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/messages.h"

namespace tavix::setup {

namespace {

MvirudavaState g;
MvirudavaPageLink g_page;

// Rig record words of head i's pan and tilt axes (low 16 bits: the axis, -1 none).
constexpr std::size_t kRigPanAxis = rig::kMultiHeadFirst;
constexpr std::size_t kRigTiltAxis = rig::kMultiHeadFirst + kMultiHeads;

// The cast to int16 restores the sign after masking: a word whose low half is 0xFFFF gives -1, not
// 65535, whatever the high half holds.
int rig_head_axis(std::size_t word, int head) {
  return static_cast<std::int16_t>(rig_active().i32(word + static_cast<std::size_t>(head)) & 0xFFFF);
}

// Pulls file values back into range instead of rejecting the file: a filter size of 0 becomes 1
// and 45 becomes 30. Only these fields are limited; the others keep what was decoded.
void clamp_loaded_values(MvirudavaData& d) {
  d.follow_mode = std::clamp(d.follow_mode, 0, 6);
  d.player = std::clamp(d.player, 1, 99);
  for (auto& on : d.filter_on) on = std::clamp(on, 0, 1);
  for (auto& size : d.filter_size) size = std::clamp(size, 1, 30);
}

}  // namespace

MvirudavaState& mvirudava_state() { return g; }
void reset_mvirudava_state() {
  g = MvirudavaState{};
  g_page = MvirudavaPageLink{};
}
MvirudavaPageLink& mvirudava_page_link() { return g_page; }

// The range test comes first so that an out-of-range head, such as -1, never indexes the array.
bool valid_head(int head) {
  return head >= 0 && head < kMultiHeads && g.data.head_valid[static_cast<std::size_t>(head)] == 1;
}

// Resets lengths, readings, player, follow mode and filters only. Head positions, pan offsets,
// reference points and field settings keep what the record held.
void init_mvirudava_defaults() {
  MvirudavaData& d = g.data;
  d.length_ab = d.length_bc = d.length_ca = blank_float();
  for (auto& head : d.pan_reading) head.fill(blank_float());
  for (auto& head : d.tilt_reading) head.fill(blank_float());
  d.player = 1;
  d.follow_mode = 0;
  d.filter_on.fill(0);
  d.filter_size.fill(5);
  d.filter_factor.fill(0.1f);
}

// A head needs both axes. With pan 4 and tilt -1 it is marked invalid and both axis numbers are
// stored as -1, so no half-configured head remains.
void derive_head_axes() {
  MvirudavaData& d = g.data;
  for (int i = 0; i < kMultiHeads; ++i) {
    const auto h = static_cast<std::size_t>(i);
    const int pan = rig_head_axis(kRigPanAxis, i);
    const int tilt = rig_head_axis(kRigTiltAxis, i);
    const bool valid = pan > -1 && tilt > -1;
    d.pan_axis[h] = static_cast<std::int16_t>(valid ? pan : -1);
    d.tilt_axis[h] = static_cast<std::int16_t>(valid ? tilt : -1);
    d.head_valid[h] = valid ? 1 : 0;
  }
}

// For an invalid head the working values stay as they were and the page is not told.
void load_head_fields(int head) {
  if (!valid_head(head)) return;
  const auto h = static_cast<std::size_t>(head);
  const MvirudavaData& d = g.data;
  HeadWorking& w = g.working;
  w.pan = d.pan_reading[h];
  w.tilt = d.tilt_reading[h];
  w.pan_offset = d.pan_offset[h];
  w.position = d.head_position[h];
  if (g_page.head_loaded) g_page.head_loaded(head);
}

void store_head_fields(int head) {
  if (!valid_head(head)) return;
  const auto h = static_cast<std::size_t>(head);
  MvirudavaData& d = g.data;
  const HeadWorking& w = g.working;
  d.pan_reading[h] = w.pan;
  d.tilt_reading[h] = w.tilt;
  // Outside direct entry the position and offset are results of the triangle calculation, so the
  // working copy must not overwrite them.
  if (d.head_mode == 1) {
    d.head_position[h] = w.position;
    d.pan_offset[h] = w.pan_offset;
  }
}

// An unopened file leaves the record untouched. A wrong header also keeps the old values, though
// they still go through the clamping, axis and page steps below. A short file is decoded as far as
// it goes but still returns 2.
int read_mvirudava_file(const std::filesystem::path& path) {
  MvirudavaData& d = g.data;
  // Saved before decoding because the file carries its own current head; the head selected before
  // the read stays selected.
  const std::int32_t current = static_cast<std::int16_t>(d.current_head & 0xFFFF);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    shell::error_box("Could not open file %s\n", path.c_str());
    return 2;
  }
  int result = 2;
  std::array<char, kMvirudavaHeaderBytes> header{};
  in.read(header.data(), header.size());
  const bool header_ok = in.gcount() == static_cast<std::streamsize>(header.size()) &&
                         std::string_view(header.data(), kMvirudavaHeader.size()) == kMvirudavaHeader &&
                         header[kMvirudavaHeader.size()] == '\0';
  if (!header_ok) {
    shell::error_box("File was not read in, it has an invalid format");
  } else {
    init_mvirudava_defaults();
    // A short file overwrites only the start of the record: the bytes
    // beyond it keep what the record (with its defaults) held.
    std::array<std::uint8_t, MvirudavaData::kSize> bytes = record_bytes(d);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<int>(in.gcount());
    (void)decode_record(ByteSpan(bytes), d);
    if (got < static_cast<int>(MvirudavaData::kSize)) {
      log_error("Failed to read in full vesquin structure %d bytes of %d\n", got, static_cast<int>(MvirudavaData::kSize));
    } else {
      log_info("Read in full vesquin structure %d bytes of %d\n", got, static_cast<int>(MvirudavaData::kSize));
      result = 0;
    }
  }
  d.current_head = current;
  clamp_loaded_values(d);
  // The axes in the file may belong to another rig, so they are replaced from the active one. This
  // must precede load_head_fields, which checks head_valid.
  derive_head_axes();
  d.current_head = current;
  load_head_fields(current);
  if (g_page.refresh) g_page.refresh();
  return result;
}

bool write_mvirudava_file(const std::filesystem::path& path) {
  // The zero fill also supplies the byte after the 50 header characters, which the reader requires
  // to be zero.
  std::vector<std::uint8_t> bytes(kMvirudavaFileBytes, 0);
  std::copy(kMvirudavaHeader.begin(), kMvirudavaHeader.end(), bytes.begin());
  (void)encode_record(g.data, MutableByteSpan(bytes).subspan(kMvirudavaHeaderBytes));
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::size_t written = 0;
  {
    // The inner block closes the stream before the rename. The size counts as written only if the
    // stream is still good after the flush; otherwise the temporary file is removed and the old
    // file stays.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      shell::error_box("Could not open file %s\n", path.c_str());
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (out) written = MvirudavaData::kSize;
  }
  std::error_code ec;
  if (written == MvirudavaData::kSize) std::filesystem::rename(temp, path, ec);
  if (written != MvirudavaData::kSize || ec) {
    std::filesystem::remove(temp, ec);
    log_error("Failed to write out full vesquin structure %d bytes of %d\n", 0, static_cast<int>(MvirudavaData::kSize));
    return false;
  }
  log_info("Wrote out full vesquin structure %d bytes of %d\n", static_cast<int>(written),
           static_cast<int>(MvirudavaData::kSize));
  return true;
}

}  // namespace tavix::setup
