/*
 * Plugs the hand held box's setup pages into the callback slots that the shell, storage, editing
 * and dialog code call through. Nothing runs at install time except the filling of those slots and
 * the registering of one motion hold; the work happens later, when a timer, the poll, a menu
 * command or a download calls in. The box mode lives in the side menu's states, so the pages read
 * and change it there and keep no copy here.
 */
#include "operator/tavix/hhb_wiring.h"

#include "common/log.h"
#include "operator/editing/editor_commands.h"
#include "operator/editing/side_menu.h"
#include "operator/link/ctl_compound.h"
#include "operator/setup/box/hhbsetup_page.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/setup/box/hhbsetup_test_pages.h"
#include "operator/widgets/dialog_window.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/menu_state.h"
#include "operator/shell/motion_holds.h"
#include "operator/shell/poll.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/toggle_button.h"

namespace tavix::app {

namespace {

// Also the key repaint_hhb_toggle looks the button up by, so it has to stay equal to the tip the
// side menu gives that button.
constexpr const char* kHhbToggleTip = "Turns the HHB and Grips sticks off and on & zeros them";

// The side menu's box toggle shows the state it was given.
void repaint_hhb_toggle() {
  // A missing control or one of another kind casts to null, and then nothing is repainted.
  if (auto* t = dynamic_cast<widgets::CToggleButton*>(editing::side_menu_control(kHhbToggleTip))) {
    t->set_text(t->shown_text());
    t->invalidate();
  }
}

ui::Window* main_window() { return shell::main_window(); }

}  // namespace

int download_hhb_for_startup() {
  setup::select_hhb_user();
  return setup::download_hhb_setup();
}

void install_hhb_setup() {
  storage::settings_state().select_hhb_user = [](storage::HhbProfiles& p) { setup::select_hhb_user(p); };
  // The slot returns nothing, so the status is dropped here; callers that need it call
  // download_hhb_for_startup themselves.
  shell::hardware_services().download_hhb_setup = [] { (void)download_hhb_for_startup(); };

  setup::HhbSetupServices& s = setup::hhb_setup_services();
  s.box_mode = [] { return editing::side_menu_states().hhb; };
  s.set_box_mode = [](int mode) {
    log_level(5, "Hand held box mode %d\n", mode);
    // Stored before the switch and the repaint, so that code reading the side menu's state during
    // either already finds the new mode.
    editing::side_menu_states().hhb = mode;
    (void)editing::hhb_on_off(mode);
    repaint_hhb_toggle();
  };
  s.main_window = main_window;
  setup::TestPageServices& t = setup::test_page_services();
  t.main_window = main_window;
  t.axis_state_word = [](int axis) -> std::int16_t {
    const auto& w = link::axis_state_words_c();
    // The sign is tested before the cast, since -1 as a size would be huge. With 32 words, axes -1
    // and 32 both read 0, which looks the same as a real word of 0.
    return axis >= 0 && static_cast<std::size_t>(axis) < w.size() ? w[static_cast<std::size_t>(axis)] : 0;
  };

  shell::TimerServices& timers = shell::timer_services();
  timers.refresh_hhb_live_values = [] { setup::refresh_hhb_live_values(); };
  timers.refresh_encoder_test = [] { setup::refresh_encoder_test(); };
  timers.rig_safety_limits_tick = [] { setup::refresh_rig_safety_limits(); };
  shell::poll_services().rig_safety_step = [] { setup::rig_safety_step(); };
  widgets::dialog_services().moved = [](widgets::CDialogWindow* w, int x, int y) { setup::rig_safety_page_moved(w, x, y); };

  // The box stays off only while the page that switched it off is there:
  // whichever way the page goes (and at the program's close), its mode
  // comes back.
  shell::add_motion_hold(shell::MotionHold{
      "the hand held box setup page",
      [] { return setup::hhb_setup_state().open; },
      [] { return setup::hhb_setup_window() != nullptr; },
      [] { setup::close_hhb_setup(); },
  });
}

void install_hhb_menu(shell::MenuServices& services) {
  services.pages[410] = [] { setup::show_hhb_setup(); };
  services.pages[455] = [] { setup::show_encoder_test(); };
  services.pages[464] = [] {
    // Set before the page is shown, so that it already holds while the page opens.
    shell::menu_state().rig_safety_from_menu = true;
    setup::show_rig_safety_limits();
  };
  services.pages[2150] = [] { setup::show_numeric_entry_test(); };
}

}  // namespace tavix::app
