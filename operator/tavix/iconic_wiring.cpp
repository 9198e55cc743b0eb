/*
 * Connects the icon-grid window to the main window, the axis names, the line display, the idle
 * wait and shutdown by filling shared service tables with callbacks. Installing only registers
 * these; the window itself is opened later, when the layout calls the area builder. Uninstalling
 * closes the window first and then resets both iconic service tables.
 */
#include "operator/tavix/iconic_wiring.h"

#include "operator/editing/line_display.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/shutdown.h"
#include "operator/storage/config_keys.h"
#include "operator/tools/iconic/iconic_heads.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_scale.h"
#include "operator/tools/iconic/iconic_tiles.h"
#include "operator/tools/iconic/iconic_title.h"
#include "operator/tools/iconic/iconic_transport.h"
#include "operator/tools/iconic/iconic_waypoints.h"
#include "operator/tools/iconic/iconic_window.h"
#include "operator/tools/timelapse/wait_for_idle.h"

namespace tavix::app {

namespace {

// Only the last character is normalised: "C:\icons\" becomes "C:\icons/", and "C:/icons" gains a
// slash. An empty setting stays empty, as adding a slash would turn it into the root folder.
std::string iconic_folder() {
  std::string f = storage::main_settings().IconicDir;
  if (!f.empty() && f.back() == '\\') f.back() = '/';
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

}  // namespace

void install_iconic(shell::MainWindowServices& services) {
  iconic::IconicServices& sv = iconic::iconic_services();
  iconic::install_iconic_tiles();
  iconic::install_iconic_transport();
  iconic::install_iconic_heads();
  iconic::install_iconic_scale();
  iconic::install_iconic_title();
  iconic::install_iconic_waypoints();
  sv.axis_names = [] {
    std::vector<std::string> names;
    for (int a = 0; a < runcontrol::soft_axes(); ++a) names.push_back(runcontrol::axis_name(a));
    return names;
  };
  services.build_area[static_cast<std::size_t>(shell::MainArea::Iconic)] = [](shell::CTavixWnd& area, int width,
                                                                              int height, bool create) {
    const bool made = iconic::iconic_window() != nullptr;
    // The last argument is true only when the layout is not creating and a window already exists,
    // so a resize that arrives before any window still counts as a first opening.
    iconic::iconic_open_window(area, width, height, !create && made);
    // The folder is set only by the call that brings the window into being, so later layout passes
    // leave the jobs' folder alone.
    if (!made && iconic::iconic_window() != nullptr) iconic::iconic_window()->jobs().set_folder(iconic_folder());
  };
  services.iconic_refresh_for_move = [] { iconic::iconic_refresh_for_move(); };
  sv.display_lines = [](int mode) { editing::display_lines(mode); };
  // A job read or stored waits for the rig at rest as the time-lapse's stop does.
  sv.wait_for_idle = [] { return tools::wait_for_idle(); };
  shell::ShutdownServices& shutdown = shell::shutdown_services();
  shutdown.iconic_save_settings = [] { iconic::iconic_save_settings(); };
  shutdown.iconic_close_window = [] { iconic::iconic_close_window(); };
}

void uninstall_iconic() {
  iconic::iconic_close_window();
  iconic::reset_iconic_services();
  iconic::reset_iconic_window_services();
}

}  // namespace tavix::app
