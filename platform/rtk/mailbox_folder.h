#pragma once
// The folder that holds the sockets of catalogued mailboxes. Only the owning
// user may open it (mode 0700) or its sockets (0600); sockets left behind by
// a killed process are recognised and replaced.

#include <string>

namespace tavix::rtk {

// The folder named by TAVIX_RTK_DIR, else a folder in the user's runtime
// folder ($XDG_RUNTIME_DIR/tavix-rtk), else /tmp/tavix-rtk-<uid>.
std::string default_mailbox_folder();

// Creates the folder (mode 0700) or checks an existing one: it must be a real
// folder (not a link) owned by this user; a wrong mode is set back to 0700.
// False with a message in error otherwise.
bool prepare_mailbox_folder(const std::string& folder, std::string& error);

// Makes a socket path free for a new bind: nothing there, or a socket that no
// live process listens on (removed). False with a message when a live socket
// or some other file holds the name. socket_type is SOCK_DGRAM or SOCK_SEQPACKET.
bool claim_socket_path(const std::string& path, int socket_type, std::string& error);

// Binds fd to path and restricts the socket file to its owner (0600).
bool bind_owner_only(int fd, const std::string& path, std::string& error);

// The text of an errno value with the call that failed: "bind: Permission denied".
std::string errno_text(const char* call, int err);

}  // namespace tavix::rtk
