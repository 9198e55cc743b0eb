#include "root/core/compose/tracking_services.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/plan/axis_evaluators.h"
#include "root/core/state/controller_log.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

namespace {

using namespace rs;  // NOLINT: the run states read best unqualified here

float f32_at(const BezierRecord& r, std::size_t at) { return std::bit_cast<float>(load_u32le(r.data() + at)); }
double f64_at(const BezierRecord& r, std::size_t at) {
  const std::uint64_t lo = load_u32le(r.data() + at), hi = load_u32le(r.data() + at + 4);
  return std::bit_cast<double>(lo | (hi << 32));
}

// A downloaded path as run-time nodes: points and handles, the share of the
// length at each node's segment end, and the speed segment's cubic, area
// and scale (speed maps).
BezPath nodes_of(const std::vector<BezierRecord>& records) {
  std::vector<bezseg> nodes(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const BezierRecord& r = records[i];
    bezseg& n = nodes[i];
    for (std::size_t a = 0; a < 3; ++a) {
      n.in[a] = f32_at(r, bezwire::kCp + 4 * a);
      n.pt[a] = f32_at(r, bezwire::kCp + 12 + 4 * a);
      n.out[a] = f32_at(r, bezwire::kCp + 24 + 4 * a);
    }
    n.integral = f64_at(r, bezwire::kSeglen);
    n.seglen = static_cast<float>(n.integral);
    n.scale = f64_at(r, bezwire::kLenscale);
    for (std::size_t k = 0; k < 4; ++k) n.poly[k] = f32_at(r, bezwire::kCoef + 4 * k);
  }
  return BezPath(std::move(nodes));
}

std::uint64_t digest_of(const std::array<std::vector<BezierRecord>, kBezierPaths>& lists) {
  std::uint64_t h = 1469598103934665603ull;
  for (const auto& list : lists) {
    h = (h ^ list.size()) * 1099511628211ull;
    for (const BezierRecord& r : list) {
      for (std::uint8_t b : r) h = (h ^ b) * 1099511628211ull;
    }
  }
  return h;
}

// The rig models' unwrap references: last pan, tilt, rotate and roll; the
// horizon-roll memory follows them.
constexpr std::size_t kUnwrapFirst = kword::kLastPan;
static_assert(kword::kLastTilt == kUnwrapFirst + 1 && kword::kLastRotate == kUnwrapFirst + 2 &&
              kword::kLastRoll == kUnwrapFirst + 3 && kword::kLastHorizon == kUnwrapFirst + 4);

bool has_curve(const CoreState& s, int cart) {
  return s.eval.curves.cart[static_cast<std::size_t>(cart)].get() != nullptr;
}

}  // namespace

void CoreTracking::refresh_paths() {
  const CurveStore& store = curve_store();
  const std::uint64_t d = digest_of(store.bezier);
  if (d == paths_digest_) return;
  for (std::size_t p = 0; p < paths_.size(); ++p) paths_[p] = nodes_of(store.bezier[p]);
  paths_digest_ = d;
}

// 0 when every curve and path the move's settings read is there; else the
// status that refuses the move (the camera would go to the origin).
int CoreTracking::missing_sources() const {
  const MoveRecord& m = s_.rec.move;
  if (m.i32(ttw::kPathMode) == 1) {
    const CurveStore& store = curve_store();
    for (std::size_t p = 0; p < 3; ++p) {
      if (paths_[p].empty() || !store.path[p]) {
        logmsg("R: Target tracking path %d is missing\n", static_cast<int>(p));
        return E_BEZIER;
      }
    }
    return 0;
  }
  const std::int32_t tt = m.i32(ttw::kTtFlag);
  std::vector<int> need = {0, 1, 2};
  if (tt == 1 || tt == 3) {
    need.insert(need.end(), {3, 4, 5});
  } else {
    need.insert(need.end(), {6, 7});
  }
  if (m.i32(ttw::kHorizonMode) == 3) need.insert(need.end(), {9, 10, 11});
  for (int c : need) {
    const std::int16_t ms = s_.axes.cart_mimic_state[static_cast<std::size_t>(c)];
    const bool recorded = ms == 3 && curve_store().cart_mimic[static_cast<std::size_t>(c)];
    if (!recorded && !has_curve(s_, c)) {
      logmsg("R: Target tracking Cartesian curve %d is missing\n", c);
      return E_NOTT;
    }
  }
  return 0;
}

