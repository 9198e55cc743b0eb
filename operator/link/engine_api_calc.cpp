// The calculation half of the engine API: fairings and exponentials, the
// limit-check results, the calculations that prepare a move, flags and lens
// numbers, the camera speed, the status poll's readings and the stop.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_record.h"
#include "operator/link/axis_records.h"
#include "root/core/state/controller_log.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/engine_api_support.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/operator_stop.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {

using namespace api;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
void long_timeout() { tio_set_link_timeout(storage::main_settings().Precal_Timeout); }
void normal_timeout() { tio_set_link_timeout(storage::main_settings().PPI_Timeout); }

}  // namespace

// ---- Axis parameters ----

Status tio_set_axis_parameter(int axis, int parameter, float value) {
  if (!fits16(parameter)) return kRefused;
  // The Cartesian axes' parameters (10 and up) name a Cartesian axis, which
  // the engine's axis selection takes beside the real ones.
  if (parameter >= 10 && parameter < 20) {
    if (!fits16(axis)) return kRefused;
    if (const Status s = E().getax(to16(axis)); s != 0) return s;
  } else if (const Status s = select_axis(axis); s != 0) {
    return s;
  }
  return E().setaxparm(to16(parameter), value);
}

Status tio_get_axis_parameter(int axis, int parameter, float* value) {
  if (!fits16(parameter)) return kRefused;
  if (parameter >= 10 && parameter < 20) {
    if (!fits16(axis)) return kRefused;
    if (const Status s = E().getax(to16(axis)); s != 0) return s;
  } else if (const Status s = select_axis(axis); s != 0) {
    return s;
  }
  return E().getaxparm(to16(parameter), value);
}

#define TAVIX_AXIS_PARAM(setter, getter, n)                                        \
  Status setter(int a, float v) { return tio_set_axis_parameter(a, n, v); }        \
  Status getter(int a, float* v) { return tio_get_axis_parameter(a, n, v); }
TAVIX_AXIS_PARAM(tio_set_up_fairing, tio_get_up_fairing, 0)
TAVIX_AXIS_PARAM(tio_set_down_fairing, tio_get_down_fairing, 1)
TAVIX_AXIS_PARAM(tio_set_up_fairing_type, tio_get_up_fairing_type, 2)
TAVIX_AXIS_PARAM(tio_set_down_fairing_type, tio_get_down_fairing_type, 3)
TAVIX_AXIS_PARAM(tio_set_up_exponential, tio_get_up_exponential, 4)
TAVIX_AXIS_PARAM(tio_set_down_exponential, tio_get_down_exponential, 5)
TAVIX_AXIS_PARAM(tio_set_wp_down_fairing, tio_get_wp_down_fairing, 7)
TAVIX_AXIS_PARAM(tio_set_wp_fairing_flag, tio_get_wp_fairing_flag, 8)
TAVIX_AXIS_PARAM(tio_set_fairing_flag, tio_get_fairing_flag, 9)
TAVIX_AXIS_PARAM(tio_set_virtual_up_fairing, tio_get_virtual_up_fairing, 10)
TAVIX_AXIS_PARAM(tio_set_virtual_down_fairing, tio_get_virtual_down_fairing, 11)
TAVIX_AXIS_PARAM(tio_set_virtual_up_fairing_type, tio_get_virtual_up_fairing_type, 12)
TAVIX_AXIS_PARAM(tio_set_virtual_down_fairing_type, tio_get_virtual_down_fairing_type, 13)
TAVIX_AXIS_PARAM(tio_set_virtual_up_exponential, tio_get_virtual_up_exponential, 14)
TAVIX_AXIS_PARAM(tio_set_virtual_down_exponential, tio_get_virtual_down_exponential, 15)
TAVIX_AXIS_PARAM(tio_set_wp_virtual_down_fairing, tio_get_wp_virtual_down_fairing, 17)
TAVIX_AXIS_PARAM(tio_set_wp_virtual_fairing_flag, tio_get_wp_virtual_fairing_flag, 18)
TAVIX_AXIS_PARAM(tio_set_virtual_fairing_flag, tio_get_virtual_fairing_flag, 19)
#undef TAVIX_AXIS_PARAM

Status tio_set_wp_up_fairing(int a, float v) { return tio_set_axis_parameter(a, 6, v); }
Status tio_get_wp_up_fairing(int a, float* v) { return logged(tio_get_axis_parameter(a, 6, v), -1, "%s", ""); }
Status tio_set_wp_virtual_up_fairing(int a, float v) { return tio_set_axis_parameter(a, 16, v); }
Status tio_get_wp_virtual_up_fairing(int a, float* v) { return logged(tio_get_axis_parameter(a, 16, v), -1, "%s", ""); }

