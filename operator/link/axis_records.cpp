/*
 * Converts axis set-up records between the operator's form (unsigned scales with a direction
 * field, ports 1 to 4, operator board and type numbers) and the controller's form.
 * tio_set_axis_record converts a copy, notes which axis has the focus, zoom, iris, shutter or
 * camera role, sends the copy if asked and keeps it in g_axis_table. tio_download_axis starts from
 * that table entry, not from a new query to the controller, and works the conversion backwards, so
 * a scaling changed in one must be changed in the other. tio_send_coefficients sends a coefficient
 * block alone and leaves the table as it was.
 */
#include "operator/link/axis_records.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {

// The records in `table` are in the controller's form: scales divided and signed, ports from 0,
// controller board numbers. Code that needs operator values goes through tio_download_axis.
AxisTableState g_axis_table;

namespace {

// One row serves both directions, as controller_type_flag and operator_type search the same list;
// a type without a row gives -1.
struct TypeFlag {
  std::int32_t type;
  std::int32_t flag;
};
// Operator `Type` choices and the controller's flags.
constexpr auto kTypeFlags = std::to_array<TypeFlag>({
    {0, kTypeIndependent}, {1, kTypeLookup}, {2, kTypeTargetTracking}, {3, kTypeMaster},
    {4, kTypeFocus}, {5, kTypeZoom}, {6, kTypeIris}, {7, kTypeFdx}, {8, kTypeShutter},
    {9, kTypeMinAux}, {10, kTypeCopy}, {11, kTypeLive}, {256, 256}, {2048, kTypeMimicInput},
});
static_assert(kTypeFlags.size() == 14);

// An older controller once sent 257 for an independent axis.
constexpr std::int32_t kOldIndependentFlag = 257;

// Unit factors to metres or radians, by `Units` 1..8.
constexpr auto kUnitFactors = std::to_array<double>({1.0, 0.01, 0.001, 0.0254, 0.3048, 0.0174533, 1.0, 201.168});

// The name field may fill all its bytes without a terminator, so it is copied and closed here. The
// buffer is shared: a result holds only until the next call.
const char* name_of(const Axisdata& r) {
  static char name[Axisdata::kNameLen + 1];
  std::memcpy(name, r.name.data(), Axisdata::kNameLen);
  name[Axisdata::kNameLen] = '\0';
  return name;
}

// Logs the line and shows it in a warning window.
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted once and logged through "%s", so a percent sign in an axis name is not
// read as a format.
void warn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  log_error("%s", text.c_str());
  link_host().warning_box(text);
}

// Shows the line in a warning window only.
void warn_window(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warn_window(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  link_host().warning_box(text);
}

int rig_model() { return seam::ask(g_axis_table.env.rig_model, "AxisSetupEnv::rig_model", 0); }

float scale_factor(std::int32_t motor_type) { return motor_type == 3 || motor_type == 4 ? 1000.0f : 1000000.0f; }

// Sizes other than 1, 5 and 10 become 1. That includes 0, which would otherwise divide by zero in
// the 2.55 / size gain.
std::int32_t gain_size(std::int32_t size) { return size == 1 || size == 5 || size == 10 ? size : 1; }

bool valid_axis(int n) { return n >= 0 && n < kAxisTableSize; }

// A negative result means there is no mimic board; callers test for that before doing arithmetic
// with it.
int first_mimic_input() {
  return seam::ask(g_axis_table.env.first_mimic_input, "AxisSetupEnv::first_mimic_input", g_axis_table.first_mimic_input);
}

bool is_named_camera(int n) {
  const int setup = seam::ask(g_axis_table.env.camera_axis, "AxisSetupEnv::camera_axis", -1);
  return n == setup || n == g_axis_table.named_camera;
}

// Without a configured count the whole table size is the upper bound for mimic controller numbers.
int axes_configured() {
  const int n = link_state().settings.configured_axes;
  return n > 0 ? n : kAxisTableSize;
}

}  // namespace

// The hooks in `env` are moved out before the state is overwritten and put back afterwards, so an
// ordinary reset keeps them; `all` drops them too.
void reset_axis_table(bool all) {
  AxisSetupEnv env = std::move(g_axis_table.env);
  g_axis_table = AxisTableState{};
  if (!all) g_axis_table.env = std::move(env);
}

std::int32_t controller_type_flag(std::int32_t type) {
  for (const TypeFlag& t : kTypeFlags)
    if (t.type == type) return t.flag;
  return -1;
}

