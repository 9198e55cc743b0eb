#pragma once
// What run preparation and the limit checks keep between calls: the results
// of the last limit check (per-axis extremes, their times and flags), the
// pre-roll and post-roll extremes, the run ranges that already passed, and
// the run values that run preparation fixes (run mode, run length in ticks).
// Part of the move's module state (MoveState::runprep), so reset_move_state()
// starts it clean.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/rigdata.h"
#include "operator/moveengine/move_records.h"

namespace tavix::engine {

// Move-record words that run preparation writes (byte offsets).
namespace mrec {
inline constexpr std::size_t kRunMode = 64;          // int32: 0 run, 1 browse
inline constexpr std::size_t kCamSpeedAtStart = 96;  // float: camera speed at move time 0
inline constexpr std::size_t kRunDirection = 124;    // int32: +1 forwards, -1 backwards
inline constexpr std::size_t kLimitLog = 384;        // non-zero: log the limit check
}  // namespace mrec

// Flags of one axis's limit check, in the order the windows read them.
enum LimitFlag : int {
  kFlagAboveMax = 0,     // position above Maximum Limit
  kFlagBelowMin = 1,     // position below Minimum Limit
  kFlagOverSpeed = 2,    // velocity above the velocity limit
  kFlagReverseSpeed = 3, // velocity below minus the velocity limit
  kFlagOverAccel = 4,    // acceleration above the acceleration limit
  kFlagOverDecel = 5,    // acceleration below minus the acceleration limit
};
inline constexpr int kLimitFlags = 6;

// Flags of one axis's roll check.
enum RollFlag : int { kPreAbove = 0, kPreBelow = 1, kPostAbove = 2, kPostBelow = 3 };

// Extremes found by a check, each with the normalised move time where it
// occurs. Positions are display units; velocities per second; accelerations
// per second squared.
struct Extremes {
  float maxpos = 0.0f, minpos = 0.0f, maxvel = 0.0f, minvel = 0.0f, maxacc = 0.0f, minacc = 0.0f;
  float maxpos_t = 0.0f, minpos_t = 0.0f, maxvel_t = 0.0f, minvel_t = 0.0f, maxacc_t = 0.0f, minacc_t = 0.0f;
};

struct AxisLimits {
  Extremes ext;
  float ratio = 0.0f;  // largest of |v| / v limit and sqrt(|a| / a limit)
  std::array<std::int16_t, kLimitFlags> flags{};
  float pre_min = 0.0f, pre_max = 0.0f, post_min = 0.0f, post_max = 0.0f;
  std::array<std::int16_t, 4> roll_flags{};
};

// Cartesian values recorded (not compared) while target tracking is on.
inline constexpr int kCheckedCarts = 16;

// A run range that passed the limit check (normalised move time).
struct CheckedRange {
  float start = 0.0f;
  float end = 0.0f;
};

struct RunPrep {
  std::array<AxisLimits, kMaxAxes> axes{};
  std::array<Extremes, kCheckedCarts> carts{};
  float max_ratio = 0.1f;             // largest limit ratio of every axis
  std::int16_t any_position_flag = 0; // some axis leaves its soft limits
  std::int16_t limit_flagged = 0;     // the last check failed (getfastest answers 18)
  std::vector<CheckedRange> checked;  // oldest first

  // The run as run preparation fixed it.
  std::int16_t runmode = 0;     // 0 run, 1 browse; read by the camera evaluator
  std::int32_t runticks = 0;    // run length in controller ticks
  float runticks_f = 0.0f;      // its float copy
  float tickperiod = 0.02f;     // the controller's tick, seconds
  std::int16_t camdir = 1;      // +1 camera runs forwards, -1 backwards
  // Set by the loader of the network-direct boards around its own move
  // preparation: run preparation then checks no limits.
  std::uint8_t skip_limit_check = 0;
  // The high-speed run mode of run control ("READY TO SHOOT FAST !"): the
  // limit check takes the move's speeds as they are instead of six times them.
  std::int16_t high_speed = 0;

  // The rig record sent with the prepared move: the setup's record with the
  // large-angle references of the run written in (refreshed by each run
  // preparation), and the engine's roll reference.
  Rigdata rig{};
  float roll_ref = 0.0f;
  // The setup's rig record as the tracking run-time last took it into `rig`.
  Rigdata rig_setup_seen{};
  bool rig_taken = false;

  // Run-position queries.
  float last_tt_time = -1.0f;  // time of the last target-tracking evaluation
  float prev_roll = 0.0f;      // previous roll kept for the level-horizon roll
};

}  // namespace tavix::engine
