// The pan-and-tile controller as the program fills it, on the controller
// core built into the program with the program's own run control and run
// monitor: a two-axis head (pan on axis 1, tilt on axis 2) visits a 3 x 2
// mosaic tile by tile, moving only, and stands on each tile.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "common/rigdata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/link_wiring.h"
#include "operator/tavix/monitor_wiring.h"
#include "operator/tavix/pantile_wiring.h"
#include "operator/tavix/runcontrol_wiring.h"
#include "operator/tools/pantile/drovane_control.h"
#include "operator/tools/pantile/drovane_data.h"
#include "platform/ui/app.h"
#include "root/core/state/run_vars.h"
#include "root/core/testing/core_reset_test_support.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/temp_dir.h"

namespace tavix {
namespace {

constexpr int kAxes = 2;

// Runs the tool's sequence against the real controller core. The fixture lends its own messages
// and mosaic data to the program by pointer, so TearDown has to take them back before the members
// are destroyed.
class PanTileOnTheCore : public ::testing::Test {
 protected:
  // State left by an earlier test is reset first, then the wiring is installed, and only then is
  // the core opened and started. The axes get their data before they are engaged and enabled.
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_run_ops();
    link::reset_engine_setup_state();
    link::reset_run_state_vars();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::main_settings().SoftAxes = kAxes;
    engine::reset_move_state(kAxes);
    shell::install_message_windows(&messages_);
    install_link(wiring_);
    install_run_monitor();
    app::install_run_control();
    shell::MainWindowServices unused;
    app::install_pan_and_tile(unused);
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);
    for (int a = 0; a < kAxes; ++a) {
      Axisdata c = root::testing::run_axis(300.0f);
      c.display_scale = c.internal_scale = 0.001f;
      ASSERT_EQ(link::ctl_send_axis_data(a, &c), 0);
    }
    ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);
    for (int a = 0; a < kAxes; ++a) {
      ASSERT_EQ(link::ctl_enable_axis(a), 0);
      // The calls above go straight to the controller, so the program's own engaged flag is set by
      // hand for each axis.
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(a)] = true;
    }
    // The rig's pan and tilt roles.
    Rigdata& rig = setup::rig_active();
    rig.set_i32(rig::kModel, 1);
    // Roles hold axis numbers counted from 0, so pan on 0 and tilt on 1 are the head's axes 1 and
    // 2.
    rig.set_i32(rig::kAxisPan, 0);
    rig.set_i32(rig::kAxisTilt, 1);
    // The mosaic: 30 x 20 from (-10, -5), 3 x 2 tiles.
    data_.total_area_pan = 30.0f;
    data_.total_area_tilt = 20.0f;
    data_.total_area_pan_origin = -10.0f;
    // Each end is its origin plus the total: -10 + 30 = 20 for pan, and -5 + 20 = 15 for tilt.
    // Keep the three in step when changing one, as they are all set by hand here.
    data_.total_area_pan_end = 20.0f;
    data_.total_area_tilt_origin = -5.0f;
    data_.total_area_tilt_end = 15.0f;
    data_.num_tiles_pan = 3;
    data_.num_tiles_tilt = 2;
    tools::set_drovane_data(&data_);
  }
  // The mosaic pointer is withdrawn and the core closed and reset before the wiring goes. Queued
  // window events are run before the last states are reset.
  void TearDown() override {
    tools::set_drovane_data(nullptr);
    link::testing::close_builtin_road();
    root::testing::reset_whole_core();
    app::uninstall_pan_and_tile();
    app::uninstall_run_control();
    uninstall_run_monitor();
    uninstall_link();
    link::reset_run_ops();
    link::reset_engine_setup_state();
    link::reset_run_state_vars();
    shell::install_message_windows(nullptr);
    ui::process_events();
    link::reset_link_state();
    engine::reset_move_state();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    jobs::reset_job_state();
  }

  // The sequence's ticks and the run monitor's polls, one each 80 ms of the
  // controller's own time (four of its 20 ms ticks), until the sequence is
  // back to Idle (ceiling: two minutes).
  bool run_to_idle(tools::CDrovaneControl& c) {
    // The limit is on the wall clock, while the pace below comes from the controller's tick
    // counter, so a slow machine gets fewer steps per second but the same controller time between
    // them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::int32_t last = root::run_vars().test_ticks.load();
    while (std::chrono::steady_clock::now() < end) {
      const std::int32_t now = root::run_vars().test_ticks.load();
      // With last at 100, a count of 103 waits and 104 goes on. A count below last, as after a
      // restart of the counter, also goes on and becomes the new base instead of waiting for the
      // old value to be reached.
      if (now - last < 4 && now >= last) {
        std::this_thread::yield();
        continue;
      }
      last = now;
      c.OnTimer(tools::CDrovaneControl::kTimerId);
      link::status_timer_tick();
      ui::process_events();
      // State 1 is Idle. It is looked at only after a full round of timer, poll and events, so a
      // sequence that ends in this round is seen at once.
      if (c.state == 1) return true;
    }
    return false;
  }
  float position(int axis) {
    float p = 0.0f;
    // The failure value lies far from every tile, so a position that could not be read fails the
    // comparison in the test.
    return link::ctl_get_axis_position(0, axis, &p) == 0 ? p : -9999.0f;
  }

  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  tools::CDrovaneData data_;
};

TEST_F(PanTileOnTheCore, AMoveOnlyVisitStandsOnEveryTileInRowOrder) {
  tools::CDrovaneControl control(app::drovane_services());
  struct Tile {
    float pan, tilt;
  };
  // Tiles are 30 / 3 = 10 wide and 20 / 2 = 10 high, and each is visited at its lower corner, pan
  // running fastest. Tile 4 is column 1, row 1: pan -10 + 10 = 0, tilt -5 + 10 = 5.
  const std::vector<Tile> tiles = {{-10, -5}, {0, -5}, {10, -5}, {-10, 5}, {0, 5}, {10, 5}};
  std::vector<Tile> reached;
  control.GotoStart();
  // State 2 right after the call shows that the sequence has left Idle. Without this check,
  // run_to_idle could succeed on a sequence that never started.
  ASSERT_EQ(control.state, 2);
  ASSERT_TRUE(run_to_idle(control)) << "state " << control.state;
  reached.push_back({position(0), position(1)});
  // GotoStart has already reached tile 0, so five steps cover the rest, each begun only once the
  // one before is back to Idle.
  for (std::size_t i = 1; i < tiles.size(); ++i) {
    control.StepTile();
    ASSERT_EQ(control.state, 2) << i;
    ASSERT_TRUE(run_to_idle(control)) << "tile " << i << " state " << control.state;
    reached.push_back({position(0), position(1)});
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_NEAR(reached[i].pan, tiles[i].pan, 0.01) << "tile " << i;
    EXPECT_NEAR(reached[i].tilt, tiles[i].tilt, 0.01) << "tile " << i;
  }
  // The indices count from 0 and stay on the last tile, column 2 of row 1, after the fifth step.
  EXPECT_EQ(control.pan_index, 2);
  EXPECT_EQ(control.tilt_index, 1);
}

}  // namespace
}  // namespace tavix
