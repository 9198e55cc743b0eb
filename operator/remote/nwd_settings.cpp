/*
 * Reads and writes a line-based settings text whose first eighteen lines are known by position and
 * the rest by first letter. Reading runs from nwd_read_ini through split_lines into the
 * nwd::Record, which gets factory values first, so a rejected address simply leaves its value
 * standing. Writing builds one string, from the record or from the existing file's lines, and
 * nwd_replace_file swaps it in. The writers for chosen heads find the end of the address lines by
 * the first line starting with 'B', so the configured file may list more addresses than the record
 * has nodes.
 */
#include "operator/remote/nwd_settings.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/log.h"

namespace tavix::remote {

namespace {

namespace fs = std::filesystem;

constexpr const char* kIni = "Nwdirect.ini";
constexpr const char* kBak = "Nwdirect.bak";
constexpr const char* kSession = "NwdSession.ini";
// Either spelling finds an existing session file, since nwd_file_path ignores case; this one only
// becomes the name when nwd_write_session_ini has to create the file.
constexpr const char* kSessionOut = "Nwdsession.ini";

// Whole lines; a CR before the LF is dropped. A line's length counts its
// line feed, as the file's items are judged (a last line without one is
// judged as if it had it).
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    const bool last = lf == std::string_view::npos;
    if (last) lf = text.size();
    std::string_view line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    // A final line feed adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
    at = last ? text.size() : lf + 1;
  }
  return out;
}
std::size_t judged_length(const std::string& line) { return line.size() + 1; }
int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

enum class AddressFault { None, Insufficient, Contiguous, PartTooLong, ValueRange };

// A dotted address: four parts of 1 to 3 digits, each 0..255.
AddressFault parse_address(std::string_view text, nwd::Address& out) {
  std::string s(text);
  // The added separator closes the last part in the same branch as the others. "192.168.1" then
  // ends with three separators and is Insufficient, while an empty text becomes a lone "." and is
  // Contiguous.
  s.push_back('.');
  int dots = 0;
  std::string part;
  nwd::Address a{};
  for (char c : s) {
    if (c == '.') {
      if (part.empty()) return AddressFault::Contiguous;
      int v = 0;
      // At most three digits get this far, so v cannot pass 999; the 255 limit is checked once all
      // four parts are there.
      for (char d : part) v = v * 10 + digit(d);
      a[static_cast<std::size_t>(dots)] = v;
      part.clear();
      // Stopping at the fourth separator keeps dots within the four entries of a.
      if (++dots == 4) break;
    } else {
      // A fourth character, or one that is no digit, puts the part out of range.
      if (part.size() == 3 || digit(c) < 0) return AddressFault::PartTooLong;
      part.push_back(c);
    }
  }
  if (dots < 4) return AddressFault::Insufficient;
  for (int v : a) {
    if (v < 0 || v > 255) return AddressFault::ValueRange;
  }
  // The caller's address is written only on success, so a fault leaves it untouched.
  out = a;
  return AddressFault::None;
}

