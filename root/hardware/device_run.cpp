#include "root/hardware/device_run.h"

#include "root/core/commands/device_commands.h"
#include "root/hardware/device_ports.h"

namespace tavix::hw {

namespace {

// The "Timecode" slot's port through the device ports; a read finds the
// port busy only while a slot is being set, and then reads nothing.
class SlotTimecodePort final : public TimecodePort {
 public:
  explicit SlotTimecodePort(DevicePorts& p) : p_(p) {}
  bool open() override { return p_.is_open(kTimecodeSlot); }
  int read(std::uint8_t* data, int n) override {
    const int got = p_.port_read(kTimecodeSlot, data, n);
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
  process_ = DeviceProcess::Keldrun;
}

// Never destroyed: the tick thread may still use it while the process ends.
HwRunDevices& hw_run_devices() {
  static auto* d = new HwRunDevices(root::core_state(), device_ports());
  return *d;
}

}  // namespace tavix::hw
