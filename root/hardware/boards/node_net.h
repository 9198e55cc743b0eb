#pragma once
// Network-direct boards: up to eight network nodes (each one to three axis
// boards of four channels) and, when it sits on the node network, the rig
// I/O board as node 31, driven over UDP without a board link. The board
// link hands every packet to `translate` and runs `remote_chk` for a reply;
// the per-tick exchange fills the node demand tables and takes the node
// positions back through `nodeposition`.
//
// The node configuration record (`nwd_dat`) comes from the host; the socket
// set and the host's datagram commands live here too.
//
// Threads: the tick thread's node traffic runs under the board link's
// mutex (ChanOut/ChanIn hold it); the host commands take the same mutex
// around every touch of the record, the tables and the sockets, never
// through a wait.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/nwd_record.h"
#include "platform/net/udp.h"
#include "platform/rtk/clock.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

inline constexpr int kNodes = 8;
inline constexpr int kVyqNode = 31;
inline constexpr int kNodeChannels = 64 * 4;  // board channels, as the board link numbers them
inline constexpr std::size_t kNwdRecordSize = tavix::nwd::kBytes;
inline constexpr std::size_t kNwdKept = 860;
inline constexpr std::size_t kNwdStatusSize = 160;
inline constexpr std::size_t kNodeReplyMax = 84;
inline constexpr std::size_t kNodeTickSize = 62;
inline constexpr int kNodeResendTicks = 25;
inline constexpr int kNodeStopTicks = 55;
inline constexpr int kNodeRecalibrateSilence = 155;
inline constexpr int kNodeLostTicks = 10;
inline constexpr int kNodeFailurePeriod = 200;
inline constexpr int kNodeKeepAlivePeriod = 50;
inline constexpr int kSmoothingRing = 8;
inline constexpr std::uint16_t kNodeResetWait = 25;  // kernel ticks after each unicast reset

// Offsets of the configuration record.
namespace nwd {
inline constexpr std::size_t node_port = 0;
inline constexpr std::size_t receive_port = 4;
inline constexpr std::size_t reset_port = 8;
inline constexpr std::size_t node_address = 16;  // 8 x 4 x int16
inline constexpr std::size_t reload_flags = 208;
inline constexpr std::size_t trigger_all = 224;
inline constexpr std::size_t boards_on_node = 228;  // 8 x int32, boards - 1
inline constexpr std::size_t node_count = 286;
inline constexpr std::size_t ping_request = 290;
inline constexpr std::size_t ping_collect_a = 292;
inline constexpr std::size_t ping_collect_b = 294;
inline constexpr std::size_t failure_check = 296;
inline constexpr std::size_t stream_mode = 298;
inline constexpr std::size_t keepalive_off = 299;
inline constexpr std::size_t last_frame = 300;
inline constexpr std::size_t ping_answers = 304;
inline constexpr std::size_t test_ticks = 322;
inline constexpr std::size_t axes_on_node = 324;
inline constexpr std::size_t node_failed = 340;
inline constexpr std::size_t test_node = 356;
inline constexpr std::size_t sockets_open = 358;
inline constexpr std::size_t test_sent = 360;
inline constexpr std::size_t test_replies = 374;  // node n at 374 + 2n
inline constexpr std::size_t timing_test = 392;
inline constexpr std::size_t last_obact = 618;
inline constexpr std::size_t frame_mark_a = 622;
inline constexpr std::size_t frame_mark_b = 624;
inline constexpr std::size_t log_mode = 626;
inline constexpr std::size_t adapter = 658;
inline constexpr std::size_t vyq_address = 662;
inline constexpr std::size_t vyq_on_net = 670;
inline constexpr std::size_t first_board = 671;
inline constexpr std::size_t vyq_expected = 673;
inline constexpr std::size_t vyq_failed = 675;
inline constexpr std::size_t net_base = 679;
inline constexpr std::size_t config_running = 687;
inline constexpr std::size_t mimbuf = 705;
inline constexpr std::size_t dropout_log = 715;
inline constexpr std::size_t delay_classes = 716;
inline constexpr std::size_t send_running = 844;
inline constexpr std::size_t always_send = 856;
inline constexpr std::size_t kept_byte = 860;
inline constexpr std::size_t auto_recal = 861;
}  // namespace nwd

