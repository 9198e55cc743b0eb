/*
 * Turns the comma-separated text of the board network setting into a BoardNetConfig. Parsing fills
 * a copy that replaces the caller's only after every field is accepted, so a failure halfway
 * leaves the caller's values whole. The environment reader starts from the defaults and goes back
 * to them when the text is refused.
 */
#include "root/hardware/boards/board_net.h"

#include <cstdlib>
#include <sstream>

#include "platform/net/udp.h"
#include "root/core/state/controller_log.h"

namespace tavix::hw {

namespace {
bool parse_port(const std::string& v, std::uint16_t& out) {
  // Five digits hold n to 99999, so the sum cannot overflow before the range check below.
  if (v.empty() || v.size() > 5) return false;
  unsigned long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n == 0 || n > 65535) return false;
  out = static_cast<std::uint16_t>(n);
  return true;
}
}  // namespace

bool parse_board_net(const std::string& text, BoardNetConfig& out, std::string& error) {
  BoardNetConfig c = out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // A doubled or trailing comma is allowed. When a field is named twice, the later value wins.
    if (item.empty()) continue;
    // The split is at the first '=', so "send=1=2" gives the value "1=2", which parse_port
    // refuses.
    const auto eq = item.find('=');
    if (eq == std::string::npos) {
      error = "no '=' in \"" + item + "\"";
      return false;
    }
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    bool ok = false;
    if (key == "board") ok = net::parse_ipv4(value, c.board_addr);
    else if (key == "local") ok = net::parse_ipv4(value, c.local_addr);
    else if (key == "send") ok = parse_port(value, c.send_port);
    else if (key == "recv") ok = parse_port(value, c.recv_port);
    else if (key == "reset") ok = parse_port(value, c.reset_port);
    else {
      error = "unknown field \"" + key + "\"";
      return false;
    }
    if (!ok) {
      error = "bad value for \"" + key + "\": \"" + value + "\"";
      return false;
    }
  }
  out = c;
  return true;
}

BoardNetConfig board_net_from_environment() {
  BoardNetConfig c;
  const char* text = std::getenv("TAVIX_BOARD_NET");
  if (text == nullptr || *text == '\0') return c;
  std::string error;
  if (!parse_board_net(text, c, error)) {
    root::conprint("TAVIX_BOARD_NET not used: %s\n", error.c_str());
    return BoardNetConfig{};
  }
  return c;
}

}  // namespace tavix::hw
