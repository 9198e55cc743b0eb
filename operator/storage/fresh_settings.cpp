#include "operator/storage/fresh_settings.h"

#include <algorithm>
#include <vector>

#include "common/blank.h"
#include "common/rigdata.h"
#include "common/serialdata.h"
#include "common/vtrdata.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/settings_state.h"

namespace tavix::storage {
namespace {

template <class R>
void append(std::vector<std::uint8_t>& image, const R& r) {
  auto b = record_bytes(r);
  image.insert(image.end(), b.begin(), b.end());
}

// The camera as an axis, on the port after the last axis: safety limits the
// controller accepts (it refuses a record whose limits are 0) and the
// default axes' gains, 1000 encoder lines.
Camaxdat default_camera_axis(int axes) {
  Camaxdat c{};
  c.max_fps = 25.0f;
  c.encoder_lines = 1000.0f;
  c.board = axes / 4 + 1;
  c.port = axes % 4 + 1;
  c.max_acceleration = 50.0f;
  c.signal_gain = c.tacho_gain = c.integral_gain = 20.0f;
  c.shutter_angle = 180.0f;
  c.vshutter_angle = 180.0f;
  c.mimic_scaling = 10.0f;
  c.temp_limit = 240.0f;
  c.current_limit = 240.0f;
  c.trip_limit = 250;
  c.step_pulse = 5;
  c.amplifier_current = 16.0f;
  return c;
}

std::vector<std::uint8_t> config_image(const FreshSettingsOptions& options) {
  ConfigRecords c;
  set_fairing_defaults(c);
  c.camera_axis = default_camera_axis(options.axes);
  // Go-tos and the hand-held box at full speed, projection at 24 frames a
  // second: the same defaults the text configuration gives these keys.
  c.misc.goto_factor = 100.0f;
  c.misc.hhb_factor = 100.0f;
  c.misc.transfer_speed = 24.0f;
  // Reading turns a stored zero duration into "not set", so store it so.
  for (auto& r : c.triggers.records) r.durations.fill(blank_float());
  // No safety axis chosen: every slot empty (-1). Axis 0 there would have
  // the boards' safety check watch axis 0 from the first start.
  c.safety.axis.fill(-1.0f);
  std::vector<std::uint8_t> image = make_dbf_header(DbfId::Config);
  image.resize(kConfigFileSize, 0);
  for (const auto& s : config_sections()) {
    encode_config_section(s.bit, c, MutableByteSpan(image).subspan(s.offset, s.size));
  }
  return image;
}

Axisdata lens_axis_record(int role) {
  static constexpr const char* kNames[] = {"Focus", "Zoom", "Iris", "Lens Axis 4"};
  Axisdata a = default_axis_record(0);
  a.axis_number = role;
  a.type = role < 3 ? 4 + role : 0;  // Focus Type, Zoom Type, Iris Type
  set_fixed_text(a.name, kNames[role]);
  return a;
}

std::vector<std::uint8_t> lens_image(int lenses) {
  std::vector<std::uint8_t> image = make_dbf_header(DbfId::Lens);
  image.resize(kLensSlotSize, 0);
  // The heads' current lenses over the title's first 16 bytes: head 0 uses
  // lens 1 (lens 0 when it is the only one), the others none.
  for (int head = 0; head < 8; ++head) {
    store_i16le(image.data() + 2 * head, static_cast<std::int16_t>(head == 0 ? std::min(lenses, 1) : -1));
  }
  // Lens 0 is the job's lens; lenses 1 .. `lenses` follow it.
  for (int n = 0; n <= lenses; ++n) {
    Lensdata l{};
    l.lens_number = n;
    set_fixed_text(l.lens_name, "Lens " + std::to_string(n));
    l.focal_length = 50.0f;
    l.lens_factor = 1.0f;
    for (auto* table : {&l.fifth_y, &l.fifth_x, &l.zoom_positions, &l.zoom_fields, &l.third_x,
                        &l.zoom_focal_lengths}) {
      table->fill(blank_float());
    }
    l.iris_positions.fill(blank_float());
    l.iris_fstops.fill(blank_float());
    append(image, l);
    for (int role = 0; role < kLensAxisCount; ++role) append(image, lens_axis_record(role));
  }
  return image;
}

}  // namespace

Axisdata default_axis_record(int n) {
  Axisdata a{};
  a.axis_number = n;
  a.type = 0;
  set_fixed_text(a.name, "Axis " + std::to_string(n + 1));
  a.display_scale = 20.0f;
  a.internal_scale = 0.020f;
  a.board = n / 4 + 1;
  a.port = n % 4 + 1;
  a.max_velocity = 100.0f;
  a.max_acceleration = 100.0f;
  a.max_jerk = 300.0f;
  a.max_limit = 100.0f;
  a.min_limit = -100.0f;
  a.hhb_velocity = 50.0f;
  a.hhb_acceleration = 50.0f;
  a.hhb_jerk = 150.0f;
  a.mimic_scaling = 10.0f;
  a.goto_acceleration = 0.9f;
  a.postroll_factor = 0.9f;
  a.preroll_factor = 0.9f;
  a.goto_velocity = 0.9f;
  a.run_factor = 0.9f;
  a.zero_offset = 10.0f;
  a.zero_velocity = -10.0f;
  a.zero_time = 20.0f;
  a.coeffdata[kSignalGain] = 20.0f;
  a.coeffdata[kTachoGain] = 20.0f;
  a.coeffdata[kIntegralGain] = 20.0f;
  a.mimic_deadband = 10.0f;
  a.gripstick_velocity = 50.0f;
  a.gripstick_acceleration = 50.0f;
  for (float* g : {&a.gripstick_gain, &a.gripstick_fluid_friction, &a.gripstick_moving_friction,
                   &a.gripstick_static_friction, &a.gripstick_deadband}) {
    *g = 2.0f;
  }
  a.motor_size = 1;
  a.lookup_controller.fill(blank_float());
  a.lookup_axis.fill(blank_float());
  a.amplifier_current = 16.0f;
  a.temp_limit = 240.0f;
  a.current_limit = 240.0f;
  a.trip_limit = 250;
  a.step_pulse = 5;
  a.homing_current = 20;
  a.pipe = 1;
  a.backlash_offset = 0.1f;
  return a;
}

Cartdata default_cart_record(int n) {
  Cartdata c{};
  c.number = n;
  c.max_limit = 9.0f;
  c.min_limit = -6.0f;
  c.hhb_velocity = 0.3f;
  c.hhb_acceleration = 0.3f;
  c.handwheel_scaling = 1.0f;
  return c;
}

std::string write_fresh_settings(const std::filesystem::path& folder, const FreshSettingsOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

  std::vector<std::pair<DbfId, std::vector<std::uint8_t>>> files;
  files.emplace_back(DbfId::Config, config_image(options));

  std::vector<std::uint8_t> axis = make_dbf_header(DbfId::Axis);
  axis.resize(Axisdata::kSize, 0);
  for (int n = 0; n < options.axes; ++n) {
    Axisdata record = default_axis_record(n);
    record.pipe = options.pipe;
    append(axis, record);
  }
  files.emplace_back(DbfId::Axis, std::move(axis));

  std::vector<std::uint8_t> carts = make_dbf_header(DbfId::Carts);
  carts.resize(Cartdata::kSize, 0);
  for (int n = 0; n < kCartCount; ++n) append(carts, default_cart_record(n));
  files.emplace_back(DbfId::Carts, std::move(carts));

  files.emplace_back(DbfId::Lens, lens_image(options.lenses));

  std::vector<std::uint8_t> vtrs = make_dbf_header(DbfId::Vtrs);
  Vtrdata v{};
  v.values[0] = 3;   // edit delay frames
  v.values[1] = 1;   // edit delay ticks
  v.values[2] = 4;   // move sync ticks
  v.values[3] = 76;  // minimum preroll, above 75
  v.values[4] = 50;  // servo lock ticks
  append(vtrs, v);
  files.emplace_back(DbfId::Vtrs, std::move(vtrs));

  std::vector<std::uint8_t> serial = make_dbf_header(DbfId::Serial);
  for (int n = 0; n < kSerialRecordCount; ++n) {
    Serialdata s{};
    s.function = n < 14 ? n : 0;
    s.port = 1;
    s.baud = 38400;
    s.data_bits = 8;
    s.stop_bits = 1;
    s.word_7 = 1;
    s.handle = -1;
    s.direction = serial_direction_for(s.function);
    append(serial, s);
  }
  files.emplace_back(DbfId::Serial, std::move(serial));

  std::vector<std::uint8_t> cgi = make_dbf_header(DbfId::Cgi);
  append(cgi, CGIdata{});
  files.emplace_back(DbfId::Cgi, std::move(cgi));

  std::vector<std::uint8_t> kine = make_dbf_header(DbfId::Kine);
  Rigdata rig{};
  rig.set_i32(rig::kModel, -1);  // no kinematic model until one is chosen
  for (std::size_t i = rig::kAxisTrack; i <= rig::kAxisLateral; ++i) rig.set_i32(i, -1);
  append(kine, rig);
  files.emplace_back(DbfId::Kine, std::move(kine));

  files.emplace_back(DbfId::Hhb, hhb_image(HhbProfiles{}));

  for (const auto& [id, image] : files) {
    if (write_file_atomic(dbf_path(folder, id), image)) return dbf_spec(id).file_name;
  }
  return {};
}

}  // namespace tavix::storage
