#include "operator/storage/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The folder part of a target's text, ending in '/' ("./" for a bare name).
std::string folder_of(const std::string& native) {
  const std::size_t cut = native.rfind('/');
  return cut == std::string::npos ? std::string("./") : native.substr(0, cut + 1);
}

// Makes the rename itself durable: a folder whose entry change is not yet on
// disk can come back after a power cut without the new file (or without the
// old one). File systems that cannot sync a folder answer EINVAL.
std::error_code sync_folder(const std::string& folder) {
  const int raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return last_errno();
  Fd fd(raw);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return last_errno();
  return {};
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}
bool random_tail(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The writer's process id of a temporary of this program whose target name
// ends in `suffix`: ".<name>.<pid>-XXXXXX" gives the pid, the form of older
// builds ".<name>.XXXXXX" gives 0; -1 for any other file.
long temporary_owner(std::string_view file, std::string_view suffix) {
  if (file.size() < 9 || file.front() != '.') return -1;
  if (!random_tail(file.substr(file.size() - 6))) return -1;
  std::string_view rest = file.substr(1, file.size() - 7);  // "<name>.<pid>-" or "<name>."
  long pid = 0;
  if (rest.back() == '-') {
    rest.remove_suffix(1);
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || !all_digits(rest.substr(dot + 1)) || rest.size() - dot > 11) return -1;
    pid = std::strtol(std::string(rest.substr(dot + 1)).c_str(), nullptr, 10);
    if (pid <= 0) return -1;
    rest = rest.substr(0, dot);
  } else if (rest.back() == '.') {
    rest.remove_suffix(1);
  } else {
    return -1;
  }
  if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return -1;
  return pid;
}

}  // namespace

int remove_stale_temporaries(const std::filesystem::path& folder, std::string_view suffix) {
  const std::string dir = folder.empty() ? std::string(".") : folder.native();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const long pid = temporary_owner(e->d_name, suffix);
    if (pid < 0) continue;
    // A writer that still runs may be writing it.
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    const std::string path = dir + "/" + e->d_name;
    const int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (raw < 0) continue;
    Fd fd(raw);
    struct stat st {};
    // Only plain files, and none whose writer holds its lock.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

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
  // ".name.<pid>-XXXXXX" beside the target (in "." for a bare name), made
  // as text: path objects allocate at every step, and settings are saved
  // often. The writer's process id and its lock on the file tell a later
  // store whether a temporary left in the folder is still being written.
  const std::string& native = target.native();
  const std::size_t cut = native.rfind('/');
  const std::string folder = folder_of(native);
  std::string tmpl = folder + "." + (cut == std::string::npos ? native : native.substr(cut + 1));
  tmpl += "." + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
  int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (raw < 0) return last_errno();
  Fd fd(raw);
  (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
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
  return sync_folder(folder);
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
