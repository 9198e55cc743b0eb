#pragma once
// The operator program's access to a controller process running beside it:
// find the node (this machine's mailbox folder), start the controller's
// program, look up the process's catalogued mailboxes with a time-out, send
// and receive data pieces, and the last error with its text.
//
// Everything here runs on the operator program's window thread.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtk/mailbox.h"

namespace tavix::ntx {

// Result of a receive that failed.
inline constexpr unsigned kReceiveFailed = 0xFFFF;
// The time-out of a mailbox look-up when a controller is started or attached.
inline constexpr int kLookupTimeoutMs = 4000;

// Error numbers of this layer (kept as the last error).
enum NtxError : int {
  NTX_OK = 0,
  NTX_NO_NODE = 1,        // the node is not known here
  NTX_NOT_FOUND = 2,      // no such process or object
  NTX_TIME_OUT = 3,       // nothing came in time
  NTX_SEND_FAILED = 4,
  NTX_RECEIVE_FAILED = 5,
  NTX_BAD_FILE = 6,       // the application file cannot be run
  NTX_NO_KERNEL = 4097,   // the node's folder cannot be used
};

// A node: where the controller processes of one machine catalogue their
// objects. Only the local node, "Local", exists here.
struct Node {
  std::string folder;
};

// Finds a node by name ("Local": the default mailbox folder, or the folder
// given in place of it). False, with the last error set, otherwise.
bool find_node(const std::string& name, Node& node, const std::string& folder_override = {});

// True when a live process holds the name on the node.
bool process_running(const Node& node, const std::string& process);

// A controller process this program started.
class Process {
 public:
  ~Process();  // leaves the process running; it ends through its exit mailbox
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  // Waits up to timeout_ms for the process to end: its exit status, -2 when
  // a signal ended it, -1 while it still runs.
  int wait_exit(int timeout_ms);

 private:
  friend std::unique_ptr<Process> load_application(const Node&, const std::string&, const std::string&);
  Process() = default;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Waits up to timeout_ms for the child process pid (pidfd: its process
// descriptor, or -1) to end. Once it is reaped, `reaped` and `status` keep
// the result. Its exit status, -2 when a signal ended it, -1 while it runs.
int wait_child_exit(pid_t pid, int pidfd, int timeout_ms, bool& reaped, int& status);

// Starts the program file on the node, with its console on log_path (empty:
// this program's console). Null, with the last error set, when it cannot.
std::unique_ptr<Process> load_application(const Node& node, const std::string& path,
                                          const std::string& log_path = {});

// Looks up a catalogued mailbox of a process, waiting up to timeout_ms for it
// to appear (0: look once). Null, with the last error set, when it is not there.
std::unique_ptr<rtk::DataMailbox> lookup_mailbox(const Node& node, const std::string& process,
                                                 const std::string& name, int timeout_ms);

// Sends one piece (at most 128 bytes); 0 when accepted, else the last error.
int send_data(rtk::DataMailbox& mbx, const void* data, std::size_t n, int timeout_ms);
// Sends n bytes as pieces of at most 128 bytes, in order; 0 when all were
// accepted, else the last error.
int send_pieces(rtk::DataMailbox& mbx, const void* data, std::size_t n, int timeout_ms);
// Receives one piece into buf; its byte count, or kReceiveFailed.
unsigned receive_data(rtk::DataMailbox& mbx, void* buf, std::size_t capacity, int timeout_ms);

// Module state: the last error and its detail.
struct NtxState {
  int error = NTX_OK;
  std::string detail;
};
NtxState& ntx_state();
void reset_ntx_state();

// The last error of this layer and its text.
int last_error();
std::string error_text(int error);
// The detail of the last failure (the system's own words), for logs.
const std::string& last_detail();

}  // namespace tavix::ntx
