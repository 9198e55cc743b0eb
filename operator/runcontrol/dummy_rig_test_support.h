#pragma once
// Test helper of run control on a real controller road: the rig of the
// tests, dummy axes started on the open link without safety axes, the
// engine's axes and the controller's alike (the same units a count, no
// limits), engaged at 20 ms and every axis enabled; the job runs at 100
// frames a second, one frame an exposure. Call it as
// ASSERT_NO_FATAL_FAILURE(set_up_dummy_rig(host, axes, scale)).

#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/test_host.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/storage/config_keys.h"
#include "root/core/testing/core_run_test_support.h"

namespace tavix::runcontrol::testing {

inline void set_up_dummy_rig(engine::TestHost& host, int axes, float scale) {
  ASSERT_EQ(link::ctl_start_system(0, axes), 0);
  for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);
  storage::main_settings().SoftAxes = axes;
  for (int a = 0; a < axes; ++a) {
    Axisdata& h = host.axes[static_cast<std::size_t>(a)];
    h.display_scale = scale;
    h.internal_scale = 1.0f;
    h.max_limit = h.min_limit = blank_float();
    h.max_velocity = 1000.0f;
    h.max_acceleration = 300.0f;
    h.run_factor = 1.0f;
    Axisdata c = root::testing::run_axis(300.0f);
    c.display_scale = c.internal_scale = scale;
    ASSERT_EQ(link::ctl_send_axis_data(a, &c), 0);
  }
  ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);
  for (int a = 0; a < axes; ++a) ASSERT_EQ(link::ctl_enable_axis(a), 0);
  jobs::JobRecord& job = jobs::job_state().job;
  job.set_f32(jobf::kExposure, 1.0f);
  job.set_f32(jobf::kMoveSpeed, 100.0f);
  job.set_f32(jobf::kCameraSpeed, 100.0f);
}

}  // namespace tavix::runcontrol::testing
