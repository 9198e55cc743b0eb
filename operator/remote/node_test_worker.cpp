/*
 * Drives service operations on the network nodes by writing request fields into one shared record,
 * sending it to the controller and polling the controller's copy until a progress or testing field
 * says the work has ended. A find fills eight result slots; the listing, the revive and the reload
 * then decide from those slots what to tell the operator. The worker stores the target in the
 * record, starts a thread and lets node_test_run pick the operation. The record is reached under
 * its lock, while waits, questions and boxes happen outside it. A stop flag, tested around the
 * waits, ends an operation early.
 */
#include "operator/remote/node_test_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/log.h"
#include "operator/remote/nwd_nodes.h"

namespace tavix::remote {

namespace {

constexpr int kSend = 1;
constexpr int kFetch = 2;

// The text is cut at 511 characters, so a long report has to be built up from several calls, as
// node_list does with one call per slot.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// A wait that ends early when the worker is told to stop.
bool wait(const NodeTestServices& svc, int ms, const std::atomic<bool>& stop) {
  // The flag is tested on both sides of the sleep: a stop that came earlier costs no sleep, and
  // one that comes during it is reported to the caller at once.
  if (stop.load()) return false;
  if (svc.sleep_ms) svc.sleep_ms(ms);
  return !stop.load();
}

// A stopped operation shows nothing, since the thread that would show the box may be the one
// waiting in join().
void box(const NodeTestServices& svc, const std::string& text, NodeBoxIcon icon, const std::atomic<bool>& stop) {
  if (!stop.load() && svc.box) svc.box(text, icon);
}

// Runs `f` on the record with its lock held.
template <typename F>
auto with_record(const NodeTestServices& svc, F&& f) {
  // The mutex is not recursive, so `f` must not call with_record again or a service that takes the
  // same lock. The result is returned by value, which lets callers carry a copy of the record out
  // of the lock.
  std::lock_guard<std::mutex> lock(*svc.lock);
  return f(*svc.record);
}

std::size_t node_at(int i) { return static_cast<std::size_t>(i); }

// Sets up and runs a find; false when it was stopped or never finished.
bool find(const NodeTestServices& svc, bool all, int poll_ms, const std::atomic<bool>& stop) {
  // The request, the zeroed progress and the emptied slots go out in one locked step, so the first
  // fetch cannot take an earlier find's progress for the end of this one.
  with_record(svc, [&](nwd::Record& r) {
    nwd::put16(r, nwd::find_listen, 1);
    nwd::put16(r, nwd::find_ping_request, 1);
    if (all) nwd::put16(r, nwd::find_all, 1);
    nwd::put16(r, nwd::find_counter, 0);
    nwd::put16(r, nwd::find_progress, 0);
    // -1 marks an empty slot. Zero would not do, because head 0 is a valid answer: a reload with
    // target 0 looks for it.
    for (std::size_t s = 0; s < 8; ++s) nwd::put16(r, nwd::found_head + 2 * s, -1);
    (void)svc.config(kSend, r);
  });
  if (all && svc.broadcast) {
    // The packet starts as zeros, so just bytes 0 and 4 carry a value. It goes out after the
    // record, when the controller has already been told to listen.
    std::array<std::uint8_t, kNodePacket> ping{};
    ping[0] = 'Q';
    ping[4] = 180;
    svc.broadcast(ping.data(), ping.size());
  }
  bool done = false;
  // Time is counted in nominal poll steps, not read from a clock: at 1 ms a poll the limit is
  // 10000 polls, at 20 ms it is 500.
  for (int waited = 0; waited < kFindLimitMs && !done; waited += poll_ms) {
    if (!wait(svc, poll_ms, stop)) break;
    done = with_record(svc, [&](nwd::Record& r) {
      (void)svc.config(kFetch, r);
      return nwd::i16(r, nwd::find_progress) >= kFindDoneProgress;
    });
  }
  if (!done && !stop.load()) log_info("The find got no end from the controller within %d s\n", kFindLimitMs / 1000);
  // This also runs after a stop or a timeout, because the loop above breaks instead of returning.
  // A plain find leaves its request fields set.
  if (all) {
    with_record(svc, [&](nwd::Record& r) {
      nwd::put16(r, nwd::find_ping_request, 0);
      nwd::put16(r, nwd::find_listen, 0);
      nwd::put16(r, nwd::find_all, 0);
      (void)svc.config(kSend, r);
    });
  }
  return done;
}

bool slot_filled(const nwd::Record& r, int s) { return nwd::i16(r, nwd::found_head + 2 * node_at(s)) != -1; }

// The nodes a find confirmed take the mask and gateway they reported; one
// box lists what answered. The number of answers.
int node_list(const NodeTestServices& svc, bool revive, const std::atomic<bool>& stop) {
  const nwd::Record found = with_record(svc, [&](nwd::Record& r) {
    // The count comes from the record, so it is clamped to 0..kNodes before it bounds an index
    // into the node fields.
    const int nodes = std::clamp<int>(nwd::i16(r, nwd::node_count), 0, nwd::kNodes);
    for (int s = 0; s < nwd::kNodes; ++s) {
      if (!slot_filled(r, s)) continue;
      const nwd::Address at = nwd::address8(r, nwd::found_address + 4 * node_at(s));
      for (int i = 0; i < nodes; ++i) {
        // Slots and nodes are matched by address, not by position: slot 0 may hold the answer of
        // node 2. Configured addresses take 8 bytes a node, found ones 4 bytes a slot, hence the
        // two strides.
        if (nwd::address16(r, nwd::node_address + 8 * node_at(i)) != at) continue;
        // A node whose link is lost keeps its old mask and gateway and is not confirmed, yet its
        // answer still appears in the box and in the count.
        if (nwd::i16(r, nwd::node_link_lost + 2 * node_at(i)) != 0) continue;
        nwd::put_address16(r, nwd::node_mask + 8 * node_at(i), nwd::address8(r, nwd::found_mask + 4 * node_at(s)));
        nwd::put_address16(r, nwd::node_gateway + 8 * node_at(i),
                           nwd::address8(r, nwd::found_gateway + 4 * node_at(s)));
        r[nwd::address_confirmed + node_at(i)] = 1;
      }
    }
    (void)svc.config(kSend, r);
    // The copy is taken after the update, and the text below is built from it without holding the
    // lock.
    return r;
  });
  if (svc.nodes_confirmed) svc.nodes_confirmed();
  // The firmware check may warn: never with the record's lock held.
  std::string text;
  int count = 0;
  for (int s = 0; s < nwd::kNodes; ++s) {
    if (!slot_filled(found, s)) continue;
    ++count;
    const std::size_t k = node_at(s);
    const nwd::Address a = nwd::address8(found, nwd::found_address + 4 * k);
    const nwd::Address m = nwd::address8(found, nwd::found_mask + 4 * k);
    const nwd::Address g = nwd::address8(found, nwd::found_gateway + 4 * k);
    const int version = svc.check_firmware ? svc.check_firmware(found, s) : 0;
    // The firmware number holds hundredths: 500 prints as v5.00.
    text += format("IP: %d.%d.%d.%d SN: %d.%d.%d.%d GW: %d.%d.%d.%d\r\nHead: %d - %s - %s v%3.2f\r\n\r\n", a[0], a[1],
                   a[2], a[3], m[0], m[1], m[2], m[3], g[0], g[1], g[2], g[3], nwd::i16(found, nwd::found_head + 2 * k),
                   nwd_board_text(nwd::i32(found, nwd::board_type + 4 * k), found[nwd::board_revision + k]).c_str(),
                   nwd_program_text(found[nwd::program_code + k]).c_str(), version / 100.0);
  }
  // With no answer there is no box here; the callers see the zero and choose their own wording.
  if (count > 0) {
    if (revive) text += "\r\n\nThere are heads communicating with Tavix so Revive is prohibited\r\n";
    box(svc, text, NodeBoxIcon::Information, stop);
  }
  return count;
}

// Each step must pass before the next: no head answers, the password is accepted, the operator
// confirms, the program file is read. Until then nothing is broadcast and node 1's address stays
// as it was.
void revive(const NodeTestServices& svc, const std::atomic<bool>& stop) {
  find(svc, false, 1, stop);
  // The stop flag is tested again after the listing, because a stop that arrives meanwhile would
  // otherwise lead straight to the password question.
  if (stop.load() || node_list(svc, true, stop) > 0 || stop.load()) return;
  // A missing question service counts as a refusal, here and for the confirmation below.
  if (!svc.ask_revive_password || !svc.ask_revive_password()) return;
  if (!svc.ask_ok_cancel ||
      !svc.ask_ok_cancel("When reviving a head, it should be the only head on the network.\r\n\n Press Ok to start "
                         "reviving the head")) {
    return;
  }
  const std::string file = svc.node1_first_generation ? "btls\\Revive.btl" : "btls\\Revive_II.btl";
  const std::optional<std::vector<std::uint8_t>> program = svc.read_btl ? svc.read_btl(file) : std::nullopt;
  if (!program) {
    box(svc, "Revive failed", NodeBoxIcon::Information, stop);
    return;
  }
  log_info("Revive program opened successfully\n");
  // Every block full size; the last one's tail is zeros.
  std::size_t at = 0;
  for (;;) {
    std::array<std::uint8_t, kReviveBlock> block{};
    // `at` grows by what was copied and so never passes the size, which keeps the unsigned
    // subtraction from wrapping. For 1500 bytes n is 1024, then 476 followed by 548 zeros.
    const std::size_t n = std::min(kReviveBlock, program->size() - at);
    std::copy_n(program->begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
    at += n;
    if (svc.broadcast) svc.broadcast(block.data(), block.size());
    if (!wait(svc, 25, stop)) return;
    // A short block ends the loop. A size that is an exact multiple of the block, such as 2048,
    // therefore sends a third block made of zeros alone.
    if (n < kReviveBlock) break;
  }
  log_info("Revive program has been broadcast\n");
  if (!wait(svc, 2000, stop)) return;
  // The new address, the saved settings and the readdressing of node 1 change under one lock, so
  // no other holder of the lock sees just some of them done.
  with_record(svc, [&](nwd::Record& r) {
    nwd::put_address16(r, nwd::node_address, svc.revive_address);
    if (svc.write_ini) (void)svc.write_ini();
    if (svc.readdress_node) svc.readdress_node(1);
  });
  if (svc.node1_address_changed) svc.node1_address_changed();
  box(svc, "Revive completed\r\n\n To use the head you can now restart Tavix or reload head 1", NodeBoxIcon::Information,
      stop);
}

// Clears the counters, starts the test, then polls until the controller takes `testing` away from
// 1. The counters left in the record then become one report, by target or by quality.
void reliability_test(bool quality, const NodeTestServices& svc, const std::atomic<bool>& stop) {
  // The target is read from the record, where launch() stored it; a caller that runs the operation
  // directly has to put it there first.
  const int target = with_record(svc, [&](nwd::Record& r) {
    for (std::size_t n = 0; n < 8; ++n) {
      nwd::put16(r, nwd::sent + 2 * n, 0);
      nwd::put16(r, nwd::acknowledged + 2 * n, 0);
      for (std::size_t c = 0; c < 8; ++c) nwd::put16(r, nwd::quality_counters + 16 * n + 2 * c, 0);
    }
    return static_cast<int>(nwd::i16(r, nwd::target));
  });
  if (svc.progress_start) svc.progress_start("Testing Ethernet Connection To Motor Controllers", 20);
  with_record(svc, [&](nwd::Record& r) {
    nwd::put16(r, nwd::testing, 1);
    nwd::put16(r, nwd::find_progress, 0);
    (void)svc.config(kSend, r);
  });
  bool over = false;
  for (int waited = 0; waited < kTestLimitMs && !over; waited += 10) {
    if (!wait(svc, 10, stop)) break;
    int progress = 0;
    over = with_record(svc, [&](nwd::Record& r) {
      (void)svc.config(kFetch, r);
      progress = nwd::i16(r, nwd::find_progress);
      return nwd::i16(r, nwd::testing) != 1;
    });
    // The 1000 test packets map onto the window's 20 steps: progress 150 gives step 3, while 160
    // gives no call.
    if (!over && progress % 50 == 0 && svc.progress_step) svc.progress_step(progress / 50);
  }
  if (!over) {
    // Stopped or out of time: the controller stops sending test packets.
    with_record(svc, [&](nwd::Record& r) {
      nwd::put16(r, nwd::testing, 0);
      (void)svc.config(kSend, r);
    });
    if (!stop.load()) log_info("The link test got no end from the controller within %d s\n", kTestLimitMs / 1000);
  }
  // The progress window is closed before the early return, so it goes away after a stop or timeout
  // as well.
  if (svc.progress_end) svc.progress_end();
  if (!over) return;
  std::string text;
  NodeBoxIcon icon = NodeBoxIcon::Plain;
  with_record(svc, [&](nwd::Record& r) {
    const auto acked = [&r](int node) { return static_cast<int>(nwd::i16(r, nwd::acknowledged + 2 * node_at(node - 1))); };
    const auto sent = [&r](int node) { return static_cast<int>(nwd::i16(r, nwd::sent + 2 * node_at(node - 1))); };
    // A target of 1..8 gets the single-board report, even in a quality test. Other values, such as
    // 0 or -1, mean all boards.
    if (target >= 1 && target <= nwd::kNodes) {
      const int dropped = kTestPackets - acked(target);
      if (dropped == 0) {
        text = format("The Ethernet connection to board %d is working perfectly", target);
        icon = NodeBoxIcon::Information;
      } else if (dropped == 1) {
        text = format("1 packet out of %d was dropped by the Ethernet connection to board %d", kTestPackets, target);
      } else {
        text = format("%d packets out of %d were dropped by the Ethernet connection to board %d", dropped, kTestPackets,
                      target);
      }
      // This leaves the lambda, not the function; the text is still shown by the box at the end.
      return;
    }
    if (!quality) {
      bool perfect = true;
      for (int n = 1; n <= nwd::kNodes; ++n) perfect = perfect && acked(n) == kTestPackets;
      if (perfect) {
        text = "The Ethernet connection is working perfectly to all boards";
        return;
      }
      for (int n = 1; n <= nwd::kNodes; ++n) {
        text += format("Board %d:  Sent:%d  Acknowledged:%d   ", n, sent(n), acked(n));
        if (n < nwd::kNodes) text += "\r\n";
      }
      return;
    }
    for (int n = 1; n <= nwd::kNodes; ++n) {
      const std::size_t b = nwd::quality_counters + 16 * node_at(n - 1);
      const auto c = [&r, b](std::size_t k) { return nwd::i16(r, b + 2 * k); };
      // With counters 3, 1, 10, 20, 30, 40, 50, 2 the good sum is 10+20+30+40+50 = 150, okay is
      // 1+2 = 3 and bad is 3.
      const auto good = static_cast<std::int16_t>(c(2) + c(3) + c(4) + c(5) + c(6));
      const auto okay = static_cast<std::int16_t>(c(1) + c(7));
      const std::int16_t bad = c(0);
      // The sums replace counters 2 and 1 in the record, so they must be computed before these two
      // writes. A second pass over the same counters would add the sums in again.
      nwd::put16(r, b + 4, good);
      nwd::put16(r, b + 2, okay);
      text += format("Board %d: Good:%d Okay:%d Bad:%d", n, good, okay, bad);
      if (n < nwd::kNodes) text += "\r\n";
    }
  });
  // Shown after the lock is released: the box waits for the window thread, which may itself need
  // the record's lock.
  box(svc, text, icon, stop);
}

}  // namespace

std::string nwd_program_text(int code) {
  switch (code) {
    case 101: return "KQV";
    case 102: return "Nolv Ether";
    case 103: return "Vesk Ether";
    case 104: return "Gosk Ether II";
    case 105: return "Vesk Ether CAN";
    case 106: return "Reflash";
    case 107: return "VYQ";
    case 111: return "KQV Delfino";
    case 112: return "Nolv Ether II";
    case 113: return "Vesk Ether II";
    case 115: return "Vesk Ether CAN II";
    case 116: return "Reflash II";
    case 117: return "Jix Ether II";
    case 201: return "KQV6";
    default: return "Unknown";
  }
}

std::string nwd_board_text(int word, int revision) {
  switch (word) {
    case 32: return "Nolv";
    case 64: return "Vesk";
    case 96: return "5JX 2812";
    case 128: return "VYQ";
    case 160: return "Serial HHB";
    case 192: return "Root Stepper";
    case 224: return "5JX Delfino";
    case 2080: return "Nolv Delfino";
    case 2112: return "Vesk Delfino";
    case 2176: return format("Jix V%d", revision);
    case 2336: return "Gosk";
    // The word's low 16 bits are shown in hex, padded to four digits: 5 gives 0x0005.
    default: return format("Unknown 0x%04x", static_cast<unsigned>(word) & 0xFFFFu);
  }
}

// Success is judged by a find run after the load, not by the load's own result code. Once the
// operator has agreed there is no early return, so the last step always takes the loading mark off
// again.
void node_reload_steps(int target, const NodeTestServices& svc, const std::atomic<bool>& stop) {
  const std::string question =
      target == 0 ? std::string("Press Ok to start Reloading the VYQ") : format("Press Ok to start Reloading Node %d", target);
  if (!svc.ask_ok_cancel || !svc.ask_ok_cancel(question)) return;
  with_record(svc, [&](nwd::Record& r) {
    // The heartbeat is turned off and the loading mark set, and both are sent, before the node's
    // program is touched.
    nwd::put16(r, nwd::heartbeat, 0);
    r[nwd::loading] = 1;
    (void)svc.config(kSend, r);
  });
  const int result = svc.reload_node ? svc.reload_node(target) : 2;
  // A failure code does not end the steps: the find still runs, and a second box tells what the
  // node runs now.
  if (result != 0) box(svc, format("Failed ro relaod the VYQ, code %d\n", result), NodeBoxIcon::Error, stop);
  find(svc, false, 20, stop);
  const nwd::Record found = with_record(svc, [](nwd::Record& r) { return r; });
  for (int s = 0; s < nwd::kNodes; ++s) {
    if (slot_filled(found, s) && svc.check_firmware) (void)svc.check_firmware(found, s);
  }
  bool reloaded = false;
  for (int s = 0; s < nwd::kNodes; ++s) {
    const std::size_t k = node_at(s);
    // The target counts as reloaded when a filled slot carries its head number and the program in
    // that slot is not a loader. A node that answers from its loader has not started its driver
    // program.
    reloaded = reloaded || (slot_filled(found, s) && nwd::i16(found, nwd::found_head + 2 * k) == target &&
                            !nwd_loader_code(found[nwd::program_code + k]));
  }
  if (reloaded) {
    box(svc, target == 0 ? std::string("The VYQ has been reloaded") : format("Head %d has been reloaded", target),
        NodeBoxIcon::Information, stop);
  } else {
    box(svc, format("Failed to reload head %d", target), NodeBoxIcon::Information, stop);
  }
  with_record(svc, [&](nwd::Record& r) {
    // The heartbeat comes back just when the setting asks for it; otherwise it stays at 0.
    if (svc.heartbeat) nwd::put16(r, nwd::heartbeat, 1);
    r[nwd::loading] = 0;
    (void)svc.config(kSend, r);
  });
}

void node_test_run(NodeTestOp op, int target, const NodeTestServices& svc, const std::atomic<bool>& stop) {
  (void)target;
  switch (op) {
    case NodeTestOp::Ping:
      find(svc, false, 1, stop);
      // node_list shows its own box when something answered, so the operator gets one box in
      // either case.
      if (!stop.load() && node_list(svc, false, stop) == 0) box(svc, "No boards responding", NodeBoxIcon::Information, stop);
      return;
    case NodeTestOp::FindAll:
      find(svc, true, 1, stop);
      if (!stop.load() && node_list(svc, false, stop) == 0) box(svc, "No boards found", NodeBoxIcon::Information, stop);
      if (svc.nodes_confirmed) svc.nodes_confirmed();
      return;
    case NodeTestOp::Revive:
      revive(svc, stop);
      return;
    case NodeTestOp::Reload:
      node_reload_steps(target, svc, stop);
      return;
    case NodeTestOp::TestBoards:
    case NodeTestOp::TestQuality:
      reliability_test(op == NodeTestOp::TestQuality, svc, stop);
      return;
  }
}

const char* node_test_refusal(NodeTestOp op) {
  switch (op) {
    case NodeTestOp::Ping: return "Ignored PingAll, ndtest still running?\n";
    case NodeTestOp::TestBoards:
    case NodeTestOp::TestQuality: return "Ignored TestAll, ndtest still running?\n";
    case NodeTestOp::FindAll: return "Ignored FindAll2, ndtest still running?\n";
    case NodeTestOp::Revive: return "Ignored ReviveAll, ndtest still running?\n";
    case NodeTestOp::Reload: return "Ignored ReloadBoard, ndtest still running?\n";
  }
  return "";
}

bool NodeTestWorker::launch(NodeTestOp op, int target, const NodeTestServices& svc) {
  // The flag is taken here, not by the thread: a second press right after
  // the first is refused too.
  bool idle = false;
  if (!running_.compare_exchange_strong(idle, true)) {
    log_info("%s", node_test_refusal(op));
    return false;
  }
  // An operation that has ended leaves its thread joinable, and assigning to a joinable
  // std::thread terminates the program.
  if (thread_.joinable()) thread_.join();
  // Cleared after the join, so that an earlier thread cannot miss its stop, and before the new
  // thread starts reading the flag.
  stop_ = false;
  {
    std::lock_guard<std::mutex> lock(*svc.lock);
    nwd::put16(*svc.record, nwd::target, target);
    (void)svc.config(kSend, *svc.record);
  }
  // The services are copied into the thread, but the lock and the record inside them are pointers,
  // so both must outlive the operation.
  thread_ = std::thread([this, op, target, svc] {
    if (svc.sleep_ms) svc.sleep_ms(10);
    node_test_run(op, target, svc, stop_);
    // The last act of the thread, so the worker turns idle after the operation's boxes and record
    // changes are done.
    running_ = false;
  });
  return true;
}

void NodeTestWorker::join(const std::function<void()>& pump) {
  stop_ = true;
  // Without a pump the loop is skipped and the plain join below does the waiting.
  while (running_.load() && pump) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (thread_.joinable()) thread_.join();
  // Clears a mark left by hold() too, which has no thread to clear it.
  running_ = false;
}

}  // namespace tavix::remote
