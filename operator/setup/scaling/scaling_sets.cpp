/*
 * Resets the host's scaling sets to their start values, and separately turns the controller's run
 * info into the go-to time on display.
 */
#include "operator/setup/scaling/scaling_sets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_monitor.h"
#include "operator/setup/scaling/scaling_actions.h"

namespace tavix::setup {

namespace {

constexpr int kReadyToGoto = 3;
constexpr int kRealTimeSet = 5;

}  // namespace

void create_scaling_page_fields(int axes_needed) {
  ScalingState& s = scaling_state();
  // Clearing comes first, so nothing from an earlier model survives in entries the lines below do
  // not set.
  for (auto& set : s.sets) set.fill(0.0f);
  // A set holds 32 entries: one per needed axis, never past the set.
  const int axes = std::clamp(axes_needed, 0, kScalingEntries);
  for (int a = 0; a < axes; ++a) {
    s.sets[1][static_cast<std::size_t>(a)] = 1.0f;
    s.sets[3][static_cast<std::size_t>(a)] = 1.0f;
  }
  s.sets[kAdjustSet][7] = 1.0f;
  // The reference mode is held twice, here and in refs_mode, and both start at 0.
  s.sets[kAdjustSet][8] = 0.0f;
  s.refs_mode = 0;
  s.sets[kRealTimeSet][2] = 1.0f;
  s.sets[kRealTimeSet][5] = 180.0f;
  s.sets[kRealTimeSet][6] = 0.0f;
}

std::int16_t show_goto_time() {
  std::array<float, link::kRunInfoFloats> info{};
  // A failed read answers -1 before any of info is used.
  if (link::ctl_get_run_info(info.data()) != 0) return -1;
  const auto state = static_cast<std::int16_t>(info[0]);
  if (state != kReadyToGoto) return state;
  link::show_goto_seconds(info[2]);
  return 0;
}

}  // namespace tavix::setup