std::string address_text(const nwd::Address& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

// Node addresses lie 8 apart in the record, so node 3 is at node_address + 24. The node number is
// not checked here.
nwd::Address node_address(const nwd::Record& r, int node) {
  return nwd::address16(r, nwd::node_address + 8 * static_cast<std::size_t>(node));
}

// Line i, counted from 0, belongs to node i. On a fault this returns without touching r or count,
// so the factory address stands; nwd_factory_settings must have run before.
void read_node_line(const std::string& line, int i, nwd::Record& r, int& count) {
  // Used only in the messages, and has to agree with the 236 + i that nwd_factory_settings stores.
  const int factory = 236 + i;
  if (judged_length(line) > 16) {
    log_level(1,
              "Nwdirect.ini is corrupt - ip address for head %d is too long, so not loaded - using factory setting "
              "192.168.1.%d\n",
              i + 1, factory);
    return;
  }
  nwd::Address a{};
  switch (parse_address(line, a)) {
    case AddressFault::Insufficient:
      log_level(1,
                "Nwdirect.ini is corrupt - ip address for head %d has insufficient . separators, so not loaded - "
                "using factory setting 192.168.1.%d\n",
                i + 1, factory);
      return;
    case AddressFault::Contiguous:
      log_level(1,
                "Nwdirect.ini is corrupt - ip address for head %d has contiguous . separators, so not loaded - using "
                "factory setting 192.168.1.%d\n",
                i + 1, factory);
      return;
    case AddressFault::PartTooLong:
      log_level(1,
                "Nwdirect.ini is corrupt - part of ip address for head %d is out of range, so not loaded - using "
                "factory setting 192.168.1.%d\n",
                i + 1, factory);
      return;
    case AddressFault::ValueRange:
      // Said on the console only.
      log_level(-1,
                "Nwdirect.ini is corrupt - part of ip address for head %d is out of range, so not loaded - using "
                "factory setting 192.168.1.%d\n",
                i + 1, factory);
      return;
    case AddressFault::None:
      break;
  }
  nwd::put_address16(r, nwd::node_address + 8 * static_cast<std::size_t>(i), a);
  log_level(1, "Head %d ip address is %d.%d.%d.%d\n", i + 1, a[0], a[1], a[2], a[3]);
  ++count;
}

// A keyed address line ("SUB is ", "GWY is ", "VYQ is "): true when taken.
bool read_keyed_address(const std::string& line, nwd::Address& a) {
  // The line must not be empty; the caller skips empty ones.
  const char key = line[0];
  // Seven characters of key, up to fifteen of address and the line feed make 23.
  if (judged_length(line) > 23) {
    log_level(1, "Nwdirect.ini  %c  line too long - using factory setting\n", key);
    return false;
  }
  // The key text is skipped without being compared. The size test is needed because substr throws
  // when its start lies past the end; a short line gives an empty address and is reported as
  // contiguous.
  switch (parse_address(line.size() > 7 ? std::string_view(line).substr(7) : std::string_view(), a)) {
    case AddressFault::None:
      return true;
    case AddressFault::Insufficient:
      log_level(1, "Nwdirect.ini  %c  line has insufficient . separators - using factory setting\n", key);
      return false;
    case AddressFault::Contiguous:
      log_level(1, "Nwdirect.ini  %c  line has contiguous . separators - using factory setting\n", key);
      return false;
    case AddressFault::PartTooLong:
    case AddressFault::ValueRange:
      // A bad line keeps its factory value and the reading goes on.
      log_level(1, "Nwdirect.ini  %c  line has part of ip address out of range - using factory setting\n", key);
      return false;
  }
  return false;
}

// A value out of range is not moved to the nearest bound: 7 becomes 0, and so does the -1 digit
// gives for a non-digit.
int clamp_flag(int v) { return v == 0 || v == 1 ? v : 0; }

// No value means the file did not open, while an empty file gives an empty string. Binary mode
// lets backup_lines copy the text byte for byte.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The in-use flags, trigger_all, unsync_triggers and board_sync are not set here, so they hold
// their earlier values until a line of the text replaces them.
void nwd_factory_settings(nwd::Record& r) {
  for (int i = 0; i < nwd::kNodes; ++i) {
    nwd::put_address16(r, nwd::node_address + 8 * static_cast<std::size_t>(i), {192, 168, 1, 236 + i});
    // Boards are stored as one less than their number, so 0 means one board.
    nwd::put32(r, nwd::boards + 4 * static_cast<std::size_t>(i), 0);
    nwd::put32(r, nwd::diagnostics_level + 4 * static_cast<std::size_t>(i), 0);
  }
  nwd::put16(r, nwd::network_buffer, 10);
  nwd::put_address16(r, nwd::vyq_address, {192, 168, 1, 234});
  r[nwd::vyq_present] = 0;
  r[nwd::vyq_network_link] = 0;
  nwd::put_address16(r, nwd::subnet_mask, {255, 255, 0, 0});
  nwd::put_address16(r, nwd::gateway, {192, 168, 1, 1});
  nwd::put16(r, nwd::mimic_buffer, 2);
}

// Up to TrigAll a line is taken by its place, whatever word it starts with, so a missing or extra
// line shifts those after it. Text may end after any line; items not reached keep what they had.
// The result counts good addresses, not lines consumed.
int nwd_read_settings_text(std::string_view text, const NwdReadOptions& o, nwd::Record& r) {
  nwd_factory_settings(r);
  const std::vector<std::string> lines = split_lines(text);
  std::size_t at = 0;
  int count = 0;
  for (int i = 0; i < nwd::kNodes && at < lines.size(); ++i) read_node_line(lines[at++], i, r, count);
  if (at >= lines.size()) return count;

  // The buffer size: one or two digits after "Buffer is ".
  {
    const std::string& l = lines[at++];
    int size = 10;
    // "Buffer is 7" is judged as 12 with its digit at index 10; "Buffer is 25" is judged as 13.
    // Other lengths keep 10, and a non-digit gives -1, which falls back to 10 just as 0 does.
    if (judged_length(l) == 12) size = digit(l[10]);
    if (judged_length(l) == 13) size = digit(l[10]) < 0 || digit(l[11]) < 0 ? -1 : digit(l[10]) * 10 + digit(l[11]);
    if (size < 1 || size > 99) size = 10;
    nwd::put16(r, nwd::network_buffer, size);
  }
  if (at >= lines.size()) return count;

  for (int i = 0; i < nwd::kNodes && at < lines.size(); ++i) {
    const std::string& l = lines[at++];
    // Two characters at most, the count and the flag. A longer line is passed over whole, so its
    // flag is not taken either.
    if (judged_length(l) > 3) {
      log_level(1,
                "Nwdirect.ini is corrupt - tavixboards for head %d are too great, so not loaded - using factory "
                "setting of 1\n",
                i + 1);
      continue;
    }
    // '1' to '3' become 0 to 2. "4Y" gives 3 and falls back to 0, though its 'Y' still sets the
    // in-use flag.
    int boards = l.empty() ? -1 : l[0] - '1';
    if (judged_length(l) == 3) r[nwd::in_use + static_cast<std::size_t>(i)] = l[1] == 'Y' ? 1 : 0;
    if (boards < 0 || boards > 2) boards = 0;
    nwd::put32(r, nwd::boards + 4 * static_cast<std::size_t>(i), boards);
  }
  if (at >= lines.size()) return count;

  {
    const std::string& l = lines[at++];
    nwd::put32(r, nwd::trigger_all, judged_length(l) == 10 ? clamp_flag(digit(l[8])) : 0);
  }

  // From here order is free: the first letter picks the item, unknown letters are passed over, and
  // a later good line overrides an earlier one with the same letter.
  for (; at < lines.size(); ++at) {
    const std::string& l = lines[at];
    if (l.empty()) continue;
    switch (l[0]) {
      case 'M': {
        int m = judged_length(l) == 12 ? digit(l[10]) : 2;
        if (m < 0 || m > 8) m = 2;
        nwd::put16(r, nwd::mimic_buffer, m);
        break;
      }
      case 'U':
        nwd::put32(r, nwd::unsync_triggers, judged_length(l) == 17 ? clamp_flag(digit(l[15])) : 0);
        break;
      case 'B':
        nwd::put32(r, nwd::board_sync, judged_length(l) == 12 ? clamp_flag(digit(l[10])) : 0);
        break;
      case 'V':
      case 'S':
      case 'G': {
        // Skipped before parsing, so a bad line is not logged in this case.
        if (l[0] == 'V' && !o.vyq_nwd_board) break;
        nwd::Address a{};
        if (!read_keyed_address(l, a)) break;
        if (l[0] == 'S') {
          nwd::put_address16(r, nwd::subnet_mask, a);
        } else if (l[0] == 'G') {
          nwd::put_address16(r, nwd::gateway, a);
        } else {
          nwd::put_address16(r, nwd::vyq_address, a);
          // The factory values cleared both bytes, so they are set only when this text held a good
          // address.
          r[nwd::vyq_present] = 1;
          if (o.vyq_nwd_link) r[nwd::vyq_network_link] = 1;
        }
        break;
      }
      default:
        break;
    }
  }
  return count;
}

// The order up to TrigAll must match the positional reader, and nwd_write_ini_with_backup relies
// on TrigAll being at index 17.
std::string nwd_settings_text(nwd::Record& r) {
  std::string t;
  for (int i = 0; i < nwd::kNodes; ++i) t += address_text(node_address(r, i)) + "\n";
  // The clamped value is stored back so record and file agree: 30 becomes 25 in both.
  nwd::put16(r, nwd::network_buffer, std::clamp<int>(nwd::i16(r, nwd::network_buffer), 1, 25));
  t += "Buffer is " + std::to_string(nwd::i16(r, nwd::network_buffer)) + "\n";
  for (int i = 0; i < nwd::kNodes; ++i) {
    t += std::to_string(nwd::i32(r, nwd::boards + 4 * static_cast<std::size_t>(i)) + 1);
    t += r[nwd::in_use + static_cast<std::size_t>(i)] != 0 ? "Y\n" : "N\n";
  }
  // Adjusted in the text only; the record keeps its own value.
  t += "TrigAll " + std::to_string(clamp_flag(nwd::i32(r, nwd::trigger_all))) + "\n";
  t += "VYQ is " + address_text(nwd::address16(r, nwd::vyq_address)) + "\n";
  t += "SUB is " + address_text(nwd::address16(r, nwd::subnet_mask)) + "\n";
  t += "GWY is " + address_text(nwd::address16(r, nwd::gateway)) + "\n";
  nwd::put16(r, nwd::mimic_buffer, std::clamp<int>(nwd::i16(r, nwd::mimic_buffer), 0, 9));
  t += "Mimbuf is " + std::to_string(nwd::i16(r, nwd::mimic_buffer)) + "\n";
  // Here a value does move to the nearest bound, so 7 becomes 1, unlike with clamp_flag.
  nwd::put32(r, nwd::unsync_triggers, std::clamp<int>(nwd::i32(r, nwd::unsync_triggers), 0, 1));
  nwd::put32(r, nwd::board_sync, std::clamp<int>(nwd::i32(r, nwd::board_sync), 0, 1));
  t += "UnsyncTriggers " + std::to_string(nwd::i32(r, nwd::unsync_triggers)) + "\n";
  t += "Boardsync " + std::to_string(nwd::i32(r, nwd::board_sync)) + "\n";
  return t;
}

std::string nwd_file_path(const std::string& folder, const std::string& name) {
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an end iterator, so the plain joined name is
  // returned.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return e.path().string();
  }
  return (fs::path(folder) / name).string();
}

