#pragma once
// The run variables and per-axis tables that the tick loop, the run-state
// machine, the per-tick evaluation and the record handlers share. One
// struct, one reset: every test and every system start begins clean.
// (The few words other threads read are published through run_vars.h.)
//
// Units: axis positions and demands are int32 counts; the run clock r_rtime
// is a fraction of the move during a shoot and seconds (from a negative time)
// in a synchronised pre-roll; kernel times are whole milliseconds.

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "root/core/state/downloads_records.h"
#include "root/core/state/plan_state.h"
#include "root/curves/axis_eval.h"

namespace tavix::root {

namespace rs {
// The controller's 16-bit run state. States 11-16, 22, 26, 27 and 49-52 are
// zeroing and calibration; numbers the controller never sets are run
// statuses of the operator program's own sequences.
enum RunState : std::int16_t {
  R_INIT = 0,
  R_STOP = 1,
  R_IDLE = 2,
  R_GRDY = 3,
  R_RRDY = 4,
  R_GOIN = 5,
  R_PRER = 6,
  R_RUNN = 7,
  R_PSTR = 8,
  R_STPG = 9,
  R_ESTP = 10,
  R_SYNC = 25,
  R_VCUE = 28,
  R_VPRE = 29,
  R_VRUN = 30,
  R_VSTP = 31,
  R_VMOV = 32,
  R_VSYN = 33,
  R_VGRD = 34,
  R_VGOS = 35,
  R_VREV = 36,
  R_CFRM = 37,
  R_BRWS = 40,
  R_BRGO = 41,
  R_CSYN = 44,
  R_CPRE = 45,
  R_CRUN = 46,
  R_MGTO = 48,
};
}  // namespace rs

inline bool is_idle_state(int s) { return s >= 0 && s <= 2; }
inline bool is_zeroing_state(int s) {
  return (s >= 11 && s <= 16) || s == 22 || s == 26 || s == 27 || (s >= 49 && s <= 52);
}

// Which position evaluator drives an axis this tick. `Move` is the one the
// move chose for the axis by its type; the curves behind each kind belong to
// the planners and the curve code and are reached through AxisEvaluators.
enum class EvalKind : std::uint8_t { None, Mimic, Move, Preroll, Postroll, Goto, Camera, Zero };

// Most axes and boards the controller drives; the tables are sized once at
// system start so the tick never allocates.
inline constexpr int kMaxAxes = 32;
static_assert(kMaxAxes <= kEvalAxes, "every axis has its evaluator state");
inline constexpr int kMaxBoards = 16;
// Demand history depth: the board exchange sends a demand a configured
// number of ticks old, and planners look back over the last ticks.
inline constexpr int kDemandHistory = 50;
inline constexpr int kMimicInputs = 16;
inline constexpr int kCartValues = 24;
static_assert(kPlanAxes == kMaxAxes, "the planner's tables hold every axis");

// Tick timing (kernel times in whole milliseconds).
struct TickTiming {
  float tick_ms = 20.0f;
  float ticks_per_second = 50.0f;
  float r_ticktime = 0.02f;  // tick length in seconds
  std::int32_t engaged = 0;
  std::int32_t tick_due = 0;
  std::int32_t next_due = 0;
  std::int32_t loop_now = 0;
  std::int32_t tickstart = 0;
  std::int32_t last_tick = 0;
  std::int32_t prev_tick = 0;
  std::int32_t procend = 0;
  std::int32_t test_ticks = 0;
  std::int32_t total_ticks = 0;
  std::int32_t move_ticks = 0;
  std::int32_t gottick = 0;
  std::int32_t robot_type = 0;  // 0 none, 1 EtherCAT robot, 2 UDP robot
  std::int32_t robot_misses = 0;
  std::array<std::int32_t, 2> robot_fail{};
  std::int16_t estop_hold = 0;  // ticks the e-stop line stays dropped
  std::int32_t timecode_prev = 0;
  std::int32_t camera_poll = 0;  // film camera status poll counter, 0 idle
  std::uint8_t current_msg = 0;
  std::uint8_t last_msg = 0;
};

// Run variables of the run-state machine and its planners.
struct RunStateVars {
  std::int16_t r_runstate = rs::R_INIT;
  std::int32_t ncycles = 0;
  double r_rtime = 0.0;
  float r_rtime_base = 0.0f;
  double r_timeinc = 0.0;
  double r_timeinc2 = 0.0;  // the planners' copy of the clock increment
  float r_stime = 0.0f;
  float r_etime = 0.0f;
  std::int32_t r_moveticks = 0;
  std::int32_t r_preticks = 0;
  std::int32_t r_postticks = 0;
  std::int32_t goto_ticks = 0;
  float r_gotolen = 0.0f;
  float r_movetime = 0.0f;
  float r_runtime = 0.0f;
  double run_timescale = 0.0;
  std::int32_t vtr_mode = 0;
  std::int16_t cam_ramp = 0;
  std::int16_t back_to_stop = 0;
  std::int16_t browse_on = 0;
  double browse_velocity = 0.0;
  std::int16_t vtr_cue_req = 0;
  std::int16_t vtr_run = 0;
  std::int16_t vtr_review = 0;
  std::uint8_t shooting_flag = 0;
  bool end_of_shoot = false;
  std::int32_t pst_limit_stop = 0;
  std::uint8_t pst_limit_hit = 0;
  std::int32_t zero_axis = -1;
  std::int32_t zero_result = 0;
  float end_frame = 0.0f;  // r_etime x r_movetime, kept for the post-roll planner
  std::int32_t preview_step = 0;
  std::int32_t review_step = 0;
  std::int32_t vtr_sync_offset = -1;  // -1 until the VTR's servo has locked
  std::int32_t camera_status_req = 0;  // status request to the film camera outstanding
  std::int32_t camera_ready_check = 0;
  std::int32_t videosync_step = 0;
  std::int32_t display_state = -1;  // state whose fixed text the display shows
  std::int32_t display_frame = -1;
  std::int32_t stop_reason = 0;
  bool rig_changed = false;
  std::int16_t hhb_on = 0;
  std::array<std::int16_t, 2> stick_zero{};  // ticks left of zeroing each joystick
  bool hhb_stop_request = false;
  bool tracking_stop_request = false;  // target tracking lost its pose: stop under control
  // Target-tracking Cartesian values in mimic learn are driven live this
  // run: tracking takes their live values (set when the run becomes ready;
  // tick thread only).
  bool carts_live = false;
};

// Per-axis tables and the demand ring.
struct AxisTables {
  int naxes = 0;
  int nboards = 0;
  std::vector<Axisdata> axis;  // naxes records as downloaded
  // Demand ring: ring[(head + age) % 50][axis], age 0 = cmdpos.
  std::array<std::vector<std::int32_t>, kDemandHistory> ring;
  int head = 0;
  std::array<std::vector<std::int32_t>, 3> actpos;  // now, 1 and 2 ticks ago
  // The axis state word of the last board exchange; bit 0: the axis is
  // driven (its demand goes to the board and is its position).
  std::vector<std::int32_t> state_word;
  std::vector<std::int32_t> limit_flags;  // bit 0 beyond upper, bit 1 beyond lower
  std::vector<std::int16_t> brake_count;
  std::vector<std::int16_t> mimic_state;
  std::vector<std::int32_t> trip_code;
  std::vector<EvalKind> active_eval;
  std::vector<EvalKind> move_eval;
  std::vector<RollRecord> goto_roll;      // the go-to planner's roll records
  std::vector<float> goto_posns;          // go-to position per axis (display units)
  std::vector<CsegChain> lookup_curve;    // lookup curve built from the axis's table
  std::vector<float> live_prev_p;         // live soft limit: last position per axis
  std::int32_t live_limit_tripped = 0;
  // Mimic-input range: one entry per input axis (Type 2048) in axis order.
  std::array<std::int32_t, kMimicInputs> mi_high{};
  std::array<std::int32_t, kMimicInputs> mi_low{};
  std::array<std::int32_t, kMimicInputs> mi_dir{};
  std::array<float, kCartValues> cart_values{};
  std::array<std::int16_t, kCartValues> cart_mimic_state{};  // per Cartesian value

