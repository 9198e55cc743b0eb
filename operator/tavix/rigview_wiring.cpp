/*
 * Connects the rig view to the rest of the operator program by filling tables of callbacks that
 * other modules look up when they need the view. Control comes in through the shell, graph, timer,
 * run control and set-up services and passes to free functions in rigview; the view's own code
 * calls out through its seams in the same way. Two shell callbacks are wrapped, so windows other
 * than the rig's still reach the handler installed before. Run status travels separately, through
 * a watch that is held from install until uninstall.
 */
#include "operator/tavix/rigview_wiring.h"

#include "common/log.h"
#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/run_bar.h"
#include "operator/link/run_display.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/model_import.h"
#include "operator/rigview/rig_capture.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_draw.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_playback.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_dialogs.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/runcontrol/move_check.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/shutdown.h"

namespace tavix::app {

namespace {
// Handle of the run display watch, kept so that uninstall can give it back; it is 0 before install
// and again after uninstall.
int g_status_watch = 0;
}  // namespace

// Call this once the shell's own graph callbacks are in place: the wrappers below capture what
// they find, and a later plain assignment to the same slot would drop the rig window's branch.
void install_rig_view() {
  // The resets come before the assignments, because a reset afterwards would wipe the callbacks
  // just set.
  rigview::reset_rig_view_seams();
  // The shell's own choices, the scene, the rig's part sets, the rig's
  // drawing and the playback, the scene cubes, the settings dialogs, model
  // import and the movie capture.
  rigview::reset_playback_link();
  rigview::RigViewSeams& v = rigview::rig_view_seams();
  v.draw_rig_scene = [](int width, int height) { rigview::draw_rig_scene(width, height); };
  v.build_part_sets = [] { rigview::build_rig_part_sets(); };
  v.draw_rig = [] { rigview::draw_rig(); };
  v.view_tick = [] { rigview::rig_view_on_timer(rigview::kRigViewTimer); };
  v.goto_waypoint = [](int which) { rigview::rig_view_goto_waypoint(which); };
  v.browse = [](int code) { rigview::rig_view_browse(code); };
  // The sign becomes a flag: direction -1 calls run_rig(1), while 0 and 1 both call run_rig(0).
  v.run_rig = [](int direction) { rigview::run_rig(direction < 0 ? 1 : 0); };
  v.slider_moved = [](float frame, int) { rigview::rig_view_slider_moved(frame); };
  // Redraws only when the update reports true, so a call that changes nothing costs no drawing.
  v.update_positions = [] {
    if (rigview::update_rig_view_positions()) rigview::rig_view_redraw();
  };
  v.select_view_type = [](int view_type) { (void)rigview::select_view_type(view_type); };
  v.show_draw_rig_settings = [] { rigview::show_draw_rig_settings(); };
  v.show_scene_objects = [] { rigview::show_scene_objects_settings(); };
  v.ground_glass_fields = [](int format) { rigview::refresh_ground_glass_fields(format); };
  // Only cubes 0 to 2 are drawn; another index is ignored before it can reach the array.
  v.draw_scene_cube = [](int cube, int base_name) {
    if (cube >= 0 && cube < 3) rigview::scene_cubes()[static_cast<std::size_t>(cube)].DrawNamed(base_name);
  };
  // The mouse in device pixels, as the pick took the press point.
  v.drag_scene_cubes = [](int x, int y) {
    rigview::CDrawRig& w = rigview::rig_view_window();
    // Before the window is created the ratio is taken as 1. The casts cut the fraction off: at a
    // ratio of 1.5, x = 101 gives 151.5 and is passed on as 151.
    const double r = w.created() ? w.device_pixel_ratio() : 1.0;
    return rigview::drag_scene_cubes(static_cast<int>(x * r), static_cast<int>(y * r));
  };
  v.end_cube_drags = [] { (void)rigview::commit_cube_drags(); };
  v.show_model_import = [] { rigview::show_model_import_settings(); };
  v.start_avi_capture = [] { rigview::show_avi_settings(); };
  v.draw_imported_models = [] { rigview::draw_imported_models(); };
  // This slot lies outside the seams, so resetting them does not clear it and uninstall sets it to
  // null itself.
  rigview::import_scene_action() = [] { rigview::import_fbx_scene(nullptr, 0); };
  v.run_goto = [] {
    if (!editing::press_run_bar_button("GOTO")) log_level(5, "The run bar has no \"GOTO\" button\n");
  };

  shell::GraphWindowState& gw = shell::graph_window_state();
  // A copy, taken before the slot is overwritten; reading the slot from inside the new callback
  // would make it call itself.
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
  // Here the window is known only by its title, so the text must match "Rig Window" exactly or the
  // earlier handler gets the call.
  c.relayout_graph = [relayout](shell::CTavixWnd& window, int width, int height) {
    if (window.title() == "Rig Window") {
      rigview::build_rig_graphics_window(window, width, height, true);
      return;
    }
    if (relayout) relayout(window, width, height);
  };

  graphs::GraphServices& g = graphs::graph_services();
  g.enter_rig_view = [](bool prepared, bool tracking) {
    // Both flags are set before the display is entered, so each entry by this route starts with
    // waypoints and path on, even if they had been turned off.
    rigview::rig_view_show_waypoints() = 1;
    rigview::rig_view_show_path() = 1;
    return rigview::rig_view_enter_display(prepared, tracking);
  };
  g.rig_view_restart_timer = [] { rigview::rig_view_restart_timer(); };
  g.rig_view_stop_timer = [] { rigview::rig_view_stop_timer(); };

  shell::timer_services().rig_window_tick = [] { rigview::refresh_rig_jog_window(); };
  // Only this one hook is set, since install_run_commands fills others in the same structure;
  // uninstall_run_commands replaces the whole structure and so removes this one too.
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
    // These keep their values between calls. A notice is dropped only if both status and text are
    // unchanged, so a new text under the same status still reaches the panel.
    static int last = -2;
    static std::string last_text;
    if (d.status == last && d.status_text == last_text) return;
    last = d.status;
    last_text = d.status_text;
    rigview::rig_view_show_status(d.status, d.status_text);
  });
}

void uninstall_rig_view() {
  // The watch ends first, since its callback writes to the panel that is reset next.
  link::unwatch_run_display(g_status_watch);
  g_status_watch = 0;
  rigview::reset_rig_view_panel();
  rigview::reset_rig_view_seams();
  rigview::import_scene_action() = nullptr;
  rigview::playback_link() = rigview::PlaybackLink{};
  // Replaces the whole lens set-up table, not just the axis limits callback that install filled
  // in.
  setup::lens_setup_services() = setup::LensSetupServices{};
}

}  // namespace tavix::app
