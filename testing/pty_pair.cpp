/*
 * Spawns socat to join two pseudo-terminals and gives tests timed reads and writes on one end. The
 * PtyPair constructor returns once socat reports its relay loop or the wait ends, so the paths are
 * ready to open only when ok() is true. PtyResponder runs a thread over its own PtyDevice: each
 * byte goes into the record under the mutex, waiters are woken, and then the scripted answer is
 * written.
 */
#include "testing/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

extern char** environ;

namespace tavix::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, so poll returns at once; a negative value would make it wait without
// end.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPair::PtyPair(const std::string& folder) {
  port_path_ = folder + "/port";
  device_path_ = folder + "/device";
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on stderr is the one write end socat keeps, as the pipe's own descriptors close on
  // exec. With the parent's end closed too, the read below returns 0 when socat dies instead of
  // waiting out the deadline.
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  const std::string a = "pty,raw,echo=0,link=" + port_path_;
  const std::string b = "pty,raw,echo=0,link=" + device_path_;
  char* argv[] = {const_cast<char*>("socat"), const_cast<char*>("-d"), const_cast<char*>("-d"),
                  const_cast<char*>(a.c_str()), const_cast<char*>(b.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "socat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  // posix_spawnp returns the error number itself, so rc is used here and not errno. pid_ stays -1,
  // which makes stop() do nothing.
  if (rc != 0) {
    ::close(err[0]);
    error_ = std::string("socat: ") + std::strerror(rc);
    return;
  }
  pid_ = pid;
  // socat says when both ends exist and it relays bytes.
  std::string said;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The search runs over all the text so far, because the phrase may be split between two reads.
  while (said.find("starting data transfer loop") == std::string::npos) {
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, left_ms(deadline)) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  ok_ = said.find("starting data transfer loop") != std::string::npos;
  if (!ok_) error_ = "socat did not start: " + said;
}

PtyPair::~PtyPair() { stop(); }

void PtyPair::stop() {
  // Lets the destructor follow an explicit stop(); kill with -1 would signal every process the
  // caller may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

PtyDevice::PtyDevice(const std::string& path) {
  // Non-blocking, so that read() and write() do their waiting in poll, where it can be limited.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios t{};
  if (::tcgetattr(fd_, &t) == 0) {
    ::cfmakeraw(&t);
    (void)::tcsetattr(fd_, TCSANOW, &t);
  }
}

PtyDevice::~PtyDevice() { close(); }

void PtyDevice::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PtyDevice::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The 5 s limit holds for each wait for room, not for the whole write.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

std::string PtyDevice::read(std::size_t n, int timeout_ms) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < n) {
    char buf[64];
    // Asks only for what is still missing, so later bytes stay in the terminal for the next call:
    // with n = 100 and 64 taken, it asks for 36.
    const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
    if (r > 0) {
      got.append(buf, static_cast<std::size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (!(r < 0 && errno == EAGAIN)) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, left_ms(deadline)) <= 0) break;
  }
  return got;
}

PtyResponder::PtyResponder(const std::string& path, std::map<unsigned char, std::string> replies)
    : device_(path), replies_(std::move(replies)) {
  thread_ = std::thread([this] { run(); });
}

PtyResponder::~PtyResponder() {
  stop_ = true;
  thread_.join();
}

void PtyResponder::run() {
  while (!stop_ && device_.ok()) {
    // The short time-out lets an idle thread notice stop_ within about 20 ms, which the
    // destructor's join waits for.
    const std::string got = device_.read(1, 20);
    if (got.empty()) continue;
    const auto byte = static_cast<unsigned char>(got[0]);
    {
      // Both records grow under one lock, so seen_[i] and times_[i] belong to the same byte.
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(got[0]);
      times_.push_back(Clock::now());
    }
    arrived_.notify_all();
    if (const auto it = replies_.find(byte); it != replies_.end()) (void)device_.write(it->second);
  }
}

std::string PtyResponder::seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::vector<std::chrono::steady_clock::time_point> PtyResponder::times() {
  std::lock_guard<std::mutex> lock(mutex_);
  return times_;
}

bool PtyResponder::wait_for(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return seen_.size() >= n; });
}

}  // namespace tavix::testing
