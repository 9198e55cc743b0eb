/*
 * Exchanges UDP packets with the nodes and the VYQ in network-direct mode. Outgoing board packets
 * pass through translate, which turns a board number into a node and channel by the map that
 * rebuild_map derives from the record; code 3 leads instead to a ping, a timing test or a tick
 * packet built from the channel demands. Incoming datagrams are matched to their sender's address
 * and feed the channel rings that nodeposition reads. The record rec_ is shared by nearly all of
 * it, holding settings as well as counters and failure flags. Load the configuration before
 * open_sockets, which takes addresses and ports from it, and run tick_start at the head of each
 * tick.
 */
#include "root/hardware/boards/node_net.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "common/axisdata.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/controller_log.h"

namespace tavix::hw {

// Offsets are byte positions in the record, read and written little-endian. Nothing here checks
// them, so the caller must keep the whole value inside the record.
std::int16_t NwdRecord::i16(std::size_t off) const { return load_i16le(b.data() + off); }
std::int32_t NwdRecord::i32(std::size_t off) const { return load_i32le(b.data() + off); }
void NwdRecord::set_i16(std::size_t off, std::int16_t v) { store_i16le(b.data() + off, v); }
void NwdRecord::set_i32(std::size_t off, std::int32_t v) { store_i32le(b.data() + off, v); }
// Each octet sits in the low byte of its own 16-bit word, the first octet ending up highest: the
// words 192, 168, 0, 10 give 0xC0A8000A.
std::uint32_t NwdRecord::address_at(std::size_t off) const {
  std::uint32_t a = 0;
  for (std::size_t k = 0; k < 4; ++k) a = (a << 8) | (static_cast<std::uint16_t>(i16(off + 2 * k)) & 0xFFu);
  return a;
}

namespace {

// The cast back to unsigned matters for ports above 32767: 65000 is held as -536 and must not
// reach the socket as a negative number.
std::uint16_t port_at(const NwdRecord& r, std::size_t off) { return static_cast<std::uint16_t>(r.i16(off)); }

// Bit i set when `bit` is clear in trigger word i.
std::uint16_t nodetriggermask(const std::array<std::uint16_t, 16>& words, int bit) {
  // Collects one bit position across all sixteen words. With `bit` 10, and that bit clear only in
  // words 0 and 3, the result is 0x0009.
  std::uint16_t m = 0;
  for (int i = 0; i < 16; ++i) {
    if (!(words[static_cast<std::size_t>(i)] & (1u << bit))) m = static_cast<std::uint16_t>(m | (1u << i));
  }
  return m;
}

// The texts are padded to one width so that the log columns line up. Value 14, which
// read_tick_reply takes as slippage, has no text of its own and prints as invalid.
const char* buffer_text(int v) {
  switch (v) {
    case 0: return "All okay ";
    case 1: return "Too Full ";
    case 6: return "Too empty";
    case 16: return "Problem  ";
    default: return "Invalid  ";
  }
}
const char* move_text(int v) {
  switch (v) {
    case 0: return "Still   ";
    case 1: return "Starting";
    case 2: return "Runfirst";
    case 3: return "Running ";
    case 4: return "Stopping";
    default: return "Invalid ";
  }
}
char buffer_char(int v, bool every) {
  switch (v) {
    case 0: return '|';
    case 1: return '-';
    case 6: return '+';
    case 16: return every ? 'X' : 'x';
    default: return '?';
  }
}

// Runs 1 to 999 and wraps to 1. It never yields 0, because a sequence of 0 marks a receiver that
// is not being sent to.
int next_seq(int seq) { return seq >= 999 ? 1 : seq + 1; }

}  // namespace

NodeNet::NodeNet(root::CoreState& s, rtk::Clock& clock) : s_(s), clock_(clock) {
  board_node_.fill(0);
  first_chan_.fill(0);
}

// Clamped because the count comes from the stored record and bounds loops over arrays of kNodes
// entries.
int NodeNet::node_count() const { return std::clamp<int>(rec_.i16(nwd::node_count), 0, kNodes); }

// `n` counts from 1. The record holds the number of boards less one, so a stored 0 means one board
// and 2 means three, which is also the most a node can have.
int NodeNet::boards_on(int n) const {
  // Clamped before the + 1: a stored count may be any 32-bit value.
  return std::clamp(rec_.i32(nwd::boards_on_node + 4 * static_cast<std::size_t>(n - 1)), 0, 2) + 1;
}

// Gives the node counted from 1, or 0 for a board that has none or lies outside 1 to 63. Callers
// must test for 0 before subtracting 1 to get an index.
int NodeNet::node_of_board(int board) const {
  return board >= 1 && board < 64 ? board_node_[static_cast<std::size_t>(board)] : 0;
}

// Numbers boards and channels consecutively over the nodes, starting after the first_board boards
// that no node carries. With first_board 1, node 1 holding two boards and node 2 one: node 1 gets
// boards 2 and 3 from channel 4, with offsets 0 and 4, and node 2 gets board 4 from channel 12.
void NodeNet::rebuild_map() {
  board_node_.fill(0);
  board_offset_.fill(0);
  first_chan_.fill(0);
  carries_targets_.fill(false);
  const int b0 = std::clamp<int>(rec_.i16(nwd::first_board), 0, 62);
  int i = 0;
  for (int j = 1; j <= node_count(); ++j) {
    first_chan_[static_cast<std::size_t>(j)] = 4 * (b0 + i);
    for (int k = 0; k < boards_on(j); ++k, ++i) {
      const int board = b0 + i + 1;
      // Board numbers have six bits in a packet header. Boards past 63 stay unmapped, but `i`
      // still advances, so later nodes keep their channel numbers.
      if (board >= 64) continue;
      board_node_[static_cast<std::size_t>(board)] = j;
      board_offset_[static_cast<std::size_t>(board)] = 4 * k;
    }
  }
  const root::AxisTables& t = s_.axes;
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    // Marks the nodes that carry an axis with type bit 4, which node_tick consults for the trigger
    // masks. The axis tables are read as they stand now, so a later change of an axis's type or
    // board shows only after another rebuild.
    if ((r.type & 4) != 0) {
      if (const int n = node_of_board(r.board)) carries_targets_[static_cast<std::size_t>(n)] = true;
    }
  }
}

