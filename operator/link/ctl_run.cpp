// Wrappers of the run, go-to, position and mimic commands.

#include <cstring>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {

using K = ParamKind;

namespace {

// The op code travels as the 16-bit value and the small argument stays 0, so op codes are not
// bound by the 0..31 limit that ctl_send puts on its argument.
u16 run_op(std::int16_t op) { return ctl_send(CMD_COMMAND_ROOT, K::Int16, 0, &op); }

// Controller ticks a second at the default tick of 20 ms.
constexpr float kTicksPerSecond = 50.0f;

}  // namespace

u16 ctl_prepare_run(int mode) { return ctl_send(CMD_PREPARE_RUN, K::None, mode); }

u16 ctl_build_curves() {
  // On the link road the message fetch is itself a command and replaces the last status, so the
  // build's own status is held here and kept again at the end.
  const u16 status = ctl_send(CMD_BUILD_CURVES, K::None, 0);
  (void)ctl_fetch_message();
  return keep_status(status);
}

u16 ctl_execute() { return ctl_logged(run_op(RUNOP_EXECUTE), "Error on SHOOT or GO or EXECUTE; "); }
// Chooses between ctl_stop_eof and a plain stop. Only the first hands back its command's status;
// the plain stop returns 0 whatever ctl_send reported, and its outcome can be read just as the
// last status.
u16 ctl_stop() {
  // A shot that is being stopped ends on a whole frame when the camera can
  // brake within its shutter's offsets (frames at the job's camera speed).
  const Camaxdat& cam = storage::settings_state().config.camera_axis;
  const float v = job_f32(jobf::kCameraSpeed);
  const float a = cam.max_acceleration;
  // Braking distance is v * v / (2 * a): at speed 24 with acceleration 288 it is 576 / 576 = 1
  // frame. An acceleration of 0 or less gives a distance of 0 instead of a division by zero.
  const float braking = a > 0.0f ? v * v / (2.0f * a) : 0.0f;
  const int recording = job_i32(jobf::kRecording);
  // Equality counts: a braking distance of 1 passes with offsets 0.5 and 0.5, while offsets 0.4
  // and 0.5 fall through to the plain stop. So does any run status other than 3, or a recording
  // value of 0.
  if (job_run_status() == 3 && recording != 0 && braking <= cam.back_offset + cam.forward_offset) return ctl_stop_eof();
  if (log_verbosity() > 5) log_info("Normal stop job.run_status %d, recording %d\n", job_run_status(), recording);
  (void)run_op(RUNOP_STOP);
  return 0;
}

u16 ctl_stop_eof() {
  if (log_verbosity() > 0) log_info("P:Stopeof\n");
  return run_op(RUNOP_STOP_EOF);
}

u16 ctl_shutdown() { return run_op(RUNOP_SHUTDOWN); }

// On the built-in road the return value is the status left by an earlier command, not the outcome
// of a quit.
u16 ctl_quit() {
  // The built-in core has nothing to quit.
  if (builtin_road()) return static_cast<u16>(ctl_last_status());
  return ctl_send(CMD_QUIT, K::None, 0);
}

u16 ctl_fetch_message() {
  // The built-in core's lines go to its own log: nothing to fetch.
  if (builtin_road()) return 0;
  return run_op(RUNOP_POLL);
}

u16 ctl_request_curve_dump() { return run_op(RUNOP_DEBUG_CURVES); }

// Sends the request first, then logs the host's own waypoint list whatever the status was. The
// value returned is the status of the request alone.
u16 ctl_request_debug_dump(int selector, float value) {
  const u16 status = ctl_send(CMD_DEBUG_DUMP, K::Float, selector, &value);
  int n = 0;
  for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next, ++n) {
    // Element 0 of each array is logged, matching the fixed axis number 0 in the line. A null
    // array pointer is logged as 0.0 and not read.
    const double tension = w->tension ? w->tension[0] : 0.0;
    const double gradient = w->gradient ? w->gradient[0] : 0.0;
    log_info("Ax %d wayp %d tension %4.3f, gradient %4.3f\n", 0, n, tension, gradient);
  }
  return status;
}

