// The command API's majors 1..8 over arbitrary packets, against a recording
// fake of every service: whatever a packet holds, nothing reaches the rig
// outside the commands' own checks (axes in range, finite values, jog speeds
// within -1..1, an axis record stored only with its limits the right way
// round), and every reply carries a result code of the table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/blank.h"
#include "operator/remote/api_commands.h"
#include "operator/remote/api_handlers.h"
#include "operator/tools/spinrig.h"

using namespace tavix;

namespace {

constexpr int kAxes = 4;

// Aborting is what the fuzzer reports as a crash; unlike assert, it stays active when NDEBUG is
// defined.
void check(bool ok) {
  if (!ok) std::abort();
}

bool axis_ok(int a) { return a >= 0 && a < kAxes; }

// Builds the whole fake afresh for each input, after the resets, so that a finding does not depend
// on the inputs before it. Most fakes return fixed values; those taking arguments from a packet
// check them.
void install(int run_state) {
  remote::reset_api_services();
  remote::reset_api_state();
  remote::reset_api_commands();
  remote::install_api_handlers();
  remote::ApiServices& s = remote::api_services();
  // Captured by value, because the service is called after install has returned.
  s.run_state = [run_state] { return run_state; };
  s.axis_count = [] { return kAxes; };
  s.job_status = [] { return 0; };
  s.last_engine_status = [] { return 0; };
  s.operator_stop = [] {};
  s.shoot = s.run_forward = s.run_backward = s.run_part = s.run_goto = s.browse_goto = s.back_to_one =
      s.camera_turnover = s.close_program = [] {};
  s.do_step = [](int d) { check(d == 0 || d == 1); };
  s.recording = [] { return false; };
  s.set_recording = [](bool) {};
  s.set_test_bit = [](int bit, int on) { check(bit >= 0 && bit <= 10 && (on == 0 || on == 1)); };
  s.goto_frame = s.goto_position = [](float v) { check(std::isfinite(v)); };
  // A blank value is accepted here besides a finite one, unlike in goto_frame and goto_position.
  s.set_goto_target = [](int a, float v) {
    check(axis_ok(a) && (std::isfinite(v) || is_blank_value(v)));
    return 0;
  };
  s.goto_positions = [](int) { return 0; };
  s.goto_time = [](int, int* st) {
    *st = 0;
    return 1.0f;
  };
  s.goto_started = [] {};
  s.tracking_mode = [] { return 1; };
  s.axis_scale = [](int a) {
    check(axis_ok(a));
    return remote::ApiAxisScale{};
  };
  s.position = [](int a) {
    check(axis_ok(a));
    return 0.0f;
  };
  s.active = [](int a) { return std::optional<int>(a == 3 ? 1 : 0); };
  // The cart values are repeated as often as needed, so the span may be longer than the cart.
  s.invkine = [](const remote::ApiCart& c, std::span<float> axes) {
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = c[i % c.size()];
    return 0;
  };
  s.spin_rig_on = [] { return true; };
  s.target_tracking_on = [] { return true; };
  s.cart_values = [](remote::ApiCart& c) {
    c.fill(0.5f);
    return true;
  };
  s.current_frame = s.move_position = [] { return 0.0f; };
  s.cart_live_kind = [] { return 0; };
  s.nwd_record = [] { return std::optional<nwd::Record>(nwd::Record{}); };
  s.delete_job = s.add_line = s.insert_line = s.show_axis_headings = [] {};
  s.select_waypoint = [](int w) {
    check(w >= 0);
    return 0;
  };
  s.read_setting = [](remote::ApiSetting) { return 0.0f; };
  // The upper ends are open: a tracking mode of 2.9 passes and 3.0 aborts, so cutting off the
  // fraction gives 0 to 2, and likewise 0 to 7 for the master head.
  s.write_setting = [](remote::ApiSetting k, float v) {
    check(std::isfinite(v));
    if (k == remote::kSetTrackingMode) check(v >= 0.0f && v < 3.0f);
    if (k == remote::kSetMasterHead) check(v >= 0.0f && v < 8.0f);
    return 0;
  };
  s.read_stereo = [] { return std::array<float, 3>{}; };
  s.write_stereo = [](const std::array<float, 3>& v) {
    for (float x : v) check(std::isfinite(x));
  };
  // Each download hands out a default record. What store_axis receives is checked but not kept, so
  // a later download does not show it.
  s.download_axis = [](int a, Axisdata& r) {
    check(axis_ok(a));
    r = Axisdata{};
    return 0;
  };
  // The comparison is false when either limit is NaN, so such a record aborts too.
  s.store_axis = [](int a, const Axisdata& r) {
    check(axis_ok(a) && r.min_limit <= r.max_limit);
    return 0;
  };
  // What the axis and value may be depends on the mode: mode 1 needs a real axis and a speed
  // within -1..1, mode 3 only a real axis, and mode 0 must come with both at zero. Other modes are
  // held to a finite value alone.
  s.move_axis_mode = [](int mode, int a, float v) {
    check(std::isfinite(v));
    if (mode == 1) check(axis_ok(a) && v >= -1.0f && v <= 1.0f);
    if (mode == 3) check(axis_ok(a));
    if (mode == 0) check(a == 0 && v == 0.0f);
    return 0;
  };
  // No timer is started; the time-out is played by hand at the end of the input.
  s.arm_jog_timer = [](int ms) { check(ms == remote::kApiJogDeadManMs); };
  s.kill_jog_timer = [] {};
  s.set_hhb_speed = [](float v) { check(v >= 0.0f && v <= 1.0f); };
  s.hhb_button = [](int b) { check(b == 11 || b == 12); };
  s.hhb_speed = [] { return 0.5f; };
  s.browse_axis = [] { return 1; };
  s.load_job = [](int i) {
    check(i >= 0);
    return 0;
  };
  s.axis_state = [](int a) {
    check(axis_ok(a));
    return 0;
  };
  s.read_positions = [](int a) { check(axis_ok(a)); };
  s.enable_axis = [](int a, bool) {
    check(axis_ok(a));
    return 0;
  };
  s.mark_enabled = [](int a, bool) { check(axis_ok(a)); };
  s.enable_all_axes = [](bool) {};
  s.set_axis_position = [](int a, float v) {
    check(axis_ok(a) && std::isfinite(v));
    return 0;
  };
  // The range must end within the four axes: first 3 with count 1 passes, first 3 with count 2
  // aborts. An empty range is allowed.
  s.home_axes = [](int first, int count) { check(first >= 0 && count >= 0 && first + count <= kAxes); };

  // The spin rig has a service table of its own, filled here as well so that its calls also meet
  // fakes. Its spin axis, 3, is the one s.active reports as 1.
  tools::SpinRigServices& rig = tools::spin_rig_services();
  rig.axis_count = [] { return kAxes; };
  rig.axis = [](int) { return tools::SpinRigAxis{}; };
  rig.position = [](int) { return 0.0f; };
  rig.fwdkine = [](std::span<const float>, tools::SpinRigCart& c) {
    c.fill(0.0f);
    return 0;
  };
  rig.invkine = [](const tools::SpinRigCart& c, std::span<float> axes) {
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = c[i];
    return 0;
  };
  rig.spin_axis = [] { return 3; };
  rig.set_model_mover_origin = [](float, float, float) {};
}

}  // namespace

