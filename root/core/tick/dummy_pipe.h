#pragma once
// The board input and output phase of a tick without axis boards. With a
// board link type other than the PC/104 card (1) or UDP (2) the link carries
// nothing: every exchange leaves the reply as the caller preset it (code 1
// "not done", link state 0, zero data). Axes on the "Dummy" pipe are never
// sent a packet and their actual position is their demand, which is enough
// to run moves, states and safety checks with no hardware. Tick thread only.

#include <array>
#include <cstdint>

#include "common/board_packet.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

inline constexpr int kLinkPc104 = 1;
inline constexpr int kLinkUdp = 2;

// Carries one packet out and one reply in (ChanOut, ChanIn).
class BoardLink {
 public:
  virtual ~BoardLink() = default;
  virtual int link_type() const = 0;
  virtual void chan_out(const BoardPacket& packet) = 0;
  // Receives one reply into `packet`; an empty link leaves it unchanged.
  virtual void chan_in(BoardPacket& packet) = 0;
};

// No board link: sends nothing, receives nothing.
class NoBoardLink final : public BoardLink {
 public:
  explicit NoBoardLink(int type = 0) : type_(type) {}
  int link_type() const override { return type_; }
  void chan_out(const BoardPacket&) override { ++sent_; }
  void chan_in(BoardPacket&) override {}
  std::uint32_t sent() const { return sent_; }

 private:
  int type_;
  std::uint32_t sent_ = 0;
};

// The controller's axis boards as the core reaches them: the per-tick
// exchange the tick loop runs, each returning the tick-due report of its
// exchange (1 when a tick fell due during it), and what the boards last
// reported that host commands read. (The single board commands are the tick
// messages' operations, TickMessageOps.)
class BoardIo {
 public:
  virtual ~BoardIo() = default;
  virtual int sendtrig(CoreState& s) = 0;
  virtual int sendtick(CoreState& s) = 0;
  virtual int videosync(CoreState& s) = 0;
  virtual void safetycheck(CoreState& s) = 0;
  // In network-direct mode: the next datagram of a move streamed to the
  // network nodes (nothing elsewhere).
  virtual void sendremotemove(CoreState& /*s*/) {}
  virtual int readtickdue(CoreState& s) = 0;
  virtual int link_type() const = 0;
  // True when the boards pace the tick (link types 1 and 2, RTC booted).
  virtual bool board_timing() const = 0;

  // Identity word and second word of the last board version reply.
  virtual std::int32_t board_version_word(int /*which*/) const { return 0; }
  // The 144-entry link statistics block (288 bytes) as it stands.
  virtual void linkstats_block(std::int16_t* out144) const {
    for (int i = 0; i < 144; ++i) out144[i] = 0;
  }
};

// Trigger packet word bit 9: the e-stop enable line, set while the boards are
// engaged and the e-stop drop timer is 0.
inline constexpr std::uint16_t kEstopEnableBit = 1u << 9;

// The tick exchange over a BoardLink, with the dummy pipe.
class DummyPipe final : public BoardIo {
 public:
  explicit DummyPipe(BoardLink& link) : link_(link) {}

  int sendtrig(CoreState& s) override;
  int sendtick(CoreState& s) override;
  int videosync(CoreState&) override { return 0; }  // no sync board here
  void safetycheck(CoreState&) override {}         // no safety board here
  int readtickdue(CoreState& s) override;
  int link_type() const override { return link_.link_type(); }
  bool board_timing() const override { return false; }

  // Sixteen trigger output words; bit 9 is driven by the exchange itself.
  std::array<std::uint16_t, 16> trigger_words{};
  int aux_base = 0;              // main-pipe boards before the auxiliary ones
  std::uint32_t exchanges = 0;   // board exchanges since the tick began

 private:
  // One exchange of a packet whose reply carries data.
  BoardPacket exchange(CoreState& s, const BoardPacket& out);
  // Channel index of an axis, -1 when its board or port is out of range.
  int channel_of(const Axisdata& a) const;

  BoardLink& link_;
  static constexpr int kChannels = 64 * 4;  // board addresses 1..63, four ports each
  std::array<std::int32_t, kChannels> raw_{};
  std::array<std::uint8_t, kChannels> chan_state_{};
  std::array<std::uint8_t, kChannels> chan_trip_{};
};

// The log line of a trip code (1..15), none for 0.
const char* trip_message(int code);

}  // namespace tavix::root
