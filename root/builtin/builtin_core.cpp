#include "root/builtin/builtin_core.h"

#include <string>

#include "platform/rtk/console.h"
#include "root/builtin/controller_reset.h"
#include "root/builtin/root_out.h"
#include "root/builtin/threads.h"
#include "root/builtin/vtr_requests.h"
#include "root/core/compose/core_seams.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/plan/core_planner.h"
#include "root/core/process/tick_loop_body.h"
#include "root/core/state/curve_hooks.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/host/hardware_install.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"
#include "root/hardware/robots/kuka_robot.h"
#include "root/hardware/robots/staubli_robot.h"

namespace tavix::builtin {

void install_builtin_core(const std::string& home_folder) {
  using namespace tavix::root;
  // Whatever ran before (an earlier start in this process) is gone: the core
  // starts as in a new process.
  reset_controller_process();
  set_root_out_folder(home_folder);
  // The core's console lines are its log: "RootOut.txt".
  rtk::set_console_sink([](std::string_view line) { win_root_log(0, std::string(line).c_str()); });
  install_core_curve_hooks();
  // A tick message nobody takes ends that request; the operator program
  // (and the rig it holds) goes on.
  tick_handoff().set_timeout_action(
      [](int) { win_print_message("W: Message Send Timeout more than 20 seconds\n"); });

  install_core_seams();
  hw::install_builtin_boards();
  hw::install_device_ports(hw::DeviceProcess::Builtin);
  hw::install_robot_link(hw::DeviceProcess::Builtin);
  hw::install_staubli_robot(hw::DeviceProcess::Builtin, nullptr);
  install_tick_loop();
  // In the operator program a stop while post-rolling stops the rig dead.
  core_planner().set_stop_dead_while_postrolling(true);
  // The tick thread runs from the start: handlers that hand work to the tick
  // loop (an axis record's board parameters) may come before the system start.
  (void)win_start_tick_thread();
  start_vtr_request_thread();
}

void builtin_core_started() {
  (void)win_start_tick_thread();
  start_vtr_request_thread();
}

void stop_builtin_core() { stop_core_threads(); }

}  // namespace tavix::builtin
