#include "operator/moveengine/job_flags.h"

#include <array>
#include <cmath>

#include "common/log.h"
#include "common/param_kind.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr float kTickSecs = 0.02f;  // the controller's tick as the run lengths count it

// Flag -> effects. The record word is the one the controller reads for it;
// flags without one travel only in the engine (32 and 34 in `record_only`).
constexpr auto kFlagEffects = std::to_array<FlagEffect>({
    {false, false, true, static_cast<int>(mrec::kTargetTracking)},  // 0
    {true, false, true, static_cast<int>(mrec::kComputerFocus)},    // 1
    {false, false, true, static_cast<int>(mrec::kFlag2)},           // 2
    {false, false, true, -1},                                       // 3
    {false, false, true, -1},                                       // 4
    {false, false, true, -1},                                       // 5: nothing stored
    {false, true, true, static_cast<int>(mrec::kVarimode)},         // 6
    {false, false, true, -1},                                       // 7
    {false, true, false, -1},                                       // 8
    {true, true, true, static_cast<int>(mrec::kKeepHead)},          // 9
    {true, true, true, static_cast<int>(mrec::kKeepHorizon)},       // 10
    {false, false, true, -1},                                       // 11
    {true, false, true, static_cast<int>(mrec::kCraneTracking)},    // 12
    {false, false, true, -1},                                       // 13
    {false, false, true, static_cast<int>(mrec::kFlag14)},          // 14
    {false, true, false, -1},                                       // 15
    {false, true, false, -1},                                       // 16
    {false, false, true, static_cast<int>(mrec::kCurveFlag)},       // 17
    {false, false, true, -1},                                       // 18
    {false, true, true, static_cast<int>(mrec::kScaleMode)},        // 19
    {false, false, true, -1},                                       // 20
    {true, true, false, static_cast<int>(mrec::kXyz)},              // 21
    {false, false, true, static_cast<int>(mrec::kProfileCurve)},    // 22
    {true, false, true, static_cast<int>(mrec::kZoomMode)},         // 23
    {true, false, true, static_cast<int>(mrec::kIrisMode)},         // 24
    {true, true, true, static_cast<int>(mrec::kAutofocus)},         // 25
    {false, false, true, -1},                                       // 26
    {false, false, true, -1},                                       // 27: nothing stored
    {false, true, false, -1},                                       // 28
    {true, false, true, static_cast<int>(mrec::kAlgo)},             // 29
    {false, false, true, -1},                                       // 30
    {false, true, true, -1},                                        // 31: the lock
    {false, false, true, -1},                                       // 32: record only
    {true, false, true, static_cast<int>(mrec::kTracking33)},       // 33
    {false, false, true, -1},                                       // 34: record only
});
static_assert(kFlagEffects.size() == kJobFlags);

bool flag_in_range(int n) { return n >= 0 && n < kJobFlags; }

// Slot of a flag that has only the record copy (32, 34), else -1.
int record_only_slot(int n) { return n == 32 ? 0 : n == 34 ? 1 : -1; }

void free_bez_list(bezpnt*& head) {
  MoveState& m = move_state();
  MemorySource* src = m.memory;
  while (head != nullptr) {
    bezpnt* next = head->next;
    // The current path point goes with its list rather than dangle.
    if (m.cbezp == head) m.cbezp = nullptr;
    BezRelease{src}(head);
    head = next;
  }
}

// The profile lock changed: the target velocity path either had its own
// list (freed when the lock goes on) or shared the camera's (dropped, never
// freed, when it goes off).
void apply_profile_lock(std::int16_t v) {
  MoveState& m = move_state();
  m.recalc.needlimchk = 1;
  if (v != 0) {
    if (m.trgvelpath != m.camvelpath) free_bez_list(m.trgvelpath);
    m.trgvelpath = nullptr;
  } else if (m.trgvelpath == m.camvelpath) {
    m.trgvelpath = nullptr;
  }
}

void give_float_value(float* out, float v) { give_float(out, v); }

}  // namespace

FlagEffect flag_effect(int n) {
  return flag_in_range(n) ? kFlagEffects[static_cast<std::size_t>(n)] : FlagEffect{false, false, false, -1};
}

