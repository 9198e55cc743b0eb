/*
 * Holds the working copy of the external camera record and the rules that keep its values usable.
 * The pages edit g_work; download_external_camera(true) puts it over the program's record, checks
 * the trigger timing and sends that record to the controller. Phases are fractions of one frame,
 * and the off phase is derived from the on phase and the shutter angle. The timing check turns
 * them into seconds at the camera speed; it only warns and does not stop a send.
 */
#include "operator/setup/camera/external_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/setup/camera/trigger_port.h"
#include "operator/link/lens_records.h"
#include "operator/link/run_operations.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::setup {

namespace {

// Edits stay here until Save or Apply copies them into the program's record.
Cameradata g_work{};

// The controller's tick while the page is built: the pulse length counts them.
constexpr float kTickSecs = 0.02f;

}  // namespace

Cameradata& cameradata_work() { return g_work; }

CameraSetupEnv& camera_setup_env() {
  static CameraSetupEnv env;
  return env;
}
JobAperture& job_aperture() {
  static JobAperture a;
  return a;
}
float camera_fps() { return seam::ask(camera_setup_env().camera_fps, "CameraSetupEnv::camera_fps", 0.0f); }

// memcpy reads the word whatever its alignment or declared type. The offset is not checked: it
// must leave four bytes inside the record.
std::int32_t camera_i32(const Cameradata& c, std::size_t offset) {
  std::int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&c) + offset, sizeof v);
  return v;
}
void set_camera_i32(Cameradata& c, std::size_t offset, std::int32_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&c) + offset, &v, sizeof v);
}
float camera_f32(const Cameradata& c, std::size_t offset) {
  float v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&c) + offset, sizeof v);
  return v;
}
void set_camera_f32(Cameradata& c, std::size_t offset, float v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&c) + offset, &v, sizeof v);
}

void prepare_external_camera(Cameradata& c) {
  c.on_phase = std::clamp(c.on_phase, 0.0f, 1.0f);
  c.off_phase = std::clamp(c.off_phase, 0.0f, 1.0f);
  c.pulse_length = std::clamp(c.pulse_length, 1, 100);
  if ((c.on_phase == 0.0f && c.off_phase == 0.0f) || (c.on_phase == 1.0f && c.off_phase == 1.0f)) {
    c.on_phase = 0.25f;
    c.off_phase = 0.75f;
  }
}

// On phase 0.25 with 180 degrees gives off phase 0.75 and false. On phase 0.75 with 180 would give
// 1.25, so off phase becomes 1, the angle 90, and the result is true.
bool check_shutter_angle(Cameradata& c) {
  c.arri_start_angle = std::clamp(c.arri_start_angle, 0.1f, 360.0f);
  c.off_phase = c.arri_start_angle / 360.0f + c.on_phase;
  if (c.off_phase <= 1.0f) return false;
  c.off_phase = 1.0f;
  c.arri_start_angle = (1.0f - c.on_phase) * 360.0f;
  log_info("Desired shutter angle too great for allowed exposure time - adjusted\n");
  return true;
}

// Half a frame at 25 fps is 0.02 s; a pulse length of 1 with ticks of 0.02 s counts as 0.04 s, so
// the first warning is given. The speed's sign is dropped, which leaves a negative time to mean
// swapped phases alone. At speed 0 both times are set to 1 s and no warning comes out.
std::vector<std::string> trigger_duration_warnings(const Cameradata& c, float camera_fps, float tick_secs) {
  std::vector<std::string> out;
  const float open = c.off_phase - c.on_phase;
  const float fps = std::fabs(camera_fps);
  const float on_time = camera_fps != 0.0f ? open / fps : 1.0f;
  const float off_time = camera_fps != 0.0f ? (1.0f - open) / fps : 1.0f;
  const std::int32_t control = camera_i32(c, camword::kExternalControl);
  const bool per_frame = c.pwm_type == kTriggerPerFrame;
  if (camera_fps != 0.0f && (control == kControlPulsed || control == kControlOnePulse) && per_frame) {
    const float pulse = static_cast<float>(c.pulse_length) * tick_secs * 2.0f;
    if (on_time < pulse) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "At the current camera exposure %4.3f sec, the camera single frame trigger is on for longer "
                    "than the programmed exposure",
                    static_cast<double>(on_time));
      out.emplace_back(text);
    } else if (control == kControlPulsed && off_time < pulse) {
      out.emplace_back(
          "At the current camera speed, the camera single frame off trigger is on for longer than the programmed "
          "non-exposure");
    }
  }
  if (per_frame && on_time < 0.0f) {
    out.emplace_back(
        "Negative duration entered for the Trigger Camera Per Frame pulse.\n  Off Phase should be greater than the "
        "On Phase");
  } else if (per_frame && on_time == 0.0f) {
    out.emplace_back(
        "0.0 duration entered for the Trigger Camera Per Frame pulse.\n  Off Phase should be greater than the On "
        "Phase");
  }
  return out;
}

bool check_trigger_durations() {
  for (const std::string& w :
       trigger_duration_warnings(storage::settings_state().config.camera, camera_fps(), kTickSecs)) {
    shell::warning_box("%s", w.c_str());
  }
  return true;
}

// Misses are counted in a row; a single seen pulse starts the count again.
const char* SyncWatch::poll(std::int32_t seen_flag, float camera_fps) {
  if ((seen_flag & 0xffff) != 0) {
    polls_without_pulse = 0;
  } else {
    ++polls_without_pulse;
  }
  const int threshold = camera_fps < 1.5f ? 5 : 10;
  return polls_without_pulse < threshold ? "Sync Pulse" : "No Sync Pulse";
}

// Min Hz has to begin high, since a minimum starting at 0 would not be lowered by a real
// frequency. Jitter and phase are left as they are.
void clear_sync_statistics(Cameradata& c) {
  for (std::size_t at : {camword::kFrequency, camword::kMaxHz, camword::kMaxIncHz, camword::kMaxDecHz,
                         camword::kMaxIncPercent, camword::kMaxDecPercent}) {
    set_camera_f32(c, at, 0.0f);
  }
  set_camera_f32(c, camword::kMinHz, 1000000.0f);
}

std::int16_t download_external_camera(bool copy) {
  (void)link::wait_stopped();
  Cameradata& record = storage::settings_state().config.camera;
  if (copy) {
    // The port is handed over while the old record is still in place. The check comes after the
    // copy because it reads the program's record, not g_work.
    hand_trigger_port_to_record();
    record = g_work;
    (void)check_trigger_durations();
  }
  const std::int16_t status = link::tio_download_camera(&record);
  // A refused record is never shown as sent.
  if (status != 0) shell::error_box("External camera setup was not downloaded, controller status %d\n", status);
  seam::run(camera_setup_env().set_exposure_shutter_angle, "CameraSetupEnv::set_exposure_shutter_angle",
            g_work.arri_start_angle);
  if (storage::main_settings().NetworkDirect != 0) {
    (void)link::ctl_board_packet_k(static_cast<std::int16_t>(camera_i32(g_work, camword::kLinkedTriggers) & 0xffff));
  }
  return status;
}

}  // namespace tavix::setup