std::int16_t NodeNet::setnwdconfig(int flags, const std::uint8_t* rec, int size,
                                   std::array<std::uint8_t, kNwdRecordSize>& out) {
  // During a run the call is refused with 10 unless the record already in force has config_running
  // set; the incoming record cannot grant itself that.
  if (!root::is_idle_state(run_state()) && rec_.b[nwd::config_running] == 0) return 10;
  // A wrong size is only logged. The copy below is bounded by both sizes, so a longer record is
  // cut.
  if (size != static_cast<int>(kNwdRecordSize)) {
    root::logmsg("NWD: Size mismatch %d to %d- Historically %d oops\n", size, static_cast<int>(kNwdRecordSize), 490);
  }
  // Without flag bit 1 the call is a plain read: nothing changes and the current record goes out
  // through `out`.
  if ((flags & 1) != 0 && rec != nullptr && size > 0) {
    // A short record is taken as far as it came; the rest stays as it was.
    NwdRecord in = rec_;
    std::memcpy(in.b.data(), rec, std::min<std::size_t>(static_cast<std::size_t>(size), kNwdRecordSize));
    // What the controller counts stays the controller's.
    std::memcpy(in.b.data() + nwd::axes_on_node, rec_.b.data() + nwd::axes_on_node, 16);
    in.set_i16(nwd::vyq_expected, rec_.i16(nwd::vyq_expected));
    in.b[nwd::kept_byte] = rec_.b[nwd::kept_byte];
    in.b[nwd::auto_recal + 1] = rec_.b[nwd::auto_recal + 1];
    if (static_cast<std::size_t>(size) > nwd::kept_byte) in.b[nwd::kept_byte] = rec[nwd::kept_byte];
    if (static_cast<std::size_t>(size) > nwd::auto_recal + 1) in.b[nwd::auto_recal + 1] = rec[nwd::auto_recal + 1];
    rec_ = in;
    // Must follow the assignment to rec_, since the map is computed from the node and board counts
    // of the new record.
    rebuild_map();
    // Reload flags: the addresses are read from the record when sent.
    for (int n = 0; n < kNodes; ++n) {
      const std::size_t off = nwd::reload_flags + 2 * static_cast<std::size_t>(n);
      // A reload flag of -1 asks for this node's endpoints to be taken anew, and is cleared so
      // that it acts once. Packets to a node go to node_ep_, so a changed address without the flag
      // has no effect on them until open_sockets runs.
      if (rec_.i16(off) == -1) {
        rec_.set_i16(off, 0);
        node_ep_[static_cast<std::size_t>(n)] = {rec_.address_at(nwd::node_address + 8 * static_cast<std::size_t>(n)),
                                                 port_at(rec_, nwd::node_port)};
        reset_ep_[static_cast<std::size_t>(n)] = {node_ep_[static_cast<std::size_t>(n)].addr,
                                                  port_at(rec_, nwd::reset_port)};
      }
    }
  }
  out = rec_.b;
  return 0;
}

