#pragma once
// TCP sockets for the links that use them: a connected stream (client or
// accepted), and a listener. Every call is checked by its own return
// convention; failures come back as a text naming the call and the system's
// reason. Small writes go out at once (no Nagle delay): the links exchange
// short request and reply frames.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavix::net {

// An owned file descriptor, closed when the object goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class IoStatus { Ok, Timeout, Closed, Error };

// A connected TCP stream.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(Fd fd) : fd_(std::move(fd)) {}

  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }
  // Gives the descriptor up to the caller (who closes it).
  int release() { return fd_.release(); }

  // Sends all n bytes, waiting up to timeout_ms (negative: for ever) for room.
  IoStatus send_all(const void* data, std::size_t n, int timeout_ms);
  // Receives at most capacity bytes once data is there, waiting up to
  // timeout_ms (negative: for ever; 0: only what has already arrived).
  // got = bytes received (0 unless Ok).
  IoStatus receive_some(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms);
  // Receives exactly n bytes within timeout_ms overall; got = bytes that did arrive.
  IoStatus receive_exact(void* buf, std::size_t n, std::size_t& got, int timeout_ms);

  // The peer's address as "a.b.c.d:port"; empty when not connected.
  std::string peer() const;

 private:
  Fd fd_;
  int rcvtimeo_ms_ = -1;  // the receive time-out set on the socket (-1: none)
};

// Connects to host:port within timeout_ms. A host that begins with a letter is
// looked up by name, anything else is taken as a numeric address. On failure
// the stream is closed and error says why.
TcpStream tcp_connect(const std::string& host, int port, int timeout_ms, std::string& error);

// A listening TCP socket.
class TcpListener {
 public:
  // Listens on host (numeric, "" for every address) and port (0: any free port).
  static TcpListener open(const std::string& host, int port, std::string& error);

  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  int port() const { return port_; }
  // Waits up to timeout_ms for a connection; a closed stream when none came.
  TcpStream accept(int timeout_ms, std::string& error);
  void close() { fd_.reset(); }

 private:
  Fd fd_;
  int port_ = 0;
};

// This machine's host name.
std::string local_host_name();

// The text of an errno value with the call that failed: "connect: Connection refused".
std::string sys_error_text(const char* call, int err);

}  // namespace tavix::net