// The camera flag is answered before the table search and comes back unchanged. On -1,
// tio_download_axis logs the flag and falls back to type 0.
std::int32_t operator_type(std::int32_t flag) {
  if (flag == kTypeCamera) return kTypeCamera;
  if (flag == kOldIndependentFlag) return 0;
  for (const TypeFlag& t : kTypeFlags)
    if (t.flag == flag) return t.type;
  return -1;
}

// `kind` is the controller's flag, not the operator's type number: mimic input axes are recognised
// by it and keep their board number. A non-zero `aux` uses the separate pair of aux mimic boards
// and skips the model board step.
int board_to_controller(int board, std::int32_t kind, int aux) {
  const storage::MainSettings& s = storage::main_settings();
  const bool exempt = kind == kTypeMimicInput;
  int b = board;
  if (aux != 0) {
    for (const int m : {s.AuxMimicBoard1, s.AuxMimicBoard2})
      if (!exempt && m > 0 && m <= b) ++b;
    return b;
  }
  // Model boards take controller boards 1 to 3 and lower-numbered boards move up to make room.
  // With model boards 4, 5 and 6, board 4 becomes 1, board 1 goes through 2 and 3 to 4, and board
  // 7 stays 7. Board 0 is left alone.
  if (s.ModelBoards > 0 && !exempt) {
    if (b == s.ModelBoard1) {
      b = 1;
    } else if (b == s.ModelBoard2) {
      b = 2;
    } else if (b == s.ModelBoard3) {
      b = 3;
    } else if (b != 0) {
      if (b < s.ModelBoard1) ++b;
      if (b < s.ModelBoard2) ++b;
      if (b < s.ModelBoard3) ++b;
    }
  }
  // Each test uses the number as shifted so far: with mimic boards 2 and 3, board 2 becomes 3 and
  // then 4. This relies on the mimic boards being set in ascending order.
  for (const int m : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4})
    if (!exempt && m > 0 && m <= b) ++b;
  return b;
}

int board_from_controller(int board, std::int32_t kind, int aux) {
  const storage::MainSettings& s = storage::main_settings();
  const bool exempt = kind == kTypeMimicInput;
  int b = board;
  if (aux != 0) {
    for (const int m : {s.AuxMimicBoard1, s.AuxMimicBoard2})
      if (m > 0 && m < board) --b;
    return b;
  }
  // Compares with the incoming board, not with the running b: with mimic boards 2 and 3, board 4
  // passes both tests and comes back as 2. Testing b would work only by luck of the order.
  for (const int m : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4})
    if (!exempt && m > 0 && m < board) --b;
  if (s.ModelBoards > 0) {
    const int model[3] = {s.ModelBoard1, s.ModelBoard2, s.ModelBoard3};
    if (b >= 1 && b <= 3 && model[b - 1] != -1) {
      b = model[b - 1];
    } else if (b != 0) {
      if (b <= s.ModelBoard1) --b;
      if (b <= s.ModelBoard2) --b;
      if (b <= s.ModelBoard3) --b;
    }
  }
  return b;
}