u16 ctl_engage_axes(float tick_ms) { return ctl_send(CMD_ENGAGE, K::Float, 0, &tick_ms); }
u16 ctl_disengage_axes() { return ctl_logged(run_op(RUNOP_DISENGAGE), "Error disengaging axes; "); }

u16 ctl_get_run_state(i16* out) {
  const u16 status = ctl_send(CMD_GET_RUN_STATE, K::None, 0, nullptr, out, sizeof *out);
  if (status != 0) {
    // The decoder of status 10 asks for the run state itself: no second ask.
    log_error("Error on requesting run status %d; ", status);
    // For E_RUNSTATE the text is built from the word now in *out, so a caller should give *out a
    // defined value beforehand in case the failing request writes none.
    if (status != E_RUNSTATE) print_engine_error(status);
    else log_error("%s", engine_error_line(status, *out).c_str());
  }
  return status;
}

u16 ctl_get_move_time(float* out) {
  const u16 status = ctl_send(CMD_GET_MOVE_TIME, K::None, 0, nullptr, out, sizeof *out);
  // E_RUNSTATE goes back without a log line, while other nonzero statuses are logged. ctl_send has
  // kept the status as the last status in both cases.
  return status == E_RUNSTATE ? status : ctl_logged(status, "Error getting time into move; ");
}

u16 ctl_get_stop_frame(int flag, float* out) {
  return ctl_logged(ctl_send(CMD_GET_STOP_FRAME, K::None, flag, nullptr, out, sizeof *out),
                    "Error getting stop frame; ");
}
u16 ctl_get_stop_reason(i16* out) { return ctl_send(CMD_GET_STOP_REASON, K::None, 0, nullptr, out, sizeof *out); }
u16 ctl_get_completion_code(i16* out) {
  return ctl_send(CMD_GET_COMPLETION_CODE, K::None, 0, nullptr, out, sizeof *out);
}

// *out is input as well as output, so the caller must set it before the call. Its bits are copied,
// not converted: 1.0f goes out as the integer 1065353216 (0x3F800000).
u16 ctl_get_run_counter(int selector, float* out) {
  // The out word goes as the request's int32 and comes back as a float.
  i32 word = 0;
  std::memcpy(&word, out, sizeof word);
  return ctl_send(CMD_GET_RUN_COUNTER, K::Int32, selector, &word, out, sizeof *out);
}

u16 ctl_set_camera_axis(i16 value) { return ctl_send(CMD_SET_CAMERA_AXIS, K::Int16, 0, &value); }
u16 ctl_run_camera(int recorder, i32 frames) { return ctl_send(CMD_RUN_CAMERA, K::Int32, recorder, &frames); }

// On the built-in road 50 becomes 50 + 50 * 0.4266667 = 71.33, and 100 stays 100. 0 is kept out of
// the formula, which would turn it into 42.67; over the link the percentage goes unchanged.
u16 ctl_set_take_up_level(float percent) {
  // The built-in core drives the take-ups on a scale that starts at 42.7 %.
  if (builtin_road() && percent != 0.0f) percent = percent + (100.0f - percent) * 0.4266667f;
  return ctl_send(CMD_SET_TAKE_UP_LEVEL, K::Float, 0, &percent);
}

u16 ctl_goto_start(int arg) {
  const u16 status = ctl_send(CMD_GOTO_START, K::None, arg);
  // Only a soft-limit refusal opens the window. Other failures go back unlogged, so reporting them
  // is left to the caller.
  if (status == E_GOTOSOFTLIMIT) link_host().goto_limits_window();
  return status;
}

