#include "root/core/commands/downloads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/angles.h"
#include "common/engine_error.h"
#include "common/seam.h"
#include "root/core/state/controller_log.h"
#include "root/curves/cseg.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

// Reply blocks are written little-endian, value by value.
class BlockWriter {
 public:
  explicit BlockWriter(std::span<std::uint8_t> area) : area_(area) {}
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i16(std::int16_t v) {
    if (pos_ + 2 <= area_.size()) store_u16le(area_.data() + pos_, static_cast<std::uint16_t>(v));
    pos_ += 2;
  }
  void u32(std::uint32_t v) {
    if (pos_ + 4 <= area_.size()) store_u32le(area_.data() + pos_, v);
    pos_ += 4;
  }
  // Bytes written; never more than the area holds.
  std::size_t length() const { return std::min(pos_, area_.size()); }

 private:
  std::span<std::uint8_t> area_;
  std::size_t pos_ = 0;
};

std::int16_t finish(const BlockWriter& w, HandlerReply& reply) {
  reply.kind = ParamKind::Block;
  reply.block_len = w.length();
  return E_OK;
}

void log_short(const char* what, std::size_t len, std::size_t size) {
  logmsg("R: %s size mismatch host size %d size local %d\n", what, static_cast<int>(len), static_cast<int>(size));
}

}  // namespace

RecordHandlers::RecordHandlers(CoreState& s, DownloadSeams seams, std::function<int()> runstate)
    : s_(s), seams_(std::move(seams)), runstate_(std::move(runstate)) {}

bool RecordHandlers::idle() const { return is_idle_state(runstate_ ? runstate_() : s_.run.r_runstate); }

std::int16_t RecordHandlers::sendcoeffs(int axis, int kind) {
  static constexpr std::uint8_t kMessages[4] = {TM_SENDCOEFFS, TM_SENDCOEFFS2, TM_CURRLIMIT1, TM_SENDAXISPARAMS};
  if (!idle()) return E_RUNSTATE;
  if (kind < 0 || kind > 3) return E_EXTENT;
  if (!s_.axes.valid_axis(axis)) return E_AXIS;
  if (!seams_.post_axis_message) return E_OK;
  return seams_.post_axis_message(kMessages[kind], axis);
}

std::int16_t RecordHandlers::setaxisdata(int axis, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  if (len < Axisdata::kSize) log_short("Axisdata", len, Axisdata::kSize);
  const auto i = static_cast<std::size_t>(axis);
  s_.axes.lookup_curve[i].reset();
  Axisdata rec = decode_padded<Axisdata>(block, len);
  // Largest demand step per tick the jump check allows: the top speed in
  // counts per tick with a fifth to spare.
  rec.tick_step_limit = std::fabs(rec.max_velocity / rec.display_scale / (1000.0f / s_.timing.tick_ms) * 1.2f);
  rec.lookup_curve_ptr = 0;  // the curve is kept beside the record, not in it
  s_.axes.axis[i] = rec;
  const int n = tablecount(rec.lookup_controller.data(), rec.lookup_axis.data(), 10);
  if (n != 0) s_.axes.lookup_curve[i] = tablecurve(rec.lookup_controller.data(), rec.lookup_axis.data(), n);
  const bool rig9 = s_.rec.rig.model() == 9;
  switch (rec.type) {
    case kTypeCamera: s_.rec.camaxis = static_cast<std::int16_t>(axis); break;
    case kTypeFocus:
      if (!rig9) {
        s_.rec.focus_axis[0] = static_cast<std::int16_t>(axis);
        s_.rec.rig_first_focus = static_cast<std::int16_t>(axis);
      }
      break;
    case kTypeZoom:
      if (!rig9) s_.rec.zoom_axis[0] = static_cast<std::int16_t>(axis);
      break;
    case kTypeIris: s_.rec.iris_axis = static_cast<std::int16_t>(axis); break;
    default: break;
  }
  if (rec.pipe != kPipeDummy) {
    (void)sendcoeffs(axis, 0);
    (void)sendcoeffs(axis, 2);
    (void)sendcoeffs(axis, 3);
  }
  return E_OK;
}

