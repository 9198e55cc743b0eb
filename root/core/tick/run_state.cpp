#include "root/core/tick/run_state.h"

#include <algorithm>
#include <cmath>

#include "root/core/state/controller_log.h"
#include "root/core/tick/tick_eval.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

ResolvedSeams::ResolvedSeams(const RunSeams& s)
    : DeviceRoles(s),
      planning(s.planning ? *s.planning : *[] { static RunPlanning d; return &d; }()),
      evals(s.evals ? *s.evals : *[] { static AxisEvaluators d; return &d; }()),
      triggers(s.triggers ? *s.triggers : *[] { static TriggerOutputs d; return &d; }()) {}

namespace {

using Seams = ResolvedSeams;

void copy_move_evaluators(CoreState& s) { s.axes.active_eval = s.axes.move_eval; }

// Clock increment that covers the run in r_moveticks ticks; 0 when the move
// has no ticks (a zero divisor would put NaN into every demand).
double move_increment(const RunStateVars& r) {
  return r.r_moveticks > 0 ? (static_cast<double>(r.r_etime) - r.r_stime) / r.r_moveticks : 0.0;
}

void restart_clock(RunStateVars& r, double t, double inc) {
  r.r_rtime_base = static_cast<float>(t);
  r.r_rtime = r.r_rtime_base;
  r.ncycles = 0;
  r.r_timeinc = inc;
}

void set_state(RunStateVars& r, RunState st) { r.r_runstate = st; }


void state_goto(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  r.videosync_step = 0;
  if (r.r_runstate == R_GOIN) {
    if (r.ncycles <= r.goto_ticks) return;
  } else if (static_cast<double>(r.r_gotolen) - r.r_timeinc > r.r_rtime) {
    return;
  }
  x.planning.take_run_values();
  setevaluators(s, EvalKind::Mimic);
  r.r_rtime_base = 0.0f;
  r.ncycles = 0;
  r.r_timeinc = s.timing.r_ticktime;
  if (r.r_stime == r.r_etime || r.back_to_stop) {
    set_state(r, R_STOP);
  } else {
    set_state(r, R_RRDY);
    x.planning.mimic_init();
    if (r.browse_on > 0) {
      copy_move_evaluators(s);
      r.r_rtime = r.r_stime;
      r.ncycles = 0;
      r.r_timeinc = move_increment(r);
      r.browse_velocity = 0.0;
      set_state(r, R_BRWS);
    }
  }
  activate_root_flags(s);
  r.back_to_stop = 0;
  if (r.vtr_cue_req) {
    set_state(r, R_VGOS);
    r.vtr_cue_req = 0;
  }
}

void state_sync(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  const int ramp = x.vtrs.sync_ramp_count();
  const int sync = x.vtrs.sync_count();
  if (r.r_runstate == R_SYNC) {
    conprint("I: R_SYNC ramp %d, sync %d ncycles %d t2t %d\n", ramp, sync, r.ncycles, s.timing.move_ticks);
  } else {
    conprint("I: R_CSYN ramp %d, sync %d ncycles %d\n", ramp, sync, r.ncycles);
  }
  if (r.r_runstate == R_SYNC && x.film_camera.camera_link_mode() == 2) {
    if (!r.camera_status_req) {
      r.camera_status_req = x.film_camera.arri_stop();  // flush, then "00F"
      return;
    }
    const int st = x.film_camera.arri_status();
    if (st == 0) return;
    if (st != '1') {
      logmsg("Z: Arri not at speed \n");
      r.camera_status_req = 0;
      return;
    }
    logmsg("Z: Arri is now at speed %d \n", st);
    r.camera_status_req = 0;
  } else if (ramp > 0 || sync > 0) {
    return;
  }
  if (r.r_runstate == R_SYNC) {
    r.ncycles = 0;
    set_state(r, R_PRER);
    return;
  }
  if (r.vtr_mode == 0) {
    r.r_rtime_base = static_cast<float>(-r.r_preticks * static_cast<double>(s.timing.r_ticktime));
    r.r_rtime = r.r_rtime_base;
    r.r_timeinc = s.timing.r_ticktime;
  }
  r.ncycles = 0;
  set_state(r, R_CPRE);
  r.run_timescale = r.r_runtime;
}

void state_preroll(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  if (r.vtr_mode == 1 || r.cam_ramp) {
    if (-r.r_timeinc > r.r_rtime) return;
  } else if (r.vtr_mode == 2) {
    x.vtrs.vtr_edit_if_due(r.ncycles, true);
    if (r.ncycles < r.r_preticks) return;
  } else if (r.vtr_mode == 3) {
    if (r.ncycles < r.r_preticks) return;
    x.vtrs.vtr_synctape();
  } else if (r.ncycles < r.r_preticks) {
    return;
  }
  copy_move_evaluators(s);
  if (s.rec.move.i32(mvd::r_prelog)) {
    logmsg("Z: r_rtime at end of preroll is %6.3f Ncycles %d, r_preticks \n", r.r_rtime, r.ncycles);
    const double pre = s.axes.naxes > 0 ? s.axes.cmd(0) * static_cast<double>(s.axes.axis[0].display_scale) : 0.0;
    logmsg("Z: Pre Track is %6.3f tt %u\n", pre, static_cast<unsigned>(s.timing.test_ticks));
  }
  r.ncycles = 0;
  const double d = r.r_stime < r.r_etime ? 1.0 : -1.0;
  if (r.vtr_mode == 1) {
    const double scale = d * r.run_timescale;
    r.r_rtime = r.r_stime + (scale != 0.0 ? r.r_rtime / scale : 0.0);
    if (s.timing.robot_type != 0 && s.rec.move.i32(mvd::robot_high_speed) == 0) {
      r.r_timeinc = move_increment(r);
      logmsg("We cannot sync with slow robot how did this occur\n");
    } else if (scale != 0.0) {
      r.r_timeinc = r.r_timeinc / scale;
    }
  } else if (r.cam_ramp) {
    r.r_rtime = r.r_stime + (r.r_movetime != 0.0f ? d * r.r_rtime / r.r_movetime : 0.0);
    r.r_timeinc = move_increment(r);
  } else {
    r.r_rtime_base = r.r_stime;
    r.r_rtime = r.r_stime;
    r.r_timeinc = move_increment(r);
  }
  r.run_timescale = r.r_movetime;
  set_state(r, R_RUNN);
}

bool run_clock_left(const RunStateVars& r) { return std::fabs(r.r_rtime - r.r_etime) > std::fabs(2.0 * r.r_timeinc); }

void state_shoot(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  r.shooting_flag = 1;
  const std::int32_t varimode = s.rec.move.i32(mvd::r_varimode);
  if (!r.vtr_mode && !r.cam_ramp && !varimode) {
    if (r.ncycles < r.r_moveticks) return;
  } else if (r.vtr_mode == 1 || r.cam_ramp || (varimode && r.vtr_mode != 3)) {
    if (run_clock_left(r)) return;
  } else {
    r.vtr_run = 0;
    if (r.vtr_mode == 2) {
      r.vtr_run = 1;
      x.vtrs.vtr_edit_if_due(r.ncycles, false);
      if (r.ncycles < r.r_moveticks) return;
    } else if (r.vtr_mode == 3) {
      r.vtr_run = 1;
      if (varimode) {
        x.vtrs.vtr_phasecorr();
        if (run_clock_left(r)) return;
      } else if (r.ncycles < r.r_moveticks) {
        return;
      }
    }
  }
  logmsg("Z: After shoot r_rtime=%6.3f r_etime= %6.3f ncyc=%d, Stop Frame %4.3f\n", r.r_rtime,
           static_cast<double>(r.r_etime), r.ncycles,
           s.rec.move.i32(mvd::r_startframe) + s.rec.move.f32(mvd::r_moveframes) * r.r_rtime);
  r.end_of_shoot = true;
}

void state_camera(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  if (r.r_runstate == R_CRUN) {
    if (r.ncycles >= r.r_moveticks) r.end_of_shoot = true;
    return;
  }
  const std::int32_t log_level = s.rec.move.i32(mvd::log_level);
  if (log_level >= 4) conprint("I: R_CPRE preticks %d ncycles %d\n", r.r_preticks, r.ncycles);
  if (r.ncycles < r.r_preticks) return;
  r.r_timeinc = move_increment(r);
  const int cam = s.camaxis();
  if (s.axes.valid_axis(cam)) {
    x.evals.clear_cache(cam);
    s.axes.active_eval[static_cast<std::size_t>(cam)] = EvalKind::Camera;
    if (log_level >= 3) {
      logmsg("Z: Run the camera %d now pre-roll done - move %d speed %4.f\n", cam, cam,
             static_cast<double>(s.rec.move.f32(mvd::r_fps)));
    }
  }
  r.r_rtime_base = 0.0f;
  r.ncycles = 0;
  set_state(r, R_CRUN);
}

void enter_postroll(CoreState& s, std::int32_t ncycles) {
  RunStateVars& r = s.run;
  set_state(r, R_PSTR);
  setevaluators(s, EvalKind::Postroll);
  r.r_timeinc = s.timing.r_ticktime;
  // The post-roll clock runs in seconds from the stop, whatever move time
  // the shoot started from.
  r.r_rtime_base = 0.0f;
  r.r_rtime = 0.0;
  r.ncycles = ncycles;
}

void stop_vtrs(Seams& x) {
  for (int v = 0; v < 2; ++v) {
    if (x.vtrs.vtr_on(v)) x.vtrs.vtr_stop(v);
  }
}

void state_postroll(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  if (r.ncycles == 2 && !r.pst_limit_stop) {
    r.pst_limit_hit = s.rec.move.i32(mvd::run_state_word)
                          ? static_cast<std::uint8_t>(postroll_limit_check(s, x.evals))
                          : 0;
  }
  if (r.ncycles == 3 && !r.pst_limit_stop && r.pst_limit_hit) {
    x.planning.compute_stop(1, 0);
    logmsg("Z: Emergency stopping as axis exceeds limits %d\n", s.timing.test_ticks);
    r.pst_limit_stop = 1;
    r.ncycles = 1;
    r.r_rtime = 0.0;
    return;
  }
  if (r.vtr_run && r.ncycles <= 4 && (x.vtrs.vtr_on(0) || x.vtrs.vtr_on(1))) {
    if (r.r_postticks < 4) r.r_postticks = 5;
    if (r.ncycles == 3) x.vtrs.vtr_cue_out(0);
    if (r.ncycles == 4) x.vtrs.vtr_cue_out(1);
  }
  if (x.ext_camera.extcam_stop_due(r.ncycles)) {
    logmsg("Z: Stopping the external camera\n");
    x.ext_camera.extcam_stop();
  }
  if (r.ncycles <= r.r_postticks) return;
  x.planning.take_run_values();
  r.pst_limit_stop = 0;
  setevaluators(s, EvalKind::Mimic);
  r.r_rtime_base = 0.0f;
  r.ncycles = 0;
  r.r_timeinc = 0.0;
  r.r_timeinc2 = 0.0;
  r.r_rtime = 0.0;
  if (r.vtr_run && x.vtrs.vtr_on(0) && !x.vtrs.vtr_cuedone(0)) {
    r.vtr_run = 0;
    set_state(r, R_VMOV);
    r.ncycles = 3;
    return;
  }
  set_state(r, R_STOP);
  if (r.zero_axis >= 0) {
    s.timing.tick_due = x.planning.limits_normal(r.zero_axis);
    r.zero_axis = -1;
    if (r.zero_result == 0) r.zero_result = 3;
  }
}

void state_mimic_goto(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  AxisTables& t = s.axes;
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& rec = t.axis[static_cast<std::size_t>(a)];
    if (rec.mimic_type != 4 || t.mimic_state[static_cast<std::size_t>(a)] != 7) continue;
    int ctl = rec.mimic_controller;
    if (ctl == 0) ctl = a;
    if (!t.valid_axis(ctl)) continue;
    // A scaling that is not a number or sends the position outside the count
    // range gives no target: the axis keeps the go-to it has.
    const double asked = std::trunc(t.act(ctl) * static_cast<double>(rec.mimic_scaling));
    if (!(asked >= -2147483648.0 && asked <= 2147483647.0)) continue;
    const auto want = static_cast<std::int32_t>(asked);
    if (std::fabs(static_cast<double>(want) - t.goto_roll[static_cast<std::size_t>(a)].endpos) > 64.0) {
      x.planning.retarget_goto(a, r.r_rtime, r.r_gotolen, want);
    }
  }
  if (r.ncycles < r.goto_ticks) return;
  for (auto& m : t.mimic_state) {
    if (m == 7) m = 1;
  }
  setevaluators(s, EvalKind::Mimic);
  set_state(r, R_STOP);
  r.ncycles = 0;
  r.r_rtime = 0.0;
}

