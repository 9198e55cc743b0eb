// Wrappers of the hand-held box and the text displays.

#include <cstring>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"

namespace tavix::link {

using K = ParamKind;

namespace {
// The operation code is the data of one shared command, and the parameter stays 0.
u16 run_op(std::int16_t op) { return ctl_send(CMD_COMMAND_ROOT, K::Int16, 0, &op); }
}  // namespace

// The switch-on is sent on either road. On the built-in one the return comes before ctl_logged, so
// a failure there is not logged by it.
u16 ctl_hhb_on() {
  const u16 status = run_op(RUNOP_HHB_ON);
  // The built-in core's box is on whatever its answer.
  if (builtin_road()) return keep_status(0);
  return ctl_logged(status, "Error Turning On HHB; ");
}

// Has no exception for the built-in core: a failure is logged and returned on both roads.
u16 ctl_hhb_off() {
  const u16 status = run_op(RUNOP_HHB_OFF);
  if (status != 0) log_error("Error Turning Off HHB %s\n", engine_error_text(status).c_str());
  return status;
}

u16 ctl_get_hhb_key(int index, i16* out) { return ctl_send(CMD_GET_HHB_KEY, K::None, index, nullptr, out, sizeof *out); }
u16 ctl_get_hhb_keys(int index, void* buffer, std::size_t capacity) {
  return ctl_send(CMD_GET_HHB_KEYS, K::None, index, nullptr, buffer, capacity);
}
// value serves both ways: what the caller left in it is sent, then the reply goes into the same
// place. It must be set before the call.
u16 ctl_get_hhb_input(int input, i16* value) {
  return ctl_send(CMD_GET_HHB_INPUT, K::Int16, input, value, value, sizeof *value);
}
// The stick number is the data here, with parameter 0; in the mapping calls below the axis or
// function takes the parameter and the stick or button is the data.
u16 ctl_zero_stick(i16 stick) { return ctl_send(CMD_ZERO_STICK, K::Int16, 0, &stick); }

u16 ctl_set_hhb_speed(float speed) {
  if (log_verbosity() > 10) log_info("Setting HHB speed to %3.2f\n", static_cast<double>(speed));
  return ctl_logged(ctl_send(CMD_SET_HHB_SPEED, K::Float, 0, &speed), "Error setting HHB speed to %3.2f; ",
                    static_cast<double>(speed));
}

// The message names the button first and then the axis, the reverse of the argument order.
u16 ctl_map_up_button(int axis, i16 button) {
  return ctl_logged(ctl_send(CMD_MAP_UP_BUTTON, K::Int16, axis, &button), "Error mapping button %d onto axis %d; ",
                    button, axis);
}
u16 ctl_map_down_button(int axis, i16 button) {
  return ctl_logged(ctl_send(CMD_MAP_DOWN_BUTTON, K::Int16, axis, &button), "Error mapping button %d onto axis %d; ",
                    button, axis);
}
u16 ctl_map_stick(int axis, i16 stick) {
  return ctl_logged(ctl_send(CMD_MAP_STICK, K::Int16, axis, &stick), "Error mapping stick %d onto axis %d; ", stick,
                    axis);
}
u16 ctl_map_force_stick(int axis, i16 stick) {
  return ctl_logged(ctl_send(CMD_MAP_FORCE_STICK, K::Int16, axis, &stick), "Error mapping stick %d onto axis %d; ",
                    stick, axis);
}
u16 ctl_map_function_button(int function, i16 button) {
  return ctl_logged(ctl_send(CMD_MAP_FUNCTION_BUTTON, K::Int16, function, &button),
                    "Error mapping function %d onto button %d; ", function, button);
}
// A failure logs the same text as ctl_map_function_button, so the error line alone does not tell
// the two commands apart.
u16 ctl_map_button_function(int function, i16 button) {
  if (log_verbosity() > 5) log_info("Mapping button %d as function %d\n", button, function);
  return ctl_logged(ctl_send(CMD_MAP_BUTTON_FUNCTION, K::Int16, function, &button),
                    "Error mapping function %d onto button %d; ", function, button);
}

// The length comes from strlen, so text must be a terminated string, and the terminating zero is
// not counted in what is sent.
u16 ctl_show_hhb_text(const char* text) {
  const std::size_t n = std::strlen(text);
  log_level(5, "Display LCD String %s length %d\n", text, static_cast<int>(n));
  return ctl_logged(ctl_send(CMD_SHOW_HHB_TEXT, K::Block, 0, text, nullptr, 0, n), "Error Setting message on HHB: ");
}

u16 ctl_show_display_text(const char* text) {
  // The low five bits of the length ride in the parameter byte; the text
  // itself always goes whole.
  const std::size_t n = std::strlen(text);
  // A text of 40 characters puts 40 & 31 = 8 in the parameter and one of 32 puts 0, so the
  // parameter alone does not give the length.
  return ctl_send(CMD_SHOW_DISPLAY_TEXT, K::Block, static_cast<int>(n & 31), text, nullptr, 0, n);
}

u16 ctl_set_display_field(int first, int second, int field) {
  // Packs two numbers into one word: 2 and 5 give 131077. second must lie in 0..65535 to leave the
  // upper half alone (-1 would lower it by one), and first must fit 16 signed bits or the product
  // overflows.
  const i32 word = first * 65536 + second;
  return ctl_send(CMD_SET_DISPLAY_FIELD, K::Int32, field, &word);
}

}  // namespace tavix::link
