/*
 * Moves recorded channel data between the device, text files in an archive folder and memory.
 * Reading runs from a request through repeated waits to a checked block, which is decoded into
 * moves and saved as one text file each. Sending goes the other way: the selected archive session
 * is parsed, its channels are classified and matched to the device's, and the moves are converted
 * to words before the erase. Both directions scale positions with factors held in the settings
 * block, so that block has to be loaded before moves are converted. Link waits are bounded rounds
 * of Step and Poll.
 */
#include "operator/exchange/archiver/session_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>

#include "common/log.h"
#include "operator/storage/atomic_file.h"

namespace tavix::exchange::archiver {

namespace {

// The position in this table is the identity number used by axis maps and name maps, and the text
// is the column heading in move files. Reordering or renaming entries changes how existing files
// are read.
constexpr std::array<const char*, 15> kAxisNames = {"Pan",   "Tilt",   "Roll",  "Zoom", "Focus",
                                                    "Iris",  "Aux1",   "Aux2",  "Rotate", "Lift",
                                                    "Track", "CAM",    "Lens_Focus", "Lens_Zoom", "Lens_Iris"};

constexpr std::size_t kScaleFactorOffset = 0x780;

// The bytes are joined as unsigned values, so a high byte can reach the top bit without signed
// overflow. FE FF FF FF gives -2. The caller must leave four bytes from the given offset inside
// the block.
std::int32_t le32(const std::array<std::uint8_t, kSettingsBytes>& b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                   (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

std::string pad13(std::string s) {
  // Longer text is left whole. Headings have no separator other than this padding, so a name of 13
  // characters or more would run into the next one.
  if (s.size() < 13) s.append(13 - s.size(), ' ');
  return s;
}

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// The short date (month/day/year) and time (hours:minutes:seconds) of now.
void now_texts(std::string& date, std::string& time) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // The _r form fills the caller's own structure, so no static buffer is shared with other
  // threads.
  localtime_r(&t, &tm);
  char d[32], h[32];
  std::strftime(d, sizeof d, "%m/%d/%y", &tm);
  std::strftime(h, sizeof h, "%H:%M:%S", &tm);
  date = d;
  time = h;
}

// Frames 1.. of `moving` channels from their deltas: each frame holds one
// signed word (low byte first, a received entry a byte) per moving channel,
// and a channel's value is the last one plus its delta over its scale. The
// channels' running values are kept apart, so their sums go on side by side.
template <int moving>
void add_deltas(const std::int32_t* bytes, std::int32_t frames, const std::array<double*, kQrdChannels>& out,
                const std::array<double, kQrdChannels>& per_count) {
  std::array<double, moving> value;
  std::array<double*, moving> to;
  std::array<double, moving> per;
  for (int k = 0; k < moving; ++k) {
    // Frame 0 must already be in each output array, because the running sum starts from it.
    value[k] = out[k][0];
    to[k] = out[k];
    per[k] = per_count[k];
  }
  for (std::int32_t f = 1; f < frames; ++f, bytes += 2 * moving) {
    // Unrolled, so that each running value stays in a register.
#pragma GCC unroll 6
    for (int k = 0; k < moving; ++k) {
      // The cast to 16 bits restores the sign: bytes 0xFE and 0xFF join to 0xFFFE, which is -2.
      // With a scale of 100 the channel then moves by -0.02.
      const auto delta = static_cast<std::int16_t>((bytes[2 * k] & 0xFF) | ((bytes[2 * k + 1] & 0xFF) << 8));
      value[k] = delta * per[k] + value[k];
      to[k][f] = value[k];
    }
  }
}

}  // namespace

std::string qrd_axis_name(int identity) {
  // Identities -1 and -2 fall outside the table and give an empty text, as does anything past its
  // end.
  return identity >= 0 && identity < static_cast<int>(kAxisNames.size()) ? kAxisNames[static_cast<std::size_t>(identity)]
                                                                           : "";
}

// Reverses the column headings with an exact, case-sensitive match: "Tilt" gives 1, "3" gives -1
// for a channel without identity, and "tilt" gives -2. A -2 later makes the channel absent.
int qrd_identity_of(const std::string& column) {
  for (std::size_t i = 0; i < kAxisNames.size(); ++i) {
    if (column == kAxisNames[i]) return static_cast<int>(i);
  }
  if (column.size() == 1 && column[0] >= '0' && column[0] <= '5') return -1;
  return -2;
}

std::string session_name_now() {
  std::string date, time;
  now_texts(date, time);
  std::string name = date + " at " + time;
  for (char& c : name) {
    // The name becomes a folder name, and a slash left in the date would split it into nested
    // folders.
    if (c == '/' || c == '\\' || c == '.' || c == ':') c = '-';
  }
  return name;
}

QrdSettingsTables decode_settings(const std::array<std::uint8_t, kSettingsBytes>& b) {
  QrdSettingsTables t;
  for (std::size_t c = 0; c < kQrdChannels; ++c) {
    // Most tables hold one 32-bit value per channel, so channel 2 of the table at 0x0C0 is read at
    // 0x0C8.
    const auto at = [&](std::size_t off) { return le32(b, off + 4 * c); };
    // The limits are interleaved, maximum then minimum, eight bytes a channel: channel 2 has its
    // maximum at 0x010 and its minimum at 0x014.
    t.max_limit[c] = le32(b, 0x000 + 8 * c);
    t.min_limit[c] = le32(b, 0x000 + 8 * c + 4);
    t.scale[c] = at(0x080);
    t.axis_map[c] = at(0x0C0);
    t.name_map[c] = at(0x100);
    t.max_velocity[c] = at(0x140);
    t.max_acceleration[c] = at(0x180);
    t.axis_type[c] = at(0x1C0);
    t.axis_input[c] = at(0x200);
    t.direction[c] = at(0x240);
    // Soft limits take a single byte per channel, unlike the tables around them.
    t.soft_limit[c] = b[0x280 + c];
    t.p_gain[c] = at(0x2C0);
    t.i_gain[c] = at(0x300);
    t.d_gain[c] = at(0x340);
    t.max_current[c] = at(0x380);
    t.max_temperature[c] = at(0x3C0);
    t.max_position_error[c] = at(0x400);
    t.axis_control[c] = at(0x440);
    t.home_command_percent[c] = at(0x540);
    t.encoder_pot_lines[c] = at(0x580);
    t.home_percent[c] = at(0x5C0);
    t.feathering[c] = at(0x600);
    t.goto_percent[c] = at(0x640);
    t.dead_zone[c] = at(0x740);
    t.scale_factor[c] = at(kScaleFactorOffset);
    t.int_map[c] = at(0x800);
    t.home_offset[c] = at(0x880);
  }
  return t;
}

std::string settings_view_text(const QrdSettingsTables& t) {
  static constexpr std::array<const char*, 6> kViewNames = {"PAN", "TILT", "ROLL", "ZOOM", "FOCUS", "IRIS"};
  std::string out;
  char line[160];
  for (std::size_t c = 0; c < kQrdChannels; ++c) {
    const int nm = t.name_map[c];
    // Only name maps 0 to 5 have a heading text; any other value falls back to the channel's
    // number counted from 1.
    if (nm >= 0 && nm <= 5) {
      std::snprintf(line, sizeof line, "\nAxis  %s  Name map %d\n", kViewNames[static_cast<std::size_t>(nm)], nm);
    } else {
      std::snprintf(line, sizeof line, "\nAxis  %d  Name map %d\n", static_cast<int>(c) + 1, nm);
    }
    out += line;
    const std::pair<const char*, std::int32_t> rows[] = {
        {"Max Limit", t.max_limit[c]},
        {"Min Limit", t.min_limit[c]},
        {"Home Offset", t.home_offset[c]},
        {"Home Percent", t.home_percent[c]},
        {"Scale", t.scale[c]},
        {"Axis Map", t.axis_map[c]},
        {"Axis Name Map", t.name_map[c]},
        {"Max Velocity", t.max_velocity[c]},
        {"Max Acceleration", t.max_acceleration[c]},
        {"Axis Qrd Type", t.axis_type[c]},
        {"Axis Input", t.axis_input[c]},
        {"Axis Direction", t.direction[c]},
        {"Soft Limit", t.soft_limit[c]},
        {"Axis Proportional Gain", t.p_gain[c]},
        {"Axis Integral Gain", t.i_gain[c]},
        {"Axis Derivative Gain", t.d_gain[c]},
        {"Axis Max Current", t.max_current[c]},
        {"Axis Max Temperature", t.max_temperature[c]},
        {"Maximum Position Error", t.max_position_error[c]},
        {"Axis Control", t.axis_control[c]},
        {"Axis Home Command Percent", t.home_command_percent[c]},
        {"Encoder Pot Lines", t.encoder_pot_lines[c]},
        {"Axis Feathering", t.feathering[c]},
        {"Axis Goto Percent", t.goto_percent[c]},
        {"Axis Dead Zone (speedboat)", t.dead_zone[c]},
        {"Encoder Lines per unit travel", t.scale_factor[c]},
        {"Axis Int Map", t.int_map[c]},
    };
    for (const auto& [label, value] : rows) {
      // The row is picked out by its label, so changing that label in the table above would print
      // the number instead of On or Off.
      if (std::strcmp(label, "Soft Limit") == 0) {
        std::snprintf(line, sizeof line, "%s %s \n", label, value != 0 ? "On" : "Off");
      } else {
        std::snprintf(line, sizeof line, "%s %d \n", label, value);
      }
      out += line;
    }
  }
  return out;
}

std::string export_qrd_move_text(const QrdMove& move, const std::string& date, const std::string& time) {
  std::string out = "# QRD Export file\n";
  out += "# Exported from QRD on " + date + " at " + time + "\n";
  out += "DATA_TYPE AXES_RAW \n";
  char points[96];
  // The time is that of the last frame, one less than the number of points; the maximum keeps an
  // empty move at 0.00 instead of a negative time.
  std::snprintf(points, sizeof points, "POINTS %d SPEED 50.00 TIME %2.2f\n", move.frames,
                static_cast<double>(std::max(0, move.frames - 1)) * kFrameSecs);
  out += points;
  out += pad13("Time");
  for (std::size_t c = 0; c < kQrdChannels; ++c) {
    if (move.states[c] == kQrdAbsent) continue;
    const int id = move.identities[c];
    // A channel without a known identity is headed by its channel number, which qrd_identity_of
    // turns back into -1 when the file is read.
    out += pad13(id >= 0 && id <= 14 ? qrd_axis_name(id) : std::to_string(c));
  }
  out += "\n";
  for (std::int32_t f = 0; f < move.frames; ++f) {
    out += pad13(format("%4.2f,", static_cast<double>(f) * kFrameSecs));
    for (std::size_t c = 0; c < kQrdChannels; ++c) {
      if (move.states[c] == kQrdAbsent) continue;
      const auto& v = move.values[c];
      // The comma belongs to the value, and the parser relies on it as the end mark. A channel
      // with fewer values than frames is filled up with 0.0.
      out += pad13(format("%4.4f,", static_cast<std::size_t>(f) < v.size() ? v[static_cast<std::size_t>(f)] : 0.0));
    }
    out += "\n";
  }
  return out;
}

// Works in two passes: lines up to the column heading give the channel identities, then the lines
// after it are joined and cut at commas. It returns false with a reason when the heading or the
// first line's values are missing, or a line is too long; a heading without data is a valid move
// of zero frames.
bool parse_move_file(const std::string& text, QrdMove& move, std::string& why) {
  std::istringstream in(text);
  std::string line;
  bool found = false;
  std::size_t line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMoveLineMax) {
      why = "line " + std::to_string(line_no) + " is longer than 255 characters";
      return false;
    }
    if (line.rfind("Time", 0) == 0 || line.rfind("Fram", 0) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    why = "no column line (\"Time ...\")";
    return false;
  }
  // Channels for which the heading has no column keep -2, and classify_channels then marks them
  // absent.
  move.identities.fill(-2);
  {
    std::istringstream cols(line);
    std::string word;
    cols >> word;  // "Time" or "Frame"
    for (std::size_t c = 0; c < kQrdChannels && (cols >> word); ++c) move.identities[c] = qrd_identity_of(word);
  }
  const std::streampos data_start = in.tellg();
  std::vector<std::string> rows;
  std::size_t data_line = line_no;
  while (std::getline(in, line)) {
    ++data_line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMoveLineMax) {
      why = "line " + std::to_string(data_line) + " is longer than 255 characters";
      return false;
    }
    // Lines of up to four characters count as blank. The rest fix the number of frames, even
    // though values are later taken across line ends.
    if (line.size() > 4) rows.push_back(line);
  }
  (void)data_start;
  move.frames = static_cast<std::int32_t>(rows.size());
  for (auto& v : move.values) v.assign(rows.size(), 0.0);
  if (rows.empty()) return true;
  // Every value column counts for the frame's width, also those past the
  // six channels (an export of a rig of more axes): they are read and
  // dropped, so the next frame starts where it should.
  const long commas = std::count(rows[0].begin(), rows[0].end(), ',');
  // The first data line sets the width. Seven commas mean the time and six channels, so the last
  // column is 6 and a frame takes 7 values.
  const long last_column = commas - 1;
  if (last_column < 0) {
    why = "the first data line holds no value";
    return false;
  }
  // Values follow one another across lines, each ended by its comma.
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  std::size_t k = 0, pos = 0;
  const std::size_t per_frame = static_cast<std::size_t>(last_column) + 1;
  while (pos < all.size()) {
    const std::size_t comma = all.find(',', pos);
    if (comma == std::string::npos) break;
    // With 7 values a frame, value 15 belongs to frame 2, column 1, which is the first channel.
    // Surplus values past the last frame end the loop.
    const std::size_t frame = k / per_frame;
    if (frame >= rows.size()) break;
    const std::size_t column = k % per_frame;
    const std::string piece = all.substr(pos, comma - pos);
    // strtod skips leading blanks and line ends, so the padding between values does no harm. Text
    // that is not a number reads as 0.
    const double v = std::strtod(piece.c_str(), nullptr);
    // A channel without identity ("0".."5") keeps its values too: it goes
    // back to the device channel of its number.
    if (column >= 1 && column <= kQrdChannels && move.identities[column - 1] >= -1 && std::isfinite(v)) {
      // Column 0 is the time and is not stored. Infinities and NaN are passed over as well,
      // leaving the 0.0 set when the values were sized.
      move.values[column - 1][frame] = v;
    }
    ++k;
    pos = comma + 1;
  }
  return true;
}

