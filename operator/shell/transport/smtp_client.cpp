#include "operator/shell/transport/smtp_client.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "common/log.h"

namespace tavix::transport {

namespace {

struct Expected {
  int code;
  const char* error;
};
constexpr std::array<Expected, 6> kReplies{{
    {250, "SMTP server error"},
    {220, "SMTP server not available"},
    {354, "SMTP server not ready for data"},
    {221, "SMTP server didn't terminate session"},
    {334, "SMTP server didn't support authentication"},
    {235, "SMTP server didn't authenticate user"},
}};

constexpr std::size_t kReplyMax = 64 * 1024;

bool is_digit3(const std::string& line) {
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

std::string smtp_transparent(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / 64 + 4);
  bool line_start = true;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (line_start && c == '.') out += '.';
    if (c == '\n' && (i == 0 || body[i - 1] != '\r')) {
      out += "\r\n";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

void CSMTP::SetServer(const std::string& server, int port, const std::string& user, const std::string& password) {
  server_ = server;
  port_ = port;
  user_ = user;
  password_ = password;
}

bool CSMTP::send_text(const std::string& text) {
  const net::IoStatus st = tls_.is_open() ? tls_.send_all(text.data(), text.size(), reply_ms_)
                                          : socket_.send_all(text.data(), text.size(), reply_ms_);
  if (st != net::IoStatus::Ok) {
    error_ = "Socket Error";
    return false;
  }
  return true;
}

bool CSMTP::read_reply(int kind) {
  const Expected& want = kReplies[static_cast<std::size_t>(kind)];
  // A reply may come in pieces and run over several lines ("250-..." up to
  // "250 ..."): it ends with the line whose fourth character is not "-".
  reply_lines_.clear();
  for (;;) {
    const std::size_t eol = pending_.find("\r\n");
    if (eol != std::string::npos) {
      std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + 2);
      if (!is_digit3(line)) {
        error_ = "Bad reply from the SMTP server";
        return false;
      }
      reply_lines_.push_back(line);
      if (line.size() > 3 && line[3] == '-') continue;
      last_reply_ = line;
      const int code = std::atoi(line.substr(0, 3).c_str());
      if (code == want.code) return true;
      error_ = std::to_string(code) + ":" + want.error;
      return false;
    }
    if (pending_.size() > kReplyMax) {
      error_ = "Bad reply from the SMTP server";
      return false;
    }
    char buf[1024];
    std::size_t got = 0;
    const net::IoStatus st = tls_.is_open() ? tls_.receive_some(buf, sizeof buf, got, reply_ms_)
                                            : socket_.receive_some(buf, sizeof buf, got, reply_ms_);
    if (st == net::IoStatus::Timeout) {
      error_ = "SMTP server did not answer";
      return false;
    }
    if (st != net::IoStatus::Ok || got == 0) {
      error_ = "Socket Error";
      return false;
    }
    pending_.append(buf, got);
  }
}

void CSMTP::fail_connection() {
  tls_.close();
  socket_.close();
  pending_.clear();
  connected_ = false;
}

bool CSMTP::Connect() {
  if (connected_) return true;
  std::string why;
  socket_ = net::tcp_connect(server_, port_, connect_ms_, why);
  if (!socket_.is_open()) {
    error_ = "Unable to connect to server";
    log_error("SMTP: %s (%s:%d): %s\n", error_.c_str(), server_.c_str(), port_, why.c_str());
    return false;
  }
  pending_.clear();
  if (!read_reply(kConnect)) {
    error_ = "Server didn't respond.";
    fail_connection();
    return false;
  }
  const std::string host = net::local_host_name().substr(0, 80);
  if (!send_text((user_.empty() ? "HELO " : "EHLO ") + host + "\r\n") || !read_reply(kGeneral)) {
    fail_connection();
    return false;
  }
  if (!user_.empty() && reply_lists("STARTTLS") && !start_tls()) {
    fail_connection();
    return false;
  }
  if (!user_.empty()) {
    // Without an encrypted link the login would cross the network readable.
    if (!tls_.is_open() && !allow_plain_auth_) {
      error_ = "The SMTP server offers no encrypted link: the login is not sent";
      fail_connection();
      return false;
    }
    if (!send_text("AUTH LOGIN\r\n") || !read_reply(kAuthRequest) || !send_text(base64_encode(user_) + "\r\n") ||
        !read_reply(kAuthRequest) || !send_text(base64_encode(password_) + "\r\n") || !read_reply(kAuthAccepted)) {
      fail_connection();
      return false;
    }
  }
  connected_ = true;
  return true;
}

bool CSMTP::reply_lists(const std::string& keyword) const {
  // "250-STARTTLS" / "250 STARTTLS": the keyword after the code, any case.
  for (const std::string& line : reply_lines_) {
    if (line.size() < 4) continue;
    std::string word = line.substr(4, line.find(' ', 4) == std::string::npos ? std::string::npos : line.find(' ', 4) - 4);
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (word == keyword) return true;
  }
  return false;
}

bool CSMTP::start_tls() {
  if (!send_text("STARTTLS\r\n") || !read_reply(kConnect)) return false;
  // Nothing the server sent before the encrypted link may count as said
  // over it.
  pending_.clear();
  std::string why;
  if (!tls_.start_client(socket_, server_, ca_file_, connect_ms_, why)) {
    error_ = why;
    log_error("SMTP: %s (%s:%d)\n", why.c_str(), server_.c_str(), port_);
    return false;
  }
  const std::string host = net::local_host_name().substr(0, 80);
  return send_text("EHLO " + host + "\r\n") && read_reply(kGeneral);
}

bool CSMTP::Send(CMailMessage& message, bool formatted) {
  if (!connected_) {
    error_ = "Must be connected";
    return false;
  }
  if (!formatted && !message.Format()) {
    error_ = message.error();
    return false;
  }
  // Strict servers refuse a display name here: the address alone.
  if (!send_text("MAIL FROM:<" + message.sender_address() + ">\r\n") || !read_reply(kGeneral)) return false;
  for (const CMailMessage::CRecipient& r : message.recipients) {
    if (!send_text("RCPT TO:<" + r.sEmail + ">\r\n")) return false;
    if (!read_reply(kGeneral)) {
      // A To recipient refused would leave the report unread: the send fails.
      if (r.kind == CMailMessage::kTo) {
        error_ = "Recipient " + r.sEmail + " refused: " + last_reply_;
        (void)send_text("RSET\r\n");
        (void)read_reply(kGeneral);
        return false;
      }
      log_info("SMTP: recipient %s refused: %s\n", r.sEmail.c_str(), last_reply_.c_str());
    }
  }
  if (!send_text("DATA\r\n") || !read_reply(kData)) return false;
  if (!send_text(message.header) || !send_text(smtp_transparent(message.body)) || !send_text("\r\n.\r\n")) {
    return false;
  }
  return read_reply(kGeneral);
}

bool CSMTP::Disconnect() {
  if (!connected_) return true;
  const bool ok = send_text("QUIT\r\n") && read_reply(kQuit);
  fail_connection();
  return ok;
}

}  // namespace tavix::transport

namespace tavix::transport {

bool send_mail_message(const MailAccount& account, CMailMessage& message, bool formatted, std::string& error) {
  CSMTP smtp(account.user, account.password, account.server, account.port);
  smtp.AllowPlainAuth(account.allow_plain_auth);
  smtp.SetCaFile(account.ca_file);
  if (!smtp.Connect() || !smtp.Send(message, formatted)) {
    error = smtp.ErrorText();
    (void)smtp.Disconnect();
    return false;
  }
  if (!smtp.Disconnect()) log_info("SMTP: %s after the message was taken\n", smtp.ErrorText().c_str());
  error.clear();
  return true;
}

}  // namespace tavix::transport
