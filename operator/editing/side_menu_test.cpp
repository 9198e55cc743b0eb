#include "operator/editing/side_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "operator/editing/calculator_windows.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_test_support.h"
#include "operator/editing/layout_settings.h"
#include "operator/editing/lockable_buttons.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/run_bar_table.h"
#include "operator/editing/side_menu_dialog.h"
#include "operator/editing/status_block.h"
#include "operator/link/engine_api_readings.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/storage/xml_settings.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

using testing::centre_of;
using testing::mouse_click;

TEST(SideMenuTable, ConfigurationTakesAwayTheEntriesOfFeaturesItLacks) {
  init_side_menu(SideMenuFeatures{});
  const SideMenuTable& t = side_menu_table();
  for (int i = 0; i < kSideEntries; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)].index, i);
  EXPECT_STREQ(t[kSideAddLines].name, "Add, Delete, Insert Line");
  EXPECT_STREQ(t[kSideHighSpeed].name, "High Speed Mode On/Off");
  EXPECT_STREQ(side_location_name(t[kSideStopMotion].location), "Control");
  EXPECT_STREQ(side_location_name(t[kSideCap].location), "Bottom");
  const std::vector<int> off{kSideMake3D,   kSideScaling,         kSideCraneTracking, kSideTableFocus,
                             kSideAutoExp,  kSideTimecode,        kSideCameraDirection, kSideTakeUps,
                             kSideRack,     kSideCap};
  for (int i = 1; i < kSideEntries; ++i) {
    const bool gone = std::find(off.begin(), off.end(), i) != off.end();
    EXPECT_EQ(t[static_cast<std::size_t>(i)].available, gone ? 0 : 1) << i;
    EXPECT_EQ(side_entry_shown(i), !gone) << i;
  }
  SideMenuFeatures all{true, true, true, true, true, true, true, true};
  init_side_menu(all);
  for (int i = 1; i < kSideEntries; ++i) EXPECT_TRUE(side_entry_shown(i)) << i;
}

// Controls stack from half a button down; a hidden entry leaves no gap;
// the bottom group grows upward from 1.5 buttons above the bottom.
TEST(SideMenuTable, StacksLeaveNoGapForHiddenControls) {
  SideStack down(100, 20, side_panel_first_top(20), false);
  EXPECT_EQ(down.place(true).top, 10);
  EXPECT_EQ(down.place(false).top, 30);
  const ui::Rect r = down.place(true);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 50);
  SideStack up(100, 20, side_bottom_first_top(400, 20), true);
  EXPECT_EQ(up.place(true).top, 370);
  EXPECT_EQ(up.place(false).top, 350);
  EXPECT_EQ(up.place(true).top, 350);
}

class SideMenuWindow : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    reset_side_menu_services();
    reset_run_bar_actions();
    reset_run_bar_tables();
    editor_state().links.build_side_menu = [](ui::Window& side, ui::Window& edit, ui::Window& control) {
      build_side_menu(side, edit, control);
    };
    SideMenuServices& s = side_menu_services();
    s.set_test_bit = [this](int bit, int on) {
      bits.push_back(std::to_string(bit) + (on != 0 ? " on" : " off"));
      return 0;
    };
  }
  void TearDown() override {
    if (CustomiseSideMenuDialog* d = customise_side_menu_dialog()) d->destroy();
    reset_side_menu_services();
    reset_run_bar_actions();
    reset_run_bar_tables();
    EditorTest::TearDown();
  }
  void start(const SideMenuFeatures& f = SideMenuFeatures{}) {
    storage::MainSettings& ms = storage::main_settings();
    ms.TargetTracking = f.target_tracking;
    ms.TCReader = f.tc_reader ? 1 : 0;
    init_side_menu(f);
    build();
  }
  void relayout() {
    build_numeric_screen(area, kAreaWidth, kAreaHeight, true);
    ui::process_events();
  }
  static ui::Window& control(const std::string& text) {
    ui::Window* w = side_menu_control(text);
    EXPECT_NE(w, nullptr) << text;
    static ui::Window none;
    return w != nullptr ? *w : none;
  }
  static bool shown(const std::string& text) {
    ui::Window* w = side_menu_control(text);
    return w != nullptr && w->shown();
  }
  std::vector<std::string> bits;
};