// Sets each channel's state from its identity and values: -2 is absent, one exact change between
// neighbouring frames makes it moving, and otherwise it is constant.
void classify_channels(QrdMove& move) {
  int first_constant = -1;
  bool any_moving = false;
  for (std::size_t c = 0; c < kQrdChannels; ++c) {
    if (move.identities[c] == -2) {
      move.states[c] = kQrdAbsent;
      continue;
    }
    const auto& v = move.values[c];
    bool moving = false;
    for (std::size_t f = 1; f < v.size() && !moving; ++f) moving = v[f] != v[f - 1];
    move.states[c] = moving ? kQrdMoving : kQrdConstant;
    any_moving = any_moving || moving;
    if (!moving && first_constant < 0) first_constant = static_cast<int>(c);
  }
  // A move's length is carried only by its moving channels' deltas. If all were constant the frame
  // count would be lost on the device, so the first constant channel is sent as moving, with zero
  // deltas.
  if (!any_moving && first_constant >= 0) move.states[static_cast<std::size_t>(first_constant)] = kQrdMoving;
}

CSessionManager::CSessionManager(std::unique_ptr<QrdPort> port, std::filesystem::path archive_folder)
    : CQrdLink(std::move(port)), archive_(std::move(archive_folder)) {}

// Decoded afresh from the held settings block at each call, so a newly read or loaded block takes
// effect at once.
std::array<std::int32_t, kQrdChannels> CSessionManager::scale_factors() const {
  std::array<std::int32_t, kQrdChannels> s{};
  for (std::size_t c = 0; c < kQrdChannels; ++c) s[c] = le32(settings_, kScaleFactorOffset + 4 * c);
  return s;
}

