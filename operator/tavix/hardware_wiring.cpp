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
#include "operator/setup/camera/camera_axis_record.h"
#include "operator/setup/camera/camera_formats.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/misc/misc_setup_page.h"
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
  if (t.current < 0) return;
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

// The stored miscellaneous settings (go-to and box factors, transfer speed,
// browse axis) into the move record and down; then the start-up's fields of
// the move record, and the record itself.
void send_move_settings(const shell::MoveStartSettings& m) {
  namespace mrec = engine::mrec;
  setup::apply_misc_settings();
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

}  // namespace

void install_hardware_downloads() {
  shell::HardwareServices& hw = shell::hardware_services();
  hw.download_lens = download_lens;
  hw.download_cameras = download_cameras;
  hw.download_trigger_table = download_trigger_table;
  hw.send_fairings_and_exponentials = send_fairings_and_exponentials;
  hw.send_move_settings = send_move_settings;
  // After a hot boot the axes the controller holds engaged are the engaged ones.
  hw.set_axis_engaged = [](int axis, bool engaged) {
    if (axis >= 0 && axis < link::kRunStateAxes) {
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(axis)] = engaged;
    }
  };
}

}  // namespace tavix
