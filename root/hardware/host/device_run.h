#pragma once
// The controller's outside devices as the tick reaches them: the timecode
// reader, the video sync's counters and report, and the VTRs. Made once per process
// and installed with the device ports; tick thread, except the published
// figures the host link reads for its run-information reply.

#include <array>
#include <cstdint>

#include "root/core/handoff/tick_messages.h"
#include "root/core/state/run_state_seams.h"
#include "root/hardware/boards/ext_camera_line.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/devices/film_camera.h"
#include "root/hardware/devices/line_hand_off.h"
#include "root/hardware/devices/timecode_reader.h"
#include "root/hardware/devices/video_sync.h"
#include "root/hardware/devices/vtr_control.h"
#include "root/hardware/rtdata/rtdata_out.h"

namespace tavix::hw {

class DevicePorts;

// A VTR's slot (VTR 1 is slot 0, VTR 2 slot 1) through the device ports.
class SlotVtrPort final : public VtrPort {
 public:
  explicit SlotVtrPort(DevicePorts& p) : p_(p) {}
  bool open(int vtr) override;
  int write(int vtr, const std::uint8_t* data, int n) override;
  int read(int vtr, std::uint8_t* data, int n, int timeout_ms) override;
  void flush(int vtr) override;

 private:
  DevicePorts& p_;
};

class HwRunDevices final : public root::TimecodeReader, public root::VtrDevices {
 public:
  HwRunDevices(root::CoreState& s, DevicePorts& ports);
  void set_process(DeviceProcess p) { process_ = p; }

  // TimecodeReader.
  bool timecode_read(std::int32_t* frame) override;
  int timecode_mode() override;

  // The video sync's frame counters of a synced start.
  int sync_ramp_count() override { return sync.ramp_count(); }
  int sync_count() override { return sync.sync_count(); }

  // The VTRs as the run-state machine drives them, on the tick: every
  // exchange goes out on one tick and its reply is taken on a later one
  // (VtrControl's tick forms), so a status or a time is "not yet" on the
  // tick that asks it.
  bool vtr_on(int v) override { return vtr.on(v); }
  bool vtr_still(int v) override { return vtr.tick_status_clear(v, 0x02); }
  bool vtr_cuedone(int v) override { return vtr.tick_status_clear(v, 0x01); }
  bool vtr_servolocked(int v) override { return vtr.tick_status_clear(v, 0x80); }
  void vtr_inpoint(int v) override { vtr.tick_timecode_command(v, 0x4414, vtr.in_point(v)); }
  void vtr_outpoint(int v) override { vtr.tick_timecode_command(v, 0x4415, vtr.out_point(v)); }
  void vtr_cmd4130(int v, int value) override {
    const auto byte = static_cast<std::uint8_t>(value);
    vtr.tick_command(v, 0x4130, &byte, 1);
  }
  void vtr_cueup(int v) override { vtr.tick_timecode_command(v, 0x2431, vtr.in_point(v) - preroll_frames(v)); }
  void vtr_cue_out(int v) override { vtr.tick_timecode_command(v, 0x2431, vtr.out_point(v)); }
  void vtr_cue_review(int v) override {
    vtr.tick_timecode_command(v, 0x2431, vtr.review_point(0) - preroll_frames(v));
  }
  void vtr_play(int v) override { vtr.tick_command(v, 0x2001); }
  void vtr_stop(int v) override { vtr.tick_command(v, 0x2000); }
  void vtr_gettime(int v) override;
  bool vtr_time_known(int v) override { return vtr.tick_time_fresh(v); }
  bool vtr_at_outpoint(int v) override { return vtr.tick_time_fresh(v) && vtr.current_time(v) >= vtr.out_point(v); }
  std::int32_t vtr_syncticks() override;
  void vtr_edit_if_due(int ncycles, bool on) override;
  bool vtr_editon_due(int ncycles) override;
  void vtr_editon(int v) override { vtr.tick_command(v, 0x2065); }
  void vtr_synctape() override;
  void vtr_phasecorr() override;

  void vtr_preroll_params(std::int32_t& m, std::int32_t& x) override {
    m = vtr.setting(0, 3);
    x = vtr.setting(0, 4);
  }
  void vtr_setpreroll(int v, std::int32_t frames) override;
  bool vtr_in_point_matches(int v, std::int32_t frames) override;
  // Ticks from the record command until the tape records (settings 0 and 1).
  std::int32_t edit_delay_ticks() const;

  TimecodeDecoder timecode;
  VideoSync sync;
  SlotVtrPort vtr_port;
  VtrControl vtr;
  SlotDeviceLine line;
  // The frame display's lines, off the tick's path: the display writes on
  // every tick of a shoot, and the line's own thread takes them to the port
  // (through the serial writer where it runs).
  HandedOffLine display_line;
  FilmCameraLink camera;
  FrameDisplay display;
  RtDataDevices rt;  // the real-time data output
  ExtCameraLine extcam;  // the external camera's run line
  void reset();

 private:
  std::int32_t preroll_frames(int v) const;
  double camera_speed();

  root::CoreState& s_;
  DevicePorts& ports_;
  DeviceProcess process_ = DeviceProcess::Keldrun;
  std::array<std::int32_t, 2> preroll_frames_{};
};

// The device work of the tick messages (the VTRs' cue, time, in and out
// points and raw commands; the display's fields) on the process's devices;
// the board operations come first.
class DeviceTickOps final : public root::TickMessageOps {
 public:
  DeviceTickOps(VtrControl& vtr, FrameDisplay& display) : vtr_(vtr), display_(display) {}
  void vtr_setoutfromin(std::int32_t duration) override { vtr_.vtr_setoutfromin(duration); }
  // The host's VTR requests: the frame goes out and a later tick answers.
  bool vtr_request_begin(std::uint8_t message, std::int32_t vtr, std::int32_t value, std::int16_t& status,
                         std::int32_t& time) override;
  bool vtr_request_poll(double tick_ms, std::int16_t& status, std::int32_t& time) override {
    return vtr_.host_request_poll(tick_ms, status, time);
  }
  // The host's display-field command carries the overlay layer as its small
  // argument and the field number above the value in its parameter; the
  // message keeps that order (layer, field, value).
  void display_field(std::int16_t layer, std::int16_t field, std::int32_t value) override {
    display_.display_field(field, layer, value);
  }

 private:
  VtrControl& vtr_;
  FrameDisplay& display_;
};

HwRunDevices& hw_run_devices();

}  // namespace tavix::hw
