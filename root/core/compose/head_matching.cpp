#include "root/core/compose/head_matching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "root/core/plan/planner.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/downloads_records.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

constexpr int kHeads = 8;
constexpr int kRoles = 6;  // pan, tilt, focus, zoom and two more, eight heads each
constexpr int kZoomRole = 3;
constexpr std::int32_t kProportional = 1;
// The field the master frames when it has no zoom axis (metres).
constexpr float kFieldWithoutZoom = 20.0f;
constexpr float kDefaultGate = 0.0254f;

std::size_t ix(int a) { return static_cast<std::size_t>(a); }

int head_axis(const Rigdata& rig, int role, int head) {
  return rig.i32(rig::kMultiHeadFirst + ix(8 * role + head));
}

bool has_limits(const Axisdata& a) {
  return !is_blank_value(a.min_limit) && !is_blank_value(a.max_limit) && a.max_limit != a.min_limit;
}

}  // namespace

bool set_head_matching_targets(CoreState& s) {
  AxisTables& t = s.axes;
  const Rigdata& rig = s.rec.rig;
  PlanState& p = s.plan;
  const int master = rig.i32(rig::kMasterHead);
  if (master < 0 || master >= kHeads) {
    logmsg("R: Head matching needs a master head (%d)\n", master);
    return false;
  }
  auto set_display = [&](int a, float display) {
    const Axisdata& ax = t.axis[ix(a)];
    if (ax.display_scale != 0.0f) p.gotoposns[ix(a)] = to_counts(display / ax.display_scale, p.gotoposns[ix(a)]);
  };
  auto display_of = [&](int a) { return static_cast<float>(t.cmd(a)) * t.axis[ix(a)].display_scale; };
  bool any = false;

  if (s.rec.move.i32(mvd::tracking33_setting) == kProportional) {
    for (int role = 0; role < kRoles; ++role) {
      const int m = head_axis(rig, role, master);
      if (!t.valid_axis(m) || !has_limits(t.axis[ix(m)])) continue;
      const Axisdata& ma = t.axis[ix(m)];
      const float f = (display_of(m) - ma.min_limit) / (ma.max_limit - ma.min_limit);
      for (int h = 0; h < kHeads; ++h) {
        const int a = head_axis(rig, role, h);
        if (h == master || !t.valid_axis(a) || a == m || !has_limits(t.axis[ix(a)])) continue;
        const Axisdata& ax = t.axis[ix(a)];
        set_display(a, ax.min_limit + f * (ax.max_limit - ax.min_limit));
        any = true;
      }
    }
    return any;
  }

  // Each head's distance to the target the rig holds, from the inverse.
  HeadDistances distances{};
  distances.fill(blank_float());
  std::array<float, kMaxAxes> solved{};
  for (int a = 0; a < t.naxes; ++a) solved[ix(a)] = static_cast<float>(t.cmd(a)) * t.axis[ix(a)].internal_scale;
  CartPose pose{};
  std::copy_n(t.cart_values.begin(), pose.size(), pose.begin());
  Rigdata work = rig;  // the inverse's unwrap memory is not this go-to's to keep
  if (const int status = invkine(pose, distances, std::span<float>(solved.data(), ix(t.naxes)), 0.0f, work,
                                 s.rec.lens[0].data, InverseInputs{});
      status != 0) {
    logmsg("R: Head matching cannot place the heads (%d)\n", status);
    return false;
  }
  const float gate = p.aperture_width > 0.0f ? p.aperture_width : kDefaultGate;
  const int mz = head_axis(rig, kZoomRole, master);
  const float md = distances[ix(master)];
  float field = kFieldWithoutZoom;
  if (t.valid_axis(mz)) {
    if (is_blank_value(md)) return false;
    field = fieldsize(display_of(mz), md, s.rec.lens[ix(master)], gate);
  }
  for (int h = 0; h < kHeads; ++h) {
    const int a = head_axis(rig, kZoomRole, h);
    const float d = distances[ix(h)];
    if (h == master || !t.valid_axis(a) || a == mz || is_blank_value(d)) continue;
    const Axisdata& ax = t.axis[ix(a)];
    float z = fieldsize2zpos(field, d, s.rec.lens[ix(h)], gate);
    if (!std::isfinite(z)) continue;
    if (has_limits(ax)) z = std::clamp(z, std::min(ax.min_limit, ax.max_limit), std::max(ax.min_limit, ax.max_limit));
    set_display(a, z);
    any = true;
  }
  return any;
}

}  // namespace tavix::root
