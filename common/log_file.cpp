#include "common/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace tavix {

LogFile::~LogFile() { release(); }

LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)), lock_fd_(std::exchange(other.lock_fd_, -1)) {
  other.path_.clear();
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    other.path_.clear();
    lock_fd_ = std::exchange(other.lock_fd_, -1);
  }
  return *this;
}

void LogFile::release() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  path_.clear();
}

bool LogFile::write(const std::string& path, std::string_view text, bool restart) {
  if (path != path_) {
    release();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Only the copy that holds the lock may empty the file; a copy that
    // finds it held adds its lines after the other's.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_fd_ = fd;
      restart = true;
    } else {
      ::close(fd);
    }
    path_ = path;
  }
  if (restart && lock_fd_ >= 0 && ::ftruncate(lock_fd_, 0) != 0) return false;
  // Opened for each line (appending), so a file removed meanwhile comes back.
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace tavix
