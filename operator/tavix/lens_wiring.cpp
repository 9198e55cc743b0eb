#include "operator/tavix/lens_wiring.h"

#include "operator/link/engine_api.h"
#include "operator/link/lens_records.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/depth_of_field_page.h"
#include "operator/setup/lens/lens_calibration_pages.h"
#include "operator/setup/lens/lens_current.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/lens/lens_wizard.h"
#include "operator/shell/main_timers.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"
#include "root/builtin/root_out.h"

namespace tavix::app {

void install_lens_setup(shell::MenuServices& services) {
  services.show_lens_setup = [](int lens) { setup::show_lens_setup(lens, 0); };
  services.show_set_lens_current = [] { setup::show_set_lens_current(); };
  services.lens_wizard = [] { setup::show_lens_wizard(); };
  services.pages[6017] = [] { setup::show_depth_of_field(); };
  services.pages[417] = [] { setup::lens_file_dialog(0); };
  shell::timer_services().lens_setup_live_tick = [] { setup::update_lens_live_values(); };
  shell::timer_services().lens_values_tick = [] { setup::update_focus_live_values(); };
  // The table offset reaches the move engine's lens 0 with every lens sent.
  // The lens the move engine's lens calls work on.
  link::lens_setup_state().env.selected_lens = [] {
    int n = 0;
    return link::tio_get_lens_number(&n) == 0 ? n : 0;
  };
  link::lens_setup_state().env.set_lens_coef = [](int coef, float value) {
    (void)link::tio_set_lens_coef(coef, value);
  };
  // The lens download's notes go to the built-in core's log.
  link::lens_setup_state().env.core_print = [](const char* line) { (void)builtin::win_print_message("%s", line); };
  // The lens listing covers the lenses the main table counts.
  storage::text_config_services().lens_count = [] { return storage::settings_state().lenses; };
  storage::text_config_services().fetch_lens = [](int n, Lensdata& lens, Axisdata& focus) {
    setup::LensAxes axes{};
    if (!setup::read_lens_dbf(&lens, &axes, static_cast<std::int16_t>(n))) return false;
    focus = axes[0];
    return true;
  };
}

}  // namespace tavix::app
