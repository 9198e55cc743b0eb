/*
 * Connects the safety and miscellaneous setup pages to the places that open, refresh or download
 * them. Menu commands go into the map the caller passes, while the timer, hardware-start, overlay,
 * configuration and hand-held box hooks go into shared service objects. Each hook forwards to a
 * setup function when it is called.
 */
#include "operator/tavix/safety_wiring.h"

#include <chrono>
#include <thread>

#include "operator/editing/context_menus.h"
#include "operator/setup/misc/misc_setup_page.h"
#include "operator/setup/devices/overlay_pages.h"
#include "operator/setup/safety/safety_pages.h"
#include "operator/setup/misc/stored_positions.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/storage/text_config.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::app {

namespace {

constexpr int kCmdOverlaySetup = 420;
constexpr int kCmdTimecodeSetup = 421;
constexpr int kCmdMiscSetup = 452;
constexpr int kCmdLimitsTest = 454;
constexpr int kCmdAxisSafety = 456;
constexpr int kCmdReferenceAxis = 481;  // no menu item: reached by its command alone
constexpr int kCmdContextLimitsTest = 10011;

}  // namespace

// Passing a different map redirects the commands but not the hooks, which are shared by the whole
// program. A repeated call replaces the hooks with equal ones.
void install_safety_pages(shell::CommandMap& map) {
  map.add(kCmdMiscSetup, [](int) { setup::show_misc_setup(); });
  map.add(kCmdOverlaySetup, [](int) { setup::show_overlay_setup(); });
  map.add(kCmdTimecodeSetup, [](int) { setup::show_timecode_setup(); });
  map.add(kCmdAxisSafety, [](int) { setup::show_axis_safety_setup(); });
  map.add(kCmdReferenceAxis, [](int) { setup::show_reference_axis_setup(); });
  map.add(kCmdLimitsTest, [](int) { setup::show_inspect_axis_limits(); });
  // The axis menu's "Limits Test" inspects that axis: it becomes the editor's current one.
  map.add(kCmdContextLimitsTest, [](int) {
    // The axis is stored before the page is shown, so that the page opens with the axis that was
    // clicked as the current one.
    widgets::numeric_view().current_axis = editing::context_axis().axis;
    setup::show_inspect_axis_limits();
  });
  shell::timer_services().refresh_inspect_axis_limits = [] { setup::refresh_inspect_axis_limits(); };
  shell::hardware_services().download_safety = [] { setup::download_axis_safety(); };
  shell::hardware_services().download_display_fields = [] { setup::download_display_fields(); };
  // The overlay device takes one field per 20 ms: the window thread waits.
  setup::overlay_hooks().pause_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  storage::text_config_services().fetch_misc_settings = [] { setup::fetch_misc_settings(); };
  storage::text_config_services().apply_misc_settings = [] { setup::apply_misc_settings(); };

  shell::HhbServices& hhb = shell::hhb_services();
  // The row comes from the box's button; no object is passed as the first argument.
  hhb.store_positions_set = [](int row) { setup::store_positions_in_row(nullptr, row); };
  // The result is dropped on purpose, as the hook hands nothing back to the button code.
  hhb.goto_listed_positions = [](int row) { (void)setup::goto_listed_positions(row); };
}

}  // namespace tavix::app
