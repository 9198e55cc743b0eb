/*
 * Runs a Keldrun process as a child, or joins one already running, and talks to it through the
 * mailboxes in its folder. A started child's standard output goes through a pipe to a reader
 * thread, which appends it to console_ under mutex_ and wakes the callers waiting on cv_. Requests
 * need a successful connect first; until then the mailbox pointers are null and the calls return
 * false. The mutex covers the console state only, so requests, which share frame_, must come from
 * one thread at a time.
 */
#include "root/keldrun/host_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "platform/rtk/mailbox_folder.h"
#include "root/core/process/host_link.h"

extern char** environ;

namespace tavix::root {

std::unique_ptr<KeldrunProcess> KeldrunProcess::start(const std::string& program_path, const std::string& folder,
                                                      std::string& error) {
  return start(program_path, folder, error, {});
}

std::unique_ptr<KeldrunProcess> KeldrunProcess::start(const std::string& program_path, const std::string& folder,
                                                      std::string& error, const std::vector<std::string>& extra) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = rtk::errno_text("pipe2", errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so the child keeps its standard output while both
  // original pipe ends close at exec. Standard error is not redirected and never reaches console_.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string dir_arg = "--mailbox-dir=" + folder;
  // These pointers borrow from program_path, dir_arg and extra, which must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv = {const_cast<char*>(program_path.c_str()), const_cast<char*>(dir_arg.c_str())};
  for (const std::string& a : extra) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::unique_ptr<KeldrunProcess> p(new KeldrunProcess());
  p->folder_ = folder;
  // The child gets the environment as it stands here, so a variable set just before start reaches
  // it. The error comes back as the result, not in errno.
  const int rc = ::posix_spawn(&p->pid_, program_path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    error = rtk::errno_text("posix_spawn", rc);
    p->pid_ = -1;
    return nullptr;
  }
  p->out_fd_ = out[0];
  p->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, p->pid_, 0));
  // Started only once out_fd_ is set, because the thread reads it without a lock. The raw pointer
  // stays valid since the destructor joins the thread.
  p->reader_ = std::thread([raw = p.get()] { raw->read_console(); });
  return p;
}

std::unique_ptr<KeldrunProcess> KeldrunProcess::attach(const std::string& folder, int timeout_ms,
                                                       std::string& error) {
  // pid_ stays -1 here, which keeps the destructor and kill_hard from signalling a process this
  // object did not start.
  std::unique_ptr<KeldrunProcess> p(new KeldrunProcess());
  p->folder_ = folder;
  if (!p->connect(timeout_ms, error)) return nullptr;
  return p;
}

// The order matters: the child must end before the join, since the reader returns only when the
// pipe closes, and out_fd_ may be closed only when nobody reads it any more.
KeldrunProcess::~KeldrunProcess() {
  disconnect();
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    (void)wait_exit(10000);
  }
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (pidfd_ >= 0) ::close(pidfd_);
}

void KeldrunProcess::read_console() {
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The process closed its console: everything it printed is in.
      std::lock_guard<std::mutex> lock(mutex_);
      console_closed_ = true;
      cv_.notify_all();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    console_.append(buf, static_cast<std::size_t>(n));
    cv_.notify_all();
  }
}

std::string KeldrunProcess::console() {
  std::lock_guard<std::mutex> lock(mutex_);
  return console_;
}

bool KeldrunProcess::wait_console(const std::string& text, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Searches the whole console from its start, so text printed before the call counts, and a
  // repeated line is met by its first appearance.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return console_.find(text) != std::string::npos; });
}

bool KeldrunProcess::connect(int timeout_ms, std::string& error) {
  // Each lookup gets the full timeout_ms, so with 10000 the three together may wait about 30
  // seconds.
  rootwrite_ = rtk::lookup_mailbox(folder_, "Keldrun", "Rootwrite", timeout_ms, error);
  if (rootwrite_) rootread_ = rtk::lookup_mailbox(folder_, "Keldrun", "Rootread", timeout_ms, error);
  if (rootread_) exit_ = rtk::lookup_mailbox(folder_, "Keldrun", rtk::kExitMailboxName, timeout_ms, error);
  return rootwrite_ && rootread_ && exit_;
}

void KeldrunProcess::disconnect() {
  rootwrite_.reset();
  rootread_.reset();
  exit_.reset();
}

bool KeldrunProcess::send_piece(const void* bytes, std::size_t n) {
  return rootwrite_ && rootwrite_->send(bytes, n, 5000) == rtk::MbxStatus::Ok;
}

bool KeldrunProcess::send_pieces(const std::uint8_t* bytes, std::size_t n, int timeout_ms) {
  return rootwrite_ && HostWritePacket(*rootwrite_, bytes, static_cast<int>(n), timeout_ms) == 0;
}

bool KeldrunProcess::read_reply(std::vector<std::uint8_t>& reply, int timeout_ms) {
  // Cleared first, so a failed read leaves an empty reply and not the previous one.
  reply.clear();
  if (!rootread_) return false;
  // Read into the process's own frame buffer (no 8 KB to clear a reply).
  const HostReadResult r = hostreadpacket(*rootread_, frame_.data(), timeout_ms);
  if (r.outcome != HostRead::Packet) return false;
  reply.assign(frame_.begin(), frame_.begin() + r.bytes);
  return true;
}

std::size_t KeldrunProcess::drop_stray_replies() {
  std::size_t dropped = 0;
  if (!rootread_) return 0;
  // The zero time-out ends the loop at the first receive that brings nothing; the result counts
  // bytes, not pieces.
  std::array<std::uint8_t, rtk::kMaxPiece> piece{};
  std::size_t got = 0;
  while (rootread_->receive(piece.data(), piece.size(), got, 0) == rtk::MbxStatus::Ok) dropped += got;
  return dropped;
}

bool KeldrunProcess::request(const HostPacket& head, const void* data, std::size_t n,
                             std::vector<std::uint8_t>& reply, int timeout_ms) {
  // Zero means no frame was built, and nothing is sent. The reply later overwrites the request in
  // frame_, and it is awaited only if the whole send succeeded.
  const std::size_t bytes = build_host_packet(head, data, n, frame_.data(), frame_.size());
  if (bytes == 0) return false;
  return send_pieces(frame_.data(), bytes, timeout_ms) && read_reply(reply, timeout_ms);
}

bool KeldrunProcess::request_exit() {
  const std::int32_t request = rtk::kExitRequest;
  return exit_ && exit_->send(&request, sizeof request, 5000) == rtk::MbxStatus::Ok;
}

int KeldrunProcess::wait_exit(int timeout_ms) {
  // reaped_ and status_ outlive the call. Once reaped_ is set, the pid may belong to another
  // process, so the destructor and kill_hard check it before signalling.
  const int status = ntx::wait_child_exit(pid_, pidfd_, timeout_ms, reaped_, status_);
  if (reaped_ && reader_.joinable()) {
    // The last lines may still be on their way through the pipe: the
    // console is whole once the reader has met its end.
    std::unique_lock<std::mutex> lock(mutex_);
    (void)cv_.wait_for(lock, std::chrono::seconds(10), [&] { return console_closed_; });
  }
  return status;
}

void KeldrunProcess::kill_hard() {
  // Only sends the signal; the child is collected by a later wait_exit or by the destructor.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

}  // namespace tavix::root
