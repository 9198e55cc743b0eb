/*
 * Builds the default table of entries through which the engine API calls the move engine, and
 * supplies the answer for entries that have no implementation yet. Apart from a few lambdas that
 * adapt a call, members are bound directly to engine functions. The table is filled once during
 * start-up and can be refilled by the reset, which also forgets which missing entries were already
 * logged. Lambdas that stand in for uninstalled parts forward to `later` in the global table, so
 * whatever is installed there at the time of the call decides the answer.
 */
#include "operator/link/engine_entries.h"

#include <set>
#include <string>

#include "common/engine_error.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/block_transfer.h"
#include "operator/moveengine/camera_speed.h"
#include "operator/moveengine/cart2axes.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/limit_results.h"
#include "operator/moveengine/axis_retime.h"
#include "operator/moveengine/bezier_edit.h"
#include "operator/moveengine/mimic_editing.h"
#include "operator/moveengine/mimic_moves.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/notional_values.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/run_carts.h"
#include "operator/moveengine/run_positions.h"
#include "operator/moveengine/runjob.h"
#include "operator/moveengine/speed_profiles.h"
#include "operator/moveengine/store_positions.h"
#include "operator/moveengine/time_insert.h"
#include "operator/moveengine/tracking_points.h"
#include "operator/moveengine/waypoint_fields.h"

