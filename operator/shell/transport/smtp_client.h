#pragma once
// A small blocking SMTP client (RFC 5321) for the report mail: connect and
// greet, an optional AUTH LOGIN (RFC 4954) over an encrypted link where the
// server offers STARTTLS (RFC 3207), one message, quit. Every reply
// is read to its last line, each within a time-out, so a slow or silent
// server fails the step instead of holding the window. A failure leaves
// its text in ErrorText and a false result; the password never reaches a
// log line or an error text.
//
// Window thread; every call blocks for at most its time-outs.

#include <string>
#include <vector>

#include "operator/shell/transport/mail_message.h"
#include "platform/net/tcp.h"
#include "platform/net/tls.h"

namespace tavix::transport {

class CSMTP {
 public:
  enum ReplyKind : int { kGeneral = 0, kConnect = 1, kData = 2, kQuit = 3, kAuthRequest = 4, kAuthAccepted = 5 };

  CSMTP(const std::string& server, int port) { SetServer(server, port); }
  CSMTP(const std::string& user, const std::string& password, const std::string& server, int port) {
    SetServer(server, port, user, password);
  }
  ~CSMTP() { (void)Disconnect(); }
  CSMTP(const CSMTP&) = delete;
  CSMTP& operator=(const CSMTP&) = delete;

  void SetServer(const std::string& server, int port, const std::string& user = "", const std::string& password = "");
  // Without an encrypted link AUTH LOGIN sends the password readable by
  // anyone on the way: only where the operator's settings allow it (off
  // unless set).
  void AllowPlainAuth(bool on) { allow_plain_auth_ = on; }
  // Trusted certificates for the server's (a PEM file; empty: the system's).
  void SetCaFile(const std::string& path) { ca_file_ = path; }
  // True once the link is encrypted.
  bool encrypted() const { return tls_.is_open(); }
  // Time-outs of the connection and of each reply, in milliseconds.
  void SetTimeouts(int connect_ms, int reply_ms) {
    connect_ms_ = connect_ms;
    reply_ms_ = reply_ms;
  }

  bool Connect();
  // Sends one message (formatted first unless `formatted`).
  bool Send(CMailMessage& message, bool formatted = false);
  bool Disconnect();
  std::string ErrorText() const { return error_; }
  bool connected() const { return connected_; }

 private:
  bool send_text(const std::string& text);
  // Reads one reply to its last line; true when its code is the kind's.
  bool read_reply(int kind);
  void fail_connection();
  // STARTTLS and the greeting again over the encrypted link.
  bool start_tls();
  // Whether the last reply's lines list `keyword` (an EHLO extension).
  bool reply_lists(const std::string& keyword) const;

  std::string server_, user_, password_;
  int port_ = 25;
  bool allow_plain_auth_ = false;
  std::string ca_file_;
  net::TlsStream tls_;
  std::vector<std::string> reply_lines_;  // every line of the last reply
  int connect_ms_ = 30000, reply_ms_ = 60000;
  net::TcpStream socket_;
  bool connected_ = false;
  std::string error_ = "OK";
  std::string pending_;  // received bytes past the last reply
  std::string last_reply_;
};

// The body as it goes on the wire: line ends as CR LF, and a line that
// starts with "." gets one more, so the server's removal gives it back.
std::string smtp_transparent(const std::string& body);

}  // namespace tavix::transport

namespace tavix::transport {

// Where the report mail goes: the caller's account settings.
struct MailAccount {
  std::string server;
  int port = 25;
  std::string user;      // empty: no login
  std::string password;
  bool allow_plain_auth = false;
  std::string ca_file;  // trusted certificates; empty: the system's
};

// Connects, sends the message (formatted here unless `formatted`) and
// quits; false with the failing step's text in `error`. A retry passes the
// same message with `formatted` true, so the same text is sent again.
bool send_mail_message(const MailAccount& account, CMailMessage& message, bool formatted, std::string& error);

}  // namespace tavix::transport
