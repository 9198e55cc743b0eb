/*
 * Turns the job's channel list into levels on the DMX interface. dmx_start opens the device and
 * arms the main-window timer; dmx_output_tick reads run state, move time and axis positions from
 * the controller and hands them to dmx_output_levels, which works out one wire level per channel,
 * sets them all and flushes once. The device, the timer period and the logging marks live in one
 * shared DmxOutputState, while the channels stay in the job state. Device writes happen only while
 * dmx_on holds.
 */
#include "operator/remote/dmx_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/log.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/remote/dmx_setup_window.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"

namespace tavix::remote {

namespace {

// A reference into the job state, so clearing it changes the job itself.
std::vector<jobs::DmxChannel>& channels() { return jobs::job_state().dmx.channels; }

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both halves matter: the setting can go off while a device is still open, and callers dereference
// the device after this check.
bool dmx_on() { return storage::main_settings().DmxControl && dmx_output_state().device != nullptr; }

}  // namespace

DmxOutputState& dmx_output_state() {
  static DmxOutputState s;
  return s;
}

void reset_dmx_output_state() {
  DmxOutputState& s = dmx_output_state();
  s.device.reset();
  s.make_device = nullptr;
  s.timer_ms = 250;
  s.ticked = false;
  s.last_tick_ms = 0;
  // -1 lies outside 0..255, so the first channel 1 level in that range logs as a change.
  s.last_logged = -1.0f;
}

float dmx_repeat_frame(const jobs::DmxChannel& ch, float frame) {
  // Keys must ascend by frame, since back() is taken as the last one. With repeat 40, frame 95
  // gives trunc(2.375) = 2 and folds to 95 - 80 = 15.
  if (ch.repeat <= 0 || ch.keys.empty() || ch.repeat < ch.keys.back().frame) return frame;
  const float n = std::trunc(frame / static_cast<float>(ch.repeat));
  return frame - n * static_cast<float>(ch.repeat);
}

float dmx_key_level(const jobs::DmxChannel& ch, float frame) {
  float level = 0;
  float prev_frame = 0;
  float prev_level = 0;
  for (const jobs::DmxKey& k : ch.keys) {
    const auto kf = static_cast<float>(k.frame);
    const auto kv = static_cast<float>(k.value);
    // Each key already reached becomes the held level and the start of a possible fade; the first
    // key still ahead ends the walk.
    if (frame >= kf) {
      level = kv;
      prev_frame = kf;
      prev_level = kv;
      continue;
    }
    // The fade flag belongs to the key being approached. A first key of 200 at frame 50 ramps from
    // level 0 at frame 0, so frame 25 gives 100. The frame comparison keeps the division from a
    // zero span when a negative frame meets a first key at 0.
    if (k.fade != 0 && kf != prev_frame && kv != prev_level) {
      level = prev_level + (frame - prev_frame) * (kv - prev_level) / (kf - prev_frame);
    }
    break;
  }
  return level;
}

int dmx_wire_level(float level) {
  // Tested first because NaN fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(level)) return 0;
  if (level <= 0) return 0;
  if (level >= 255) return 255;
  return static_cast<int>(level);
}

int load_dmx_library() {
  DmxOutputState& s = dmx_output_state();
  const std::string port = storage::main_settings().DmxDevice;
  std::unique_ptr<devices::DmxDevice> dev =
      s.make_device ? s.make_device(port) : std::make_unique<devices::DmxSerialDevice>(port);
  std::string why;
  // An empty port is refused before start() runs. The shared device is replaced only after a
  // successful start, so a failure leaves it as it was.
  if (port.empty() || dev == nullptr || !dev->start(why)) {
    if (!why.empty()) log_info("DMX: %s\n", why.c_str());
    shell::error_box("Failed to load DMX Library %s. contact Zolt for this file", port.c_str());
    return -1;
  }
  s.device = std::move(dev);
  return 0;
}

void dmx_start() {
  storage::MainSettings& cfg = storage::main_settings();
  if (!cfg.DmxControl) return;
  if (load_dmx_library() != 0) {
    shell::error_box("DMX library failed to load!");
    // With the setting off, dmx_on is false and later output calls return quietly.
    cfg.DmxControl = false;
    return;
  }
  dmx_restart_timer(dmx_output_state().timer_ms);
}

void dmx_restart_timer(int period_ms) {
  DmxOutputState& s = dmx_output_state();
  // Stored even when DMX is off, so a later dmx_start uses it; a request for 5 ms becomes 20.
  s.timer_ms = std::max(period_ms, kDmxMinPeriodMs);
  if (!dmx_on()) return;
  if (shell::CMainWindow* m = shell::main_window(); m != nullptr && m->created()) {
    m->kill_timer(shell::TIMER_DMX);
    m->set_timer(shell::TIMER_DMX, s.timer_ms);
  }
}

void dmx_output_levels(const DmxTickInputs& in) {
  DmxOutputState& s = dmx_output_state();
  if (!dmx_on()) return;
  devices::DmxDevice& dev = *s.device;
  const auto axis = [&in](int a) { return in.axis_position ? in.axis_position(a) : 0.0f; };
  if (in.run_state == link::runstate::kShooting || in.run_state == link::runstate::kBrowsing) {
    const long long now = now_ms();
    // The first tick has no predecessor, so it logs 0 instead of the clock's whole value.
    log_level(20, "Time since last DMX update: %d ms\n", s.ticked ? static_cast<int>(now - s.last_tick_ms) : 0);
    s.ticked = true;
    s.last_tick_ms = now;
    // One move time for every channel: they all light the same moment.
    const float into = in.move_time * in.move_frames;
    for (const jobs::DmxChannel& ch : channels()) {
      float level = 0;
      float f = into;
      // A copying channel takes the axis position directly as its level and ignores the move
      // frame.
      if (ch.copy_axis != 0) {
        level = axis(ch.axis);
      } else {
        f = dmx_repeat_frame(ch, into);
        level = dmx_key_level(ch, f);
      }
      if (ch.number == 1 && std::fabs(level - s.last_logged) > 0.0001f) {
        log_level(20, "DMX Chan: %d Frame: %f, Value: %f\n", ch.number, static_cast<double>(f),
                  static_cast<double>(level));
        s.last_logged = level;
      } else {
        log_level(20, "DMX Frame: %f\n", static_cast<double>(f));
      }
      dev.set(ch.number, dmx_wire_level(level));
    }
  } else if (in.run_state == link::runstate::kReadyToShoot) {
    // The lights stand at their first levels before the shot.
    for (const jobs::DmxChannel& ch : channels()) {
      // The first key counts whatever its frame: a key of 60 at frame 20 already lights at 60
      // here, where dmx_key_level at frame 0 would give 0.
      const float level = ch.copy_axis != 0 ? axis(ch.axis)
                          : ch.keys.empty() ? 0.0f
                                            : static_cast<float>(ch.keys.front().value);
      dev.set(ch.number, dmx_wire_level(level));
    }
  } else {
    // Leaves without a flush, so this tick sends nothing in other run states.
    return;
  }
  dev.flush();
}

void dmx_output_tick() {
  if (!dmx_on()) return;
  DmxTickInputs in;
  std::int16_t state = 0;
  if (link::ctl_get_run_state(&state) != 0) return;
  in.run_state = state;
  if (in.run_state == link::runstate::kShooting || in.run_state == link::runstate::kBrowsing) {
    (void)link::ctl_get_move_time(&in.move_time);
    in.move_frames = link::job_f32(jobs::jobf::kMoveLength);
  }
  in.axis_position = [](int a) {
    float at = 0;
    // An axis that cannot be read counts as 0, which is dark.
    return link::ctl_get_axis_position(0, a, &at) == 0 ? at : 0.0f;
  };
  dmx_output_levels(in);
}

void dmx_clear_channels() {
  // The list goes with the job even while DMX is off: a job saved after the
  // clear must not bring the old channels back.
  channels().clear();
  if (!dmx_on()) return;
  devices::DmxDevice& dev = *dmx_output_state().device;
  // The count covers all 512 channels before the zeros are written, then drops to 0 to match the
  // emptied list.
  dev.set_channel_count(devices::kDmxChannels);
  for (int c = 1; c <= devices::kDmxChannels; ++c) dev.set(c, 0);
  dev.set_channel_count(0);
}

void dmx_reset_channels() {
  // Cleared first, so the rebuilt windows find the empty list.
  dmx_clear_channels();
  dmx_rebuild_open_windows();
}

void dmx_stop_device() {
  DmxOutputState& s = dmx_output_state();
  if (s.device) s.device->stop();
  // Without a device dmx_on is false, so a late timer tick returns at once.
  s.device.reset();
}

void dmx_delete_channels() { channels().clear(); }

// Bypasses dmx_wire_level: the caller keeps channel and level in range.
void dmx_send_now(int channel, int level) {
  if (!dmx_on()) return;
  dmx_output_state().device->set(channel, level);
  dmx_output_state().device->flush();
}

void dmx_set_channel_count(int count) {
  if (dmx_on()) dmx_output_state().device->set_channel_count(count);
}

}  // namespace tavix::remote
