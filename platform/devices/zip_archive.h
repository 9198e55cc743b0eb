#pragma once
// ZIP archives (libzip): one written from explicit file paths into a
// temporary file that replaces the target only when the whole archive was
// written, and one read entry by entry with its names checked before
// anything is written from it. Set-up code; not for the tick.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace tavix::devices {

// The kinds of failure the archive callers tell apart.
enum class ZipError { None, Archive, File, Memory };

// The name an entry is stored under: the path given less any drive letter
// ("C:") and leading separators, with "/" between folders.
std::string zip_entry_name(std::string_view path);
// True when an entry name may be written below a folder: relative, no ".."
// part, no drive letter, not empty.
bool zip_name_is_safe(std::string_view name);

class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();  // without commit the target is left as it was
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an archive that will replace `target`.
  ZipError create(const std::filesystem::path& target);
  // Adds the file at `source` under zip_entry_name(`stored_as`). False when
  // it is no readable file (the archive goes on without it).
  bool add_file(const std::filesystem::path& source, std::string_view stored_as);
  // Writes the archive and renames it over the target.
  ZipError commit();
  // What went wrong last, in libzip's words.
  const std::string& error_text() const { return error_; }

 private:
  ZipError fail(int code);
  ::zip* archive_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::string error_;
};

struct ZipEntry {
  std::string name;
  bool folder = false;  // a name ending in "/"
  bool link = false;    // stored as a symbolic link
  std::uint64_t size = 0;
};

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  ZipError open(const std::filesystem::path& path);
  int count() const;
  ZipEntry entry(int index) const;
  // The entry's bytes; nothing when it cannot be read.
  std::optional<std::string> read(int index) const;
  const std::string& error_text() const { return error_; }

 private:
  ::zip* archive_ = nullptr;
  mutable std::string error_;
};

}  // namespace tavix::devices