std::int16_t RecordHandlers::setcartdata(int cart, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (cart < 0 || cart >= kCartRecords) return E_EXTENT;
  if (len != Cartdata::kSize) {
    logmsg("R: Cartdata size mismatch host size %d size localc %d\n", static_cast<int>(len),
             static_cast<int>(Cartdata::kSize));
  }
  s_.rec.cart[static_cast<std::size_t>(cart)] = decode_padded<Cartdata>(block, len);
  return E_OK;
}

constexpr std::size_t kCameraApertureWidthAt = 144;

std::int16_t RecordHandlers::setcameradata(const std::uint8_t* block, std::size_t len) {
  Cameradata& cam = s_.rec.camera;
  if (!idle()) {
    // A camera download during a run restarts the speed statistics.
    cam.controller_56 = {0.0f, 0.0f, 1000000.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return E_RUNSTATE;
  }
  if (len != Cameradata::kSize) {
    logmsg("R: Cameradata size mismatch host size %d size localc %d\n", static_cast<int>(len),
             static_cast<int>(Cameradata::kSize));
  }
  cam = decode_padded<Cameradata>(block, len);
  cam.controller_word_52 = 0;
  // The camera's aperture width (metres, the record's word at 144) is the
  // gate of every field-size conversion; a value no camera has leaves it
  // unknown, and the conversions then take one inch.
  float gate = 0.0f;
  std::memcpy(&gate, reinterpret_cast<const unsigned char*>(&cam) + kCameraApertureWidthAt, sizeof gate);
  s_.plan.aperture_width = gate >= 0.001f && gate <= 1.0f ? gate : 0.0f;
  return E_OK;
}

std::int16_t RecordHandlers::setlensdata(int slot, const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (slot < 0 || slot >= kLensSlots) return E_EXTENT;
  if (len != Lensdata::kSize) {
    logmsg("R: Lensdata size mismatch host size %d size local %d SERIOUS\n", static_cast<int>(len),
             static_cast<int>(Lensdata::kSize));
  }
  Lensdata rec = decode_padded<Lensdata>(block, len);
  rec.curve_slots.fill(0);
  // The operator program sends lens 0 only, and every slot then holds it;
  // each slot builds its own curves from it so no slot shares ownership.
  const int last = slot == 0 ? kLensSlots - 1 : slot;
  bool ok = true;
  for (int k = slot; k <= last; ++k) ok = lens_set_record(s_.rec.lens[static_cast<std::size_t>(k)], rec) && ok;
  return ok ? E_OK : E_NOMEMORY;
}

std::int16_t RecordHandlers::setrigdata(const std::uint8_t* block, std::size_t len) {
  std::array<std::int32_t, rgf::kRunCopyCount> kept{};
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = s_.rec.rig.i32(rgf::kRunCopies + i);
  if (!idle()) return E_RUNSTATE;
  if (len != Rigdata::kSize) {
    logmsg("R: Rigdata size mismatch host size %d size local %d SERIOUS\n", static_cast<int>(len),
             static_cast<int>(Rigdata::kSize));
  }
  Rigdata& rig = s_.rec.rig;
  rig = decode_padded<Rigdata>(block, len);
  s_.rec.rig_received = 1;
  if (rig.model() == 10) seam::run(seams_.rig10points, "DownloadSeams::rig10points", rig);
  if (rig.model() == 9) {
    for (std::size_t k = 0; k < kLensSlots; ++k) {
      // Only axis numbers the controller has are taken; -1 keeps the slot's axis.
      const std::int32_t f = rig.i32(rgf::kFocusTable + k);
      const std::int32_t z = rig.i32(rgf::kZoomTable + k);
      if (f != -1 && s_.axes.valid_axis(f)) s_.rec.focus_axis[k] = static_cast<std::int16_t>(f);
      if (z != -1 && s_.axes.valid_axis(z)) s_.rec.zoom_axis[k] = static_cast<std::int16_t>(z);
    }
    rig.set_i32(rgf::kRig9Marker, 32);
  }
  seam::run(seams_.setmasters, "DownloadSeams::setmasters");
  for (std::size_t i = 0; i < kept.size(); ++i) rig.set_i32(rgf::kRunCopies + i, kept[i]);
  const std::int32_t mount = rig.i32(rgf::kRobotMount);
  if (seams_.robot_mount && mount >= 0 && mount <= 2) seams_.robot_mount(mount);
  lensnode(rig, s_.rec.lens[0].data);
  s_.run.rig_changed = true;
  return E_OK;
}

std::int16_t RecordHandlers::setcoefficients(int axis, const std::uint8_t* block, std::size_t len) {
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  auto& coeffs = s_.axes.axis[static_cast<std::size_t>(axis)].coeffdata;
  std::array<std::uint8_t, sizeof(float) * Axisdata::kCoeffCount> buf{};
  if (block != nullptr) std::memcpy(buf.data(), block, std::min(len, buf.size()));
  for (std::size_t k = 0; k < coeffs.size(); ++k) coeffs[k] = std::bit_cast<float>(load_u32le(buf.data() + 4 * k));
  (void)sendcoeffs(axis, 0);
  return E_OK;
}

std::int16_t RecordHandlers::setmaptables(const std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  std::array<std::uint8_t, kMapTables * kMapTableSize> buf{};
  if (block != nullptr) std::memcpy(buf.data(), block, std::min(len, buf.size()));
  for (std::size_t t = 0; t < kMapTables; ++t) {
    std::memcpy(s_.rec.map[t].data(), buf.data() + t * kMapTableSize, kMapTableSize);
  }
  return E_OK;
}

std::int16_t RecordHandlers::setsafetyparam(int index, float value) {
  if (index < 0 || index >= kSafetyEntries) return E_PARAMNUM;
  // The boards take a safety value only with the coefficients, which are
  // refused while the rig runs: a value stored then would read as sent.
  if (!idle()) return E_RUNSTATE;
  s_.rec.safety[static_cast<std::size_t>(index)] = value;
  const float slot = s_.rec.safety[static_cast<std::size_t>(index % 8)];
  // The slot names an axis as a real value; anything that is not a whole
  // axis number in range is refused by sendcoeffs (or is -1, no axis).
  if (std::isfinite(slot) && std::fabs(slot) < 1.0e6f) {
    const auto axis = static_cast<int>(std::trunc(slot));
    if (axis != -1) (void)sendcoeffs(axis, 0);
  }
  return E_OK;
}

std::int16_t RecordHandlers::setrecordblock(int count, const std::uint8_t* block, std::size_t len) {
  if (count < 0 || count > kHeldRecords) return E_EXTENT;
  s_.rec.held.fill(0);
  if (block != nullptr) {
    std::memcpy(s_.rec.held.data(), block, std::min(len, static_cast<std::size_t>(count) * kHeldRecordSize));
  }
  s_.rec.held_count = count;
  if (s_.rec.held_pending != 0) logmsg("Got 2nd packet before we could process the first\n");
  ++s_.rec.held_pending;
  return E_OK;
}

std::int16_t RecordHandlers::getaxisreadings(std::span<std::uint8_t> area, HandlerReply& reply) {
  const AxisTables& t = s_.axes;
  BlockWriter w(area);
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    const bool commanded = (t.state_word[static_cast<std::size_t>(a)] & 1) &&
                           (r.type != kTypeMimicInput || r.pipe != kPipeMain);
    w.f32(static_cast<float>((commanded ? t.cmd(a) : t.act(a)) * static_cast<double>(r.display_scale)));
  }
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    // The camera axis reports the camera speed word, which nothing sets here.
    const float v = a == s_.camaxis()
                        ? 0.0f
                        : bdiff_vel(static_cast<float>(t.cmd(a)), static_cast<float>(t.cmd(a, 1)),
                                    static_cast<float>(t.cmd(a, 2)), s_.timing.r_ticktime) *
                              r.display_scale;
    w.f32(v);
  }
  for (int a = 0; a < t.naxes; ++a) w.i16(static_cast<std::int16_t>(t.state_word[static_cast<std::size_t>(a)]));
  for (int a = 0; a < t.naxes; ++a) w.i16(static_cast<std::int16_t>(t.limit_flags[static_cast<std::size_t>(a)]));
  for (int a = 0; a < t.naxes; ++a) w.i16(0);
  (void)finish(w, reply);
  if (s_.link_fault == 73) return 73;
  if (s_.link_state == 0) return E_OK;
  const std::int16_t status = s_.link_state == 1 ? E_BOARDDEAD : E_BOARDLINKDEAD;
  if (s_.timing.test_ticks == 0) logmsg("R: Returning axes dead %d\n", status);
  return status;
}

