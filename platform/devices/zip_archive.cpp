#include "platform/devices/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <system_error>

namespace tavix::devices {

namespace {

ZipError kind_of(int code) {
  switch (code) {
    case ZIP_ER_OK: return ZipError::None;
    case ZIP_ER_MEMORY: return ZipError::Memory;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE:
    case ZIP_ER_REMOVE:
    case ZIP_ER_NOENT:
    case ZIP_ER_EXISTS: return ZipError::File;
    default: return ZipError::Archive;
  }
}

std::string text_of(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

}  // namespace

std::string zip_entry_name(std::string_view path) {
  std::string name(path);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.erase(0, 2);
  }
  const std::size_t first = name.find_first_not_of('/');
  return first == std::string::npos ? std::string() : name.substr(first);
}

bool zip_name_is_safe(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

// ---- ZipWriter

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
  if (!temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

ZipError ZipWriter::fail(int code) {
  error_ = text_of(code);
  return kind_of(code);
}

ZipError ZipWriter::create(const std::filesystem::path& target) {
  target_ = target;
  // A fresh name beside the target: the archive is written there whole and
  // only then renamed over the target.
  std::string pattern = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(ZIP_ER_TMPOPEN);
  ::close(fd);
  temp_ = pattern;
  int code = 0;
  archive_ = zip_open(temp_.c_str(), ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) return fail(code);
  return ZipError::None;
}

bool ZipWriter::add_file(const std::filesystem::path& source, std::string_view stored_as) {
  if (archive_ == nullptr) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec) || ::access(source.c_str(), R_OK) != 0) return false;
  const std::string name = zip_entry_name(stored_as);
  if (name.empty()) return false;
  zip_source_t* src = zip_source_file(archive_, source.c_str(), 0, -1);
  if (src == nullptr) {
    error_ = zip_strerror(archive_);
    return false;
  }
  if (zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
    error_ = zip_strerror(archive_);
    zip_source_free(src);
    return false;
  }
  return true;
}

ZipError ZipWriter::commit() {
  if (archive_ == nullptr) return fail(ZIP_ER_INVAL);
  if (zip_close(archive_) != 0) {
    const int code = zip_error_code_zip(zip_get_error(archive_));
    error_ = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    return kind_of(code);
  }
  archive_ = nullptr;
  // An archive with no entries is not written by the kit: an empty archive
  // is still an archive.
  std::error_code ec;
  if (!std::filesystem::exists(temp_, ec) || std::filesystem::file_size(temp_, ec) == 0) {
    static constexpr char kEnd[22] = {'P', 'K', 5, 6};  // the end record alone
    FILE* f = std::fopen(temp_.c_str(), "wb");
    if (f == nullptr || std::fwrite(kEnd, 1, sizeof kEnd, f) != sizeof kEnd || std::fclose(f) != 0) {
      return fail(ZIP_ER_WRITE);
    }
  }
  std::filesystem::permissions(temp_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               ec);
  std::filesystem::rename(temp_, target_, ec);
  if (ec) {
    error_ = ec.message();
    return ZipError::File;
  }
  temp_.clear();
  return ZipError::None;
}

// ---- ZipReader

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

ZipError ZipReader::open(const std::filesystem::path& path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive_ == nullptr) {
    error_ = text_of(code);
    return kind_of(code);
  }
  return ZipError::None;
}

int ZipReader::count() const {
  return archive_ != nullptr ? static_cast<int>(zip_get_num_entries(archive_, 0)) : 0;
}

ZipEntry ZipReader::entry(int index) const {
  ZipEntry e;
  if (archive_ == nullptr) return e;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS, &st) != 0) return e;
  if ((st.valid & ZIP_STAT_NAME) != 0 && st.name != nullptr) e.name = st.name;
  if ((st.valid & ZIP_STAT_SIZE) != 0) e.size = st.size;
  e.folder = !e.name.empty() && e.name.back() == '/';
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(index), 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX) {
    e.link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  }
  return e;
}

std::optional<std::string> ZipReader::read(int index) const {
  if (archive_ == nullptr) return std::nullopt;
  const ZipEntry e = entry(index);
  zip_file_t* f = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (f == nullptr) {
    error_ = zip_strerror(archive_);
    return std::nullopt;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      error_ = zip_file_strerror(f);
      zip_fclose(f);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // zip_fread checks the stored CRC at the end of the data.
  zip_fclose(f);
  if (bytes.size() != e.size) return std::nullopt;
  return bytes;
}

}  // namespace tavix::devices