// Starts from nothing: node states and channel rings are cleared and earlier sockets closed before
// new ones open, so it can be called again to reopen. It returns 74 at the first socket that
// fails.
std::int16_t NodeNet::open_sockets() {
  for (auto& n : node_) n = NodeState{};
  for (auto& c : ch_) c = NodeChannel{};
  close_sockets();
  std::string error;
  if (!recv_.open_bound(0, port_at(rec_, nwd::receive_port), error)) {
    root::logmsg("Error while binding UDP receive (bind) for all boards \n");
    return 74;
  }
  bool said = false;
  for (int n = 0; n < node_count(); ++n) {
    const auto i = static_cast<std::size_t>(n);
    const std::uint32_t addr = rec_.address_at(nwd::node_address + 8 * i);
    std::uint32_t local = 0;
    std::string why;
    // Only the first node address for which a local adapter is found is reported; the nodes after
    // it are not looked up.
    if (!said && net::local_address_for(addr, local, why)) {
      said = true;
      // Swapped before the little-endian store so that the octets lie in reading order: 0xC0A80005
      // is stored as the bytes C0 A8 00 05.
      store_u32le(rec_.b.data() + nwd::adapter, __builtin_bswap32(local));
      root::logmsg("Z: Using adapter %d with subnet %d.%d.%d.NNN\n", 0, static_cast<int>(addr >> 24),
                   static_cast<int>((addr >> 16) & 0xFF), static_cast<int>((addr >> 8) & 0xFF));
    }
    node_ep_[i] = {addr, port_at(rec_, nwd::node_port)};
    reset_ep_[i] = {addr, port_at(rec_, nwd::reset_port)};
    if (!send_[i].open(error)) {
      root::logmsg("failed to create send socket for board %d\n", n);
      return 74;
    }
  }
  // The VYQ has its own address but shares the node and reset port numbers with the nodes.
  if (vyq_on_net()) {
    const std::uint32_t addr = rec_.address_at(nwd::vyq_address);
    vyq_ep_ = {addr, port_at(rec_, nwd::node_port)};
    vyq_reset_ep_ = {addr, port_at(rec_, nwd::reset_port)};
    if (!vyq_send_.open(error)) {
      root::logmsg("failed to create send socket for VYQ\n");
      return 74;
    }
  }
  if (!find_.open(error)) {
    root::logmsg("intime find socket failed\n");
    return 74;
  }
  broadcast_ep_ = {net::broadcast_reset_address(), port_at(rec_, nwd::reset_port)};
  const int yes = 1;
  // The system refuses sends to a broadcast address on a socket without SO_BROADCAST, so failing
  // to set the option counts as failing to open.
  if (!broadcast_.open(error) || ::setsockopt(broadcast_.fd(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) {
    root::logmsg("broadcast socket failed\n");
    return 74;
  }
  // Set last, once every socket is up. Until then sockin and remote_chk take nothing, and
  // translate keeps a pending restart waiting.
  open_ = true;
  rec_.b[nwd::sockets_open] = 1;
  root::conprint("INtime network adapter information:\n");
  return 0;
}

void NodeNet::close_sockets() {
  open_ = false;
  rec_.b[nwd::sockets_open] = 0;
  recv_.close();
  for (auto& s : send_) s.close();
  vyq_send_.close();
  find_.close();
  broadcast_.close();
}

// `index` counts from 0, one less than the node number. The VYQ is accepted as kVyqNode or as
// kVyqNode - 1, and is tested first so that the range check does not refuse it. Send results are
// dropped: a packet that fails to go out shows up only as a missing reply.
void NodeNet::send_to_node(int index, const std::uint8_t* data, std::size_t n) {
  if (index == kVyqNode - 1 || index == kVyqNode) {
    if (vyq_send_.is_open()) (void)vyq_send_.send_to(vyq_ep_, data, n);
    return;
  }
  if (index < 0 || index >= kNodes) {
    root::logmsg("Nwdsockout for -1? \n");
    return;
  }
  const auto i = static_cast<std::size_t>(index);
  if (send_[i].is_open()) (void)send_[i].send_to(node_ep_[i], data, n);
}

// Chooses the receivers by number: kVyqNode is the VYQ, 0 to kNodes - 1 a single node, kNodes
// every node slot, and any larger number just the configured nodes. A return of 0 does not mean
// that the packet was delivered.
std::int16_t NodeNet::sockout(int node, const std::uint8_t* data, int n) {
  if (n <= 0) return 0;
  const auto len = static_cast<std::size_t>(n);
  if (node == kVyqNode) {
    send_to_node(kVyqNode, data, len);
    return 0;
  }
  if (node < 0) {
    root::logmsg("Nwdsockout for -1? \n");
    return -1;
  }
  if (node < kNodes) {
    send_to_node(node, data, len);
    return 0;
  }
  const int last = node == kNodes ? kNodes : node_count();
  for (int k = 0; k < last; ++k) send_to_node(k, data, len);
  return 0;
}

std::int16_t NodeNet::sockbroadcast(const std::uint8_t* data, int n) {
  root::logmsg("Nwdsockbroadcast port %u\n", static_cast<unsigned>(broadcast_ep_.port));
  // Starts at -1 so that a closed socket gives the error return 2 for a packet of positive length.
  long rc = -1;
  if (broadcast_.is_open() && n > 0) rc = broadcast_.send_to(broadcast_ep_, data, static_cast<std::size_t>(n));
  root::logmsg("return code from nwdsockbroadcast is %d\n", static_cast<int>(rc));
  return rc == n ? std::int16_t{0} : std::int16_t{2};
}

// Sends the packet to hosts 2 to 253 of the base network, leaving out addresses already in use, so
// what answers is a device that is not configured yet.
std::int16_t NodeNet::sweep(const std::uint8_t* data, int n) {
  if (!find_.is_open() || n <= 0) return 2;
  const std::uint32_t base = rec_.address_at(nwd::net_base) & 0xFFFFFF00u;
  auto taken = [&](int k) {
    for (int j = 0; j < node_count(); ++j) {
      // Only the last octet is compared: a node ending in .20 keeps host 20 out of the sweep even
      // if that node is on another subnet.
      if ((rec_.address_at(nwd::node_address + 8 * static_cast<std::size_t>(j)) & 0xFF) == static_cast<std::uint32_t>(k))
        return true;
    }
    return vyq_on_net() && (rec_.address_at(nwd::vyq_address) & 0xFF) == static_cast<std::uint32_t>(k);
  };
  long rc = 0;
  for (int k = 2; k <= 253; ++k) {
    if (taken(k)) continue;
    rc = find_.send_to({base | static_cast<std::uint32_t>(k), port_at(rec_, nwd::node_port)}, data,
                       static_cast<std::size_t>(n));
  }
  return rc == n ? std::int16_t{0} : std::int16_t{2};
}

// The lock is taken for each send and released during the waits, so the tick is not held up for
// kNodeResetWait per node. Call it without holding the lock, since a std::mutex cannot be taken
// twice by one thread. Broadcast 1 overrides the node number.
std::int16_t NodeNet::resetnode(std::mutex& lock, int node, int broadcast) {
  static constexpr std::uint8_t kReset[2] = {70, 0};
  // The endpoint is passed by reference so that it is read under the lock, where a new
  // configuration cannot change it halfway.
  auto send = [&](net::UdpSocket& sock, const net::Ipv4Endpoint& ep) {
    std::lock_guard<std::mutex> hold(lock);
    if (sock.is_open()) (void)sock.send_to(ep, kReset, sizeof kReset);
  };
  if (broadcast == 1) {
    send(broadcast_, broadcast_ep_);
    return 0;
  }
  if (node == kVyqNode) {
    send(find_, vyq_reset_ep_);
    return 0;
  }
  int count = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    count = node_count();
  }
  // A number outside 0 to kNodes - 1 means all configured nodes. Node 2 gives the range 2 to 3 and
  // so one reset, while -1 gives 0 to `count`.
  const int first = node >= 0 && node < kNodes ? node : 0;
  const int last = node >= 0 && node < kNodes ? node + 1 : count;
  for (int k = first; k < last; ++k) {
    send(find_, reset_ep_[static_cast<std::size_t>(k)]);
    clock_.sleep_ticks(kNodeResetWait);
  }
  return 0;
}

// Hands one raw datagram to the caller, or returns 75 when there is none. It reads the same socket
// as remote_chk, so a datagram taken here never updates the node states.
std::int16_t NodeNet::sockin(int capacity, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!open_ || capacity <= 0) return 75;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min(capacity, 8000)));
  std::size_t got = 0;
  net::Ipv4Endpoint from;
  // The deadline is the present moment, so only a datagram that has already arrived is taken. An
  // empty one counts as none.
  if (recv_.receive_from(buf.data(), buf.size(), got, from, clock_, clock_.now()) != net::IoStatus::Ok || got == 0) {
    return 75;
  }
  buf.resize(got);
  // This only logs; the datagram still goes to the caller. The whole first word must be 81, so a
  // ping with a node number or a count in its upper bits is not logged.
  if (got >= 8 && load_u32le(buf.data()) == 81) {
    root::logmsg("User NWDSockin ping %d  %d:%d:%d:%d\n", 81, buf[4], buf[5], buf[6], buf[7]);
  }
  out = std::move(buf);
  return 0;
}

void NodeNet::set_user_packet(const std::uint8_t* p, int n) {
  // Cleared first, so a shorter packet leaves zeros behind it and not the tail of the one before.
  // A longer packet is cut to the buffer.
  user_.fill(0);
  if (p && n > 0) std::memcpy(user_.data(), p, std::min<std::size_t>(static_cast<std::size_t>(n), user_.size()));
}

// --- Tick thread --------------------------------------------------------

