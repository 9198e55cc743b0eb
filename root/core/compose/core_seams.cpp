#include "root/core/compose/core_seams.h"

#include <bit>
#include <cstdint>
#include <memory>

#include "root/core/compose/cartesian_readout.h"
#include "root/core/compose/horizon_services.h"
#include "root/core/compose/tracking_services.h"
#include "root/core/commands/boot_pipe.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/path_builders.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/commands/run_commands_rows.h"
#include "root/core/handoff/handoff_plan_services.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/handoff/tick_post.h"
#include "root/core/plan/core_planner.h"
#include "root/core/plan/axis_evaluators.h"
#include "root/core/process/serial_threads.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/time_base.h"
#include "root/core/tick/triggers.h"
#include "root/core/zeroing/zeroing.h"
#include "root/curves/kinematics_models.h"

namespace tavix::root {

namespace {

// The live role's real-time data step is the device layer's: it fills the
// all-in-one device role (RunSeams::devices), and the live role passes the
// step on to it.
template <class Base>
class DeviceRealTimeData : public Base {
 public:
  using Base::Base;
  void rtdata() override {
    RunDevices* d = planning_seams().run.devices;
    if (d != nullptr && d != static_cast<RunDevices*>(this)) d->rtdata();
  }
};

// The process's own pieces, made fresh by each install so that nothing a
// run left in them (zeroing, evaluator caches) outlives a reset.
struct CoreSeamObjects {
  CoreTracking tracking{core_state()};
  TrackingPlanServices<
      HorizonPlanServices<XyzPlanServices<TriggerPlanServices<CurvePlanServices<HandoffPlanServices>>>>>
      services{tracking, core_state(), core_state(), tick_handoff()};
  CoreZeroBoard zero_board{core_state()};
  ZeroingRunPlanning planning{core_state(), zero_board};
  HorizonEvalServices eval_services{core_state(), &tracking};
  CoreAxisEvaluators curve_evaluators{core_state(), &eval_services};
  GotoEvaluators goto_evaluators{core_state(), curve_evaluators};
  ZeroEvaluators evaluators{planning, goto_evaluators};
  // The film camera's speed curves and the Cartesian readout of live
  // control, in one object; installed as those two roles only.
  DeviceRealTimeData<TrackingRunDevices<CartesianReadoutDevices<CurveRunDevices<RunDevices>>>> devices{tracking,
                                                                                                     core_state()};
  CoreTriggerOutputs triggers{core_state(), trigger_state(), &command_state().trigger_test_mask};
  HandoffTickPost post{tick_handoff()};
};

// An inverse-kinematics call without a model answers the host request being
// handled with its status; on any other thread it is only logged.
void kinematics_reply_status(int status) {
  if (handling_host_request()) host_link().replystatus = static_cast<std::int16_t>(status);
}

// Never destroyed: they refer to the core state, which the program's end
// may destroy first, and the core's threads may still use them then.
std::unique_ptr<CoreSeamObjects>& seam_objects() {
  static auto* objects = new std::unique_ptr<CoreSeamObjects>;
  return *objects;
}

}  // namespace

void install_core_seams() {
  // The rig models: one table for the tick, the command handlers and, inside
  // the operator program, the move engine.
  install_kinematic_models();
  set_kinematics_reply_status(&kinematics_reply_status);
  std::unique_ptr<CoreSeamObjects>& slot = seam_objects();
  if (!slot) slot = std::make_unique<CoreSeamObjects>();
  CoreSeamObjects& o = *slot;
  o.tracking.set_eval_services(&o.eval_services);
  PlanningSeams& seams = planning_seams();
  seams.services = &o.services;
  seams.run.planning = &o.planning;
  seams.run.evals = &o.evaluators;
  seams.run.film_camera = &o.devices;
  seams.run.live = &o.devices;
  seams.run.triggers = &o.triggers;
  CommandSeams& commands = command_seams();
  commands.post = &o.post;
  commands.tick = &seams.run;
  commands.planner = &core_planner();
  // The stop's place in the move (its frame over the move's frames) that
  // stop planning fixed, as the four bytes of a float: the host cuts a
  // learnt mimic move there.
  commands.frame_counter = [] { return std::bit_cast<std::int32_t>(core_state().plan.stoptime); };
  // The stop-at-end wait sleeps in the kernel's ticks.
  commands.sleep_ms = [](int ms) { (void)rtsleepms(static_cast<std::uint32_t>(ms)); };
  // A rig record names the master of a track and its extend or outer arm.
  DownloadSeams& downloads = installable_download_seams();
  downloads.setmasters = [] { core_planner().setmasters(); };
  // The lens readout's gate is the camera's aperture width; with XYZ
  // control the field size is the one the go-to planner keeps.
  downloads.lens_gate = [] { return core_state().plan.aperture_width; };
  downloads.goto_field_size = [] { return core_state().plan.field_size; };
  set_bootrequest(&core_bootrequest);
  device_seams().start_spacemouse = &spacemouse_start;
  // The arc-length curves of the tracking paths.
  install_path_curve_builders(path_curve_builders());
}

void reset_core_seams() {
  planning_seams() = PlanningSeams{};
  reset_core_planner();
  seam_objects().reset();
}

}  // namespace tavix::root
