/*
 * Moves a job between the running system and a JobImage, the in-memory form of a job file.
 * gather_job_image copies the engine's waypoints, curves and flags, the configuration records and
 * the JobState into an image, turning internal units into display units, and the apply functions
 * carry an image back the other way. Both directions work on shared state (move_state, job_state
 * and the settings), and the rig, lens and axis records are passed on through hooks in JobState.
 * The order of calls matters: apply_waypoints fills gaps from the fairing defaults that
 * apply_job_settings sets, and apply_move_lock belongs after the waypoints are in.
 */
#include "operator/jobs/job_move.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/bezier_edit.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/speed_profiles.h"
#include "operator/storage/axis_record.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/misc_data.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::jobs {

namespace {

using engine::MoveState;
using engine::move_state;

// The largest distance a waypoint record shows.
constexpr float kMaxDistance = 99999.0f;

// Folds whatever is_blank_value accepts into the one value blank_float() gives, so that blanks
// read from a file take a single form in the engine.
float canonical(float v) { return is_blank_value(v) ? blank_float() : v; }
// Converting an out-of-range float to an integer is undefined in C++, so the limits are tested
// first. NaN and both infinities give 0, while large finite values saturate: 3e9 becomes
// 2147483647. 2.9 gives 2 and -2.9 gives -2.
std::int32_t whole(float v) {
  if (!std::isfinite(v)) return 0;
  // 2147483520 is the largest float below 2^31, so this test catches everything from there up
  // before the cast.
  if (v >= 2147483520.0f) return 2147483647;
  // Written as a subtraction because the literal 2147483648 does not fit a 32-bit int.
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);  // toward zero
}
// Keeps the bit pattern rather than the value, so a fraction survives an integer slot: 0.5 is
// stored as 0x3F000000 and bits_float returns exactly 0.5. whole() would make it 0.
std::int32_t float_bits(float v) { return std::bit_cast<std::int32_t>(v); }
float bits_float(std::int32_t v) { return std::bit_cast<float>(v); }

// Axes of this system as the files count them.
int system_axes() {
  // A positive SoftAxes setting wins over the engine's own axis count. The clamp keeps the result
  // usable as a vector size and loop bound.
  const int soft = storage::main_settings().SoftAxes;
  return std::clamp(soft > 0 ? soft : static_cast<int>(move_state().naxes), 0, kMaxSystemAxes);
}
int system_hard_axes() {
  // Falls back to the system axes while no hard axis count has been set.
  const int h = job_state().hard_axes;
  return std::clamp(h > 0 ? h : system_axes(), 0, 255);
}

// A failed lookup resets the scale to 1, whatever the call may have left in the variable, so
// positions then pass through with a neutral factor.
float axis_scale(int axis) {
  float scale = 1.0f;
  if (!engine::axis_display_scale(axis, &scale)) scale = 1.0f;
  return scale;
}

// Blanks go round the cap so that they reach the file unaltered. Negative distances are not
// limited.
float distance_to_file(float v) { return is_blank_value(v) ? v : std::min(v, kMaxDistance); }

// st.axes is the answer used when the hook is not set. The resize then cuts or pads the list, so
// callers may index any axis below the count they passed.
std::vector<Axisdata> current_axis_records(int axes) {
  JobState& st = job_state();
  std::vector<Axisdata> recs = seam::ask(st.hooks.axis_records, "JobHooks::axis_records", st.axes);
  recs.resize(static_cast<std::size_t>(axes));
  return recs;
}

}  // namespace

// With TableFocus on, the horizon field is not treated as an angle and passes through unscaled.
// Blanks are not multiplied either, since scaling would turn them into ordinary numbers. Otherwise
// a quarter turn of pi/2 is written as 90.
float horizon_to_file(float radians) {
  if (storage::main_settings().TableFocus || is_blank_value(radians)) return radians;
  return radians * engine::kDegPerRad;
}
// Inverse of horizon_to_file, and it must test the same TableFocus setting. A job written with the
// setting on and read with it off would have its values divided here without ever having been
// multiplied.
float horizon_from_file(float value) {
  if (storage::main_settings().TableFocus || is_blank_value(value)) return canonical(value);
  return value / engine::kDegPerRad;
}

namespace {
// A mimic chain as the job file keeps it: start, end and six coefficients a segment.
std::vector<MimicSegment> segments_of(const root::cseg* g) {
  std::vector<MimicSegment> out;
  std::size_t n = 0;
  // A first pass counts the links so the vector is allocated once. A null chain gives an empty
  // list.
  for (const root::cseg* s = g; s != nullptr; s = s->next) ++n;
  out.reserve(n);
  for (; g != nullptr; g = g->next) {
    MimicSegment seg{};
    seg[0] = g->start;
    seg[1] = g->end;
    for (int k = 0; k < 6; ++k) seg[static_cast<std::size_t>(2 + k)] = g->coef[k];
    out.push_back(seg);
  }
  return out;
}
}  // namespace

