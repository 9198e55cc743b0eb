/*
 * Checks that run control can be installed and uninstalled repeatedly without disturbing a command
 * that belongs to somebody else.
 */
#include "operator/tavix/runcontrol_wiring.h"

#include <gtest/gtest.h>

#include "operator/runcontrol/run_calls.h"
#include "operator/shell/command_map.h"

namespace tavix::app {
namespace {

// The second round shows that an uninstall leaves the map fit for a fresh install. The map is
// shared by the whole process, so it is cleared before and after.
TEST(RunControlWiring, UninstallTakesTheBrowseAndGotoCommandsAway) {
  shell::CommandMap& map = shell::main_commands();
  map.clear();
  map.add(1401, [](int) {});  // another part's command stays
  const int ids[] = {1412, 2501, 2502, 2503, 2504, 2506};
  for (int round = 0; round < 2; ++round) {
    install_run_control();
    for (int id : ids) EXPECT_TRUE(map.handles(id)) << id;
    uninstall_run_control();
    for (int id : ids) EXPECT_FALSE(map.handles(id)) << id << " after uninstall " << round;
    EXPECT_TRUE(map.handles(1401));
  }
  map.clear();
  runcontrol::reset_run_calls();
}

}  // namespace
}  // namespace tavix::app