void NodeNet::tick_start() {
  // Ages every node by one tick, so it has to run once a tick: the silence, stop and failure
  // limits are all counted in these calls.
  ++tick_count_;
  if (rec_.i16(nwd::timing_test) != 0 || rec_.i16(nwd::ping_collect_a) != 0 || rec_.i16(nwd::ping_collect_b) != 0) {
    rec_.set_i16(nwd::test_ticks, static_cast<std::int16_t>(rec_.i16(nwd::test_ticks) + 1));
  }
  for (NodeState& n : node_) {
    ++n.ticks_since_reply;
    // A stopping node is left to run down its stop_ticks and then needs recalibration. Each
    // further reply with buffer value 16 loads the count again, so the time runs from the last
    // such reply.
    if (n.stopping) {
      if (n.stop_ticks > 0) --n.stop_ticks;
      if (n.stop_ticks <= 0) {
        n.stopping = false;
        n.needs_recal = true;
      }
    } else if (n.ticks_since_reply >= kNodeRecalibrateSilence) {
      n.needs_recal = true;
    }
    n.has_data = false;
  }
  // The failure check looks at a whole period at once: a node fails if it carries axes and sent no
  // counted reply since the last check. A few lost packets therefore do not raise the fault, and a
  // node without axes cannot fail.
  if (tick_count_ % kNodeFailurePeriod == 0 && rec_.i16(nwd::failure_check) != 0) {
    std::array<int, kNodes + 1> axes{};
    const root::AxisTables& t = s_.axes;
    for (int a = 0; a < t.naxes; ++a) {
      if (const int n = node_of_board(t.axis[static_cast<std::size_t>(a)].board)) ++axes[static_cast<std::size_t>(n)];
    }
    for (int n = 1; n <= kNodes; ++n) {
      // node_tick reads this count to decide whether a node matters to the run, so it is 0 until
      // the first check has been made.
      rec_.set_i16(nwd::axes_on_node + 2 * static_cast<std::size_t>(n - 1),
                   static_cast<std::int16_t>(axes[static_cast<std::size_t>(n)]));
    }
    if (vyq_on_net()) {
      rec_.set_i16(nwd::vyq_expected, 1);
      if (vyq_replies_ == 0) rec_.set_i16(nwd::vyq_failed, 1);
    }
    net_failed_ = false;
    for (int n = 1; n <= kNodes; ++n) {
      NodeState& st = node_[static_cast<std::size_t>(n - 1)];
      const bool failed = axes[static_cast<std::size_t>(n)] > 0 && st.replies == 0;
      rec_.set_i16(nwd::node_failed + 2 * static_cast<std::size_t>(n - 1), failed ? 1 : 0);
      if (failed) net_failed_ = true;
      st.replies = 0;
    }
    vyq_replies_ = 0;
    if (net_failed_) s_.link_fault = 73;
    else if (s_.link_fault == 73) s_.link_fault = 0;
  }
  sync_packets_ = 0;
}

void NodeNet::clear_checks() {
  for (NodeState& n : node_) n.replies = 0;
  std::memset(rec_.b.data() + nwd::node_failed, 0, 16);
  // The fault is withdrawn only if the last failure check found a failed node. A 73 standing while
  // net_failed_ is false is left alone.
  if (net_failed_ && s_.link_fault == 73) s_.link_fault = 0;
  net_failed_ = false;
  vyq_replies_ = 0;
}

void NodeNet::board_has_data(int board) {
  if (const int n = node_of_board(board)) node_[static_cast<std::size_t>(n - 1)].has_data = true;
}

void NodeNet::camera_board(int board) {
  // The number is used directly as a node number, not looked up in the board map as board_has_data
  // does.
  if (valid_node(board)) node_[static_cast<std::size_t>(board - 1)].has_data = true;
}

// Reading clears the mark, so several slippage replies before a call are reported once.
bool NodeNet::take_slippage(int n) {
  if (!valid_node(n)) return false;
  NodeState& st = node_[static_cast<std::size_t>(n - 1)];
  const bool was = st.slippage;
  st.slippage = false;
  return was;
}

// Reads the packet header as code in bits 0-7, board in 8-13 and port in 14-15, and sends the
// packet on in the form its code calls for. Codes not listed are dropped without a message.
void NodeNet::translate(const std::uint8_t* bytes, int length) {
  if (length < 4) return;
  std::array<std::uint8_t, 24> p{};
  // The working copy is always 24 bytes: a shorter packet is filled with zeros and a longer one
  // cut. Codes that must keep their full length use `bytes` itself.
  std::memcpy(p.data(), bytes, std::min<std::size_t>(static_cast<std::size_t>(length), p.size()));
  std::uint32_t w0 = load_u32le(p.data());
  const int code = static_cast<int>(w0 & 0xFF);
  const int addr = static_cast<int>((w0 >> 8) & 0x3F);
  const std::uint32_t port = (w0 >> 14) & 3u;
  auto board_packet = [&]() {
    const int node = node_of_board(addr);
    if (node == 0) return;  // a board without a node is not sent
    // Puts the node in place of the board and the node's own channel in the upper half. Code 0x02
    // for board 3, port 1 is 0x4302; with board 3 on node 1 at offset 4 it becomes 0x00050102.
    w0 = (w0 & 0xFFu) | (static_cast<std::uint32_t>(node) << 8) |
         ((static_cast<std::uint32_t>(board_offset_[static_cast<std::size_t>(addr)]) + port) << 16);
    store_u32le(p.data(), w0);
    send_to_node(node - 1, p.data(), 24);
  };
  switch (code) {
    case 0x02: case 0x04: case 0x05: case 0x06: case 0x18: case 0x20:
      // Address 0 has no entry in the board map, so without a VYQ on the network the packet ends
      // in board_packet and is dropped.
      if (addr == 0 && vyq_on_net()) {
        w0 = (w0 & 0xFFFFu) | (port << 16);
        store_u32le(p.data(), w0);
        send_to_node(kVyqNode, p.data(), 24);
      } else {
        board_packet();
      }
      return;
    case 0x08: case 0x09: case 0x0A: case 0x0B:
      board_packet();
      return;
    case 0x03:
      break;
    // In these codes the address is already a node number, with 0 for the VYQ, so the packet goes
    // out unchanged and at its full length.
    case 0x32: case 0x34: case 0x35: case 0x36: case 0x37: case 0x38: case 0x39: case 0x3A:
    case 0x41: case 0x42: case 0x43: case 0x4B: case 0x4C: case 0x4D: case 0x53: case 0x54: case 0x5C:
    case 0x6F: case 0x70: case 0x71: case 0x74: case 0x77: case 0x79: case 0x7A: case 0x84:
      send_to_node(addr == 0 ? kVyqNode : addr - 1, bytes, static_cast<std::size_t>(length));
      return;
    case 0x33: {
      std::vector<std::uint8_t> q(bytes, bytes + length);
      const int node = node_of_board(addr);
      if (node == 0) {
        root::logmsg("Nwdsockout for -1? \n");
        return;
      }
      // Only the six address bits change; the port in the top two bits stays. For board 3, port 1
      // on node 1, the byte 0x43 becomes 0x41.
      q[1] = static_cast<std::uint8_t>((q[1] & 0xC0) | node);
      send_to_node(node - 1, q.data(), q.size());
      return;
    }
    default:
      return;
  }
  // Code 3: the ping, the timing test, or the tick packet.
  if (rec_.i16(nwd::ping_request) != 0) {
    std::array<std::uint8_t, 24> ping = p;
    store_u32le(ping.data() + 4, 180);
    for (int i = 0; i < node_count(); ++i) {
      store_u32le(ping.data(), 0x51u | (static_cast<std::uint32_t>(i + 1) << 8) | (static_cast<std::uint32_t>(ping_word_) << 16));
      root::logmsg("R: Send a Ping to board %d\n", i + 1);
      send_to_node(i, ping.data(), ping.size());
    }
    if (vyq_on_net()) {
      store_u32le(ping.data(), 0x51u | (static_cast<std::uint32_t>(ping_word_) << 16));
      root::logmsg("R: Send a Ping to VYQ\n");
      send_to_node(kVyqNode, ping.data(), ping.size());
    }
    // One request sends one round of pings. The packet that triggered it is used up: no tick
    // packet goes out for this call.
    rec_.set_i16(nwd::ping_request, 0);
    return;
  }
  if (rec_.i16(nwd::timing_test) != 0) {
    // tick_start advances test_ticks, so the test ends by itself after 1000 ticks even if no node
    // answers.
    if (rec_.i16(nwd::test_ticks) > 1000) {
      rec_.set_i16(nwd::timing_test, 0);
      rec_.set_i16(nwd::test_ticks, 0);
      return;
    }
    if (!valid_node(addr)) return;
    const std::size_t off = nwd::test_sent + 2 * static_cast<std::size_t>(addr - 1);
    // Counted before the test_node filter below, so the number also rises for nodes that are left
    // out of the test.
    const auto sent = static_cast<std::uint16_t>(rec_.i16(off) + 1);
    rec_.set_i16(off, static_cast<std::int16_t>(sent));
    ping_word_ = sent;
    const int only = rec_.i16(nwd::test_node);
    if (only != 0 && only != addr) return;
    store_u32le(p.data(), 0x52u | (static_cast<std::uint32_t>(addr) << 8) | (static_cast<std::uint32_t>(sent) << 16));
    send_to_node(addr - 1, p.data(), p.size());
    return;
  }
  // A restart waits for the sockets. A sequence of 1 with the resend counts at 0 makes the nodes
  // and the VYQ be sent to at first even if no demand changes.
  if (restart_) {
    if (!open_) return;
    for (NodeState& n : node_) {
      n.seq = 1;
      n.unchanged = 0;
    }
    vyq_seq_ = 1;
    vyq_sent_ = 0;
    restart_ = false;
  }
  // For code 3 the address is a node number and not a board, with 0 for the VYQ.
  if (addr == 0) vyq_tick();
  else if (valid_node(addr)) node_tick(addr);
}

