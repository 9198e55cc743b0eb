#include "operator/moveengine/tracking_runtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/bezier_path.h"
#include "root/curves/target_tracking.h"

namespace tavix::engine {

namespace {

constexpr float kDefaultTargetDistance = 2.0f;

// A bezier point list as the run-time's nodes.
void nodes_of(const bezpnt* first, root::BezPath& out) {
  std::vector<root::bezseg> nodes;
  for (const bezpnt* p = first; p != nullptr; p = p->next) {
    root::bezseg n;
    for (std::size_t a = 0; a < 3; ++a) {
      n.in[a] = p->cp[0][a];
      n.pt[a] = p->cp[1][a];
      n.out[a] = p->cp[2][a];
    }
    n.integral = p->seglen;
    n.seglen = static_cast<float>(p->seglen);
    n.scale = p->lenscale;
    for (std::size_t k = 0; k < 4; ++k) n.poly[k] = p->coef[k];
    nodes.push_back(n);
  }
  out = root::BezPath(std::move(nodes));
}

// What the run-time keeps between calls.
struct HostTracking {
  root::TrackingMemory mem;
  std::array<root::BezPath, 5> paths;
};

HostTracking& host_tracking() {
  static HostTracking h;
  return h;
}

// The run preparation's rig record, taken afresh from the setup when the
// setup changed since it was last taken.
Rigdata* working_rig() {
  const Rigdata* setup = engine_host().rig_record();
  if (setup == nullptr) return nullptr;
  RunPrep& r = move_state().runprep;
  if (!r.rig_taken || setup->words != r.rig_setup_seen.words) {
    r.rig = *setup;
    r.rig_setup_seen = *setup;
    r.rig_taken = true;
  }
  return &r.rig;
}

}  // namespace

std::uint16_t engine_ttruntime(double t, std::span<float> positions, std::span<float> cart, int mode) {
  MoveState& m = move_state();
  JobState& j = job_state();
  if (j.record.i32(mrec::kTargetTracking) == 0) return 7;
  Rigdata* rig = working_rig();
  if (rig == nullptr) return 22;
  HostTracking& h = host_tracking();

  const auto naxes = static_cast<std::size_t>(std::clamp(static_cast<int>(m.naxes), 0, static_cast<int>(kMaxAxes)));
  std::array<Axisdata, kMaxAxes> axes{};
  for (std::size_t a = 0; a < naxes; ++a) {
    if (const Axisdata* r = engine_host().axis_record(static_cast<int>(a))) axes[a] = *r;
  }
  std::array<Lensdata, root::kKinematicHeads> lenses{};
  root::TrackingContext c;
  for (std::size_t slot = 0; slot < root::kKinematicHeads && slot < static_cast<std::size_t>(kLensSlots); ++slot) {
    const LensRole role = engine_host().lens_role(static_cast<int>(slot));
    if (role.lens != nullptr) lenses[slot] = role.lens->data;
    c.lens[slot] = &lenses[slot];
    c.focus_axis[slot] = role.focus_axis;
  }
  std::array<std::int16_t, kVirtualAxes> cart_states{};
  for (std::size_t i = 0; i < cart_states.size(); ++i) {
    cart_states[i] = engine_host().cart_mimic_state(static_cast<int>(i));
  }
  nodes_of(m.cambez, h.paths[0]);
  nodes_of(m.trgbez, h.paths[1]);
  nodes_of(m.upbez, h.paths[2]);
  nodes_of(m.camvelpath, h.paths[3]);
  nodes_of(m.trgvelpath, h.paths[4]);

  c.move = &j.record;
  c.rig = rig;
  c.axis = std::span<const Axisdata>(axes.data(), naxes);
  c.axis_curve = std::span<const root::CsegChain>(m.curves.fitted.data(), naxes);
  c.roll_axis = rig->i32(rig::kAxisRoll);
  for (std::size_t p = 0; p < 3; ++p) {
    c.src.path[p] = h.paths[p].head();
    c.src.arc[p] = &m.curves.bez_lookup[p];
  }
  c.src.speed = {h.paths[3].head(), h.paths[4].head()};
  c.src.cart = m.curves.tt_curve;
  c.src.cart_mimic = m.curves.cart_mimic;
  c.src.cart_mimic_state = cart_states;
  c.src.live = cart;
  c.src.measured_distance = &m.curves.notional[0];
  c.src.horizon_angle = &m.curves.notional[2];
  // The matrices the download sends with a scaled move: the positions here
  // are the ones the controller will run.
  root::TransformTables tables;
  if (scaling_tables_wanted()) {
    tables = root::transform_tables(scaling_map_tables());
    tables.use_in(c.src);
  }
  // The curves may have been rebuilt since the last call: no search starts
  // from a segment of an old chain.
  h.mem.clear_caches();
  c.mem = &h.mem;
  const float last = cart.size() > root::pose::kTargetDistance ? cart[root::pose::kTargetDistance] : 0.0f;
  c.target_distance = std::isfinite(last) && last > 0.0f ? last : kDefaultTargetDistance;
  c.tick_s = 0.02;

  root::TrackingPose pose{};
  std::copy_n(cart.begin(), std::min(cart.size(), pose.size()), pose.begin());
  std::array<float, root::kEvalHeads> focus{};
  const std::size_t n = std::min(positions.size(), naxes);
  const int status = root::TTruntime(c, t, positions.first(n), pose, focus, mode);
  std::copy_n(pose.begin(), std::min(cart.size(), pose.size()), cart.begin());
  return static_cast<std::uint16_t>(status);
}

}  // namespace tavix::engine
