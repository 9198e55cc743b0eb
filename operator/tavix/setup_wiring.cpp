/*
 * Connects the setup pages to the main window, its menu and run control by filling in callbacks;
 * apart from the installers it calls, it does no setup work itself. One function supplies what
 * start-up needs, the other maps menu command numbers to pages and fills the hooks through which
 * the pages, run control and editing call one another. A selection command opens an axis list, the
 * list's action calls run control, and run control asks back here which axes are ticked. The ticks
 * in the setup module are the state these share.
 */
#include "operator/tavix/setup_wiring.h"

#include <array>

#include "operator/editing/axis_headings.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/side_menu.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/zeroing.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/axis/cart_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/setup/misc/jobstore_pages.h"
#include "operator/tavix/axis_tools_wiring.h"
#include "operator/tavix/camera_wiring.h"
#include "operator/tavix/jobtype_wiring.h"
#include "operator/tavix/lens_wiring.h"
#include "operator/tavix/device_wiring.h"
#include "operator/tavix/vtr_wiring.h"
#include "operator/tavix/kinematics_wiring.h"
#include "operator/tavix/hhb_wiring.h"
#include "operator/tavix/safety_wiring.h"
#include "operator/tavix/multihead_wiring.h"
#include "operator/setup/common/selection_lists.h"
#include "operator/shell/main_menu.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::app {

namespace {

constexpr int kCmdContextAxisSetup = 10004;
constexpr int kCmdSelectZero = 1199;
constexpr int kCmdSelectHome = 1299;
constexpr int kCmdSelectSendHome = 2505;
constexpr int kMimicDisplayOverAxes = 0;
constexpr int kMimicDisplayOverCarts = 3;

// An axis number outside the list, negative ones included, counts as not ticked, so callers need
// no range check of their own.
bool ticked(int axis) {
  const auto& s = setup::axis_selected();
  return axis >= 0 && static_cast<std::size_t>(axis) < s.size() && s[static_cast<std::size_t>(axis)] != 0;
}

// Both conditions must hold: a display type left at 3 while the mimic display is hidden blocks
// nothing.
bool mimic_over(int display) {
  return editing::control_mode_state().mimic_display_shown && widgets::numeric_view().display_type == display;
}

}  // namespace

// The carts are read only when load_carts is called, into a zeroed array that ends with that call,
// so nothing may keep a reference to it.
void install_setup_startup(shell::MainWindowServices& services) {
  install_camera_setup();
  install_axis_tools();
  install_device_setup();
  install_vtr_requests();
  install_kinematics_startup(services);
  install_hhb_setup();
  install_multi_head_startup(services);
  services.load_carts = [] {
    std::array<Cartdata, kCartCount> carts{};
    setup::load_carts_at_startup(carts);
  };
}

void install_setup_menu(shell::MenuServices& services, shell::CommandMap& map) {
  services.show_axis_setup = [](int n) { setup::show_axis_setup(n); };
  install_camera_menu(services);
  install_jobtype_menu(services, map);
  install_lens_setup(services);
  // The job store's pages, and File > File Backup.
  services.pages[1508] = [] { setup::backup_job_now(); };
  services.pages[1509] = [] { setup::show_jobstore_backup(); };
  services.pages[1510] = [] { setup::show_jobstore_settings(); };
  install_axis_tools_menu(services);
  install_device_menu(services);
  install_hhb_menu(services);
  install_safety_pages(map);
  install_multi_head_controls();
  install_goto_list_pages(map);
  // The axis is looked up when the command runs, so it is the context menu's current one, not the
  // one at installation.
  map.add(kCmdContextAxisSetup, [](int) { setup::show_axis_setup(editing::context_axis().axis); });
  // The offset from the first command is the cart's index from 0: first + 2 opens cart 2.
  map.add(shell::kCmdCartSetupFirst, shell::kCmdCartSetupFirst + setup::kCartsInUse - 1,
          [](int id) { setup::show_cartesians_setup(id - shell::kCmdCartSetupFirst); });
  map.add(kCmdSelectZero, [](int) { setup::show_axis_selection(setup::kSelectZero, 1); });
  map.add(kCmdSelectHome, [](int) { setup::show_axis_selection(setup::kSelectHome, 1); });
  map.add(kCmdSelectSendHome, [](int) { setup::show_axis_selection(setup::kSelectSendHome, 1); });
  install_kinematics_menu(map);

  setup::SelectionActions& a = setup::selection_actions();
  a.zero_selected = [] { runcontrol::zero_axis_direct(runcontrol::kSelectedAxes); };
  a.home_selected = [] { runcontrol::home_axis(runcontrol::kSelectedAxes); };
  // Takes the tick test directly and returns run control's result, while zero and home pass
  // kSelectedAxes and depend on the axis_selected hook set below.
  a.send_home_selected = [] { return runcontrol::goto_zero_of(ticked); };
  runcontrol::zeroing_hooks().axis_selected = ticked;

  setup::SetupPageState& st = setup::setup_page_state();
  st.mimic_blocks_axis_setup = [] { return mimic_over(kMimicDisplayOverAxes); };
  st.mimic_blocks_cart_setup = [] { return mimic_over(kMimicDisplayOverCarts); };
  st.mimic_learn_on = [] { return editing::side_menu_states().mimic != 0; };
  st.show_axis_headings = [] { editing::show_axis_headings(); };
  editing::control_mode_services().close_axis_setup_windows = [] {
    setup::close_axis_setup();
    setup::close_cartesians_setup();
  };
}

}  // namespace tavix::app
