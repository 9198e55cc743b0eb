#include "platform/ntx/ntx.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtk/catalogue.h"
#include "platform/rtk/mailbox_folder.h"

extern char** environ;

namespace tavix::ntx {

namespace {

NtxState g_state;

bool fail(int error, std::string detail) {
  g_state.error = error;
  g_state.detail = std::move(detail);
  return false;
}

}  // namespace

NtxState& ntx_state() { return g_state; }
void reset_ntx_state() { g_state = NtxState{}; }
int last_error() { return g_state.error; }
const std::string& last_detail() { return g_state.detail; }

std::string error_text(int error) {
  switch (error) {
    case NTX_OK: return "No error";
    case NTX_NO_NODE: return "The node is not known";
    case NTX_NOT_FOUND: return "The object was not found";
    case NTX_TIME_OUT: return "Timed out";
    case NTX_SEND_FAILED: return "The data could not be sent";
    case NTX_RECEIVE_FAILED: return "No data could be received";
    case NTX_BAD_FILE: return "The application file cannot be run";
    case NTX_NO_KERNEL: return "The controller kernel cannot be reached";
    default: return "Unknown error " + std::to_string(error);
  }
}

bool find_node(const std::string& name, Node& node, const std::string& folder_override) {
  if (name != "Local") return fail(NTX_NO_NODE, "no node named " + name);
  node.folder = folder_override.empty() ? rtk::default_mailbox_folder() : folder_override;
  std::string error;
  if (!rtk::prepare_mailbox_folder(node.folder, error)) return fail(NTX_NO_KERNEL, error);
  g_state.error = NTX_OK;
  return true;
}

bool process_running(const Node& node, const std::string& process) {
  return rtk::process_alive(node.folder, process);
}

Process::~Process() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

int wait_child_exit(pid_t pid, int pidfd, int timeout_ms, bool& reaped, int& status) {
  if (!reaped) {
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int rc;
      do {
        rc = ::poll(&p, 1, timeout_ms);
      } while (rc < 0 && errno == EINTR);
      if (rc == 0) return -1;
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1;
    reaped = true;
    status = st;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

int Process::wait_exit(int timeout_ms) { return wait_child_exit(pid_, pidfd_, timeout_ms, reaped_, status_); }

std::unique_ptr<Process> load_application(const Node& node, const std::string& path, const std::string& log_path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    fail(NTX_BAD_FILE, rtk::errno_text("stat", errno ? errno : EACCES) + " (" + path + ")");
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!log_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // A session of its own: the controller runs on when this program ends or
  // its terminal and process group are signalled; it ends through its exit mailbox.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const std::string dir_arg = "--mailbox-dir=" + node.folder;
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(dir_arg.c_str()), nullptr};
  std::unique_ptr<Process> p(new Process());
  const int rc = ::posix_spawn(&p->pid_, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    fail(NTX_BAD_FILE, rtk::errno_text("posix_spawn", rc));
    return nullptr;
  }
  p->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, p->pid_, 0));
  g_state.error = NTX_OK;
  return p;
}

std::unique_ptr<rtk::DataMailbox> lookup_mailbox(const Node& node, const std::string& process,
                                                 const std::string& name, int timeout_ms) {
  std::string error;
  auto mbx = rtk::lookup_mailbox(node.folder, process, name, timeout_ms, error);
  if (!mbx) {
    fail(NTX_NOT_FOUND, error);
    return nullptr;
  }
  g_state.error = NTX_OK;
  return mbx;
}

int send_data(rtk::DataMailbox& mbx, const void* data, std::size_t n, int timeout_ms) {
  const rtk::MbxStatus s = mbx.send(data, n, timeout_ms);
  if (s == rtk::MbxStatus::Ok) return 0;
  fail(s == rtk::MbxStatus::Timeout ? NTX_TIME_OUT : NTX_SEND_FAILED, rtk::mbx_status_text(s));
  return g_state.error;
}

int send_pieces(rtk::DataMailbox& mbx, const void* data, std::size_t n, int timeout_ms) {
  const rtk::MbxStatus s = mbx.send_pieces(data, n, timeout_ms);
  if (s == rtk::MbxStatus::Ok) return 0;
  fail(s == rtk::MbxStatus::Timeout ? NTX_TIME_OUT : NTX_SEND_FAILED, rtk::mbx_status_text(s));
  return g_state.error;
}

unsigned receive_data(rtk::DataMailbox& mbx, void* buf, std::size_t capacity, int timeout_ms) {
  std::size_t got = 0;
  const rtk::MbxStatus s = mbx.receive(buf, capacity, got, timeout_ms);
  if (s == rtk::MbxStatus::Ok) return static_cast<unsigned>(got);
  fail(s == rtk::MbxStatus::Timeout ? NTX_TIME_OUT : NTX_RECEIVE_FAILED, rtk::mbx_status_text(s));
  return kReceiveFailed;
}

}  // namespace tavix::ntx