  std::int32_t& cmd(int a, int age = 0) {
    return ring[static_cast<std::size_t>((head + age) % kDemandHistory)][static_cast<std::size_t>(a)];
  }
  std::int32_t cmd(int a, int age = 0) const {
    return ring[static_cast<std::size_t>((head + age) % kDemandHistory)][static_cast<std::size_t>(a)];
  }
  std::int32_t& act(int a, int age = 0) { return actpos[static_cast<std::size_t>(age)][static_cast<std::size_t>(a)]; }
  std::int32_t act(int a, int age = 0) const {
    return actpos[static_cast<std::size_t>(age)][static_cast<std::size_t>(a)];
  }
  // Makes the oldest demand array the newest. It first takes the newest
  // demands, so an axis no evaluator writes holds where it is, and the
  // host-link thread reading positions during the tick sees this tick's or
  // the last tick's demands, never those of 50 ticks ago.
  void rotate() {
    const int next = (head + kDemandHistory - 1) % kDemandHistory;
    ring[static_cast<std::size_t>(next)] = ring[static_cast<std::size_t>(head)];  // same size: no allocation
    head = next;
  }
  bool valid_axis(int a) const { return a >= 0 && a < naxes; }
};

// The lock over the core's shared state (docs/architecture.md, "Threads"):
// the tick thread holds it while it works and lets go only while it waits;
// the host-link side holds it through each request and lets go only while
// it waits on the tick side or on time. The thread that holds it may take
// it again (a handler that starts the system); it inherits the priority of
// the tick thread that waits for it, so a low-priority holder finishes first.
// A copied or moved state gets one afresh (a copy is a new state, never
// locked by anyone yet).
class TablesMutex {
 public:
  TablesMutex();
  ~TablesMutex();
  TablesMutex(const TablesMutex&) : TablesMutex() {}
  TablesMutex& operator=(const TablesMutex&) { return *this; }
  void lock();
  void unlock();
  // True when the calling thread holds it.
  bool held_here() const;
  // Lets go however deep the calling thread holds it: the depth to take it
  // again at. 0 (nothing done) when the calling thread does not hold it.
  int release_all();
  void retake(int depth);
  // Called between passes by a thread that takes the lock again at once:
  // when another thread waits for it, lets that one have it first.
  void let_waiters_in();

