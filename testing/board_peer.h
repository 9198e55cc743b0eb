#pragma once
// A test board peer: a UDP socket on a loopback address that answers 24-byte
// board packets the way the rig I/O board and its axis boards do. A board's
// positions follow the demands it is sent (and its position registers follow
// BC_SET_POSITION): each channel's motor stands where its count register
// says, less the register's offset, so setting the register moves nothing and
// a demand away from the count moves the motor. Its trip codes, disabled bits, status byte and link
// state are what the test sets. Tick replies carry the tick code (a reply
// with code 0 and link state 0 would be a stray tick-due answer); command
// replies carry code 0 ("done"); boot records are echoed. Trigger replies
// carry the hand-held box as the rig I/O board reports it: key banks active
// low (0xFF: nothing pressed), sticks at rest at 125, grip sticks at rest,
// until the test presses a key or deflects a stick. Every datagram it
// receives is kept, in order. Faults on cue: lose the next replies, answer
// the next tick as a stray.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/board_packet.h"

namespace tavix::testing {

// A UDP port free on the loopback address just now.
std::uint16_t free_udp_port();

class BoardPeer;

// Points `peer`'s replies at a port free now and gives the board-net
// setting (TAVIX_BOARD_NET) that sends a controller's boards to the peer
// and takes its replies on that port.
std::string board_net_for(BoardPeer& peer);

// The tick packets a board peer was sent, followed as they come: each look
// copies only the new ones from the peer (a controller that polls its tick
// at full speed sends hundreds of thousands of packets, and copying them
// all under the peer's lock on every look would hold up its answers).
// Starts again from nothing after the peer's clear().
class TickFollower {
 public:
  explicit TickFollower(const BoardPeer& peer) : peer_(peer) {}
  const std::vector<BoardPacket>& ticks();
  // Data word `word` (1..4) of every tick packet to `address`, in order.
  std::vector<std::int32_t> data(int address, int word);