void vtr_preview(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  switch (r.preview_step) {
    case 1:
      x.vtrs.vtr_play(0);
      r.ncycles = 0;
      r.preview_step = 2;
      return;
    case 2:
      if (x.vtrs.vtr_servolocked(0)) r.preview_step = 3;
      return;
    case 3:
      x.vtrs.vtr_gettime(0);
      r.preview_step = 4;
      return;
    case 4:
      r.r_preticks = x.vtrs.vtr_syncticks();
      r.ncycles = 0;
      r.preview_step = 0;
      [[fallthrough]];
    case 0:
      if (x.vtrs.vtr_editon_due(r.ncycles) && x.vtrs.vtr_on(0)) {
        x.vtrs.vtr_editon(0);
        r.ncycles -= r.r_preticks;
        r.r_timeinc = move_increment(r);
        r.r_rtime_base = 0.0f;
        r.r_rtime = r.ncycles * r.r_timeinc;
      } else if (r.ncycles >= r.r_preticks) {
        restart_clock(r, 0.0, move_increment(r));
      } else {
        return;
      }
      set_state(r, R_VRUN);
      return;
    default:
      logmsg("Z: Illegal preview state %d, stop \n", r.preview_step);
      set_state(r, R_VSTP);
      r.ncycles = 0;
      x.vtrs.vtr_stop(0);
      return;
  }
}