TrackingContext CoreTracking::context(TrackingMemory& mem, EvalContext& e) {
  TrackingContext c;
  CurveStore& store = curve_store();
  c.move = &s_.rec.move;
  c.rig = &s_.rec.rig;
  for (std::size_t h = 0; h < kKinematicHeads && h < s_.rec.lens.size(); ++h) {
    c.lens[h] = &s_.rec.lens[h].data;
    c.focus_axis[h] = s_.rec.focus_axis[h];
  }
  c.eval = &e;
  c.axis = e.in.axis;
  for (std::size_t p = 0; p < 3; ++p) {
    c.src.path[p] = paths_[p].head();
    c.src.arc[p] = &store.path[p];
  }
  c.src.speed[0] = paths_[3].head();
  c.src.speed[1] = paths_[4].head();
  c.src.cart = s_.eval.curves.cart;
  c.src.cart_mimic = store.cart_mimic;
  c.src.cart_mimic_state = s_.axes.cart_mimic_state;
  c.src.live = s_.axes.cart_values;
  c.src.measured_distance = &s_.eval.curves.notional[notional::kMeasuredDistance];
  c.src.horizon_angle = &s_.eval.curves.notional[notional::kHorizonAngle];
  c.mem = &mem;
  c.target_distance = xyz_state().target_distance;
  c.tick_s = s_.timing.r_ticktime;
  c.first_tick_of_second = e.in.tick_in_second == 0;
  return c;
}

int CoreTracking::run(double t, TrackingMemory& mem) {
  EvalContext e = make_eval_context(s_.eval, core_eval_inputs(s_, s_.axes), s_.rec.focus_axis[0], svc_);
  TrackingContext c = context(mem, e);
  // The scaling, line-up and mirror matrices the move download sent.
  std::array<std::uint8_t, kMapTables * kMapTableSize> map{};
  for (std::size_t k = 0; k < kMapTables; ++k) {
    std::memcpy(map.data() + k * kMapTableSize, s_.rec.map[k].data(), kMapTableSize);
  }
  const TransformTables tables = transform_tables(map);
  tables.use_in(c.src);
  const auto n = static_cast<std::size_t>(std::clamp(s_.axes.naxes, 0, kEvalAxes));
  std::array<float, kEvalHeads> focus = s_.eval.tracking_focus_counts;
  const int status = TTruntime(c, t, std::span<float>(positions_.data(), n), pose_, focus,
                               s_.run.carts_live && &mem == &tick_mem_ ? kTrackLive : kTrackPlay);
  if (status != 0) return status;
  before_ = s_.eval.tracking_output;
  std::copy_n(positions_.begin(), n, s_.eval.tracking_output.begin());
  s_.eval.tracking_focus_counts = focus;
  std::copy(pose_.begin(), pose_.end(), s_.eval.tracking_cart.begin());
  return 0;
}