 private:
  const BoardPeer& peer_;
  std::size_t seen_ = 0;
  std::size_t clears_ = 0;
  std::vector<BoardPacket> ticks_;
};

class BoardPeer {
 public:
  // Binds to addr:port (port 0: any free port). Replies go to reply_addr:reply_port.
  BoardPeer(const std::string& addr, std::uint16_t port, const std::string& reply_addr, std::uint16_t reply_port);
  ~BoardPeer();
  BoardPeer(const BoardPeer&) = delete;
  BoardPeer& operator=(const BoardPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // Where replies go from now on.
  void set_reply_port(std::uint16_t port);
  std::uint16_t reply_port() const;

  void set_trip(int board, int channel, int trip);
  void set_disabled(int board, int channel, bool disabled);
  void set_status_byte(int board, std::uint8_t value);
  void set_link_state(int state);
  void set_version_word(std::uint32_t w);
  void set_position(int board, int channel, std::int32_t pos);
  // What the channel answers a state request (BC_GET_STATE): bit 0 tripped,
  // bits 1-3 limit 1, datum and limit 2 open, bits 8-15 set while no zero
  // pulse is seen.
  void set_state_word(int board, int channel, std::uint16_t word);
  // The channel's mechanical ends, in motor counts: its motor stops there
  // however far the demand goes (its count register then stands still).
  void set_hard_stops(int board, int channel, std::int32_t low, std::int32_t high);
  // The channel reads an input (a mimic pot's encoder) instead of driving a
  // motor: its count register reads `count` (plus what BC_SET_POSITION
  // shifted it by) whatever demand it is sent, until the next call.
  void set_input(int board, int channel, std::int32_t count);
  // The hand-held box: press or release key `code` (high nibble bank, low
  // nibble bit); set an analogue stick channel (0..7) or a grip channel's
  // two bytes (0..3); stop answering trigger exchanges; answer them with the
  // link's fault state (the I/O board has lost the box's word).
  void press_key(std::uint8_t code, bool pressed);
  void set_stick(int channel, std::uint8_t value);
  void set_grip(int channel, std::uint8_t high, std::uint8_t low);
  void set_triggers_silent(bool silent);
  void set_box_lost(bool lost);
  // The board falls silent: no packet is answered until it speaks again
  // (what it is sent is still kept).
  void set_silent(bool silent);
  // Replies to the next n packets are not sent (added to any still to drop).
  void drop_next(int n);
  // The reply to the next packet of board command `code` is not sent.
  void drop_next_of(std::uint8_t code);
  // The next n tick replies come with code 0 and link state 0.
  void stray_next(int n);
  // The next n trigger packets are answered first by a late tick-due answer
  // (code 0, link state 0, no data) and then by their own reply.
  void late_poll_answer_before_triggers(int n);
  // The rig I/O board's video-sync source: pulses at hz (0: silence) timed
  // against the board's own tick, one BC_VIDEO_SYNC packet a 20 ms tick, and
  // the timecode input word and trigger input bits its replies carry.
  void set_sync_source(double hz);
  void set_timecode_word(std::uint32_t w);
  void set_trigger_inputs(std::uint32_t bits);
  // The board's own tick (board-driven tick timing): asked whether the next
  // tick is due, it says so only once `us` microseconds have passed since
  // the last tick it said was due. 0 (the default): always due, so the
  // controller ticks as fast as it can exchange.
  void set_tick_period_us(int us);
  // Boot records are answered with these reply codes first (one each), then echoed.
  void script_boot_codes(std::vector<std::uint8_t> codes);

  std::int32_t position(int board, int channel) const;
  // Where the channel's motor stands (its count less the register's offset),
  // and the largest move it made from one tick to the next since the last
  // clear_steps.
  std::int32_t motor(int board, int channel) const;
  std::int32_t largest_step(int board, int channel) const;
  void clear_steps();
  // Every datagram received so far (raw bytes).
  std::vector<std::vector<std::uint8_t>> received() const;
  // The 24-byte ones as packets.
  std::vector<BoardPacket> packets() const;
  // The packets from the `first`-th on (a caller that follows the traffic
  // copies only what is new, and never holds up the peer's answers).
  std::vector<BoardPacket> packets_from(std::size_t first) const;
  std::size_t packet_count() const;
  // How many times clear() has run.
  std::size_t clears() const;
  // Waits up to timeout_ms until at least n datagrams have come.
  bool wait_for(std::size_t n, int timeout_ms) const;
  void clear();

 private:
  void run();
  BoardPacket answer(const BoardPacket& in, bool& send);

  int fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint32_t reply_addr_ = 0;
  std::uint16_t reply_port_ = 0;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<BoardPacket> packets_;  // the 24-byte ones of received_
  std::size_t clears_ = 0;
  std::array<std::array<std::int32_t, 4>, 64> pos_{};
  std::array<std::array<std::int64_t, 4>, 64> offset_{};  // count less motor position
  std::array<std::array<std::int64_t, 4>, 64> step_{};
  std::array<std::array<int, 4>, 64> trip_{};
  std::array<std::array<bool, 4>, 64> disabled_{};
  std::array<std::array<bool, 4>, 64> stopped_{};
  std::array<std::array<bool, 4>, 64> input_{};
  std::array<std::array<std::int32_t, 4>, 64> input_count_{};
  std::array<std::array<std::uint16_t, 4>, 64> state_word_{};
  std::array<std::array<std::array<std::int64_t, 2>, 4>, 64> stops_{};
  std::array<std::uint8_t, 64> status_{};
  int link_state_ = 0;
  std::array<std::uint8_t, 8> keys_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 8> sticks_{125, 125, 125, 125, 125, 125, 125, 125};
  std::array<std::uint8_t, 8> grips_{0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0};
  bool triggers_silent_ = false;
  bool silent_ = false;
  bool box_lost_ = false;
  std::uint32_t version_ = 0x00041000;
  int drop_ = 0;
  int drop_code_ = -1;  // the command whose next reply is not sent (-1 none)
  int stray_ = 0;
  int late_poll_before_triggers_ = 0;
  std::vector<std::uint8_t> boot_codes_;
  double sync_period_counts_ = 0.0;  // 3.125 MHz counts between pulses, 0 none
  double next_pulse_counts_ = 0.0;   // from the start of the next tick
  std::uint32_t timecode_word_ = 0;
  std::uint32_t trigger_inputs_ = 0;
  int tick_period_us_ = 0;
  std::chrono::steady_clock::time_point next_due_{};
  std::thread thread_;
};

}  // namespace tavix::testing
