/*
 * Runs the client side of a TLS session over a descriptor borrowed from a TcpStream. start_client
 * has to succeed first; before that, and after close, transfers return Closed. Handshake, write
 * and read follow one pattern: try the OpenSSL call, and when it asks for the socket to become
 * ready, poll until the deadline and make the same call again. OpenSSL keeps its errors in a queue
 * per thread which SSL_get_error also consults, so the queue is emptied after a failure to keep
 * old entries from colouring a later result.
 */
#include "platform/net/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <chrono>

namespace tavix::net {

namespace {

using Clock = std::chrono::steady_clock;

std::string ssl_error_text(const char* what) {
  std::string text = what;
  // Takes the oldest entry in the queue, usually the one nearest the cause; the rest are dropped
  // below.
  const unsigned long e = ERR_get_error();
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

bool is_numeric_address(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Milliseconds left until `deadline` (negative timeout: for ever, -1).
int left_ms(Clock::time_point deadline, bool forever) {
  if (forever) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Owns the context and the session but not fd: SSL_set_fd leaves the closing of the descriptor to
// its owner, here the caller's TcpStream.
struct TlsStream::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  int fd = -1;
  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
  // Waits for what the last call asked for; false on time-out or failure.
  bool wait(int ssl_error, Clock::time_point deadline, bool forever) const {
    // The direction comes from OpenSSL's answer, not from the caller's operation: TLS has messages
    // of its own, so a read may need to write and a write may need to read.
    pollfd p{fd, static_cast<short>(ssl_error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    for (;;) {
      const int ms = left_ms(deadline, forever);
      // A spent deadline ends the wait without a poll, so a time-out of 0 gives the calling loop
      // one try. The remaining time is worked out again after each signal, which therefore does
      // not lengthen the wait.
      if (ms == 0) return false;
      const int rc = ::poll(&p, 1, ms);
      if (rc > 0) return true;
      if (rc == 0) return false;
      if (errno != EINTR) return false;
    }
  }
};

TlsStream::TlsStream() = default;
TlsStream::~TlsStream() = default;

bool TlsStream::is_open() const { return impl_ != nullptr && impl_->ssl != nullptr; }

bool TlsStream::start_client(TcpStream& stream, const std::string& host, const std::string& ca_file, int timeout_ms,
                             std::string& error) {
  impl_ = std::make_unique<Impl>();
  Impl& s = *impl_;
  s.fd = stream.fd();
  // The OpenSSL calls must return instead of blocking, or the deadlines could not be kept. The
  // flag stays set on the caller's descriptor afterwards, also when the handshake fails.
  const int flags = ::fcntl(s.fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = sys_error_text("fcntl", errno);
    impl_.reset();
    return false;
  }
  s.ctx = SSL_CTX_new(TLS_client_method());
  if (s.ctx == nullptr) {
    error = ssl_error_text("TLS set-up failed");
    impl_.reset();
    return false;
  }
  SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
  // On a client this makes a certificate that fails verification abort the handshake; without it
  // SSL_connect could succeed all the same.
  SSL_CTX_set_verify(s.ctx, SSL_VERIFY_PEER, nullptr);
  const bool trusted = ca_file.empty() ? SSL_CTX_set_default_verify_paths(s.ctx) == 1
                                       : SSL_CTX_load_verify_locations(s.ctx, ca_file.c_str(), nullptr) == 1;
  if (!trusted) {
    error = ssl_error_text(ca_file.empty() ? "No trusted certificates" : "The certificate file cannot be read");
    impl_.reset();
    return false;
  }
  s.ssl = SSL_new(s.ctx);
  if (s.ssl == nullptr || SSL_set_fd(s.ssl, s.fd) != 1) {
    error = ssl_error_text("TLS set-up failed");
    impl_.reset();
    return false;
  }
  // The certificate must be for what was dialled: an address or a name.
  if (is_numeric_address(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), host.c_str());
  } else {
    // Two separate uses of the name: the first sends it so that a server with several certificates
    // can choose, the second sets what the certificate is checked against. The sent form is for
    // DNS names only, so a numeric address goes without it.
    SSL_set_tlsext_host_name(s.ssl, host.c_str());
    SSL_set1_host(s.ssl, host.c_str());
  }
  const bool forever = timeout_ms < 0;
  // One deadline covers all round trips of the handshake, counted from here.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  for (;;) {
    const int rc = SSL_connect(s.ssl);
    if (rc == 1) return true;
    const int e = SSL_get_error(s.ssl, rc);
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && s.wait(e, deadline, forever)) continue;
    // Looked at before the general error, because a rejected certificate also shows up as a plain
    // handshake failure and the reason would be lost.
    const long verify = SSL_get_verify_result(s.ssl);
    if (verify != X509_V_OK) {
      error = std::string("The server's certificate was not accepted: ") + X509_verify_cert_error_string(verify);
    } else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      error = "The server did not finish the encrypted link in time";
    } else {
      error = ssl_error_text("The encrypted link failed");
    }
    ERR_clear_error();
    impl_.reset();
    return false;
  }
}

IoStatus TlsStream::send_all(const void* data, std::size_t n, int timeout_ms) {
  if (!is_open()) return IoStatus::Closed;
  Impl& s = *impl_;
  const bool forever = timeout_ms < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  const char* p = static_cast<const char*>(data);
  // p and n move only after a success, so a retry repeats the call with the same arguments, as
  // OpenSSL requires of an unfinished write. With n of 0 nothing is called and the result is Ok.
  while (n > 0) {
    std::size_t done = 0;
    const int rc = SSL_write_ex(s.ssl, p, n, &done);
    if (rc == 1) {
      p += done;
      n -= done;
      continue;
    }
    // Must come before the queue is cleared, since SSL_get_error reads it to tell the cases apart.
    const int e = SSL_get_error(s.ssl, rc);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!s.wait(e, deadline, forever)) return IoStatus::Timeout;
      continue;
    }
    return e == SSL_ERROR_ZERO_RETURN ? IoStatus::Closed : IoStatus::Error;
  }
  return IoStatus::Ok;
}

IoStatus TlsStream::receive_some(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms) {
  got = 0;
  if (!is_open()) return IoStatus::Closed;
  Impl& s = *impl_;
  const bool forever = timeout_ms < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  for (;;) {
    std::size_t n = 0;
    // Reading comes before any poll: the session may still hold decrypted bytes from an earlier
    // record while the socket itself has nothing to show.
    const int rc = SSL_read_ex(s.ssl, buf, capacity, &n);
    if (rc == 1) {
      got = n;
      return IoStatus::Ok;
    }
    const int e = SSL_get_error(s.ssl, rc);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!s.wait(e, deadline, forever)) return IoStatus::Timeout;
      continue;
    }
    // A closing alert from the peer and a failure of the connection beneath both count as Closed
    // here; send_all reports the latter as Error.
    return e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL ? IoStatus::Closed : IoStatus::Error;
  }
}

void TlsStream::close() {
  // A single SSL_shutdown sends the alert without waiting for the peer's own. The TCP descriptor
  // stays open for its owner.
  if (is_open()) {
    (void)SSL_shutdown(impl_->ssl);
    ERR_clear_error();
  }
  impl_.reset();
}

}  // namespace tavix::net
