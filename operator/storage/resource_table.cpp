/*
 * Reads and writes settings text made of "*key: value" lines, using tables that bind each key to a
 * variable, a text buffer or a field inside a byte record. A ResourceIndex hashes the table's
 * names once; the reader splits each line, follows includes, looks the key up and stores the value
 * through the typed accessors, counting bad lines as it goes. The writers go the other way, from
 * the bound storage to text. The index and the lookups hold pointers into the table, so the table
 * must stay in place while they are used.
 */
#include "operator/storage/resource_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/blank.h"
#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/paths.h"
#include "operator/storage/text_lines.h"

namespace tavix::storage {
namespace {

// Includes may nest, but a file that includes itself must not recurse
// until the stack runs out.
constexpr int kMaxIncludeDepth = 16;
// Nor may a file that includes itself twice read 2^16 files: one top-level
// read opens at most this many included files.
constexpr int kMaxIncludedFiles = 100;

// An included file as the read first found it. Later includes of the same
// name take it from here: a file that includes itself is read from the disk
// once, not once for every time it is included.
struct IncludedFile {
  // Failures are remembered as well: a missing file included again is reported with the same code
  // and not tried again. Only a Stream is opened anew each time.
  enum class State {
    Text,      // read whole: `text`
    Folder,    // the name is a folder's
    Unopened,  // could not be opened: `code` is why
    Stream,    // opened but not read whole (a device, a pipe, a read error): read it as a stream
  };
  // The default matters, because find_include returns a fresh IncludedFile for a file it could not
  // hold whole.
  State state = State::Stream;
  int code = 0;
  std::string text;
};

// Where a read stands in its includes.
struct IncludeWalk {
  explicit IncludeWalk(const ResourceIndex& keys) : index(keys) {}
  // A reference only, so the index must outlive the read.
  const ResourceIndex& index;  // the table's keys, for every file of the read
  int depth = 0;        // files open above the current one
  // This only grows, and it counts repeats taken from memory too, whereas `depth` goes back down
  // when a file ends.
  int files = 0;        // included files opened so far
  // The key is the name as written, so two spellings of one file are read from the disk
  // separately.
  std::map<std::string, IncludedFile, std::less<>> found;  // by the name they were included as
};

// ---- little-endian access to template records -----------------------------

std::uint32_t load_u32(const std::byte* p) {
  // Built byte by byte, so neither the field's alignment nor the machine's byte order matters.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void store_u32(std::byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}
// No range check here; the callers test the index first. Element 3 of a four-byte field at offset
// 20 is at 20 + 3 * 4 = 32.
std::byte* field_at(const RecordField& f, int index, std::size_t width) {
  return f.record + f.offset + static_cast<std::size_t>(index) * width;
}

bool in_array(const ResourceEntry& e, int index) {
  // Single values are read and written as element 0, so that index passes for every type.
  if (index == 0) return true;
  bool is_array = e.type == ResourceType::IntArray || e.type == ResourceType::FloatArray;
  return is_array && index > 0 && index < e.count;
}

// ---- text helpers -----------------------------------------------------------

bool is_key_end(char c) {
  // A space does not end a key, so names may contain blanks; a tab or a colon does end one.
  return c == '?' || c == ';' || c == ':' || c == '"' || c == '!' || c == '|' || c == '\t' ||
         c == '\r' || c == '\n';
}
// Unlike a key, a value may hold colons and tabs: from "C:\jobs; note" the value is "C:\jobs".
bool is_value_end(char c) {
  return c == '?' || c == ';' || c == '"' || c == '!' || c == '|' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // Still a view into the caller's text, valid only as long as that text is.
  return s;
}

std::string_view until_value_end(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !is_value_end(s[i])) ++i;
  return s.substr(0, i);
}

// Leading decimal integer (after blanks and a sign); nullopt-like flag when
// there are no digits. Clamped to the int32 range.
bool parse_int(std::string_view s, std::int32_t& out) {
  // strtoll needs a terminated string, which a view does not promise.
  std::string tmp(s);
  const char* p = tmp.c_str();
  char* end = nullptr;
  errno = 0;
  // Reading stops at the first character that is no digit, so "12mm" gives 12. A number too large
  // for long long comes back as its limit, and the clamping below brings it into range:
  // 99999999999 becomes 2147483647.
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool parse_float(std::string_view s, float& out) {
  std::string tmp(s);
  const char* p = tmp.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // Only decimal numbers: strtof would also take "inf", "nan" and hex.
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  // A digit, or a point followed by a digit, has to come first, so words such as "inf" and "nan"
  // stop here.
  if (!(std::isdigit(static_cast<unsigned char>(*q)) || (*q == '.' && std::isdigit(static_cast<unsigned char>(q[1])))))
    return false;
  char* end = nullptr;
  float v = std::strtof(p, &end);
  // A number too large for a float, such as 1e99, becomes infinity and is refused. `out` is
  // written only on success, which default_float relies on.
  if (end == p || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool has_digit(std::string_view s) {
  for (char c : s) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

std::string format(const char* fmt, double v) {
  // A longer result is cut to 63 characters, not written past the buffer.
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
// The argument is passed as a long, so the format must use the l length, as in "%ld".
std::string format_int(const char* fmt, long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// True when a value names the option: whole text, any case, blanks around
// either ignored (some option names carry blanks that a written file loses).
bool option_matches(const char* opt, std::string_view value) { return iequals(trim(opt), trim(value)); }

// Option index of `value`, or -1.
int option_index(const ResourceEntry& e, std::string_view value) {
  // `count` may be larger than the options array, so both limits apply. Unnamed places are passed
  // over, and the first match wins.
  for (int i = 0; i < e.count && i < static_cast<int>(kMaxResourceOptions); ++i) {
    const char* opt = e.options[static_cast<std::size_t>(i)];
    if (opt != nullptr && option_matches(opt, value)) return i;
  }
  return -1;
}

// Resolves an int text: option name, number, "true"/"false". False when the
// text is none of them or names a number outside a non-empty option list.
bool resolve_int(const ResourceEntry& e, std::string_view value, std::int32_t& out) {
  // Names come before numbers: an option that is itself called "2" gives its position in the list,
  // not the number 2.
  int idx = option_index(e, value);
  if (idx >= 0) {
    out = idx;
    return true;
  }
  std::int32_t n = 0;
  if (parse_int(value, n)) {
    // With three options only 0, 1 and 2 are taken. With no list any number is.
    if (e.count > 0 && (n < 0 || n >= e.count)) return false;
    out = n;
    return true;
  }
  if (iequals(value, "false")) {
    out = 0;
    return true;
  }
  if (iequals(value, "true")) {
    out = 1;
    return true;
  }
  return false;
}

void log_invalid_option(const ResourceEntry& e, std::string_view value) {
  std::string v(value);
  log_error("RESOURCE: Option \"%s\" for resource \"%s\" not recognised\n", v.c_str(), e.name);
  std::string list = "Valid resources are: ";
  for (int i = 0; i < e.count && i < static_cast<int>(kMaxResourceOptions); ++i) {
    if (const char* opt = e.options[static_cast<std::size_t>(i)]) {
      list += " \"";
      list += opt;
      list += "\", ";
    }
  }
  log_error("%s\n", list.c_str());
}

// The file reader uses this, so a word in a float line stores 0.
float number_or_zero(std::string_view text) {
  float v = 0.0f;
  return parse_float(text, v) ? v : 0.0f;
}

float default_float(std::string_view text) {
  float v = 0.0f;
  // Three outcomes: "1.5" gives 1.5; a text without any digit, also an empty one, gives blank; a
  // text with a digit that still does not parse, such as "x1", gives 0.
  if (!parse_float(text, v) && !has_digit(text)) return blank_float();
  return v;
}

// The value text the writers use for a single (non-array) entry.
std::string value_text(const ResourceEntry& e, const char* float_fmt) {
  switch (e.type) {
    case ResourceType::Bool:
      return resource_bool(e) ? "TRUE" : "FALSE";
    case ResourceType::Int: {
      std::int32_t v = resource_int(e);
      // A value outside the option list, or one whose place has no name, is written as a plain
      // number, so it is not lost from the file.
      if (e.count > 0 && v >= 0 && v < e.count && v < static_cast<int>(kMaxResourceOptions) &&
          e.options[static_cast<std::size_t>(v)] != nullptr)
        return e.options[static_cast<std::size_t>(v)];
      return format_int("%ld", v);
    }
    case ResourceType::Float:
      return format(float_fmt, resource_float(e));
    case ResourceType::OwnedText:
    case ResourceType::String:
    case ResourceType::Buffer:
      return resource_text(e);
    // Arrays end up here as well; write_resources formats their elements itself.
    default:
      return {};
  }
}

int tab_count(std::size_t name_len, int digits, bool element) {
  // The longer the name, the fewer the tabs, so the values line up. A 10-letter single name gets 6
  // - (10 - 2) / 4 = 4 tabs, and with a two-digit element number 6 - 12 / 4 = 3. Very long names
  // get none, and the colon alone separates.
  int n = element ? (static_cast<int>(name_len) + digits) / 4 : (static_cast<int>(name_len) - 2) / 4;
  return n < 6 ? 6 - n : 0;
}

// One parsed key line.
struct KeyLine {
  std::string key;
  std::string value;      // trimmed; "No Entry" when there was none
  // Tells a missing value from a file that really says "No Entry".
  bool has_value = false; // any value text after the separator
};

KeyLine split_key_line(std::string_view line) {
  KeyLine k;
  // Drops the leading '*'. Callers have checked that it is there, and substr would throw on an
  // empty line.
  std::string_view rest = line.substr(1);
  std::size_t i = 0;
  while (i < rest.size() && !is_key_end(rest[i])) ++i;
  // The key is not trimmed, so a blank in front of the colon belongs to it.
  k.key = std::string(rest.substr(0, i));
  std::string_view value;
  // From "*Speed:\t12 ; note" the key is "Speed" and the value "12".
  if (i < rest.size()) value = trim(until_value_end(rest.substr(i + 1)));
  k.has_value = !value.empty();
  k.value = k.has_value ? std::string(value) : std::string("No Entry");
  return k;
}

// Declared ahead because an included file is read by the same function that found the include
// line.
std::int16_t read_resources_at(std::istream& in, std::string_view file_name, int max_lines,
                              const std::filesystem::path& include_folder, IncludeWalk& walk);

// Finds and reads an included file.
IncludedFile find_include(const std::filesystem::path& include_folder, const std::string& file) {
  IncludedFile inc;
  const std::filesystem::path path = find_path_nocase(include_folder, file);
  // An empty name or a folder's name opens the folder itself: not a file.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    inc.state = IncludedFile::State::Folder;
    return inc;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    inc.state = IncludedFile::State::Unopened;
    // Taken at once, before another call can change errno.
    inc.code = errno;
    return inc;
  }
  // A file that cannot be read whole, or is too large to hold, is read as a stream.
  if (!read_rest(in, inc.text, kMaxSettingsFileBytes)) return IncludedFile{};
  inc.state = IncludedFile::State::Text;
  return inc;
}

// Reads an included file; its bad lines are returned.
int read_include(std::string_view name, const std::filesystem::path& include_folder, IncludeWalk& walk) {
  std::string file(name);
  // The top file is read at depth 0, so up to 16 included files can be open inside one another.
  // Passing either limit counts as one bad line, while a file that cannot be opened is only
  // logged.
  if (walk.depth >= kMaxIncludeDepth) {
    log_error("Ini file %s is included too deeply (more than %d levels) - not read\n", file.c_str(),
              kMaxIncludeDepth);
    return 1;
  }
  if (walk.files >= kMaxIncludedFiles) {
    log_error("Ini file %s not read: more than %d files included\n", file.c_str(), kMaxIncludedFiles);
    return 1;
  }
  // Counted before the lookup, so a file that includes itself twice uses up the allowance even
  // though its text is already in memory.
  ++walk.files;
  auto found = walk.found.find(file);
  if (found == walk.found.end()) found = walk.found.emplace(file, find_include(include_folder, file)).first;
  // Nested includes add names to the map while this one is being read. A std::map does not move
  // its elements, so the reference holds; a container that moves them would break it.
  const IncludedFile& inc = found->second;
  switch (inc.state) {
    case IncludedFile::State::Folder:
      log_error("Could not open ini file %s, code %d\n", file.c_str(), EISDIR);
      return 0;
    case IncludedFile::State::Unopened:
      log_error("Could not open ini file %s, code %d\n", file.c_str(), inc.code);
      return 0;
    case IncludedFile::State::Text: {
      HeldText buf(inc.text);
      std::istream in(&buf);
      ++walk.depth;
      // The 0 means no line limit: the limit given for the top file does not apply to included
      // ones.
      const int bad = read_resources_at(in, file, 0, include_folder, walk);
      --walk.depth;
      return bad;
    }
    case IncludedFile::State::Stream:
      break;
  }
  // Opened again on every include, since its contents were not kept.
  std::ifstream in(find_path_nocase(include_folder, file), std::ios::binary);
  if (!in) {
    log_error("Could not open ini file %s, code %d\n", file.c_str(), errno);
    return 0;
  }
  ++walk.depth;
  const int bad = read_resources_at(in, file, 0, include_folder, walk);
  --walk.depth;
  return bad;
}

// Applies one key line to its entry; returns 1 for a bad line.
int apply_value(const ResourceEntry& e, int index, const KeyLine& k) {
  const std::string& value = k.value;
  if (e.debug) {
    log_info("Checking Debug resource %s  against file res %s to value %s\n", e.name, k.key.c_str(),
             value.c_str());
  }
  // A key without a value arrives here as "No Entry". A float then keeps what it had and a string
  // is emptied.
  bool no_entry = istarts_with(value, "No Entry");
  if (no_entry) log_info("Blank resource %s  file res %s \n", e.name, k.key.c_str());
  int bad = 0;
  switch (e.type) {
    case ResourceType::Bool:
      // Stored files rely on anything but TRUE meaning false ("*HeartBeat: no").
      if (!istarts_with(value, "TRUE") && !istarts_with(value, "FALSE")) {
        log_error("RESOURCE: Option \"%s\" for Boolean resource \"%s\" is not valid - assuming FALSE\n",
                  value.c_str(), e.name);
        bad = 1;
      }
      // Runs after a bad text too, so the entry becomes false and does not keep its earlier value.
      set_resource_bool(e, istarts_with(value, "TRUE"));
      break;
    case ResourceType::Int: {
      // An option name, else the number (outside an option list too: its
      // user checks it), else true or false; a word is 0 and a bad line.
      const int idx = option_index(e, value);
      std::int32_t v = 0;
      if (idx >= 0) {
        v = idx;
      } else if (!parse_int(value, v)) {
        if (iequals(value, "true")) {
          v = 1;
        } else if (!iequals(value, "false")) {
          log_invalid_option(e, value);
          bad = 1;
        }
      }
      // Also reached for a word that is not recognised; `v` is still 0 then.
      set_resource_int(e, v);
      break;
    }
    case ResourceType::Float:
      // A text that is no decimal number reads as 0 (never inf or nan).
      if (!no_entry) set_resource_float(e, number_or_zero(value));
      break;
    // The line counts as good but the text is not taken from the file.
    case ResourceType::OwnedText:
      break;
    case ResourceType::String:
      if (e.debug) log_info("Res Debug CString %s is %s\n", k.key.c_str(), resource_text(e).c_str());
      set_resource_text(e, no_entry ? std::string_view{} : std::string_view(value));
      break;
    case ResourceType::IntArray:
    case ResourceType::FloatArray:
      // match accepts any element number of up to five digits, so the range is tested here: with a
      // count of 4, element 7 is a bad line. Negative numbers can arrive as well, because
      // match_element narrows to 16 bits.
      if (index < 0 || index >= e.count) {
        log_error("RESOURCE: For resource %s, index %d was too high max %d\n", k.key.c_str(), index, e.count);
        bad = 1;
      } else if (e.type == ResourceType::IntArray) {
        std::int32_t v = 0;
        if (!parse_int(value, v)) v = 0;
        set_resource_int(e, v, index);
      } else {
        set_resource_float(e, number_or_zero(value), index);
      }
      break;
    case ResourceType::Buffer:
      set_resource_text(e, value);
      break;
    case ResourceType::End:
      break;
  }
  if (e.debug) log_info("Setting resource %s to value %s\n", e.name, value.c_str());
  return bad;
}

std::int16_t read_resources_at(std::istream& in, std::string_view file_name, int max_lines,
                              const std::filesystem::path& include_folder, IncludeWalk& walk) {
  int bad = 0;
  int lines = 0;
  std::string line;
  std::string fname(file_name);
  // Every line read counts towards the limit, including those skipped below.
  while ((max_lines <= 0 || lines < max_lines) && read_text_line(in, line, true)) {
    ++lines;
    // An empty line is no problem: element 0 of an empty std::string is the NUL character.
    if (line[0] != '*') continue;
    KeyLine k = split_key_line(line);
    // Only the start of the key is compared, so a table entry whose name begins with these letters
    // cannot be set from a file.
    if (istarts_with(k.key, "include")) {
      // The name comes from the raw line because an include needs no separator: in "*include
      // site.ini" the split above takes the whole text as the key. Skipping the '*' and seven
      // letters cannot run past the end, since the key has just been seen to hold them. Only
      // blanks in front of the name are dropped.
      std::string_view rest = std::string_view(line).substr(1 + 7);
      std::size_t i = 0;
      while (i < rest.size() && !is_value_end(rest[i])) ++i;
      std::string_view name = rest.substr(0, i);
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      bad += read_include(name, include_folder, walk);
      continue;
    }
    int index = 0;
    const ResourceEntry* e = walk.index.match(k.key, index);
    if (e == nullptr) {
      log_info("RESOURCE: No valid resource matching \"%s\" in %s (%d)\n", k.key.c_str(), fname.c_str(),
               walk.index.size());
      ++bad;
      continue;
    }
    bad += apply_value(*e, index, k);
  }
  // The count is held at the largest 16-bit value, so a file with many bad lines cannot appear to
  // have a negative number of them.
  return static_cast<std::int16_t>(bad > INT16_MAX ? INT16_MAX : bad);
}

}  // namespace

// ---- typed access -------------------------------------------------------------

bool resource_bool(const ResourceEntry& e) {
  // get_if gives a pointer to the stored pointer, hence the two stars. A variable of another kind
  // falls through to false.
  if (auto p = std::get_if<bool*>(&e.variable)) return **p;
  if (auto f = std::get_if<RecordField>(&e.variable)) return *field_at(*f, 0, 1) != std::byte{0};
  return false;
}

void set_resource_bool(const ResourceEntry& e, bool v) {
  // A record field gets exactly 0 or 1, though reading takes any nonzero byte as true.
  if (auto p = std::get_if<bool*>(&e.variable)) **p = v;
  else if (auto f = std::get_if<RecordField>(&e.variable)) *field_at(*f, 0, 1) = std::byte{v ? std::uint8_t{1} : std::uint8_t{0}};
}

std::int32_t resource_int(const ResourceEntry& e, int index) {
  if (!in_array(e, index)) return 0;
  // The bound pointer addresses the first element, so one form serves single values and arrays.
  if (auto p = std::get_if<std::int32_t*>(&e.variable)) return (*p)[index];
  if (auto f = std::get_if<RecordField>(&e.variable)) return static_cast<std::int32_t>(load_u32(field_at(*f, index, 4)));
  return 0;
}

void set_resource_int(const ResourceEntry& e, std::int32_t v, int index) {
  // A write outside the array is dropped without a message; callers that want one must test the
  // index first.
  if (!in_array(e, index)) return;
  if (auto p = std::get_if<std::int32_t*>(&e.variable)) (*p)[index] = v;
  else if (auto f = std::get_if<RecordField>(&e.variable)) store_u32(field_at(*f, index, 4), static_cast<std::uint32_t>(v));
}

float resource_float(const ResourceEntry& e, int index) {
  if (!in_array(e, index)) return 0.0f;
  if (auto p = std::get_if<float*>(&e.variable)) return (*p)[index];
  if (auto f = std::get_if<RecordField>(&e.variable)) {
    // The bits are moved unchanged, so a blank float remains recognisable after being stored and
    // read again.
    std::uint32_t bits = load_u32(field_at(*f, index, 4));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  return 0.0f;
}

void set_resource_float(const ResourceEntry& e, float v, int index) {
  if (!in_array(e, index)) return;
  if (auto p = std::get_if<float*>(&e.variable)) {
    (*p)[index] = v;
  } else if (auto f = std::get_if<RecordField>(&e.variable)) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    store_u32(field_at(*f, index, 4), bits);
  }
}

std::string resource_text(const ResourceEntry& e) {
  if (auto p = std::get_if<std::string*>(&e.variable)) return **p;
  // The buffer may be full without a terminator, so the length is capped at its size.
  if (auto b = std::get_if<TextBuffer>(&e.variable)) return std::string(b->data, strnlen(b->data, b->size));
  if (auto f = std::get_if<RecordField>(&e.variable)) {
    const char* p = reinterpret_cast<const char*>(f->record + f->offset);
    return std::string(p, strnlen(p, f->size));
  }
  return {};
}

void set_resource_text(const ResourceEntry& e, std::string_view v) {
  if (auto p = std::get_if<std::string*>(&e.variable)) {
    (*p)->assign(v);
    return;
  }
  char* data = nullptr;
  std::size_t size = 0;
  if (auto b = std::get_if<TextBuffer>(&e.variable)) {
    data = b->data;
    size = b->size;
  } else if (auto f = std::get_if<RecordField>(&e.variable)) {
    data = reinterpret_cast<char*>(f->record + f->offset);
    size = f->size;
  }
  // With a size of 0 there is no room even for the terminator, and size - 1 below would wrap round
  // to a huge number.
  if (data == nullptr || size == 0) return;
  // Longer texts are cut to the field, which always keeps its terminator.
  std::size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(data, v.data(), n);
  // The rest is cleared, not just ended, so nothing of a longer earlier text stays in the record.
  // In a field of 8, "Cooke 25" is stored as "Cooke 2" and one zero.
  std::memset(data + n, 0, size - n);
}

// ---- tables -------------------------------------------------------------------

const ResourceEntry* find_resource(ResourceTable table, std::string_view key) {
  // A plain walk through the table: the first entry of a name wins, and entries after End are not
  // seen.
  for (const ResourceEntry& e : table) {
    if (e.type == ResourceType::End) break;
    if (iequals(e.name, key)) return &e;
  }
  return nullptr;
}

namespace {

// A hash that names iequals finds equal share.
std::size_t hash_nocase(std::string_view name) {
  std::size_t h = 14695981039346656037u;
  // Letters are lowered before they are mixed in, so "Speed" and "SPEED" start at the same slot.
  // Without that, a key in another case would be missed although iequals accepts it.
  for (char c : name) h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * 1099511628211u;
  return h;
}

bool is_array(const ResourceEntry& e) {
  return e.type == ResourceType::IntArray || e.type == ResourceType::FloatArray;
}

// The array element `key` names: `e`'s name followed by up to five digits.
bool match_element(const ResourceEntry& e, std::string_view key, int& index) {
  std::string_view name = e.name;
  // The key must be longer than the name, so at least one digit is needed. "Gain12" is element 12
  // of "Gain"; "Gain" alone and "Gain1x" are no elements.
  if (key.size() <= name.size() || !istarts_with(key, name)) return false;
  std::string_view digits = key.substr(name.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  if (digits.size() > 5) return false;
  // Narrowed to 16 bits: 40000 becomes 40000 - 65536 = -25536, which apply_value then reports as
  // out of range.
  index = static_cast<std::int16_t>(std::atoi(std::string(digits).c_str()));
  return true;
}

}  // namespace

namespace {

// The value a Bool or Int entry's default text gives (0 for other types).
std::int32_t default_number(const ResourceEntry& e) {
  const std::string_view d = e.default_text ? e.default_text : "";
  if (e.type == ResourceType::Bool) return istarts_with(d, "TRUE") ? 1 : 0;
  if (e.type != ResourceType::Int) return 0;
  std::int32_t v = 0;
  // The same order as for a line in a file: option name, number, true or false. Nothing is logged
  // here, and a default that is none of them gives 0.
  const int idx = option_index(e, d);
  if (idx >= 0) return idx;
  if (!parse_int(d, v)) v = iequals(d, "true") ? 1 : 0;
  return v;
}

// Applies a default, the number of a Bool or Int entry given.
void apply_default_with(const ResourceEntry& e, std::int32_t number) {
  const std::string_view d = e.default_text ? e.default_text : "";
  // The number comes in ready made, so an index can work it out once and apply the defaults many
  // times without parsing the text again.
  switch (e.type) {
    case ResourceType::Bool:
      set_resource_bool(e, number != 0);
      break;
    case ResourceType::Int:
      set_resource_int(e, number);
      break;
    case ResourceType::Float:
      set_resource_float(e, default_float(d));
      break;
    case ResourceType::OwnedText:
    case ResourceType::String:
    case ResourceType::Buffer:
      set_resource_text(e, d);
      break;
    // Integer arrays have no default; their elements keep what they held.
    case ResourceType::IntArray:
      break;
    case ResourceType::FloatArray: {
      // One text serves the whole array, and an empty one makes every element blank.
      const float v = default_float(d);
      for (int i = 0; i < e.count; ++i) set_resource_float(e, v, i);
      break;
    }
    case ResourceType::End:
      break;
  }
}

}  // namespace

ResourceIndex::ResourceIndex(ResourceTable table) : table_(table) {
  for (const ResourceEntry& e : table) {
    if (e.type == ResourceType::End) break;
    ++size_;
  }
  // The number of slots is a power of two, so a mask can replace the division, and at least twice
  // the number of entries. Five entries need 10, which gives 16. There is always an empty slot,
  // and the searches depend on it to stop.
  std::size_t slots = 8;
  while (slots < 2 * static_cast<std::size_t>(size_)) slots *= 2;
  slots_.assign(slots, nullptr);
  numbers_.reserve(static_cast<std::size_t>(size_));
  for (const ResourceEntry& e : table.first(static_cast<std::size_t>(size_))) {
    // Kept in table order, so an entry's position in the table finds its number.
    numbers_.push_back(default_number(e));
    if (is_array(e)) arrays_.push_back(&e);
    std::size_t i = hash_nocase(e.name) & (slots - 1);
    while (slots_[i] != nullptr && !iequals(slots_[i]->name, e.name)) i = (i + 1) & (slots - 1);
    // The first entry of a name owns the slot. Later ones are listed for is_first_of_name, and
    // match can still reach some of them when the first is an array.
    if (slots_[i] == nullptr) {
      slots_[i] = &e;
    } else {
      later_.push_back(&e);  // never found
    }
  }
}

const ResourceEntry* ResourceIndex::find(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  // Starts at the key's own slot and goes on round the table; an empty slot proves that the name
  // is not there.
  for (std::size_t i = hash_nocase(key) & mask; slots_[i] != nullptr; i = (i + 1) & mask) {
    if (iequals(slots_[i]->name, key)) return slots_[i];
  }
  return nullptr;
}

bool ResourceIndex::is_first_of_name(const ResourceEntry& e) const {
  // Compares addresses, not names, so the entry must be the one in this index's table and not a
  // copy.
  return std::find(later_.begin(), later_.end(), &e) == later_.end();
}

const ResourceEntry* ResourceIndex::match(std::string_view key, int& index) const {
  index = 0;
  const ResourceEntry* named = find(key);
  if (named != nullptr && is_array(*named)) {
    // An array's own name is no key of it: a later single entry may have it.
    const ResourceEntry* array = named;
    named = nullptr;
    // Only entries behind the array are searched, since the array was the first of its name. With
    // the array at place 2 of 6, that is the three entries 3 to 5.
    for (const ResourceEntry& e : table_.subspan(static_cast<std::size_t>(array - table_.data()) + 1,
                                                 static_cast<std::size_t>(size_) - static_cast<std::size_t>(array - table_.data()) - 1)) {
      if (!is_array(e) && iequals(e.name, key)) {
        named = &e;
        break;
      }
    }
  }
  // Entries of one table: their addresses are their table order.
  for (const ResourceEntry* e : arrays_) {
    // The earlier table entry wins, and the arrays are in table order, so once the single entry
    // comes first no later array can beat it. Order also decides between arrays: with "Gain"
    // before "Gain1", the key "Gain12" is element 12 of "Gain".
    if (named != nullptr && named < e) break;
    int element = 0;
    if (match_element(*e, key, element)) {
      index = element;
      return e;
    }
  }
  return named;
}

void apply_resource_default(const ResourceEntry& e) { apply_default_with(e, default_number(e)); }

void ResourceIndex::apply_default(const ResourceEntry& e) const {
  // The position comes from the address, so the entry must belong to the table this index was
  // built from.
  apply_default_with(e, numbers_[static_cast<std::size_t>(&e - table_.data())]);
}

int ResourceIndex::apply_defaults() const {
  for (const ResourceEntry& e : table_.first(static_cast<std::size_t>(size_))) apply_default(e);
  return size_;
}

int set_resource_defaults(ResourceTable table) {
  int n = 0;
  for (const ResourceEntry& e : table) {
    // Stops where the index would stop, so both ways return the same count.
    if (e.type == ResourceType::End) break;
    ++n;
    apply_resource_default(e);
  }
  return n;
}

std::int16_t read_resources(std::istream& in, ResourceTable table, std::string_view file_name,
                            int max_lines, const std::filesystem::path& include_folder) {
  // The index is built for this one call. A caller that reads several files with one table saves
  // the work by keeping an index and using the other overload.
  return read_resources(in, ResourceIndex(table), file_name, max_lines, include_folder);
}

std::int16_t read_resources(std::istream& in, const ResourceIndex& index, std::string_view file_name,
                            int max_lines, const std::filesystem::path& include_folder) {
  // A new walk for each top-level read: the limits start afresh, and remembered files are not
  // carried over, so a changed include is seen next time.
  IncludeWalk walk(index);
  return read_resources_at(in, file_name, max_lines, include_folder, walk);
}

bool write_resources(std::ostream& out, ResourceTable table) {
  for (const ResourceEntry& e : table) {
    if (e.type == ResourceType::End) break;
    std::string name = e.name;
    if (e.type == ResourceType::IntArray || e.type == ResourceType::FloatArray) {
      for (int i = 0; i < e.count; ++i) {
        std::string value;
        if (e.type == ResourceType::IntArray) {
          value = format_int("%8ld", resource_int(e, i));
        } else {
          float v = resource_float(e, i);
          // The first zero or blank ends a float array: 1.5, 2, 0, 4 is written as two lines, and
          // the 4 is left out. Integer arrays are written in full.
          if (v == 0.0f || is_blank_value(v)) break;
          value = format("%6.3f", v);
        }
        std::string idx = std::to_string(i);
        out << '*' << name << idx << ':' << std::string(static_cast<std::size_t>(tab_count(name.size(), static_cast<int>(idx.size()), true)), '\t')
            << value << '\n';
      }
      continue;
    }
    if (e.type == ResourceType::OwnedText || e.type == ResourceType::String || e.type == ResourceType::Buffer ||
        e.type == ResourceType::Bool || e.type == ResourceType::Int || e.type == ResourceType::Float) {
      // Blanks that the number format puts in front are trimmed off when the line is read back.
      out << '*' << name << ':' << std::string(static_cast<std::size_t>(tab_count(name.size(), 0, false)), '\t')
          << value_text(e, "%8.4f") << '\n';
    }
  }
  return true;
}

bool rewrite_resources(std::ostream& out, ResourceTable table, int max_lines, std::istream& in) {
  return rewrite_resources(out, ResourceIndex(table), max_lines, in);
}

bool rewrite_resources(std::ostream& out, const ResourceIndex& index, int max_lines, std::istream& in) {
  std::string line;
  int lines = 0;
  // The old file decides which keys appear and in what order; the values come from the table.
  // Comments, keys without a value, unknown keys and arrays are not carried over.
  while ((max_lines <= 0 || lines < max_lines) && read_text_line(in, line, true)) {
    ++lines;
    if (line[0] != '*') continue;
    KeyLine k = split_key_line(line);
    if (!k.has_value) continue;
    // Uses find and not match, so a line for an array element, such as "Gain3", counts as unknown
    // unless an entry has exactly that name.
    const ResourceEntry* e = index.find(k.key);
    if (e == nullptr) {
      log_info("No valid resource matching \"%s\" in %d\n", k.key.c_str(), index.size());
      continue;
    }
    if (e->type == ResourceType::IntArray || e->type == ResourceType::FloatArray) continue;
    if (e->type == ResourceType::Bool && !istarts_with(k.value, "TRUE") && !istarts_with(k.value, "FALSE")) {
      // This is about the text in the old file; the line written below takes the value now held by
      // the entry.
      log_error("Option \"%s\" for Boolean resource \"%s\" is not valid - assuming FALSE\n", k.value.c_str(), e->name);
    }
    // The key keeps the spelling of the old file. Floats get six decimals here, against four in
    // write_resources.
    out << '*' << k.key << ":\t\t" << value_text(*e, "%10.6f") << '\n';
  }
  return true;
}

std::int16_t set_resource_from_text(const ResourceEntry& e, std::string_view text) {
  // Returns 1 for a text it refuses and leaves the entry as it was, unlike the file reader, which
  // stores false or 0 for such a text.
  switch (e.type) {
    case ResourceType::Bool:
      if (istarts_with(text, "TRUE")) set_resource_bool(e, true);
      else if (istarts_with(text, "FALSE")) set_resource_bool(e, false);
      else return 1;
      return 0;
    case ResourceType::Int: {
      // The options are searched here before resolve_int does it again, so that places without a
      // name can be logged.
      for (int i = 0; i < e.count && i < static_cast<int>(kMaxResourceOptions); ++i) {
        const char* opt = e.options[static_cast<std::size_t>(i)];
        if (opt == nullptr) {
          log_info("Res %s has options %d, but not declared fully\n", e.name, e.count);
          continue;
        }
        if (option_matches(opt, text)) {
          set_resource_int(e, i);
          return 0;
        }
      }
      std::int32_t v = 0;
      if (!resolve_int(e, text, v)) return 1;
      set_resource_int(e, v);
      return 0;
    }
    case ResourceType::Float: {
      std::string_view t = trim(text);
      // Empty means blank here. It is the counterpart of resource_to_text, which shows a blank
      // float as one space.
      if (t.empty()) {
        set_resource_float(e, blank_float());
        return 0;
      }
      float v = 0.0f;
      if (!parse_float(t, v)) return 1;
      set_resource_float(e, v);
      return 0;
    }
    case ResourceType::String:
    case ResourceType::Buffer:
      set_resource_text(e, text);
      return 0;
    // Arrays and OwnedText are accepted but not changed.
    default:
      return 0;
  }
}

std::string resource_to_text(const ResourceEntry& e) {
  switch (e.type) {
    case ResourceType::Bool:
      return resource_bool(e) ? "True" : "False";
    case ResourceType::Int:
      // The format is used for floats only, so an empty one does no harm here.
      return value_text(e, "");
    case ResourceType::Float: {
      float v = resource_float(e);
      return is_blank_value(v) ? std::string(" ") : format("%12.6f", v);
    }
    case ResourceType::OwnedText:
    case ResourceType::String:
    case ResourceType::Buffer:
      return resource_text(e);
    default:
      return {};
  }
}

int read_resource_file(const std::filesystem::path& path, ResourceTable table, int max_lines) {
  return read_resource_file(path, ResourceIndex(table), max_lines);
}

int read_resource_file(const std::filesystem::path& path, const ResourceIndex& index, int max_lines) {
  std::filesystem::path found = find_path_nocase(path.parent_path(), path.filename().string());
  std::ifstream in(found, std::ios::binary);
  // Separates a file that could not be opened from one that was read, where the result is the
  // number of bad lines and so 0 or more.
  if (!in) return -1;
  // Includes are looked up from the home folder, not from the folder of the file that names them.
  return read_resources(in, index, path.filename().string(), max_lines, home_folder());
}

bool write_resource_file(const std::filesystem::path& path, ResourceTable table, std::string_view header) {
  // The whole text is put together in memory first, so the file is replaced in one step. The
  // header goes in as given and must bring its own line end.
  std::ostringstream out;
  out << header;
  write_resources(out, table);
  // Takes the spelling already on the disk, so an existing Config.dbf is replaced and no second
  // config.dbf appears beside it.
  std::filesystem::path found = find_path_nocase(path.parent_path(), path.filename().string());
  return write_file_atomically(found, out.str());
}

}  // namespace tavix::storage