// The count is shared by all callers: the first call that sees move word 136 change loads it, and
// each later call takes one off while no trigger test is on. Calling it is therefore not free of
// effect.
bool NodeNet::resend_forced() {
  bool forced = false;
  if (root::command_state().trigger_test_mask != 0) {
    resend_ = kNodeResendTicks;
    forced = true;
  } else if (resend_ > 0) {
    --resend_;
    forced = true;
  }
  const std::int32_t v136 = s_.rec.move.i32(136);
  if (v136 != last_136_) {
    last_136_ = v136;
    resend_ = kNodeResendTicks;
    forced = true;
  }
  return forced;
}

// True when an axis with limit_stop set sits on one of the node's boards; node_tick stops a run
// for a lost node only in that case.
bool NodeNet::flagged_axis_on(int n) const {
  const root::AxisTables& t = s_.axes;
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    if (r.limit_stop != 0 && node_of_board(r.board) == n) return true;
  }
  return false;
}

// net_stop_ keeps the request to one per run, as node_tick would otherwise repeat it every tick.
// node_tick clears it once the controller is idle.
void NodeNet::nd_stopmove() {
  const int st = run_state();
  if (root::is_idle_state(st) || net_stop_) return;
  root::logmsg("X: nd_stopmove stopping move\n");
  net_stop_ = true;
  if (stop_move) stop_move();
}

// First decides whether the node's condition must stop the run, then whether it gets a packet this
// tick. The order of the `go` tests matters: a node that is stopping or needs recalibration
// cancels every reason to send, and switched-off recalibration in turn overrides that.
void NodeNet::node_tick(int n) {
  NodeState& st = node_[static_cast<std::size_t>(n - 1)];
  const int rs = run_state();
  const bool idle = root::is_idle_state(rs);
  const bool auto_recal = rec_.i16(nwd::auto_recal) != 0;
  if (idle) net_stop_ = false;
  // Nodes that carry no axes, or are already marked failed, do not stop the run here.
  if (!idle && !auto_recal && (st.stopping || st.needs_recal) &&
      rec_.i16(nwd::axes_on_node + 2 * static_cast<std::size_t>(n - 1)) > 0 &&
      rec_.i16(nwd::node_failed + 2 * static_cast<std::size_t>(n - 1)) <= 0 && !net_stop_) {
    if (st.stopping) root::logmsg("W: Stopping Move...\nAutorecalibrate is off and node %d is stopping\n", n - 1);
    else root::logmsg("W: Stopping Move...\nAutorecalibrate is off and node %d needs recalibration\n", n - 1);
    nd_stopmove();
  }
  // A node that has stopped answering stops a run that moves its flagged
  // axes, whatever the recalibration setting (with it on, a moving run
  // still sends every tick, so silence is a dead link, not a resting node).
  if (!idle && (!auto_recal || rs > root::rs::R_RRDY) && st.ticks_since_reply >= kNodeLostTicks && flagged_axis_on(n)) {
    // Set ahead of the net_stop_ test, so a run already being stopped through nd_stopmove still
    // gets reason 7.
    s_.run.stop_reason = 7;
    if (!net_stop_) {
      root::logmsg("W: Stopping Move...\nAutorecalibrate is off and netwok communications to node %d has been lost\n",
                   n - 1);
      nd_stopmove();
    }
  }
  const int e = first_channel(n);
  const int c = 4 * boards_on(n);
  int changed = 0;
  for (int k = e; k < e + c; ++k) changed += chan(k).demand != chan(k).handed;
  // At rest a node is sent to only while something is new. A changed demand goes out once and then
  // kNodeResendTicks more times, as `unchanged` climbs from 0, so a few lost packets do no harm;
  // after that seq drops to 0 and the node is left alone.
  bool go = changed > 0 || (st.seq > 0 && st.unchanged < kNodeResendTicks) || rs > root::rs::R_RRDY ||
            (rec_.i32(nwd::send_running) != 0 && !idle) || rec_.b[nwd::always_send] != 0 ||
            (sync_state != 0 && !idle);
  // Called even when `go` is already true, because the call also runs down the shared resend
  // count. Folding it into the condition above would skip that.
  if (resend_forced()) go = true;
  if (st.stopping || st.needs_recal) {
    if (st.stop_ticks > kNodeStopTicks) {
      root::logmsg(st.stopping ? "NODE_STOPPING: Node_stopticks value of %d for board %d is corrupt\n"
                               : "NEED_RECALIBRATE: Node_stopticks value of %d for board %d is corrupt\n",
                   st.stop_ticks, n);
      st.stop_ticks = kNodeStopTicks;
    }
    go = false;
  }
  if (!auto_recal) go = true;
  if (go) {
    st.unchanged = changed > 0 ? 0 : st.unchanged + 1;
    st.seq = next_seq(st.seq);
    std::array<std::uint8_t, kNodeTickSize> pkt{};
    store_u32le(pkt.data(), 3u | (static_cast<std::uint32_t>(n) << 8) | (static_cast<std::uint32_t>(st.seq) << 16));
    // The bound stops at byte 52, where the trigger masks begin: twelve demands, the channels of
    // three boards, fill bytes 4 to 51.
    for (int k = 0; k < c && 4 + 4 * k + 4 <= 52; ++k) store_i32le(pkt.data() + 4 + 4 * k, chan(e + k).demand);
    // Any stored head number: only 0..kNodes-1 names a node.
    const int head = s_.rec.rig.i32(rig::kMasterHead);
    // The stored head counts from 0 and nodes from 1. A head that is out of range gives 0, which
    // matches no node.
    const int master = head >= 0 && head < kNodes ? head + 1 : 0;
    const bool masks = rec_.i32(nwd::trigger_all) != 0 || n == master ||
                       (s_.rec.move.i32(160) == 1 && s_.rec.rig.model() == 9 && master >= 1 && master <= kNodes &&
                        carries_targets_[static_cast<std::size_t>(master)] && carries_targets_[static_cast<std::size_t>(n)]);
    if (masks && trigger_words) {
      // Four masks, for trigger bits 10 to 13, fill bytes 52 to 59. For a node that is not given
      // masks these bytes stay zero.
      for (int b = 0; b < 4; ++b) store_u16le(pkt.data() + 52 + 2 * b, nodetriggermask(*trigger_words, 10 + b));
    }
    pkt[60] = s_.rec.move.i32(136) != 0 ? 2 : 0;
    pkt[61] = static_cast<std::uint8_t>(rs & 0xFF);
    send_to_node(n - 1, pkt.data(), pkt.size());
  } else {
    // Marks the node as resting: the resend test on seq fails from now on, and the next packet is
    // numbered 1.
    st.seq = 0;
  }
  // Demands count as handed whether or not a packet went out, so `changed` means a change since
  // the last tick and not since the last packet.
  for (int k = e; k < e + c; ++k) chan(k).handed = chan(k).demand;
}