// The controller's names for the fields the operator program also knows:
// one layout (common/nwd_record.h), two vocabularies.
static_assert(nwd::node_address == tavix::nwd::node_address && nwd::reload_flags == tavix::nwd::readdress_request &&
              nwd::trigger_all == tavix::nwd::trigger_all && nwd::boards_on_node == tavix::nwd::boards &&
              nwd::node_count == tavix::nwd::node_count && nwd::ping_request == tavix::nwd::find_ping_request &&
              nwd::ping_collect_a == tavix::nwd::find_listen && nwd::ping_collect_b == tavix::nwd::find_all &&
              nwd::failure_check == tavix::nwd::heartbeat && nwd::keepalive_off == tavix::nwd::loading &&
              nwd::ping_answers == tavix::nwd::find_counter && nwd::test_ticks == tavix::nwd::find_progress &&
              nwd::axes_on_node == tavix::nwd::node_required && nwd::node_failed == tavix::nwd::node_link_lost &&
              nwd::test_node == tavix::nwd::target && nwd::sockets_open == tavix::nwd::sockets_open &&
              nwd::vyq_address == tavix::nwd::vyq_address && nwd::first_board == tavix::nwd::board_base &&
              nwd::mimbuf == tavix::nwd::mimic_buffer && nwd::delay_classes == tavix::nwd::quality_counters &&
              nwd::auto_recal == tavix::nwd::auto_recalibrate);

// The configuration record, little-endian fields at byte offsets.
struct NwdRecord {
  std::array<std::uint8_t, kNwdRecordSize> b{};
  std::int16_t i16(std::size_t off) const;
  std::int32_t i32(std::size_t off) const;
  void set_i16(std::size_t off, std::int16_t v);
  void set_i32(std::size_t off, std::int32_t v);
  // Node n's (0..7) address, or the rig I/O board's, host order.
  std::uint32_t address_at(std::size_t off) const;
};

struct NodeState {
  int ticks_since_reply = 0;
  bool stopping = false;
  int stop_ticks = 0;
  bool needs_recal = false;
  bool has_data = false;
  int seq = 0;
  int unchanged = 0;
  int replies = 0;
  int last_move = 0;
  int last_status = 0;
  int last_buffer = 0;
  bool obact_latch = false;
  bool slippage = false;
};

// Per-channel tables of the nodes.
struct NodeChannel {
  std::int32_t demand = 0;
  std::int32_t handed = 0;  // value last handed to the node
  std::int32_t raw = 0;
  std::uint8_t state = 0;
  std::uint8_t trip = 0;
  std::uint8_t status = 0;
  std::array<std::int32_t, kSmoothingRing> ring{};
  int wi = 0;
  int ri = 0;
  bool started = false;
  bool filled = false;  // the ring has had a position
};

class NodeNet {
 public:
  NodeNet(root::CoreState& s, rtk::Clock& clock);

  // --- Host commands (host-link thread, the board link's lock held unless said).
  // CMD_NWD_CONFIG: the answered 863-byte record; status 10 when refused.
  std::int16_t setnwdconfig(int flags, const std::uint8_t* rec, int size, std::array<std::uint8_t, kNwdRecordSize>& out);
  std::int16_t open_sockets();
  void close_sockets();
  std::int16_t sockout(int node, const std::uint8_t* data, int n);
  std::int16_t sockbroadcast(const std::uint8_t* data, int n);
  std::int16_t sweep(const std::uint8_t* data, int n);
  // The reset datagram; waits 25 kernel ticks after each unicast reset.
  // Call without the lock: it takes it for each send.
  std::int16_t resetnode(std::mutex& lock, int node, int broadcast);
  // One datagram of at most `capacity` bytes; 75 when none.
  std::int16_t sockin(int capacity, std::vector<std::uint8_t>& out);
  std::array<std::uint8_t, kNwdStatusSize> status_block() const { return status_; }
  // The user packet for the tick thread's usersendpacket.
  void set_user_packet(const std::uint8_t* p, int n);
  const std::array<std::uint8_t, 80>& user_packet() const { return user_; }