void vtr_review(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  switch (r.review_step) {
    case 1:
      x.vtrs.vtr_cue_review(0);
      r.review_step = 2;
      r.ncycles = 0;
      return;
    case 2:
      if (r.ncycles >= 3 && x.vtrs.vtr_cuedone(0)) {
        r.review_step = 3;
        r.ncycles = 0;
      }
      return;
    case 3:
      if (r.ncycles == 1) x.vtrs.vtr_play(0);
      if (r.ncycles < 3) return;
      x.vtrs.vtr_gettime(0);
      if (!x.vtrs.vtr_at_outpoint(0)) return;
      r.review_step = 0;
      r.ncycles = 0;
      [[fallthrough]];
    case 0:
      if (r.ncycles == 1) {
        x.vtrs.vtr_stop(0);
      } else {
        r.ncycles = 0;
        set_state(r, R_VSTP);
      }
      return;
    default:
      logmsg("Z: Illegal review state %d, stop \n", r.review_step);
      set_state(r, R_VSTP);
      r.ncycles = 0;
      x.vtrs.vtr_stop(0);
      return;
  }
}

void state_vtr(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  auto& d = x.vtrs;
  switch (r.r_runstate) {
    case R_VCUE:
      switch (r.ncycles) {
        case 1: (void)d.vtr_still(0); break;
        case 2: d.vtr_inpoint(0); break;
        case 3: d.vtr_outpoint(0); break;
        case 4: d.vtr_cmd4130(0, 80); break;
        case 5: d.vtr_cueup(0); break;
        default: break;
      }
      if (r.ncycles >= 7 && d.vtr_cuedone(0)) {
        r.ncycles = 0;
        r.preview_step = 1;
        set_state(r, R_VPRE);
      }
      return;
    case R_VPRE: vtr_preview(s, x); return;
    case R_VRUN:
      d.vtr_edit_if_due(r.ncycles, false);
      if (r.ncycles >= r.r_moveticks) {
        d.vtr_stop(0);
        set_state(r, R_VSTP);
      }
      return;
    case R_VSTP:
      if (r.ncycles != 1 && d.vtr_still(0)) {
        set_state(r, R_VMOV);
        r.ncycles = 0;
      }
      return;
    case R_VMOV:
      if (r.ncycles == 1) d.vtr_cue_out(0);
      if (r.ncycles >= 5 && d.vtr_still(0)) {
        restart_clock(r, 0.0, 0.0);
        set_state(r, R_STOP);
      }
      return;
    case R_VSYN: {
      if (r.vtr_sync_offset < 0) {
        const bool locked = r.vtr_mode == 3 ? r.ncycles >= 30 : d.vtr_servolocked(0);
        if (!locked) return;
        r.vtr_sync_offset = 0;  // locked; now waiting for the VTR's time
      }
      d.vtr_gettime(0);
      if (!d.vtr_time_known(0)) return;
      const std::int32_t offset = d.vtr_syncticks();
      r.vtr_sync_offset = -1;
      if (offset >= r.r_preticks) {
        r.r_preticks = offset;
        r.r_rtime = -r.r_preticks * static_cast<double>(s.timing.r_ticktime);
        r.ncycles = 0;
        set_state(r, R_PRER);
      } else {
        logmsg("W: VTR didn't lock up fast enough \n");
        logmsg("Z: VTR didn't lock up: r_rtime %6.3f ptcks %d Vtcks %d   \n", r.r_rtime, r.r_preticks, offset);
        d.vtr_stop(0);
        x.planning.compute_stop(0, 0);
        set_state(r, R_STPG);
      }
      return;
    }
    case R_VGOS:
      if (r.ncycles >= 3 && d.vtr_cuedone(0)) {
        set_state(r, (r.r_stime == r.r_etime || r.back_to_stop) ? R_STOP : R_RRDY);
      }
      return;
    case R_VREV: vtr_review(s, x); return;
    default: return;
  }
}

