/*
 * Drives a camera program over one TCP link by blocking request and reply. Each public command
 * becomes a major and minor number with an optional value or text, and `digicam_transaction` sends
 * it as one fixed-size block and waits for one block back. The link lives in `g`, which has no
 * lock, so calls must not overlap. `digicam_connect` must succeed first; after a broken exchange
 * the link is closed and later calls fail until it is made again.
 */
#include "operator/remote/digicam_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/shell/messages.h"
#include "platform/net/tcp.h"

namespace tavix::remote {

namespace {

struct ClientState {
  net::TcpStream stream;
};
ClientState g;

// Low byte first whatever the host's order: 0x1234 is stored as 34 12.
void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Status 3 goes to the log alone, while the other non-zero codes interrupt the user with a box.
void show_status(const DigicamPacket& r) {
  switch (r.status) {
    case 0: return;
    case 1: shell::error_box("DigicamControl function %d %d Bad Major\n", r.major, r.minor); return;
    case 2: shell::error_box("DigicamControl function %d %d Bad Minor\n", r.major, r.minor); return;
    case 3: log_info("DigicamControl function %d %d Illegal run state\n", r.major, r.minor); return;
    case 4: shell::error_box("DigicamControl function %d %d End of Data\n", r.major, r.minor); return;
    case 5: shell::error_box("DigicamControl function %d %d Not Done\n", r.major, r.minor); return;
    default: shell::error_box("DigicamControl function %d %d Error %d\n", r.major, r.minor, r.status); return;
  }
}

// Cuts a text to a caller's buffer of `chars` characters (its NUL included).
std::string fit(std::string text, std::size_t chars) {
  // `chars` must be at least 1. With 5, "abcdef" becomes "abcd", leaving room for the NUL.
  if (text.size() >= chars) text.resize(chars - 1);
  return text;
}

}  // namespace

// Twelve header bytes, then the whole text field, whose unused tail is sent too. Negative numbers
// travel as two's complement: a `value` of -3 goes out as FD FF and `decode` restores it.
std::array<std::uint8_t, kDigicamBlockBytes> DigicamPacket::encode() const {
  std::array<std::uint8_t, kDigicamBlockBytes> out{};
  put16(&out[0], magic);
  put16(&out[2], major);
  put16(&out[4], minor);
  put16(&out[6], text_length);
  put16(&out[8], static_cast<std::uint16_t>(value));
  put16(&out[10], static_cast<std::uint16_t>(status));
  std::memcpy(&out[12], text.data(), text.size());
  return out;
}

// Checks nothing, neither magic nor length; `b` must point at a full block.
DigicamPacket DigicamPacket::decode(const std::uint8_t* b) {
  DigicamPacket p;
  p.magic = get16(b);
  p.major = get16(b + 2);
  p.minor = get16(b + 4);
  p.text_length = get16(b + 6);
  p.value = static_cast<std::int16_t>(get16(b + 8));
  p.status = static_cast<std::int16_t>(get16(b + 10));
  std::memcpy(p.text.data(), b + 12, p.text.size());
  return p;
}

// Ends at the first NUL, or takes the whole field if there is none; `text_length` is not
// consulted.
std::string DigicamPacket::reply_text() const {
  const auto end = std::find(text.begin(), text.end(), '\0');
  return std::string(text.begin(), end);
}

int digicam_connect(const std::string& address, int port) {
  // Drops the old link before the new address is checked, so a failed connect leaves no connection
  // at all.
  digicam_close();
  unsigned long a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(address.c_str(), "%lu.%lu.%lu.%lu%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
      c > 255 || d > 255) {
    log_info("Error converting the digicamcontrol ip address\n");
    return 2;
  }
  std::string error;
  net::TcpStream s = net::tcp_connect(address, port, kDigicamTimeoutMs, error);
  if (!s.is_open()) {
    log_info("Host name %s., port %d could not be connected, \n%s\n", address.c_str(), port, error.c_str());
    return 2;
  }
  g.stream = std::move(s);
  return 0;
}

bool digicam_connected() { return g.stream.is_open(); }
void digicam_close() { g.stream.close(); }

DigicamPacket digicam_transaction(int major, int minor, int value, const std::string& text) {
  DigicamPacket reply;
  // Zero marks a reply that never arrived, so the failure returns below cannot pass for a decoded
  // block with the right magic.
  reply.magic = 0;
  if (!g.stream.is_open()) {
    shell::error_box("Not connected\n");
    reply.status = kDigicamLinkFailed;
    return reply;
  }
  DigicamPacket request;
  request.major = static_cast<std::uint16_t>(major);
  request.minor = static_cast<std::uint16_t>(minor);
  request.value = static_cast<std::int16_t>(value);
  // Longer text is cut to the field. A text that fills it has no NUL, so `text_length` is what
  // tells its end.
  const std::size_t n = std::min(text.size(), kDigicamTextBytes);
  request.text_length = static_cast<std::uint16_t>(n);
  std::memcpy(request.text.data(), text.data(), n);
  const auto bytes = request.encode();
  std::array<std::uint8_t, kDigicamBlockBytes> in{};
  std::size_t got = 0;
  // Read now because the stream is already closed when the message below needs the number.
  const int socket = g.stream.fd();
  if (g.stream.send_all(bytes.data(), bytes.size(), kDigicamTimeoutMs) != net::IoStatus::Ok ||
      g.stream.receive_exact(in.data(), in.size(), got, kDigicamTimeoutMs) != net::IoStatus::Ok) {
    // A late reply must not be taken for the next request's: the link goes.
    g.stream.close();
    shell::error_box("Network connection to DigicamControl broken socket %d Error\n", socket);
    reply.status = kDigicamLinkFailed;
    return reply;
  }
  reply = DigicamPacket::decode(in.data());
  // The reply text is a string within its field, whatever the peer sent.
  reply.text.back() = '\0';
  if (reply.magic == kDigicamMagic && reply.status != 0) show_status(reply);
  return reply;
}

// Returns the reply's `value`, not the size of `names`; `n` goes out as the minor number. On a
// failed link `names` is empty and the result 0, while other error codes still have their text
// split.
int digicam_get_property_values(int n, std::vector<std::string>& names, int& status) {
  const DigicamPacket r = digicam_transaction(0, n, 0, "");
  status = r.status;
  names.clear();
  if (r.status == kDigicamLinkFailed) return 0;
  const std::string text = r.reply_text();
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = text.find_first_of("\n\r", from);
    const std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    // Empty pieces are skipped, so "A\r\nB" gives A and B although the split between CR and LF
    // yields a blank.
    if (!piece.empty()) names.push_back(fit(piece, kDigicamChoiceChars + 1));
    if (at == std::string::npos) break;
    // May equal `text.size()` after a final separator; the loop then sees one empty piece and
    // ends.
    from = at + 1;
  }
  return r.value;
}

