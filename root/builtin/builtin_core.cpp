#include "root/builtin/builtin_core.h"

#include <string>

#include "platform/rtk/console.h"
#include "root/builtin/root_out.h"
#include "root/builtin/threads.h"
#include "root/core/axis_evaluators.h"
#include "root/core/boot_pipe.h"
#include "root/core/controller_log.h"
#include "root/core/core_seams.h"
#include "root/core/host_link.h"
#include "root/core/memory.h"
#include "root/core/downloads.h"
#include "root/hardware/board_host.h"
#include "root/hardware/device_ports.h"
#include "root/core/mimic_commands.h"
#include "root/core/plan_commands.h"
#include "root/core/zeroing.h"
#include "root/core/run_commands.h"
#include "root/core/run_commands_rows.h"
#include "root/core/tick_handoff.h"
#include "root/core/triggers.h"
#include "root/core/tick_loop_body.h"
#include "root/core/tick_post.h"
#include "root/curves/curve_memory.h"

namespace tavix::builtin {

namespace {

// The curve code takes its memory from the core's pool (counted, as the
// memory queries report it) and writes its lines into the core's log.
void* core_curve_allocate(std::size_t bytes) {
  void* p = root::memalloc(1, bytes);
  if (p == nullptr) root::host_link().replystatus = 1;  // out of memory, for the request being handled
  return p;
}
void core_curve_release(void* p) { root::memfree(p); }
void core_curve_line(const char* line) { root::logmsg("%s", line); }

}  // namespace

void install_builtin_core(const std::string& home_folder) {
  using namespace tavix::root;
  set_root_out_folder(home_folder);
  // The core's console lines are its log: "RootOut.txt".
  rtk::set_console_sink([](std::string_view line) { win_root_log(0, std::string(line).c_str()); });
  CurveHooks hooks;
  hooks.allocate = core_curve_allocate;
  hooks.release = core_curve_release;
  hooks.log_line = core_curve_line;
  set_curve_hooks(hooks);
  // A tick message nobody takes ends that request; the operator program
  // (and the rig it holds) goes on.
  tick_handoff().set_timeout_action(
      [](int) { win_print_message("W: Message Send Timeout more than 20 seconds\n"); });

  install_core_seams();
  hw::install_builtin_boards();
  hw::install_device_ports();
  install_tick_loop();
  // In the operator program a stop while post-rolling stops the rig dead.
  core_planner().set_stop_dead_while_postrolling(true);
  // The tick thread runs from the start: handlers that hand work to the tick
  // loop (an axis record's board parameters) may come before the system start.
  (void)win_start_tick_thread();
}

void builtin_core_started() { (void)win_start_tick_thread(); }

void stop_builtin_core() { stop_core_threads(); }

}  // namespace tavix::builtin
