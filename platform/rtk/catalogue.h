#pragma once
// The catalogue of named objects. A process opens its directory under a
// process name in the mailbox folder; mailboxes, semaphores and threads are
// catalogued there by name. Other processes of the same user look mailboxes up
// by process and name and receive the mailbox itself (its socket), so both
// ends can send and receive. Each directory holds the process's exit mailbox
// "R?EXIT_MBOX": the 4-byte value 255 sent there asks the process to end.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/rtk/clock.h"
#include "platform/rtk/mailbox.h"
#include "platform/rtk/object.h"

namespace tavix::rtk {

inline constexpr const char* kExitMailboxName = "R?EXIT_MBOX";
// The value an exit mailbox receives to end its process.
inline constexpr std::int32_t kExitRequest = 255;
// Longest object name.
inline constexpr std::size_t kMaxObjectName = 63;

class ProcessDirectory {
 public:
  // Opens the directory of process_name in folder (the folder is created or
  // checked first). Fails when a live process holds the name; sockets left by
  // a process that was killed are replaced.
  static std::unique_ptr<ProcessDirectory> open(const std::string& folder, const std::string& process_name,
                                                std::string& error, Clock* clock = nullptr);
  ~ProcessDirectory();
  ProcessDirectory(const ProcessDirectory&) = delete;
  ProcessDirectory& operator=(const ProcessDirectory&) = delete;

  // Creates a data mailbox that other processes can look up, catalogued as name.
  std::shared_ptr<DataMailbox> create_mailbox(const std::string& name, std::string& error);

  // Catalogues an object of this process; false when the name is taken or invalid.
  bool catalog(const std::string& name, std::shared_ptr<Object> object);
  // Removes a name; false when it was not catalogued.
  bool uncatalog(const std::string& name);
  // The object catalogued as name, or none.
  std::shared_ptr<Object> lookup(const std::string& name) const;

  DataMailbox& exit_mailbox() { return *exit_mailbox_; }
  const std::string& folder() const { return folder_; }
  const std::string& process_name() const { return process_; }
  // The socket path of a catalogued mailbox of this process.
  std::string mailbox_path(const std::string& name) const;

 private:
  ProcessDirectory() = default;
  void serve();
  void answer(int conn);

  std::string folder_;
  std::string process_;
  std::string server_path_;
  Clock* clock_ = nullptr;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::shared_ptr<DataMailbox> exit_mailbox_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Object>> names_;
  std::thread server_;
};

// Looks up the mailbox catalogued as name by process in folder, retrying until
// it appears or timeout_ms passes. None with a message in error on failure.
std::unique_ptr<DataMailbox> lookup_mailbox(const std::string& folder, const std::string& process,
                                            const std::string& name, int timeout_ms, std::string& error,
                                            Clock* clock = nullptr);

// True when a live process holds process_name's directory in folder.
bool process_alive(const std::string& folder, const std::string& process_name);

}  // namespace tavix::rtk