// Sends the same command as ctl_goto_start with the argument fixed at 1, and opens the progress
// window instead of the limits window.
u16 ctl_goto_start_unchecked() {
  const u16 status = ctl_send(CMD_GOTO_START, K::None, 1);
  // The go-to the controller planned, as its last move-record reply gave it.
  constexpr std::size_t kRecGotoTicks = 120;
  const std::int32_t ticks = engine::job_state().record.i32(kRecGotoTicks);
  // Ticks become seconds: 250 ticks / 50 = 5.0 s. With 4 ticks or fewer, at most 0.08 s at this
  // rate, the window gets the text " No " and a time of 0.
  if (ticks > 4) {
    link_host().progress_window(" Moving to Position ", static_cast<float>(ticks) / kTicksPerSecond);
  } else {
    link_host().progress_window(" No ", 0.0f);
  }
  return status;
}

u16 ctl_browse_goto() { return ctl_send(CMD_BROWSE_GOTO, K::None, 0); }
u16 ctl_goto_positions(int mode) { return ctl_send(CMD_GOTO_POSITIONS, K::None, mode); }
u16 ctl_set_goto_target(int axis, float v) { return ctl_send(CMD_SET_GOTO_TARGET, K::Float, axis, &v); }
u16 ctl_set_goto_from(int axis, float v) { return ctl_send(CMD_SET_GOTO_FROM, K::Float, axis, &v); }

// Asks axis by axis and stops at the first failure, so records of earlier axes are already filled
// in when an error comes back. With axes at 0 or below nothing is sent and the result is 0.
u16 ctl_get_goto_records(void* records, int axes) {
  auto* out = static_cast<std::uint8_t*>(records);
  u16 status = 0;
  for (int axis = 0; axis < axes && status == 0; ++axis) {
    status = ctl_send(CMD_GET_AXIS_GOTO, K::None, axis, nullptr, out + axis * kGotoRecordBytes, kGotoRecordBytes);
  }
  return status;
}

u16 ctl_read_positions(i16 type) { return ctl_send(CMD_READ_POSITIONS, K::Int16, 0, &type); }

u16 ctl_get_axis_position(int type, int axis, float* out) {
  // The commanded position (type 0) too is the controller's: the host keeps
  // no copy of it that stays current.
  const i16 a = static_cast<i16>(axis);
  // The type rides in the parameter byte and must be 0..31. The axis goes as the 16-bit value, so
  // that limit does not apply to it.
  const u16 status = ctl_send(CMD_GET_AXIS_POSITION, K::Int16, type, &a, out, sizeof *out);
  return ctl_logged(status, "Error getting current axis %d position; ", axis);
}

u16 ctl_set_axis_position(int axis, float v) { return ctl_send(CMD_SET_AXIS_POSITION, K::Float, axis, &v); }

// *out starts as the axis number, so it is defined even if no reply value is written. The request
// is sent from a separate copy, which keeps the input apart from the reply buffer.
u16 ctl_get_axis_state(int flag, int axis, i16* out) {
  *out = static_cast<i16>(axis);
  const i16 a = static_cast<i16>(axis);
  const u16 status = ctl_send(CMD_GET_AXIS_STATE, K::Int16, flag, &a, out, sizeof *out);
  // E_BOARDDEAD is returned without an error line; the caller has to handle it.
  return status == E_BOARDDEAD ? status : ctl_logged(status, "Error getting current axis %d state; ", axis);
}

u16 ctl_move_axis(int axis, float value) { return ctl_move_axis_mode(0, axis, value); }

// A negative axis returns 0 before anything is sent, so the last status is still that of an
// earlier command.
u16 ctl_move_axis_mode(int mode, int axis, float value) {
  // No axis, no jog.
  if (axis < 0) return 0;
  // Both values share one float array, so the axis number is converted too: axis 3 with value 1.5
  // is sent as {3.0f, 1.5f}, with the byte size of the block passed as the length.
  const float block[2] = {static_cast<float>(axis), value};
  return ctl_send(CMD_MOVE_AXIS, K::Block, mode, block, nullptr, 0, sizeof block);
}