// Changes `rec` as well as reading it: axis number, control index, a bad port, an unusable mimic
// controller and the fixed analogue gains are written back. The scaled and renumbered values go
// only into the copy `w`, so the caller's record stays in operator units and can be passed in
// again.
std::int16_t tio_set_axis_record(int n, Axisdata* rec, int send) {
  if (!valid_axis(n) || rec == nullptr) return static_cast<std::int16_t>(keep_status(E_AXIS));
  AxisTableState& st = g_axis_table;
  seam::run(st.env.mark_job_modified, "AxisSetupEnv::mark_job_modified");
  rec->axis_number = n;
  const bool multi_head = rig_model() == 9;
  // Only rig model 9 has more than one head; on other rigs each axis is put on head 0.
  rec->control_index = multi_head ? static_cast<std::int16_t>(std::clamp<int>(rec->control_index, 0, kHeads - 1)) : 0;
  st.axis_data_changed = true;
  Axisdata w = *rec;
  const char* name = name_of(*rec);

  // 4. Type to the controller's flag; the camera axis keeps flag 8. Type 8
  // is both the camera's and "Shutter": the camera set-up says which axis is
  // the camera.
  std::int32_t flag = w.type;
  if (!is_named_camera(n)) {
    const std::int32_t f = controller_type_flag(w.type);
    if (f < 0) {
      // An unknown type is only logged: `flag` keeps the operator's number and the record carries
      // on with it.
      log_error("Illegal axis type %d on axis %d %s\n", w.type, n, name);
    } else {
      flag = f;
      if (w.type == 4) st.focus_axis = n;
    }
  }
  w.type = flag;
  // 5. Roles by camera head.
  const int head = w.control_index;
  if (head >= 0 && head < kHeads) {
    if (flag == kTypeFocus) st.focus[static_cast<std::size_t>(head)] = n;
    if (flag == kTypeZoom) st.zoom[static_cast<std::size_t>(head)] = n;
    if (flag == kTypeIris) st.iris[static_cast<std::size_t>(head)] = n;
  }

  // 6. Checks that only warn.
  if ((flag & 4) != 0 && w.units == 0)
    warn("The %s axis is a Master or Target Tracking type but has no assigned \nunits. Target Tracking axes MUST be "
         "scaled correctly and must have a\nunits type set Inches, cm, etc.\n",
         name);
  // The range test also guards the table index. With units 2 (factor 0.01) and a display scale of
  // 500, the internal scale should be 5, and a difference above 0.000005 warns.
  if (w.units >= 1 && w.units <= 8) {
    const double expected = static_cast<double>(w.display_scale) * kUnitFactors[static_cast<std::size_t>(w.units - 1)];
    if (std::fabs(expected - w.internal_scale) > std::fabs(w.internal_scale) / 1000000.0)
      warn_window("Axis %s Internal scale %4.3f is not correctly calculated.\n It does not match the display scale "
                  "according to the selected units\nPlease check. This has NOT been fixed",
                  name, static_cast<double>(w.internal_scale));
  }
  if (flag == kTypeZoom && w.internal_scale != w.display_scale)
    warn_window("Zoom type axis %s has mis-matched display and internal scales. \n It is strongly recommended that they be the same", name);
  if (flag == kTypeIris && w.internal_scale != w.display_scale)
    warn_window("Iris type axis %s has mis-matched display and internal scales. \n It is strongly recommended that they be the same", name);

  // 7. Signed scales in internal counts.
  float factor = scale_factor(w.motor_type);
  // The sign of the scales carries the direction to the controller. An internal scale of 500000
  // with direction 1 and motor type 0 becomes -0.5, and tio_download_axis recovers both values
  // from it.
  if (w.direction != 0) factor = -factor;
  w.internal_scale /= factor;
  w.display_scale /= factor;
  // 8. Travel.
  w.travel = is_blank_value(w.max_limit) || is_blank_value(w.min_limit) ? 1000000.0f : w.max_limit - w.min_limit;
  // 9. Analogue outputs take fixed gains.
  if (w.motor_type == 3 || w.motor_type == 4) {
    // Both records get the fixed values, so the operator's record shows the gains in use; the
    // copy's are still multiplied by the gain factor below.
    for (Axisdata* r : {rec, &w}) {
      r->coeffdata[0] = 2.0f;
      r->coeffdata[1] = 0.0f;
      r->coeffdata[2] = 0.0f;
      r->motor_size = 1;
    }
  }
  // 10. Roles by flag.
  if (!multi_head) {
    // Gives up the roles this axis held before its type changed; the lines below assign the role
    // that fits its present flag.
    if (st.focus[0] == n) st.focus[0] = -1;
    if (st.zoom[0] == n) st.zoom[0] = -1;
    if (st.iris[0] == n) st.iris[0] = -1;
  }
  if (st.shutter_axis == n) st.shutter_axis = -1;
  if (flag == kTypeCamera) st.camera_axis = n;
  if (flag == kTypeIris) st.iris[0] = n;
  if (flag == kTypeShutter) st.shutter_axis = n;
  if (!multi_head && flag == kTypeFocus) st.focus[0] = n;
  if (!multi_head && flag == kTypeZoom) st.zoom[0] = n;

  // 11. A mimicking axis is switched off while its record changes.
  std::int16_t mimic = 0;
  (void)read_axis_mimic_state(n, &mimic);
  const bool mimic_on = seam::ask(st.env.mimic_mode, "AxisSetupEnv::mimic_mode", false);
  if (mimic_on && mimic != 0) {
    log_level(3, "Set the mimic state of axis %d off state was %d\n", n, mimic);
    (void)ctl_set_axis_mimic_state(n, 0);
  }
  // 12. Mimic controller.
  std::int32_t mc = w.mimic_controller;
  // On the operator's side -1 is none, 0 is the axis itself and 1 upwards counts mimic inputs.
  // With the first input on axis 32, a 2 becomes 33; a 0 becomes n.
  if (mc < -1 || mc > axes_configured()) mc = -1;
  if (mc > 0) {
    const int first = first_mimic_input();
    if (first < 0) {
      log_level(3, "Axis %d %s Trying to set mimic controller to %d, but no mimic board\n", n, name, mc);
      mc = -1;
      rec->mimic_controller = -1;
    } else {
      mc = mc + first - 1;
    }
  } else if (mc == 0) {
    mc = n;
  }
  w.mimic_controller = mc;
  // 13, 14. Board and port.
  w.board = board_to_controller(w.board, flag, w.pipe);
  // Corrected in the caller's record too, so the operator sees the port in use. The controller
  // counts from 0, hence the subtraction below.
  if (rec->port < 1 || rec->port > 4) {
    log_error("Axis %d has an invalid port number %d, only 1 to 4 allowed\n", n, rec->port);
    rec->port = 1;
  }
  w.port = rec->port - 1;
  // 15, 16. Hardware type.
  if (w.board >= 1 && w.board <= 15 && seam::ask(st.env.board_type, "AxisSetupEnv::board_type", false, w.board) != 0 && w.motor_type != 0)
    warn("Axis %s is configured with a hardware type %d, but only type -Servo- is normally supported\n by the older axis "
         "board hardware",
         name, w.motor_type);
  if (w.motor_type < 0 || w.motor_type > 12) {
    log_info("Axis %s had odd hardware type %d changed to 0\n", name, w.motor_type);
    w.motor_type = 0;
  }
  // 17. Safety limits of 0 would run the axis unprotected: warned about and
  // never sent.
  bool unsafe = false;
  if (w.trip_limit == 0) {
    warn("The trip limit on axis %d - %s has been set to 0, this disables the safety on this axis\n and the axis could "
         "run away without control\n",
         n + 1, name);
    unsafe = true;
  }
  if (w.current_limit == 0.0f) {
    warn("The current limit on axis %d - %s has been set to 0, this disables the current limit\n and the axis could "
         "overheat\n",
         n + 1, name);
    unsafe = true;
  }
  if (w.temp_limit == 0.0f) {
    warn("The temperature limit on axis %d - %s has been set to 0, this disables the safety on this axis\n and the "
         "amplifier could overheat and fail\n  This message applies to VeskBoard type axes",
         n + 1, name);
    unsafe = true;
  }
  // 18, 19. Clamps and gains.
  w.mimic_deadband *= 16.0f;
  // A NaN fails the comparison and becomes `lo`; std::clamp would let it through.
  const auto clampf = [](float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; };
  w.temp_limit = clampf(w.temp_limit, 0.0f, 255.0f);
  w.current_limit = clampf(w.current_limit, 0.0f, 255.0f);
  w.goto_acceleration = clampf(w.goto_acceleration, 0.01f, 1.0f);
  w.goto_velocity = clampf(w.goto_velocity, 0.01f, 1.0f);
  w.step_pulse = std::clamp(w.step_pulse, 1, 500);
  w.mimic_window = std::clamp(w.mimic_window, 0, 48);
  w.motor_size = gain_size(w.motor_size);
  // Coefficients go out multiplied by 2.55 / motor size: 100 at size 5 is sent as 51. The size
  // must be normalised first, as the line above does.
  const float gain = 2.55f / static_cast<float>(w.motor_size);
  for (int g = 0; g < 3; ++g) w.coeffdata[static_cast<std::size_t>(g)] *= gain;
  // Has to follow step 7, because it takes the divided and signed scale.
  w.lines_per_frame = w.internal_scale;

  // 20, 21. Send, and keep what the controller holds.
  std::uint16_t status = 0;
  // Only the low byte of `send` counts, so 256 means no sending.
  const bool sending = (send & 0xFF) != 0;
  if (sending) {
    if (unsafe) {
      status = keep_status(E_MISC);
      log_error("Error downloading axis %d code %d\n", n, status);
    } else {
      status = ctl_send_axis_data(n, &w);
      if (status == 0)
        log_level(11, "Downloaded axis %d OK\n", n);
      else
        log_error("Error downloading axis %d code %d\n", n, status);
    }
  }
  // After a failed send the table keeps its earlier entry, so it does not show values the
  // controller refused. Without sending, the record is stored at once.
  if (!sending || status == 0) st.table[static_cast<std::size_t>(n)] = w;

  // 22. Its mimic state back.
  if (mimic != 0 && sending && status == 0) {
    const std::uint16_t s = ctl_set_axis_mimic_state(n, mimic);
    if (s != 0) {
      char text[256];
      std::snprintf(text, sizeof text, "Failed to reset mimic state to %d on axis %d\n %s?", mimic, n, engine_error_text(s).c_str());
      link_host().error_box(text);
    } else {
      log_level(3, "Set the mimic state of axis %d back to %d\n", n, mimic);
    }
  }
  return static_cast<std::int16_t>(ctl_last_status());
}

