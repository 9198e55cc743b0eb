#pragma once
// The motion and axis commands of the operator program: engaging the boards,
// preparing, starting and stopping runs, going to the start, running the
// camera alone, enabling, homing, positioning and moving single axes,
// reading positions into the move state, hand-held box and trigger
// settings, outputs, display texts, board identities and mimic states.
// Most check the run state and the board link and post a tick message so
// the tick thread does the work between ticks; the others answer from
// controller state.
//
// Every index the operator program sends (axis, Cartesian axis, trigger
// input, board) is checked before it is used: where the command has its own
// answer for a bad axis (15) that answer stands, elsewhere a bad index
// answers 2 and changes nothing.
//
// Threads: RootMain only. Values written here directly (triggers, the test
// mask, move-by-command demands, the active-axes table, the camera-axis
// word) are single words the tick thread reads on its next tick.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "common/blank.h"
#include "root/core/commands/downloads.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/handoff/tick_post.h"

namespace tavix::root {

class Planner;

// Hardware and device answers the handlers read; each unset member answers
// as a controller without that part (noted at each).
struct CommandSeams {
  TickPost* post = nullptr;       // null: no tick side (nothing is posted)
  const RunSeams* tick = nullptr;  // the tick's device roles; null: no devices
  Planner* planner = nullptr;     // go-to flags and camera pre-roll; null: none
  // Board link type (3: the network link, whose boards answer no board-mask
  // query). Unset: 0.
  std::function<int()> board_link_type;
  // Clears the network nodes' check tables at run preparation. Unset: none.
  std::function<void()> clear_node_checks;
  // Hand-held box: an input's raw two-byte reading. Unset: not built (7).
  std::function<std::int32_t(int input)> hhb_raw;
  // An axis's fault word (0 none) and, in network-direct mode, the state
  // byte of its node and port (255: none). Unset: 0 and 255.
  std::function<std::int32_t(int axis)> axis_fault;
  std::function<int(int axis)> node_state;
  // The identity word the board exchange kept for board index b (0-based).
  // Unset: 0.
  std::function<std::int32_t(int board)> board_identity;
  // Board link statistics: 80 values (status words, up and down failure
  // counts, up and down check counts, 16 boards each). Unset: not built (7).
  std::function<bool(std::array<std::int16_t, 80>& out)> link_stats;
  // Robot data block (160 bytes) for a code, and the reply's status (the
  // block is sent whatever the status). Unset: not built (7).
  std::function<std::int16_t(int code, std::span<std::uint8_t, 160> out)> robot_data;
  // The run's frame counter word. Unset: not built (7).
  std::function<std::int32_t()> frame_counter;
  // Sleeps `ms` milliseconds (the stop-at-end wait). Unset: the kernel sleep.
  std::function<void(int ms)> sleep_ms;
};

// Move-by-command demands that live control reads: per axis and per
// Cartesian axis a velocity demand and a target position (blank: none).
inline constexpr int kCartAxes = 24;
struct MoveByCommand {
  // No move-to target until the host sets one.
  MoveByCommand() {
    axis_target.fill(blank_float());
    cart_target.fill(blank_float());
  }
  std::array<float, kMaxAxes> axis_velocity{};
  std::array<float, kMaxAxes> axis_target{};
  std::array<float, kCartAxes> cart_velocity{};
  std::array<float, kCartAxes> cart_target{};
  std::int32_t active = 0;
};

// Trigger inputs: 0 move, 1 camera, 2 forward step.
inline constexpr int kTriggerInputs = 3;

struct CommandState {
  std::array<std::int32_t, kTriggerInputs> trigger_mask{-1, -1, -1};  // 1 << bit, -1 none
  std::array<std::int32_t, kTriggerInputs> trigger_edge{};
  std::int32_t trigger_test_mask = 0;
  std::int16_t trigger_input_bits = 0;
  MoveByCommand move_by_command;
  // Board identity kept from the last version query of each board.
  std::array<std::int32_t, kMaxBoards + 1> board_word{};
  std::array<float, kMaxBoards + 1> board_version{};
  std::array<std::int32_t, kMaxBoards + 1> board_mask{};
  std::int32_t last_identity = 0;

  void reset();
};

// The controller's version (x 1000) and build date, as board 0 reports them.
inline constexpr std::int32_t kControllerVersion = 5411;
inline constexpr std::int32_t kControllerBuildDate = (2016 << 16) | (1 << 8) | 27;

class RunCommands {
 public:
  // `runstate` reads the run state the guards test (the one the tick thread
  // publishes); unset, the core's own copy is read.
  // `seams` must outlive the handlers (they read it on every call).
  RunCommands(CoreState& s, CommandState& c, CommandSeams& seams, std::function<int()> runstate = {});