u16 ctl_override_limits(int axis) {
  if (log_verbosity() > 5) log_info("Override limits on axis %d.\n", axis);
  const i16 a = static_cast<i16>(axis);
  // Override and restore use the same command. Only the small argument tells them apart: 17 here,
  // 18 in ctl_restore_limits.
  return ctl_send(CMD_OVERRIDE_LIMITS, K::Int16, 17, &a);
}

u16 ctl_restore_limits(int axis) {
  if (log_verbosity() > 5) log_info("Unoverride limits on axis %d.\n", axis);
  const i16 a = static_cast<i16>(axis);
  return ctl_send(CMD_OVERRIDE_LIMITS, K::Int16, 18, &a);
}

u16 ctl_enable_axis(int axis) {
  const i16 a = static_cast<i16>(axis);
  return ctl_logged(ctl_send(CMD_ENABLE_AXIS, K::Int16, 0, &a), "Error enabling axis %d; ", axis);
}
u16 ctl_disable_axis(int axis) {
  const i16 a = static_cast<i16>(axis);
  return ctl_logged(ctl_send(CMD_DISABLE_AXIS, K::Int16, 0, &a), "Error disabling axis %d; ", axis);
}
u16 ctl_home_axis(int axis) {
  const i16 a = static_cast<i16>(axis);
  return ctl_logged(ctl_send(CMD_HOME_AXIS, K::Int16, 0, &a), "Error zeroing axis %d; ", axis);
}

u16 ctl_init_xyz(int arg) { return ctl_send(CMD_INIT_XYZ, K::None, arg); }
u16 ctl_init_goto_xyz(int arg, i16 value) { return ctl_send(CMD_INIT_GOTO_XYZ, K::Int16, arg, &value); }

// ---- Mimic ----

u16 ctl_set_axis_mimic_state(int axis, i16 state) {
  // A locked move refuses the change before anything is sent. E_LOCKED is still kept as the last
  // status, as if a command had returned it.
  if (engine::move_state().movelocked != 0) return keep_status(E_LOCKED);
  LinkState& st = link_state();
  // Set before the command goes out, so it stays true even when the command fails.
  st.mimic_changed = true;
  const u16 status = ctl_send(CMD_SET_AXIS_MIMIC_STATE, K::Int16, axis, &state);
  // Status 59 counts as accepted: the state is stored as for 0, then the run monitor is restarted
  // and no error is printed. The caller still gets 59 back and must not take every nonzero status
  // for a refusal.
  if (status == 0 || status == 59) {
    // This copy is what get_axis_mimic_state reads, so it changes only once the command was
    // accepted. An axis outside the array is skipped here.
    if (axis >= 0 && axis < static_cast<int>(st.axis_mimic.size())) st.axis_mimic[static_cast<std::size_t>(axis)] = state;
    if (status == 59) link_host().restart_run_monitor();
  } else {
    print_engine_error(status);
  }
  return status;
}

u16 set_axis_mimic_state_v(int axis, i16 state) { return ctl_set_axis_mimic_state(axis, state); }

u16 ctl_set_cart_mimic_state(int cart, i16 state) {
  if (engine::move_state().movelocked != 0) return keep_status(E_LOCKED);
  LinkState& st = link_state();
  st.mimic_changed = true;
  const u16 status = ctl_send(CMD_SET_CART_MIMIC_STATE, K::Int16, cart, &state);
  // Unlike the axis version, only 0 counts as accepted here; 59 would be printed as an error and
  // leave the stored state alone.
  if (status == 0) {
    if (cart >= 0 && cart < static_cast<int>(st.cart_mimic.size())) st.cart_mimic[static_cast<std::size_t>(cart)] = state;
  } else {
    print_engine_error(status);
  }
  return status;
}

// index is both the request's value and the place for the reply, so the number passed in is lost
// once a reply is written.
u16 ctl_get_mimic_state(int kind, i16* index) {
  return ctl_send(CMD_GET_MIMIC_STATE, K::Int16, kind, index, index, sizeof *index);
}

