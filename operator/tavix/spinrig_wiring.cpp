#include "operator/tavix/spinrig_wiring.h"

#include <string>

#include "operator/link/run_state_vars.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/tools/spinrig_window/spinrig_display.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

constexpr int kSpinRigDisplay = 13;

std::string home() {
  std::string h = storage::home_folder();
  if (!h.empty() && h.back() != '/') h += '/';
  return h;
}

// OPEN asks for a file that exists; SAVE may name a new one and asks before
// an existing one is replaced.
std::string choose_file(bool save, const std::string& title) {
  ui::FileDialogOptions o;
  o.save = save;
  o.must_exist = !save;
  o.overwrite_prompt = save;
  o.title = title;
  o.folder = home();
  o.initial_name = "*.xml";
  o.filters = ui::file_filters("XML Files (*.xml)|*.xml||");
  o.default_suffix = "xml";
  const auto answer = ui::file_dialog(nullptr, o);
  return answer ? answer->path : std::string{};
}

}  // namespace

void install_spin_rig_display(shell::MainWindowServices& services) {
  tools::SpinRigDisplayServices& s = tools::spinrig_display_services();
  s.choose_file = choose_file;
  s.home_folder = home;
  s.shoot_running = [] { return link::job_status() == 1; };
  s.set_camera_speed = [](float fps) {
    link::set_job_f32(link::jobf::kCameraSpeed, fps);
    link::set_job_f32(link::jobf::kMoveSpeed, fps);
  };
  services.build_area[static_cast<std::size_t>(shell::MainArea::SpinRig)] = [](shell::CTavixWnd& area, int width,
                                                                                 int height, bool create) {
    const bool first = tools::spinrig_display_parts().spin_view == nullptr;
    tools::build_spin_rig_display(area, width, height, !create);
    // "SpinRig: 2": the default setup once, at the end of the first build.
    if (first && storage::main_settings().SpinRig == 2) tools::spinrig_load_default_setup();
  };
  // Each poll redraws the spin and lift views while the display is shown.
  shell::poll_services().spin_rig_step = [] {
    const shell::CMainWindow* m = shell::main_window();
    if (m != nullptr && m->display_kind() == kSpinRigDisplay) tools::spinrig_update_views();
  };
}

void uninstall_spin_rig_display() {
  shell::poll_services().spin_rig_step = nullptr;
  tools::destroy_spin_rig_display();
  tools::reset_spinrig_display_services();
}

}  // namespace tavix::app
