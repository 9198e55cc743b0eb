#include "platform/rtk/mailbox_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavix::rtk {

std::string errno_text(const char* call, int err) {
  return std::string(call) + ": " + std::strerror(err);
}

std::string default_mailbox_folder() {
  if (const char* env = std::getenv("TAVIX_RTK_DIR"); env && *env) return env;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/tavix-rtk";
  return "/tmp/tavix-rtk-" + std::to_string(::geteuid());
}

bool prepare_mailbox_folder(const std::string& folder, std::string& error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create mailbox folder " + folder + ": " + errno_text("mkdir", errno);
    return false;
  }
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) {
    error = "cannot inspect mailbox folder " + folder + ": " + errno_text("lstat", errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "mailbox folder " + folder + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = "mailbox folder " + folder + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    error = "cannot restrict mailbox folder " + folder + ": " + errno_text("chmod", errno);
    return false;
  }
  return true;
}

namespace {

bool fill_address(const std::string& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool claim_socket_path(const std::string& path, int socket_type, std::string& error) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = "cannot inspect " + path + ": " + errno_text("lstat", errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error = path + " exists and is not a socket";
    return false;
  }
  sockaddr_un addr{};
  if (!fill_address(path, addr, error)) return false;
  const int fd = ::socket(AF_UNIX, socket_type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno_text("socket", errno);
    return false;
  }
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  // A live mailbox takes sends only from its own socket: it refuses the
  // probe's connection (EPERM), which says as much as accepting it.
  if (rc == 0 || err == EPERM) {
    error = path + " is in use by a running process";
    return false;
  }
  // Nobody listens: the socket was left by a process that did not end in order.
  if (err == ECONNREFUSED || err == ENOENT) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = "cannot remove stale socket " + path + ": " + errno_text("unlink", errno);
      return false;
    }
    return true;
  }
  error = "cannot probe " + path + ": " + errno_text("connect", err);
  return false;
}

bool bind_owner_only(int fd, const std::string& path, std::string& error) {
  sockaddr_un addr{};
  if (!fill_address(path, addr, error)) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    error = "cannot bind " + path + ": " + errno_text("bind", errno);
    return false;
  }
  // The folder already keeps others out; the mode says so on the socket too.
  if (::chmod(path.c_str(), 0600) != 0) {
    error = "cannot restrict " + path + ": " + errno_text("chmod", errno);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace tavix::rtk
