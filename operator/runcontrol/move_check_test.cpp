#include "operator/runcontrol/move_check.h"

#include <gtest/gtest.h>

#include "operator/runcontrol/runcontrol_test_support.h"

namespace tavix::runcontrol {
namespace {

class LiveControl : public testing::RunControlTest {};

TEST_F(LiveControl, LeavingLiveControlTurnsCartesianControlAndTheZoomLinkOff) {
  std::vector<std::string> calls;
  LiveControlHooks& h = live_control_hooks();
  h.cart_control_toggles_off = [&] { calls.emplace_back("carts off"); };
  h.zoom_link_toggle_off = [&] { calls.emplace_back("zoom off"); };
  h.stop_move_and_wait = [&] { return calls.emplace_back("stop"), true; };
  h.reset_last_shown = [&] { calls.emplace_back("last shown"); };
  h.clear_rig_view_run = [&] { calls.emplace_back("rig view"); };
  struct Case {
    bool tracking_setting;
    int cart_control;
    int zoom_link;
    std::vector<std::string> calls;
    int cart_after;
  };
  const Case cases[] = {
      {true, 3, 2, {"carts off", "zoom off", "last shown", "rig view"}, 0},
      {false, 3, 0, {"stop", "last shown", "rig view", "stop"}, 3},  // no tracking: only stopped
      {true, 0, 0, {"last shown", "rig view"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cart_control);
    calls.clear();
    storage::main_settings().TargetTracking = c.tracking_setting;
    job_flags()[21] = c.cart_control;
    job_flags()[33] = c.zoom_link;
    engine::move_state().jobflags[21] = static_cast<std::int16_t>(c.cart_control);
    stop_live_control();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(job_flags()[21], c.cart_after);
    EXPECT_EQ(engine::move_state().jobflags[21], c.cart_after);
    EXPECT_EQ(job_flags()[33], 0);
  }
}

}  // namespace
}  // namespace tavix::runcontrol