// Reads the live state into a fresh image. With move_only set it stops after the waypoints, and
// the other fields keep the values a new JobImage starts with.
JobImage gather_job_image(bool move_only) {
  JobState& st = job_state();
  MoveState& m = move_state();
  const storage::MainSettings& s = storage::main_settings();
  storage::ConfigRecords& cfg = storage::settings_state().config;
  JobImage im;
  im.axes = system_axes();
  im.hard_axes = system_hard_axes();
  im.move_only = move_only;
  const int naxes = m.naxes;
  std::vector<float> scales(static_cast<std::size_t>(im.axes));
  // The scales are looked up once per axis here instead of once per axis and waypoint in the loop
  // below.
  for (int a = 0; a < im.axes; ++a) scales[static_cast<std::size_t>(a)] = axis_scale(a);
  const std::int16_t curve_type = m.jobflags[engine::kFlagCurveType];

  std::size_t count = 0;
  for (const engine::wayp* w = m.firstwayp; w != nullptr; w = w->next) ++count;
  im.waypoints.reserve(count);
  for (const engine::wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    JobWaypoint& o = im.waypoints.emplace_back();
    o.time = w->time;
    o.target = distance_to_file(w->target);
    // With TableFocus on, the focus target is written as it stands, without the distance cap.
    o.foc_target = s.TableFocus ? w->foc_target : distance_to_file(w->foc_target);
    o.horizon = horizon_to_file(w->horizon);
    o.focal = w->focal;
    o.fstop = w->fstop;
    // The file has room for the low byte only. apply_waypoints puts it back without touching the
    // upper byte.
    o.fdx_type = static_cast<std::uint8_t>(w->fdxtype & 0xff);
    o.active = w->skip;
    o.fdxlen = w->fdxlen;
    // Each waypoint gets im.axes entries even if the engine runs fewer axes. The entries past
    // naxes keep their initial values, so all waypoints in the image have the same shape.
    o.axes.resize(static_cast<std::size_t>(im.axes));
    for (int a = 0; a < im.axes && a < naxes; ++a) {
      JobAxisValues& v = o.axes[static_cast<std::size_t>(a)];
      const float scale = scales[static_cast<std::size_t>(a)];
      v.pos = engine::to_display(w->pos[a], scale);
      v.upfair = whole(w->upfair[a]);
      v.downfair = whole(w->downfair[a]);
      v.fairflag = w->fairflag[a];
      v.tension = engine::to_display(w->tension[a], scale);
      v.gradient = w->gradient[a];
    }
    for (int k = 0; k < kCarts; ++k) {
      const auto i = static_cast<std::size_t>(k);
      float c = w->cart[i];
      // Entries 6 to 8 are angles, held in radians by the engine and in degrees by the file. The
      // rest are copied unscaled, and a blank angle stays blank.
      if (k >= 6 && k <= 8 && !is_blank_value(c)) c *= engine::kDegPerRad;
      o.cart[i] = c;
      o.vupfair[i] = whole(w->vupfair[i]);
      o.vdownfair[i] = whole(w->vdownfair[i]);
      o.vfairflag[i] = w->vfairflag[i];
      // Velocities are written as zero under curve type 1, and the wparam values are written for
      // type 6 alone, so numbers left over from another curve type do not reach the image.
      o.vel[i] = curve_type == 1 ? 0.0f : w->vel[i];
      o.wparam[i] = curve_type == 6 ? w->wparam[i] : 0.0f;
    }
    o.poshold = w->poshold;
    o.holdframes = w->holdframes;
    o.moveframes = w->moveframes;
  }
  if (move_only) return im;

  const auto H = static_cast<std::size_t>(im.hard_axes);
  im.mimic_flags = st.mimic_flags;
  // The loops over recorded moves further down index these flags up to the hard axis and virtual
  // axis counts, so short lists are padded with 0, meaning no recorded move.
  im.mimic_flags.resize(H, 0);
  im.mimic3d_flags = st.mimic3d_flags;
  im.mimic3d_flags.resize(kCarts, 0);
  im.job = st.job;
  // The offset of 1000 marks the word as a real setting: type 2 is stored as 1002, and
  // apply_job_record ignores words outside 1000 to 1009.
  im.job.set_i32(jobf::kMeasure, 1000 + s.MeasureType);
  im.keypad = cfg.keypad;
  im.camera = cfg.camera;
  im.camera_axis = cfg.camera_axis;
  // The job-level fairings and exponentials live in the engine; slot 32
  // (beyond the axes) is the job's own, as read or configured.
  im.fairings = cfg.fairings;
  im.exponentials = cfg.exponentials;
  // The copy from the configuration comes first and the engine's values then overwrite the slots
  // below kMaxAxes. In the other order the engine's current values would be lost.
  for (int a = 0; a < engine::kMaxAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    im.fairings[storage::kFairup].slots[i] = whole(m.Fairup[i]);
    im.fairings[storage::kFairuptype].slots[i] = whole(m.Fairuptype[i]);
    im.fairings[storage::kFairdn].slots[i] = whole(m.Fairdn[i]);
    im.fairings[storage::kFairdntype].slots[i] = whole(m.Fairdntype[i]);
    im.fairings[storage::kFlags].slots[i] = m.Flags[i];
    // Exponentials share integer slots with the fairings but are fractions, so their bits are
    // stored instead of a truncated number.
    im.exponentials[0].slots[i] = float_bits(m.Expup[i]);
    im.exponentials[1].slots[i] = float_bits(m.Expdn[i]);
  }
  for (int k = 0; k < kCarts; ++k) {
    const auto i = static_cast<std::size_t>(k);
    im.vfairings[storage::kFairup][i] = whole(m.VFairup[i]);
    im.vfairings[storage::kFairuptype][i] = whole(m.VFairuptype[i]);
    im.vfairings[storage::kFairdn][i] = whole(m.VFairdn[i]);
    im.vfairings[storage::kFairdntype][i] = whole(m.VFairdntype[i]);
    im.vfairings[storage::kFlags][i] = m.VFlags[i];
    im.vexponentials[0][i] = float_bits(m.VExpup[i]);
    im.vexponentials[1][i] = float_bits(m.VExpdn[i]);
  }
  im.jobflags = cfg.jobflags;
  for (int k = 0; k < engine::kJobFlags; ++k) {
    // The lock entry stays as the configuration record holds it, while the other flags come from
    // the engine.
    if (k == engine::kFlagMoveLocked) continue;
    im.jobflags.flags[static_cast<std::size_t>(k)] = m.jobflags[static_cast<std::size_t>(k)];
  }
  im.sync = cfg.sync;
  im.inputs = cfg.inputs;
  im.triggers = cfg.triggers;
  im.cart_limits = st.cart_limits;
  // Has to run before the copy on the next line, which would otherwise pick up the record as it
  // was last packed.
  storage::pack_misc_data();
  im.misc = cfg.misc;
  im.axis_records = current_axis_records(im.axes);
  // When the hook reports false, both the lens and its axes are replaced from the JobState, so the
  // pair always comes from one source.
  if (!(seam::ask(st.hooks.current_lens, "JobHooks::current_lens", false, im.lens, im.lens_axes))) {
    im.lens = st.lens;
    im.lens_axes = st.lens_axes;
  }
  // Recorded (mimic) moves: one list per flagged axis.
  for (std::size_t h = 0; h < H; ++h) {
    if (im.mimic_flags[h] == 0) continue;
    // A flagged axis gets an entry even when its chain is empty or its number is beyond the
    // engine's axes, so the number of lists equals the number of nonzero flags.
    MimicCurve c{static_cast<int>(h), {}};
    if (h < static_cast<std::size_t>(engine::kMaxAxes)) c.segments = segments_of(m.curves.mimic[h].get());
    im.axis_mimic.push_back(std::move(c));
  }
  for (std::size_t v = 0; v < static_cast<std::size_t>(kCarts); ++v) {
    if (im.mimic3d_flags[v] == 0) continue;
    MimicCurve c{static_cast<int>(v), {}};
    if (v < static_cast<std::size_t>(engine::kVirtualAxes)) c.segments = segments_of(m.curves.cart_mimic[v].get());
    im.virtual_mimic.push_back(std::move(c));
  }
  for (const engine::speedpnt* p = m.firstspnt; p != nullptr; p = p->next) {
    im.speed_path.push_back(SpeedPathPoint{p->frame, p->speed, p->rampend});
  }
  // Flag 2 decides how the six extra numbers of a point are laid out: with value 2 they are the
  // two outer control points, three numbers each, otherwise a magnitude, three angles and two
  // zeros. bezier_list has to be given the same choice when the image is read back.
  const bool handle_form = im.jobflags.flags[2] == 2;
  const engine::bezpnt* heads[3] = {m.cambez, m.trgbez, m.upbez};
  for (int k = 0; k < 3; ++k) {
    for (const engine::bezpnt* p = heads[k]; p != nullptr; p = p->next) {
      BezierPathPoint& o = im.bezier[static_cast<std::size_t>(k)].emplace_back();
      o.cp1 = p->cp[1];
      if (handle_form) {
        std::copy(p->cp[0].begin(), p->cp[0].end(), o.extra.begin());
        std::copy(p->cp[2].begin(), p->cp[2].end(), o.extra.begin() + 3);
      } else {
        o.extra = {p->mag, p->angle[0], p->angle[1], p->angle[2], 0, 0};
      }
    }
  }
  // A list's place tells the paths apart on reading: 0 is the camera path and 1 the target path. A
  // target path that shares the camera's list is not written a second time, and stopping at the
  // first null keeps a target path from landing in place 0.
  for (const engine::bezpnt* head : {m.camvelpath, m.trgvelpath == m.camvelpath ? nullptr : m.trgvelpath}) {
    if (head == nullptr) break;
    auto& path = im.velocity_paths.emplace_back();
    for (const engine::bezpnt* p = head; p != nullptr; p = p->next) {
      // The four numbers are the first two of the middle control point, the first angle and the
      // magnitude. velocity_list unpacks them in this same order.
      path.push_back(VelocityPathPoint{{p->cp[1][0], p->cp[1][1], p->angle[0], p->mag}});
    }
  }
  // Scaling sets: entries past the hard axes repeat the last real one.
  im.scaling = m.scaling.scalevec;
  // With 8 hard axes used is 9, so entries 9 to 31 of each set take the value of entry 8. H + 1 is
  // at least 1, so set[used - 1] always exists.
  const std::size_t used = std::min<std::size_t>(H + 1, 32);
  for (auto& set : im.scaling) {
    for (std::size_t e = used; e < 32; ++e) set[e] = set[used - 1];
  }
  im.scaling_refs = m.scaling.stored_refs;
  im.has_kinematics = s.TargetTracking;
  // With no model the job keeps an empty rig record, as before a model existed.
  const Rigdata* in_force = rig_in_force();
  im.rig = in_force != nullptr ? *in_force : Rigdata{};
  if (im.has_kinematics) {
    if (st.hooks.kinematics_v4) {
      im.kine_v4 = st.hooks.kinematics_v4();
    } else {
      // Without the rig's parameter lists: the model and no parameters.
      seam::not_built("Job store: the kinematics parameters of old job files");
      im.kine_v4.assign(8, 0);
      store_i32le(im.kine_v4.data(), im.rig.model());
      store_i32le(im.kine_v4.data() + 4, 1);
    }
  }
  im.carts_records = st.carts;
  // The stored number is always the record's position in the list, whatever the JobState copy
  // held.
  for (std::size_t k = 0; k < im.carts_records.size(); ++k) im.carts_records[k].number = static_cast<std::int32_t>(k);
  im.cgi = storage::settings_state().cgi;
  for (int a = 0; a < im.axes && a < engine::kMaxAxes; ++a) {
    im.active[static_cast<std::size_t>(a)] = m.axis_inactive[static_cast<std::size_t>(a)];
  }
  if (st.hooks.goto_positions) {
    const auto sets = st.hooks.goto_positions();
    // Both loops stop at the smaller of what the hook returned and what the image can hold, so
    // surplus sets or axes are dropped and missing ones keep their initial values.
    for (std::size_t g = 0; g < sets.size() && g < static_cast<std::size_t>(kGotoUsed); ++g) {
      for (std::size_t a = 0; a < sets[g].size() && a < 32; ++a) im.goto_positions[g][a] = sets[g][a];
    }
  }
  im.dmx = st.dmx;
  return im;
}

