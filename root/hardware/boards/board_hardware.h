#pragma once
// The controller's axis boards behind its board link: the per-tick exchange
// (trigger words against the hand-held box, demands against actual
// positions, states and trips, the safety board check, the tick-due poll)
// and every single board command. Tick thread, except where a function says
// otherwise. Axes on the "Dummy" pipe are never sent a packet and follow
// their demand.

#include <array>
#include <cstdint>
#include <functional>

#include "root/core/tick/dummy_pipe.h"
#include "root/hardware/boards/board_link.h"
#include "root/hardware/boards/node_stream.h"

namespace tavix::hw {

inline constexpr int kChannels = 64 * 4;  // board addresses 1..63, four channels each
inline constexpr int kEnableHoldTicks = 5;

// The axis a safety slot names (its table entry is a real value): -1 for no
// axis, also for a value that is no number or lies beyond any axis number, so
// it is never converted out of range.
inline int safety_slot_axis(float v) {
  if (!(v > -1000000.0f && v < 1000000.0f)) return -1;
  return static_cast<int>(v);
}

// The video sync's part of the tick's exchange: its packet to the rig I/O
// board (address 0) and the reply taken back, and the state it reports to
// the network nodes.
class SyncExchange {
 public:
  virtual ~SyncExchange() = default;
  virtual BoardPacket packet(const root::CoreState& s) = 0;
  virtual void take_reply(root::CoreState& s, bool got, const BoardPacket& reply) = 0;
  virtual std::int16_t sync_state() const = 0;
};

// How long the tick waits for its boards' replies on the kernel clock.
rtk::KernelTime board_tick_period(const root::CoreState& s);

class BoardHardware final : public root::BoardIo {
 public:
  explicit BoardHardware(BoardLinkHw& link) : link_(link) {}

  // Per-tick exchange.
  int sendtrig(root::CoreState& s) override;
  int sendtick(root::CoreState& s) override;
  // The video-sync exchange with the rig I/O board, when one is installed.
  int videosync(root::CoreState& s) override;
  void safetycheck(root::CoreState& s) override { safetyboardcheck(s); }
  void sendremotemove(root::CoreState& s) override;
  int readtickdue(root::CoreState& s) override;
  int link_type() const override { return link_.type(); }
  bool board_timing() const override;
  void safetyboardcheck(root::CoreState& s);

  // Single board commands.
  int enableaxis_bd(root::CoreState& s, int axis);
  int disableaxis_bd(root::CoreState& s, int axis);
  int sendcoeffs_bd(root::CoreState& s, int axis);
  int currlimit1_bd(root::CoreState& s, int axis);
  int sendaxisparams(root::CoreState& s, int axis);
  int setaxisactive_bd(root::CoreState& s, int axis, int inactive);
  int limitsoverride_bd(root::CoreState& s, int axis);
  int limitsnormal_bd(root::CoreState& s, int axis);
  int outputset_bd(root::CoreState& s, int board, int port);
  int outputclear_bd(root::CoreState& s, int board, int port);
  int axisposat(root::CoreState& s, int axis, std::int32_t position, int send);
  int resetaxispos(root::CoreState& s, int axis);
  std::int32_t getstate_bd(root::CoreState& s, int axis);
  int getaxisstate_bd(root::CoreState& s, int axis, std::int32_t& word);
  // The next board in turn (the board a poll message names is not used).
  int linkstats_bd(root::CoreState& s, int board = 0);
  std::int32_t vyqboards_bd(root::CoreState& s, std::uint32_t mask);
  int auxboards_bd(root::CoreState& s, int low, int second);
  int resetpipe_bd(root::CoreState& s, int selector);
  int resetvyqlink_bd(root::CoreState& s, int value);
  int boardversion_bd(root::CoreState& s, int board);
  int boardcmd15(root::CoreState& s);
  int syncon_bd(root::CoreState& s);
  int syncoff_bd(root::CoreState& s);
  int boardcmd_ab(root::CoreState& s, int board, int selector);
  int bdpacketk_bd(root::CoreState& s, std::int32_t value);
  int bdpacketl_bd(root::CoreState& s, std::int32_t value);
  int bdpacketm_bd(root::CoreState& s, std::int32_t value);
  // Sends the host's user packet to the nodes.
  std::int32_t usersendpacket(root::CoreState& s);
  std::int32_t board_version_word(int which) const override { return version_[which == 0 ? 0 : 1]; }
  void linkstats_block(std::int16_t* out144) const override;