  // --- Tick thread (the board link's lock held).
  // ChanOut's translator and ChanIn's node check.
  void translate(const std::uint8_t* bytes, int length);
  bool remote_chk();
  // One node datagram as the node check takes it, from `from_addr`.
  bool take_datagram(std::uint32_t from_addr, const std::uint8_t* bytes, std::size_t size);
  // The node bookkeeping at the start of a network-direct sendtick.
  void tick_start();
  // The demand of a board channel (0-based channel index).
  void set_demand(int channel, std::int32_t demand) { chan(channel).demand = demand; }
  // Marks the node of a board as having data this tick (boards 1..63).
  void board_has_data(int board);
  void camera_board(int board);
  // Node of a board (0 none) and its first channel.
  int node_of_board(int board) const;
  int node_count() const;
  bool vyq_on_net() const { return rec_.b[nwd::vyq_on_net] == 1; }
  bool node_has_data(int n) const { return valid_node(n) && node_[static_cast<std::size_t>(n - 1)].has_data; }
  bool keepalive_due() const { return rec_.b[nwd::keepalive_off] == 0 && tick_count_ % kNodeKeepAlivePeriod == 0; }
  // The actual position of a channel through the smoothing ring.
  std::int32_t nodeposition(int channel);
  const NodeChannel& channel(int c) const { return ch_[static_cast<std::size_t>(c)]; }
  const NodeState& node(int n) const { return node_[static_cast<std::size_t>(n - 1)]; }
  // Slippage: the node asks for its axes' demand history to follow it.
  bool take_slippage(int n);
  bool network_failed() const { return net_failed_; }
  // Clears the node check tables (the failed marks, the replies counted and
  // the network failure) at run preparation.
  void clear_checks();
  bool sockets_open() const { return open_; }
  std::uint16_t receive_port() const { return recv_.local_port(); }
  const NwdRecord& record() const { return rec_; }

  // What the tick supplies for the send rules.
  const std::array<std::uint16_t, 16>* trigger_words = nullptr;
  std::int16_t sync_state = 0;
  // The controlled stop of a run (the board set installs the planner's).
  void (*stop_move)() = nullptr;

  std::uint32_t dropped_foreign = 0;

 private:
  NodeChannel& chan(int c) { return ch_[static_cast<std::size_t>(c & (kNodeChannels - 1))]; }
  static bool valid_node(int n) { return n >= 1 && n <= kNodes; }
  int boards_on(int n) const;
  int first_channel(int n) const { return first_chan_[static_cast<std::size_t>(n)]; }
  void rebuild_map();
  void send_to_node(int node_index, const std::uint8_t* data, std::size_t n);  // 0..7, or 30 for node 31
  void node_tick(int n);
  void vyq_tick();
  void nd_stopmove();
  bool resend_forced();
  bool flagged_axis_on(int n) const;
  void read_tick_reply(int n, const std::uint8_t* d, std::size_t len);
  void read_vyq_reply(const std::uint8_t* d, std::size_t len);
  void log_state(int n, int buffer, int status, int move, const std::uint8_t* d);
  void timing_reply(int n, const std::uint8_t* d, std::size_t len);
  void ping_answer(int n, const std::uint8_t* d, std::size_t len);
  int sender_node(std::uint32_t addr) const;
  int run_state() const { return s_.run.r_runstate; }

  root::CoreState& s_;
  rtk::Clock& clock_;
  NwdRecord rec_;
  std::array<std::uint8_t, kNwdStatusSize> status_{};
  std::array<std::uint8_t, 80> user_{};
  std::array<NodeState, kNodes> node_{};
  std::array<NodeChannel, kNodeChannels> ch_{};
  // Board-to-node map: node and channel offset of each board; each node's
  // first channel and boards.
  std::array<int, 64> board_node_{};
  std::array<int, 64> board_offset_{};
  std::array<int, kNodes + 1> first_chan_{};
  std::array<bool, kNodes + 1> carries_targets_{};
  // Sockets.
  bool open_ = false;
  net::UdpSocket recv_;
  std::array<net::UdpSocket, kNodes> send_;
  std::array<net::Ipv4Endpoint, kNodes> node_ep_{};
  std::array<net::Ipv4Endpoint, kNodes> reset_ep_{};
  net::UdpSocket vyq_send_;
  net::Ipv4Endpoint vyq_ep_{};
  net::Ipv4Endpoint vyq_reset_ep_{};
  net::UdpSocket find_;
  net::UdpSocket broadcast_;
  net::Ipv4Endpoint broadcast_ep_{};
  // Send state.
  bool restart_ = true;
  int resend_ = 0;
  std::int32_t last_136_ = 0;
  bool net_stop_ = false;
  bool net_failed_ = false;
  int tick_count_ = 0;
  int vyq_seq_ = 0;
  int vyq_sent_ = 0;
  int vyq_replies_ = 0;
  int sync_packets_ = 0;
  std::uint16_t trigger_inputs_ = 0;
  std::uint32_t timecode_word_ = 0;
  std::uint16_t ping_word_ = 0;
};

// The network-direct nodes of this process (made once; the board set's
// link and exchange reach them when network-direct mode is on).
NodeNet& node_net();

}  // namespace tavix::hw