 private:
  pthread_mutex_t m_;
  std::atomic<int> waiting_{0};
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // the owner's alone
};

// Lets go of the lock, if the calling thread holds it, for as long as it
// lives: around a wait on the tick side, a sleep, a device's answer.
class TablesUnlocked {
 public:
  explicit TablesUnlocked(TablesMutex& m) : m_(m), depth_(m.release_all()) {}
  ~TablesUnlocked() { m_.retake(depth_); }
  TablesUnlocked(const TablesUnlocked&) = delete;
  TablesUnlocked& operator=(const TablesUnlocked&) = delete;

 private:
  TablesMutex& m_;
  int depth_;
};

// Everything the core's tick side and record handlers share.
struct CoreState {
  TickTiming timing;
  RunStateVars run;
  AxisTables axes;
  CoreRecords rec;
  PlanState plan;  // curves and results of move and go-to planning
  EvalState eval;  // what the position evaluators keep and read besides the plan
  std::int32_t link_state = 0;  // board link: 0 healthy, 1 failed, other dead
  std::int32_t link_fault = 0;  // latched network fault code (73)
  int sized_for_start = 0;      // the system start the axis tables were sized for

  // The axis tables for `naxes` axes on `nboards` boards, as a system start
  // leaves them. Keeps tick timing and the records. Any thread: the tables
  // are swapped under tables_mutex, which the tick side holds while it
  // works a tick or a tick message, so no tick reads a table being freed.
  void start_system(int naxes, int nboards);
  // Process start: everything back to its initial values.
  void reset();

  int camaxis() const { return rec.camaxis; }

  // Held by the tick side while it evaluates (a tick, a tick message) and by
  // start_system while it replaces the per-axis tables.
  TablesMutex tables_mutex;
};

// The process's core state (the tick thread's and the handlers' one copy).
CoreState& core_state();

}  // namespace tavix::root
