#pragma once
// Unix-domain stream sockets at a path in the file system: how a program of
// ours that another one starts is found again (the socket's name is agreed
// by both). The connected stream is the same stream class as a TCP
// connection's. The path must fit a socket address (at most 107 bytes).

#include <string>

#include "platform/net/tcp.h"

namespace tavix::net {

// Connects to the listener at `path`; a closed stream with the reason in
// `error` when there is none (no file, nobody listening) or the path is too long.
TcpStream local_connect(const std::string& path, std::string& error);

// A listening Unix-domain socket; the socket file goes with it.
class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener() { close(); }
  LocalListener(LocalListener&& o) noexcept : fd_(std::move(o.fd_)), path_(std::move(o.path_)) { o.path_.clear(); }
  LocalListener& operator=(LocalListener&& o) noexcept;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Listens at `path`, open to this user only. A socket file left behind
  // by a listener that has gone is replaced; one in use is not.
  static LocalListener open(const std::string& path, std::string& error);

  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Waits up to timeout_ms for a connection; a closed stream when none came.
  TcpStream accept(int timeout_ms, std::string& error);
  void close();

 private:
  Fd fd_;
  std::string path_;
};

}  // namespace tavix::net
