#include "operator/storage/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavix::storage {
namespace {

RenameFunction& rename_hook() {
  static RenameFunction hook;
  return hook;
}

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a failed close (which may mean lost data).
  bool close_checked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

RenameFunction set_atomic_rename(RenameFunction rename) {
  RenameFunction old = std::move(rename_hook());
  rename_hook() = std::move(rename);
  return old;
}

std::error_code write_file_atomic(const std::filesystem::path& target,
                                  std::span<const std::uint8_t> bytes) {
  return write_file_atomic_from(target, [bytes](const ChunkWriter& write) { return write(bytes); });
}

std::error_code write_file_atomic_from(const std::filesystem::path& target,
                                       const std::function<bool(const ChunkWriter&)>& produce) {
  // ".name.XXXXXX" beside the target (in "." for a bare name), made as
  // text: path objects allocate at every step, and settings are saved often.
  const std::string& native = target.native();
  const std::size_t cut = native.rfind('/');
  std::string tmpl = cut == std::string::npos ? "./." + native : native.substr(0, cut + 1) + "." + native.substr(cut + 1);
  tmpl += ".XXXXXX";
  int raw = ::mkstemp(tmpl.data());
  if (raw < 0) return last_errno();
  Fd fd(raw);
  auto fail = [&](std::error_code ec) {
    ::unlink(tmpl.c_str());
    return ec;
  };

  struct stat old_st {};
  mode_t mode = S_IRUSR | S_IWUSR;
  if (::stat(target.c_str(), &old_st) == 0) mode = old_st.st_mode & 07777;
  if (::fchmod(fd.get(), mode) != 0) return fail(last_errno());

  std::error_code write_error;
  const ChunkWriter write = [&](std::span<const std::uint8_t> bytes) {
    if (write_error) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        write_error = last_errno();
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  const bool produced = produce(write);
  if (write_error) return fail(write_error);
  if (!produced) return fail(std::make_error_code(std::errc::operation_canceled));
  if (::fsync(fd.get()) != 0) return fail(last_errno());
  if (!fd.close_checked()) return fail(last_errno());

  std::error_code ec;
  if (rename_hook()) {
    ec = rename_hook()(tmpl, target);
  } else if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    ec = last_errno();
  }
  if (ec) return fail(ec);
  return {};
}

std::error_code read_file_bytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                                std::size_t max_bytes) {
  out.clear();
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return last_errno();
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_errno();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::make_error_code(std::errc::file_too_large);
  std::vector<std::uint8_t> buf;
  buf.reserve(static_cast<std::size_t>(st.st_size));  // one allocation for a file that does not grow meanwhile
  std::uint8_t chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_errno();
    }
    if (n == 0) break;
    if (buf.size() + static_cast<std::size_t>(n) > max_bytes) return std::make_error_code(std::errc::file_too_large);
    buf.insert(buf.end(), chunk, chunk + n);
  }
  out = std::move(buf);
  return {};
}

}  // namespace tavix::storage