std::uint16_t getflag(std::int16_t n, std::int16_t* out) {
  MoveState& m = move_state();
  JobState& j = job_state();
  if (!flag_in_range(n)) {
    engine_print("Z: Getflag bad field number`I:%d`\n", n);
    return set_status(9);
  }
  m.valkind = static_cast<std::uint16_t>(ParamKind::Int16);
  switch (n) {
    case 5:
    case 27:
      return set_status(0);
    case 9:
    case 10:
    case 21:
    case 25:
    case 29: {
      std::int16_t v = 0;
      if (const std::uint16_t s = job_host().ctl_get_flag(n, &v); s != 0) return set_status(s);
      m.jobflags[static_cast<std::size_t>(n)] = v;
      *out = v;
      return set_status(0);
    }
    case 12:
    case 33:
      *out = static_cast<std::int16_t>(j.record.i32(static_cast<std::size_t>(kFlagEffects[n].record_offset)));
      return set_status(0);
    case 32:
    case 34:
      *out = j.record_only[static_cast<std::size_t>(record_only_slot(n))];
      return set_status(0);
    case kFlagMoveLocked:
      *out = static_cast<std::int16_t>(m.movelocked);
      return set_status(0);
    default:
      *out = m.jobflags[static_cast<std::size_t>(n)];
      return set_status(0);
  }
}

std::uint16_t setflag(std::int16_t value, std::int16_t n) {
  MoveState& m = move_state();
  JobState& j = job_state();
  if (!flag_in_range(n)) return set_status(9);
  const FlagEffect eff = kFlagEffects[static_cast<std::size_t>(n)];
  if (m.movelocked != 0 && !eff.while_locked) return set_status(57);

  std::uint16_t status = 0;
  std::int16_t v = value;
  // XYZ control cannot take these values while tracking in mode 2.
  if (n == 21 && m.jobflags[kFlagTargetTracking] == 2 && (v == 1 || v == 3 || v == 5)) {
    v = 0;
    status = 30;
  }

  if (n == kFlagMoveLocked) {
    m.movelocked = v;
  } else if (const int slot = record_only_slot(n); slot >= 0) {
    j.record_only[static_cast<std::size_t>(slot)] = v;
  } else if (n != 5 && n != 27) {
    m.jobflags[static_cast<std::size_t>(n)] = v;
  }
  if (eff.record_offset >= 0) j.record.set_i32(static_cast<std::size_t>(eff.record_offset), v);
  if (eff.to_controller) {
    const std::uint16_t s = job_host().ctl_set_flag(n, v);
    if (status == 0) status = s;
  }

  switch (n) {
    case kFlagCurveType:
      if (v == 1) {
        m.recalc.needbez = 1;
        m.recalc.newbez = 1;
        m.recalc.needvel = 1;
      }
      break;
    case kFlagProfileLock:
      apply_profile_lock(v);
      break;
    case 19:
      if (v != 0) {
        if (const std::uint16_t s = job_host().init_scaling(); s != 0) engine_print("Z:\tInit scaling errored %d\n", s);
      }
      break;
    case 20:
      if (v != 0) {
        m.recalc.needlimchk = 1;
        m.recalc.needvel = 1;
        m.recalc.needwalk = 1;
      }
      break;
    case 22:
      m.recalc.needwalk = 1;
      break;
    case 29:
      if (v != 0) engine_print("Z:\tSwitching on algo control \n");
      break;
    default:
      break;
  }
  if (eff.needmove) m.recalc.needmove = 1;
  return set_status(status);
}

std::uint16_t checkeditable() {
  if (const std::uint16_t s = guard_mutator(); s != 0) return set_status(s);
  return set_status(0);
}

std::uint16_t setprepost(std::int16_t which, std::int16_t frames) {
  if (const std::uint16_t s = guard_runstate(); s != 0) return s;
  note_move_change();
  JobState& j = job_state();
  if (which == 0) {
    j.record.set_f32(mrec::kPrehold, frames);
  } else if (which == 1) {
    j.record.set_f32(mrec::kPosthold, frames);
  } else {
    engine_print("Z:\tError Setting pre/post hold\tto %d %d\n", frames, which);
    return set_status(2);
  }
  return set_status(0);
}

std::uint16_t getprepost(std::int16_t which, std::int16_t* out) {
  if (which != 0 && which != 1) return set_status(2);
  const float v = job_state().record.f32(which == 0 ? mrec::kPrehold : mrec::kPosthold);
  give_int16(out, trunc_i16(v));
  return set_status(0);
}