// Appends the image's waypoints to the engine's list and returns 0, or the engine's code as soon
// as one cannot be added. On failure the waypoints added so far remain in the list and no
// recalculation is requested.
int apply_waypoints(const JobImage& im) {
  MoveState& m = move_state();
  const storage::MainSettings& s = storage::main_settings();
  // The smallest of the three counts keeps the index inside the image's entries as well as the
  // engine's axes. Axes of this system that the file lacks keep what addwayp gave them.
  const int axes = std::min({im.axes, static_cast<int>(m.naxes), system_axes()});
  std::vector<float> scales(static_cast<std::size_t>(std::max(axes, 0)));
  for (int a = 0; a < axes; ++a) scales[static_cast<std::size_t>(a)] = axis_scale(a);
  for (const JobWaypoint& w : im.waypoints) {
    if (std::uint16_t rc = engine::addwayp(); rc != 0) return rc;
    // The waypoint has already been added at this point, so the count still matches the file and
    // its fields stay as addwayp left them.
    if (im.fast_store) continue;  // such files carry no waypoint values this reader takes
    // Relies on addwayp putting the new waypoint at the end of the list.
    engine::wayp* o = m.lastwayp;
    o->time = canonical(w.time);
    // Target distance, focus target and FDX only where this system uses them.
    if (s.TargetTracking) o->target = canonical(w.target);
    if (s.ComputerFocus) o->foc_target = canonical(w.foc_target);
    o->horizon = horizon_from_file(w.horizon);
    o->focal = canonical(w.focal);
    o->fstop = canonical(w.fstop);
    o->skip = w.active;
    if (s.FDX) {
      // Replaces the low byte and keeps the upper one: 0x0103 with a file value of 2 becomes
      // 0x0102.
      o->fdxtype = static_cast<std::int16_t>((o->fdxtype & ~0xff) | w.fdx_type);
      o->fdxlen = canonical(w.fdxlen);
    }
    for (int a = 0; a < axes; ++a) {
      const JobAxisValues& v = w.axes[static_cast<std::size_t>(a)];
      const float scale = scales[static_cast<std::size_t>(a)];
      o->pos[a] = engine::to_internal(canonical(v.pos), scale);
      o->upfair[a] = static_cast<float>(v.upfair);
      o->downfair[a] = static_cast<float>(v.downfair);
      o->fairflag[a] = static_cast<std::int16_t>(v.fairflag);
      o->tension[a] = engine::to_internal(canonical(v.tension), scale);
      o->gradient[a] = canonical(v.gradient);
    }
    for (int k = 0; k < kCarts; ++k) {
      const auto i = static_cast<std::size_t>(k);
      // With 13 virtual axes in the file, entries 0 to 12 come from the waypoint and the others
      // from the branch below.
      if (k < im.carts) {
        float c = canonical(w.cart[i]);
        if (k >= 6 && k <= 8 && !is_blank_value(c)) c /= engine::kDegPerRad;
        o->cart[i] = c;
        o->vupfair[i] = static_cast<float>(w.vupfair[i]);
        o->vdownfair[i] = static_cast<float>(w.vdownfair[i]);
        o->vfairflag[i] = static_cast<std::int16_t>(w.vfairflag[i]);
        o->vel[i] = canonical(w.vel[i]);
      } else {
        // Older files hold 13 virtual axes: the rest take the job's defaults.
        o->cart[i] = 0.0f;
        o->vel[i] = 0.0f;
        // These defaults are read from the engine as it stands now, so the job's own fairings must
        // already have been applied for the older file to get them.
        o->vupfair[i] = m.VFairup[i];
        o->vdownfair[i] = m.VFairdn[i];
        o->vfairflag[i] = static_cast<std::int16_t>(m.VFlags[i]);
      }
      // Sits outside the test on the file's virtual axis count, so it is copied for all kCarts
      // entries.
      o->wparam[i] = canonical(w.wparam[i]);
    }
    o->poshold = static_cast<std::int16_t>(w.poshold);
    o->holdframes = canonical(w.holdframes);
    o->moveframes = canonical(w.moveframes);
  }
  // Both flags are raised once the whole list is in, so that the move and its Bezier curves are
  // worked out again from the new waypoints.
  m.recalc.needmove = 1;
  m.recalc.needbez = 1;
  return 0;
}

