#pragma once
// TLS over a connected TCP stream (OpenSSL), for links that switch to an
// encrypted channel part-way (SMTP's STARTTLS). The server's certificate is
// always checked: against the given CA file, else the system's trusted
// authorities, and for the host name or address that was dialled. Every
// call waits at most its time-out. Caller's thread; blocking.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/net/tcp.h"

namespace tavix::net {

class TlsStream {
 public:
  TlsStream();
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Runs the client handshake on `stream` (which stays the caller's and must
  // outlive this object). `host`: the name or numeric address the
  // certificate must be for. `ca_file`: a PEM file of trusted certificates,
  // empty for the system's. False with `error` saying why.
  bool start_client(TcpStream& stream, const std::string& host, const std::string& ca_file, int timeout_ms,
                    std::string& error);
  bool is_open() const;

  IoStatus send_all(const void* data, std::size_t n, int timeout_ms);
  IoStatus receive_some(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms);
  // Sends the closing alert (best effort) and forgets the session.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix::net