TEST_F(SideMenuWindow, AddLineClickedAddsALineWithItsUndoStep) {
  start();
  make_move({0, 50});
  refresh_from_move();
  ui::Window& add = control("Add Line");
  EXPECT_EQ(add.parent(), &numeric_screen().edit_window);
  EXPECT_EQ(add.tool_tip(), "Adds a line at the END of the move");
  undo_steps.clear();
  mouse_click(add, ui::MouseButton::Left, centre_of(add));
  EXPECT_EQ(tio_waypoint_count(), 3);
  EXPECT_EQ(frame(2), 100.0f);
  EXPECT_EQ(undo_steps, std::vector<int>{17});
  // A button whose dialog this build lacks says so and does nothing.
  ui::Window& scale = control("Scale...");
  mouse_click(scale, ui::MouseButton::Left, centre_of(scale));
  EXPECT_EQ(log.count_with("SideMenuServices::show_scale_dialog is not part of this build"), 1);
  EXPECT_EQ(tio_waypoint_count(), 3);
}

TEST_F(SideMenuWindow, HidingTheLineEntryLiftsTheEditingGroupThreeRows) {
  start();
  const int bh = widgets::window_metrics().row_height;
  EXPECT_EQ(control("Add Line").rect().top, bh / 2);
  const int store = control("Store").rect().top;
  const int browse = control("Browse Edit").rect().top;
  side_menu_table()[kSideAddLines].shown = 0;
  relayout();
  EXPECT_FALSE(shown("Add Line"));
  EXPECT_FALSE(shown("Insert Line"));
  EXPECT_FALSE(shown("Delete Line"));
  EXPECT_EQ(control("Store").rect().top, store - 3 * bh);
  EXPECT_EQ(control("Browse Edit").rect().top, browse - 3 * bh);
  EXPECT_TRUE(shown("Store"));
}

TEST_F(SideMenuWindow, HidingShowMimicLowersTheBottomGroupOneRow) {
  SideMenuFeatures f;
  f.tc_reader = true;
  start(f);
  const int bh = widgets::window_metrics().row_height;
  ui::Window& mimic = control("Show Mimic");
  EXPECT_EQ(mimic.parent(), &numeric_screen().side_window);
  EXPECT_EQ(mimic.rect().top, numeric_screen().side_window.client_size().height - bh * 3 / 2);
  // The timecode fields stand above it, the read one first.
  const int current = control("Currently Read Timecode").rect().top;
  const int start_tc = control("Timecode at which to trigger the move").rect().top;
  EXPECT_EQ(current, mimic.rect().top - bh);
  EXPECT_EQ(start_tc, mimic.rect().top - 2 * bh);
  side_menu_table()[kSideMimicDisplay].shown = 0;
  relayout();
  EXPECT_FALSE(shown("Show Mimic"));
  EXPECT_EQ(control("Currently Read Timecode").rect().top, current + bh);
  EXPECT_EQ(control("Timecode at which to trigger the move").rect().top, start_tc + bh);
}

TEST_F(SideMenuWindow, WithoutTargetTrackingMake3DAndScalingAreAbsentAndCannotBeSwitchedOn) {
  start();
  EXPECT_EQ(side_menu_control("Make This 3D..."), nullptr);
  EXPECT_EQ(side_menu_control(" Master Move "), nullptr);
  EXPECT_EQ(side_menu_control(" Tracking Off "), nullptr);
  EXPECT_TRUE(shown("Make This..."));
  show_customise_side_menu_dialog();
  ui::process_events();
  CustomiseSideMenuDialog* d = customise_side_menu_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Customise Side Menu Controls");
  EXPECT_EQ(d->names[kSideMake3D].text(), "Make This 3D");
  EXPECT_EQ(d->locations[kSideStopMotion].text(), "Control");
  EXPECT_FALSE(d->shows[kSideMake3D].enabled());
  EXPECT_FALSE(d->shows[kSideScaling].enabled());
  EXPECT_TRUE(d->shows[kSideAddLines].enabled());
  // A click on a disabled box changes nothing.
  mouse_click(d->shows[kSideMake3D], ui::MouseButton::Left, centre_of(d->shows[kSideMake3D]));
  EXPECT_EQ(side_menu_table()[kSideMake3D].shown, 0);
  // A second open brings the same dialog forward.
  show_customise_side_menu_dialog();
  EXPECT_EQ(customise_side_menu_dialog(), d);
}