std::uint16_t setmovestart(float v) {
  job_state().movestart = v;
  return set_status(0);
}

std::uint16_t setmoveend(float v) {
  job_state().moveend = v;
  return set_status(0);
}

std::uint16_t setmovedur(std::int16_t check, float v) {
  MoveState& m = move_state();
  if (!same_bits(m.movedur, v) && check != 0) m.recalc.needlimchk = 1;
  m.movedur = v;
  return set_status(0);
}

std::uint16_t getsafetyparm(std::int16_t n, float* out) {
  if (n < 0 || n >= kSafetyParams) return set_status(30);
  give_float(out, job_state().safety[static_cast<std::size_t>(n)]);
  return set_status(0);
}

std::uint16_t getruntimes(std::int16_t kind, float* out) {
  JobState& j = job_state();
  const MoveState& m = move_state();
  switch (kind) {
    case 0: {
      const std::int32_t pre = j.record.i32(mrec::kPreTicks);
      float secs = static_cast<float>(pre) * kTickSecs;
      const float speed = m.camspeed[0];
      if (speed != 0.0f && std::isfinite(speed)) {
        secs += std::fabs(static_cast<float>(j.sync_ticks + j.ramp_ticks + 2) / speed);
      }
      if (log_verbosity() > 4) {
        engine_print("R: Extcamon preroll is %d ticks + %d sync + %d ramp + %d cheat \n", pre, j.sync_ticks,
                     j.ramp_ticks, 2);
      }
      give_float(out, secs);
      return set_status(0);
    }
    case 1:
      give_float(out, j.record.f32(mrec::kMoveTicks) * kTickSecs);
      return set_status(0);
    case 2:
      give_float(out, static_cast<float>(j.record.i32(mrec::kPostTicks)) * kTickSecs);
      return set_status(0);
    case 3: {
      float ticks = 0.0f;
      if (const std::uint16_t s = job_host().ctl_get_run_counter(3, &ticks); s != 0) return set_status(s);
      j.goto_ticks = trunc_i32(ticks);
      give_float(out, ticks * kTickSecs);
      return set_status(0);
    }
    case 4:
    case 5: {
      float secs = 0.0f;
      if (const std::uint16_t s = job_host().ctl_get_run_counter(kind, &secs); s != 0) return set_status(s);
      // Kept in the move record and handed back: the run's caller files the
      // pre- and post-roll seconds from here and warns about long ones.
      j.record.set_f32(kind == 4 ? mrec::kPreTimeout : mrec::kPostTimeout, secs);
      give_float(out, secs);
      return set_status(0);
    }
    default:
      return set_status(2);
  }
}

std::uint16_t getrigvalue(std::int16_t kind, float* out) {
  static constexpr auto kLensOffsets =
      std::to_array<std::size_t>({68, 72, 76, 64, 116, 120, 80, 84, 56, 44, 60, 48, 124});
  static constexpr auto kLensOffsetsHigh = std::to_array<std::size_t>({88, 92, 104});
  const Lensdata& lens = lens0_record();
  if (kind >= 0 && kind <= 12) {
    give_float_value(out, lens_float_at(lens, kLensOffsets[static_cast<std::size_t>(kind)]));
    return set_status(0);
  }
  if (kind >= 19 && kind <= 21) {
    give_float_value(out, lens_float_at(lens, kLensOffsetsHigh[static_cast<std::size_t>(kind - 19)]));
    return set_status(0);
  }
  if (kind >= 16 && kind <= 18) {
    give_float(out, 0.0f);
    return set_status(0);
  }
  if (kind < 13 || kind > 15) return set_status(8);

  const Rigdata* rig = engine_host().rig_record();
  float v = 0.0f;
  // A limit of a rig axis in kinematic units (display / Display Scale x Internal Scale).
  auto limit = [&](std::size_t slot, bool upper) {
    const int axis = rig->i32(slot);
    const Axisdata* rec = axis >= 0 ? engine_host().axis_record(axis) : nullptr;
    if (rec == nullptr) return 0.0f;
    const AxisScales sc = axis_scales(axis);
    return (upper ? rec->max_limit : rec->min_limit) / sc.display * sc.internal;
  };
  if (rig != nullptr) {
    if (kind == 13 || kind == 14) {
      v = limit(rig::kAxisTrack, kind == 13);
    } else if (rig->model() == 1) {
      v = limit(rig::kAxisExtend, true) + rig->f32(228 / 4) + rig->f32(180 / 4);
    } else if (rig->model() == 11) {
      v = rig->f32(228 / 4) + rig->f32(216 / 4) + rig->f32(660 / 4);
    } else {
      v = rig->f32(228 / 4) + rig->f32(180 / 4) + rig->f32(188 / 4) + lens_float_at(lens, 68);
    }
  }
  give_float(out, v);
  return set_status(0);
}