bool CSessionManager::ReadFromDevice(std::int32_t& block_length) {
  // The old session and decoding position go first, so a failed read can't leave earlier moves
  // looking current.
  current_.reset();
  cursor_ = 0;
  RequestRead();
  for (int i = 0; i < 10 && !cancelled(); ++i) {
    if (GetLength(block_length)) return true;
    Step();
    Poll();
  }
  block_length = 0;
  // The last round may have brought the length in, and the loop ends before looking again, so it
  // is asked for once more.
  return GetLength(block_length);
}

// Does one round per call and is meant to be called until it returns true. A send is finished only
// when the link is idle and its output queue is empty.
bool CSessionManager::WaitMoves(std::int32_t& progress, bool sending) {
  if (state() == kQrdIdle && (!sending || GetPendingCount() == 0)) return true;
  Step();
  Poll();
  // The leading byte and the checksum are taken off, so 514 bytes received show as 512 bytes of
  // moves.
  progress = sending ? GetPendingCount() : GetReceivedCount() - 2;
  return false;
}

bool CSessionManager::WaitSettings(std::int32_t& progress, bool sending) {
  if (state() == kQrdIdle && (!sending || GetPendingCount() == 0)) return true;
  Step();
  Poll();
  // A settings reply has no leading byte, so the count is shown as it is, checksum included.
  progress = sending ? GetPendingCount() : GetReceivedCount();
  return false;
}