void state_work(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  switch (r.r_runstate) {
    case R_GOIN:
    case R_BRGO: state_goto(s, x); return;
    case R_SYNC:
    case R_CSYN: state_sync(s, x); return;
    case R_PRER: state_preroll(s, x); return;
    case R_RUNN: state_shoot(s, x); return;
    case R_CPRE:
    case R_CRUN: state_camera(s, x); return;
    case R_CFRM:
      if (frame_completion_ok(s) && r.ncycles < r.r_moveticks) return;
      x.planning.stopmove(s.timing.engaged);
      enter_postroll(s, 1);
      return;
    case R_STPG:
      enter_postroll(s, 1);
      r.vtr_run = 0;
      stop_vtrs(x);
      return;
    case R_PSTR: state_postroll(s, x); return;
    case R_MGTO: state_mimic_goto(s, x); return;
    case R_VCUE: case R_VPRE: case R_VRUN: case R_VSTP: case R_VMOV:
    case R_VSYN: case R_VGOS: case R_VREV:
      state_vtr(s, x);
      return;
    default:
      if (is_zeroing_state(r.r_runstate)) x.planning.zeroing_tick();
      return;
  }
}

void run_clock(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  const std::int32_t varimode = s.rec.move.i32(mvd::r_varimode);
  if (r.r_runstate == R_RUNN && varimode) {
    r.r_timeinc = x.film_camera.camspeedratio(r.r_rtime);
    if (r.r_rtime < 0.0) r.r_rtime = 0.0;
    if (x.film_camera.camera_link_mode() == 2) {
      if (r.camera_ready_check && x.film_camera.arri_ready()) {
        x.film_camera.arri_flush();
        r.camera_ready_check = 0;
      }
      if (r.ncycles % 3 == 0 && !r.camera_ready_check) {
        x.film_camera.arri_setspeed(x.film_camera.varicamspeed(r.r_rtime + 2.0 * r.r_timeinc));
        r.camera_ready_check = 1;
        // The angle is the speed over Movedata byte 96 times a factor that
        // nothing in the controller sets, so 0 goes out.
        if (varimode == 2) x.film_camera.arri_setangle(0.0f);
      }
    }
    if (!(r.ncycles == 0 && (r.vtr_mode == 0 || r.vtr_mode == 3) && !r.cam_ramp)) r.r_rtime += r.r_timeinc;
  } else if (r.vtr_mode == 1 && r.r_runstate != R_BRWS && r.r_runstate != R_BRGO) {
    r.r_rtime += r.r_timeinc;
  } else if (r.cam_ramp && r.r_runstate != R_BRWS) {
    r.r_rtime += r.r_timeinc;
  } else if (r.r_runstate == R_BRWS) {
    const bool box = r.hhb_on != 0;
    r.browse_velocity = box ? x.live.browse_filter(r.browse_velocity, r.r_rtime) : 0.0;
    double scale = 1.0;
    if (box && varimode && r.r_timeinc != 0.0) scale = x.film_camera.camspeedratio(r.r_rtime) / r.r_timeinc;
    r.r_rtime = std::clamp(r.r_rtime + r.browse_velocity * scale, 0.0, 1.0);
  } else if (r.r_runstate == R_BRGO) {
    // The go-to onto the path runs while the browse is held, at its own
    // pace and ramped as a browse is. The filter works in shares of its
    // run (a browse's shares of the move): here shares of the go-to, whose
    // time runs from 0 to its length.
    if (r.hhb_on && r.r_gotolen > 0.0f) {
      const double length = r.r_gotolen;
      const double timeinc = r.r_timeinc;
      r.r_timeinc = s.timing.r_ticktime / length;
      const double share = x.live.browse_filter(r.browse_velocity / length, r.r_rtime / length);
      r.r_timeinc = timeinc;
      r.browse_velocity = share * length;
    } else {
      r.browse_velocity = 0.0;
    }
    r.r_rtime = std::max(0.0, r.r_rtime + r.browse_velocity);
  } else {
    r.r_rtime = r.r_rtime_base + r.ncycles * r.r_timeinc;
  }
  if (r.end_of_shoot) r.r_rtime = std::clamp(r.r_rtime, 0.0, 1.0);
}

