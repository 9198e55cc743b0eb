/*
 * Plugs the axis setup pages into the shell's service tables, so that the shell reaches them
 * through stored callables. Start-up, shutdown and timer hooks are set by one function and the
 * menu pages by the other; the page code itself runs when the shell calls a hook.
 */
#include "operator/tavix/axis_tools_wiring.h"

#include "operator/setup/axis/fairing_pages.h"
#include "operator/setup/axis/lookup_table_page.h"
#include "operator/setup/axis/mimic_calculators.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/shutdown.h"

namespace tavix::app {

void install_axis_tools() {
  shell::axis_table_services().create_fairing_widgets = [](int soft_axes) { setup::create_fairing_widgets(soft_axes); };
  // Other pages free their rows at the same step: each adds itself.
  shell::ShutdownServices& shutdown = shell::shutdown_services();
  // The capture copies the hook set so far before the assignment replaces it, so the earlier
  // pages' rows are freed first. Each further install would add another fairing free to the chain.
  shutdown.free_page_widgets = [others = shutdown.free_page_widgets] {
    if (others) others();
    setup::free_fairing_widgets();
  };
  shell::TimerServices& timers = shell::timer_services();
  timers.refresh_auto_mimic_calculator = [] { setup::refresh_auto_mimic_calculator(); };
  timers.refresh_lookup_position = [] { setup::refresh_lookup_position(); };
}

void install_axis_tools_menu(shell::MenuServices& services) {
  services.pages[500] = [] { setup::show_fairings_setup(1); };
  services.pages[501] = [] { setup::show_fairings_setup(0); };
  services.pages[600] = [] { setup::show_cartesian_fairings_setup(1); };
  services.pages[601] = [] { setup::show_cartesian_fairings_setup(0); };
  services.pages[700] = [] { setup::show_exponentials_setup(); };
}

}  // namespace tavix::app
