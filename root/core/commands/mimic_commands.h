#pragma once
// Coupling an axis, or a Cartesian value, to the axis that controls it (a
// hand-wheel, encoder, pot or another axis of the rig) without a jump, and
// initialising the controller's Cartesian state from the axis positions.
//
// The handlers check what they can on the host-link thread and post the
// coupling itself (TM_MIMICPOS, the controller's output) to the tick thread.
// The host side stores the same mimic state the posted message carries, so
// the state a handler answers does not depend on when the tick thread gets
// to the message.
//
// Threads: RootMain only (the go-to planner calls initxyz there too).

#include <array>
#include <cstdint>
#include <functional>

#include "root/core/commands/dispatcher.h"
#include "root/core/state/plan_services.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// What the mimic handlers keep for live control: per axis the reference value
// the controller's count is measured from and the pot-goto word; per
// Cartesian value its reference.
struct MimicDemands {
  std::array<std::int32_t, kMaxAxes> reference{};
  std::array<std::int32_t, kMaxAxes> pot_goto{};
  std::array<float, kCartValues> cart_reference{};
};

// The Cartesian state initxyz leaves besides the Cartesian value table.
struct XyzState {
  bool over90 = false;                             // head-level axis beyond pi/2
  float focus_distance = 2.0f;                     // metres
  float target_distance = 2.0f;
  float field_value = 0.0f;                        // zoom control's kept value
  std::array<float, kLensSlots> focus_kept{};      // rig type 9, per lens slot
  float horizon = 0.0f;                            // radians, Cartesian value 8
  float ref_pan = 0.0f, ref_tilt = 0.0f;           // Cartesian values 6 and 7
};

// The real-time data input's converted Cartesian table and its missed
// packets (the device is installed by the device layer).
struct RealTimeInput {
  std::array<float, kCartValues> converted{};
  std::int32_t missed = 0;
};

struct MimicSeams {
  // The real-time input as it stands; unset: no such input (modes 9 and 10
  // then answer 7 after the Cartesian state is set from the axes).
  std::function<bool(RealTimeInput& out)> realtime_input;
};

class MimicCommands {
 public:
  MimicCommands(CoreState& s, RunCommands& commands, CommandSeams& seams, MimicDemands& demands, XyzState& xyz,
                MimicSeams& mimic_seams, std::function<int()> runstate = {});

  // Command 28: state in = the request, out = the state the axis ends in.
  std::int16_t setmimstate(int axis, std::int16_t& state);
  // Command 29: the Cartesian twin.
  std::int16_t setcartmimstate(int cart, std::int16_t& state);
  // Command 36 (also the go-to planner's): the Cartesian state from the
  // present axis positions.
  std::int16_t initxyz(int mode);

 private:
  int runstate() const;
  void post(std::uint8_t msg, std::initializer_list<std::int32_t> args);
  // The controller moved more than 1600 counts between its last readings.
  bool controller_moving(int c) const;
  float position_units(int axis) const;  // commanded when enabled, else measured, x Internal Scale
  std::int16_t pot_goto(int axis, int c, std::int32_t v, float margin);

  CoreState& s_;
  RunCommands& cmds_;
  CommandSeams& seams_;
  MimicDemands& d_;
  XyzState& xyz_;
  MimicSeams& mseams_;
  std::function<int()> runstate_;
};

MimicDemands& mimic_demands();
XyzState& xyz_state();
MimicSeams& mimic_seams();
MimicCommands& mimic_commands();

// Planning's Cartesian initialisation through the core's initxyz.
template <class Base>
class XyzPlanServices : public Base {
 public:
  using Base::Base;
  void initxyz(CoreState& /*s*/, int flags) override { (void)mimic_commands().initxyz(flags); }
};

std::int16_t cmd_setmimstate(CommandArgs& a);      // 28
std::int16_t cmd_setcartmimstate(CommandArgs& a);  // 29
std::int16_t cmd_initxyz(CommandArgs& a);          // 36

}  // namespace tavix::root
