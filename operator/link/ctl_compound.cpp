/*
 * Turns raw controller replies into the caller's arrays, and builds controller requests out of the
 * stored settings and the move state. The readers fetch a block through the raw-buffer wrapper of
 * the same name, then split and convert it by fixed positions. The builders choose arguments or
 * fill a record, send it, and report a failure through the log or an error box. Two objects here
 * outlive the calls: the third axis state words, refreshed when readings are unpacked, and the
 * robot record, refilled at each robot set-up. Starting the system runs the robot set-up itself
 * when one is configured.
 */
#include "operator/link/ctl_compound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/angles.h"
#include "common/blank.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {

namespace {

constexpr int kMaxReadAxes = 32;

// Unpacking overwrites the first n entries, n being the axis count of the reply; entries above it
// keep what they held before.
std::array<std::int16_t, 32> g_state_c{};
Serialdata g_robot{};

// The count fixes where each part of the reply begins, so a wrong one shifts the velocities and
// state words too. A setting of -3 gives 0, and 40 gives 32.
int reading_axes() {
  const int n = link_state().settings.configured_axes;
  return n < 0 ? 0 : (n > kMaxReadAxes ? kMaxReadAxes : n);
}

// The reply is plain bytes with no alignment promised for floats, so the value is copied out
// rather than read through a cast pointer.
float f32_at(const std::uint8_t* p) {
  float v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

std::array<std::int16_t, 32>& axis_state_words_c() { return g_state_c; }

int reading_axis_count() { return reading_axes(); }

std::uint16_t ctl_get_axis_readings(float* pos, float* vel, std::int16_t* a, std::int16_t* b) {
  std::array<std::uint8_t, kAxisReadingsBytes> buf;
  // buf has no initial value. After a failed request with NetworkDirect set it is unpacked anyway,
  // and the fill makes that result a fixed pattern instead of stack leftovers.
  buf.fill(0xAA);
  const std::uint16_t status = ctl_get_axis_readings(buf.data(), buf.size());
  // Returning here leaves the third state words alone as well. With NetworkDirect nonzero the
  // failure status still reaches the caller, after the arrays were overwritten.
  if (status != 0 && storage::main_settings().NetworkDirect == 0) return status;
  unpack_axis_readings(buf.data(), reading_axes(), pos, vel, a, b);
  return status;
}

void unpack_axis_readings(const std::uint8_t* reply, int axes, float* pos, float* vel, std::int16_t* a,
                          std::int16_t* b) {
  const std::size_t n = static_cast<std::size_t>(std::clamp(axes, 0, kMaxReadAxes));
  // One cursor runs through the whole reply, so the order of the copies is the layout. For two
  // axes the positions start at byte 0, velocities at 8 and the three word groups at 16, 20 and
  // 24. At 32 axes this takes 32 * 14 = 448 bytes, within kAxisReadingsBytes.
  const std::uint8_t* p = reply;
  for (std::size_t i = 0; i < n; ++i, p += 4) pos[i] = f32_at(p);
  for (std::size_t i = 0; i < n; ++i, p += 4) vel[i] = f32_at(p);
  // p is captured by reference: each call carries on where the last one stopped.
  const auto words = [&p, n](std::int16_t* out) {
    for (std::size_t i = 0; i < n; ++i, p += 2) std::memcpy(&out[i], p, 2);
  };
  words(a);
  words(b);
  words(g_state_c.data());
}

std::uint16_t ctl_get_cart_values(float* carts, float* notional) {
  std::array<float, 24 + 32> buf{};
  const std::uint16_t status = ctl_get_cart_values(buf.data(), sizeof buf);
  // Conversion runs whatever the status, so a failed request overwrites the caller's arrays too,
  // unlike the axis readings.
  convert_cart_values(buf.data(), carts, notional);
  return status;
}

void convert_cart_values(const float* reply, float* carts, float* notional) {
  for (int i = 0; i < 24; ++i) {
    float v = reply[i];
    // The blank test comes before the scaling so that a blank reaches the caller unchanged; 0.5
    // radians becomes about 28.65 degrees.
    if (i >= 6 && i <= 8 && !is_blank_value(v)) v *= kDegPerRad;
    carts[i] = v;
  }
  for (int i = 0; i < 32; ++i) {
    float v = reply[24 + i];
    if ((i == 0 || (i >= 10 && i <= 17)) && !is_blank_value(v)) v = units_from_internal(v);
    notional[i] = v;
  }
}

std::uint16_t ctl_get_cart_sets(float* s1, float* s2, float* s3) {
  std::array<float, 72> buf{};
  const std::uint16_t status = ctl_get_cart_sets(buf.data(), sizeof buf);
  float* sets[3] = {s1, s2, s3};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 24; ++i) {
      // Set k starts at float 24 * k. Value 6 of the third set is thus float 54, and it passes
      // through unscaled.
      float v = buf[static_cast<std::size_t>(24 * k + i)];
      if (k < 2 && i >= 6 && i <= 8) v *= kDegPerRad;
      sets[k][i] = v;
    }
  }
  return status;
}

