// The node start's outside input: the datagrams the nodes send back (find
// replies during the locate, where replies after a hot boot), cut from the
// input by length bytes. The start never reads beyond a datagram, never
// sends a datagram of another size than its own, and every restored
// position comes from a node's reply (or is kept).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "operator/remote/nwd_nodes.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::deque<std::vector<std::uint8_t>> replies;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    ++at;
    replies.emplace_back(data + at, data + at + n);
    at += n;
  }
  nwd::Record r{};
  for (std::size_t i = 0; i < 8; ++i) nwd::put_address16(r, nwd::node_address + 8 * i, {127, 0, 0, static_cast<int>(2 + i)});
  remote::NodeSettings s;
  s.load_boards = 3;
  s.hotboot_requested = true;
  s.acode = "a.btl";
  s.axes = {{1, 0, 1.0f, true}, {2, 3, 0.5f, true}, {3, 7, 1.0f, true}};
  remote::NodeServices svc;
  svc.config = [](int, nwd::Record&) { return 0; };
  svc.open_sockets = [](int) { return 0; };
  svc.sock_out = [](int, const std::uint8_t*, std::size_t n) {
    if (n != remote::kNodePacket && n != remote::kBtlDatagram) std::abort();
    return 0;
  };
  svc.sock_in = [&replies](int capacity, std::uint8_t* buf, int* got) {
    if (replies.empty()) {
      *got = 0;
      return 1;
    }
    const std::size_t n = std::min<std::size_t>(replies.front().size(), static_cast<std::size_t>(capacity));
    std::copy(replies.front().begin(), replies.front().begin() + static_cast<std::ptrdiff_t>(n), buf);
    *got = static_cast<int>(n);
    replies.pop_front();
    return 0;
  };
  svc.reset_node = [](int, int) { return 0; };
  svc.sleep_ms = [](int) {};
  svc.ask_yes_no = [](const std::string&) { return false; };
  svc.read_btl = [](const std::string&) { return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(3000, 1)); };
  remote::NodeStart st;
  if (remote::nwd_boot_nodes(r, s, svc, st) != 0) std::abort();
  remote::nwd_hotboot_positions_all(r, s, svc, st);
  if (st.positions.size() != s.axes.size()) std::abort();
  return 0;
}