  // ---- Posting handlers. ----
  std::int16_t engage(float tick_ms);
  std::int16_t disengage();
  std::int16_t shutdown();
  std::int16_t setready();
  std::int16_t startrun();
  std::int16_t stoprun();
  std::int16_t hhbon();
  std::int16_t hhboff();
  std::int16_t startmimicgoto();
  std::int16_t getversion();
  std::int16_t gotostart(int skip);
  std::int16_t browsegoto();
  std::int16_t overridelimits(int mode, int axis);
  std::int16_t setcameraaxis(std::int16_t value);
  std::int16_t zerostick(int stick);
  std::int16_t setoutput(int board, int port, bool on);
  std::int16_t showdisplaytext(int count, const std::uint8_t* block, std::size_t len);
  std::int16_t setdisplayfield(int field, std::int32_t value);
  std::int16_t enableaxis(int axis);
  std::int16_t disableaxis(int axis);
  std::int16_t setauxboards(std::int32_t mask);
  std::int16_t setvyqboards(std::int32_t mask);
  std::int16_t resetvyqlink(int value);
  std::int16_t bdpacket(std::uint8_t msg, int value);
  std::int16_t setvideosync(int mode);
  std::int16_t settestbit(int on, int bit);
  std::int16_t setmiscvalue(int selector, float value);
  std::int16_t bootrequest(std::int32_t code);

  // ---- Handlers with their own logic. ----
  std::int16_t preparerun(int mode);
  std::int16_t stop_eof();
  std::int16_t runcamera(int kind, std::int32_t frames);
  std::int16_t readpos(int axis);
  std::int16_t setaxisposition(int axis, float position);
  std::int16_t axisposat_cmd(int axis, std::int32_t counts, std::int32_t flag);
  std::int16_t moveaxis(int mode, const std::uint8_t* block, std::size_t len);
  std::int16_t homeaxis(int axis);
  std::int16_t settrigger(int kind, int value);
  std::int16_t gettrigger(int kind, HandlerReply& reply);
  std::int16_t setactiveaxes(int count, const std::uint8_t* block, std::size_t len);
  // The host sent nothing for a whole receive time-out (its poll asks every
  // 100 ms): it is gone or hung, so nothing it holds may go on. Jog demands
  // are dropped and a browse is stopped under control; a shot or a go-to is
  // not held by the host and runs to its end.
  void host_silent();

  // ---- Value handlers. ----
  std::int16_t getmovetime(HandlerReply& reply);
  std::int16_t getrunstate(HandlerReply& reply);
  std::int16_t getstopreason(HandlerReply& reply);
  std::int16_t getcompletioncode(std::int16_t param, HandlerReply& reply);
  std::int16_t getstopframe(int flag, HandlerReply& reply);
  std::int16_t getinputbits(HandlerReply& reply);
  std::int16_t gethhbinput(int flag, int input, HandlerReply& reply);
  std::int16_t getaxisposition(int kind, int axis, HandlerReply& reply);
  std::int16_t getaxisstate(int fresh, int axis, HandlerReply& reply);
  std::int16_t getboardversion(int board, std::int32_t date_flag, HandlerReply& reply);
  std::int16_t getactiveaxes(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getboardlinkstats(std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getrobotdata(int code, std::span<std::uint8_t> area, HandlerReply& reply);
  std::int16_t getmimstate(int cart, int index, HandlerReply& reply);

 private:
  int runstate() const;
  bool idle() const { return is_idle_state(runstate()); }
  int loglevel() const;
  void post(std::uint8_t msg, std::initializer_list<std::int32_t> args = {});
  std::int16_t post_axis(std::uint8_t msg, int axis);
  std::int16_t link_status() const;  // 0 healthy, 25 failed, 70 dead
  bool cartesian_axis(int axis) const;
  bool mimic_driven(int axis) const;
  bool keep_head_axis(int axis) const;
  bool keep_horizon_axis(int axis) const;

  CoreState& s_;
  CommandState& c_;
  CommandSeams& seams_;
  NoTickPost no_post_;
  std::function<int()> runstate_;
};

// The process's command state and handlers (over core_state() and
// command_seams(), which the composition root fills before the first
// request).
CommandState& command_state();
CommandSeams& command_seams();
RunCommands& run_commands();

}  // namespace tavix::root
