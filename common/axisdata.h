#pragma once
// Axisdata: the 636-byte setup record of one axis, as stored in axis.dbf and
// job files and sent to the controller. The same bytes hold the setup form
// (operator's units, type as a setup code) and the engine form (scaled values,
// type as an engine bit code); which one a record holds is the caller's to
// know. Pointer words of the original 32-bit layout are plain uint32 fields.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Axisdata {
  static constexpr std::size_t kSize = 636;
  static constexpr std::size_t kNameLen = 40;
  static constexpr std::size_t kCoeffCount = 23;
  static constexpr std::size_t kLookupCount = 20;

  std::int32_t axis_number = 0;          // 0-based; the controller takes the low 16 bits
  std::int32_t type = 0;                 // setup code 0..12, or the engine bit code
  std::array<char, kNameLen> name{};     // NUL-terminated
  float display_scale = 0;               // encoder movement to display units
  float internal_scale = 0;              // encoder movement to metres or radians
  std::int32_t direction = 0;            // 0 forwards, 1 backwards
  std::int32_t board = 0;                // from 1 (engine form: board channel)
  std::int32_t port = 0;                 // 1..4 (engine form: 0..3)
  float max_velocity = 0;
  float max_acceleration = 0;
  float max_jerk = 0;
  float max_limit = 0;                   // upper soft limit
  float min_limit = 0;                   // lower soft limit
  float hhb_velocity = 0;
  float hhb_acceleration = 0;
  float hhb_jerk = 0;
  std::int32_t mimic_controller = 0;     // -1 none, 0 auto, 1..8 mimic input
  float mimic_scaling = 0;
  float goto_acceleration = 0;           // fraction of max_acceleration
  float postroll_factor = 0;
  float preroll_factor = 0;
  float goto_velocity = 0;               // fraction of max_velocity
  float run_factor = 0;                  // safety factor used in checking moves
  float zero_offset = 0;
  float zero_at = 0;
  float zero_velocity = 0;               // sign gives the zeroing direction
  float zero_time = 0;
  std::int32_t zero_style = 0;
  std::array<float, kCoeffCount> coeffdata{};  // [0] signal, [1] tacho, [2] integral gain
  std::int32_t units = 0;
  std::int32_t word_244 = 0;             // not used by the operator program
  float mimic_deadband = 0;
  std::int32_t mimic_window = 0;         // damping in fiftieths of a second
  std::int32_t mimic_type = 0;
  std::int32_t brake = 0;
  float gripstick_velocity = 0;
  float gripstick_acceleration = 0;
  float gripstick_gain = 0;
  float gripstick_fluid_friction = 0;
  float gripstick_moving_friction = 0;
  float gripstick_static_friction = 0;
  float gripstick_deadband = 0;
  std::int32_t motor_size = 0;           // 1 normal, 5 medium, 10 small
  std::array<float, kLookupCount> lookup_controller{};  // controlling-axis positions
  std::array<float, kLookupCount> lookup_axis{};        // this axis's positions
  std::int32_t lookup_control_axis = 0;
  float amplifier_current = 0;           // amperes
  std::int32_t limit_stop = 0;           // 1: stop the move when this axis trips
  float tick_step_limit = 0;             // set by the controller on receipt
  std::int32_t current_limit_preset = 0;
  std::array<float, 4> scratch_476{};    // zeroed on every read from disk
  float temp_limit = 0;
  float current_limit = 0;               // tenths of an ampere
  std::int32_t trip_limit = 0;           // encoder edges; 0 disables the trip
  std::int32_t pwm_type = 0;
  std::int32_t motor_type = 0;
  std::int32_t step_pulse = 0;           // microseconds
  std::int32_t homing_current = 0;       // percent of the current limit
  float ramp_520 = 0;                    // camera axis: shutter forward offset
  float ramp_524 = 0;                    // camera axis: shutter back-off
  float lines_per_frame = 0;             // camera axis; engine copy: engine internal scale
  std::array<float, 2> camera_ramp{};    // camera axis: min ramp frames, virtual shutter angle
  std::uint32_t lookup_curve_ptr = 0;    // the receiving side's curve; meaningless in transit
  float encoder_scale = 0;
  std::int16_t control_mode = 0;         // focus/zoom/iris control mode
  std::int16_t control_index = 0;        // 0..7, read with the control mode
  float travel = 0;                      // engine form: max_limit - min_limit
  std::int32_t pipe = 0;                 // 0 main, 1 aux, 2 dummy
  float backlash_offset = 0;
  float transport = 0;
  std::int32_t hidden = 0;
  std::array<std::uint8_t, 8> bytes_572{};   // kept as stored
  std::array<std::int32_t, 14> words_580{};  // zeroed on every read from disk

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.axis_number); v(r.type); v(r.name); v(r.display_scale); v(r.internal_scale);
    v(r.direction); v(r.board); v(r.port); v(r.max_velocity); v(r.max_acceleration);
    v(r.max_jerk); v(r.max_limit); v(r.min_limit); v(r.hhb_velocity); v(r.hhb_acceleration);
    v(r.hhb_jerk); v(r.mimic_controller); v(r.mimic_scaling); v(r.goto_acceleration);
    v(r.postroll_factor); v(r.preroll_factor); v(r.goto_velocity); v(r.run_factor);
    v(r.zero_offset); v(r.zero_at); v(r.zero_velocity); v(r.zero_time); v(r.zero_style);
    v(r.coeffdata); v(r.units); v(r.word_244); v(r.mimic_deadband); v(r.mimic_window);
    v(r.mimic_type); v(r.brake); v(r.gripstick_velocity); v(r.gripstick_acceleration);
    v(r.gripstick_gain); v(r.gripstick_fluid_friction); v(r.gripstick_moving_friction);
    v(r.gripstick_static_friction); v(r.gripstick_deadband); v(r.motor_size);
    v(r.lookup_controller); v(r.lookup_axis); v(r.lookup_control_axis);
    v(r.amplifier_current); v(r.limit_stop); v(r.tick_step_limit); v(r.current_limit_preset);
    v(r.scratch_476); v(r.temp_limit); v(r.current_limit); v(r.trip_limit); v(r.pwm_type);
    v(r.motor_type); v(r.step_pulse); v(r.homing_current); v(r.ramp_520); v(r.ramp_524);
    v(r.lines_per_frame); v(r.camera_ramp); v(r.lookup_curve_ptr); v(r.encoder_scale);
    v(r.control_mode); v(r.control_index); v(r.travel); v(r.pipe); v(r.backlash_offset);
    v(r.transport); v(r.hidden); v(r.bytes_572); v(r.words_580);
  }
};
static_assert(visited_size<Axisdata>() == Axisdata::kSize, "every member of Axisdata is in its visit list");

