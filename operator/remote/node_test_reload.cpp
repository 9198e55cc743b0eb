/*
 * Reloads one node's driver program while the others run on, and tells the controller to re-read a
 * changed address. A reload sets the loading mark, resets the node, streams the program in fixed
 * blocks, waits, then sends the start-up packet and the node's axes before it clears the mark. The
 * shared record is locked only for short touches, not across the waits. The readdress functions
 * instead rely on the caller's lock.
 */
#include "operator/remote/node_test_reload.h"

#include <algorithm>
#include <array>

#include "common/log.h"

namespace tavix::remote {

namespace {

constexpr int kSend = 1;

// Takes the mutex itself, so it must not be called with the lock held.
void set_loading(std::mutex& lock, nwd::Record& r, const NodeServices& svc, int on) {
  std::lock_guard<std::mutex> held(lock);
  r[nwd::loading] = static_cast<std::uint8_t>(on);
  (void)svc.config(kSend, r);
}

// 1024-byte datagrams `gap_ms` apart; the last one's tail is zeros.
void stream(const std::vector<std::uint8_t>& file, int to, int gap_ms, const NodeServices& svc) {
  std::size_t at = 0;
  for (;;) {
    std::array<std::uint8_t, kBtlDatagram> block{};
    const std::size_t n = std::min(kBtlDatagram, file.size() - at);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
    at += n;
    (void)svc.sock_out(to, block.data(), block.size());
    if (svc.sleep_ms) svc.sleep_ms(gap_ms);
    // Only a short block ends the loop, so a file of exactly 2048 bytes goes out as two full
    // blocks and a third of zeros.
    if (n < kBtlDatagram) break;
  }
}

}  // namespace

int nwd_reload_node(int node, std::mutex& lock, nwd::Record& r, const NodeSettings& s, const NodeServices& svc,
                    const std::function<void(int axis)>& download_axis) {
  if (node < 0 || node > nwd::kNodes) return 2;
  const bool vyq = node == 0;
  set_loading(lock, r, svc, 1);
  (void)svc.reset_node(vyq ? kVyqNode : node - 1, 0);
  log_info(vyq ? "Unicast Reset sent to VYQ\n" : "Unicast Reset sent\n");
  if (svc.progress) svc.progress(vyq ? "Reloading the VYQ" : "Reloading Node", 5000);
  const std::string file = vyq ? s.tcode : nwd_node_program(s, node - 1);
  const auto program = svc.read_btl ? svc.read_btl(file) : std::nullopt;
  if (!program) {
    if (vyq) {
      log_info("Failed to open VYQ board code %s for node %d \n", file.c_str(), node);
    } else {
      log_info("Failed to open axis board code %s for node %d \n", file.c_str(), node);
    }
    // The mark must come off on this path too, or the controller would go on seeing a load in
    // progress.
    set_loading(lock, r, svc, 0);
    return vyq ? 5 : 2;
  }
  if (vyq) {
    log_info("Driver Program %s for VYQ Opened Successfully\n", file.c_str());
  } else {
    log_info("Driver Program %s for Head %d Opened Successfully\n", file.c_str(), node);
  }
  stream(*program, vyq ? kVyqNode : node - 1, vyq ? 50 : 25, svc);
  if (vyq) {
    log_info("btl file %s has been sent to VYQ\n", file.c_str());
  } else {
    log_info("btl file %s has been sent to Node %d\n", file.c_str(), node);
  }
  if (svc.sleep_ms) svc.sleep_ms(2000);
  std::array<std::uint8_t, kNodePacket> start{};
  {
    std::lock_guard<std::mutex> held(lock);
    // Built under the lock from the current record, but sent after it is released.
    start = nwd_startup_packet(r, s, node);
  }
  (void)svc.sock_out(vyq ? kVyqNode : node - 1, start.data(), start.size());
  if (!vyq && download_axis) {
    for (std::size_t a = 0; a < s.axes.size(); ++a) {
      // Boards count from 1 like nodes, while the axis passed on is a zero-based index.
      if (s.axes[a].board == node) download_axis(static_cast<int>(a));
    }
  }
  set_loading(lock, r, svc, 0);
  return 0;
}

void nwd_readdress_node(int node, nwd::Record& r, const NodeServices& svc) {
  if (node < 1 || node > nwd::kNodes) return;
  const std::size_t at = nwd::readdress_request + 2 * static_cast<std::size_t>(node - 1);
  nwd::put16(r, at, -1);
  (void)svc.config(kSend, r);
  // Cleared locally once sent, so the next send of the record does not repeat the request.
  nwd::put16(r, at, 0);
}

void nwd_readdress_vyq(nwd::Record& r, const NodeServices& svc) {
  nwd::put16(r, nwd::vyq_readdress, -1);
  (void)svc.config(kSend, r);
  nwd::put16(r, nwd::vyq_readdress, 0);
}

}  // namespace tavix::remote