// ---- Bulk fairing transfers ----

namespace {

constexpr int kFairingMode = 20;
constexpr int kCarts = 24;

int axis_count() { return std::clamp<int>(engine::move_state().naxes, 0, engine::kMaxAxes); }
std::int32_t& slot(int table, int axis) {
  return storage::settings_state().config.fairings[static_cast<std::size_t>(table)].slots[static_cast<std::size_t>(axis)];
}
std::int32_t& vslot(int table, int cart) {
  return storage::settings_state().config.vfairings[static_cast<std::size_t>(table)].slots[static_cast<std::size_t>(cart)];
}
// A fairing type outside 0..9 is taken as 4 and kept as 4.
float fairing_type(std::int32_t& t) {
  if (t < 0 || t > 9) t = 4;
  return static_cast<float>(t);
}

// Writes one axis's fairings from a table pair; `v` adds 10 for the Cartesian axes.
void set_one(int a, int mode, std::int32_t& up, std::int32_t& uptype, std::int32_t& dn, std::int32_t& dntype,
             std::int32_t flag, int v, const char* up_line, const char* dn_line) {
  const bool per_axis = mode != 0;
  const float upt = fairing_type(uptype);
  keep_status(tio_set_axis_parameter(a, v + (per_axis ? 0 : 6), static_cast<float>(up)));
  keep_status(tio_set_axis_parameter(a, v + 2, upt));
  log_level(6, up_line, a, static_cast<double>(up), static_cast<double>(upt));
  const float dnt = fairing_type(dntype);
  keep_status(tio_set_axis_parameter(a, v + (per_axis ? 1 : 7), static_cast<float>(dn)));
  keep_status(tio_set_axis_parameter(a, v + 3, dnt));
  log_level(6, dn_line, a, static_cast<double>(dn), static_cast<double>(dnt));
  keep_status(tio_set_axis_parameter(a, v + (per_axis ? 9 : 8), static_cast<float>(flag)));
}

struct GetLines {
  const char* up;
  const char* uptype;
  const char* dn;
  const char* dntype;
  const char* flag;
  const char* got;
};

Status get_one(int a, int mode, std::int32_t& up, std::int32_t& uptype, std::int32_t& dn, std::int32_t& dntype,
               std::int32_t& flag, int v, const GetLines& lines) {
  const bool per_axis = mode != 0;
  float x = 0.0f;
  const auto read = [&](int parameter, std::int32_t& into, const char* line) -> Status {
    const Status s = tio_get_axis_parameter(a, parameter, &x);
    if (s != 0) {
      log_info(line, a);
      return s;
    }
    into = static_cast<std::int32_t>(x);
    return 0;
  };
  if (const Status s = read(v + (per_axis ? 0 : 6), up, lines.up); s != 0) return s;
  if (const Status s = read(v + 2, uptype, lines.uptype); s != 0) return s;
  if (const Status s = read(v + (per_axis ? 1 : 7), dn, lines.dn); s != 0) return s;
  if (const Status s = read(v + 3, dntype, lines.dntype); s != 0) return s;
  log_level(6, lines.got, a, dn, static_cast<double>(x));
  return read(v + (per_axis ? 9 : 8), flag, lines.flag);
}

}  // namespace

int tio_set_fairings(int mode) {
  using namespace storage;
  mark();
  keep_status(E().setaxparm(kFairingMode, static_cast<float>(mode)));
  for (int a = 0; a < axis_count(); ++a) {
    set_one(a, mode, slot(kFairup, a), slot(kFairuptype, a), slot(kFairdn, a), slot(kFairdntype, a), slot(kFlags, a), 0,
            "Set upfair %d to %3.3f type %3.3f\n", "Set dnfair %d to %3.3f type %3.3f\n");
  }
  // The camera axis always eases over half a frame, S-shaped.
  if (const int cam = axis_table_state().camera_axis; cam >= 0 && cam < axis_count()) {
    keep_status(tio_set_axis_parameter(cam, 6, 0.5f));
    keep_status(tio_set_axis_parameter(cam, 7, 0.5f));
    keep_status(tio_set_axis_parameter(cam, 2, 5.0f));
    keep_status(tio_set_axis_parameter(cam, 3, 5.0f));
  }
  return ctl_last_status() == 0 ? 1 : 0;
}

