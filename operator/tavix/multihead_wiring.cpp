#include "operator/tavix/multihead_wiring.h"

#include "operator/setup/goto_list_pages.h"
#include "operator/setup/mvirudava_data.h"
#include "operator/setup/mvirudava_heads.h"
#include "operator/setup/mvirudava_page.h"
#include "operator/setup/scaling_page.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"

namespace tavix::app {

void install_multi_head_startup(shell::MainWindowServices& services) {
  services.load_multi_head_data = [] { setup::load_multi_head_data(); };
  services.show_multi_head_setup = [] { setup::show_mvirudava_setup(); };
}

void install_multi_head_controls() {
  shell::timer_services().mvirudava_setup_tick = [] { setup::sync_head_selection(); };
  // Box keys 63 and 64 send every head to its reading at point A or B; 65
  // and 66 store the current head's pan and tilt as that reading.
  shell::HhbServices& hhb = shell::hhb_services();
  hhb.goto_scaling_position = [](int point) { (void)setup::multihead::goto_scaling_position(point); };
  hhb.store_scaling_position = [](int point) { setup::multihead::store_head_position(point); };
}

namespace {
constexpr int kCmdGotoListFirst = 2507;  // + kind, kinds 0..8
constexpr int kCmdTransportPositions = 2516;
constexpr int kCmdStoredPositions = 2517;
constexpr int kCmdZeroAt = 1099;
constexpr int kCmdScaling = 2902;
constexpr int kCmdGotoData = 2518;
}  // namespace

void install_goto_list_pages(shell::CommandMap& map) {
  // Kinds 0..5 (stored positions) and 8 (backlash); the extents (6, 7) are not in this build.
  map.add(kCmdGotoListFirst, kCmdGotoListFirst + 5, [](int id) { setup::show_goto_positions(id - kCmdGotoListFirst); });
  map.add(kCmdGotoListFirst + setup::kGotoListBacklash,
          [](int) { setup::show_goto_positions(setup::kGotoListBacklash); });
  map.add(kCmdTransportPositions, [](int) { setup::show_goto_positions(setup::kGotoListTransport); });
  map.add(kCmdStoredPositions, [](int) { setup::show_goto_listed_positions(); });
  map.add(kCmdZeroAt, [](int) { setup::show_zero_axes_at(); });
  map.add(kCmdGotoData, [](int) { setup::show_gotos_data(); });
  map.add(kCmdScaling, [](int) { setup::show_scaling_setup(); });
}

}  // namespace tavix::app