std::uint16_t ctl_get_mimic_input_range(float* maxima, float* minima, std::int32_t* counts, int reset) {
  // All 48 words arrive as 32-bit integers. The ranges become floats, which are exact up to
  // 16777216 in size; the counts stay integers.
  std::array<std::int32_t, 48> words{};
  const std::uint16_t status = ctl_get_mimic_input_range(reset, words.data());
  for (std::size_t i = 0; i < 16; ++i) {
    maxima[i] = static_cast<float>(words[i]);
    minima[i] = static_cast<float>(words[16 + i]);
    counts[i] = words[32 + i];
  }
  if (status != 0) print_engine_error(status);
  return status;
}

std::uint16_t ctl_move_axis_flags(int flags, int axis) {
  // The bit picks a starting mode, but the switch matches the whole flags value. So 0x11 keeps
  // mode 2 and falls to the default value 0, while -1, which has the bit set, is put back to mode
  // 0.
  int mode = (flags & 0x10) != 0 ? 2 : 1;
  float value = 0.0f;
  switch (flags) {
    case -1: mode = 0, value = -1.0f; break;
    case 1: value = 1.0f; break;
    case 2: value = -1.0f; break;
    case 3: mode = 5, value = 1.0f; break;
    case 4: mode = 5, value = 0.0f; break;
    default: value = 0.0f; break;
  }
  return ctl_move_axis_mode(mode, axis, value);
}

std::uint16_t ctl_engage_axes_configured() {
  const storage::MainSettings& s = storage::main_settings();
  // Zero or negative settings fall back to 50 Hz and 20 ms.
  const int hertz = s.Hertz > 0 ? s.Hertz : 50;
  const int ms = s.MillisecondsPerTick > 0 ? s.MillisecondsPerTick : 20;
  float tick_ms = static_cast<float>(ms);
  // The tick length decides what is sent, not Hertz: 60 Hz with 20 ms still sends 20 ms and logs
  // the mismatch, while 100 Hz with 10 ms sends 10 ms.
  if (hertz != 50 && ms == 20) {
    // The program's ticks a second, until the tick length is set: 50.
    constexpr float kTicksPerSecond = 50.0f;
    tick_ms = 1000.0f / kTicksPerSecond;
    log_info("Setting Frequency to %d but mstick not set\n", hertz);
  }
  log_level(1, "Engage Axes at %dHz\n", hertz);
  const std::uint16_t status = ctl_logged(ctl_engage_axes(tick_ms), "Error engaging axes; ");
  // The built-in core engages whatever it has.
  return builtin_road() ? keep_status(0) : status;
}

