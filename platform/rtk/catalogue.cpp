#include "platform/rtk/catalogue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtk/console.h"
#include "platform/rtk/mailbox_folder.h"

namespace tavix::rtk {

namespace {

// Lookup answers: the first byte of the server's reply.
constexpr std::uint8_t kFound = 0;
constexpr std::uint8_t kNotFound = 1;
constexpr std::uint8_t kNotMailbox = 2;

// Polls between lookup attempts while the peer is still starting.
constexpr int kRetryMs = 10;

bool valid_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxObjectName && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The peer of a connected socket runs as this user.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

std::string server_path_of(const std::string& folder, const std::string& process) {
  return folder + "/" + process + ".dir";
}

// Connects to a process directory's server; -1 when nobody serves it.
int connect_server(const std::string& path, int& err) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    err = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string ProcessDirectory::mailbox_path(const std::string& name) const {
  return folder_ + "/" + process_ + "." + name;
}

std::unique_ptr<ProcessDirectory> ProcessDirectory::open(const std::string& folder,
                                                         const std::string& process_name,
                                                         std::string& error, Clock* clock) {
  if (!valid_name(process_name)) {
    error = "invalid process name";
    return nullptr;
  }
  if (!prepare_mailbox_folder(folder, error)) return nullptr;
  std::unique_ptr<ProcessDirectory> dir(new ProcessDirectory());
  dir->folder_ = folder;
  dir->process_ = process_name;
  dir->server_path_ = server_path_of(folder, process_name);
  dir->clock_ = clock ? clock : &system_clock();
  if (!claim_socket_path(dir->server_path_, SOCK_SEQPACKET, error)) return nullptr;
  dir->listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (dir->listen_fd_ < 0) {
    error = errno_text("socket", errno);
    return nullptr;
  }
  if (!bind_owner_only(dir->listen_fd_, dir->server_path_, error)) {
    dir->server_path_.clear();  // not ours: the destructor must leave it
    return nullptr;
  }
  // From here on the destructor removes the directory's socket on failure.
  if (::listen(dir->listen_fd_, 16) != 0) {
    error = errno_text("listen", errno);
    return nullptr;
  }
  dir->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (dir->wake_fd_ < 0) {
    error = errno_text("eventfd", errno);
    return nullptr;
  }
  dir->exit_mailbox_ = dir->create_mailbox(kExitMailboxName, error);
  if (!dir->exit_mailbox_) return nullptr;
  dir->server_ = std::thread([d = dir.get()] { d->serve(); });
  return dir;
}

ProcessDirectory::~ProcessDirectory() {
  if (server_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
      console_write("rtk: cannot wake the catalogue server\n");
    }
    server_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    if (!server_path_.empty()) ::unlink(server_path_.c_str());
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
  std::lock_guard<std::mutex> lock(mutex_);
  names_.clear();
}

std::shared_ptr<DataMailbox> ProcessDirectory::create_mailbox(const std::string& name, std::string& error) {
  if (!valid_name(name)) {
    error = "invalid mailbox name";
    return nullptr;
  }
  const std::string path = mailbox_path(name);
  // This process holds the directory, so whatever socket has this name was
  // left by an earlier holder that is gone (another process may still hold
  // that old mailbox open, which must not keep us from starting).
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove old socket " + path + ": " + errno_text("unlink", errno);
    return nullptr;
  }
  std::shared_ptr<DataMailbox> mbx(DataMailbox::create_at(path, error, clock_));
  if (!mbx) return nullptr;
  if (!catalog(name, mbx)) {
    error = "name already catalogued: " + name;
    return nullptr;
  }
  return mbx;
}

bool ProcessDirectory::catalog(const std::string& name, std::shared_ptr<Object> object) {
  if (!valid_name(name) || !object) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return names_.emplace(name, std::move(object)).second;
}

bool ProcessDirectory::uncatalog(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_.erase(name) == 1;
}

std::shared_ptr<Object> ProcessDirectory::lookup(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

void ProcessDirectory::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      console_write("rtk: catalogue server poll failed\n");
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;  // EAGAIN or a peer that left: nothing to answer
    answer(conn);
    ::close(conn);
  }
}

