#pragma once
// The controller's outside devices as the tick reaches them: the timecode
// reader and the video sync's counters and report. Made once per process
// and installed with the device ports; tick thread, except the published
// figures the host link reads for its run-information reply.

#include <cstdint>

#include "root/core/state/run_state_seams.h"
#include "root/hardware/timecode_reader.h"
#include "root/hardware/video_sync.h"

namespace tavix::hw {

class DevicePorts;

// Where the controller core runs: its own process reads the timecode every
// tick; the core built into the operator program only while the "Timecode"
// slot is on.
enum class DeviceProcess { Keldrun, Builtin };

class HwRunDevices final : public root::TimecodeReader, public root::VtrDevices {
 public:
  HwRunDevices(root::CoreState& s, DevicePorts& ports) : s_(s), ports_(ports) {}
  void set_process(DeviceProcess p) { process_ = p; }

  // TimecodeReader.
  bool timecode_read(std::int32_t* frame) override;
  int timecode_mode() override;

  // The video sync's frame counters of a synced start.
  int sync_ramp_count() override { return sync.ramp_count(); }
  int sync_count() override { return sync.sync_count(); }

  TimecodeDecoder timecode;
  VideoSync sync;
  void reset();

 private:
  root::CoreState& s_;
  DevicePorts& ports_;
  DeviceProcess process_ = DeviceProcess::Keldrun;
};

HwRunDevices& hw_run_devices();

}  // namespace tavix::hw