void NodeNet::vyq_tick() {
  const int rs = run_state();
  const bool idle = root::is_idle_state(rs);
  // vyq_sent_ is set to 0 by the restart in translate and not by a change, so this first condition
  // covers the packets after a restart. Later ones need a run, a flag or a forced resend.
  bool go = (vyq_seq_ > 0 && vyq_sent_ < kNodeResendTicks) || rs > root::rs::R_RRDY || rec_.b[nwd::always_send] != 0 ||
            (sync_state != 0 && !idle);
  if (resend_forced()) go = true;
  if (!go) {
    vyq_seq_ = 0;
    return;
  }
  ++vyq_sent_;
  vyq_seq_ = next_seq(vyq_seq_);
  std::array<std::uint8_t, kNodeTickSize> pkt{};
  store_u32le(pkt.data(), 3u | (static_cast<std::uint32_t>(vyq_seq_) << 16));
  if (trigger_words) {
    // The receiver finds each mask by its place, so this order is part of the packet: bit 10 lies
    // at byte 4, bit 1 at byte 14 and bit 6 at byte 24.
    static constexpr int kBits[11] = {10, 11, 12, 13, 14, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 11; ++i) store_u16le(pkt.data() + 4 + 2 * i, nodetriggermask(*trigger_words, kBits[i]));
  }
  pkt[61] = static_cast<std::uint8_t>(rs & 0xFF);
  send_to_node(kVyqNode, pkt.data(), pkt.size());
}

// Matches on the address alone, not the port. Nodes are searched before the VYQ, and 0 means that
// the sender is not configured.
int NodeNet::sender_node(std::uint32_t addr) const {
  for (int n = 0; n < node_count(); ++n) {
    if (node_ep_[static_cast<std::size_t>(n)].addr == addr) return n + 1;
  }
  if (vyq_on_net() && vyq_ep_.addr == addr) return kVyqNode;
  return 0;
}

// Takes at most one datagram that has already arrived and never waits, so it can be used inside a
// tick.
bool NodeNet::remote_chk() {
  if (!open_) return false;
  std::array<std::uint8_t, kNodeReplyMax> d{};
  std::size_t got = 0;
  net::Ipv4Endpoint from;
  if (recv_.receive_from(d.data(), d.size(), got, from, clock_, clock_.now()) != net::IoStatus::Ok) return false;
  return take_datagram(from.addr, d.data(), got);
}