namespace {

// Merges the file's job record with the one in force. The corrections are made on a working copy,
// and st.job is replaced in one step at the end.
void apply_job_record(const JobRecord& file) {
  JobState& st = job_state();
  storage::MainSettings& s = storage::main_settings();
  const JobRecord before = st.job;
  JobRecord r = file;
  auto keep32 = [&](std::size_t off) { r.set_i32(off, before.i32(off)); };
  // This word is 16 bits wide, so it is kept separately from the 32-bit ones handled by keep32.
  r.set_i16(jobf::kWord92, before.i16(jobf::kWord92));
  // The rig's own state and the program's run settings stay as they are.
  for (std::size_t off : {jobf::kCameraReverse, jobf::kTakeUpsTensioned, jobf::kCapClosed, jobf::kCameraInView,
                          jobf::kDisplayType, jobf::kRunTime256, jobf::kAutoStore, jobf::kAutoExport, jobf::kReadCgi,
                          jobf::kHeldPositions}) {
    keep32(off);
  }
  r.set_i32(jobf::kStatus, 0);
  const float aperture = r.f32(jobf::kApertureWidth);
  const std::int16_t unit = r.i16(jobf::kApertureUnit);
  if (aperture < 0.1f && unit == 1) r.set_i16(jobf::kApertureUnit, 0);
  if (aperture > 0.01f && unit == 0) r.set_i16(jobf::kApertureUnit, 1);
  const std::int32_t measure = r.i32(jobf::kMeasure);
  // Undoes the offset added by gather_job_image: 1002 selects type 2. Any other word leaves the
  // present setting alone.
  if (measure >= 1000 && measure <= 1009) s.MeasureType = measure - 1000;
  // Written as a negated comparison so that NaN is caught along with zero and negative speeds. The
  // move speed then stands in for the camera speed.
  if (!(r.f32(jobf::kCameraSpeed) > 0.0f)) r.set_f32(jobf::kCameraSpeed, r.f32(jobf::kMoveSpeed));
  // A zero increment is replaced by that of the previous job, and if that is zero too, by the
  // configured default.
  if (r.i16(jobf::kFrameInc) == 0) {
    std::int16_t inc = before.i16(jobf::kFrameInc);
    if (inc == 0) inc = static_cast<std::int16_t>(s.DefaultFrameInc);
    r.set_i16(jobf::kFrameInc, inc);
  }
  // The back-to-one speed is read as stored, however slow: a back to one
  // raises it to its 0.5 fps floor when it runs.
  const std::int32_t eye = r.i32(jobf::kRightEye);
  const float conv = r.f32(jobf::kConvergence), iod = r.f32(jobf::kInterocular);
  // One value out of range discredits the whole stereo group, so all the 32-bit words from the
  // convergence to the interocular mode are cleared together. An interocular of 12, for example,
  // also drops a valid convergence.
  if ((eye != 0 && eye != 1) || conv < 0.0f || iod < 0.0f || iod > 10.0f) {
    for (std::size_t off = jobf::kConvergence; off <= jobf::kInterocularMode; off += 4) r.set_i32(off, 0);
  }
  const std::int32_t mode = r.i32(jobf::kStereoStepping);
  if (mode < 0 || mode > 3) r.set_i32(jobf::kStereoStepping, 0);
  // With a VTR configured the job must run at 25 fps. The message is sent before the speeds are
  // overwritten because it quotes the speed found in the file.
  if (s.VTRs > 0 && r.f32(jobf::kMoveSpeed) != 25.0f) {
    storage::storage_inform_box("Job read in had a camera speed %4.2f not 25.0 fps \nThis has been corrected  ",
                                static_cast<double>(r.f32(jobf::kMoveSpeed)));
    r.set_f32(jobf::kMoveSpeed, 25.0f);
    r.set_f32(jobf::kCameraSpeed, 25.0f);
  }
  st.job = r;
}

// Rebuilds the linked chain that segments_of flattened, with slots 0 and 1 as start and end and
// slots 2 to 7 as the coefficients. If an allocation fails, the chain ends there and the segments
// before it are returned.
root::CsegChain chain_of(const MimicCurve& c) {
  root::CsegChain chain;
  root::cseg* prev = nullptr;
  for (const MimicSegment& s : c.segments) {
    root::CsegChain one = root::cseg_alloc();
    if (!one) break;
    root::cseg* g = one.get();
    g->start = s[0];
    g->end = s[1];
    for (int k = 0; k < 6; ++k) g->coef[k] = s[static_cast<std::size_t>(2 + k)];
    if (prev == nullptr) {
      chain = std::move(one);
    } else {
      chain.append(std::move(one));
    }
    prev = g;
  }
  return chain;
}

// Builds a doubly linked list and returns its head, or null for no points. Each point is released
// from its smart pointer, so the list belongs to the caller and is freed with bezfree. A failed
// allocation shortens the list.
engine::bezpnt* bezier_list(const std::vector<BezierPathPoint>& pts, bool handle_form) {
  engine::bezpnt* head = nullptr;
  engine::bezpnt* last = nullptr;
  for (const BezierPathPoint& p : pts) {
    engine::BezPtr owned = engine::bezpnt_new();
    if (!owned) break;
    engine::bezpnt* b = owned.release();
    b->cp[1] = p.cp1;
    if (handle_form) {
      std::copy(p.extra.begin(), p.extra.begin() + 3, b->cp[0].begin());
      std::copy(p.extra.begin() + 3, p.extra.begin() + 6, b->cp[2].begin());
    } else {
      b->mag = p.extra[0];
      b->angle = {p.extra[1], p.extra[2], p.extra[3]};
    }
    b->prev = last;
    if (last != nullptr) last->next = b; else head = b;
    last = b;
  }
  return head;
}

// Same linking and ownership as bezier_list, but the points come from bezpnt_newvel and only the
// four stored numbers are filled in.
engine::bezpnt* velocity_list(const std::vector<VelocityPathPoint>& pts) {
  engine::bezpnt* head = nullptr;
  engine::bezpnt* last = nullptr;
  for (const VelocityPathPoint& p : pts) {
    engine::BezPtr owned = engine::bezpnt_newvel();
    if (!owned) break;
    engine::bezpnt* b = owned.release();
    b->cp[1][0] = p.v[0];
    b->cp[1][1] = p.v[1];
    b->angle[0] = p.v[2];
    b->mag = p.v[3];
    b->prev = last;
    if (last != nullptr) last->next = b; else head = b;
    last = b;
  }
  return head;
}

// The operator is told why the job's rig was not taken, by its model.
void refuse_kinematics(std::int32_t model) {
  const Rigdata* in_force = rig_in_force();
  // With no rig in force the file's model is compared with itself, so the operator gets the
  // message about damaged parameters instead of one about differing models.
  const std::int32_t current = in_force != nullptr ? in_force->model() : model;
  if (model == current) {
    log_error(
        "File Corruption in kinematics parameters \n  - Subsequent data is lost\nThis may not affect your move if it "
        "is not a target tracking move");
    storage::storage_warning_box("File Corruption in kinematics parameters \n  - Subsequent data is lost");
  } else if (model > 12) {
    storage::storage_error_box(" File was corrupted and has an invalid kinemodel %d\n- Program should be re-started",
                               model);
  } else {
    storage::storage_error_box(
        " File was stored with a different kinematics model '%s' which is not '%s' or is corrupted\nJob cannot be "
        "reliably run or exported if it is a Target Tracking move",
        storage::kine_model_name(model).c_str(), storage::kine_model_name(current).c_str());
  }
}

// The job's rig: false when it was refused (the blocks after it are then
// not taken).
bool apply_kinematics(const JobImage& im) {
  // Returns true when there is nothing to refuse, so a job without kinematics does not hold back
  // the blocks that follow.
  JobState& st = job_state();
  if (!im.has_kinematics) return true;
  if (im.version < 5.0f) {
    // The version-4 parameter list goes into a copy of the current rig,
    // whatever the tracking setting; another model's list is refused there.
    const std::int32_t file_model = im.kine_v4.size() >= 4 ? load_i32le(im.kine_v4.data()) : -1;
    const Rigdata* in_force = rig_in_force();
    Rigdata rig = in_force != nullptr ? *in_force : Rigdata{};
    // With no rig to compare against, the copy takes the file's model, so the list is read under
    // its own model number.
    if (in_force == nullptr) rig.set_i32(rig::kModel, file_model);
    if (storage::read_kine_params_v4(rig.model(), im.kine_v4, rig, true)) {
      seam::run(st.hooks.take_rig, "JobHooks::take_rig", rig);
      job_download("kinematics");
    }
    // The lens is sent whether or not the parameter list was accepted, and an old file's refused
    // list still returns true, so the later blocks are taken.
    job_download("lens");
    return true;
  }
  // Without tracking the rig of the file is not looked into.
  if (!storage::main_settings().TargetTracking) return true;
  const std::int32_t second = im.rig.i32(1);
  const Rigdata* in_force = rig_in_force();
  const bool same_model = in_force == nullptr || im.rig.model() == in_force->model();
  // The record is accepted when its second word lies from -1 to 31 and its model matches the rig
  // in force. Without a rig in force, any model passes.
  if (second >= -1 && second <= 31 && same_model) {
    seam::run(st.hooks.take_rig, "JobHooks::take_rig", im.rig);
    job_download("kinematics");
    job_download("lens");
    return true;
  }
  refuse_kinematics(im.rig.model());
  return false;
}

// The head's pan, tilt and roll axes (as the rig names them) take the
// computer-focus, zoom-mode and iris-mode job flags as their control mode.
void head_axis_modes(const JobFlags& flags) {
  JobState& st = job_state();
  log_level(10, "Set flags for head axes\n");
  const Rigdata* in_force = rig_in_force();
  if (in_force == nullptr || in_force->model() == 9) return;
  const int sys = system_axes();
  std::vector<Axisdata> recs = current_axis_records(sys);
  constexpr std::size_t kWords[3] = {rig::kAxisPan, rig::kAxisTilt, rig::kAxisRoll};
  // Pairs up with kWords by position: if the rig names axis 4 for tilt, record 4 takes flag 23 as
  // its control mode.
  constexpr std::size_t kFlags[3] = {1, 23, 24};
  bool changed = false;
  for (int k = 0; k < 3; ++k) {
    const std::int32_t a = in_force->i32(kWords[k]);
    // An axis number outside this system means the rig does not have that head axis here, so it is
    // passed over.
    if (a < 0 || a >= sys) continue;
    recs[static_cast<std::size_t>(a)].control_mode = static_cast<std::int16_t>(flags.flags[kFlags[k]]);
    changed = true;
  }
  // Without a change there is nothing to store, and the axis download is spared.
  if (!changed) return;
  seam::run(st.hooks.set_axis_records, "JobHooks::set_axis_records", recs);
  // The records are moved into the JobState after the hook has used them, since the move leaves
  // recs without its contents.
  st.axes = std::move(recs);
  job_download("axes");
}

}  // namespace