// Decodes the move at the cursor, taking frame 0 from the header's start positions and later
// frames from the deltas. With 20 delta words and 3 moving channels there are 20 / 3 = 6 delta
// frames, 7 frames in all, and the two words left over are ignored. On failure the cursor stays
// where it is.
bool CSessionManager::ExtractMove(std::int32_t end_word, QrdMove& move, std::string& why) {
  if (end_word - cursor_ < kMoveHeaderWords) {
    why = "a move header is cut short";
    return false;
  }
  std::array<std::uint16_t, kMoveHeaderWords> h{};
  for (int i = 0; i < kMoveHeaderWords; ++i) h[static_cast<std::size_t>(i)] = GetWord(cursor_ + i);
  // The size is in words, low half first: 0x0004 and 0x0001 make 65,540. It covers the header as
  // well as the deltas.
  const std::int32_t size = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[2]) | (static_cast<std::uint32_t>(h[3]) << 16));
  // A size with its top bit set turns negative and fails the first test. The second keeps the
  // later in-place reads inside the received block.
  if (size < kMoveHeaderWords || size > end_word - cursor_) {
    why = "move " + std::to_string(h[0]) + " claims " + std::to_string(size) + " words";
    return false;
  }
  std::array<std::int16_t, kQrdChannels> map{};
  GetAxisMap(map.data());
  const auto scales = scale_factors();
  move.number = h[0];
  char name[32];
  std::snprintf(name, sizeof name, "%03d.txt", move.number);
  move.name = name;
  // The path is relative to the archive folder, and it needs the current session's name, so the
  // session must exist before a move is extracted.
  move.path = std::filesystem::path(current_->name) / move.name;
  int moving = 0;
  std::array<std::int32_t, kQrdChannels> start{};
  for (std::size_t c = 0; c < kQrdChannels; ++c) {
    move.identities[c] = map[c];
    const std::int32_t st = h[4 + c];
    // Any state word other than constant or moving is taken as absent, so an odd value can't add a
    // channel to the delta layout.
    move.states[c] = st == kQrdConstant || st == kQrdMoving ? st : kQrdAbsent;
    if (move.states[c] == kQrdMoving) ++moving;
    // Start positions are 32-bit counts from word 20 on, low half first; channel 2 has words 24
    // and 25.
    start[c] = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[20 + 2 * c]) |
                                         (static_cast<std::uint32_t>(h[21 + 2 * c]) << 16));
  }
  // Whole frames only; a move with nothing moving still keeps its one frame
  // of start values.
  move.frames = moving > 0 ? (size - kMoveHeaderWords) / moving + 1 : 1;
  const auto unscale = [&](std::size_t c, double count) {
    return scales[c] != 0 ? count / static_cast<double>(scales[c]) : count;
  };
  // The deltas, read in place: every word of the move lies within the
  // received count (its size was checked against the block above). They
  // come frame by frame, one word per moving channel in channel order, and
  // are read in that order, each moving channel's running value beside the
  // others'.
  std::array<double*, kQrdChannels> out{};
  std::array<double, kQrdChannels> per_count{};
  int slot = 0;
  for (std::size_t c = 0; c < kQrdChannels; ++c) {
    std::vector<double>& v = move.values[c];
    v.assign(static_cast<std::size_t>(move.frames), 0.0);
    if (move.states[c] == kQrdAbsent) continue;
    v[0] = unscale(c, start[c]);
    if (move.states[c] == kQrdConstant) {
      std::fill(v.begin() + 1, v.end(), v[0]);
    } else {
      // Moving channels are packed into consecutive slots, because the deltas hold no word for
      // constant or absent ones. If channels 1 and 4 move, they take slots 0 and 1.
      out[static_cast<std::size_t>(slot)] = v.data();
      // Counts per unit; a scale of 0 leaves the counts as they are.
      per_count[static_cast<std::size_t>(slot)] = scales[c] != 0 ? 1.0 / static_cast<double>(scales[c]) : 1.0;
      ++slot;
    }
  }
  // Received entries hold one byte each, hence two per word; the extra one steps over the block's
  // leading byte.
  const std::int32_t* first = received_data() + 2 * (cursor_ + kMoveHeaderWords) + 1;
  // The channel count becomes a template argument, giving each width its own fixed inner loop.
  // With nothing moving there are no deltas to add.
  switch (moving) {
    case 1: add_deltas<1>(first, move.frames, out, per_count); break;
    case 2: add_deltas<2>(first, move.frames, out, per_count); break;
    case 3: add_deltas<3>(first, move.frames, out, per_count); break;
    case 4: add_deltas<4>(first, move.frames, out, per_count); break;
    case 5: add_deltas<5>(first, move.frames, out, per_count); break;
    case 6: add_deltas<6>(first, move.frames, out, per_count); break;
    default: break;
  }
  // The cursor advances by the claimed size and not by the frames decoded, so leftover words don't
  // shift the next move.
  cursor_ += size;
  return true;
}

