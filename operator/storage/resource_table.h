#pragma once
// Resource tables: every configuration key of the operator program bound to
// its program variable (or to a field of a template record), with its default
// text and option names. The same tables give defaults, read "*Key: value"
// lines from text files, write the values back out and convert single values
// to and from text.
//
// Everything here runs on the operator program's window thread at set-up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavix::storage {

enum class ResourceType : std::int32_t {
  End = 0,         // end of a table
  Bool = 1,        // "TRUE" / "FALSE"
  Int = 2,         // option name or decimal number
  Float = 3,       // decimal number; "No Entry" keeps the value
  OwnedText = 4,   // text never read from files, only written
  String = 5,      // text; "No Entry" empties it
  IntArray = 6,    // key = name + decimal index
  FloatArray = 7,  // key = name + decimal index
  Buffer = 8,      // fixed character buffer
};

inline constexpr std::size_t kMaxResourceOptions = 20;

// Where an entry's value lives. Program-wide settings bind a typed variable;
// record tables bind a byte offset in a template record (little-endian, as
// the record is stored), so the table does not depend on the record's type.
struct RecordField {
  std::byte* record;       // the template record's bytes
  std::uint32_t offset;    // byte offset of the field
  std::uint32_t size;      // field width in bytes (buffers: the text width)
  bool operator==(const RecordField&) const = default;
};
struct TextBuffer {
  char* data;
  std::size_t size;  // including room for the terminating NUL
  bool operator==(const TextBuffer&) const = default;
};
using ResourceVariable = std::variant<std::monostate, bool*, std::int32_t*, float*,
                                      std::string*, TextBuffer, RecordField>;

struct ResourceEntry {
  const char* name = nullptr;      // key after "*"; compared without case
  ResourceType type = ResourceType::End;
  ResourceVariable variable{};
  const char* default_text = "";
  std::int32_t count = 0;          // Int: option count; arrays: element count
  std::array<const char*, kMaxResourceOptions> options{};
  std::uint8_t debug = 0;          // trace this entry while reading
};

// A table runs up to (not including) its End entry.
using ResourceTable = std::span<const ResourceEntry>;

// ---- typed access to a bound variable (arrays by element index) ----------
bool resource_bool(const ResourceEntry& e);
void set_resource_bool(const ResourceEntry& e, bool v);
std::int32_t resource_int(const ResourceEntry& e, int index = 0);
void set_resource_int(const ResourceEntry& e, std::int32_t v, int index = 0);
float resource_float(const ResourceEntry& e, int index = 0);
void set_resource_float(const ResourceEntry& e, float v, int index = 0);
std::string resource_text(const ResourceEntry& e);
void set_resource_text(const ResourceEntry& e, std::string_view v);

// Finds the entry whose name equals `key` without regard to case.
const ResourceEntry* find_resource(ResourceTable table, std::string_view key);

// The look-ups of a key line's key for many keys over one table: built once
// (find_resource scans the whole table for each key).
class ResourceIndex {
 public:
  explicit ResourceIndex(ResourceTable table);
  // As find_resource: the first entry of that name, without regard to case.
  const ResourceEntry* find(std::string_view key) const;
  // The entry a key line of a file sets: the first entry in table order
  // that is named `key`, or that is an array whose name `key` continues
  // with its element index (up to five digits, set in `index`; 0 otherwise).
  const ResourceEntry* match(std::string_view key, int& index) const;
  // Entries before the table's End.
  int size() const { return size_; }
  ResourceTable table() const { return table_; }
  // Whether no entry before `e` has its name (find gives `e` for it).
  bool is_first_of_name(const ResourceEntry& e) const;
  // As apply_resource_default for an entry of this table, and as
  // set_resource_defaults for all of them; the option names and numbers of
  // the defaults are read once, when the index is made.
  void apply_default(const ResourceEntry& e) const;
  int apply_defaults() const;

 private:
  ResourceTable table_;
  int size_ = 0;
  // Open addressing by name without regard to case: the first entry of
  // each name.
  std::vector<const ResourceEntry*> slots_;
  std::vector<const ResourceEntry*> arrays_;  // the array entries in table order
  std::vector<const ResourceEntry*> later_;   // entries named as an earlier one
  std::vector<std::int32_t> numbers_;         // each Bool and Int entry's default value
};

// Applies one entry's default text to its variable.
void apply_resource_default(const ResourceEntry& e);
// Applies every entry's default text in table order; returns the entry count.
int set_resource_defaults(ResourceTable table);

// Reads key lines from `in` until end of file or `max_lines` lines (0: no
// limit) into the table's variables. `file_name` is used only in messages.
// "include" lines read a further file from `include_folder` with the same
// table; their bad lines are added. Returns the number of bad lines.
std::int16_t read_resources(std::istream& in, ResourceTable table, std::string_view file_name,
                            int max_lines, const std::filesystem::path& include_folder);
std::int16_t read_resources(std::istream& in, const ResourceIndex& index, std::string_view file_name,
                            int max_lines, const std::filesystem::path& include_folder);

// Writes every entry of the table, one line each (arrays one line per
// element), tab-aligned. Always true.
bool write_resources(std::ostream& out, ResourceTable table);

// For each key line of `in` (up to `max_lines`, 0: all) writes the key as it
// stood with its variable's current value; other lines are dropped.
bool rewrite_resources(std::ostream& out, ResourceTable table, int max_lines, std::istream& in);
bool rewrite_resources(std::ostream& out, const ResourceIndex& index, int max_lines, std::istream& in);

// Sets one entry from a text; 1 when the text was bad, else 0.
std::int16_t set_resource_from_text(const ResourceEntry& e, std::string_view text);
// One entry's value as text (for the XML settings files).
std::string resource_to_text(const ResourceEntry& e);

// Reads a text configuration file by path (found without regard to case);
// -1 when it cannot be opened, else the bad-line count.
int read_resource_file(const std::filesystem::path& path, ResourceTable table, int max_lines = 0);
int read_resource_file(const std::filesystem::path& path, const ResourceIndex& index, int max_lines = 0);
// Writes a whole table to a file, after `header` (e.g. a comment line).
// Written to a temporary file beside it and renamed over it; false on failure.
bool write_resource_file(const std::filesystem::path& path, ResourceTable table,
                         std::string_view header = {});

}  // namespace tavix::storage