// An empty result may be a failed link or an empty description; `status` tells them apart.
std::string digicam_get_description(int& status) {
  const DigicamPacket r = digicam_transaction(0, 9, 0, "");
  status = r.status;
  return r.status == kDigicamLinkFailed ? std::string{} : fit(r.reply_text(), kDigicamPathChars);
}

std::string digicam_get_download_folder(int& status) {
  const DigicamPacket r = digicam_transaction(0, 10, 0, "");
  status = r.status;
  return r.status == kDigicamLinkFailed ? std::string{} : fit(r.reply_text(), kDigicamPathChars);
}

// The setters and actions from here on return the reply's status, or `kDigicamLinkFailed` without
// a usable link. Here `n` is the minor number, so 10 would send the same request as
// `digicam_focus_step`.
int digicam_set_property(int n, int choice) { return digicam_transaction(1, n, choice, "").status; }
int digicam_focus_step(int steps) { return digicam_transaction(1, 10, steps, "").status; }
// The minor number carries the choice: 0 triggers with focus, 1 without. Live view below does
// likewise with 2 for on and 3 for off.
int digicam_trigger(bool with_focus) { return digicam_transaction(2, with_focus ? 0 : 1, 0, "").status; }
int digicam_set_live_view(bool on) { return digicam_transaction(2, on ? 2 : 3, 0, "").status; }
int digicam_download_all() { return digicam_transaction(3, 0, 0, "").status; }
int digicam_download_last() { return digicam_transaction(3, 1, 0, "").status; }
int digicam_set_description(const std::string& text) { return digicam_transaction(3, 2, 0, text).status; }
int digicam_set_download_folder(const std::string& text) { return digicam_transaction(3, 3, 0, text).status; }

}  // namespace tavix::remote
