#include "operator/moveengine/runjob.h"

#include <cmath>
#include <limits>

#include "common/axis_types.h"
#include "common/blank.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/evaluators.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/speed_profiles.h"
#include "operator/moveengine/unwrap.h"

namespace tavix::engine {

namespace {

constexpr int kFlagSkipSpeed = 8;
constexpr std::int32_t kArriCamera = 2;
constexpr std::uint16_t kGotoBeyondLimit = 61;
// The four large-angle references and where the run's start and end copies go.
constexpr std::size_t kStartRefs = 131;  // byte 524
constexpr std::size_t kEndRefs = 135;    // byte 540
constexpr std::size_t kRefCount = 4;

std::uint16_t fail() {
  MoveState& m = move_state();
  engine_print("Q: Runjob failed %d \n", m.engstatus);
  return m.engstatus;
}

// The set-up's shutter axis, when the move has it.
int shutter_axis() {
  const int a = job_host().shutter_axis();
  return a >= 0 && a < move_state().naxes ? a : -1;
}

void film_camera(float speed_at_zero) {
  MoveState& m = move_state();
  JobHost& host = job_host();
  const Cameradata* cam = host.camera_record();
  if (cam == nullptr || cam->connected != kArriCamera) return;
  const int mode = m.jobflags[kFlagCamSpeedMode];
  const float speed = mode != 0 ? varicamspeed(job_state().movestart) : m.camspeed[0];
  float angle = cam->arri_start_angle;
  if (mode == 2 && speed_at_zero != 0.0f) angle = speed / speed_at_zero * cam->arri_start_angle;
  host.arri_flush();
  host.arri_setspeed(speed);
  engine_print("Z: Set arri start speed to %6.3f \n", static_cast<double>(speed));
  int answer = host.arri_reply();
  if (answer == 0 && mode == 2) {
    host.arri_setangle(angle);
    engine_print("Z: Set arri start angle to %6.3f \n", static_cast<double>(angle));
    answer = host.arri_reply();
  }
  if (answer != 0) engine_print("W: Arri not responding correctly \n");
}

// Rebuilds the three path-length lookups of the bezier paths; false when one
// cannot be built.
bool rebuild_path_lookups() {
  MoveState& m = move_state();
  MoveCurves& c = m.curves;
  bezpnt* paths[3] = {m.cambez, m.trgbez, m.upbez};
  for (std::size_t k = 0; k < 3; ++k) {
    c.bez_lookup[k].reset();
    c.bez_lookup[k] = job_host().bez2cseg(paths[k], c.path_distance[k]);
    if (!c.bez_lookup[k]) return false;
    c.bez_length[k] = c.path_distance[k].back();
  }
  return true;
}

void copy_refs(std::size_t to) {
  Rigdata& rig = move_state().runprep.rig;
  for (std::size_t k = 0; k < kRefCount; ++k) rig.words[to + k] = rig.words[unwrap_word::kRefSlot6 + k];
}

}  // namespace

std::int32_t run_ticks(float start, float end, float movedur_secs, float tick_secs) {
  const double ticks =
      std::trunc(std::fabs(static_cast<double>(end) - start) * movedur_secs / static_cast<double>(tick_secs));
  if (!(ticks >= 0.0)) return 0;
  if (ticks > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(ticks);
}

std::uint16_t runjob(std::int16_t runmode) {
  MoveState& m = move_state();
  JobState& j = job_state();
  RunPrep& r = m.runprep;
  JobHost& host = job_host();
  const auto& f = m.jobflags;
  // A status left by an earlier engine call is no reason to refuse this run.
  set_status(0);

  r.runmode = runmode;
  r.runticks = run_ticks(j.movestart, j.moveend, m.movedur, r.tickperiod);
  r.runticks_f = static_cast<float>(r.runticks);
  hostevaluators(EvaluatorRecord{j.record.i32(mrec::kInterocularAxis), j.record.i32(mrec::kStereoMode)});
  if (j.movestart != j.moveend) host.mimicdelete(1);

  const float speed_at_zero = varicamspeed(0.0f);
  film_camera(speed_at_zero);
  r.camdir = m.camspeed[0] > 0.0f ? 1 : -1;
  j.record.set_i32(mrec::kRunDirection, j.moveend > j.movestart ? 1 : -1);
  j.record.set_f32(mrec::kCamSpeedAtStart, speed_at_zero);
  float shutter = 0.0f;
  if (const int sa = shutter_axis(); sa >= 0 && m.firstwayp != nullptr) {
    const float p = m.firstwayp->pos[static_cast<std::size_t>(sa)];
    if (!is_blank_value(p)) shutter = p * axis_scales(sa).display;
  }
  j.record.set_f32(mrec::kShutterPos, shutter);
  if (m.firstwayp != nullptr) j.record.set_f32(mrec::kCamFstop, m.firstwayp->fstop);

  const bool tracking = f[kFlagTargetTracking] != 0;
  if (m.recalc.needmove != 0) {
    m.recalc.needwalk = 1;
    engine_print("Z: runjob() doing precalcs because \"needmove\" is set %d\n", m.recalc.needmove);
    if (precalc() != 0 || m.engstatus != 0) {
      m.recalc.needmove = 1;
      engine_print("Z: precalc failed in runjob - needmove set to TRUE \n");
      return fail();
    }
  } else if (f[kFlagCurveType] == kCurveBeziers && tracking) {
    if (m.recalc.needwalk != 0) {
      if (!rebuild_path_lookups()) {
        set_status(1);
        return fail();
      }
      m.recalc.needwalk = 0;
      m.recalc.needload = 1;
    }
    if (f[kFlagProfileLock] != 0 && m.trgvelpath != m.camvelpath) {
      bezfree(m.trgvelpath);
      m.trgvelpath = m.camvelpath;
      m.recalc.needload = 1;
    }
  }

  if (tracking) {
    std::uint16_t s = checkvelpath(m.camvelpath);
    if (s == 0) s = checkvelpath(m.trgvelpath);
    if (s != 0) {
      set_status(s);
      engine_print("Z:invalid velocity profile \n");
      return fail();
    }
  }
  const int camspeed_mode = f[kFlagCamSpeedMode];
  if (camspeed_mode != 0 && camspeed_mode != 9) m.camspeed[1] = varicamspeed(j.movestart);

  if (m.engstatus != 0) {
    engine_print("Z: zerror %d in runjob() errorexit jump\n", m.engstatus);
    return fail();
  }
  if (m.recalc.needlimchk != 0) freechecked();
  m.recalc.needlimchk = 0;
  m.recalc.needwalk = 0;
  m.recalc.needload = 0;

  std::uint16_t limit_status = 0;
  if (ischecked() == 0 && r.skip_limit_check == 0) {
    if (j.record.i32(mrec::kLimitLog) != 0) engine_print("Z:Limit checking move\n");
    const std::uint16_t s = limitscheck(f[kFlagSkipSpeed] != 0 ? 1 : 0);
    if (s != 0) {
      set_status(s);
      m.recalc.needlimchk = 1;
      if (runmode == 0) return fail();
      limit_status = s;
    }
  }
  j.record.set_i32(mrec::kRunMode, runmode);

  // The run's large-angle references, in the rig record sent with the move.
  if (const Rigdata* rig = engine_host().rig_record()) r.rig = *rig;
  run_initlargeangle(j.movestart);
  copy_refs(kStartRefs);
  run_initlargeangle(j.moveend);
  copy_refs(kEndRefs);
  run_initlargeangle(j.movestart);

  std::uint16_t status = host.ctl_download_move(0);
  if (status == kGotoBeyondLimit) {
    // The go-to would pass a soft limit: only the operator may let it.
    if (!host.show_goto_limits_dialog()) return set_status(status);
    status = 0;
  }
  if (status == 0) {
    // Without this run's roll curves the roll check would judge old ones.
    status = host.ctl_get_pre_post_curves();
    if (status == 0) {
      (void)rollcheck(0);
      (void)rollcheck(1);
      run_initlargeangle(j.movestart);
      status = host.ctl_prepare_run(runmode);
    }
  }
  return set_status(status != 0 ? status : limit_status);
}

}  // namespace tavix::engine