std::int16_t RecordHandlers::getruninfo(std::span<std::uint8_t> area, HandlerReply& reply) {
  const RunStateVars& r = s_.run;
  const MoveRecord& m = s_.rec.move;
  auto value = [](const std::function<std::int32_t()>& f) { return f ? static_cast<float>(f()) : 0.0f; };
  BlockWriter w(area);
  // The state the tick thread has published, not its working copy: a start
  // answered a moment ago already shows here.
  w.f32(static_cast<float>(runstate_ ? runstate_() : r.r_runstate));
  w.f32(static_cast<float>(r.r_rtime));
  w.f32(value(seams_.timecode_frame));
  w.f32(static_cast<float>(m.i32(mvd::timecode_trigger_frame)));
  w.f32(static_cast<float>(s_.timing.test_ticks));
  w.f32(r.r_gotolen);
  w.f32(static_cast<float>(m.i32(mvd::xyz_control_active)));
  w.f32(static_cast<float>(s_.timing.total_ticks));
  w.f32(static_cast<float>(m.i32(mvd::preroll_ticks_after_sync)));
  w.f32(static_cast<float>(r.r_postticks));
  w.f32(value(seams_.ticks_to_sync));
  w.f32(value(seams_.sync_lock_state));
  w.f32(static_cast<float>(r.ncycles));
  return finish(w, reply);
}

