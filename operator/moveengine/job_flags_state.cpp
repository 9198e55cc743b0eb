/*
 * Keeps the job-level state in one replaceable slot and gives the rest of the engine access to it
 * and to the installed host. The host defaults defined here forward to the engine's own functions
 * or answer with blank values, so job_host() is usable with nothing installed. The lens helpers
 * reach floats by byte offset through the encoded record, while the axis and truncation helpers
 * replace unusable numbers with defined ones.
 */
#include "operator/moveengine/job_flags_state.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "common/blank.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/tracking_paths.h"
#include "operator/moveengine/tracking_runtime.h"
#include "operator/moveengine/tracking_points.h"
#include "operator/moveengine/unwrap.h"

namespace tavix::engine {

namespace {

class EmptyJobHost final : public JobHost {};

EmptyJobHost& empty_job_host() {
  static EmptyJobHost host;
  return host;
}

std::unique_ptr<JobState>& job_slot() {
  static auto s = std::make_unique<JobState>();
  return s;
}

bool usable(float s) { return std::isfinite(s) && s != 0.0f; }

template <class I>
I trunc_to(float v) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  constexpr auto lo = static_cast<float>(std::numeric_limits<I>::min());
  constexpr auto hi = static_cast<float>(std::numeric_limits<I>::max());
  if (v <= lo) return std::numeric_limits<I>::min();
  // For 32 bits, hi rounds up to 2147483648, so >= is needed: an equal value would overflow the
  // cast. For 16 bits, 40000.0 gives 32767.
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

}  // namespace

float JobHost::axis_position(int) const { return blank_float(); }

std::uint16_t JobHost::refscan() {
  Rigdata* rig = engine_host().writable_rig();
  if (rig == nullptr) return 0;  // no rig set up: no references to keep
  std::array<float, kMaxAxes> scales{};
  UnwrapContext c = unwrap_context(*rig, move_state().roll_ref, scales, nullptr);
  engine::refscan(c);
  // The solves that follow start from these references.
  forget_kinematic_memory();
  return 0;
}
float JobHost::cart_position(int) const { return blank_float(); }
// Without engine:: the name would find this method itself and recurse forever.
std::uint16_t JobHost::ttprecalc() { return engine::ttprecalc(); }
std::uint16_t JobHost::initxyzpos() { return engine::initxyzpos(); }
std::uint16_t JobHost::ttruntime(double t, std::span<float> positions, std::span<float> cart, int mode) {
  return engine_ttruntime(t, positions, cart, mode);
}
root::CsegChain JobHost::bez2cseg(bezpnt* path, std::vector<float>& distances) {
  return bezpath_lookup(path, distances);
}

JobState& job_state() { return *job_slot(); }

// Destroys the old state, so references taken earlier from job_state() dangle. The host pointer
// returns to null; the host itself is not deleted.
void reset_job_state() { job_slot() = std::make_unique<JobState>(); }

JobHost& job_host() {
  JobHost* h = job_state().host;
  return h != nullptr ? *h : empty_job_host();
}

// A null result means the empty host was in use; passing the result back restores the earlier
// setting.
JobHost* set_job_host(JobHost* host) {
  JobHost* prev = job_state().host;
  job_state().host = host;
  return prev;
}

const Lensdata& lens0_record() {
  static const Lensdata kNone{};
  const root::LensModel* lens = engine_host().lens_role(0).lens;
  return lens != nullptr ? lens->data : kNone;
}

float lens_float_at(const Lensdata& lens, std::size_t offset) {
  std::array<std::uint8_t, Lensdata::kSize> bytes{};
  if (offset + 4 > bytes.size() || !encode_lensdata(lens, bytes)) return 0.0f;
  return std::bit_cast<float>(load_u32le(bytes.data() + offset));
}

// Patches four bytes of the encoded record and decodes the whole of it back; a bad offset or
// failed encoding leaves the lens unchanged.
void set_lens_float_at(Lensdata& lens, std::size_t offset, float v) {
  std::array<std::uint8_t, Lensdata::kSize> bytes{};
  if (offset + 4 > bytes.size() || !encode_lensdata(lens, bytes)) return;
  store_u32le(bytes.data() + offset, std::bit_cast<std::uint32_t>(v));
  (void)decode_lensdata(bytes, lens);  // cannot fail: a whole record
}

AxisScales axis_scales(int axis) {
  AxisScales s;
  if (axis < 0 || axis >= move_state().naxes) return s;
  const Axisdata* rec = engine_host().axis_record(axis);
  if (rec == nullptr) return s;
  s.present = true;
  s.type = rec->type;
  // Each scale falls back separately: display 0 with internal 2.5 gives 1 and 2.5, with present
  // still true.
  if (usable(rec->display_scale)) s.display = rec->display_scale;
  if (usable(rec->internal_scale)) s.internal = rec->internal_scale;
  return s;
}

std::int32_t trunc_i32(float v) { return trunc_to<std::int32_t>(v); }
std::int16_t trunc_i16(float v) { return trunc_to<std::int16_t>(v); }

}  // namespace tavix::engine