// Every tick of the move through the inverse, on a copy of the rig's
// unwrap memory: a pose out of reach anywhere refuses the move before an
// axis moves. Returns 0 or the first failing status.
int CoreTracking::check_whole_move(bool quiet) {
  const RunStateVars& r = s_.run;
  const Rigdata kept = s_.rec.rig;
  const std::array<float, kEvalAxes> output = s_.eval.tracking_output;
  const std::array<float, kEvalHeads> focus = s_.eval.tracking_focus_counts;
  const std::array<float, kEvalCartValues> cart = s_.eval.tracking_cart;
  TrackingMemory mem;
  const int n = std::max(1, r.r_moveticks);
  int status = 0;
  double at = r.r_stime;
  const auto unwrap_set = [this] {
    UnwrapSet set{};
    for (std::size_t k = 0; k < set.size(); ++k) set[k] = s_.rec.rig.words[kUnwrapFirst + k];
    return set;
  };
  sets_valid_ = false;
  for (int k = 0; k <= n && status == 0; ++k) {
    at = r.r_stime + (static_cast<double>(r.r_etime) - r.r_stime) * k / n;
    status = run(at, mem);
    if (k == 0) start_set_ = unwrap_set();
  }
  if (status == 0) {
    end_set_ = unwrap_set();
    sets_valid_ = true;
  }
  s_.rec.rig = kept;
  s_.eval.tracking_output = output;
  s_.eval.tracking_focus_counts = focus;
  s_.eval.tracking_cart = cart;
  if (status != 0 && !quiet) logmsg("R: Target tracking cannot reach the pose at move time %6.4f (%d)\n", at, status);
  return status;
}

int CoreTracking::plan_step(double t) {
  std::lock_guard<std::mutex> lock(busy_);
  refresh_paths();
  stopping_ = false;
  if (const int missing = missing_sources()) return missing;
  plan_mem_.clear_caches();
  if (t == static_cast<double>(s_.run.r_stime)) {
    if (const int status = check_whole_move()) return status;
  }
  const int status = run(t, plan_mem_);
  if (status != 0) {
    logmsg("R: Target tracking cannot reach the pose at move time %6.4f (%d)\n", t, status);
  } else {
    before_ = s_.eval.tracking_output;  // a run starts from rest
  }
  return status;
}

void CoreTracking::use_end_set() {
  std::lock_guard<std::mutex> lock(busy_);
  sets_valid_ = false;
  end_set_in_use_ = false;
  if (s_.rec.move.i32(ttw::kTtFlag) == 0) return;
  refresh_paths();
  // A move that cannot be tracked is refused by planning's first sample.
  if (missing_sources() != 0 || check_whole_move(true) != 0) return;
  for (std::size_t k = 0; k < end_set_.size(); ++k) s_.rec.rig.words[kUnwrapFirst + k] = end_set_[k];
  end_set_in_use_ = true;
}

void CoreTracking::use_start_set() {
  std::lock_guard<std::mutex> lock(busy_);
  // Only after this plan's end set: a run without length (or one whose walk
  // failed) keeps the references where they are.
  const bool install = end_set_in_use_ && sets_valid_ && s_.rec.move.i32(ttw::kTtFlag) != 0;
  end_set_in_use_ = false;
  if (!install) return;
  for (std::size_t k = 0; k < start_set_.size(); ++k) s_.rec.rig.words[kUnwrapFirst + k] = start_set_[k];
  s_.rec.rig.words[kword::kLastHorizon] = start_set_[3];
}

void CoreTracking::tick_step(int runstate) {
  if (runstate != R_RUNN && runstate != R_BRWS && runstate != R_RRDY) return;
  std::unique_lock<std::mutex> lock(busy_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // planning holds it: the last positions stand
  const int status = run(s_.run.r_rtime, tick_mem_);
  if (status == 0 || runstate == R_RRDY) return;  // waiting to start: the axes stay
  // Out of reach: every tracked axis carries on at its last velocity while
  // the run is stopped under control; its demand never freezes.
  const auto n = static_cast<std::size_t>(std::clamp(s_.axes.naxes, 0, kEvalAxes));
  for (std::size_t a = 0; a < n; ++a) {
    const float last = s_.eval.tracking_output[a];
    s_.eval.tracking_output[a] = last + (last - before_[a]);
    before_[a] = last;
  }
  if (!stopping_) {
    stopping_ = true;
    s_.run.tracking_stop_request = true;
    logmsg("R: Target tracking cannot reach the pose at move time %6.4f (%d): stopping the run\n", s_.run.r_rtime,
           status);
  }
}

double CoreTracking::warped_time(double t) const {
  return speedmap(t, paths_[3].head(), static_cast<std::int16_t>(s_.rec.move.i32(ttw::kSpeedmapMode)),
                  s_.timing.r_ticktime);
}

}  // namespace tavix::root
