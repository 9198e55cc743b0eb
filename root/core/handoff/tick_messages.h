#pragma once
// The tick thread's processor of tick messages (tickproc). Between ticks the
// tick loop takes a posted message number and hands it here; the processor
// takes the message's arguments from the host-link thread, does the work on
// the tick thread (board operations, run-state and run-clock changes, stop,
// start and go-to steps, device operations) and, for the messages that
// answer, sends one or two 32-bit replies. Tick thread only.
//
// Arguments are 32-bit values (axis numbers, board numbers, positions,
// codes). No message carries an address: the display text travels as a
// fixed piece of text bytes.

#include <array>
#include <cstdint>

#include "root/core/tick/dummy_pipe.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

class TickHandoff;

// Where a message's arguments come from and its replies go.
class TickChannel {
 public:
  virtual ~TickChannel() = default;
  virtual std::int32_t take_int() = 0;
  // Takes a piece of exactly `size` bytes into dest.
  virtual void take_data(void* dest, std::int16_t size) = 0;
  virtual void reply(std::int32_t value) = 0;
};

// The hand-off's tick side as a channel.
class HandoffChannel final : public TickChannel {
 public:
  explicit HandoffChannel(TickHandoff& h) : h_(h) {}
  std::int32_t take_int() override;
  void take_data(void* dest, std::int16_t size) override;
  void reply(std::int32_t value) override;

 private:
  TickHandoff& h_;
};

// An axis state word the board did not answer: no switch, sensor or marker
// can be read from it.
inline constexpr std::int32_t kNoStateReply = -1;

// The board and device operations the messages run, owned by the board
// link, hand-held box, VTR and serial device code. Board operations return
// the tick-due report of their exchange (1 when a tick fell due meanwhile).
// Every default is a controller without that hardware: it does nothing,
// reports no tick due, and answers 7 (not supported) where a status is asked.
class TickMessageOps {
 public:
  virtual ~TickMessageOps() = default;
  // Axis boards.
  virtual int enableaxis_bd(int /*axis*/) { return 0; }
  virtual int disableaxis_bd(int /*axis*/) { return 0; }
  virtual int sendcoeffs_bd(int /*axis*/) { return 0; }
  virtual int sendcoeffs2_bd(int /*axis*/) { return 0; }
  virtual int currlimit1_bd(int /*axis*/) { return 0; }
  virtual int currlimit2_bd(int /*axis*/) { return 0; }
  virtual int sendaxisparams(int /*axis*/) { return 0; }
  virtual int limitsoverride_bd(int /*axis*/) { return 0; }
  virtual int limitsnormal_bd(int /*axis*/) { return 0; }
  virtual int resetaxispos(int /*axis*/) { return 0; }
  virtual int axisposat(int /*axis*/, std::int32_t /*position*/, std::int32_t /*value*/) { return 0; }
  // The board's state word of the axis into word (`kNoStateReply` when the
  // board did not answer).
  virtual int getaxisstate_bd(int /*axis*/, std::int32_t& word) {
    word = 0;
    return 0;
  }
  virtual int outputset_bd(int /*board*/, int /*port*/) { return 0; }
  virtual int outputclear_bd(int /*board*/, int /*port*/) { return 0; }
  virtual int boardcmd0c() { return 0; }
  virtual int boardquery0d(std::int32_t& word) {
    word = 0;
    return 0;
  }
  virtual int boardcmd15() { return 0; }
  virtual int syncon_bd() { return 0; }
  virtual int syncoff_bd() { return 0; }
  virtual int linkstats_bd(int /*board*/) { return 0; }
  virtual int boardversion_bd(int /*board*/) { return 0; }
  virtual int setaxisactive_bd(std::int32_t /*axis*/, std::int32_t /*inactive*/) { return 0; }
  virtual int resetvyqlink_bd(std::int32_t /*value*/) { return 0; }
  virtual int auxboards_bd(int /*mask0*/, int /*mask1*/) { return 0; }
  virtual int resetpipe_bd(std::int32_t /*value*/) { return 0; }
  virtual int boardcmd_ab(int /*board*/, std::int32_t /*value*/) { return 0; }
  virtual int bdpacketk_bd(std::int32_t /*value*/) { return 0; }
  virtual int bdpacketl_bd(std::int32_t /*value*/) { return 0; }
  virtual int bdpacketm_bd(std::int32_t /*value*/) { return 0; }
  // The boards' answer to the board-kind query (16 or 32 from real boards).
  virtual std::int32_t vyqboards_bd(int /*b0*/, int /*b1*/, int /*b2*/, int /*b3*/) { return 0; }
  // Boots the cards with the current boot packet; a status.
  virtual std::int32_t bootcards(std::int32_t /*code*/) { return 7; }
  virtual std::int32_t usersendpacket(std::int32_t /*value*/) { return 0; }
  // Hand-held box joysticks.
  virtual void stickzero(std::int32_t /*value*/) {}
  virtual std::int32_t stickvalue(std::int32_t /*input*/) { return 0; }
  // VTRs; statuses as the VTR code answers them.
  virtual void vtr_setoutfromin(std::int32_t /*duration*/) {}
  virtual std::int16_t vtr_gettime(std::int32_t& time) {
    time = 0;
    return 7;
  }
  virtual std::int16_t vtr_inpoint(std::int32_t /*a*/, std::int32_t /*b*/) { return 7; }
  virtual std::int16_t vtr_outpoint(std::int32_t /*a*/, std::int32_t /*b*/) { return 7; }
  virtual std::int16_t vtr_command(std::int32_t /*a*/, std::int32_t /*b*/) { return 7; }
  // The host's VTR request of a tick message (current time, in or out
  // point, raw command) as an answer a later tick completes: starts it, and
  // false when it was answered at once (status and time set). The default
  // answers at once through the forms above.
  virtual bool vtr_request_begin(std::uint8_t message, std::int32_t vtr, std::int32_t value, std::int16_t& status,
                                 std::int32_t& time);
  // On each tick after a begin that deferred: true once answered. `tick_ms`
  // is the tick's length, which counts the reply's time.
  virtual bool vtr_request_poll(double /*tick_ms*/, std::int16_t& /*status*/, std::int32_t& /*time*/) { return true; }
  // Text display and serial devices.
  virtual void display_field(std::int16_t /*field*/, std::int16_t /*v1*/, std::int32_t /*v2*/) {}
  virtual void serial_init(std::int32_t /*value*/) {}
  // Reference position of a board port slot for the mimic offsets.
  virtual std::int32_t mimic_reference(int /*slot*/) { return 0; }
};