static_assert(sizeof(Axisdata) == Axisdata::kSize);
static_assert(offsetof(Axisdata, name) == 8);
static_assert(offsetof(Axisdata, display_scale) == 48);
static_assert(offsetof(Axisdata, mimic_controller) == 100);
static_assert(offsetof(Axisdata, zero_style) == 144);
static_assert(offsetof(Axisdata, coeffdata) == 148);
static_assert(offsetof(Axisdata, units) == 240);
static_assert(offsetof(Axisdata, motor_size) == 292);
static_assert(offsetof(Axisdata, lookup_controller) == 296);
static_assert(offsetof(Axisdata, lookup_axis) == 376);
static_assert(offsetof(Axisdata, lookup_control_axis) == 456);
static_assert(offsetof(Axisdata, scratch_476) == 476);
static_assert(offsetof(Axisdata, temp_limit) == 492);
static_assert(offsetof(Axisdata, homing_current) == 516);
static_assert(offsetof(Axisdata, lookup_curve_ptr) == 540);
static_assert(offsetof(Axisdata, control_mode) == 548);
static_assert(offsetof(Axisdata, control_index) == 550);
static_assert(offsetof(Axisdata, pipe) == 556);
static_assert(offsetof(Axisdata, hidden) == 568);
static_assert(offsetof(Axisdata, bytes_572) == 572);
static_assert(offsetof(Axisdata, words_580) == 580);

// The Coeffdata gains at the front of the coefficient block.
inline constexpr std::size_t kSignalGain = 0;
inline constexpr std::size_t kTachoGain = 1;
inline constexpr std::size_t kIntegralGain = 2;

// Decodes 636 bytes into a record; false when the span is shorter.
[[nodiscard]] inline bool decode_axisdata(ByteSpan in, Axisdata& out) { return decode_record(in, out); }
// Encodes a record into the first 636 bytes of `out`; false when it is shorter.
[[nodiscard]] inline bool encode_axisdata(const Axisdata& in, MutableByteSpan out) {
  return encode_record(in, out);
}

}  // namespace tavix