// Turns a good block into a new current session. A damaged move ends the decoding, but the moves
// before it are kept and the result is still true.
bool CSessionManager::ExtractSession() {
  if (!IsBlockGood()) return false;
  current_ = std::make_unique<QrdSession>();
  current_->name = session_name_now();
  cursor_ = 0;
  // Of 514 received bytes, the leading byte and the checksum drop out, leaving 256 words.
  const std::int32_t end_word = (GetReceivedCount() - 2) / 2;
  // Each decoded move advances the cursor by at least a header, so the loop ends even without the
  // cap on moves.
  while (cursor_ < end_word && static_cast<int>(current_->moves.size()) < kMaxMovesPerBlock) {
    QrdMove m;
    std::string why;
    if (!ExtractMove(end_word, m, why)) {
      log_info("QRD block: %s; decoding ends there\n", why.c_str());
      break;
    }
    current_->moves.push_back(std::move(m));
  }
  return true;
}

bool CSessionManager::SaveCurrentSession(std::string& why) {
  if (!current_) {
    why = "no session";
    return false;
  }
  std::string date, time;
  // The time is taken once, so all files of the session carry the same export line.
  now_texts(date, time);
  for (const QrdMove& m : current_->moves) {
    const std::filesystem::path target = archive_ / m.path;
    std::error_code ec;
    // The result isn't tested here; a folder that could not be made shows as a failed write just
    // below.
    std::filesystem::create_directories(target.parent_path(), ec);
    const std::string text = export_qrd_move_text(m, date, time);
    ec = storage::write_file_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (ec) {
      why = target.string() + ": " + ec.message();
      // Files written before the failing one stay in the archive.
      return false;
    }
  }
  return true;
}

