#pragma once
// Run variables that more than one controller thread touches: each is a single
// word, written by one thread and read by the others on their next pass, so
// each is an atomic. The tick loop and run-state machine add theirs here.

#include <atomic>
#include <cstdint>

namespace tavix::root {

// Run states named by the shell and dispatcher (the full table belongs to the
// run-state machine).
inline constexpr std::int16_t R_IDLE = 0;  // from RootMain's start until the system starts
inline constexpr std::int16_t R_STOP = 1;  // system started, stopped
inline constexpr std::int16_t kLastIdleRunState = 2;

struct RunVars {
  std::atomic<std::int16_t> r_runstate{R_IDLE};
  // Tick counter shown in the host link's failure texts.
  std::atomic<std::int32_t> test_ticks{0};

  void reset() {
    r_runstate.store(R_IDLE);
    test_ticks.store(0);
  }
};

RunVars& run_vars();

// True in the idle run states 0 to 2, where downloads and a system start are allowed.
inline bool run_state_idle() {
  const std::int16_t s = run_vars().r_runstate.load();
  return s >= 0 && s <= kLastIdleRunState;
}

}  // namespace tavix::root