bool NodeNet::take_datagram(std::uint32_t from_addr, const std::uint8_t* bytes, std::size_t size) {
  // Whatever did not come reads as zeros; nothing past it is ever taken.
  std::array<std::uint8_t, kNodeReplyMax> d{};
  const std::size_t got = std::min(size, d.size());
  if (got > 0) std::memcpy(d.data(), bytes, got);
  net::Ipv4Endpoint from{from_addr, 0};
  if (got < 4) return false;
  const std::uint32_t w0 = load_u32le(d.data());
  const int code = static_cast<int>(w0 & 0xFF);
  const int n = static_cast<int>((w0 >> 8) & 0x3F);
  // Only a configured node speaks for itself (the rig I/O board for address 0).
  const int sender = sender_node(from.addr);
  // The node number in the header must agree with the address the datagram came from. Node 2
  // sending a header for node 3 is counted as foreign and changes nothing.
  const bool own = (n == 0 && sender == kVyqNode) || (valid_node(n) && n <= node_count() && sender == n);
  if (!own) {
    ++dropped_foreign;
    return false;
  }
  switch (code) {
    case 3:
      if (n == 0) read_vyq_reply(d.data(), got);
      else read_tick_reply(n, d.data(), got);
      return false;
    case 0x52:
      if (valid_node(n)) timing_reply(n, d.data(), got);
      return false;
    case 0x5A: {
      if (!valid_node(n) || got < 24) return false;
      // status_ is kept by column, with one entry per node in each. Node 3 (i = 2) fills bytes 4,
      // 20, 40, 72, 104, 132 and 148.
      const auto i = static_cast<std::size_t>(n - 1);
      const std::uint32_t w1 = load_u32le(d.data() + 4);
      const std::uint32_t w5 = load_u32le(d.data() + 20);
      store_u16le(status_.data() + 2 * i, static_cast<std::uint16_t>(w1));
      store_u16le(status_.data() + 16 + 2 * i, static_cast<std::uint16_t>(w1 >> 16));
      std::memcpy(status_.data() + 32 + 4 * i, d.data() + 8, 4);
      std::memcpy(status_.data() + 64 + 4 * i, d.data() + 12, 4);
      std::memcpy(status_.data() + 96 + 4 * i, d.data() + 16, 4);
      store_u16le(status_.data() + 128 + 2 * i, static_cast<std::uint16_t>(w5));
      store_u16le(status_.data() + 144 + 2 * i, static_cast<std::uint16_t>(w5 >> 16));
      if ((w0 >> 16) != 0 && rec_.b[nwd::dropout_log] != 0) {
        // The drop-out's length comes as seconds in the top byte and ticks in the byte below, at
        // 50 ticks a second: 2 and 10 are logged as 110 ticks. 60 seconds is reported as more than
        // a minute.
        const int secs = static_cast<int>(w0 >> 24);
        if (secs == 60) {
          root::logmsg("ND: Network drop-out to board %d for more than a minute after %d:%02d\n", n,
                       static_cast<int>(w5 & 0xFFFF), static_cast<int>(w5 >> 16));
        } else {
          root::logmsg("ND: Network drop-out to board %d for %d ticks after %d:%02d\n", n,
                       secs * 50 + static_cast<int>((w0 >> 16) & 0xFF), static_cast<int>(w5 & 0xFFFF),
                       static_cast<int>(w5 >> 16));
        }
      }
      return false;
    }
    case 0x5B: {
      if (got < 8) return false;
      const std::int32_t frame = load_i32le(d.data() + 4);
      const int obact = static_cast<int>((w0 >> 16) & 0xFF);
      rec_.set_i32(nwd::last_frame, frame);
      rec_.set_i16(nwd::frame_mark_a, 1);
      rec_.set_i32(nwd::last_obact, obact);
      root::logmsg("ND: RemoteChk frame %d obact %d  seq %d\n", frame, obact, static_cast<int>(w0 >> 16));
      if (valid_node(n)) {
        NodeState& st = node_[static_cast<std::size_t>(n - 1)];
        // Recalibration is asked for only when the value rises past 40, not for as long as it
        // stays there. The values 41, 45, 38, 42 ask twice, at 41 and at 42.
        if (obact > 40 && !st.obact_latch) st.needs_recal = true;
        st.obact_latch = obact > 40;
      }
      rec_.b[nwd::stream_mode] = static_cast<std::uint8_t>(w0 >> 24);
      rec_.set_i16(nwd::frame_mark_b, 1);
      return false;
    }
    case 0x50:
    case 0x51:
      ping_answer(n, d.data(), got);
      return false;
    default:
      return false;
  }
}

// Takes the positions, states and tail of a node's tick reply, each only if the reply is long
// enough to hold it. Any reply of this kind ends the node's silence, but only one with 80 in byte
// 2 counts for the failure check.
void NodeNet::read_tick_reply(int n, const std::uint8_t* d, std::size_t len) {
  NodeState& st = node_[static_cast<std::size_t>(n - 1)];
  st.ticks_since_reply = 0;
  if (d[2] == 80) ++st.replies;
  const bool restart = d[3] == 2;
  const int e = first_channel(n);
  const int c = 4 * boards_on(n);
  for (int k = 0; k < c; ++k) {
    const std::size_t at = 4 + 4 * static_cast<std::size_t>(k);
    if (at + 4 > len) break;  // read only as far as it came
    NodeChannel& ch = chan(e + k);
    ch.raw = load_i32le(d + at);
    if (restart) {
      // On a restart the reader jumps to the writer, which empties the ring. The new position goes
      // to `raw` alone, and nodeposition fills its buffer afresh.
      ch.ri = ch.wi;
    } else {
      // The index moves before the store, so wi always points at the newest position.
      ch.wi = (ch.wi + 1) % kSmoothingRing;
      if (!ch.filled) {
        // The first position fills the ring: nothing older is ever read as a place.
        ch.ring.fill(ch.raw);
        ch.filled = true;
      }
      ch.ring[static_cast<std::size_t>(ch.wi)] = ch.raw;
    }
    const std::size_t b = static_cast<std::size_t>(k / 4);
    const int j = k % 4;
    if (52 + 4 * b + 4 <= len) {
      // One word serves four channels. Channel j takes bit j, the three bits from 3j + 4 and the
      // four bits from 16 + 4j; for j = 2 these are bit 2, bits 10-12 and bits 24-27.
      const std::uint32_t sw = load_u32le(d + 52 + 4 * b);
      ch.state = static_cast<std::uint8_t>(((sw >> j) & 1u) | (((sw >> (3 * j + 4)) & 7u) << 1));
      ch.trip = static_cast<std::uint8_t>((sw >> (16 + 4 * j)) & 0xFu);
    }
    if (64 + 4 * b + static_cast<std::size_t>(j) < len) ch.status = d[64 + 4 * b + static_cast<std::size_t>(j)];
  }
  if (len < 80) return;
  const int buffer = load_u16le(d + 76);
  const int status = d[78];
  const int move = d[79];
  // Loads the countdown that tick_start runs. node_tick sends nothing to the node meanwhile,
  // unless automatic recalibration is off.
  if (buffer == 16) {
    st.stopping = true;
    st.stop_ticks = kNodeStopTicks;
  } else if (buffer == 14) {
    st.slippage = true;
  }
  log_state(n, buffer, status, move, d);
}

// Mode 1 logs a short line on a change, mode 2 a short line for every reply, and mode 3 a worded
// line on a change; other values log nothing.
void NodeNet::log_state(int n, int buffer, int status, int move, const std::uint8_t* d) {
  NodeState& st = node_[static_cast<std::size_t>(n - 1)];
  const int mode = rec_.i32(nwd::log_mode + 4 * static_cast<std::size_t>(n - 1));
  const bool differs = move != st.last_move || status != st.last_status || buffer != st.last_buffer;
  if ((mode == 1 && differs) || mode == 2) {
    root::logmsg("%d %d:%02d:%02d:%02d %c%d%2d\r\n", n, d[83], d[82], d[81], d[80], buffer_char(buffer, mode == 2), move,
                 status);
  } else if (mode == 3 && differs) {
    root::logmsg("%d %d:%02d:%02d:%02d %s %s %2d\r\n", n, d[83], d[82], d[81], d[80], buffer_text(buffer),
                 move_text(move), status);
  }
  // Stored in every mode, so that switching logging on compares with the last reply and not with
  // old values.
  st.last_move = move;
  st.last_status = status;
  st.last_buffer = buffer;
}