// Translates a file's mimic flag into the state the controller is given. For real axes 1 to 3 all
// become 3, 4 stays 4 and the rest give 0. For virtual axes flags 1 and 2 depend on the mode: flag
// 2 gives 3 in mode 0 but 2 in mode 1, and flag 4 gives 0.
int mimic_state_of_flag(bool cart, std::int32_t flag, int mimic_mode) {
  if (!cart) return flag >= 1 && flag <= 3 ? 3 : (flag == 4 ? 4 : 0);
  if (flag == 1 || flag == 2) return mimic_mode == 0 ? 3 : flag;
  return flag == 3 ? 3 : 0;
}

// Applies all of an image except its waypoints and move lock. The basic records are taken
// unconditionally, while the later blocks depend on how many were read soundly.
void apply_job_settings(const JobImage& im) {
  JobState& st = job_state();
  MoveState& m = move_state();
  storage::MainSettings& s = storage::main_settings();
  storage::ConfigRecords& cfg = storage::settings_state().config;
  const int sys = system_axes();

  st.mimic_flags = im.mimic_flags;
  st.mimic3d_flags = im.mimic3d_flags;
  apply_job_record(im.job);
  cfg.keypad = im.keypad;
  job_download("hand-held box setup");
  {
    // Two run-time words of the camera record stay as they were.
    auto before = record_bytes(cfg.camera);
    auto bytes = record_bytes(im.camera);
    // The eight bytes at 176 are put into the file's copy before it is decoded, so that decoding
    // does not overwrite the present values.
    std::memcpy(bytes.data() + 176, before.data() + 176, 8);
    (void)decode_record(ByteSpan(bytes.data(), bytes.size()), cfg.camera);
    if (!s.CamExternal) {
      // No external camera here: nothing of one may drive a run.
      cfg.camera.ramp_frames = 0;
      cfg.camera.sync_frames = 0;
      cfg.camera.sync_type = 0;
      cfg.camera.pwm_type = 0;
      cfg.camera.connected = 0;     // the word at 28
      cfg.camera.words_112[1] = 0;  // the word at 116
    }
    job_download("external camera");
  }
  cfg.camera_axis = im.camera_axis;
  cfg.fairings = im.fairings;
  for (int a = 0; a < engine::kMaxAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    m.Fairup[i] = static_cast<float>(im.fairings[storage::kFairup].slots[i]);
    m.Fairuptype[i] = static_cast<float>(im.fairings[storage::kFairuptype].slots[i]);
    m.Fairdn[i] = static_cast<float>(im.fairings[storage::kFairdn].slots[i]);
    m.Fairdntype[i] = static_cast<float>(im.fairings[storage::kFairdntype].slots[i]);
    m.Flags[i] = im.fairings[storage::kFlags].slots[i];
    m.Expup[i] = bits_float(im.exponentials[0].slots[i]);
    m.Expdn[i] = bits_float(im.exponentials[1].slots[i]);
  }
  for (int k = 0; k < kCarts; ++k) {
    const auto i = static_cast<std::size_t>(k);
    // With 13 virtual axes, entries 0 to 13 come from the file. For the others the configuration
    // gets fixed fill values and the engine keeps the fairings it already has.
    const bool held = k <= im.carts;  // C + 1 entries are stored
    for (int t = 0; t < 5; ++t) {
      cfg.vfairings[static_cast<std::size_t>(t)].slots[i] =
          held ? im.vfairings[static_cast<std::size_t>(t)][i] : (t == 1 || t == 4 ? 0 : 0x1E1E1E1E);
    }
    if (!held) continue;
    m.VFairup[i] = static_cast<float>(im.vfairings[storage::kFairup][i]);
    m.VFairuptype[i] = static_cast<float>(im.vfairings[storage::kFairuptype][i]);
    m.VFairdn[i] = static_cast<float>(im.vfairings[storage::kFairdn][i]);
    m.VFairdntype[i] = static_cast<float>(im.vfairings[storage::kFairdntype][i]);
    m.VFlags[i] = im.vfairings[storage::kFlags][i];
    m.VExpup[i] = bits_float(im.vexponentials[0][i]);
    m.VExpdn[i] = bits_float(im.vexponentials[1][i]);
  }
  cfg.exponentials = im.exponentials;
  job_download("fairings");
  cfg.jobflags = im.jobflags;
  // Cleared before the loop below, so the engine receives 0 for this flag as well.
  cfg.jobflags.flags[21] = 0;
  // The lock (flag 31) is the file's, set once the waypoints are in.
  for (int k = 0; k < engine::kJobFlags; ++k) {
    if (k == engine::kFlagMoveLocked) continue;
    m.jobflags[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(cfg.jobflags.flags[static_cast<std::size_t>(k)]);
  }
  cfg.sync = im.sync;
  cfg.inputs = im.inputs;
  cfg.triggers = im.triggers;
  for (TrigRecord& t : cfg.triggers.records) {
    for (float& d : t.durations) {
      // A zero duration is turned into a blank before the triggers are sent.
      if (d == 0.0f) d = blank_float();
    }
  }
  job_download("triggers");
  st.cart_limits = im.cart_limits;
  cfg.misc = im.misc;
  // Must follow the assignment above, since it spreads the freshly read record into the settings.
  // It is the counterpart of pack_misc_data.
  storage::unload_misc_data();
  {
    // Starting from the current records means that axes of this system beyond the file's count
    // keep their present setup.
    std::vector<Axisdata> recs = current_axis_records(sys);
    for (int a = 0; a < sys && a < im.axes; ++a) {
      Axisdata rec = im.axis_records[static_cast<std::size_t>(a)];
      // Works on a copy, because the image itself is const and stays as it was read.
      storage::sanitize_axis_record(rec);
      recs[static_cast<std::size_t>(a)] = rec;
    }
    seam::run(st.hooks.set_axis_records, "JobHooks::set_axis_records", recs);
    st.axes = std::move(recs);
    job_download("axes");
  }
  {
    Lensdata lens = im.lens;
    auto axes = im.lens_axes;
    auto bytes = record_bytes(lens);
    // Clears the first byte of the lens record, and further down the four bytes at 28 of each lens
    // axis, before the lens is stored and handed on. These parts of the file are not carried over.
    bytes[0] = 0;
    (void)decode_record(ByteSpan(bytes.data(), bytes.size()), lens);
    for (Axisdata& a : axes) {
      auto ab = record_bytes(a);
      std::memset(ab.data() + 28, 0, 4);
      (void)decode_record(ByteSpan(ab.data(), ab.size()), a);
    }
    st.lens = lens;
    st.lens_axes = axes;
    seam::run(st.hooks.set_current_lens, "JobHooks::set_current_lens", lens, axes);
    job_download("lens");
  }
  // Has to come after the axis records are stored above: it fetches them again and changes the
  // control modes, which the file's records would otherwise overwrite.
  head_axis_modes(cfg.jobflags);
  // The job's flags go through the engine one by one, as the job type page
  // applies them: the move record the controller gets with the move then
  // carries the job's tracking, curve and effect flags too.
  job_download("job flags");

  // Later blocks, as far as the file held them sound.
  int good = im.later_blocks_read;
  if (good > kAxisMimicBlock) {
    // All the old chains go first, so an axis without a recorded move in this job does not keep
    // one from the last job. The smoothed chains are dropped with them, as they belong to the old
    // curves.
    for (auto& c : m.curves.mimic) c.reset();
    for (auto& c : m.curves.mimic_smooth) c.reset();
    for (const MimicCurve& c : im.axis_mimic) {
      if (c.index < engine::kMaxAxes) m.curves.mimic[static_cast<std::size_t>(c.index)] = chain_of(c);
    }
  }
  if (good > kAxisMimicBlock) {
    // The controller holds each read mimic move as a stored one (state 3; 4
    // stays 4), so the next recalculation keeps it.
    for (int a = 0; a < sys; ++a) {
      // Axes beyond the file's flag list get 0, which clears a state left from an earlier job. The
      // mode argument has no effect for real axes.
      const std::int32_t f = a < static_cast<int>(im.mimic_flags.size()) ? im.mimic_flags[static_cast<std::size_t>(a)] : 0;
      seam::run(st.hooks.set_mimic_state, "JobHooks::set_mimic_state", false, a, mimic_state_of_flag(false, f, 1));
    }
  }
  if (good > kVirtualMimicBlock) {
    for (auto& c : m.curves.cart_mimic) c.reset();
    for (auto& c : m.curves.cart_mimic_smooth) c.reset();
    for (const MimicCurve& c : im.virtual_mimic) {
      if (c.index >= 0 && c.index < engine::kVirtualAxes) m.curves.cart_mimic[static_cast<std::size_t>(c.index)] = chain_of(c);
    }
    const int mode = seam::ask(st.hooks.mimic_mode, "JobHooks::mimic_mode", 0);
    for (std::size_t v = 0; v < im.mimic3d_flags.size() && v < static_cast<std::size_t>(engine::kVirtualAxes); ++v) {
      seam::run(st.hooks.set_mimic_state, "JobHooks::set_mimic_state", true, static_cast<int>(v),
                mimic_state_of_flag(true, im.mimic3d_flags[v], mode));
    }
  }
  if (good > kSpeedPathBlock && im.jobflags.flags[6] != 0) {
    for (const SpeedPathPoint& p : im.speed_path) {
      // Relies on addspnt making the new point current, so the next lines fill it through cspnt. A
      // failure ends the loop and keeps the points added so far.
      if (engine::addspnt() != 0) break;
      m.cspnt->frame = p.time;
      m.cspnt->speed = p.speed;
      m.cspnt->rampend = p.param;
    }
  }
  // Unless flags 0 and 17 are both 1, the engine's present Bezier lists are left as they are.
  if (good > kBezierBlock && im.jobflags.flags[0] == 1 && im.jobflags.flags[17] == 1) {
    engine::bezpnt** heads[3] = {&m.cambez, &m.trgbez, &m.upbez};
    for (int k = 0; k < 3; ++k) {
      engine::bezfree(*heads[k]);
      *heads[k] = bezier_list(im.bezier[static_cast<std::size_t>(k)], im.jobflags.flags[2] == 2);
    }
  }
  if (good > kVelocityBlock) {
    // Both pointers may name the same list. Dropping one first keeps that list from being freed
    // twice.
    if (m.trgvelpath == m.camvelpath) m.trgvelpath = nullptr;
    engine::bezfree(m.camvelpath);
    engine::bezfree(m.trgvelpath);
    m.camvelpath = im.velocity_paths.empty() ? nullptr : velocity_list(im.velocity_paths[0]);
    m.trgvelpath = im.velocity_paths.size() > 1 ? velocity_list(im.velocity_paths[1]) : nullptr;
    // These two may still point into the lists just freed, so they are cleared.
    m.cfbezp = nullptr;
    m.cbezp = nullptr;
  }
  // A damaged velocity path: the velocities of both paths are worked out
  // again from what the move holds. Done at every log level (the log's
  // setting must not decide what the move runs with).
  if (std::any_of(im.notes.begin(), im.notes.end(),
                  [](const JobNoteEntry& n) { return n.note == JobNote::kVelocityPathStamp; })) {
    for (std::int16_t path = 0; path < 2; ++path) {
      if (engine::selbezpath(2, path) == 0) (void)engine::velcalcs();
    }
    // The loop above has selected paths for its own use, and that selection is not left behind.
    m.cfbezp = nullptr;
    m.cbezp = nullptr;
  }
  if (good > kScalingBlock) m.scaling.scalevec = im.scaling;
  if (good > kScalingRefsBlock) m.scaling.stored_refs = im.scaling_refs;
  // A rig refused counts as damage: the blocks after it are not taken.
  if (good > kKinematicsBlock && !apply_kinematics(im)) good = kKinematicsBlock + 1;
  // Equality means reading stopped at the kinematics block itself. The note's first value is
  // passed on as the file's model.
  if (good == kKinematicsBlock && s.TargetTracking) {
    for (const JobNoteEntry& n : im.notes) {
      if (n.note == JobNote::kKinematicsDamaged) refuse_kinematics(n.a);
    }
  }
  if (good > kCartsBlock && s.TargetTracking) {
    st.carts = im.carts_records;
    job_download("virtual axes");
  }
  // The switch is read from st.job, where apply_job_record kept the previous value, so the
  // program's setting decides here and not the file's.
  if (good > kCgiBlock && st.job.i32(jobf::kReadCgi) != 0 && s.TargetTracking) {
    storage::settings_state().cgi = im.cgi;
  }
  if (good > kActiveBlock) {
    // The changes are counted so that the operator gets one message for all axes, and none when
    // nothing differs.
    int changed = 0;
    for (int a = 0; a < sys && a < im.axes && a < engine::kMaxAxes; ++a) {
      auto& cur = m.axis_inactive[static_cast<std::size_t>(a)];
      if (cur != im.active[static_cast<std::size_t>(a)]) {
        cur = im.active[static_cast<std::size_t>(a)];
        ++changed;
      }
    }
    if (changed > 0) storage::storage_inform_box("%d axis(es) have changed their active state\n", changed);
  }
  if (good > kGotoBlock && s.ReadGotoPositions != 0 && st.hooks.set_goto_positions) {
    // Each set is cut to the hard axes that both the file and this system have, and never beyond
    // the 32 values the image holds.
    const int hard = std::min({system_hard_axes(), im.hard_axes, 32});
    std::vector<std::vector<float>> sets(static_cast<std::size_t>(kGotoUsed));
    for (std::size_t g = 0; g < sets.size(); ++g) {
      sets[g].assign(im.goto_positions[g].begin(), im.goto_positions[g].begin() + std::max(hard, 0));
    }
    st.hooks.set_goto_positions(sets);
  }
  // DMX channels go whatever the file held; those of a sound block come back.
  st.dmx.channels.clear();
  // Comparing good with the original count also rules out a job whose rig was refused above. In
  // that case the channels stay empty and the period keeps its earlier value.
  if (!im.damaged && good > kDmxBlock - 1 && good == im.later_blocks_read) {
    st.dmx.period_ms = im.dmx.period_ms;
    st.dmx.channels = im.dmx.channels;
    if (st.hooks.dmx_period_read) st.hooks.dmx_period_read(st.dmx.period_ms);
  }
}

// Kept apart from apply_job_settings, which skips this flag. The flag and movelocked are set
// together from one value so that they agree.
void apply_move_lock(const JobImage& im) {
  MoveState& m = move_state();
  const auto lock = static_cast<std::int16_t>(im.jobflags.flags[engine::kFlagMoveLocked]);
  m.jobflags[engine::kFlagMoveLocked] = lock;
  m.movelocked = lock;
}

}  // namespace tavix::jobs