// Measured focus distance of a lens slot from its focus axis; 0 when the
// slot has none or computer focus does not apply.
float RecordHandlers::focus_distance(int slot) const {
  const int f = s_.rec.focus_axis[static_cast<std::size_t>(slot)];
  if (!s_.axes.valid_axis(f)) return 0.0f;
  const Axisdata& r = s_.axes.axis[static_cast<std::size_t>(f)];
  const bool rig9_lens = s_.rec.rig.model() == 9 && r.control_mode != 0;
  if (!rig9_lens && !s_.rec.move.i32(mvd::computer_focus)) return 0.0f;
  return fp2md(static_cast<float>(s_.axes.cmd(f)) * r.internal_scale, s_.rec.lens[static_cast<std::size_t>(slot)].data);
}

// Zoom value of a lens slot by its zoom axis's lens-axis kind.
float RecordHandlers::zoom_value(int slot) const {
  const int z = s_.rec.zoom_axis[static_cast<std::size_t>(slot)];
  if (!s_.axes.valid_axis(z)) return 0.0f;
  const Axisdata& r = s_.axes.axis[static_cast<std::size_t>(z)];
  const LensModel& lens = s_.rec.lens[static_cast<std::size_t>(slot)];
  const float gate = seam::ask(seams_.lens_gate, "DownloadSeams::lens_gate", 0.0f);
  const float pos = static_cast<float>(s_.axes.cmd(z)) * r.display_scale;
  switch (r.control_mode) {
    case 2: return zpos2fl(pos, lens, gate) * 1000.0f;
    case 3: return zpos2fov(pos, lens, gate) * kDegPerRad;
    case 4:
      if (s_.rec.move.i32(mvd::xyz_control_active)) return seam::ask(seams_.goto_field_size, "DownloadSeams::goto_field_size",
                                                                     0.0f);
      return fieldsize(pos, focus_distance(slot), lens, gate) * 100.0f;
    default: return 0.0f;
  }
}