// An axis outside the array reads as 0, so the result alone does not tell a bad axis from a stored
// state of 0.
i16 get_axis_mimic_state(int axis) {
  const auto& m = link_state().axis_mimic;
  return axis >= 0 && axis < static_cast<int>(m.size()) ? m[static_cast<std::size_t>(axis)] : i16{0};
}

u16 read_axis_mimic_state(int axis, i16* out) {
  *out = get_axis_mimic_state(axis);
  return 0;
}

u16 read_cart_mimic_state(int cart, i16* out) {
  const auto& m = link_state().cart_mimic;
  *out = cart >= 0 && cart < static_cast<int>(m.size()) ? m[static_cast<std::size_t>(cart)] : i16{0};
  return 0;
}

// ---- Safety, triggers, outputs, flags ----

u16 ctl_set_safety_param(int index, float v) {
  const u16 status = ctl_send(CMD_SET_SAFETY_PARAM, K::Float, index, &v);
  if (status == 0 && builtin_road()) {
    // The built-in core's reads come from the engine's copy: it holds what
    // the core took.
    auto& safety = engine::job_state().safety;
    // The copy is written only after the core returned 0, so a refused value never shows up in
    // ctl_get_safety_param. An index past the table is skipped.
    if (index >= 0 && index < static_cast<int>(safety.size())) safety[static_cast<std::size_t>(index)] = v;
  }
  return status;
}

u16 ctl_get_safety_param(int index, float* out) {
  if (builtin_road()) {
    // The built-in core shares the engine's copy of the safety table.
    const auto& safety = engine::job_state().safety;
    // This road bypasses ctl_send and its argument check, so the index is checked against the
    // table here, with the same E_EXTENT status for a bad one.
    if (index < 0 || index >= static_cast<int>(safety.size())) return keep_status(E_EXTENT);
    *out = safety[static_cast<std::size_t>(index)];
    // Keeping 0 makes this read from memory update the last status just as a successful command
    // would.
    return keep_status(0);
  }
  return ctl_send(CMD_GET_SAFETY_PARAM, K::None, index, nullptr, out, sizeof *out);
}

u16 ctl_set_trigger(int trigger, i16 v) { return ctl_send(CMD_SET_TRIGGER, K::Int16, trigger, &v); }
u16 ctl_get_trigger(int trigger, i16* out) {
  return ctl_send(CMD_GET_TRIGGER, K::None, trigger, nullptr, out, sizeof *out);
}
u16 ctl_print_trigger(i16 trigger) { return ctl_send(CMD_PRINT_TRIGGER, K::Int16, 0, &trigger); }
u16 ctl_set_output(int board, i16 port) { return ctl_send(CMD_SET_OUTPUT, K::Int16, board, &port); }
u16 ctl_clear_output(int board, i16 port) { return ctl_send(CMD_CLEAR_OUTPUT, K::Int16, board, &port); }
u16 ctl_get_input_bits(i16* out) { return ctl_send(CMD_GET_INPUT_BITS, K::None, 0, nullptr, out, sizeof *out); }

u16 ctl_set_flag(int flag, int state) {
  // The flag goes in the high byte and the state in the low byte: flag 3 with state 1 gives 3 *
  // 256 + 1 = 769. The state must stay within 0..255, or it changes the flag number.
  const i16 word = static_cast<i16>(flag * 256 + state);
  const u16 status = ctl_send(CMD_SET_FLAG, K::Int16, 0, &word);
  if (status != 0) log_info("Error setting root flag %d to %d code %d\n", flag, state, status);
  return status;
}
u16 ctl_get_flag(int flag, i16* out) { return ctl_send(CMD_GET_FLAG, K::None, flag, nullptr, out, sizeof *out); }
u16 ctl_set_test_bit(int bit, i16 v) { return ctl_send(CMD_SET_TEST_BIT, K::Int16, bit, &v); }

}  // namespace tavix::link
