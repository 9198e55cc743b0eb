#include "operator/tavix/multihead_wiring.h"

#include <array>

#include "common/log.h"
#include "common/rigdata.h"
#include "operator/editing/axis_headings.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/editing/control_modes.h"
#include "operator/setup/misc/goto_list_pages.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/setup/kinematics/mvirudava_heads.h"
#include "operator/setup/kinematics/mvirudava_page.h"
#include "operator/setup/scaling/realtime_scaling.h"
#include "operator/setup/scaling/scaling_page.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"

namespace tavix::app {

void install_multi_head_startup(shell::MainWindowServices& services) {
  services.load_multi_head_data = [] { setup::load_multi_head_data(); };
  services.show_multi_head_setup = [] { setup::show_mvirudava_setup(); };
}

void install_multi_head_controls() {
  shell::timer_services().mvirudava_setup_tick = [] { setup::sync_head_selection(); };
  // The real-time scaling page's refresh, every 250 ms while it is open.
  shell::timer_services().move_setup_tick = [] { setup::rt_refresh(); };
  setup::realtime_scale_hooks().xyz_control_off = [] {
    editing::show_control_flag(editing::kFlagCarts, 0);
    editing::show_axis_headings();
  };
  // Box keys 63 and 64 send every head to its reading at point A or B; 65
  // and 66 store the current head's pan and tilt as that reading.
  shell::HhbServices& hhb = shell::hhb_services();
  hhb.goto_scaling_position = [](int point) { (void)setup::multihead::goto_scaling_position(point); };
  hhb.store_scaling_position = [](int point) { setup::multihead::store_head_position(point); };
  // A head picked on the box becomes the rig record's master head, which is
  // sent; its axis flags stay with the box (the controller reads none).
  hhb.send_head_selection = [](int head, const std::array<int, shell::kHeadAxisFlags>&) {
    Rigdata* rig = jobs::rig_in_force();
    if (rig == nullptr) return;
    rig->set_i32(rig::kMasterHead, head);
    const int status = link::ctl_send_rig_data(rig);
    if (status != 0) log_error("The rig record with head %d was not sent, code %d\n", head + 1, status);
  };
}

namespace {
constexpr int kCmdGotoListFirst = 2507;  // + kind, kinds 0..8
constexpr int kCmdTransportPositions = 2516;
constexpr int kCmdStoredPositions = 2517;
constexpr int kCmdZeroAt = 1099;
constexpr int kCmdScaling = 2902;
constexpr int kCmdGotoData = 2518;
constexpr int kCmdRealTimeScaling = 2904;
}  // namespace

void install_goto_list_pages(shell::CommandMap& map) {
  // Kinds 0..5 (stored positions), 6 and 7 (the pre- and post-roll extents) and 8 (backlash).
  map.add(kCmdGotoListFirst, kCmdGotoListFirst + setup::kGotoListPostroll,
          [](int id) { setup::show_goto_positions(id - kCmdGotoListFirst); });
  map.add(kCmdGotoListFirst + setup::kGotoListBacklash,
          [](int) { setup::show_goto_positions(setup::kGotoListBacklash); });
  map.add(kCmdTransportPositions, [](int) { setup::show_goto_positions(setup::kGotoListTransport); });
  map.add(kCmdStoredPositions, [](int) { setup::show_goto_listed_positions(); });
  map.add(kCmdZeroAt, [](int) { setup::show_zero_axes_at(); });
  map.add(kCmdGotoData, [](int) { setup::show_gotos_data(); });
  map.add(kCmdScaling, [](int) { setup::show_scaling_setup(); });
  map.add(kCmdRealTimeScaling, [](int) { setup::show_real_time_scale_setup(); });
}

}  // namespace tavix::app
