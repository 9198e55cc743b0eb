#pragma once
// DMX lighting in step with the move: every channel of the job's DMX list
// (`JobState::dmx`) either copies an axis position or changes its level at
// given frames, with linear fades and a repeat period; the levels go to the
// DMX interface (platform/devices/dmx_device.h) on main-window timer 24.
//
// Window thread only.

#include <functional>
#include <memory>
#include <string>

#include "operator/jobs/job_image.h"
#include "platform/devices/dmx_device.h"

namespace tavix::remote {

// The shortest output period: a shorter one (0 among them) would keep the
// window thread doing nothing else.
inline constexpr int kDmxMinPeriodMs = 20;

struct DmxOutputState {
  // The interface for a port name (tests install a recording one).
  std::function<std::unique_ptr<devices::DmxDevice>(const std::string& port)> make_device;
  std::unique_ptr<devices::DmxDevice> device;  // null: no interface
  int timer_ms = 250;                          // the period timer 24 runs at
  bool ticked = false;
  long long last_tick_ms = 0;
  float last_logged = -1.0f;  // channel 1's level last logged
};
DmxOutputState& dmx_output_state();
void reset_dmx_output_state();

// What one tick reads from the controller and the job.
struct DmxTickInputs {
  int run_state = 0;
  float move_time = 0;    // the controller's time into the move, a fraction of it
  float move_frames = 0;  // the job's frame count
  std::function<float(int axis)> axis_position;  // display units
};

// The move frame `frame` folded into a channel's repeat period (a period
// shorter than the last key is no period).
float dmx_repeat_frame(const jobs::DmxChannel& ch, float frame);
// A key channel's level at `frame` (already folded); 0 without keys.
float dmx_key_level(const jobs::DmxChannel& ch, float frame);
// A level as the interface takes it: truncated, held to 0..255, NaN 0.
int dmx_wire_level(float level);

// The interface named by the `DmxDevice` key, opened and answering: 0, or -1
// after the error window "Failed to load DMX Library <port>. ...".
int load_dmx_library();
// Start-up with `DmxControl` on: the interface, then timer 24; without one
// "DMX library failed to load!" and DMX off for the run.
void dmx_start();
// Timer 24 (re)started at `period_ms` (at least kDmxMinPeriodMs) while DMX is on.
void dmx_restart_timer(int period_ms);
// One output tick from given inputs, and from the controller and the job.
void dmx_output_levels(const DmxTickInputs& in);
void dmx_output_tick();
// Empties the channel list and, with an interface, blanks all 512 channels.
void dmx_clear_channels();
// The job's clear: the list emptied and every open DMX window rebuilt.
void dmx_reset_channels();
// Shutdown: the interface closed; the channel list freed.
void dmx_stop_device();
void dmx_delete_channels();
// A test level straight to the interface ("Go"), sent at once.
void dmx_send_now(int channel, int level);
// The interface's channel count (Apply).
void dmx_set_channel_count(int count);

}  // namespace tavix::remote