namespace tavix::link {

namespace {

EngineEntries engine_defaults() {
  namespace e = engine;
  // Members start out empty, and calling an empty one throws std::bad_function_call, so a member
  // added to the struct needs an assignment here too.
  EngineEntries t;
  t.firstwayp = e::wayp_first;
  t.nextwayp = e::wayp_next;
  t.prevwayp = e::wayp_prev;
  t.getwayp = e::wayp_get;
  t.getttwayp = e::wayp_get_tt;
  t.firstspdpnt = e::spnt_first;
  t.nextspdpnt = e::spnt_next;
  t.prevspdpnt = e::spnt_prev;
  t.getspdpnt = e::spnt_get;
  t.inswayp = e::inswayp;
  t.addwayp = e::addwayp;
  t.delwayp = e::delwayp;
  t.insspdpnt = e::insspnt;
  t.addspdpnt = e::addspnt;
  t.delspdpnt = e::delspnt;
  t.store = e::store;
  t.sstore = e::sstore;
  t.checkedit = e::checkeditable;
  t.inserttime = e::inserttime;
  t.getax = e::axis_get;
  t.firstaxis = e::axis_first;
  t.nextaxis = e::axis_next;
  t.prevaxis = e::axis_prev;
  t.settension = e::settension;
  t.setgradient = e::setgradient;
  t.setvelocity = e::setvelocity;
  t.setwayparam = e::setwparam;
  t.setwaycart = e::setwaycart;
  t.gettension = e::gettension;
  t.getgradient = e::getgradient;
  t.getvelocity = e::getvelocity;
  t.getwayparam = e::getwparam;
  t.getwaycart = e::getwaycart;
  t.setpos = e::setposition;
  t.settarget = e::settarget;
  t.setholdtime = e::setholdframes;
  t.setmoveframes = e::setmoveframes;
  t.setfdxlen = e::setfdxlen;
  t.getpos = e::getposition;
  t.gettarget = e::gettarget;
  t.getholdtime = e::getholdframes;
  t.getmoveframes = e::getmoveframes;
  t.getfdxlen = e::getfdxlen;
  t.settime = e::setwaytime;
  t.setnotval = e::setnotval;
  t.setcamvel = e::setcamvel;
  t.gettime = e::getwaytime;
  t.getnotval = e::getnotval;
  t.setrampend = e::setrampend;
  t.getrampend = e::getrampend;
  t.getcamvel = e::getcamvel;
  t.gethold = e::getposhold;
  t.getnexthold = e::getnextposhold;
  t.getfdxtype = e::getfdxtype;
  t.getlensno = e::getlensno;
  t.setposhold = e::setposhold;
  t.setfdxtype = e::setfdxtype;
  t.getrunpos = e::getrunpos;
  t.getrunvel = e::getrunvel;
  t.getrunacc = e::getrunacc;
  t.getnotrunpos = e::getnotional;
  t.getruncarts = e::getruncarts;
  t.getttpos = e::getttpos;
  t.getttrunpos = e::getruncart;
  t.getttrunvel = e::getruncartvel;
  t.getttrunacc = e::getruncartacc;
  t.editttpnt = e::editttpoint;
  t.redistribute = e::redistribute;
  t.blankvals = e::cart2axes;
  t.getrunposall = e::getrunposns;
  t.getrunvelall = e::getrunvels;
  t.getrunaccall = e::getrunaccs;
  t.setaxparm = e::setaxparm;
  t.setlenscoef = e::setlenscoef;
  t.getaxparm = e::getaxparm;
  t.gotime = e::getruntimes;
  t.convlens = e::convlens;
  // From here to rollextent the members share one signature, so the compiler accepts any pairing:
  // a frame reader bound to a fault name would show only as wrong values at run time.
  t.maxtravfault = e::maxtravfault;
  t.maxtravframe = e::maxtravframe;
  t.mintravfault = e::mintravfault;
  t.mintravframe = e::mintravframe;
  t.overspeedfault = e::overspeedfault;
  t.overspeedframe = e::overspeedframe;
  t.revspeedfault = e::revspeedfault;
  t.revspeedframe = e::revspeedframe;
  t.overaccelfault = e::overaccelfault;
  t.overaccelframe = e::overaccelframe;
  t.overdecelfault = e::overdecelfault;
  t.overdecelframe = e::overdecelframe;
  t.limitfaulta = e::limitfaulta;
  t.limitfaultb = e::limitfaultb;
  t.rollextent = e::rollextent;
  t.fastestframes = e::getfastest;
  t.limitscheck = e::limitscheck;
  t.precalc = e::precalc;
  t.velcalcs = e::velcalcs;
  t.rebuildprof = e::timelockprofiles;
  t.clearjob = e::clearjob;
  t.runjob = e::runjob;
  t.setlensno = e::setlensno;
  t.setmovestart = e::setmovestart;
  t.setmoveend = e::setmoveend;
  t.setmovedur = e::setmovedur;
  t.setprepost = e::setprepost;
  t.setflag = e::setflag;
  t.setactive = e::setactive;
  t.getprepost = e::getprepost;
  t.getflag = e::getflag;
  t.getarmlen = e::getrigvalue;
  t.getactive = e::getactive;
  t.putdata = e::putdata;
  t.getdata = e::getdata;
  t.selscaling = e::selscaleset;
  t.setscalevec = e::setscalevec;
  t.getscalevec = e::getscalevec;
  t.getscaleref = e::getscaleref;
  t.convmimic = e::convertmimic;
  t.setsmoothing = e::setsmoothing;
  t.mimicedit = e::mimicedit;
  t.setmimicseg = e::setmimseg;
  t.supersmooth = e::supersmooth;
  t.selmimic = e::selmimcurve;
  t.nextmimicseg = e::nextmimseg;
  t.addmimicseg = e::addmimseg;
  t.getmimicseg = e::getmimseg;
  t.truncatemimic = [](float fraction) {
    // mimictruncate takes no argument, so the fraction has to be stored in the engine before it is
    // called.
    e::set_mimic_trunc_fraction(fraction);
    return e::mimictruncate();
  };
  t.stopmimic = e::mimicstop;
  t.insmimic = e::insmimicdata;
  t.mimicreverse = e::mimicreverse;
  t.curveoffset = [](std::int16_t kind, std::int16_t n, float v) -> std::uint16_t {
    if (kind == 0) {
      // A failed axis selection ends the call with the engine's own status, and no offset is
      // applied.
      if (const std::uint16_t s = e::axis_get(n); s != 0) return s;
      return e::mimicoffset(0, v);
    }
    // A Cartesian value is not an axis of the move: it is made current for
    // this one entry only.
    if (n < 0 || n >= engine::kVirtualAxes) return E_EXTENT;
    // Any kind other than 0 comes this way. The index has already been checked, so a rejected call
    // leaves the engine's current axis untouched.
    engine::MoveState& m = engine::move_state();
    const auto axis = m.caxis;
    m.caxis = n;
    const std::uint16_t s = e::mimicoffset(1, v);
    // The offset's status is held in s so that the previous axis is put back whether the engine
    // accepted the offset or refused it. With axis 3 current and n = 1, caxis goes 3, 1, 3.
    m.caxis = axis;
    return s;
  };
  t.gototomove = e::gototomove;
  t.axisretime = e::axisretime;
  t.selbezpath = e::selbezpath;
  t.firstbezp = e::bezp_first;
  t.nextbezp = e::bezp_next;
  t.prevbezp = e::bezp_prev;
  t.delbezp = e::delbezp;
  t.resetbezp = e::resetbezp;
  t.markbezp = e::markbezp;
  t.velcopy = e::velcopy;
  t.selbezp = e::bezp_get;
  t.insbezp = e::insbezp;
  t.addbezp = e::addbezp;
  t.selcpoint = e::selcpntr;
  t.Setbezpnt = e::Setbezpnt;
  t.setviewangle = e::setviewangle;
  t.getcpoint = e::getbezp;
  t.getviewangle = e::getviewangle;
  t.setbezmag = e::setbezmag;
  t.getbezpval = e::getbezpval;
  t.printfairings = e::printfairings;
  t.speedtable = e::speedtable;
  t.lookupval = e::lookupval;
  t.axiscurve = e::axiscurve;
  // The axis table is the link's: its flag is read where the records are kept.
  t.getaxchanged = [](std::int16_t* out) -> std::uint16_t {
    // A null pointer is answered with a status and nothing is read or written.
    if (out == nullptr) return E_EXTENT;
    *out = axis_table_state().axis_data_changed ? 1 : 0;
    // The lambda spells out its return type because a bare 0 is an int: only a lambda returning
    // exactly std::uint16_t converts to the entry's plain pointer.
    return 0;
  };
  t.later = engine_entry_not_built;
  // The kinematic parameters belong to the kinematics set-up: until it is
  // installed they answer through `later`.
  t.selkinemodule = [](std::int16_t) { return g_engine_entries.later("select_kine_module"); };
  // None of the three outputs is written here, so a caller must check the status before using the
  // name, type or value.
  t.getkineparam = [](std::int16_t, char*, int*, float*) { return g_engine_entries.later("get_kine_param_value"); };
  t.setkineparam = [](std::int16_t, std::int16_t, float) { return g_engine_entries.later("set_kine_param"); };
  return t;
}

std::set<std::string>& said_not_built() {
  // Built on first use, so it is ready even if an entry is called during start-up. It keeps its
  // own copies of the names, and it has no lock, which relies on the window-thread rule.
  static std::set<std::string> said;
  return said;
}

}  // namespace

// Filled by dynamic initialisation: a static initialiser in another source file cannot count on
// finding the entries set.
EngineEntries g_engine_entries = engine_defaults();

void reset_engine_entries() {
  // Replaces the whole table, so kinematics functions installed over the defaults are dropped too
  // and must be installed again.
  engine_entries() = engine_defaults();
  // After a reset, each missing entry is logged again on its next call.
  said_not_built().clear();
}

std::uint16_t engine_entry_not_built(const char* entry) {
  // insert reports true only for a name not yet in the set. Three calls for "set_kine_param" give
  // one log line but three E_UNIMPLEMENTED answers. A null name is replaced first, since a
  // std::string cannot be built from null.
  if (said_not_built().insert(entry != nullptr ? entry : "").second) {
    log_info("Engine entry %s is not part of this build\n", entry != nullptr ? entry : "");
  }
  return E_UNIMPLEMENTED;
}

}  // namespace tavix::link