Status tio_get_fairings(int mode) {
  using namespace storage;
  const GetLines lines{"Get up fair axis %d failed\n", "Get up fair type axis %d failed\n", "Get dn fair axis %d failed\n",
                       "Get dn fair type axis %d failed\n", "Get axis %d flag failed\n",
                       "Got the fairing %d down as %d type %3.3f \n"};
  for (int a = 0; a < axis_count(); ++a) {
    const Status s = get_one(a, mode, slot(kFairup, a), slot(kFairuptype, a), slot(kFairdn, a), slot(kFairdntype, a),
                             slot(kFlags, a), 0, lines);
    if (s != 0) return s;
  }
  return 0;
}

int tio_set_virtual_fairings(int mode) {
  using namespace storage;
  mark();
  keep_status(E().setaxparm(kFairingMode, static_cast<float>(mode)));
  for (int c = 0; c < kCarts; ++c) {
    set_one(c, mode, vslot(kFairup, c), vslot(kFairuptype, c), vslot(kFairdn, c), vslot(kFairdntype, c), vslot(kFlags, c),
            10, "Set virtual upfair %d to %3.3f type %3.3f\n", "Set virtual dnfair %d to %3.3f type %3.3f\n");
  }
  return ctl_last_status() == 0 ? 1 : 0;
}

Status tio_get_virtual_fairings(int mode) {
  using namespace storage;
  const GetLines lines{"Get virtual up fair axis %d failed\n", "Get virtual up fair type axis %d failed\n",
                       "Get dn fair axis %d failed\n", "Get virtual dn fair type axis %d failed\n",
                       "Get virtual axis %d flag failed\n", "Got the virtual fairing %d down as %d type %3.3f \n"};
  for (int c = 0; c < kCarts; ++c) {
    const Status s = get_one(c, mode, vslot(kFairup, c), vslot(kFairuptype, c), vslot(kFairdn, c),
                             vslot(kFairdntype, c), vslot(kFlags, c), 10, lines);
    if (s != 0) return s;
  }
  return 0;
}

namespace {
// The exponentials are kept in the settings as the floats' bits.
std::int32_t& exp_slot(int which, int a) {
  return storage::settings_state().config.exponentials[static_cast<std::size_t>(which)].slots[static_cast<std::size_t>(a)];
}
}  // namespace

int tio_set_exponentials() {
  for (int a = 0; a < axis_count(); ++a) {
    const float up = std::bit_cast<float>(exp_slot(0, a));
    const float dn = std::bit_cast<float>(exp_slot(1, a));
    keep_status(tio_set_axis_parameter(a, 4, up));
    keep_status(tio_set_axis_parameter(a, 5, dn));
    log_level(6, "Set the exponential to %3.3f axis %d\n", static_cast<double>(up), a);
  }
  return ctl_last_status() == 0 ? 1 : 0;
}

Status tio_get_exponentials() {
  for (int a = 0; a < axis_count(); ++a) {
    float up = 0.0f, dn = 0.0f;
    if (const Status s = tio_get_axis_parameter(a, 4, &up); s != 0) return s;
    if (const Status s = tio_get_axis_parameter(a, 5, &dn); s != 0) return s;
    exp_slot(0, a) = std::bit_cast<std::int32_t>(up);
    exp_slot(1, a) = std::bit_cast<std::int32_t>(dn);
    log_level(6, "Got the exponential as %3.3f %3.3f axis %d\n", static_cast<double>(up), static_cast<double>(dn), a);
  }
  return 0;
}

Status tio_print_axis_fairings() { return E().printfairings(); }

// ---- Limit-check results ----

namespace {
Status limit_read(const EngineEntries::LimitRead& f, int table, const int* axis, float* value) {
  if (axis == nullptr || !fits16(table) || !fits16(*axis)) return kRefused;
  return f(to16(table), to16(*axis), value);
}
}  // namespace

#define TAVIX_LIMIT(name, entry) \
  Status name(int t, const int* a, float* v) { return limit_read(E().entry, t, a, v); }
