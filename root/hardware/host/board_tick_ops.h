/*
 * Turns the operations of tick messages into calls on the boards, on the boot code or on a second
 * set of operations. Board commands add the core state and hand back the board layer's result
 * unchanged. A boot request takes its data from the shared host link buffer, so that frame must
 * stay in place until the call returns. VTR, display, serial and mimic operations go through a
 * pointer set after construction, and fall back to a default or do nothing while it is null.
 */
#pragma once
// The board operations of the tick messages, over the process's boards: each
// message's board command runs on the tick thread against the core state.
// Operations of other devices (hand-held box sticks, VTRs, displays, serial
// devices) go to `next` when one is given, else answer as a controller
// without them.

#include "root/core/handoff/tick_messages.h"
#include "root/hardware/boards/board_boot.h"
#include "root/hardware/boards/board_hardware.h"

namespace tavix::hw {

class BoardTickOps final : public root::TickMessageOps {
 public:
  BoardTickOps(root::CoreState& s, BoardHardware& boards, BoardBoot& boot) : s_(s), b_(boards), boot_(boot) {}
  // Replaces the earlier target and takes no ownership, so the object must outlive its use here.
  // Null brings the fallback answers back.
  void set_next(root::TickMessageOps* next) { next_ = next; }

  int enableaxis_bd(int axis) override { return b_.enableaxis_bd(s_, axis); }
  int disableaxis_bd(int axis) override { return b_.disableaxis_bd(s_, axis); }
  int sendcoeffs_bd(int axis) override { return b_.sendcoeffs_bd(s_, axis); }
  int currlimit1_bd(int axis) override { return b_.currlimit1_bd(s_, axis); }
  int sendaxisparams(int axis) override { return b_.sendaxisparams(s_, axis); }
  int limitsoverride_bd(int axis) override { return b_.limitsoverride_bd(s_, axis); }
  int limitsnormal_bd(int axis) override { return b_.limitsnormal_bd(s_, axis); }
  int resetaxispos(int axis) override { return b_.resetaxispos(s_, axis); }
  int axisposat(int axis, std::int32_t position, std::int32_t value) override {
    return b_.axisposat(s_, axis, position, value);
  }
  // The state comes back through word, while the return value is the board call's own result.
  int getaxisstate_bd(int axis, std::int32_t& word) override { return b_.getaxisstate_bd(s_, axis, word); }
  int outputset_bd(int board, int port) override { return b_.outputset_bd(s_, board, port); }
  int outputclear_bd(int board, int port) override { return b_.outputclear_bd(s_, board, port); }
  int boardcmd15() override { return b_.boardcmd15(s_); }
  int syncon_bd() override { return b_.syncon_bd(s_); }
  int syncoff_bd() override { return b_.syncoff_bd(s_); }
  int linkstats_bd(int board) override { return b_.linkstats_bd(s_, board); }
  int boardversion_bd(int board) override { return b_.boardversion_bd(s_, board); }
  int setaxisactive_bd(std::int32_t axis, std::int32_t inactive) override {
    return b_.setaxisactive_bd(s_, axis, inactive);
  }
  int resetvyqlink_bd(std::int32_t value) override { return b_.resetvyqlink_bd(s_, value); }
  int auxboards_bd(int mask0, int mask1) override { return b_.auxboards_bd(s_, mask0, mask1); }
  int resetpipe_bd(std::int32_t value) override { return b_.resetpipe_bd(s_, value); }
  int boardcmd_ab(int board, std::int32_t value) override { return b_.boardcmd_ab(s_, board, value); }
  int bdpacketk_bd(std::int32_t value) override { return b_.bdpacketk_bd(s_, value); }
  int bdpacketl_bd(std::int32_t value) override { return b_.bdpacketl_bd(s_, value); }
  int bdpacketm_bd(std::int32_t value) override { return b_.bdpacketm_bd(s_, value); }
  std::int32_t vyqboards_bd(int b0, int b1, int b2, int b3) override {
    // Packs one byte per argument, b0 lowest: 1, 2, 0, 0x80 give 0x80000201. Higher bits of each
    // argument are dropped. b3 is made unsigned before its shift, since 0x80 << 24 does not fit a
    // signed int.
    const auto mask = static_cast<std::uint32_t>((b0 & 0xFF) | ((b1 & 0xFF) << 8) | ((b2 & 0xFF) << 16) |
                                                 ((static_cast<std::uint32_t>(b3) & 0xFF) << 24));
    return b_.vyqboards_bd(s_, mask);
  }
  // The boot frame is the host link's current request (its thread waits).
  std::int32_t bootcards(std::int32_t code) override;

  // Other devices.
  std::int32_t usersendpacket(std::int32_t) override { return b_.usersendpacket(s_); }
  // The hand-held box's sticks, as the rig I/O board reports them.
  void stickzero(std::int32_t v) override;
  // An input that maps to no channel reads 0; otherwise this is the value last stored for its
  // channel, with no board exchange.
  std::int32_t stickvalue(std::int32_t input) override;
  void vtr_setoutfromin(std::int32_t d) override {
    if (next_) next_->vtr_setoutfromin(d);
  }
  // With no next the time is still written, as 0, so the caller never reads an unset value beside
  // status 7.
  std::int16_t vtr_gettime(std::int32_t& time) override {
    if (next_) return next_->vtr_gettime(time);
    time = 0;
    return 7;
  }
  std::int16_t vtr_inpoint(std::int32_t a, std::int32_t b) override { return next_ ? next_->vtr_inpoint(a, b) : 7; }
  std::int16_t vtr_outpoint(std::int32_t a, std::int32_t b) override { return next_ ? next_->vtr_outpoint(a, b) : 7; }
  std::int16_t vtr_command(std::int32_t a, std::int32_t b) override { return next_ ? next_->vtr_command(a, b) : 7; }
  bool vtr_request_begin(std::uint8_t message, std::int32_t vtr, std::int32_t value, std::int16_t& status,
                         std::int32_t& time) override {
    // The request may only be started here, its answer being collected later by vtr_request_poll.
    if (next_) return next_->vtr_request_begin(message, vtr, value, status, time);
    // The class name in the call selects the base version; without it this override would call
    // itself without end.
    return TickMessageOps::vtr_request_begin(message, vtr, value, status, time);
  }
  bool vtr_request_poll(double tick_ms, std::int16_t& status, std::int32_t& time) override {
    // With no next this returns true at once and leaves status and time as the caller had them.
    return next_ ? next_->vtr_request_poll(tick_ms, status, time) : true;
  }
  // Arguments pass on in the order received. DeviceTickOps takes the first as the layer and the
  // second as the field.
  void display_field(std::int16_t f, std::int16_t v1, std::int32_t v2) override {
    if (next_) next_->display_field(f, v1, v2);
  }
  void serial_init(std::int32_t v) override {
    if (next_) next_->serial_init(v);
  }
  std::int32_t mimic_reference(int slot) override { return next_ ? next_->mimic_reference(slot) : 0; }

 private:
  // The three references are borrowed: state, boards and boot code must outlive this object.
  root::CoreState& s_;
  BoardHardware& b_;
  BoardBoot& boot_;
  root::TickMessageOps* next_ = nullptr;
};

}  // namespace tavix::hw
