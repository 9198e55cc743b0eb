/*
 * Runs the module resets in one fixed order on the caller's thread, joining the core's threads
 * before clearing anything so that none of them uses a state while it is reset.
 */
#include "root/builtin/controller_reset.h"

#include "common/seam.h"
#include "root/builtin/root_out.h"
#include "root/builtin/threads.h"
#include "root/builtin/vtr_requests.h"
#include "root/core/compose/core_reset.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"
#include "root/hardware/robots/kuka_robot.h"
#include "root/hardware/robots/staubli_robot.h"
#include "root/hardware/live/spacemouse.h"

namespace tavix::builtin {

void reset_controller_process() {
  stop_core_threads();
  // Joins once more, normally with nothing left, and drops the serial loop, so a later serial
  // start needs set_serial_loop() first.
  reset_core_threads();
  reset_vtr_requests();
  hw::kuka_robot().reset();  // its exchange thread ends before the sockets close
  hw::staubli_robot().reset();
  hw::reset_board_sets();
  hw::device_ports().reset();
  hw::hw_run_devices().reset();
  hw::spacemouse().reset();
  root::reset_core();
  root::reset_curve_hooks();
  root::reset_kinematic_models();
  reset_root_out();
  seam::reset_reports();
}

}  // namespace tavix::builtin