TAVIX_LIMIT(tio_max_travel_fault, maxtravfault)
TAVIX_LIMIT(tio_max_travel_frame, maxtravframe)
TAVIX_LIMIT(tio_min_travel_fault, mintravfault)
TAVIX_LIMIT(tio_min_travel_frame, mintravframe)
TAVIX_LIMIT(tio_over_speed_fault, overspeedfault)
TAVIX_LIMIT(tio_over_speed_frame, overspeedframe)
TAVIX_LIMIT(tio_reverse_speed_fault, revspeedfault)
TAVIX_LIMIT(tio_reverse_speed_frame, revspeedframe)
TAVIX_LIMIT(tio_over_accel_fault, overaccelfault)
TAVIX_LIMIT(tio_over_accel_frame, overaccelframe)
TAVIX_LIMIT(tio_over_decel_fault, overdecelfault)
TAVIX_LIMIT(tio_over_decel_frame, overdecelframe)
TAVIX_LIMIT(tio_limit_fault_a, limitfaulta)
TAVIX_LIMIT(tio_limit_fault_b, limitfaultb)
#undef TAVIX_LIMIT
Status tio_get_roll_extent(int axis, int kind, float* value) {
  if (value == nullptr || !fits16(axis) || !fits16(kind)) return kRefused;
  return E().rollextent(to16(axis), to16(kind), value);
}

Status tio_get_fastest_frames(float* io) { return E().fastestframes(io); }
Status tio_compute_speed_table(float value, float* out) {
  if (out == nullptr) return kRefused;
  *out = value;
  return E().speedtable(out);
}
Status tio_check_cart_limits() {
  // Callers ignore the status: the results are read from the fault tables.
  (void)E().limitscheck(0);
  return 0;
}

// ---- Calculations and timing ----

Status tio_precalc() {
  EngineApiServices& svc = engine_api_services();
  constexpr int kCalculating = 20;
  call_service(svc.show_status, "the status line", kCalculating);
  long_timeout();
  log_level(6, "Now call precalc ---");
  const auto t0 = std::chrono::steady_clock::now();
  const Status s = kept(E().precalc());
  const double secs = seconds_since(t0);
  log_level(5, "Precalc took %4.3f secs \n", secs);
  engine_readings().precalc_secs = secs;
  normal_timeout();
  if (s != 0) {
    if (log_verbosity() > 0) {
      log_error("Error doing precalcs: ");
      print_engine_error(s);
    }
  } else {
    log_level(5, "Successfully completed precalcs\n");
  }
  call_service(svc.show_run_status, "the run state's status text");
  return s;
}

Status tio_velcalcs() {
  const Status s = kept(E().velcalcs());
  if (s != 0 && log_verbosity() > 0) {
    log_error("Error doing velcalcs; ");
    print_engine_error(s);
  }
  return s;
}
Status tio_velcalcs_quiet() { return E().velcalcs(); }
Status tio_velcopy() {
  const Status s = kept(E().velcopy());
  if (s != 0 && log_verbosity() > 0) {
    log_error("Error doing velcopy; ");
    print_engine_error(s);
  }
  return s;
}

Status tio_runjob() {
  long_timeout();
  const Status s = logged(E().runjob(0), E_BADMOVE, "Error on runjob; ");
  normal_timeout();
  return s;
}

Status browsejob() {
  call_service(engine_api_services().robot_high_speed_off, "the robot's high speed off");
  long_timeout();
  const Status s = logged(E().runjob(1), E_BADMOVE, "Error on browsejob; ");
  normal_timeout();
  return s;
}

Status tio_set_move_start_time(float fraction) {
  // The engine keeps it as the move record's run start.
  return logged(E().setmovestart(fraction), -1, "Error setting move start time to %3.2f; ", static_cast<double>(fraction));
}
Status tio_set_move_end_time(float fraction) {
  return logged(E().setmoveend(fraction), -1, "Error setting move end time to %3.2f; ", static_cast<double>(fraction));
}
Status tio_set_move_duration(int mode, float seconds) {
  if (!fits16(mode)) return kRefused;
  return logged(E().setmovedur(to16(mode), seconds), -1, "Error setting move duration to %3.2f mode %d; ",
                static_cast<double>(seconds), mode);
}
Status tio_get_goto_time(int kind, float* seconds) {
  if (!fits16(kind)) return kRefused;
  return E().gotime(to16(kind), seconds);
}
Status tio_rebuild_profiles() { return E().rebuildprof(); }
Status tio_set_pre_post_hold(int which, float frames) {
  if (which != 0 && which != 1) return kRefused;
  // Whole frames, kept inside the engine's 16-bit field.
  float f = frames;
  if (!(f > 0.0f)) f = 0.0f;
  if (f > 32767.0f) f = 32767.0f;
  return E().setprepost(to16(which), static_cast<std::int16_t>(f));
}
Status tio_get_pre_post_hold(int which, int* frames) {
  return fits16(which) ? read16(E().getprepost, frames, to16(which)) : kRefused;
}

