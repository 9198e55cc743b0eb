#include "operator/tavix/rigview_wiring.h"

#include "common/log.h"
#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/run_bar.h"
#include "operator/link/run_display.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/runcontrol/move_check.h"
#include "operator/setup/kinematics.h"
#include "operator/setup/lens_setup_page.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/shutdown.h"

namespace tavix::app {

namespace {
int g_status_watch = 0;
}  // namespace

void install_rig_view() {
  rigview::reset_rig_view_seams();
  // The shell's own choices, the scene and the rig's part sets; the
  // playback, the scene cubes and the settings dialogs, import and capture
  // stay empty until they are built.
  rigview::RigViewSeams& v = rigview::rig_view_seams();
  v.draw_rig_scene = [](int width, int height) { rigview::draw_rig_scene(width, height); };
  v.build_part_sets = [] { rigview::build_rig_part_sets(); };
  v.select_view_type = [](int view_type) { (void)rigview::select_view_type(view_type); };
  v.run_goto = [] {
    if (!editing::press_run_bar_button("GOTO")) log_level(5, "The run bar has no \"GOTO\" button\n");
  };

  shell::GraphWindowState& gw = shell::graph_window_state();
  shell::GraphModuleInit before = gw.init_module;
  gw.init_module = [before](shell::GraphWindow which, shell::CTavixWnd& window, int width, int height, bool relayout) {
    if (which == shell::GraphWindow::RigWindow) {
      rigview::build_rig_graphics_window(window, width, height, relayout);
      return;
    }
    if (before) before(which, window, width, height, relayout);
  };
  shell::ChildWindowServices& c = shell::child_window_services();
  auto relayout = c.relayout_graph;
  c.relayout_graph = [relayout](shell::CTavixWnd& window, int width, int height) {
    if (window.title() == "Rig Window") {
      rigview::build_rig_graphics_window(window, width, height, true);
      return;
    }
    if (relayout) relayout(window, width, height);
  };

  graphs::GraphServices& g = graphs::graph_services();
  g.enter_rig_view = [](bool prepared, bool tracking) { return rigview::rig_view_enter_display(prepared, tracking); };
  g.rig_view_restart_timer = [] { rigview::rig_view_restart_timer(); };
  g.rig_view_stop_timer = [] { rigview::rig_view_stop_timer(); };

  shell::timer_services().rig_window_tick = [] { rigview::refresh_rig_jog_window(); };
  runcontrol::live_control_hooks().clear_rig_view_run = [] { rigview::rig_view_clear_mode(); };
  shell::shutdown_services().rig_view_stop_playback = [] { rigview::rig_view_stop_timer_at_exit(); };
  shell::hhb_services().cycle_rig_view_toggle = [] { rigview::cycle_rig_view_toggle(); };

  setup::KinematicsServices& k = setup::kinematics_state().services;
  k.reset_rig_view = [] { rigview::reset_rig_view_settings(); };
  k.copy_rig_to_view = [](const Rigdata& r) { rigview::copy_rig_to_view(r); };
  k.rig_view_rebuild = [] { rigview::rig_view_rebuild(); };
  setup::lens_setup_services().load_rig_axis_limits = [] { rigview::load_rig_axis_limits(); };
  // The run status shown again in the view's "Rig Status" when it changes.
  g_status_watch = link::watch_run_display([](const link::RunDisplay& d) {
    static int last = -2;
    static std::string last_text;
    if (d.status == last && d.status_text == last_text) return;
    last = d.status;
    last_text = d.status_text;
    rigview::rig_view_show_status(d.status, d.status_text);
  });
}

void uninstall_rig_view() {
  link::unwatch_run_display(g_status_watch);
  g_status_watch = 0;
  rigview::reset_rig_view_panel();
  rigview::reset_rig_view_seams();
  setup::lens_setup_services() = setup::LensSetupServices{};
}

}  // namespace tavix::app