std::int16_t RecordHandlers::getcartvalues(std::span<std::uint8_t> area, HandlerReply& reply) {
  constexpr int slot = 0;  // the current lens slot
  const AxisTables& t = s_.axes;
  const MoveRecord& m = s_.rec.move;
  const Rigdata& rig = s_.rec.rig;
  std::array<float, 32> v{};
  v[0] = focus_distance(slot);
  v[1] = zoom_value(slot);
  if (t.valid_axis(rig.i32(rgf::kRollAxis)) && m.i32(mvd::r_mkho)) v[2] = t.cart_values[8] * kDegPerRad;
  const int iris = s_.rec.iris_axis;
  if (t.valid_axis(iris) && m.i32(mvd::iris_control)) {
    const auto i = static_cast<std::size_t>(iris);
    const std::int32_t counts = (t.state_word[i] & 1) ? t.cmd(iris) : t.act(iris);
    v[4] = iris2fstop(static_cast<float>(counts) * t.axis[i].display_scale, s_.rec.lens[slot]);
  }
  const int af = rig.i32(rgf::kAutofocusAxis);
  const int focus = s_.rec.focus_axis[slot];
  if (m.i32(mvd::autofocus_active) && t.valid_axis(af) && t.valid_axis(focus)) {
    // The lens node along the autofocus track and the distance in focus.
    const float afp = static_cast<float>(t.cmd(af)) * t.axis[static_cast<std::size_t>(af)].internal_scale;
    const float fp = static_cast<float>(t.cmd(focus)) * t.axis[static_cast<std::size_t>(focus)].internal_scale;
    (void)fp2dist(afp, fp, s_.rec.lens[static_cast<std::size_t>(slot)].data, v[6], v[7]);
  }
  const int lift = rig.i32(rgf::kLiftAxis);
  if (t.valid_axis(lift)) {
    float lp = static_cast<float>(t.cmd(lift)) * t.axis[static_cast<std::size_t>(lift)].internal_scale;
    v[8] = liftmodel(lp, nullptr, rig) * kDegPerRad;
  }
  const int zoom = s_.rec.zoom_axis[slot];
  if (t.valid_axis(zoom)) {
    const float gate = seam::ask(seams_.lens_gate, "DownloadSeams::lens_gate", 0.0f);
    v[9] = zpos2fl(static_cast<float>(t.cmd(zoom)) * t.axis[static_cast<std::size_t>(zoom)].display_scale,
                   s_.rec.lens[slot], gate) * 1000.0f;
  }
  for (int k = 0; k < kLensSlots; ++k) {
    v[static_cast<std::size_t>(10 + k)] = focus_distance(k);
    v[static_cast<std::size_t>(18 + k)] = zoom_value(k);
  }
  BlockWriter w(area);
  for (float x : t.cart_values) w.f32(x);
  for (float x : v) w.f32(x);
  return finish(w, reply);
}

std::int16_t RecordHandlers::getmimicinsertinfo(std::span<std::uint8_t> area, HandlerReply& reply) {
  float v[6] = {};
  seam::run(seams_.mimic_insert_values, "DownloadSeams::mimic_insert_values", v);
  BlockWriter w(area);
  for (float x : v) w.f32(x);
  return finish(w, reply);
}