std::uint16_t velpathval(float* v) {
  float out = 0.0f;
  const std::uint16_t s = job_host().velpatheval(*v, move_state().jobflags[22], &out);
  if (s != 0) return set_status(s);
  give_float(v, out);
  return set_status(0);
}

std::uint16_t setlensno(std::int16_t slot) {
  job_state().lensno = slot;
  return set_status(0);
}

std::uint16_t getlensno(std::int16_t* out) {
  give_int16(out, job_state().lensno);
  return set_status(0);
}

std::uint16_t setlenscoef(std::int16_t kind, float v) {
  if (const std::uint16_t s = guard_mutator(); s != 0) return s;
  // What a slot outside the range does.
  enum class Outside { Refuse, Rebuild, Mark };
  struct Target {
    int kind;
    std::size_t offset;
    int slots;     // slots 0..slots-1; 0: no slot
    bool rebuild;  // the lens's lookup curves change with it
    Outside outside;
    root::LensCurve curve;  // rebuilt with v points (Outside::Rebuild)
  };
  using C = root::LensCurve;
  static constexpr auto kTargets = std::to_array<Target>({
      {0, 772, 12, false, Outside::Refuse, C::Iris},
      {1, 796, 12, false, Outside::Refuse, C::Iris},
      {2, 820, 12, false, Outside::Refuse, C::Iris},
      {3, 372, 12, true, Outside::Rebuild, C::ZoomField},
      {4, 452, 12, true, Outside::Rebuild, C::Third},
      {5, 532, 12, true, Outside::Rebuild, C::FocalLength},
      {6, 292, 12, false, Outside::Mark, C::Iris},
      {7, 128, 0, false, Outside::Refuse, C::Iris},
      {8, 612, 12, false, Outside::Refuse, C::Iris},
      {9, 692, 10, true, Outside::Rebuild, C::Iris},
      {12, 52, 0, false, Outside::Refuse, C::Iris},
      {13, 844, 12, false, Outside::Refuse, C::Iris},
  });
  const Target* t = nullptr;
  for (const Target& c : kTargets) {
    if (c.kind == kind) t = &c;
  }
  if (t == nullptr) return set_status(2);
  root::LensModel* lens = job_host().writable_lens(0);
  if (lens == nullptr) return set_status(2);
  const int slot = job_state().lensno;
  if (t->slots > 0 && (slot < 0 || slot >= t->slots)) {
    // Past the table: the lens setup's way to say the table is complete
    // (v is then its point count) or, for the position table, changed.
    switch (t->outside) {
      case Outside::Refuse:
        return set_status(2);
      case Outside::Rebuild: {
        const int points = std::isfinite(v) && v > 0.0f && v < 1000.0f ? static_cast<int>(v) : 0;
        const bool built = root::lens_build_curve(*lens, t->curve, points);
        move_state().recalc.needmove = 1;
        return set_status(built ? 0 : 1);
      }
      case Outside::Mark:
        move_state().recalc.needmove = 1;
        return set_status(0);
    }
  }
  const std::size_t at = t->offset + (t->slots > 0 ? 4 * static_cast<std::size_t>(slot) : 0);

  if (kind == 12) {
    JobState& j = job_state();
    if (j.record.i32(mrec::kAutofocusActive) != 0 && !same_bits(lens_float_at(lens->data, at), v)) {
      j.record.set_i32(mrec::kAutofocusActive, 0);
      j.record.set_i32(mrec::kAutofocus, 0);
      engine_print("O: Turned off Autofocus");
    }
  }
  set_lens_float_at(lens->data, at, v);
  std::uint16_t status = 0;
  if (t->rebuild && !root::lens_build_curves(*lens)) status = 1;
  move_state().recalc.needmove = 1;
  return set_status(status);
}

}  // namespace tavix::engine