std::int16_t tio_download_axis(int n, Axisdata* rec) {
  if (!valid_axis(n) || rec == nullptr) return static_cast<std::int16_t>(keep_status(E_AXIS));
  const AxisTableState& st = g_axis_table;
  Axisdata r = st.table[static_cast<std::size_t>(n)];
  if (r.type != kTypeCamera) {
    const std::int32_t t = operator_type(r.type);
    if (t < 0) log_error("Axis %s got invalid type %d \n", name_of(r), r.type);
    r.type = t < 0 ? 0 : t;
  }
  // The factor comes from the caller's record, so `rec` must already hold the axis's motor type on
  // entry; it is overwritten only at the end.
  const float factor = scale_factor(rec->motor_type);
  const float internal = r.internal_scale * factor;
  r.direction = internal > 0.0f ? 0 : 1;
  r.internal_scale = std::fabs(internal);
  r.display_scale = r.display_scale * factor * (r.direction == 1 ? -1.0f : 1.0f);
  // Tested before the mimic input range, since an axis's own number can lie below the first input
  // and would then be taken for none.
  if (r.mimic_controller == n) {
    r.mimic_controller = 0;
    r.mimic_type = 1;
  } else if (const int first = first_mimic_input(); first < 0 || r.mimic_controller < first) {
    r.mimic_controller = -1;
  } else {
    r.mimic_controller = r.mimic_controller - first + 1;
  }
  // Passes the table entry's type because r.type is by now the operator's number, while the
  // exemption compares controller flags.
  const int board = board_from_controller(r.board, st.table[static_cast<std::size_t>(n)].type, r.pipe);
  log_level(24, "Axis %d name %s got from vorn was board %d now board %d \n", n, name_of(r), r.board, board);
  r.board = board;
  r.port += 1;
  r.mimic_deadband /= 16.0f;
  r.motor_size = gain_size(r.motor_size);
  const float gain = 2.55f / static_cast<float>(r.motor_size);
  for (int g = 0; g < 3; ++g) r.coeffdata[static_cast<std::size_t>(g)] /= gain;
  r.motor_type = std::clamp(r.motor_type, 0, 12);
  r.pwm_type = std::clamp(r.pwm_type, 0, 1);
  const auto clampf = [](float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; };
  r.temp_limit = clampf(r.temp_limit, 0.0f, 255.0f);
  r.current_limit = clampf(r.current_limit, 0.0f, 255.0f);
  *rec = r;
  return static_cast<std::int16_t>(ctl_last_status());
}

// `block` must hold at least kCoefficientBytes bytes. Its first three floats are the gains; the
// rest is sent unchanged. Scaling is done on a copy, so sending the same block twice does not
// scale it twice. With divisor 5 a gain of 100 goes out as 51.
std::int16_t tio_send_coefficients(const void* block, int n, int divisor) {
  if (divisor != 5 && divisor != 10) divisor = 1;
  log_level(5, "Sending coeffs to Transputer for the %dth axis\n", n);
  std::array<std::uint8_t, kCoefficientBytes> copy{};
  std::memcpy(copy.data(), block, copy.size());
  const float gain = 2.55f / static_cast<float>(divisor);
  for (std::size_t g = 0; g < 3; ++g) {
    float v = 0;
    // Copied through a float because the block is plain bytes with no promise of float alignment.
    std::memcpy(&v, copy.data() + 4 * g, 4);
    v *= gain;
    std::memcpy(copy.data() + 4 * g, &v, 4);
  }
  const std::uint16_t status = keep_status(ctl_send_coefficients(n, copy.data()));
  if (status != 0) print_engine_error(status);
  return static_cast<std::int16_t>(status);
}

}  // namespace tavix::link