void NodeNet::read_vyq_reply(const std::uint8_t* d, std::size_t len) {
  if (d[2] == 80) ++vyq_replies_;
  // Keeps bits 2 and 3 of the word as a number from 0 to 3: 0x000C gives 3.
  if (len >= 22) trigger_inputs_ = static_cast<std::uint16_t>((load_u16le(d + 20) >> 2) & 3u);
  if (len >= 28) timecode_word_ = load_u32le(d + 24);
  ++sync_packets_;
  const int b0 = rec_.i16(nwd::first_board);
  // The VYQ brings positions only for the one or two boards ahead of node 1. With first_board 1
  // they are channels 0 to 3, and rebuild_map starts node 1 at channel 4.
  if (b0 != 1 && b0 != 2) return;
  const bool restart = d[3] == 2;
  for (int k = 0; k < 4 * b0; ++k) {
    const std::size_t at = 28 + 4 * static_cast<std::size_t>(k);
    if (at + 4 > len) break;
    NodeChannel& ch = chan(k);
    ch.raw = load_i32le(d + at);
    if (restart) {
      ch.ri = ch.wi;
    } else {
      ch.wi = (ch.wi + 1) % kSmoothingRing;
      if (!ch.filled) {
        ch.ring.fill(ch.raw);
        ch.filled = true;
      }
      ch.ring[static_cast<std::size_t>(ch.wi)] = ch.raw;
    }
  }
}

void NodeNet::timing_reply(int n, const std::uint8_t* d, std::size_t len) {
  if (len < 8) return;
  const int seq = static_cast<int>(load_u32le(d) >> 16);
  // A count past 1000 ends the test from the reply side too.
  if (seq > 1000) {
    rec_.set_i16(nwd::timing_test, 0);
    rec_.set_i16(nwd::test_ticks, 0);
    return;
  }
  const std::size_t off = nwd::test_replies + 2 * static_cast<std::size_t>(n);
  const auto count = static_cast<std::int16_t>(rec_.i16(off) + 1);
  rec_.set_i16(off, count);
  // A node's counter may read anything: the difference is taken wide.
  const std::int64_t delta = static_cast<std::int64_t>(load_i32le(d + 4)) - 12;
  int cls = 0;
  // The first reply has no earlier one to be measured from, so it counts as exact whatever its
  // value.
  if (count == 1) cls = 4;
  else if (delta == 0) cls = 4;
  else if (delta == 1) cls = 5;
  else if (delta >= 2 && delta <= 3) cls = 6;
  else if (delta >= 4 && delta <= 7) cls = 7;
  else if (delta == -1) cls = 3;
  else if (delta >= -3 && delta <= -2) cls = 2;
  else if (delta >= -7 && delta <= -4) cls = 1;
  // Each node has a row of eight 16-bit counters: class 6 of node 2 lies 16 + 12 = 28 bytes into
  // the table.
  const std::size_t at = nwd::delay_classes + 16 * static_cast<std::size_t>(n - 1) + 2 * static_cast<std::size_t>(cls);
  rec_.set_i16(at, static_cast<std::int16_t>(rec_.i16(at) + 1));
}

void NodeNet::ping_answer(int n, const std::uint8_t* d, std::size_t len) {
  if (rec_.i16(nwd::ping_collect_a) == 0 && rec_.i16(nwd::ping_collect_b) == 0) return;
  const int i = rec_.i16(nwd::ping_answers);
  // The record has room for eight answers. Further ones are ignored until ping_answers is set
  // back.
  if (i < 0 || i >= 8) return;
  std::array<std::uint8_t, 30> a{};  // read only as far as it came
  std::memcpy(a.data(), d, std::min(len, a.size()));
  const auto k = static_cast<std::size_t>(i);
  rec_.set_i16(306 + 2 * k, static_cast<std::int16_t>(n));
  std::memcpy(rec_.b.data() + 394 + 4 * k, a.data() + 4, 4);
  // Only a 0x50 answer carries these two fields; after a 0x51 answer their places keep what they
  // held.
  if ((load_u32le(a.data()) & 0xFF) == 0x50) {
    std::memcpy(rec_.b.data() + 426 + 4 * k, a.data() + 26, 4);
    std::memcpy(rec_.b.data() + 458 + 4 * k, a.data() + 22, 4);
  }
  std::memcpy(rec_.b.data() + 490 + 6 * k, a.data() + 8, 6);
  rec_.b[538 + k] = a[14];
  rec_.b[546 + k] = a[15];
  rec_.b[554 + k] = a[16];
  std::memcpy(rec_.b.data() + 562 + 2 * k, a.data() + 18, 2);
  rec_.b[578 + k] = a[17];
  // A byte of 15 means that the value is in the 16-bit word at byte 20; any other byte is the
  // value itself.
  rec_.set_i32(586 + 4 * k, a[15] == 15 ? load_u16le(a.data() + 20) : a[15]);
  root::logmsg("N: Ping index %d frm bd %d - %d:%d:%d:%d\n", i, n, a[4], a[5], a[6], a[7]);
  rec_.set_i16(nwd::ping_answers, static_cast<std::int16_t>(i + 1));
}

// Smooths uneven arrival by reading the ring mimbuf positions behind the newest one; with 0 it
// returns the latest raw position. Once started, each call moves the reader on by one, so call it
// once per channel and tick.
std::int32_t NodeNet::nodeposition(int channel) {
  NodeChannel& ch = chan(channel);
  const int m = std::clamp<int>(rec_.i16(nwd::mimbuf), 0, kSmoothingRing);
  if (m == 0) return ch.raw;
  // The remainder of a negative number is negative in C++, so the ring size is added and the
  // remainder taken again. With wi at 1 and ri two short of the ring's end, the distance is 3.
  const int d = ((ch.wi - ch.ri) % kSmoothingRing + kSmoothingRing) % kSmoothingRing;
  if (!ch.started) {
    // Until enough positions have queued, the newest is returned and the reader stays put. With
    // mimbuf 3, distances 1 and 2 wait, and 3 starts the delayed reading.
    if (d < m) return ch.ring[static_cast<std::size_t>(ch.wi)];
    ch.started = true;
  } else if (d == 0) {
    // The reader has caught up with the writer. It holds the last position and waits for the
    // buffer to fill again, since stepping on would read old entries.
    ch.started = false;
    return ch.ring[static_cast<std::size_t>(ch.ri)];
  }
  const std::int32_t v = ch.ring[static_cast<std::size_t>(ch.ri)];
  ch.ri = (ch.ri + 1) % kSmoothingRing;
  return v;
}

}  // namespace tavix::hw
