/*
 * Connects the setup pages to the rest of the operator program by filling callback slots of the
 * shell, the run monitor, the run bar and the trigger pages. Control runs both ways through shared
 * state: a trigger page's Save or Apply first copies its edited values to where the trigger
 * actions read them and then calls the action, while the hooks let an action update the open pages
 * and the main menu. The lambdas look up windows and settings when they are called, so nothing is
 * fixed at installation.
 */
#include "operator/tavix/device_wiring.h"

#include "operator/editing/run_bar_actions.h"
#include "operator/link/run_monitor.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/devices/comms_diagnostics.h"
#include "operator/setup/devices/serial_devices.h"
#include "operator/setup/devices/serial_devices_page.h"
#include "operator/setup/camera/digicam_page.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/setup/devices/vtr_setup.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::app {

void install_device_setup() {
  shell::HardwareServices& hw = shell::hardware_services();
  hw.download_serial_devices = [] { setup::download_serial_devices(); };
  hw.download_vtr_setup = [] { (void)setup::download_vtr_setup(); };
  shell::poll_services().board_stats_step = [] { setup::comms_diagnostics_poll(); };
  hw.download_input_triggers = [] { setup::download_input_triggers(nullptr); };
  shell::timer_services().input_triggers_check_tick = [] { setup::refresh_input_triggers(); };
  setup::trigger_page_hooks().needmove = [] { return engine::move_state().recalc.needmove != 0; };
  // What the trigger actions change on the open pages.
  setup::trigger_page_hooks().show_input_state = [](int input, bool closed) { setup::show_input_state(input, closed); };
  setup::trigger_page_hooks().show_preroll = [](bool needmove) { setup::show_preroll(needmove); };
  // An applied output trigger's name on the main menu's item.
  setup::trigger_page_hooks().rename_trigger_item = [](int command, const std::string& text) {
    // Looked up on each call. With no main window, no menu bar or no such item in it, the rename
    // is skipped without a message.
    shell::CMainWindow* main = shell::main_window();
    if (main != nullptr && main->menu_bar() != nullptr && main->menu_bar()->has(command)) {
      main->menu_bar()->set_item_text(command, text);
    }
  };
  setup::trigger_page_hooks().repaint_output_page = [] {
    // Shows the record the actions hold, under that record's own number, not the page's
    // trigger_work().
    const TrigRecord& w = setup::trigger_action_state().working;
    setup::show_output_trigger_record(w, w.number);
  };
  link::monitor_services().shift_triggers = [](float frames) { setup::shift_trigger_frames(frames); };

  // The trigger pages' Save and Apply: the page's working record becomes the
  // actions' one, which stores it in config.dbf or sends it.
  setup::TriggerPageActions& pages = setup::trigger_page_actions();
  // The number is set after the copy, which would otherwise overwrite it. With n = 3 the working
  // record is number 3, whatever number the page's record carried.
  const auto take_output = [](int n) {
    TrigRecord& w = setup::trigger_action_state().working;
    w = setup::trigger_work();
    w.number = n;
  };
  // take_output is captured by copy because this lambda outlives the installing function's locals.
  pages.save_output = [take_output](int n) {
    take_output(n);
    setup::save_output_trigger();
  };
  pages.apply_output = [take_output](int n) {
    take_output(n);
    setup::toggle_output_trigger();
  };
  pages.save_inputs = [] {
    storage::settings_state().config.inputs = setup::input_work();
    setup::save_input_triggers();
  };
  pages.apply_inputs = [] {
    // During a run the download refuses (its message box) and the page stays.
    const bool running = widgets::widget_state().run_active != 0;
    // Skipped during a run, so the stored inputs keep their values; the download is still called,
    // since it shows the refusal.
    if (!running) storage::settings_state().config.inputs = setup::input_work();
    setup::download_input_triggers(nullptr);
    // True only with no run active and Ombel off. With Ombel on the page gets false, although its
    // inputs were copied and the download was called.
    return !running && !storage::main_settings().Ombel;
  };
}

void install_device_menu(shell::MenuServices& services) {
  services.pages[921] = [] { setup::show_vtr_setup(921); };
  services.pages[922] = [] { setup::show_vtr_setup(922); };
  services.pages[950] = [] { setup::show_external_devices_setup(); };
  services.pages[477] = [] { setup::show_comms_diagnostics(); };
  services.pages[954] = [] { setup::show_digicam_settings(); };
  // The shooting panel's VTR toggle opens the VTR page on a right click.
  editing::run_bar_actions().open_setup_page = [](int page) {
    // Requests for other pages, or with VTRs at 0, do nothing.
    if (page == editing::kPageVtr && storage::main_settings().VTRs != 0) setup::show_vtr_setup(921);
  };
}

}  // namespace tavix::app
