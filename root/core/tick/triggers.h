#pragma once
// Trigger outputs: the host's per-trigger frame lists (on and off frames,
// optionally repeating), and the per-tick work that turns the run's frame
// position into sixteen output words, one per sixteenth of the coming tick.
// The board trigger packet of the next tick carries those words, so edges
// fall on sixteenth-of-a-tick boundaries.
//
// Output bits are active low: a cleared bit switches the output on. Trigger
// t of 0..4 drives bit t + 10, trigger t of 5..10 drives bit t - 4.
//
// Threads: the table is written by RootMain (command handler) while no run
// uses it; the evaluator and the output words belong to the tick thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "root/core/state/plan_services.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

struct CommandArgs;

inline constexpr int kTriggers = 11;
inline constexpr int kTriggerEntries = 32;
inline constexpr int kTriggerSlots = 16;
inline constexpr float kTriggerBlank = 999999.0f;
// Move record word: nonzero when the move drives the trigger outputs.
inline constexpr std::size_t kMoveTriggersOn = 68;

struct TriggerEntry {
  float frame = kTriggerBlank;
  std::uint8_t level = 0;  // 1 on, 0 off
};

struct TriggerState {
  std::array<std::array<TriggerEntry, kTriggerEntries>, kTriggers> table{};
  std::array<float, kTriggers> repeat{};      // repeat interval in frames, 0 none
  std::array<std::int32_t, kTriggers> index{};
  std::array<std::int32_t, kTriggers> end_index{};  // where a backwards run starts
  std::array<float, kTriggers> last{};        // last folded frame position
  std::uint16_t word = 0xFFFF;
  std::array<std::uint16_t, kTriggerSlots> out{};
  bool in_run = false;  // the last tick was in a run state
  std::int16_t prev_state = 0;  // run state of the last tick
  TriggerState() { reset(); }
  void reset();
};

TriggerState& trigger_state();

// One value of a trigger's list as the table keeps it, with the on/off
// level of the next value: each value takes the current level and flips it;
// a blank (any blank pattern, 999999 or a value that is not finite) is kept
// as 999999 and makes the next level off. A list written in order from level
// 1 alternates on, off; after an off trigger's blank start the marker is off
// and the first frame on.
// The host's trigger tables write and read through the same pair.
TriggerEntry trigger_entry(float value, std::uint8_t& level);
// A kept entry's value: 999999 reads as the blank value.
float trigger_value(const TriggerEntry& e);

// The board output bit of trigger t.
constexpr std::uint16_t trigger_bit(int t) {
  return static_cast<std::uint16_t>(1u << (t <= 4 ? t + 10 : t - 4));
}

// Stores trigger `trigger`'s list from up to 32 little-endian floats; a
// trigger number outside the table answers 2 and changes nothing.
std::int16_t settriggers(TriggerState& ts, int trigger, const std::uint8_t* block, std::size_t len);

// Repeat intervals and start indexes of every trigger for a move that starts
// running forwards (timeinc >= 0) or backwards.
void trigger_setup(TriggerState& ts, double timeinc);

// Evaluates every used trigger at frame position `frame` (relative to the
// move's first frame number `first_frame`), moving at `speed` (its sign is
// the direction); stores and returns the trigger word in slot `slot`.
std::uint16_t trigger_eval(TriggerState& ts, int slot, double frame, double speed, bool no_repeat, float first_frame);

// First and last frames the triggers of the table use (entries 2 onwards up
// to the first blank of every used trigger), widening first..last; false
// when no trigger has a time.
bool trigger_frame_range(const TriggerState& ts, float& first, float& last);

// The first four entries of a trigger (frame, level), for the table print;
// false for a trigger number outside the table.
bool trigger_first_entries(const TriggerState& ts, int trigger, float times[4], int onoff[4]);

// The move's first and last frame numbers, widened to cover every trigger
// time while the move drives the triggers; false when it does not.
bool move_trigger_frames(const CoreState& s, const TriggerState& ts, float& first, float& last);

// Planning's question for the frames the triggers need pre-roll and
// post-roll to cover, over a base that answers the rest.
template <class Base>
class TriggerPlanServices : public Base {
 public:
  template <class... Args>
  explicit TriggerPlanServices(const CoreState& s, Args&&... args) : Base(std::forward<Args>(args)...), s_(s) {}
  bool trigger_frames(float& first, float& last) override {
    return move_trigger_frames(s_, trigger_state(), first, last);
  }
  // The external camera's kind (its record's external control: 0 none,
  // 1 held, 2 pulsed, 3 one pulse), which the run's pre- and post-roll wait for.
  std::int32_t extcam_present() override { return s_.rec.camera.word_36; }

 private:
  const CoreState& s_;
};

// CMD_SET_TRIGGERS: trigger number in the small argument, 32 floats.
std::int16_t cmd_settriggers(CommandArgs& a);

// The tick's trigger work, after the run-state machine. `test_mask` is the
// manual test mask (bit t switches trigger t on while no run drives them).
class CoreTriggerOutputs : public TriggerOutputs {
 public:
  CoreTriggerOutputs(CoreState& s, TriggerState& ts, const std::int32_t* test_mask)
      : s_(s), ts_(ts), mask_(test_mask) {}
  void frame_step() override;

 private:
  bool slot_walk(double& a, double& d, double& m);
  void manual_mask();
  CoreState& s_;
  TriggerState& ts_;
  const std::int32_t* mask_;
};

}  // namespace tavix::root