// Board port slots that keep a mimic offset (16 boards of 4 ports).
inline constexpr int kMimicSlots = kMaxBoards * 4;

class TickProcessor {
 public:
  // `boards` runs the trigger exchange of a disengage (null: none).
  TickProcessor(CoreState& s, const RunSeams& seams, TickMessageOps& ops, BoardIo* boards = nullptr);

  // Runs one message, taken as a signed byte (128 and above are bad).
  void tickproc(std::uint8_t message, TickChannel& ch);

  // The offset between a controlling axis and its controlled axis, per slot.
  const std::array<std::int32_t, kMimicSlots>& mimic_offsets() const { return mimic_offsets_; }
  std::int16_t aux_board_mask() const { return aux_board_mask_; }
  // Code of the last one-byte device request, for the bad-message line.
  std::uint8_t last_request_code = 0;

  // A VTR request's answer waits for the recorder's reply: the host side
  // waits for it; no further message is taken meanwhile.
  bool answer_pending() const { return deferred_message_ != 0; }
  // On each tick while an answer is pending: sends it once the reply is in.
  void answer_tick(TickChannel& ch);

 private:
  void vtr_request(std::uint8_t message, std::int32_t vtr, std::int32_t value, TickChannel& ch);
  static void vtr_answer(std::uint8_t message, std::int16_t status, std::int32_t time, TickChannel& ch);
  void setready();
  void go_to(std::uint8_t message);
  void cameraaxis(std::int32_t flags);
  void mimicpos(TickChannel& ch);
  void restart_clock(double t, double inc);
  bool axis_ok(std::int32_t axis) const { return s_.axes.valid_axis(axis); }

  CoreState& s_;
  RunSeams seams_;
  TickMessageOps& ops_;
  BoardIo* boards_;
  std::array<std::int32_t, kMimicSlots> mimic_offsets_{};
  std::int16_t aux_board_mask_ = 0;
  std::uint8_t deferred_message_ = 0;  // the VTR message whose answer is pending, 0 none
};

// The process's default operations: no hardware behind any of them.
TickMessageOps& no_tick_message_ops();

}  // namespace tavix::root
