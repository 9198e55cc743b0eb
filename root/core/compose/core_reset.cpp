#include "root/core/compose/core_reset.h"

#include "platform/rtk/clock.h"
#include "root/core/commands/boot_pipe.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/commands/system_start.h"
#include "root/core/compose/core_seams.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/handoff/ticktock_thread.h"
#include "root/core/plan/core_planner.h"
#include "root/core/process/comms_request.h"
#include "root/core/process/serial_threads.h"
#include "root/core/process/shell.h"
#include "root/core/process/tick_loop_body.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/state/time_base.h"
#include "root/core/tick/board_seam.h"
#include "root/core/tick/triggers.h"

namespace tavix::root {

void reset_core() {
  // State, room by room.
  host_link().reset();
  reset_host_heard();
  run_vars().reset();
  msgring().reset();
  memory_account().reset();
  core_state().reset();
  set_kernel_tick_us(rtk::kKernelTickUs);
  trigger_state().reset();
  reset_board_seam();
  tick_handoff().reset();
  tick_handoff().set_timeout_action({});
  tick_handoff().set_clock(nullptr);
  set_ticktock_body(nullptr);
  set_tick_cpu(-1);
  set_tickproc(nullptr);
  system_tables().reset();
  command_state().reset();
  curve_store().reset();
  device_state().reset();
  mimic_demands() = MimicDemands{};
  xyz_state() = XyzState{};
  shell().reset();
  set_process_end(nullptr);
  comms_slot().reset();
  reset_serial_threads();
  set_serial_ports(nullptr, nullptr);
  set_robot_poll(nullptr, nullptr);
  set_robot_timer(nullptr);

  // Seams: empty until the composition root fills them again.
  planning_seams() = PlanningSeams{};
  reset_core_planner();
  command_seams() = CommandSeams{};
  device_seams() = DeviceSeams{};
  mimic_seams() = MimicSeams{};
  path_curve_builders() = PathCurveBuilders{};
  set_bootrequest(nullptr);
  clear_command_handlers();
  reset_core_seams();
}

}  // namespace tavix::root