std::int16_t RecordHandlers::getcartsets(std::span<std::uint8_t> area, HandlerReply& reply) {
  float received[24] = {};
  seam::run(seams_.rtdata_received, "DownloadSeams::rtdata_received", received);
  BlockWriter w(area);
  for (float x : s_.axes.cart_values) w.f32(x);
  for (float x : received) w.f32(x);
  for (std::size_t k = 0; k < 4; ++k) w.f32(s_.rec.move.f32(312 + 4 * k));  // real-time offset
  for (int k = 4; k < 24; ++k) w.f32(0.0f);
  return finish(w, reply);
}

std::int16_t RecordHandlers::getmimicinputrange(int reset, std::span<std::uint8_t> area, HandlerReply& reply) {
  AxisTables& t = s_.axes;
  BlockWriter w(area);
  for (auto v : t.mi_high) w.i32(v);
  for (auto v : t.mi_low) w.i32(v);
  for (auto v : t.mi_dir) w.i32(v);
  if (reset) {
    t.mi_high.fill(std::numeric_limits<std::int32_t>::min());
    t.mi_low.fill(std::numeric_limits<std::int32_t>::max());
    t.mi_dir.fill(0);
  }
  return finish(w, reply);
}

std::int16_t RecordHandlers::getaxisgoto(int axis, std::span<std::uint8_t> area, HandlerReply& reply) {
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  const auto i = static_cast<std::size_t>(axis);
  const RollRecord& roll = s_.axes.goto_roll[i];
  const float ds = s_.axes.axis[i].display_scale;
  BlockWriter w(area);
  w.f32(roll.time);
  w.f32(roll.startpos * ds);
  w.f32(roll.endpos * ds);
  w.i32(0);
  return finish(w, reply);
}

std::int16_t RecordHandlers::getaxistable(std::span<std::uint8_t> area, HandlerReply& reply) {
  BlockWriter w(area);
  for (float p : s_.axes.goto_posns) w.f32(p);
  return finish(w, reply);
}

std::int16_t RecordHandlers::getaxisdata(int axis, std::span<std::uint8_t> area, HandlerReply& reply) {
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  if (!encode_record(s_.axes.axis[static_cast<std::size_t>(axis)], area)) return E_EXTENT;
  reply.kind = ParamKind::Block;
  reply.block_len = Axisdata::kSize;
  return E_OK;
}

std::int16_t RecordHandlers::getcameradata(std::span<std::uint8_t> area, HandlerReply& reply) {
  if (!encode_record(s_.rec.camera, area)) return E_EXTENT;
  s_.rec.camera.controller_word_52 = 0;
  reply.kind = ParamKind::Block;
  reply.block_len = Cameradata::kSize;
  return E_OK;
}

std::int16_t RecordHandlers::getruncounter(int selector, HandlerReply& reply) {
  const RunStateVars& r = s_.run;
  float v = 0.0f;
  switch (selector) {
    case 0: v = static_cast<float>(r.r_preticks); break;
    case 1: v = static_cast<float>(r.r_moveticks); break;
    case 2: v = static_cast<float>(r.r_postticks); break;
    case 3: v = static_cast<float>(r.goto_ticks); break;
    case 4: v = s_.rec.move.f32(mvd::r_pretimeout); break;
    case 5: v = s_.rec.move.f32(mvd::r_posttimeout); break;
    default: return E_EXTENT;
  }
  reply.kind = ParamKind::Float;
  reply.f32 = v;
  return E_OK;
}

std::int16_t RecordHandlers::printtrigger(int trigger, HandlerReply& reply) {
  reply.kind = ParamKind::None;
  float times[4] = {};
  int onoff[4] = {};
  if (!seams_.trigger_entries) return E_OK;
  if (!seams_.trigger_entries(trigger, times, onoff)) return E_EXTENT;
  for (int k = 0; k < 4; k += 2) {
    logmsg("R: Trig1  Time %4.3f onoff %d, Time %4.3f onoff %d\n", static_cast<double>(times[k]), onoff[k],
             static_cast<double>(times[k + 1]), onoff[k + 1]);
  }
  return E_OK;
}

}  // namespace tavix::root