TEST_F(SideMenuWindow, TheCartListOffersTheTenCartesianModesExceptOnTheMultiHeadRig) {
  struct Case {
    bool tracking;
    int rig_model;
    int states;
    const char* second;
  };
  const Case cases[] = {
      {false, 0, 10, " Cart World"},
      {true, 1, 10, " Cart World"},  // an arm rig with its kinematics
      {true, 9, 4, " Locked Target"},
  };
  struct Restore {
    ControlModeState kept = control_mode_state();
    ~Restore() { control_mode_state() = kept; }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rig_model);
    destroy_numeric_screen();
    if (area.created()) area.destroy();
    if (top.created()) top.destroy();
    control_mode_state().rig_model = c.rig_model;
    SideMenuFeatures f;
    f.target_tracking = c.tracking;
    start(f);
    auto* list = dynamic_cast<ui::ComboBox*>(side_menu_control("Switches into and between Cart Control modes"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), c.states);
    EXPECT_EQ(list->item(0), " Carts Off");
    EXPECT_EQ(list->item(1), c.second);
    if (c.states == 10) {
      EXPECT_EQ(list->item(9), " Incoming");
    }
  }
}

TEST_F(SideMenuWindow, TriggerToggleHoldsTheTestBitOnlyWhileHeld) {
  start();
  editor_state().side_mode = 1;
  toggle_side_menu();
  ui::Window& t = control(" Triggers Off ");
  testing::mouse_press(t, ui::MouseButton::Left, centre_of(t));
  EXPECT_EQ(bits, std::vector<std::string>{"1 on"});
  testing::mouse_release(t, ui::MouseButton::Left, centre_of(t));
  EXPECT_EQ(bits, (std::vector<std::string>{"1 on", "1 off"}));
  // Pressed, then the focus goes elsewhere before any release: cleared once.
  bits.clear();
  ASSERT_TRUE(testing::give_focus(t));
  testing::mouse_press(t, ui::MouseButton::Left, centre_of(t));
  ASSERT_TRUE(testing::give_focus(numeric_screen().side_button));
  ui::process_events();
  testing::mouse_release(t, ui::MouseButton::Left, centre_of(t));
  EXPECT_EQ(bits, (std::vector<std::string>{"1 on", "1 off"}));
}

