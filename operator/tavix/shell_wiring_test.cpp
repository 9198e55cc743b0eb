#include "operator/tavix/shell_wiring.h"

#include <gtest/gtest.h>

#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"

namespace tavix {
namespace {

TEST(ShellWiring, EngagingTheBoardsAtStartUpEnablesNoAxis) {
  // The built-in core answers the engage with success; no axis was enabled,
  // so every axis heading starts disengaged and its first click enables.
  link::reset_link_state();
  link::reset_run_state_vars();
  link::link_state().settings.controller_type = link::CT_NONE;
  link::link_state().settings.configured_axes = 8;
  LinkControllerCalls calls("");
  EXPECT_EQ(calls.engage_axes(), 0);
  for (int a = 0; a < link::kRunStateAxes; ++a) EXPECT_FALSE(link::axis_engaged(a)) << a;
  link::reset_link_state();
}

}  // namespace
}  // namespace tavix