void ProcessDirectory::answer(int conn) {
  if (!peer_is_same_user(conn)) return;  // the folder keeps others out; belt and braces
  // One request: the name, nothing else. A slow or silent peer gets one second.
  pollfd pfd{conn, POLLIN, 0};
  if (::poll(&pfd, 1, 1000) <= 0) return;
  char name[kMaxObjectName + 1] = {};
  const ssize_t n = ::recv(conn, name, kMaxObjectName, MSG_DONTWAIT);
  if (n <= 0) return;
  const std::shared_ptr<Object> obj = lookup(std::string(name, static_cast<std::size_t>(n)));
  std::uint8_t code = kNotFound;
  int fd = -1;
  if (obj && obj->kind() == ObjectKind::Mailbox) {
    code = kFound;
    fd = static_cast<DataMailbox&>(*obj).receive_fd();
  } else if (obj) {
    code = kNotMailbox;
  }
  iovec iov{&code, 1};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  // A peer that left before its answer simply does not get one.
  (void)::sendmsg(conn, &msg, MSG_NOSIGNAL);
}

bool process_alive(const std::string& folder, const std::string& process_name) {
  int err = 0;
  const int fd = connect_server(server_path_of(folder, process_name), err);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

// One lookup attempt: the mailbox's socket, -1 with a reason when not (yet) there.
int try_lookup(const std::string& server, const std::string& name, Clock& clock, KernelTime deadline,
               std::string& why, bool& final_answer) {
  int err = 0;
  const int fd = connect_server(server, err);
  if (fd < 0) {
    why = "no process serves " + server + " (" + std::strerror(err) + ")";
    return -1;
  }
  if (!peer_is_same_user(fd)) {
    why = server + " is served by another user";
    ::close(fd);
    return -1;
  }
  if (::send(fd, name.data(), name.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(name.size())) {
    why = errno_text("send", errno);
    ::close(fd);
    return -1;
  }
  // A live server answers at once; give it a second even when the caller's
  // time-out is shorter, so the answer is not lost to the race.
  const KernelTime answer_by = std::max(deadline, clock.now() + 1000 * kTicksPerMs);
  if (clock.wait_fd(fd, POLLIN, answer_by) != WaitResult::Ready) {
    why = "no answer from " + server;
    ::close(fd);
    return -1;
  }
  std::uint8_t code = kNotFound;
  iovec iov{&code, 1};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  ::close(fd);
  int got = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      std::memcpy(&got, CMSG_DATA(c), sizeof got);
    }
  }
  if (n == 1 && code == kFound && got >= 0) return got;
  if (got >= 0) ::close(got);
  final_answer = n == 1 && code == kNotMailbox;
  why = code == kNotMailbox ? name + " is not a mailbox" : name + " is not catalogued";
  return -1;
}

}  // namespace

std::unique_ptr<DataMailbox> lookup_mailbox(const std::string& folder, const std::string& process,
                                            const std::string& name, int timeout_ms, std::string& error,
                                            Clock* clock) {
  Clock& clk = clock ? *clock : system_clock();
  if (!valid_name(process) || !valid_name(name)) {
    error = "invalid name";
    return nullptr;
  }
  const std::string server = server_path_of(folder, process);
  const KernelTime deadline = deadline_after_ms(clk, timeout_ms);
  for (;;) {
    std::string why;
    bool final_answer = false;
    const int fd = try_lookup(server, name, clk, deadline, why, final_answer);
    if (fd >= 0) return DataMailbox::adopt(fd, folder + "/" + process + "." + name, error, clock);
    if (final_answer || clk.now() >= deadline || stop_requested()) {
      error = "cannot look up " + process + "/" + name + ": " + why;
      return nullptr;
    }
    clk.sleep_until(std::min(deadline, clk.now() + kRetryMs * kTicksPerMs));
  }
}

}  // namespace tavix::rtk
