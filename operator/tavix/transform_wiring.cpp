/*
 * Connects the whole-move operations of runcontrol to the editor, the side menu, the selection
 * lists and the main command map. The install function fills hook structures shared across the
 * program and adds the command handlers; the uninstall function takes both away again. Control
 * then runs both ways: a menu command or side menu button calls into runcontrol, and runcontrol
 * calls back through the hooks to refresh the editor, mark the job modified or open a selection
 * list. The offset and redistribution work has two stages, as one callback opens a list and a
 * second acts on what was picked there.
 */
#include "operator/tavix/transform_wiring.h"

#include "common/seam.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/editing/side_menu.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/runcontrol/key_frames.h"
#include "operator/runcontrol/live_offsets.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/setup/common/selection_lists.h"
#include "operator/shell/command_map.h"
#include "operator/shell/messages.h"
#include "operator/tavix/main_commands.h"

namespace tavix::app {

namespace {

// Move Effects.
constexpr int kGotoToMove = 2951, kFlipPanArm = 2952, kFlipCamera = 2953, kReplicate = 2954, kRepeat = 2955,
              kRedistribute = 2956, kFlipMove = 2957, kAddFairings = 2962, kExtendMove = 2965;
// Key frames (all but Clear Disabled Keys with the Developer setting only).
constexpr int kDropKeys = 2958, kPlaceKeys = 2959, kRegenerateTargets = 2960, kClearDisabledKeys = 2963,
              kEulerFilter = 2964;
constexpr int kSolveTrack = 2961;
// Run from here through the command map, but neither added nor removed by this code.
constexpr int kSaveJob = 1501;
// The editor's axis menu: "Move Axis to Position".
constexpr int kMoveAxisToPosition = 10010;

}  // namespace

void install_transforms() {
  // Bound by reference, so each assignment below lands in the shared hooks at once; a copy would
  // be lost on return.
  runcontrol::TransformHooks& h = runcontrol::transform_hooks();
  h.copy_waypoint_values = [](int from, int to) { return editing::copy_waypoint_values(from, to); };
  h.refresh_editor = [] { editing::refresh_from_move(); };
  // The flag is cleared first, so the side menu refresh already sees tracking as 0.
  h.tracking_off = [] {
    editing::side_menu_states().tracking = 0;
    editing::refresh_side_menu_from_job();
  };
  h.delete_job_with_axes = [] { return delete_job(true); };
  h.add_first_line = [] { editing::add_first_line(); };
  // Looked up in the command map at the time of the call, so it runs whatever handler then holds
  // the save command.
  h.store_job = [] { (void)shell::main_commands().run(kSaveJob); };
  h.set_job_modified = [] { jobs::set_job_modified(); };
  editing::SideMenuServices& side = editing::side_menu_services();
  side.show_scale_dialog = [] { runcontrol::show_scale_dialog(); };
  side.show_stretch_dialog = [] { runcontrol::show_stretch_dialog(); };
  // The rescale offered after a run error gives the factor of the move's length.
  runcontrol::run_error_state().hooks.scale_move = [](float factor) {
    // scale_move is given a length, not a factor: a factor of 1.5 on a move of length 200 passes
    // 300.
    return static_cast<int>(runcontrol::scale_move(factor * jobs::job_state().job.f32(jobs::jobf::kMoveLength)));
  };
  // Redistribution of one axis's points, and "Make This" / "Make This 3D",
  // through the selection lists.
  h.show_axis_selection = [](int purpose) { setup::show_axis_selection(purpose, 1); };
  setup::SelectionActions& select = setup::selection_actions();
  select.redistribute = [](int axis) {
    // The undo snapshot has to come before the engine call, which changes the points.
    jobs::save_undo(runcontrol::kUndoRedistribute);
    const int status = link::tio_redistribute_tt_points(axis);
    if (status != 0) {
      shell::error_box("Redistribute the move did not work \n %s \n", link::engine_error_text(status).c_str());
    } else {
      // Reached only on status 0, so a refused redistribution does not mark the job as modified.
      jobs::set_job_modified();
    }
    // The editor is reloaded from the move on success and failure alike, and the caller still gets
    // the engine's status.
    editing::refresh_from_move();
    return status;
  };
  side.offset_axes_command = [] {
    if (!runcontrol::offsets_can_start()) return;
    setup::show_axis_selection(setup::kSelectMakeThis, 1);
    // The learning prompt needs both conditions: mimic switched on and at least one axis learning.
    // With mimic at 0 the axes are not even asked.
    const bool learning = editing::side_menu_states().mimic != 0 && runcontrol::some_axis_learning();
    shell::inform_box("%s", runcontrol::axis_offset_prompt(learning));
  };
  side.offset_carts_command = [] {
    if (!runcontrol::offsets_can_start()) return;
    // Same sequence as for the axes, but with the cart list; applying waits for make_this_3d.
    setup::show_cart_selection(setup::kSelectMakeThis3D);
    const bool learning = editing::side_menu_states().mimic != 0 && runcontrol::some_cart_learning();
    shell::inform_box("%s", runcontrol::cart_offset_prompt(learning));
  };
  select.make_this = [] {
    (void)runcontrol::apply_axis_offsets(setup::axis_selected());
    // Closed after the offsets are applied, because the selection is read from the list first. The
    // list closes whatever the result was.
    setup::close_axis_selection();
  };
  select.make_this_3d = [] {
    (void)runcontrol::apply_cart_offsets(setup::cart_selected());
    setup::close_cart_selection();
  };

  // Every handler ignores the id it is passed, since each id has its own.
  shell::CommandMap& map = shell::main_commands();
  map.add(kGotoToMove, [](int) { runcontrol::confirm_goto_to_move(); });
  map.add(kFlipPanArm, [](int) {
    // The flip is handed to the confirm box as its action, not called here.
    shell::confirm_box([] { (void)runcontrol::flip_pan_arm(); },
                       "Adjust move to place pan arm on other side?\n (Please ensure you have saved the move first)");
  });
  map.add(kFlipCamera, [](int) {
    shell::confirm_box([] { shell::inform_box("Not done yet!"); },
                       "Adjust move to point camera in the other direction?");
  });
  map.add(kReplicate, [](int) { runcontrol::show_replicate_dialog(); });
  map.add(kRepeat, [](int) { runcontrol::show_repeat_move_dialog(); });
  map.add(kRedistribute, [](int) { runcontrol::choose_redistribution(); });
  map.add(kFlipMove, [](int) { runcontrol::confirm_flip_move(); });
  map.add(kAddFairings, [](int) { runcontrol::confirm_add_fairings(); });
  map.add(kExtendMove, [](int) { runcontrol::show_extend_dialog(); });
  map.add(kDropKeys, [](int) { runcontrol::confirm_drop_keys(); });
  map.add(kPlaceKeys, [](int) { runcontrol::show_place_keys_dialog(); });
  map.add(kRegenerateTargets, [](int) { runcontrol::confirm_regenerate_targets(); });
  map.add(kClearDisabledKeys, [](int) { (void)runcontrol::delete_disabled_waypoints(); });
  map.add(kEulerFilter, [](int) { runcontrol::euler_filter(); });
  map.add(kSolveTrack, [](int) { runcontrol::show_solve_track_dialog(); });
  map.add(kMoveAxisToPosition, [](int) {
    // Live control is stopped before the dialog opens. The axis is read when the command runs, so
    // it is the one the context menu last recorded.
    seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control");
    runcontrol::show_goto_axis_dialog(editing::context_axis().axis);
  });
}

void uninstall_transforms() {
  shell::CommandMap& map = shell::main_commands();
  // This list must match the ids added at install; a command added there and left out here would
  // keep its handler after uninstall.
  for (int id : {kGotoToMove, kFlipPanArm, kFlipCamera, kReplicate, kRepeat, kRedistribute, kFlipMove, kAddFairings,
                 kExtendMove, kDropKeys, kPlaceKeys, kRegenerateTargets, kClearDisabledKeys, kEulerFilter,
                 kMoveAxisToPosition, kSolveTrack}) {
    map.remove(id);
  }
  editing::SideMenuServices& side = editing::side_menu_services();
  side.show_scale_dialog = nullptr;
  side.show_stretch_dialog = nullptr;
  side.offset_axes_command = nullptr;
  side.offset_carts_command = nullptr;
  setup::SelectionActions& select = setup::selection_actions();
  // Only the three actions set at install are cleared; other members of the shared structure are
  // left alone.
  select.redistribute = nullptr;
  select.make_this = nullptr;
  select.make_this_3d = nullptr;
  runcontrol::run_error_state().hooks.scale_move = nullptr;
  runcontrol::reset_transform_hooks();
  runcontrol::reset_transform_state();
  runcontrol::reset_key_frame_state();
}

}  // namespace tavix::app
