/*
 * Connects the job type, film effects, stereo, mimic and trigger pages to the menu and to the rest
 * of the program. A single install function registers the page openers by command number, then
 * fills the hooks through which the pages reach the active rig, the editor, run control and the
 * axis table. The hooks capture nothing and look up the current state at each call, so a rig or
 * axis table changed after installation is still seen. Installation has to come before the first
 * menu command that needs these pages.
 */
#include "operator/tavix/jobtype_wiring.h"

#include "operator/editing/axis_headings.h"
#include "operator/editing/line_display.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/setup/jobtype/jobtype_bracket.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/jobtype/jobtype_mimic.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "operator/setup/jobtype/jobtype_pages.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/shell/main_menu.h"
#include "operator/setup/misc/miscset_saves.h"
#include "operator/setup/devices/overlay_pages.h"
#include "operator/setup/common/selection_lists.h"
#include "operator/setup/camera/stereo_page.h"
#include "operator/storage/config_keys.h"

namespace tavix::app {

namespace {

// These numbers are the keys under which commands are looked up, so they must equal the ids the
// menu sends. The window test also opens the stereo page by the plain number 2903.
constexpr int kCmdJobType = 1700;
constexpr int kCmdFilmEffects = 2901;
constexpr int kCmdStereo = 2903;
constexpr int kCmdAxisMimic = 2110;
constexpr int kCmdCartMimic = 2120;
constexpr int kCmdAxesConvert = 2130;
constexpr int kCmdCartsConvert = 2140;
constexpr int kCmdEditorAxisMimic = 10003;
constexpr int kCmdFocusConvert = 10022;
constexpr int kCmdInputTriggers = 424;
constexpr int kCmdTestOutputs = 431;

// Word n of the rig in force (the kinematics setup's record).
int rig_word(int n) { return setup::rig_active().i32(static_cast<std::size_t>(n)); }

}  // namespace

void install_jobtype_menu(shell::MenuServices& services, shell::CommandMap& map) {
  services.pages[kCmdJobType] = [] { setup::show_jobtype_setup(); };
  services.pages[kCmdFilmEffects] = [] { setup::show_sfx_setup(); };
  services.pages[kCmdStereo] = [] { setup::show_stereo_setup(); };
  services.pages[kCmdAxisMimic] = [] { setup::show_axis_mimic_setup(); };
  services.pages[kCmdCartMimic] = [] { setup::show_cartesian_mimic_setup(); };
  services.pages[kCmdAxesConvert] = [] { setup::show_axis_selection(setup::kSelectMimicConvert, 1); };
  services.pages[kCmdCartsConvert] = [] { setup::show_cart_selection(setup::kSelectCartMimicConvert); };
  services.pages[kCmdInputTriggers] = [] { setup::show_input_triggers_setup(); };
  services.pages[kCmdTestOutputs] = [] { setup::show_trigger_test(); };
  // The range includes its last id, hence the - 1. The offset from the first id is the trigger
  // number: kCmdOutputsFirst + 3 opens trigger 3.
  map.add(shell::kCmdOutputsFirst, shell::kCmdOutputsFirst + setup::kOutputTriggers - 1,
          [](int id) { setup::show_output_triggers_setup(id - shell::kCmdOutputsFirst); });
  map.add(kCmdEditorAxisMimic, [](int) { setup::show_axis_mimic_setup(); });
  // Unlike the entries around it, this command opens no page and copies the distances at once.
  map.add(kCmdFocusConvert, [](int) { setup::copy_target_to_object_distances(); });

  // The two convert commands above only open a selection list; the conversions themselves are
  // these actions.
  setup::SelectionActions& a = setup::selection_actions();
  a.mimic_convert_axes = [] { setup::convert_axes_to_mimic(); };
  a.mimic_convert_carts = [] { setup::convert_carts_to_mimic(); };

  setup::JobtypeEnv& env = setup::jobtype_env();
  env.model_class = [] { return setup::rig_active().model(); };
  env.update_frame_sliders = [] { editing::update_frame_sliders(); };

  link::bracket_table().frame = [](int index) { return setup::bracket_frame(index); };
  setup::stereo_env().rig_type = [] { return rig_word(0); };

  setup::BracketEnv& bracket = setup::bracket_env();
  bracket.shutter_limits = []() -> std::optional<setup::ShutterLimits> {
    const link::AxisTableState& t = link::axis_table_state();
    // A negative shutter_axis means there is no shutter axis and so no limits. The test must come
    // before the cast below, which would turn -1 into a huge index.
    if (t.shutter_axis < 0) return std::nullopt;
    const Axisdata& r = t.table[static_cast<std::size_t>(t.shutter_axis)];
    return setup::ShutterLimits{r.min_limit, r.max_limit};
  };

  setup::MoveConversionEnv& moves = setup::move_conversion_env();
  moves.rig_active = [] { return setup::rig_in_force(setup::rig_active()); };
  moves.prepjob = [](int kind) { return runcontrol::call_prepjob(kind); };
  moves.display_lines = [] { editing::display_lines(editing::kAllLines); };

  // The overlay and timecode pages' Save.
  setup::OverlayHooks& overlay = setup::overlay_hooks();
  // The order matters: saving takes the settings and not the page's working copy, so saving first
  // would store the previous layer.
  overlay.save_overlay = [] {
    // The page's working copy becomes the settings' layer 0, then the file.
    setup::first_layer_to_settings(setup::overlay_state().working);
    (void)setup::save_frame_overlay_settings(storage::frameout_settings());
  };
  overlay.save_timecode = [] { (void)setup::save_timecode_settings(); };

  setup::MimicEnv& mimic = setup::mimic_env();
  mimic.show_axis_headings = [] { editing::show_axis_headings(); };
  mimic.axis_error_box = [](int axis, const std::string& text) { (void)runcontrol::axis_error_box(axis, text); };
}

}  // namespace tavix::app