  // Trigger output words (bit 9, the e-stop enable line, is the exchange's).
  std::array<std::uint16_t, 16> trigger_words{};
  int aux_base = 0;  // main-pipe boards before the auxiliary ones
  // What the rig I/O board reports of the hand-held box. Keys are active
  // low: all ones is nothing pressed; sticks rest at 125 until zeroed.
  std::array<std::uint8_t, 8> hhb_keys{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 8> hhb_analog{125, 125, 125, 125, 125, 125, 125, 125};
  std::array<std::uint8_t, 8> analog_zero{125, 125, 125, 125, 125, 125, 125, 125};
  std::array<std::uint8_t, 8> grip{};
  std::array<std::uint8_t, 8> grip_zero{};
  int stick_zero_count = 0;
  int grip_zero_count = 0;
  std::uint16_t hhb_fault = 0;
  // Tick replies that never came (the board's axes kept their last positions).
  std::uint32_t lost_tick_replies = 0;
  std::array<std::uint8_t, 64> status_byte{};
  // The move streamed to the network nodes (none: nothing streamed).
  NodeStream* stream = nullptr;
  // Told of every position set on an axis: the real-time data input's
  // axis offsets follow it (unset: no input).
  std::function<void(const root::CoreState& s, int axis, std::int32_t position)> position_set_hook;
  // The video sync of this controller (none: no exchange).
  SyncExchange* video_sync = nullptr;
  // A robot rig's joint follows its axis while the axis is on: enabling
  // or disabling an axis tells the robot link (unset: no robot link).
  std::function<int(const root::CoreState& s, int on, int axis)> robot_axis_switch;
  int enable_countdown(int axis) const { return countdown_[static_cast<std::size_t>(axis)]; }

 private:
  // One exchange of a packet whose reply carries data: preset "not done";
  // true when a reply came (its data are then in `reply`).
  bool exchange_data(root::CoreState& s, const BoardPacket& out, BoardPacket& reply, const char* stray_line,
                     int board);
  // The usual command exchange: send, read back into the same packet, count,
  // keep the link state; 1 when the reply code is 0.
  // `answered` (when given): whether the board's reply came.
  int command(root::CoreState& s, BoardPacket& p, bool* answered = nullptr);
  // Builds word 0 for an axis (its Board plus the auxiliary base when asked, and its Port).
  BoardPacket axis_packet(const Axisdata& a, std::uint8_t code, bool aux_base_too) const;
  int channel_of(const Axisdata& a) const;
  void new_tick(root::CoreState& s);
  void node_exchange(root::CoreState& s, NodeNet& nodes);
  int node_packet(std::uint8_t code, std::int32_t value);

  BoardLinkHw& link_;
  std::array<std::int32_t, kChannels> raw_{};
  std::array<std::uint8_t, kChannels> chan_state_{};
  std::array<std::uint8_t, kChannels> chan_trip_{};
  std::array<int, root::kMaxAxes> countdown_{};
  std::array<int, root::kMaxAxes> safety_moving_{};
  int no_report_ = 0;
  int polled_board_ = 0;
  std::array<std::int16_t, 144> linkstats_{};
  std::array<std::int32_t, 2> version_{};
  std::int32_t last_tick_seen_ = -1;
  // The moment this tick's replies must be in by: its start plus its period.
  rtk::KernelTime tick_deadline_ = 0;
  // The deadline of a tick-due poll the boards left unanswered (0: answered).
  rtk::KernelTime poll_missed_ = 0;
  // A command's reply did not come within the link's time-out: the board is
  // taken for silent until it answers again.
  bool command_missed_ = false;
};

}  // namespace tavix::hw