bool CSessionManager::ReadMoveFile(QrdMove& move, std::string& why) const {
  std::vector<std::uint8_t> bytes;
  if (const std::error_code ec = storage::read_file_bytes(move.path, bytes, std::size_t{64} << 20); ec) {
    why = move.path.string() + ": " + ec.message();
    move.frames = 0;
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  if (!parse_move_file(text, move, why)) {
    why = move.path.filename().string() + ": " + why;
    return false;
  }
  // The number comes from the text before the first dot, so "007.txt" gives 7 and a name not
  // starting with digits gives 0. The name must be set by the caller.
  move.number = std::atoi(move.name.substr(0, move.name.find('.')).c_str());
  return true;
}

namespace {

// The device channel each move channel goes to (-1: not sent).
std::array<int, kQrdChannels> slot_map(const QrdMove& m, const std::array<std::int16_t, kQrdChannels>& device) {
  std::array<int, kQrdChannels> slot{};
  std::array<bool, kQrdChannels> taken{};
  for (std::size_t k = 0; k < kQrdChannels; ++k) {
    slot[k] = -1;
    const int id = m.identities[k];
    int j = -1;
    if (id >= 0) {
      // Channels are matched by identity, not position: a Tilt channel (1) goes to device channel
      // 2 when the device map reads 0, 2, 1.
      for (std::size_t d = 0; d < kQrdChannels; ++d) {
        if (device[d] == id) {
          j = static_cast<int>(d);
          break;
        }
      }
    } else if (id == -1) {
      // Without an identity the channel keeps its own position.
      j = static_cast<int>(k);
    }
    // A device channel is given out once. When two move channels claim the same one, the first
    // gets it and the later stays unsent.
    if (j >= 0 && !taken[static_cast<std::size_t>(j)]) {
      slot[k] = j;
      taken[static_cast<std::size_t>(j)] = true;
    }
  }
  return slot;
}

// One move as the words the device takes (header and deltas); false with
// the move and frame named when a count or delta does not fit its word.
bool move_words(const QrdMove& m, const std::array<std::int16_t, kQrdChannels>& device,
                const std::array<std::int32_t, kQrdChannels>& scale, std::vector<std::uint16_t>& words,
                std::string& why) {
  const auto slot = slot_map(m, device);
  // The map is turned round because the words go out in device channel order, while the values are
  // stored in move channel order.
  std::array<int, kQrdChannels> from{-1, -1, -1, -1, -1, -1};  // device channel <- move channel
  for (std::size_t k = 0; k < kQrdChannels; ++k) {
    if (slot[k] >= 0 && m.states[k] != kQrdAbsent) from[static_cast<std::size_t>(slot[k])] = static_cast<int>(k);
  }
  int moving = 0;
  for (std::size_t j = 0; j < kQrdChannels; ++j) {
    if (from[j] >= 0 && m.states[static_cast<std::size_t>(from[j])] == kQrdMoving) ++moving;
  }
  // Ten frames with two moving channels add 9 * 2 = 18 words to the header. The product is formed
  // in 64 bits so that it can't overflow.
  const std::int64_t size = kMoveHeaderWords + static_cast<std::int64_t>(std::max(0, m.frames - 1)) * moving;
  const auto count_of = [&](std::size_t j, double v, std::int64_t& out) {
    // Counts are cut toward zero: a scale of 100 turns -1.239 into -123.
    const double c = std::trunc(static_cast<double>(scale[j]) * v);
    // The test is written as a negated range so that NaN, which fails any comparison, is refused
    // as well.
    if (!(c >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          c <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
      return false;
    }
    out = static_cast<std::int64_t>(c);
    return true;
  };
  words.assign(kMoveHeaderWords, 0);
  words[0] = static_cast<std::uint16_t>(m.number);
  words[2] = static_cast<std::uint16_t>(size & 0xFFFF);
  words[3] = static_cast<std::uint16_t>((size >> 16) & 0xFFFF);
  // The header has 16 state words although only six channels are handled; all start as absent, and
  // the loop below fills in those that are sent.
  for (std::size_t j = 0; j < 16; ++j) words[4 + j] = kQrdAbsent;
  for (std::size_t j = 0; j < kQrdChannels; ++j) {
    if (from[j] < 0) continue;
    const auto k = static_cast<std::size_t>(from[j]);
    words[4 + j] = static_cast<std::uint16_t>(m.states[k]);
    std::int64_t c0 = 0;
    if (!m.values[k].empty() && !count_of(j, m.values[k][0], c0)) {
      why = "move " + m.name + ", frame 0: the position does not fit the device's count";
      return false;
    }
    words[20 + 2 * j] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(c0) & 0xFFFF);
    words[21 + 2 * j] = static_cast<std::uint16_t>((static_cast<std::uint32_t>(c0) >> 16) & 0xFFFF);
  }
  // Deltas go frame by frame and, within a frame, by device channel, the same layout ExtractMove
  // reads back.
  for (std::int32_t f = 1; f < m.frames; ++f) {
    for (std::size_t j = 0; j < kQrdChannels; ++j) {
      if (from[j] < 0) continue;
      const auto k = static_cast<std::size_t>(from[j]);
      if (m.states[k] != kQrdMoving) continue;
      std::int64_t a = 0, b = 0;
      if (!count_of(j, m.values[k][static_cast<std::size_t>(f)], a) ||
          !count_of(j, m.values[k][static_cast<std::size_t>(f - 1)], b)) {
        why = "move " + m.name + ", frame " + std::to_string(f) + ": the position does not fit the device's count";
        return false;
      }
      // The step is the difference of two whole counts, so rounding doesn't build up over a move.
      // At a scale of 10, positions 0, 0.06 and 0.12 are counts 0, 0 and 1, giving steps 0 and 1;
      // cutting each step of 0.6 by itself would lose the movement.
      const std::int64_t d = a - b;
      if (d < std::numeric_limits<std::int16_t>::min() || d > std::numeric_limits<std::int16_t>::max()) {
        why = "move " + m.name + ", frame " + std::to_string(f) + ": a step of " + std::to_string(d) +
              " counts is more than the device takes in one frame";
        return false;
      }
      words.push_back(static_cast<std::uint16_t>(static_cast<std::int16_t>(d)));
    }
  }
  return true;
}

}  // namespace

// Reads all files of the selected session. One unreadable file fails the whole build, so a session
// isn't sent with moves missing.
bool CSessionManager::BuildDownload(QrdSession& session, std::string& why) const {
  const QrdArchiveSession* a = FindArchiveSession(selected_);
  if (a == nullptr) return false;
  session.name = a->display_name;
  session.index = selected_;
  for (const QrdArchiveFile& f : a->files) {
    QrdMove m;
    m.path = f.path;
    m.name = f.display_name;
    if (!ReadMoveFile(m, why)) return false;
    // Files don't store channel states, so they are worked out from the values before the move can
    // be converted.
    classify_channels(m);
    session.moves.push_back(std::move(m));
  }
  return true;
}

// Loads, converts, erases, sends the header and then queues the data, in that order. On failure
// the byte count tells how far it got: 0 means that the device was not erased, 1 that the erase
// went unanswered or had already happened. On success it is the number of bytes waiting to go out,
// which WaitMoves then drains.
bool CSessionManager::SendMoves(std::int32_t& bytes, std::string& why) {
  bytes = 0;
  QrdSession session;
  if (selected_ >= 0) {
    if (!BuildDownload(session, why)) return false;
    log_info("Sending %d moves to the QRD20\n", static_cast<int>(session.moves.size()));
  } else {
    log_info("Sending %d moves to the QRD20\n", 0);
    return false;
  }
  if (session.moves.empty()) return false;
  // Every move is converted before anything is erased.
  const auto scale = scale_factors();
  // Until the device has reported its channels ('/' answers the erase),
  // the settings block's name map says which identity each channel carries.
  std::array<std::int16_t, kQrdChannels> device{};
  GetAxisMap(device.data());
  if (std::all_of(device.begin(), device.end(), [](std::int16_t v) { return v < 0; })) {
    const QrdSettingsTables t = decode_settings(settings_);
    for (std::size_t c = 0; c < kQrdChannels; ++c) {
      // Name maps outside 0 to 14 become -1, which matches no identity in slot_map.
      device[c] = t.name_map[c] >= 0 && t.name_map[c] <= 14 ? static_cast<std::int16_t>(t.name_map[c]) : std::int16_t{-1};
    }
  }
  std::vector<std::vector<std::uint16_t>> converted;
  // The lambda refers to the channel map itself, so calling it again after the map has changed
  // converts for the new channels.
  const auto convert_all = [&]() {
    converted.clear();
    for (const QrdMove& m : session.moves) {
      std::vector<std::uint16_t> w;
      if (!move_words(m, device, scale, w, why)) return false;
      converted.push_back(std::move(w));
    }
    return true;
  };
  // A move that doesn't fit stops here, while the device still holds its old contents.
  if (!convert_all()) return false;
  if (!EraseDevice()) {
    why = "the QRD20 did not answer the erase";
    bytes = 1;
    return false;
  }
  // The erase reports the device's channels afresh.
  std::array<std::int16_t, kQrdChannels> after{};
  GetAxisMap(after.data());
  // The words were laid out for the earlier map. If the device now reports different channels,
  // they would reach the wrong axes, so they are built again.
  if (after != device) {
    device = after;
    if (!convert_all()) {
      why = "(the device was erased) " + why;
      bytes = 1;
      return false;
    }
  }
  std::int64_t size = 0;
  // The header announces the total in words, not bytes, and each move's own header is included.
  for (const auto& w : converted) size += static_cast<std::int64_t>(w.size());
  SetSessionHeader(static_cast<std::int32_t>(size), static_cast<std::int16_t>(converted.size()));
  RequestSend();
  // The rounds give the link time to queue the session header, which has to go out ahead of the
  // moves.
  for (int i = 0; i < 50 && !IsHeaderQueued() && !cancelled(); ++i) {
    Step();
    Poll();
  }
  ClearHeaderQueued();
  std::int32_t counter = 0;
  // The counter runs on across the moves, so they form one continuous block that is closed by a
  // single checksum.
  for (const auto& w : converted) QueueWords(w.data(), counter, static_cast<std::int32_t>(w.size()));
  QueueChecksum();
  bytes = GetPendingCount();
  return bytes > 0;
}

bool CSessionManager::EraseDevice() {
  Step();
  RequestErase();
  // The mark from an earlier read is cleared, because the axis map is the sign that the erase was
  // answered and an old one would pass for it.
  ClearAxisMapReceived();
  bool got = false;
  for (int i = 0; i < 20 && !cancelled(); ++i) {
    if (IsAxisMapReceived()) {
      got = true;
      break;
    }
    Step();
    Poll();
  }
  // Catches an answer that came in during the last round.
  got = got || IsAxisMapReceived();
  ClearAxisMapReceived();
  // An unanswered erase would leave the link busy, and later requests would be ignored.
  if (!got) ResetTransfer();
  return got;
}

// Waits for the device's verdict on the data sent: 0 when it confirmed the checksum, 1 when it
// refused it, 2 when no answer came within the rounds or the wait was cancelled.
int CSessionManager::WaitChecksum() {
  Step();
  RequestWaitAck();
  bool good = false;
  bool got = false;
  for (int i = 0; i < 50 && !cancelled(); ++i) {
    if (GetAck(good)) {
      got = true;
      break;
    }
    Step();
    Poll();
  }
  got = got || GetAck(good);
  // The link is reset whatever the outcome, so the next request starts from idle.
  ResetTransfer();
  if (!got) {
    log_info("Timed out waiting for QRD checksum\n");
    return 2;
  }
  return good ? 0 : 1;
}

// Returns once the command has gone out or the rounds are used up, not when the data is in.
// WaitSettings then collects the block and StoreSettings takes it over.
void CSessionManager::RequestSettings(std::int32_t address, std::int32_t size) {
  SetBlock(address, size);
  RequestBlockRead();
  for (int i = 0; i < 50 && !IsBlockCommandSent() && !cancelled(); ++i) {
    Step();
    Poll();
  }
  ClearBlockCommandSent();
}

bool CSessionManager::StoreSettings() {
  // Bytes still coming after the block are taken in first, so that a reply
  // longer than the block and its checksum is told apart from a whole one.
  Poll();
  // Bytes still queued are counted too. A whole reply is the block and one checksum byte; one byte
  // more or less is refused.
  const std::int32_t got = GetReceivedCount() + GetQueuedInput();
  if (got != static_cast<std::int32_t>(kSettingsBytes) + 1 || !IsBlockGood()) {
    log_info("QRD settings: %d bytes received, %d expected%s\n", got, static_cast<int>(kSettingsBytes) + 1,
             IsBlockGood() ? "" : ", the block was not good");
    return false;
  }
  // The copy starts only after both checks, so a failed reply leaves the settings held before
  // untouched.
  for (std::size_t i = 0; i < kSettingsBytes; ++i) settings_[i] = received_byte(static_cast<std::int32_t>(i));
  return true;
}

void CSessionManager::SendSettings(std::int32_t address, std::int32_t size) {
  SetBlock(address, size);
  RequestBlockWrite();
  // The write command has to leave before the data is queued behind it.
  for (int i = 0; i < 50 && !IsBlockCommandSent() && !cancelled(); ++i) {
    Step();
    Poll();
  }
  ClearBlockCommandSent();
  std::array<std::uint16_t, kSettingsBytes / 2> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Bytes 0x34 and 0x12 make the word 0x1234. The link sends the high byte first, so 0x12 goes
    // out before 0x34.
    words[i] = static_cast<std::uint16_t>(settings_[2 * i] | (settings_[2 * i + 1] << 8));
  }
  std::int32_t counter = 0;
  QueueWords(words.data(), counter, static_cast<std::int32_t>(words.size()));
  QueueChecksum();
}