std::uint16_t ctl_run_camera_alone(int recorder, std::int32_t frames, bool second_option) {
  engine::MoveState& m = engine::move_state();
  // This is the job's own record, edited in place. Sending it also writes the controller's copy
  // back over it; in run states 4 and 7 the edits stay on this side.
  Movedata& rec = engine::job_state().record;
  constexpr std::size_t kRecSpeedStart = 20;
  constexpr std::size_t kRecCameraWord = 72;
  rec.set_f32(kRecSpeedStart, 0.0f);
  const int cam = axis_table_state().camera_axis;
  // The range test must precede the index: a negative axis cast to size_t would reach far outside
  // the array.
  const bool cam_active = cam >= 0 && cam < engine::kMaxAxes && m.axis_inactive[static_cast<std::size_t>(cam)] == 0;
  rec.set_i32(kRecCameraWord, (cam_active ? 1 : 0) + (second_option ? 2 : 0));
  std::uint16_t status = 0;
  // Run states 4 and 7: a run holds the move record already.
  if (m.runstate != 4 && m.runstate != 7) status = ctl_send_move_data(&rec);
  // A failed record send skips the camera command, and its status is shown in the same error box.
  if (status == 0) status = ctl_run_camera(recorder, frames);
  if (status != 0) {
    char text[256];
    std::snprintf(text, sizeof text, " Cannot roll camera\n %s \n", engine_error_text(status).c_str());
    link_host().error_box(text);
  }
  return status;
}

Serialdata& robot_device() { return g_robot; }

std::uint16_t ctl_init_robot() {
  const storage::MainSettings& s = storage::main_settings();
  if (s.RemoteRobot == 0) return 0;
  Serialdata& r = g_robot;
  r.function = 14;
  r.mode = 1;
  r.baud = s.RobotSpeed;
  r.word_7 = 0;
  r.link = s.RobotInterface;
  r.socket_port = s.RobotPort;
  // Four numbers between the dots, at most three characters each.
  std::uint32_t ip = 0;
  const std::string& a = s.RobotAddress;
  std::size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t dot = a.find('.', at);
    // A trailing dot leaves the start equal to the string's size, which substr accepts and answers
    // with an empty part, read as 0.
    const std::string part = a.substr(at, std::min<std::size_t>(3, (dot == std::string::npos ? a.size() : dot) - at));
    ip |= (static_cast<std::uint32_t>(std::atoi(part.c_str())) & 0xFF) << (8 * k);
    // Without a further dot the remaining bytes stay 0.
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  r.ip_address = ip;
  r.handle = -1;
  r.direction = 3;
  r.words_56[4] = 1;  // word 18 (words_56 starts at word 14)
  std::uint16_t status = ctl_set_robot_device(&r);
  // Sent after the device record was accepted. The robot type takes the low nine bits and the
  // debug port sits above: port 3 with type 2 gives 1538.
  if (status == 0) status = ctl_set_hardware(3, static_cast<std::int16_t>(s.RobotDebugPort * 512 + s.RemoteRobot));
  if (status == 79) {
    link_host().error_box(
        "Ethercat communications to robot not started. Did you forget to run the StartCIFX.bat file?\nPlease close "
        "down the program, start the batch file and try again");
  } else if (status == 80) {
    link_host().error_box("Bad Robot?");
  } else if (status != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Failed to init the robot type %d code %d\n", s.RemoteRobot, status);
    link_host().error_box(text);
  }
  return status;
}

std::uint16_t ctl_start_system_configured(int boards, std::int32_t axes) {
  const storage::MainSettings& s = storage::main_settings();
  constexpr int kEthernetBoards = 2;
  // Checked before anything is sent, so a refused start leaves the controller untouched.
  if (s.VyqHardware == kEthernetBoards && s.NetworkDirect != 0) {
    link_host().error_box("Root not initialized.  You cannot use Network Direct method with Ethernet VYQ\n");
    return keep_status(27);
  }
  (void)ctl_start_system(boards, axes);
  // Just the value 1 sends this command, while the refusal above applies to any nonzero
  // NetworkDirect.
  if (s.NetworkDirect == 1) (void)ctl_set_hardware(2, 1);
  if (s.RemoteRobot != 0) (void)ctl_init_robot();
  // The step results are dropped above; the outcome is the status the link last recorded.
  const std::uint16_t status = static_cast<std::uint16_t>(ctl_last_status());
  if (status != 0) {
    log_error("Error initing root system with %d boards and %d axes; ", boards, axes);
    print_engine_error(status);
  }
  return status;
}

}  // namespace tavix::link