bool nwd_replace_file(const std::string& path, std::string_view text) {
  // The temporary file sits beside its target, which keeps the rename within one folder.
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing brings out buffered write errors while the old file is still in place; the end of
    // this block closes the stream before the rename.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

int nwd_read_ini(const std::string& folder, bool head_selection, const NwdReadOptions& o, nwd::Record& r) {
  // Done here as well so that the record holds factory values when -1 is returned. A result of 0
  // means the file opened but gave no good address.
  nwd_factory_settings(r);
  const auto text = read_file(nwd_file_path(folder, head_selection ? kSession : kIni));
  if (!text) return -1;
  return nwd_read_settings_text(*text, o, r);
}

bool nwd_write_ini(const std::string& folder, nwd::Record& r) {
  // The text is built first, so the clamped values stay in r even when the write fails.
  if (!nwd_replace_file(nwd_file_path(folder, kIni), nwd_settings_text(r))) {
    log_info("Unable to permanently save ip address changes\n");
    return false;
  }
  log_info("Ip addresses saved on disk in Nwdirect.ini, so are now permanent\n");
  return true;
}

namespace {

// The backup copy both rewriting writers start from; its lines, or none.
std::optional<std::vector<std::string>> backup_lines(const std::string& folder) {
  const auto text = read_file(nwd_file_path(folder, kIni));
  if (!text) {
    log_info("Unable to open nwdirect.ini for reading\n");
    return std::nullopt;
  }
  // Copied before the callers check the lines, so the backup matches the text they work from; if
  // the copy fails, they rewrite nothing.
  if (!nwd_replace_file(nwd_file_path(folder, kBak), *text)) {
    log_info("Unable to open nwdirect.bak for writing\n");
    return std::nullopt;
  }
  return split_lines(*text);
}

bool is_selected(const std::vector<int>& selected, int line) {
  return std::find(selected.begin(), selected.end(), line) != selected.end();
}

}  // namespace

// The first selected line found takes node 0 of the record, the next node 1, and so on.
// nwd_write_session_ini fills its slots in the order of the list, so the two agree only when
// selected is ascending and free of duplicates.
bool nwd_write_ini_with_backup(const std::string& folder, const std::vector<int>& selected, nwd::Record& r) {
  const auto lines = backup_lines(folder);
  if (!lines) return false;
  std::string t;
  std::size_t at = 0;
  int head = 0;
  for (; at < lines->size() && ((*lines)[at].empty() || (*lines)[at][0] != 'B'); ++at) {
    if (is_selected(selected, static_cast<int>(at)) && head < nwd::kNodes) {
      t += address_text(node_address(r, head++)) + "\n";
    } else {
      t += (*lines)[at] + "\n";
    }
  }
  const std::size_t address_lines = at;
  // There must be a buffer line and one board line per address: two addresses need five lines.
  // Without a 'B' line, at equals the line count and this test refuses that too, so the indexing
  // below stays in range.
  if (at + 1 + address_lines > lines->size()) {
    log_info("Nwdirect.bak is corrupt (too few lines)\n");
    return false;
  }
  nwd::put16(r, nwd::network_buffer, std::clamp<int>(nwd::i16(r, nwd::network_buffer), 1, 25));
  t += "Buffer is " + std::to_string(nwd::i16(r, nwd::network_buffer)) + "\n";
  ++at;
  head = 0;
  // k counts board lines from 0 again and head restarts, so each selected line gets the boards of
  // the same node as its address.
  for (std::size_t k = 0; k < address_lines; ++k, ++at) {
    if (is_selected(selected, static_cast<int>(k)) && head < nwd::kNodes) {
      t += std::to_string(nwd::i32(r, nwd::boards + 4 * static_cast<std::size_t>(head++)) + 1) + "Y\n";
    } else {
      t += (*lines)[at] + "\n";
    }
  }
  // The keyed lines from the record, the subnet mask and gateway kept.
  nwd::Record copy = r;
  const std::string all = nwd_settings_text(copy);
  const std::vector<std::string> fresh = split_lines(all);
  // Index 17 is TrigAll, after eight addresses, the buffer line and eight board lines. The old
  // file's closing lines are not copied, so r must already hold the mask and gateway to keep.
  for (std::size_t k = 17; k < fresh.size(); ++k) t += fresh[k] + "\n";
  r = copy;
  if (!nwd_replace_file(nwd_file_path(folder, kIni), t)) {
    log_info("Unable to permanently save ip address changes\n");
    return false;
  }
  log_info("Ip addresses successfully saved in Nwdirect.ini\n");
  return true;
}

// Works on the lines alone, with no record, and marks every selected address line, without the
// kNodes limit of the other writers.
bool nwd_write_in_use_flags(const std::string& folder, const std::vector<int>& selected) {
  const auto lines = backup_lines(folder);
  if (!lines) return false;
  std::string t;
  std::size_t at = 0;
  for (; at < lines->size() && ((*lines)[at].empty() || (*lines)[at][0] != 'B'); ++at) t += (*lines)[at] + "\n";
  const std::size_t address_lines = at;
  if (at + 1 + address_lines > lines->size()) {
    log_info("Nwdirect.bak is corrupt (too few lines)\n");
    return false;
  }
  t += (*lines)[at++] + "\n";
  for (std::size_t k = 0; k < address_lines; ++k, ++at) {
    const std::string& l = (*lines)[at];
    // Only the count character survives; an empty board line counts as one board.
    t += std::string(1, l.empty() ? '1' : l[0]) + (is_selected(selected, static_cast<int>(k)) ? "Y\n" : "N\n");
  }
  for (; at < lines->size(); ++at) t += (*lines)[at] + "\n";
  if (!nwd_replace_file(nwd_file_path(folder, kIni), t)) {
    log_info("Unable to permanently save ip address changes\n");
    return false;
  }
  log_info("In use flags successfully saved in Nwdirect.ini\n");
  return true;
}

bool nwd_write_session_ini(const std::string& folder, const std::vector<int>& selected) {
  const std::string out = nwd_file_path(folder, kSessionOut);
  // A stop leaves an empty session file, never a stale one.
  (void)nwd_replace_file(out, "");
  const auto text = read_file(nwd_file_path(folder, kIni));
  if (!text) return false;
  const std::vector<std::string> lines = split_lines(*text);
  std::size_t b = 0;
  while (b < lines.size() && (lines[b].empty() || lines[b][0] != 'B')) ++b;
  if (b >= lines.size()) {
    log_info("Nwdirect.ini only has %d ip_address lines \n", static_cast<int>(lines.size()));
    return false;
  }
  const std::size_t address_lines = b;
  if (b + 1 + address_lines > lines.size()) {
    log_info("Nwdirect.ini has insufficient tavixboards lines\n");
    return false;
  }
  std::string t;
  int slot = 0;
  for (int k : selected) {
    if (k >= 0 && static_cast<std::size_t>(k) < address_lines && slot < nwd::kNodes) {
      t += lines[static_cast<std::size_t>(k)] + "\n";
      ++slot;
    }
  }
  // Filling up to kNodes puts the buffer line where the positional reader expects it. With two
  // heads chosen, the first filler is 53.53.53.2.
  for (; slot < nwd::kNodes; ++slot) t += "53.53.53." + std::to_string(slot) + "\n";
  t += lines[b] + "\n";
  slot = 0;
  for (int k : selected) {
    // The same condition as in the address loop, so slot n gets the board line belonging to its
    // address.
    if (k >= 0 && static_cast<std::size_t>(k) < address_lines && slot < nwd::kNodes) {
      t += lines[b + 1 + static_cast<std::size_t>(k)] + "\n";
      ++slot;
    }
  }
  // A lone count has no flag character, so reading it leaves that node's in-use flag alone.
  for (; slot < nwd::kNodes; ++slot) t += "1\n";
  for (std::size_t at = b + 1 + address_lines; at < lines.size(); ++at) t += lines[at] + "\n";
  if (!nwd_replace_file(out, t)) return false;
  log_info("Nwdsession.ini has been generated\n");
  return true;
}

}  // namespace tavix::remote
