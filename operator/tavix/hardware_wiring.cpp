#include "operator/tavix/hardware_wiring.h"
#include "operator/tavix/hhb_wiring.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "common/log.h"

#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/lens_records.h"
#include "operator/setup/camera_axis_record.h"
#include "operator/setup/camera_formats.h"
#include "operator/setup/external_camera.h"
#include "operator/link/move_download.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/lens_loader.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"

namespace tavix {

namespace {

// The int32 of the camera block that start-up sets to -1 (its byte 180).
constexpr std::size_t kCameraWord180 = (180 - offsetof(Cameradata, words_112)) / 4;

// A download at start-up sends the settings the program holds: the job is
// not changed by it, so the mark the setup downloads leave does not stay.
template <class F>
void unchanged_job(F&& download) {
  const bool modified = jobs::job_state().modified;
  download();
  if (!modified) jobs::clear_job_modified();
}

// Lens 0: the current lens of the lens file with its lens axes; with no
// current lens there is nothing to send.
void download_lens() {
  shell::LensTable& t = shell::lens_table();
  if (t.current <= 0) return;
  std::array<Axisdata, link::kLensAxes> axes{};
  for (std::size_t i = 0; i < axes.size() && i < t.current_record.axes.size(); ++i) {
    axes[i] = t.current_record.axes[i];
  }
  unchanged_job([&] { (void)link::tio_download_lens(0, &t.current_record.lens, &axes, true); });
}

// The internal camera as an axis (at 0.0, marked like the axes outside the
// soft ones), and the external camera with its camera-axis set-up.
void download_cameras() {
  const storage::MainSettings& s = storage::main_settings();
  storage::ConfigRecords& c = storage::settings_state().config;
  const int camera = link::axis_table_state().camera_axis;
  shell::ControllerCalls& ctl = shell::controller();
  unchanged_job([&] {
    if (s.CamInternal && camera >= 0) {
      (void)ctl.set_axis_position(camera, 0.0f);
      (void)ctl.set_axis_active(camera, 0);
      (void)setup::download_camera_axis(false);
    }
    if (s.CamExternal) {
      // The trigger port stays closed until the operator chooses it again;
      // the format is applied without its page (the job's aperture follows).
      c.camera.words_112[kCameraWord180] = static_cast<std::uint32_t>(-1);
      setup::cameradata_work() = c.camera;
      (void)setup::apply_camera_format(false);
      if (camera >= 0) (void)link::tio_set_camera_axis(&c.camera_axis, camera, 1);
    }
  });
}

// The output triggers' table entries 0..10, each from its settings record
// (put through the engine API's trigger table, which the download sends),
// and sent now so that a controller holds them before the first run.
void download_trigger_table() {
  auto& records = storage::settings_state().config.triggers.records;
  for (int n = 0; n < static_cast<int>(Trigdata::kCount); ++n) {
    const TrigRecord rec = records[static_cast<std::size_t>(n)];
    (void)link::tio_set_trigger_data(&rec, n);
    (void)link::ctl_send_trigger_settings(n);
  }
}

// The job flags as start-up left them, applied with Cartesian control
// forced; the fairings and virtual fairings of the settings per axis (mode
// 2), the curve flag again, the exponentials; the last status cleared.
void send_fairings_and_exponentials() {
  link::job_flags_take_applied();
  (void)link::tio_set_cartesian_control(1, 0);
  constexpr int kPerAxis = 2;
  (void)link::tio_set_fairings(kPerAxis);
  (void)link::tio_set_virtual_fairings(kPerAxis);
  constexpr int kFlag13 = 13;
  (void)link::tio_set_flag(kFlag13, storage::settings_state().config.jobflags.flags[kFlag13]);
  (void)link::tio_set_exponentials();
  (void)link::tio_true();
  // The box half: the current user's keys and sticks again.
  (void)app::download_hhb_for_startup();
}

// The start-up's fields of the move record, then the record itself.
void send_move_settings(const shell::MoveStartSettings& m) {
  namespace mrec = engine::mrec;
  Movedata& rec = engine::job_state().record;
  rec.set_i32(mrec::kLargeJoysticks, m.large_joysticks ? 1 : 0);
  rec.set_i32(mrec::kPostCheck, m.post_check ? 1 : 0);
  rec.set_i32(mrec::kMiniLcd, m.mini_lcd ? 1 : 0);
  rec.set_i32(mrec::kAutoShortGoto, m.auto_short_goto ? 1 : 0);
  rec.set_i32(mrec::kCraneTracking, m.crane_tracking);
  rec.set_i32(mrec::kRtOutputAxes, m.rt_output_axes);
  rec.set_i32(mrec::kRtInputAxes, m.rt_input_axes);
  rec.set_i32(mrec::kMimicGranularity, m.mimic_granularity);
  (void)shell::controller().send_move_data(rec);
}

// Serial device functions 0..13 of serial.dbf.
constexpr std::array<const char*, 14> kSerialFunctions{
    "VTR1", "VTR2", "Frame Out", "Timecode", "Data Output", "Data Input", "IPad",
    "Tracker", "4D Tracker", "Kesp", "Tarvux", "Arri", "SpaceMouse", "Debug"};
enum SerialFunction : int { kVtr1 = 0, kVtr2, kFrameOut, kTimecode, kDataOut, kDataIn, kIpad, kSpaceMouse = 12, kDebug };
constexpr int kFrameOutModes = 8;

std::string serial_port_name(const Serialdata& r) {
  char name[24];
  // With the Transputers hardware ports 1 and 2 are the boards' own.
  if (storage::main_settings().Hardware == 1 && (r.port == 1 || r.port == 2)) {
    std::snprintf(name, sizeof name, "Tram %d", r.port);
  } else {
    std::snprintf(name, sizeof name, "Com%d", r.port);
  }
  return name;
}

// Whether the feature a device function serves is configured; the devices
// this build has no module for are never started.
bool serial_feature_on(int function) {
  const storage::MainSettings& s = storage::main_settings();
  switch (function) {
    case kVtr1: return s.VTRs > 0;
    case kVtr2: return s.VTRs > 1;
    case kFrameOut: return s.FrameOut != 0;
    case kTimecode: return s.TCReader != 0;
    case kDataOut: return s.DataOutput != 0;
    case kDataIn: return s.DataInput != 0;
    case kIpad: return s.IpadInterface;
    case kSpaceMouse: return s.SpaceMouse != 0;
    default: return false;  // Tracker, 4D Tracker, Kesp, Tarvux, Arri, Debug
  }
}

void start_serial_device(int function, Serialdata& r) {
  const std::string port = serial_port_name(r);
  const int status = link::ctl_set_serial_device(function, &r);
  if (status == 0) {
    log_info("Started serial device %s on %s\n", kSerialFunctions[static_cast<std::size_t>(function)], port.c_str());
  } else {
    log_info("Failed to start serial device %s on %s code %d\n", kSerialFunctions[static_cast<std::size_t>(function)],
             port.c_str(), status);
  }
}

// The serial and network devices of serial.dbf: each whose feature is
// configured is started in the controller; the others are switched off.
void download_serial_devices() {
  auto& records = storage::settings_state().serial;
  if (storage::main_settings().DebugPort) {
    Serialdata debug = records[kDebug];
    debug.port = 0;
    debug.mode = 1;
    start_serial_device(kDebug, debug);
  }
  for (int f = 0; f < static_cast<int>(kSerialFunctions.size()); ++f) {
    if (!storage::read_serial_dbf(f)) continue;
    Serialdata& r = records[static_cast<std::size_t>(f)];
    if (!serial_feature_on(f)) r.mode = 0;
    if (f == kFrameOut) r.mode = std::clamp(r.mode, 0, kFrameOutModes - 1);
    if (r.mode != 0) start_serial_device(f, r);
  }
}

}  // namespace

void install_hardware_downloads() {
  shell::HardwareServices& hw = shell::hardware_services();
  hw.download_lens = download_lens;
  hw.download_cameras = download_cameras;
  hw.download_trigger_table = download_trigger_table;
  hw.send_fairings_and_exponentials = send_fairings_and_exponentials;
  hw.send_move_settings = send_move_settings;
  hw.download_serial_devices = download_serial_devices;
  // After a hot boot the axes the controller holds engaged are the engaged ones.
  hw.set_axis_engaged = [](int axis, bool engaged) {
    if (axis >= 0 && axis < link::kRunStateAxes) {
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(axis)] = engaged;
    }
  };
}

}  // namespace tavix