TEST_F(SideMenuWindow, SaveWritesTheLayoutFileAndAStartUpReadsItBack) {
  tavix::testing::TempDir dir;
  storage::xml_hooks().config_folder = [&dir] { return dir.path().string() + "/"; };
  storage::xml_hooks().screen_layout = [] { return screen_layout_items(); };
  storage::storage_messages().inform_box = [](const std::string&) {};
  run_bar_actions().save_layout_settings = [] { return storage::save_layout_xml(); };
  int relayouts = 0;
  run_bar_actions().layout_main_window = [&relayouts] { ++relayouts; };
  start();
  show_customise_side_menu_dialog();
  ui::process_events();
  CustomiseSideMenuDialog* d = customise_side_menu_dialog();
  ASSERT_NE(d, nullptr);
  widgets::CCheckBox& lines = d->shows[kSideAddLines];
  mouse_click(lines, ui::MouseButton::Left, centre_of(lines));
  EXPECT_EQ(side_menu_table()[kSideAddLines].shown, 0);
  mouse_click(d->buttons[1], ui::MouseButton::Left, centre_of(d->buttons[1]));  // Apply
  EXPECT_EQ(relayouts, 1);
  current_bar_layout() = kBarCustom2;
  mouse_click(d->buttons[0], ui::MouseButton::Left, centre_of(d->buttons[0]));  // Save
  std::ifstream in(dir.file("Layout.xml"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("<AddDeleteInsertLine Show=\"False\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("<RunControlBar>6</RunControlBar>"), std::string::npos) << text.str();
  // A fresh start: the configuration's table, then the file over it.
  current_bar_layout() = kBarDefault;
  reset_run_bar_tables();
  ASSERT_TRUE(load_screen_layout());
  EXPECT_EQ(side_menu_table()[kSideAddLines].shown, 0);
  EXPECT_EQ(side_menu_table()[kSideStopMotion].shown, 1);
  EXPECT_EQ(current_bar_layout(), kBarCustom2);
  // No file: the configuration's table stands.
  std::filesystem::remove(dir.file("Layout.xml"));
  EXPECT_FALSE(load_screen_layout());
  EXPECT_EQ(side_menu_table()[kSideAddLines].shown, 1);
  storage::reset_xml_hooks();
  storage::reset_storage_messages();
}


// The calculators' windows, opened from the real controls: the time display's
// right click opens the timecode calculator; the exposure calculator's
// "Calc" works on what its fields hold and refusals come as error boxes.
TEST_F(SideMenuWindow, CalculatorWindowsOpenOnceAndCalculateFromTheirFields) {
  reset_calculator_values();
  side_menu_services().show_timecode_calculator = [] { show_timecode_calculator(); };
  start();
  ui::Window& kind = control(" Frames ");
  mouse_click(kind, ui::MouseButton::Right, centre_of(kind));
  ui::process_events();
  TimecodeCalculator* tc = timecode_calculator();
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ(tc->text(), "Timecode Calculator");
  calculator_values().timecode.input = 100;
  calculator_values().timecode.difference = 25;
  mouse_click(tc->calc[1], ui::MouseButton::Left, centre_of(tc->calc[1]));
  EXPECT_EQ(calculator_values().timecode.output, 125);
  calculator_values().timecode.output = 150;
  mouse_click(tc->calc[0], ui::MouseButton::Left, centre_of(tc->calc[0]));
  EXPECT_EQ(calculator_values().timecode.difference, 50);
  tc->destroy();

  show_exposure_calculator();
  ui::process_events();
  ExposureCalculator* ex = exposure_calculator();
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->text(), "Exposure Compensation Calculator");
  show_exposure_calculator();
  EXPECT_EQ(exposure_calculator(), ex);
  calculator_values().exposure.nd = 1;
  ex->nds.Reload();
  ex->shoot_stop.set_focus();
  ex->shoot_stop.set_text("5.6");
  ex->shoot_stop.Commit(0x0D);
  EXPECT_FLOAT_EQ(calculator_values().exposure.shoot_stop, 5.6f);
  mouse_click(ex->calc[0], ui::MouseButton::Left, centre_of(ex->calc[0]));
  EXPECT_NEAR(calculator_values().exposure.shoot_fps, 24.49f, 0.01f);
  EXPECT_NE(ex->shoot_fps.text().find("24.49"), std::string::npos) << ex->shoot_fps.text();
  EXPECT_NE(ex->exposure.text().find("0.0195"), std::string::npos) << ex->exposure.text();
  calculator_values().exposure.shoot_stop = 1.8f;
  const float shutter = calculator_values().exposure.shoot_shutter;
  mouse_click(ex->calc[2], ui::MouseButton::Left, centre_of(ex->calc[2]));
  EXPECT_GE(log.count_with("Shooting stop 1.80 is faster than max allowed 1.9"), 1);
  EXPECT_EQ(calculator_values().exposure.shoot_shutter, shutter);
  shell::close_inform_box();

  // A middle click on "Base Stop" opens the lens stop calculator; its Apply
  // puts the decimal stop there and closes it.
  mouse_click(ex->base_stop, ui::MouseButton::Middle, centre_of(ex->base_stop));
  ui::process_events();
  LensStopCalculator* ls = lens_stop_calculator();
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ls->text(), "Lens Stop Calculator");
  ls->stop.SelectAndApply(5);      // "5.6"
  ls->fraction.SelectAndApply(3);  // "1/3"
  EXPECT_NEAR(calculator_values().decimal_stop, 6.437f, 0.001f);
  EXPECT_NE(ls->decimal.text().find("6.43"), std::string::npos) << ls->decimal.text();
  mouse_click(ls->apply, ui::MouseButton::Left, centre_of(ls->apply));
  ui::process_events();
  EXPECT_EQ(lens_stop_calculator(), nullptr);
  EXPECT_NEAR(calculator_values().exposure.base_stop, 6.437f, 0.001f);
  EXPECT_NE(ex->base_stop.text().find("6.4"), std::string::npos) << ex->base_stop.text();

  // Its shift + right click reads the lens: the live iris value with the iris
  // in stops; a beep, the field unchanged, otherwise or without a reading.
  std::vector<int> beeps;
  const ui::BeepHook kept = ui::set_beep_hook([&beeps](int hz, int) { beeps.push_back(hz); });
  const auto read_off_lens = [&] {
    mouse_click(ex->base_stop, ui::MouseButton::Right, centre_of(ex->base_stop), ui::kModShift);
    ui::process_events();
  };
  link::engine_readings().notional[4] = 11.0f;
  engine::move_state().jobflags[engine::kFlagIrisMode] = 0;
  read_off_lens();
  EXPECT_NEAR(calculator_values().exposure.base_stop, 6.437f, 0.001f);
  EXPECT_EQ(beeps, std::vector<int>{440});
  engine::move_state().jobflags[engine::kFlagIrisMode] = 1;
  read_off_lens();
  EXPECT_FLOAT_EQ(calculator_values().exposure.base_stop, 11.0f);
  EXPECT_NE(ex->base_stop.text().find("11.0"), std::string::npos) << ex->base_stop.text();
  link::engine_readings().notional[4] = -200000.0f;  // no reading
  read_off_lens();
  EXPECT_FLOAT_EQ(calculator_values().exposure.base_stop, 11.0f);
  EXPECT_EQ(beeps.size(), 2u);
  ui::set_beep_hook(kept);
  link::engine_readings() = {};
  engine::move_state().jobflags[engine::kFlagIrisMode] = 0;
  ex->destroy();
  ui::process_events();
  EXPECT_EQ(exposure_calculator(), nullptr);

  // The units converter converts once when it opens, and again on a new unit.
  show_units_converter();
  ui::process_events();
  UnitsConverter* u = units_converter();
  ASSERT_NE(u, nullptr);
  EXPECT_NEAR(calculator_values().units_out, 51.33f, 0.005f);
  EXPECT_NE(u->output.text().find("51.33"), std::string::npos) << u->output.text();
  u->to.SelectAndApply(9);  // " Metres / s"
  EXPECT_NEAR(calculator_values().units_out, 15.6464f, 0.0001f);
  u->destroy();
  ui::process_events();
}


// " Buttons Locked " disables what the setup chose: by default everything
// that starts a run, never the forward step; " Buttons Enabled " frees all.
TEST_F(SideMenuWindow, ButtonLockDisablesTheChosenRunControlsAndLeavesTheForwardStep) {
  reset_lock_settings();
  side_menu_services().lock_run_buttons = [](int state) { lock_run_buttons(state); };
  side_menu_services().show_lockable_buttons_setup = [] { show_lockable_buttons_setup(); };
  start();
  RunBar& b = run_bar();
  ASSERT_TRUE(b.fwd_run.is_created());
  ui::Window& lock = control(" Buttons Enabled ");
  mouse_click(lock, ui::MouseButton::Left, centre_of(lock));
  EXPECT_EQ(side_menu_states().buttons_locked, 1);
  EXPECT_FALSE(b.fwd_run.enabled());
  EXPECT_FALSE(b.back_run.enabled());
  EXPECT_FALSE(b.back_step.enabled());
  EXPECT_TRUE(b.fwd_step.enabled());
  EXPECT_TRUE(status_block().slider.enabled());  // the slider is not locked by default
  mouse_click(lock, ui::MouseButton::Left, centre_of(lock));
  EXPECT_TRUE(b.fwd_run.enabled());
  EXPECT_TRUE(b.back_step.enabled());
  // The right click opens the setup: sixteen boxes, ticking one changes its flag at once.
  mouse_click(lock, ui::MouseButton::Right, centre_of(lock));
  ui::process_events();
  LockableButtonsSetup* d = lockable_buttons_setup();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Lockable Buttons Setup");
  EXPECT_STREQ(lockable_names()[5], "Lock \"FWD STP\"");
  mouse_click(d->boxes[5], ui::MouseButton::Left, ui::Point{d->boxes[5].client_size().width - 5, 5});
  EXPECT_EQ(lock_settings().lock[5], 1);
  mouse_click(lock, ui::MouseButton::Left, centre_of(lock));
  EXPECT_FALSE(b.fwd_step.enabled());
  mouse_click(d->ok, ui::MouseButton::Left, centre_of(d->ok));
  ui::process_events();
  EXPECT_EQ(lockable_buttons_setup(), nullptr);
  reset_lock_settings();
}

}  // namespace
}  // namespace tavix::editing