void end_of_shoot(CoreState& s, Seams& x) {
  RunStateVars& r = s.run;
  if (s.rec.move.f32(mvd::r_posthold) == 0.0f && !r.cam_ramp) x.ext_camera.setextcamrun(0);
  if (x.film_camera.arri_stop()) s.timing.camera_poll = 1;
  x.live.stop_live_recording(s.rec.move.i32(mvd::target_tracking) != 0);
  x.planning.compute_stop(0, 1);
  set_state(r, R_PSTR);
  stop_vtrs(x);
  r.end_frame = r.r_etime * r.r_movetime;
  enter_postroll(s, 0);
}

}  // namespace

bool frame_completion_ok(const CoreState& s) {
  const int cam = s.camaxis();
  if (!s.axes.valid_axis(cam)) return false;
  const Axisdata& rec = s.axes.axis[static_cast<std::size_t>(cam)];
  if (rec.internal_scale == 0.0f) return false;
  const double f = 1.0f / rec.internal_scale;  // counts per frame, in float as the record holds it
  const double c = s.axes.cmd(cam);
  double r = c - std::trunc(std::trunc(c / f) * f);
  if (r == 0.0) return false;
  const double p = rec.ramp_520;
  const double e = std::trunc((1.0 - p) * f);
  if (r < 0.0) r = std::trunc(r + f);
  const double vel = 3.0 * s.axes.cmd(cam, 0) - 4.0 * s.axes.cmd(cam, 1) + s.axes.cmd(cam, 2);
  return vel > 0.0 ? r <= e : r >= f - e;
}

int runstatetick(CoreState& s, const RunSeams& seams) {
  ResolvedSeams x(seams);
  s.run.end_of_shoot = false;
  tick_preamble(s, x);
  state_work(s, x);
  run_clock(s, x);
  tick_tail(s, x);
  if (s.run.end_of_shoot) end_of_shoot(s, x);
  ++s.run.ncycles;
  return 1;
}

}  // namespace tavix::root
