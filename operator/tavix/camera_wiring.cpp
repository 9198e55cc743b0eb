/*
 * Joins the camera setup pages to the rest of the program by filling in callbacks that other parts
 * own: the lens set-up, the start-up axis loader, the text import, the timers and the camera
 * pages' own environment. Installing reads and sends nothing; the work happens when an owner calls
 * its callback. The callbacks that set the camera axis lines share the camera axis record in the
 * settings state.
 */
#include "operator/tavix/camera_wiring.h"

#include <cstddef>
#include <cstdint>

#include "common/log.h"
#include "operator/editing/run_bar.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/lens_records.h"
#include "operator/link/link_state.h"
#include "operator/link/run_job.h"
#include "operator/setup/camera/camera_axis_page.h"
#include "operator/setup/camera/camera_axis_record.h"
#include "operator/setup/camera/camera_format_page.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/camera/external_camera_page.h"
#include "operator/shell/axis_loader.h"
#include "operator/shell/main_timers.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"

namespace tavix::app {

namespace {
constexpr std::size_t kNwdExternalCameraPage = 856;
}  // namespace

void install_camera_setup() {
  link::lens_setup_state().env.make_axis_record = [](const Camaxdat& camera, Axisdata& axis) {
    return setup::make_camera_axis_record(camera, axis);
  };
  shell::AxisLoaderServices& loader = shell::axis_loader_services();
  // Only a result of exactly 1 counts as read; any other value reaches the loader as false.
  loader.read_camera_axis_settings = [] {
    return storage::config_dbf_io(storage::kSectionCameraAxis, storage::kConfigRead) == 1;
  };
  // The loader passes the camera axis number in, while the text import's callback below asks the
  // setup page for it at the moment it runs.
  loader.set_camera_axis_lines = [](int camera) {
    (void)link::tio_set_camera_axis(&storage::settings_state().config.camera_axis, camera, 1);
  };
  storage::text_config_services().apply_camera_axis = [] {
    (void)link::tio_set_camera_axis(&storage::settings_state().config.camera_axis, setup::camera_axis_number(), 1);
  };
  shell::TimerServices& timers = shell::timer_services();
  timers.show_sync_status = [] { setup::show_sync_status(); };
  timers.refresh_camera_speed_calculator = [] { setup::refresh_camera_speed_calculator(); };
  setup::CameraSetupEnv& env = setup::camera_setup_env();
  env.set_exposure_shutter_angle = [](float degrees) { editing::run_bar_state().settings.shutter_angle = degrees; };
  env.camera_fps = [] { return link::job_camera_speed(); };
  env.nwd_external_camera_page = nwd_external_camera_page;
}

// The block in the link state takes the new byte before the send, so a failed send is logged but
// the byte stays changed.
void nwd_external_camera_page(int open) {
  auto& block = link::link_state().nwd_dat;
  // Any non-zero value is stored as 1, so an argument of 5 still writes 1.
  block[kNwdExternalCameraPage] = static_cast<std::uint8_t>(open != 0 ? 1 : 0);
  const auto status = link::ctl_nwd_config(1, block.data());
  if (status != 0) log_error("The network-direct configuration was not sent, status %d\n", status);
}

// 412 and 10103 open the same page, as do 413 and 10104, so a change to one of a pair belongs in
// both.
void install_camera_menu(shell::MenuServices& services) {
  services.pages[412] = [] { setup::show_camera_axis_setup(); };
  services.pages[413] = [] { setup::show_external_camera_setup(); };
  services.pages[414] = [] { setup::show_camera_format_setup(); };
  services.pages[10103] = [] { setup::show_camera_axis_setup(); };
  services.pages[10104] = [] { setup::show_external_camera_setup(); };
}

}  // namespace tavix::app