// ---- Flags, lens and settings ----

Status tio_set_flag(int flag, int value) {
  if (!fits16(flag) || !fits16(value)) return E_FIELDNUM;
  return E().setflag(to16(value), to16(flag));
}
Status tio_get_flag(int flag, int* value) {
  if (!fits16(flag)) return E_FIELDNUM;
  std::int16_t v = 0;
  const Status s = E().getflag(to16(flag), &v);
  if (s != 0) {
    log_info("Get flag %d errored %d \n", flag, s);
  } else {
    *value = v;
  }
  return s;
}

Status tio_set_active(int kind, int value) {
  if (!fits16(kind) || !fits16(value)) return kRefused;
  // The engine's active flags change only while the rig is stopped.
  constexpr int kPolls = 101;
  int polls = 0;
  std::int16_t state = -1;
  for (; polls < kPolls; ++polls) {
    if (ctl_get_run_state(&state) == 0 && state == runstate::kStop) break;
    if (run_ops_services().wait) {
      run_ops_services().wait(1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (state != runstate::kStop) {
    log_error("The rig did not stop; the active flags are left as they were\n");
    return E_RUNSTATE;
  }
  if (polls > 20) log_level(5, "Took %d loops to stop\n", polls);
  return E().setactive(to16(kind), to16(value));
}
Status tio_get_active(int kind, int* value) {
  return fits16(kind) ? read16(E().getactive, value, to16(kind)) : kRefused;
}

Status tio_set_lens_coef(int n, float value) {
  if (!fits16(n)) return kRefused;
  return logged(E().setlenscoef(to16(n), value), -1, "Error setting lens coef %d; ", n);
}
Status tio_get_lens_number(int* n) { return read16(E().getlensno, n); }
Status tio_set_lens_number(int n) { return fits16(n) ? E().setlensno(to16(n)) : kRefused; }
Status tio_convert_lens_value(int way, float* value) { return fits16(way) ? E().convlens(to16(way), value) : kRefused; }
Status tio_lookup_value(float in, float* out) {
  if (out == nullptr) return kRefused;
  *out = in;
  return kept(E().lookupval(in, out));
}
Status tio_set_fdx_type(int type) {
  if (!fits16(type)) return kRefused;
  const std::int16_t v = to16(type);
  return E().setfdxtype(&v);
}
Status tio_get_fdx_type(int* type) { return read16(E().getfdxtype, type); }
Status tio_set_fdx_length(float length) { return E().setfdxlen(&length); }
Status tio_get_fdx_length(float* length) { return E().getfdxlen(length); }

Status tio_set_camera_speed(int mode, float speed) {
  if (!fits16(mode)) return kRefused;
  if (job_i32(jobf::kCameraReverse) != 0) speed = -speed;
  const Status s = kept(E().setcamvel(to16(mode), &speed));
  if (s != 0) {
    log_error("Error setting Cam speed/percentage to %3.2f ", static_cast<double>(speed));
    print_engine_error(s);
  } else {
    log_level(16, "Set the camera speed/percent to %3.2f\n", static_cast<double>(speed));
  }
  return s;
}

Status tio_get_camera_speed(int mode, float* value) {
  if (!fits16(mode)) return kRefused;
  float v = 0.0f;
  const Status s = kept(E().getcamvel(to16(mode), &v));
  if (s != 0) {
    log_error("Error getting Camera speed");
    print_engine_error(s);
    return s;
  }
  set_job_i32(jobf::kCameraReverse, v > 0.0f ? 0 : 1);
  *value = std::fabs(v);
  log_level(5, "Got the camera speed as %3.2f\n", static_cast<double>(*value));
  return s;
}

Status tio_set_tuning(int k, float value) {
  mark();
  // The built-in core takes the three tuning values and only notes them.
  if (k < 0 || k > 2) return E_EXTENT;
  root::logmsg("Z:received tuning for k=%d as %6.3f \n", k, static_cast<double>(value));
  return 0;
}
Status tio_get_axis_changed_flag(int* flag) { return flag != nullptr ? read16(E().getaxchanged, flag) : kRefused; }
Status tio_axis_curve(int operation, int axis) {
  return fits16(operation) && fits16(axis) ? E().axiscurve(to16(operation), to16(axis)) : kRefused;
}
Status tio_put_data(int n, std::span<const std::uint8_t> block) { return fits16(n) ? E().putdata(to16(n), block) : kRefused; }
Status tio_get_data(int n, std::span<std::uint8_t> block) { return fits16(n) ? E().getdata(to16(n), block) : kRefused; }

// ---- Readings and operations without an engine entry ----

float tio_get_axis_reading(int axis) {
  tio_true();
  const EngineReadings& r = engine_readings();
  return axis >= 0 && axis < static_cast<int>(r.position.size()) ? r.position[static_cast<std::size_t>(axis)] : 0.0f;
}

float tio_get_cart_value(int n) {
  tio_true();
  const EngineReadings& r = engine_readings();
  const int carts = static_cast<int>(r.cart.size());
  if (n < 0 || n >= carts + static_cast<int>(r.notional.size())) return 0.0f;
  const float v = n < carts ? r.cart[static_cast<std::size_t>(n)] : r.notional[static_cast<std::size_t>(n - carts)];
  // Out of range and unset values show as 99999 (a notional -200000 among them).
  if ((n == 0 && v > 99999.0f) || v < -99999.0f) return 99999.0f;
  return v;
}

Status tio_get_axis_setting(const std::int16_t* n, float* out) {
  tio_true();
  const EngineReadings& r = engine_readings();
  if (n != nullptr && out != nullptr && *n >= 0 && *n < static_cast<int>(r.cart.size())) {
    *out = r.cart[static_cast<std::size_t>(*n)];
  }
  return 0;
}

float tio_get_axis_table_value(int n) {
  tio_true();
  const EngineReadings& r = engine_readings();
  return n >= 0 && n < static_cast<int>(r.goto_table.size()) ? r.goto_table[static_cast<std::size_t>(n)] : 0.0f;
}

OperatorStopServices& operator_stop_services() {
  static OperatorStopServices s;
  return s;
}

Status tio_stop() {
  RunOpsServices& s = run_ops_services();
  run_state_vars().global_stop = true;
  // A stepped job steps no further, and the position it was at is done with.
  run_job().autostep = false;
  monitor_state().autostep_phase = 0;
  monitor_state().autostep_taken_frame = -1.0f;
  monitor_state().autostep_stepped_from = -1.0f;
  seam::run(operator_stop_services().operator_stopped, "OperatorStopServices::operator_stopped");
  seam::run(s.clear_run_requests, "RunOpsServices::clear_run_requests");
  seam::run(s.stop_sound, "RunOpsServices::stop_sound");
  if (job_status() != 0) {
    if (job_run_status() == 7) set_job_run_status(0);
    std::int16_t state = 0;
    (void)ctl_get_run_state(&state);
    if (state == runstate::kShooting) {
      float into = 0.0f;
      (void)ctl_get_move_time(&into);
      set_job_run_status(3);
      set_job_f32(jobf::kCurrentFrame, job_f32(jobf::kMoveSpeed) * into + job_f32(jobf::kMoveStart));
    } else {
      if (state == runstate::kStop) {
        set_job_status(0);
      } else if (state == 8 || state == 9) {
        log_info("Emergency stop\n");
        link_host().beep(1440, 100);
      } else {
        set_job_f32(jobf::kCurrentFrame, job_f32(jobf::kStopFrame));
      }
      set_job_steponly(0);
      set_job_run_status(0);
    }
    seam::run(s.after_operator_stop, "RunOpsServices::after_operator_stop");
  }
  const Status status = keep_status(ctl_stop());
  if (status != 0) {
    log_error("Error on STOP; ");
    print_engine_error(status);
  }
  set_job_steponly(0);
  return status;
}

Status tio_clear_job() {
  const int n = engine::move_state().nwayp;
  if (n > 500) {
    log_info("Clear job set timeout greater as lots of waypoints \n");
    long_timeout();
  }
  const auto t0 = std::chrono::steady_clock::now();
  const Status s = E().clearjob();
  if (n > 300) log_info("Clearjob took %4.3f secs \n", seconds_since(t0));
  engine::move_state().nwayp = 0;
  normal_timeout();
  if (s != 0) {
    log_error("Error deleting the job: ");
    print_engine_error(s);
  }
  return s;
}

Status tio_kill_controller() { return static_cast<Status>(controller_stop(2, false)); }

int tio_heap_check() {
  // A debugging aid: a block is taken, zeroed and given back; a heap that
  // cannot give one is reported, never trapped.
  try {
    const auto block = std::make_unique<std::uint8_t[]>(1000);
    return block[999] == 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    log_error("Heap check: a 1000-byte block could not be had\n");
    return 0;
  }
}

Status tio_unimplemented() { return E_UNIMPLEMENTED; }

}  // namespace tavix::link
