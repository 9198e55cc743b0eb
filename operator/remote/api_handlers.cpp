/*
 * Carries out the remote commands of majors 1 to 8 by checking a packet and then calling the host
 * through the functions in ApiServices. Go-to values are staged in ApiState by some commands and
 * used by later ones, so a client sends targets first and the start afterwards. Axis parameters
 * work the same way through a loaded copy that is stored in a separate step. Jogs share one timer
 * and a set of sockets, which let a silent or closed client's motion be stopped. Many commands are
 * refused unless the run state is 0, 1 or 2.
 */
#include "operator/remote/api_handlers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/remote/api_commands.h"
#include "operator/tools/spinrig.h"

namespace tavix::remote {

namespace {

// Ceiling that axes() puts on the host's count; the per-axis loops and the view over axis_targets
// rely on it.
constexpr int kMaxAxes = 32;
// The largest float that converts to a 32-bit integer.
constexpr float kIntLimit = 2147483520.0f;

bool idle(int run_state) { return run_state >= 0 && run_state <= 2; }

// A service call: an empty member is reported and the command answers 9.
#define API_NEED(member)                                                    \
  do {                                                                      \
    if (!seam::built(api_services().member, "ApiServices::" #member)) return API_NOT_SUPPORTED; \
  } while (0)

// The -1 passed along lies outside 0 to 2, so idle() refuses when that is the answer.
int run_state() { return seam::ask(api_services().run_state, "ApiServices::run_state", -1); }

// A negative count becomes 0, which makes the axis range checks reject every index.
int axes() {
  return std::clamp(seam::ask(api_services().axis_count, "ApiServices::axis_count", 0), 0, kMaxAxes);
}

std::int16_t bad_minor(const stApiPacket& p, std::int16_t code = API_BAD_MINOR) {
  log_info("Illegal API Minor command %d to major\n", p.minor);
  return code;
}

// Caps the client's count at the size of data, so a loop over the values cannot run past the
// array.
int values(const stApiPacket& p) { return std::min<int>(p.count, static_cast<int>(kApiDataValues)); }

// Walks elements index + j with data[j]: the first element out of 0..limit-1
// (or a value that is not a finite number, when `input`) answers 4; the
// elements before it keep their effect.
template <class F>
std::int16_t walk(stApiPacket& p, int limit, bool input, F&& f) {
  // With index 30, count 4 and limit 32, data[0] and data[1] go to elements 30 and 31, and the
  // third step answers out of range.
  for (int j = 0; j < values(p); ++j) {
    const int e = p.index + j;
    if (e < 0 || e >= limit) return API_OUT_OF_RANGE;
    // Taken by reference so that status commands can write their answers into the packet through
    // the same walk.
    float& v = p.data[static_cast<std::size_t>(j)];
    if (input && !std::isfinite(v)) return API_OUT_OF_RANGE;
    f(e, v);
  }
  return API_OK;
}

// Display 10 with internal_scale 3 and display_scale 2 gives 10 * 3 / 2 = 15. A blank or a zero
// scale gives 0, so neither a blank nor a division by zero gets into the solver's input.
float to_internal(float display, const ApiAxisScale& s) {
  if (is_blank_value(display) || s.display_scale == 0.0f) return 0.0f;
  return display * s.internal_scale / s.display_scale;
}

// Clamps instead of narrowing: a status of 65536 cut to 16 bits would become 0 and read as
// success, while here it becomes 32767.
std::int16_t code_of(int status) {
  return static_cast<std::int16_t>(std::clamp(status, -32768, 32767));
}

// Asks for the go-to to the targets set and starts following it.
std::int16_t api_start_goto(stApiPacket& p) {
  ApiServices& s = api_services();
  // API_NEED returns from the function it stands in, so it has to come before the first step that
  // has an effect.
  API_NEED(goto_positions);
  const int status = s.goto_positions(0);
  if (status != 0) {
    log_error("Goto position failed %d\n", status);
    return code_of(status);
  }
  int time_status = 0;
  // The answer replaces whatever the client sent in data[0]. This point is reached only after the
  // go-to was accepted, so a failed one is never reported as started.
  p.data[0] = seam::ask(s.goto_time, "ApiServices::goto_time", 0.0f, 3, &time_status);
  seam::run(s.goto_started, "ApiServices::goto_started");
  return API_OK;
}

// Turns the staged cartesian values into axis targets through inverse kinematics and starts the
// go-to. Targets are set only after the solver succeeds, so a failed solution leaves axis_targets
// as they were.
std::int16_t cartesian_goto(stApiPacket& p) {
  ApiServices& s = api_services();
  ApiState& st = api_state();
  const int mode = seam::ask(s.tracking_mode, "ApiServices::tracking_mode", 0);
  for (int i = 0; i < kApiCartValues; ++i) {
    // Elements 0, 1, 2, 4, 5, 7 and 8 must always be filled; 3 is needed only in tracking mode 1
    // and 6 only in mode 2. The others may stay blank.
    const bool needed = i == 0 || i == 1 || i == 2 || i == 4 || i == 5 || i == 7 || i == 8 || (i == 3 && mode == 1) ||
                        (i == 6 && mode == 2);
    if (needed && is_blank_value(st.cart[static_cast<std::size_t>(i)])) return API_BLANK_CARTESIAN;
  }
  API_NEED(invkine);
  API_NEED(set_goto_target);
  const int n = axes();
  std::vector<ApiAxisScale> scale(static_cast<std::size_t>(n));
  std::vector<float> solved(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) {
    const auto k = static_cast<std::size_t>(a);
    scale[k] = seam::ask(s.axis_scale, "ApiServices::axis_scale", ApiAxisScale{}, a);
    // The solver's array starts from the present axis positions in internal units; the loop after
    // the call reads the same array for the targets.
    solved[k] = to_internal(seam::ask(s.position, "ApiServices::position", blank_float(), a), scale[k]);
  }
  if (const int status = s.invkine(st.cart, solved); status != 0) return code_of(status);
  for (int a = 0; a < n; ++a) {
    const auto k = static_cast<std::size_t>(a);
    const std::optional<int> active = seam::ask(s.active, "ApiServices::active", std::optional<int>{}, a);
    // Skips axes without an active value, axes whose value is 1, blank solutions, and a zero
    // internal_scale, which the next line divides by. A skipped axis keeps its earlier entry in
    // axis_targets.
    if (!active || *active == 1 || scale[k].internal_scale == 0.0f || is_blank_value(solved[k])) continue;
    // The inverse of to_internal: 15 * 2 / 3 gives 10 again.
    st.axis_targets[k] = solved[k] * scale[k].display_scale / scale[k].internal_scale;
    (void)s.set_goto_target(a, st.axis_targets[k]);
  }
  return api_start_goto(p);
}

// The spin-rig go-to: value 0 the spin angle, 1 the lift angle, 2 the height
// (m), 3 the distance (cm, truncated, above 0); the orientation is the spin
// rig's own setting.
std::int16_t spin_rig_goto(stApiPacket& p) {
  ApiServices& s = api_services();
  ApiState& st = api_state();
  if (!seam::ask(s.spin_rig_on, "ApiServices::spin_rig_on", false)) return API_NO_SPIN_RIG;
  for (const float v : {st.spin[0], st.spin[1], st.spin[2], st.spin[3]}) {
    if (!std::isfinite(v)) return API_OUT_OF_RANGE;
  }
  // Truncation comes before the test, so 150.7 is used as 150 and 0.9 becomes 0 and is refused.
  const float distance = std::trunc(st.spin[3]);
  if (!(distance > 0.0f)) return API_OUT_OF_RANGE;
  API_NEED(set_goto_target);
  const tools::SpinRigServices& rig = tools::spin_rig_services();
  std::array<float, 3> origin{};
  (void)tools::spinrig_camera_origin(rig, origin);
  const int n = axes();
  // The solver works directly on the staged targets, through a view that ends at the last present
  // axis.
  std::span<float> targets(st.axis_targets.data(), static_cast<std::size_t>(n));
  tools::SpinRigCart cart{};
  std::copy(st.cart.begin(), st.cart.end(), cart.begin());
  const tools::SpinRigSettings& settings = tools::spin_rig().settings;
  // The distance (spin[3]) goes in ahead of the height (spin[2]), so the arguments do not follow
  // the order of the staged values.
  const int status = tools::spinrig_position_to_axes(settings, rig, st.spin[0], st.spin[1], distance, st.spin[2],
                                                     settings.Orientation, origin, targets, cart);
  std::copy(cart.begin(), cart.end(), st.cart.begin());
  if (status != 0) return code_of(status);
  for (int a = 0; a < n; ++a) (void)s.set_goto_target(a, st.axis_targets[static_cast<std::size_t>(a)]);
  return api_start_goto(p);
}

std::int16_t node_states(stApiPacket& p) {
  const std::optional<nwd::Record> rec =
      seam::ask(api_services().nwd_record, "ApiServices::nwd_record", std::optional<nwd::Record>{});
  if (!rec) return API_REFUSED;
  // Cleared first so that elements the client did not ask for read 0 and not what it sent.
  p.data.fill(0.0f);
  // 0 means not required, whatever the link does; 1 means required and lost; 2 means required and
  // present.
  auto state = [](bool required, bool lost) { return required ? (lost ? 1.0f : 2.0f) : 0.0f; };
  return walk(p, nwd::kNodes + 1, false, [&](int e, float& v) {
    if (e == 0) {
      v = state(nwd::i16(*rec, nwd::vyq_required) != 0, nwd::i16(*rec, nwd::vyq_link_lost) != 0);
    } else {
      // Element 0 is the separate vyq entry, so nodes start at element 1. The fields are 2 bytes
      // apart: element 3 is n = 2 and reads at offset + 4.
      const auto n = static_cast<std::size_t>(e - 1);
      v = state(nwd::i16(*rec, nwd::node_required + 2 * n) != 0, nwd::i16(*rec, nwd::node_link_lost + 2 * n) != 0);
    }
  });
}

// Stops every jog and the dead-man timer.
void stop_jogs() {
  ApiServices& s = api_services();
  seam::run(s.move_axis_mode, "ApiServices::move_axis_mode", 0, 0, 0.0f);
  seam::run(s.kill_jog_timer, "ApiServices::kill_jog_timer");
  api_state().jogging.clear();
}

bool jog_speed(float v) { return std::isfinite(v) && v >= -1.0f && v <= 1.0f; }

}  // namespace

ApiServices& api_services() {
  static ApiServices s;
  return s;
}

void reset_api_services() { api_services() = ApiServices{}; }

namespace {
// Blank, not 0, marks a value the client has not set, which is how cartesian_goto tells a missing
// element from a real zero.
ApiState fresh_state() {
  ApiState s;
  s.axis_targets.fill(blank_float());
  s.cart.fill(blank_float());
  return s;
}
}  // namespace

ApiState& api_state() {
  static ApiState s = fresh_state();
  return s;
}

void reset_api_state() { api_state() = fresh_state(); }

// Row 0 belongs to the dispatcher. reset_api_commands empties these rows, so this has to run again
// after it.
void install_api_handlers() {
  ApiCommandTable& t = api_command_state().table;
  t.rows[1] = api_run_control;
  t.rows[2] = api_set_data;
  t.rows[3] = api_get_status;
  t.rows[4] = api_job_edit;
  t.rows[5] = api_parameter;
  t.rows[6] = api_jog;
  t.rows[7] = api_job_store;
  t.rows[8] = api_axis_select;
}

// The state or index test comes before the service look-up, so a command sent in the wrong state
// answers refused even where its service is empty.
std::int16_t api_run_control(stApiPacket& p) {
  ApiServices& s = api_services();
  const int rs = run_state();
  switch (p.minor) {
    case 0:
      API_NEED(operator_stop);
      s.operator_stop();
      return API_OK;
    case 1:
      if (rs != 4) return API_REFUSED;
      API_NEED(shoot);
      s.shoot();
      return API_OK;
    case 2:
    case 3:
    case 4:
    case 6:
    case 13: {
      if (!idle(rs)) return API_REFUSED;
      // The five commands share one state rule, so only the function differs; a pointer selects it
      // without copying the std::function.
      const std::function<void()>* f = p.minor == 2   ? &s.run_forward
                                       : p.minor == 3 ? &s.run_backward
                                       : p.minor == 4 ? &s.run_part
                                       : p.minor == 6 ? &s.browse_goto
                                                      : &s.back_to_one;
      if (!seam::built(*f, "ApiServices::run_control " + std::to_string(p.minor))) return API_NOT_SUPPORTED;
      (*f)();
      return API_OK;
    }
    case 5:
      if (rs != 3) return API_REFUSED;
      API_NEED(run_goto);
      s.run_goto();
      return API_OK;
    case 7:
    case 8:
      if (rs == 23) return API_REFUSED;
      API_NEED(do_step);
      // Minor 7 passes 0 and minor 8 passes 1.
      s.do_step(p.minor - 7);
      return API_OK;
    case 9: {
      if (rs != 1 && rs != 2 && rs != 4) return API_REFUSED;
      API_NEED(camera_turnover);
      // The old recording setting is read before it is forced on for the turnover, so it can be
      // put back afterwards.
      const bool was = seam::ask(s.recording, "ApiServices::recording", false);
      seam::run(s.set_recording, "ApiServices::set_recording", true);
      s.camera_turnover();
      seam::run(s.set_recording, "ApiServices::set_recording", was);
      return API_OK;
    }
    case 11:
    case 12:
      // Neither command does anything here, but a busy run state still answers refused first.
      return idle(rs) ? API_NOT_SUPPORTED : API_REFUSED;
    case 14:
      API_NEED(close_program);
      s.close_program();
      return API_OK;
    case 15:
    case 16:
      if (p.index < 0 || p.index > 10) return API_OUT_OF_RANGE;
      API_NEED(set_test_bit);
      s.set_test_bit(p.index, p.minor == 15 ? 1 : 0);
      return API_OK;
    default:
      // Unlike the other groups, this one answers an unknown minor with not supported instead of
      // bad minor.
      return bad_minor(p, API_NOT_SUPPORTED);
  }
}

// Minors 3, 4 and 5 stage axis, cartesian and spin-rig values, and 6, 7 and 8 start the go-to that
// uses them. Minor 9 then calls run_goto, which needs run state 3.
std::int16_t api_set_data(stApiPacket& p) {
  ApiServices& s = api_services();
  ApiState& st = api_state();
  const int rs = run_state();
  switch (p.minor) {
    case 0:
    case 1:
      if (!idle(rs)) return API_REFUSED;
      if (!std::isfinite(p.data[0])) return API_OUT_OF_RANGE;
      if (p.minor == 0) {
        API_NEED(goto_frame);
        s.goto_frame(p.data[0]);
      } else {
        API_NEED(goto_position);
        s.goto_position(p.data[0]);
      }
      return API_OK;
    case 2:
      // Works in any run state. The spin values are not blanked, and the host is not told.
      st.axis_targets.fill(blank_float());
      st.cart.fill(blank_float());
      return API_OK;
    case 3:
      if (!idle(rs)) return API_REFUSED;
      API_NEED(set_goto_target);
      // Each value is staged and sent at once, so when a later one is bad the earlier targets have
      // already reached the host.
      return walk(p, axes(), true, [&](int e, float v) {
        st.axis_targets[static_cast<std::size_t>(e)] = v;
        (void)s.set_goto_target(e, v);
      });
    case 4:
      if (!idle(rs)) return API_REFUSED;
      return walk(p, kApiCartValues, true, [&](int e, float v) { st.cart[static_cast<std::size_t>(e)] = v; });
    case 5:
      if (!idle(rs)) return API_REFUSED;
      return walk(p, kApiSpinValues, true, [&](int e, float v) { st.spin[static_cast<std::size_t>(e)] = v; });
    case 6:
      if (!idle(rs)) return API_REFUSED;
      return api_start_goto(p);
    case 7:
      if (!idle(rs)) return API_REFUSED;
      return cartesian_goto(p);
    case 8:
      if (!idle(rs)) return API_REFUSED;
      return spin_rig_goto(p);
    case 9:
      if (rs != 3) return API_REFUSED;
      API_NEED(run_goto);
      s.run_goto();
      return API_OK;
    case 10: {
      int status = 0;
      p.data[0] = seam::ask(s.goto_time, "ApiServices::goto_time", 0.0f, 3, &status);
      return API_OK;
    }
    default:
      return bad_minor(p);
  }
}

// Whole-number answers go back in index and measured values in data. Minor 11 packs four readings
// into data, so its two whole numbers travel as floats.
std::int16_t api_get_status(stApiPacket& p) {
  ApiServices& s = api_services();
  switch (p.minor) {
    case 0:
      p.index = static_cast<std::int16_t>(seam::ask(s.job_status, "ApiServices::job_status", 0));
      return API_OK;
    case 1:
      p.index = static_cast<std::int16_t>(run_state());
      return API_OK;
    case 2:
      p.index = static_cast<std::int16_t>(seam::ask(s.last_engine_status, "ApiServices::last_engine_status", 0));
      return API_OK;
    case 3: {
      // A reference, so that clearing it reaches the dispatcher's state. This command itself
      // answers OK, so the dispatcher does not set the error again.
      std::int16_t& last = api_command_state().last_error;
      p.index = last;
      last = 0;
      return API_OK;
    }
    case 4:
      API_NEED(position);
      return walk(p, axes(), false, [&](int e, float& v) { v = s.position(e); });
    case 5: {
      if (!seam::ask(s.target_tracking_on, "ApiServices::target_tracking_on", false)) return API_OUT_OF_RANGE;
      API_NEED(cart_values);
      // The whole set is fetched once and the requested part is copied out, so the elements of one
      // answer belong together.
      ApiCart cart{};
      if (!s.cart_values(cart)) return API_REFUSED;
      return walk(p, kApiCartValues, false, [&](int e, float& v) { v = cart[static_cast<std::size_t>(e)]; });
    }
    case 6:
      p.data[0] = seam::ask(s.current_frame, "ApiServices::current_frame", 0.0f);
      return API_OK;
    case 7:
      p.data[0] = seam::ask(s.move_position, "ApiServices::move_position", 0.0f);
      return API_OK;
    case 8:
    case 9:
      return API_NOT_SUPPORTED;
    case 10:
      return node_states(p);
    case 11:
      p.data[0] = seam::ask(s.move_position, "ApiServices::move_position", 0.0f);
      p.data[1] = static_cast<float>(run_state());
      p.data[2] = seam::ask(s.current_frame, "ApiServices::current_frame", 0.0f);
      p.data[3] = static_cast<float>(seam::ask(s.cart_live_kind, "ApiServices::cart_live_kind", 0));
      return API_OK;
    default:
      return bad_minor(p);
  }
}

std::int16_t api_job_edit(stApiPacket& p) {
  ApiServices& s = api_services();
  // Tested before the run state, so an unknown minor gets the same answer whether or not the
  // machine is busy.
  if (p.minor > 4) return bad_minor(p);
  if (!idle(run_state())) return API_REFUSED;
  switch (p.minor) {
    case 0:
      API_NEED(delete_job);
      s.delete_job();
      return API_OK;
    case 1:
      if (p.index < 0) return API_OUT_OF_RANGE;
      API_NEED(select_waypoint);
      return s.select_waypoint(p.index) == 0 ? API_OK : API_OUT_OF_RANGE;
    case 2:
      API_NEED(add_line);
      s.add_line();
      return API_OK;
    case 3:
      API_NEED(insert_line);
      s.insert_line();
      return API_OK;
    default:
      return API_NOT_SUPPORTED;
  }
}

// Edits one axis record through a copy. Reading index 0 loads the record, indexes 1 to 11 read or
// change fields of the copy, and writing index 0 stores it; until then the host sees none of the
// changes.
std::int16_t api_axis_parameter(stApiPacket& p) {
  ApiServices& s = api_services();
  ApiState& st = api_state();
  Axisdata& a = st.axis_copy;
  float* field = nullptr;
  switch (p.index) {
    case 0: {
      if (!std::isfinite(p.data[0])) return API_BAD_AXIS;
      // Truncation means 2.9 selects axis 2, and -0.5 becomes zero and selects axis 0.
      const float n = std::trunc(p.data[0]);
      if (n < 0.0f || n >= static_cast<float>(axes())) return API_BAD_AXIS;
      const int axis = static_cast<int>(n);
      if (p.write_flag == 0) {
        API_NEED(download_axis);
        if (s.download_axis(axis, a) != 0) return API_AXIS_RECORD;
        // Set only after a successful download, because the store below trusts it to say whose
        // record the copy holds.
        st.selected_axis = axis;
        return API_OK;
      }
      // Keeps a record loaded from one axis from being stored over another.
      if (axis != st.selected_axis) return API_BAD_AXIS;
      // Limits the wrong way round would leave the axis no travel at all.
      if (a.min_limit > a.max_limit) return API_OUT_OF_RANGE;
      API_NEED(store_axis);
      return s.store_axis(axis, a) == 0 ? API_OK : API_AXIS_RECORD;
    }
    case 1: field = &a.max_velocity; break;
    case 2: field = &a.max_acceleration; break;
    case 3: field = &a.max_limit; break;
    case 4: field = &a.min_limit; break;
    case 5: field = &a.goto_velocity; break;
    case 6: field = &a.goto_acceleration; break;
    case 7: field = &a.hhb_velocity; break;
    case 8: field = &a.hhb_acceleration; break;
    case 9: field = &a.hhb_jerk; break;
    case 10: field = &a.zero_offset; break;
    case 11: field = &a.zero_at; break;
    default: return API_BAD_PARAMETER;
  }
  if (p.write_flag == 0) {
    p.data[0] = *field;
    return API_OK;
  }
  // The limits are not compared here: moving both takes two packets, and the pair may be crossed
  // in between.
  if (!std::isfinite(p.data[0])) return API_OUT_OF_RANGE;
  *field = p.data[0];
  return API_OK;
}

std::int16_t api_parameter(stApiPacket& p) {
  ApiServices& s = api_services();
  if (p.minor == 10 || p.minor > 20) return bad_minor(p);
  const int minor = p.minor;
  const bool write = p.write_flag != 0;
  // Reads are allowed in any run state. Writes to the listed settings need an idle one, and the
  // move's start and end cannot be written at all.
  if (write) {
    switch (minor) {
      case kSetCameraSpeed:
      case kSetExposure:
      case kSetCurrentFrame:
      case kSetRunStart:
      case kSetRunEnd:
      case kSetMoveStartTimecode:
      case kSetTimecodeMode:
      case kSetTimecodeRate:
      case kSetMasterHead:
      case 20:
        if (!idle(run_state())) return API_REFUSED;
        break;
      case kSetMoveStart:
      case kSetMoveEnd:
        return API_READ_ONLY;
      default:
        break;
    }
  }
  if (minor == 20) return api_axis_parameter(p);
  if (minor == kSetStereo) {
    if (!write) {
      API_NEED(read_stereo);
      const std::array<float, 3> v = s.read_stereo();
      std::copy(v.begin(), v.end(), p.data.begin());
      return API_OK;
    }
    // All three values are checked before the write, so the host never gets a partly valid set.
    // Only the first is truncated, hence the extra size limit on it alone.
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(p.data[static_cast<std::size_t>(i)])) return API_OUT_OF_RANGE;
    }
    if (std::fabs(p.data[0]) >= kIntLimit) return API_OUT_OF_RANGE;
    API_NEED(write_stereo);
    s.write_stereo({std::trunc(p.data[0]), p.data[1], p.data[2]});
    return API_OK;
  }
  const auto setting = static_cast<ApiSetting>(minor);
  if (!write) {
    API_NEED(read_setting);
    p.data[0] = s.read_setting(setting);
    return API_OK;
  }
  const float v = p.data[0];
  // The limit also keeps the conversion to int in the log call below within range.
  if (!std::isfinite(v) || std::fabs(v) >= kIntLimit) return API_OUT_OF_RANGE;
  // Written as a negated range with no truncation first: 2.9 passes, while 3 and -0.5 are refused.
  if (minor == kSetTrackingMode && !(v >= 0.0f && v < 3.0f)) return API_OUT_OF_RANGE;
  if (minor == kSetMasterHead && !(v >= 0.0f && v < 8.0f)) {
    log_error("Error trying to set master head to %d via APIout of range\n", static_cast<int>(v));
    return API_OUT_OF_RANGE;
  }
  API_NEED(write_setting);
  return code_of(s.write_setting(setting, v));
}

std::int16_t api_jog(stApiPacket& p) {
  ApiServices& s = api_services();
  ApiState& st = api_state();
  switch (p.minor) {
    case 0:
    case 2: {
      if (p.index < 0 || p.index >= axes()) return API_OUT_OF_RANGE;
      const float v = p.data[0];
      if (!jog_speed(v)) return API_OUT_OF_RANGE;
      API_NEED(move_axis_mode);
      if (v != 0.0f) {
        // The timer is armed before the axis is told to move, so motion never begins without it.
        // The socket is remembered so that closing that connection stops the jog.
        seam::run(s.arm_jog_timer, "ApiServices::arm_jog_timer", kApiJogDeadManMs);
        st.jogging.insert(p.socket);
      } else {
        seam::run(s.kill_jog_timer, "ApiServices::kill_jog_timer");
      }
      (void)s.move_axis_mode(1, p.index, v);
      return API_OK;
    }
    case 1:
      API_NEED(move_axis_mode);
      return walk(p, axes(), true, [&](int e, float v) { (void)s.move_axis_mode(3, e, v); });
    case 3:
      return API_OK;
    case 4:
    case 7:
    case 8:
    case 9:
      return API_NOT_SUPPORTED;
    case 5: {
      if (p.index == 0) {
        if (!std::isfinite(p.data[0])) return API_OUT_OF_RANGE;
        API_NEED(set_hhb_speed);
        s.set_hhb_speed(std::clamp(p.data[0], 0.0f, 1.0f));
        return API_OK;
      }
      if (p.index == 1 || p.index == -1) {
        API_NEED(hhb_button);
        // Index 1 sends button 11 and -1 sends 12. Any other non-zero index only reads the speed
        // back.
        s.hhb_button(p.index == 1 ? 11 : 12);
      }
      p.data[0] = seam::ask(s.hhb_speed, "ApiServices::hhb_speed", 0.0f);
      return API_OK;
    }
    case 6: {
      const float v = p.data[0];
      if (!jog_speed(v)) return API_OUT_OF_RANGE;
      API_NEED(move_axis_mode);
      // Stopping comes before the run-state test, so a zero speed works in any state.
      if (v == 0.0f) {
        seam::run(s.kill_jog_timer, "ApiServices::kill_jog_timer");
        (void)s.move_axis_mode(0, 0, 0.0f);
        return API_OK;
      }
      seam::run(s.arm_jog_timer, "ApiServices::arm_jog_timer", kApiJogDeadManMs);
      const int rs = run_state();
      const int axis = seam::ask(s.browse_axis, "ApiServices::browse_axis", -1);
      // Jogs only in state 40 or 41 with a browse axis assigned; otherwise the packet is logged
      // and still answers OK.
      if ((rs == 40 || rs == 41) && axis >= 0) {
        st.jogging.insert(p.socket);
        (void)s.move_axis_mode(1, axis, v);
      } else {
        log_info("Runstate not R_BRWS %d or no brws axis assigned %d", rs, axis);
      }
      return API_OK;
    }
    case 10:
      // Lets a client keep a jog alive without sending its speed again.
      seam::run(s.arm_jog_timer, "ApiServices::arm_jog_timer", kApiJogDeadManMs);
      return API_OK;
    default:
      return bad_minor(p);
  }
}

std::int16_t api_job_store(stApiPacket& p) {
  ApiServices& s = api_services();
  if (p.minor > 1) return bad_minor(p);
  if (!idle(run_state())) return API_REFUSED;
  // Minor 1 has no effect, but it is still refused while the run state is busy.
  if (p.minor == 1) return API_OK;
  if (p.index < 0) return API_OUT_OF_RANGE;
  API_NEED(load_job);
  return code_of(s.load_job(p.index));
}

std::int16_t api_axis_select(stApiPacket& p) {
  ApiServices& s = api_services();
  if (p.minor > 5) return bad_minor(p);
  if (!idle(run_state())) return API_REFUSED;
  const int n = axes();
  switch (p.minor) {
    case 0:
    case 1: {
      const bool on = p.minor == 0;
      if (p.index == 255) {
        API_NEED(enable_all_axes);
        s.enable_all_axes(on);
        return API_OK;
      }
      if (p.index < 0 || p.index >= n) return API_OUT_OF_RANGE;
      API_NEED(enable_axis);
      // Positions are read before the enable call, and only for an axis whose state is not 0.
      if (seam::ask(s.axis_state, "ApiServices::axis_state", 0, p.index) != 0) {
        seam::run(s.read_positions, "ApiServices::read_positions", p.index);
      }
      const int status = s.enable_axis(p.index, on);
      // The axis is marked only when the host accepted the change. A failure is logged, and the
      // client still gets OK.
      if (status == 0) {
        seam::run(s.mark_enabled, "ApiServices::mark_enabled", p.index, on);
      } else {
        log_error("Axis %d did not enable code %d\n", p.index, status);
      }
      seam::run(s.show_axis_headings, "ApiServices::show_axis_headings");
      return API_OK;
    }
    case 4: {
      if (p.index < 0) return API_OUT_OF_RANGE;
      API_NEED(set_axis_position);
      // Unlike walk, running past the last axis ends quietly: with 8 axes, index 6 and count 4,
      // axes 6 and 7 are set and the answer is OK.
      for (int j = 0; j < values(p) && p.index + j < n; ++j) {
        const float v = p.data[static_cast<std::size_t>(j)];
        if (!std::isfinite(v)) return API_OUT_OF_RANGE;
        (void)s.set_axis_position(p.index + j, v);
      }
      return API_OK;
    }
    case 5:
      if (p.index < 0 || p.index >= n) return API_OUT_OF_RANGE;
      API_NEED(home_axes);
      // The count is cut to the axes that remain: with 8 axes, index 6 and count 5 homes 2. A
      // negative count becomes 0.
      s.home_axes(p.index, std::max(0, std::min<int>(p.count, n - p.index)));
      return API_OK;
    default:
      return API_NOT_SUPPORTED;
  }
}

void api_jog_timeout() { stop_jogs(); }

void api_connection_closed(std::int32_t connection) {
  // Stopping is all-axes: a jog another client still holds stops too, and
  // that client's next packet starts it again.
  if (api_state().jogging.count(connection) != 0) stop_jogs();
}

}  // namespace tavix::remote