// Services are installed once per input, so the packets of one input run one after another on the
// same state and can build on each other. Bytes at the end that do not fill a packet are ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the run state the packets meet.
  install(data[0] % 50);
  ++data;
  --size;
  for (std::size_t at = 0; at + remote::kApiPacketBytes <= size; at += remote::kApiPacketBytes) {
    std::uint8_t bytes[remote::kApiPacketBytes];
    std::memcpy(bytes, data + at, sizeof bytes);
    // The two magic bytes are forced, so that mutation is spent on the commands and not on finding
    // the magic. Majors 0 and 9 lie just outside the real ones and reach the refusal.
    bytes[0] = 0xCF;
    bytes[1] = 0xAB;
    bytes[2] = static_cast<std::uint8_t>(bytes[2] % 10);  // majors 0..9
    bytes[3] = 0;
    remote::stApiPacket p = remote::stApiPacket::decode(bytes);
    remote::api_execute_packet(p);
    // Closing the connection between packets lets the later ones run after a close. The socket
    // number is checked first, since only 0 to 3 are used here.
    if (p.socket >= 0 && p.socket < 4) remote::api_connection_closed(p.socket);
    // Code 5 lies inside the range but must not be answered.
    check(p.error >= 0 && p.error <= 12 && p.error != 5);
    (void)p.encode();
  }
  // size no longer counts the state byte, so an input of 8 bytes gets here with 7 and fires the
  // time-out. Deriving the choice from the size keeps a run repeatable, and coming last it can
  // meet a jog that a packet left running.
  if (size % 7 == 0) remote::api_jog_timeout();
  return 0;
}
