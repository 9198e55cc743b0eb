#include "root/hardware/host/device_run.h"

#include <algorithm>

#include "root/core/plan/core_planner.h"

#include "root/core/commands/device_commands.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {

namespace {

// The "Timecode" slot's port through the device ports; a read finds the
// port busy only while a slot is being set, and then reads nothing.
class SlotTimecodePort final : public TimecodePort {
 public:
  explicit SlotTimecodePort(DevicePorts& p) : p_(p) {}
  bool open() override { return p_.is_open(kTimecodeSlot); }
  // The tick's read: what the line holds, never a wait for more.
  int read(std::uint8_t* data, int n) override {
    const int got = p_.port_read_ready(kTimecodeSlot, data, n);
    return got > 0 ? got : 0;
  }
  void flush() override {
    std::uint8_t junk[64];
    for (int i = 0; i < 64 && p_.port_read(kTimecodeSlot, junk, sizeof junk) > 0; ++i) {
    }
  }

 private:
  DevicePorts& p_;
};

}  // namespace

bool SlotVtrPort::open(int vtr) { return p_.is_open(vtr); }
int SlotVtrPort::write(int vtr, const std::uint8_t* data, int n) { return p_.port_write(vtr, data, n); }
int SlotVtrPort::read(int vtr, std::uint8_t* data, int n, int timeout_ms) {
  // The tick's look at a reply on its way takes only what has come.
  if (timeout_ms <= 0) return p_.port_read_ready(vtr, data, n);
  return p_.port_read_wait(vtr, data, n, timeout_ms);
}
void SlotVtrPort::flush(int vtr) { p_.port_flush(vtr); }

namespace {
int slot_mode(int slot) { return root::device_state().slots[static_cast<std::size_t>(slot)].mode; }
}  // namespace

HwRunDevices::HwRunDevices(root::CoreState& s, DevicePorts& ports)
    : vtr_port(ports),
      vtr(vtr_port),
      line(ports),
      display_line(line),
      camera(line, [] { return slot_mode(kArriSlot); }),
      display(display_line, [] { return slot_mode(kFrameOutSlot); }),
      rt(s, ports, sync),
      extcam(s),
      s_(s),
      ports_(ports) {}

void HwRunDevices::vtr_gettime(int v) { vtr.tick_time_read(v, s_.timing.total_ticks); }

std::int32_t HwRunDevices::vtr_syncticks() { return vtr.tick_field_offset(0, s_.timing.total_ticks); }

std::int32_t HwRunDevices::edit_delay_ticks() const { return 2 * vtr.setting(0, 0) + vtr.setting(0, 1); }

void HwRunDevices::vtr_setpreroll(int v, std::int32_t frames) {
  if (v < 0 || v > 1) return;
  preroll_frames_[static_cast<std::size_t>(v)] = frames;
  (void)vtr.vtr_preroll_preset(v, frames);
}

bool HwRunDevices::vtr_in_point_matches(int v, std::int32_t frames) {
  std::int32_t time = 0;
  if (vtr.vtr_gettime(v, 1, time) != 0) return false;
  return time + frames == vtr.in_point(v);
}

// The planner's pre-roll, never under the recorder's shortest pre-roll
// (setting 3, frames).
std::int32_t HwRunDevices::preroll_frames(int v) const {
  const std::int32_t planned = v >= 0 && v <= 1 ? preroll_frames_[static_cast<std::size_t>(v)] : 0;
  return std::max<std::int32_t>(planned, vtr.setting(0, 3));
}

// The edit goes on (pre-roll) or off (shoot) the recorder's edit delay
// before the tick it is wanted at, so that the tape records from that tick.
void HwRunDevices::vtr_edit_if_due(int ncycles, bool on) {
  const std::int32_t at = (on ? s_.run.r_preticks : s_.run.r_moveticks) - edit_delay_ticks();
  if (ncycles != std::max<std::int32_t>(at, 0)) return;
  for (int v = 0; v < 2; ++v) {
    if (!vtr.on(v)) continue;
    vtr.tick_command(v, on ? 0x2065 : 0x2064);
  }
}

bool HwRunDevices::vtr_editon_due(int ncycles) {
  return ncycles == std::max<std::int32_t>(s_.run.r_preticks - edit_delay_ticks(), 0);
}

double HwRunDevices::camera_speed() {
  root::DeviceRoles roles(root::planning_seams().run);
  const float fps = roles.film_camera.varicamspeed(s_.run.r_rtime);
  return fps > 0.0f ? fps : VtrControl::kPlayRate;
}

void HwRunDevices::vtr_synctape() {
  if (!vtr.on(0)) return;
  // The tape starts with the shoot, whose ticks count from 0 (the pre-roll's
  // count ends here), and the phase correction compares it with those ticks.
  // PLAY runs it at the play rate: that is the speed it was last sent, so a
  // camera speed other than that goes out on the next tick.
  vtr.vtr_sync_init(0, VtrControl::kPlayRate);
  vtr.tick_command(0, 0x2001);
}

void HwRunDevices::vtr_phasecorr() {
  if (vtr.on(0)) vtr.vtr_phase_adjust(s_.run.ncycles, camera_speed());
}

bool HwRunDevices::timecode_read(std::int32_t* frame) {
  const bool nwd = root::device_state().network_direct != 0;
  if (process_ == DeviceProcess::Keldrun || timecode_mode() != 0 || nwd) {
    timecode.set_input_word(sync.timecode_word(), sync.timecode_received());
    SlotTimecodePort port(ports_);
    (void)timecode.tcread(s_, port);
  }
  if (frame) *frame = timecode.currtc();
  return timecode.tcvalid();
}

int HwRunDevices::timecode_mode() {
  return root::device_state().slots[static_cast<std::size_t>(kTimecodeSlot)].mode;
}

void HwRunDevices::reset() {
  timecode.reset();
  sync.reset();
  vtr.reset();
  camera.reset();
  display.options = DisplayOptions{};
  rt.reset();
  extcam.reset();
  preroll_frames_ = {};
  process_ = DeviceProcess::Keldrun;
}

// Never destroyed: the tick thread may still use it while the process ends.
HwRunDevices& hw_run_devices() {
  static auto* d = new HwRunDevices(root::core_state(), device_ports());
  return *d;
}

bool DeviceTickOps::vtr_request_begin(std::uint8_t message, std::int32_t vtr, std::int32_t value,
                                      std::int16_t& /*status*/, std::int32_t& /*time*/) {
  using Kind = VtrControl::HostRequest;
  Kind kind = Kind::Command;
  if (message == root::TM_VTRGETTIME) kind = Kind::Time;
  else if (message == root::TM_VTRINPOINT) kind = Kind::InPoint;
  else if (message == root::TM_VTROUTPOINT) kind = Kind::OutPoint;
  // The raw command word is the value's low 16 bits, as the blocking form took it.
  vtr_.host_request_begin(kind, vtr, kind == Kind::Command ? static_cast<std::uint16_t>(value) : value);
  return true;
}

}  // namespace tavix::hw