bool CSessionManager::SaveSettingsFile(const std::filesystem::path& p, std::string& why) const {
  if (const std::error_code ec = storage::write_file_atomic(p, settings_); ec) {
    why = p.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool CSessionManager::LoadSettingsFile(const std::filesystem::path& p) {
  std::vector<std::uint8_t> bytes;
  // An error code that is set means the file could not be read; the held settings then stay as
  // they are.
  if (storage::read_file_bytes(p, bytes, kSettingsBytes + 1)) return false;
  if (bytes.size() < kSettingsBytes) return false;
  // Only the block's own length is copied; a shorter file was refused above.
  std::copy_n(bytes.begin(), kSettingsBytes, settings_.begin());
  return true;
}

void CSessionManager::ScanArchive() {
  archive_list_.clear();
  std::error_code ec;
  std::filesystem::create_directories(archive_, ec);
  std::vector<std::filesystem::path> folders;
  for (const auto& e : std::filesystem::directory_iterator(archive_, ec)) {
    if (e.is_directory(ec)) folders.push_back(e.path());
  }
  // Directory order is unspecified, so both folders and files are sorted. Sessions and files are
  // addressed by index, which would otherwise vary between scans.
  std::sort(folders.begin(), folders.end());
  for (const auto& dir : folders) {
    QrdArchiveSession s;
    s.path = dir;
    s.display_name = dir.filename().string();
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
      if (f.is_regular_file(ec)) files.push_back(f.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) s.files.push_back({f, f.filename().string()});
    archive_list_.push_back(std::move(s));
  }
  // The selection is kept as an index and dropped only when the new list is too short for it.
  if (selected_ >= static_cast<int>(archive_list_.size())) selected_ = -1;
}

void CSessionManager::SelectArchiveSession(int index) {
  // An index out of range selects nothing, and SendMoves then returns false before touching the
  // device.
  selected_ = index >= 0 && index < static_cast<int>(archive_list_.size()) ? index : -1;
}

// The pointer leads into the archive list itself, so it must not be kept across a scan or any
// other change to the list.
const QrdArchiveSession* CSessionManager::FindArchiveSession(int session) const {
  if (session < 0 || session >= static_cast<int>(archive_list_.size())) return nullptr;
  return &archive_list_[static_cast<std::size_t>(session)];
}

const QrdArchiveFile* CSessionManager::FindArchiveFile(int session, int file) const {
  const QrdArchiveSession* s = FindArchiveSession(session);
  if (s == nullptr || file < 0 || file >= static_cast<int>(s->files.size())) return nullptr;
  return &s->files[static_cast<std::size_t>(file)];
}

void CSessionManager::DeleteArchiveFile(int session, int file) {
  if (FindArchiveFile(session, file) == nullptr) return;
  auto& files = archive_list_[static_cast<std::size_t>(session)].files;
  // Only the list entry goes; the file on disk is left alone until something else removes it, and
  // a new scan would list it again.
  files.erase(files.begin() + file);
}

void CSessionManager::AppendArchiveFile(int session, QrdArchiveFile f) {
  if (FindArchiveSession(session) == nullptr) return;
  archive_list_[static_cast<std::size_t>(session)].files.push_back(std::move(f));
}

int CSessionManager::ArchiveFileCount(int session) const {
  const QrdArchiveSession* s = FindArchiveSession(session);
  // An unknown session counts as empty, so callers can loop without checking the index first.
  return s != nullptr ? static_cast<int>(s->files.size()) : 0;
}

std::string CSessionManager::ArchiveSessionName(int session) const {
  const QrdArchiveSession* s = FindArchiveSession(session);
  return s != nullptr ? s->display_name : std::string();
}

std::string CSessionManager::ArchiveFileName(int session, int file) const {
  const QrdArchiveFile* f = FindArchiveFile(session, file);
  return f != nullptr ? f->display_name : std::string();
}

// Looks for PORT in the SERIAL section and answers 1 whenever the file, the entry or a usable
// number is missing.
int read_qrd_port(const std::filesystem::path& ini) {
  std::vector<std::uint8_t> bytes;
  if (storage::read_file_bytes(ini, bytes, 1 << 16)) return 1;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // For "[SERIAL]" the bracket is at position 7, so six characters from position 1 are taken.
      // Without a closing bracket the rest of the line is the name.
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const std::size_t eq = line.find('=');
    if (section == "SERIAL" && eq != std::string::npos && line.substr(0, eq) == "PORT") {
      char* end = nullptr;
      const long v = std::strtol(line.c_str() + eq + 1, &end, 10);
      // The first PORT entry settles the answer, good or bad: "PORT=3" gives 3, while "PORT=0",
      // "PORT=300" and "PORT=x" give 1.
      return end != line.c_str() + eq + 1 && v > 0 && v <= 255 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

bool write_qrd_port(const std::filesystem::path& ini, int port, std::string& why) {
  // The file is replaced whole and then holds this one section and entry.
  const std::string text = "[SERIAL]\nPORT=" + std::to_string(port) + "\n";
  std::error_code ec;
  std::filesystem::create_directories(ini.parent_path(), ec);
  ec = storage::write_file_atomic(ini, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (ec) {
    why = "The ini file " + ini.string() + " could not be written, error " + std::to_string(ec.value());
    return false;
  }
  return true;
}

}  // namespace tavix::exchange::archiver
