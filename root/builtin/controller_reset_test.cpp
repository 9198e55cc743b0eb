// The one reset covers every piece of module state of the controller
// process: each accessor and each writable global of root/ is named here with
// the reset that clears it, and the test fails on one that is not, so a new
// one cannot be left out of reset_controller_process() unseen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "root/builtin/controller_reset.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::builtin {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the controller's folders define as module state: functions at
// namespace scope that hand out a writable object with no argument, and
// writable globals named g_*.
std::set<std::string> module_state_names() {
  const std::regex accessor(R"(^([A-Za-z_][\w:<>, ]*)[&*] ([a-z_]+)\(\) \{)");
  const std::regex global(R"(^\s*(?!const|constexpr|inline constexpr)[\w:<>, \[\]]+ (g_[a-z_]+)(\{|\(| =|;))");
  std::set<std::string> names;
  for (const char* folder : {"root/core", "root/hardware", "root/curves", "root/builtin"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TAVIX_SOURCE_DIR) / folder)) {
      const std::string file = e.path().filename().string();
      if (e.path().extension() != ".cpp" || file.ends_with("_test.cpp")) continue;
      std::istringstream in(read_all(e.path()));
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (std::regex_search(line, m, accessor) && m[1].str().rfind("const", 0) != 0) names.insert(file + ":" + m[2].str());
        if (std::regex_search(line, m, global)) names.insert(file + ":" + m[1].str());
      }
    }
  }
  return names;
}

// Each name with what resets it. A name the reset reaches by itself is
// looked for in the reset's own sources; the others are reset through the
// named function (their own module's reset) or hold nothing to reset.
const std::map<std::string, std::string>& covered_elsewhere() {
  static const std::map<std::string, std::string> m = {
      // Private globals behind the accessors and setters the reset calls.
      {"host_cells.cpp:g_host_link", "host_link().reset()"},
      {"host_cells.cpp:g_run_vars", "run_vars().reset()"},
      {"controller_log.cpp:g_ring", "msgring().reset()"},
      {"memory.cpp:g_account", "memory_account().reset()"},
      {"time_base.cpp:g_kernel_tick_us", "set_kernel_tick_us"},
      {"shell.cpp:g_shell", "shell().reset()"},
      {"shell.cpp:g_process_end", "set_process_end"},
      {"comms_request.cpp:g_slot", "comms_slot().reset()"},
      {"system_start.cpp:g_tables", "system_tables().reset()"},
      {"device_commands.cpp:g_devices", "device_state().reset()"},
      {"device_commands.cpp:g_seams", "device_seams()"},
      {"dispatcher.cpp:g_installed", "clear_command_handlers"},
      {"boot_pipe.cpp:g_bootrequest", "set_bootrequest"},
      {"ticktock_thread.cpp:g_body", "set_ticktock_body"},
      {"ticktock_thread.cpp:g_tickproc", "set_tickproc"},
      {"tick_loop_body.cpp:g_tick_cpu", "set_tick_cpu"},
      {"tick_loop_body.cpp:g_tick_lateness_file", "set_tick_lateness_file"},
      {"board_seam.cpp:g_board_io", "reset_board_seam"},
      {"board_seam.cpp:g_default_pipe", "reset_board_seam"},
      {"board_seam.cpp:g_no_link", "reset_board_seam"},
      {"serial_threads.cpp:g_port_write", "set_serial_ports"},
      {"serial_threads.cpp:g_port_read", "set_serial_ports"},
      {"serial_threads.cpp:g_robot_read", "set_robot_poll"},
      {"serial_threads.cpp:g_rtc_semaphore", "set_robot_poll"},
      {"serial_threads.cpp:g_robot_timer", "set_robot_timer"},
      {"serial_threads.cpp:g_write_error", "reset_serial_threads"},
      {"serial_threads.cpp:g_toserial", "reset_serial_threads"},
      {"board_host.cpp:g_set", "reset_board_sets"},
      {"board_host.cpp:keldrun_set", "reset_board_sets"},
      {"board_host.cpp:builtin_set", "reset_board_sets"},
      {"serial_threads.cpp:g_writers", "a lock: holds nothing between writes"},
      {"serial_threads.cpp:g_toserial_mutex", "a lock: holds nothing between writes"},
      // Module states reached through their module's own reset.
      {"curve_memory.cpp:state", "reset_curve_hooks"},
      {"kinematics.cpp:state", "reset_kinematic_models"},
      {"kinematics.cpp:kinematics_bigpan_reports", "reset_kinematic_models (a member of its state)"},
      {"root_out.cpp:state", "reset_root_out"},
      {"threads.cpp:state", "stop_core_threads, reset_core_threads"},
      {"board_seam.cpp:board_io", "reset_board_seam"},
      {"board_host.cpp:installed_board_set", "reset_board_sets"},
      {"live_install.cpp:parts_slot", "reset_board_sets"},
      {"host_cells.cpp:g_host_heard_ms", "reset_host_heard"},
      {"core_planner.cpp:core_planner", "reset_core_planner"},
      {"run_commands.cpp:run_commands", "references to the states above only"},
      {"mimic_commands.cpp:mimic_commands", "references to the states above only"},
      {"curve_transfer.cpp:curve_transfer", "references to the states above only"},
      {"downloads_commands.cpp:handlers", "references to the states above only"},
      {"downloads_commands.cpp:installable_download_seams", "the handlers' seams: a composition root fills them"},
      {"run_commands_rows.cpp:h", "references to the states above only"},
      {"curve_transfer_rows.cpp:t", "references to the states above only"},
      {"plan_services.cpp:default_plan_services", "answers 'not built' only, holds nothing"},
      {"tick_messages.cpp:no_tick_message_ops", "answers 'not built' only, holds nothing"},
      {"cseg.cpp:alloc_seg", "not state: allocates a curve segment"},
      {"core_seams.cpp:seam_objects", "reset_core_seams"},
      {"core_planner.cpp:planner_slot", "reset_core_planner"},
  };
  return m;
}

TEST(ControllerReset, EveryModuleStateOfTheControllerIsInTheOneReset) {
  const std::string resets = read_all(fs::path(TAVIX_SOURCE_DIR) / "root/core/compose/core_reset.cpp") +
                             read_all(fs::path(TAVIX_SOURCE_DIR) / "root/builtin/controller_reset.cpp");
  const std::set<std::string> names = module_state_names();
  ASSERT_GT(names.size(), 20u) << "the sources were not found under " << TAVIX_SOURCE_DIR;
  for (const std::string& entry : names) {
    if (covered_elsewhere().contains(entry)) continue;
    const std::string name = entry.substr(entry.find(':') + 1);
    EXPECT_NE(resets.find(name + "()"), std::string::npos)
        << entry << "() is module state of the controller that reset_controller_process() does not reset: "
        << "reset it there (root/core/compose/core_reset.cpp or root/builtin/controller_reset.cpp)";
  }
}

TEST(ControllerReset, LeavesTheCoreAsANewProcessHasIt) {
  root::core_state().axes.naxes = 5;
  root::run_vars().r_runstate.store(3);
  root::host_link().replystatus = 9;
  root::logmsg("Z: left from an earlier test\n");
  reset_controller_process();
  EXPECT_EQ(root::core_state().axes.naxes, root::CoreState{}.axes.naxes);
  EXPECT_EQ(root::run_vars().r_runstate.load(), 0);
  EXPECT_EQ(root::host_link().replystatus, 0);
  char line[128] = {};
  EXPECT_EQ(root::msgring_get(line, sizeof line), 0) << line;
}

}  // namespace
}  // namespace tavix::builtin
