// The Axis Setup window in the program's own windows (offscreen) on a link
// to the controller core built into the program: a typed field saved changes
// only its record of axis.dbf; applied, it reaches the controller's record;
// Save without the privilege and Apply during a run touch nothing; stepping
// past the last axis wraps to the first.

#include <cstring>

#include "operator/setup/axis/axis_copy.h"
#include "operator/setup/common/lens_files.h"
#include "operator/shell/poll.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/tavix/setup_window_test_support.h"

namespace tavix {
namespace {

using tavix::testing::kAxes;

// Each test drives the page as an operator would: a helper finds a control by its label, sends it
// keys or clicks and lets the events run. The outcome is then read in three places: the working
// copy `axis_work()`, which edits change at once, axis.dbf, which Save writes, and the
// controller's record, which Apply writes. The helpers' fatal assertions only leave the helper
// itself, so the tests wrap the calls in ASSERT_NO_FATAL_FAILURE to stop as well. Labels must
// match the page exactly, trailing blanks included.
class AxisSetupWindow : public tavix::testing::SetupWindowTest {
 protected:
  // Chooses option `index` of a list of the page, as picking it from the
  // open list does.
  static void choose(const char* label, int index) {
    // The cast gives null both for an unknown label and for a control that is not a list, so one
    // check covers both.
    auto* list = dynamic_cast<widgets::CMultiSelect*>(setup::axis_setup_control(label));
    ASSERT_NE(list, nullptr) << label;
    // `index` is the position in the list, counted from 0, and not the value stored: position 2 of
    // the port list stores port 3.
    list->SelectAndApply(index);
    ui::process_events();
    ASSERT_EQ(list->current_index(), index) << label;
  }
  // This overload hides the base class's two-argument `press`, hence the qualified call. The
  // window is looked up on each call, so it still works after the page has been rebuilt.
  void press(int command) { SetupWindowTest::press(setup::axis_setup_window(), command); }
  // Types over the whole of a field's text.
  void type_into(const char* label, const std::string& text) {
    ui::Window* f = setup::axis_setup_control(label);
    ASSERT_NE(f, nullptr) << label;
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    // Ctrl+A selects the old text so that the typing replaces it; otherwise the new digits would
    // join those already in the field.
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    SetupWindowTest::type_into(f, text);
  }
  // Null when the label names no numeric field. Several tests use the result directly, so a label
  // changed on the page has to be changed here too.
  static widgets::CNumericEdit* field(const char* label) {
    return dynamic_cast<widgets::CNumericEdit*>(setup::axis_setup_control(label));
  }
  // A click on a field with `button`, Shift held or not.
  static void click_field(const char* label, ui::MouseButton button, unsigned mods) {
    ui::Window* f = setup::axis_setup_control(label);
    ASSERT_NE(f, nullptr) << label;
    tavix::testing::mouse_click(*f, button, ui::Point{4, 4}, mods);
    ui::process_events();
  }
  // The board hooks, the poll's readings and the working lens live outside the windows and would
  // carry over into the next test, so they are put back here.
  void close_windows() override {
    link::axis_table_state().env.board_type = nullptr;
    link::axis_table_state().env.board_kind = nullptr;
    shell::reset_poll_state();
    setup::reset_working_lens();
  }
};

TEST_F(AxisSetupWindow, ASavedFieldChangesOnlyItsRecordAndApplyReachesTheController) {
  setup::show_axis_setup(2);
  widgets::CDialogWindow* d = setup::axis_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  EXPECT_EQ(d->text(), "Axis Setup");
  const std::string before = axis_file();
  // 42.5 has an exact binary form, so the float comparisons below can use equality without a
  // tolerance.
  ASSERT_NO_FATAL_FAILURE(type_into("Maximum Limit", "42.5"));
  EXPECT_EQ(setup::axis_work().max_limit, 42.5f);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  const std::string after = axis_file();
  ASSERT_EQ(after.size(), before.size());
  // Axes count from 0 but the file starts with a header record, so axis n lies at (n + 1) * kSize:
  // axis 2 starts at 3 * kSize.
  const std::size_t at = 3 * Axisdata::kSize;
  // Everything before and after the one record must be byte for byte the same. The record itself
  // is left out of the comparison and read back by field instead.
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + Axisdata::kSize), before.substr(at + Axisdata::kSize));
  Axisdata saved{};
  // `read_axis_dbf` answers 1 for a record read, while the link calls below answer 0 for success.
  ASSERT_EQ(setup::read_axis_dbf(&saved, 2), 1);
  EXPECT_EQ(saved.max_limit, 42.5f);

  // Saving sent nothing; Apply does.
  Axisdata held{};
  // Read between Save and Apply: this is the only moment that shows the new limit in the file and
  // not yet in the controller.
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_NE(held.max_limit, 42.5f);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_EQ(held.max_limit, 42.5f);
  // Only the low 16 bits are compared with the axis number, so whatever the controller's field
  // carries above them does not matter.
  EXPECT_EQ(held.axis_number & 0xffff, 2);

  // Reopening re-targets the one window.
  setup::show_axis_setup(5);
  EXPECT_EQ(setup::axis_setup_window(), d);
  EXPECT_EQ(setup::axis_work().axis_number, 5);
}

// An analogue drive's download fixes its gains and size: the page, axis.dbf
// and the controller keep that one record, and reopening shows it.
TEST_F(AxisSetupWindow, ApplyLeavesPageFileAndControllerHoldingTheCorrectedRecord) {
  setup::show_axis_setup(3);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into("Gain ", "-3.25"));
  ASSERT_NO_FATAL_FAILURE(choose("Motor Type: ", 3));  // DtoA
  // Apply comes before Save here because it writes the corrected gains and size back into the
  // working copy, and Save then stores that copy. The other order would put the uncorrected record
  // in the file.
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  EXPECT_FLOAT_EQ(setup::axis_work().coeffdata[0], 2.0f) << "the page shows the gains the controller was given";
  EXPECT_EQ(setup::axis_work().motor_size, 1);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  Axisdata saved{};
  ASSERT_EQ(setup::read_axis_dbf(&saved, 3), 1);
  // `held` starts as a copy of the file's record and goes through the download by pointer. The
  // comparison passes only if it comes back unchanged, so a record already corrected must not be
  // altered a second time.
  Axisdata held = saved;
  ASSERT_EQ(link::tio_download_axis(3, &held), 0);
  EXPECT_EQ(std::memcmp(&saved, &held, sizeof saved), 0) << "axis.dbf holds what the controller holds";
  EXPECT_FLOAT_EQ(saved.coeffdata[0], 2.0f);
  // The typed gain survives: the correction replaces the drive's coefficients and size but not
  // this field.
  EXPECT_EQ(saved.gripstick_gain, -3.25f);

  // Showing axis 4 first replaces the working copy, so the record compared below has to be loaded
  // again and cannot be a leftover of the edits.
  setup::show_axis_setup(4);
  setup::show_axis_setup(3);
  EXPECT_EQ(std::memcmp(&setup::axis_work(), &saved, sizeof saved), 0) << "and reopening shows it";
}

TEST_F(AxisSetupWindow, RefusedSaveAndApplyTouchNeitherFileNorController) {
  setup::show_axis_setup(1);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into("Minimum Limit", "-7"));
  // Taken after the typing, with the edit still pending, so any difference later can only come
  // from the refused Save.
  const std::string before = axis_file();
  setup::setup_page_state().privileged_user = 0;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  EXPECT_EQ(error_text(), " Only Privileged Users can Save data ");
  EXPECT_EQ(axis_file(), before);

  // The privilege is still missing at this point, yet the message expected below names the run, so
  // that is the reason Apply gives here.
  widgets::widget_state().run_active = 1;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "Cannot download Axis Setups at runtime");
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(1, &held), 0);
  EXPECT_NE(held.min_limit, -7.0f);
}

TEST_F(AxisSetupWindow, NextOnTheLastAxisWrapsToTheFirstAndDropsEdits) {
  setup::show_axis_setup(kAxes - 1);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into("Axis Velocity", "33"));
  std::vector<std::pair<int, int>> beeps;
  // The hook records each beep in the local vector by reference. The former hook is kept in `was`
  // and put back once both steps are done.
  const ui::BeepHook was = ui::set_beep_hook([&](int hz, int ms) { beeps.emplace_back(hz, ms); });
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdNext));
  EXPECT_EQ(setup::axis_work().axis_number, 0);
  // Passing the end of the axes is announced by a beep of 440 Hz for 100 ms. Previous from axis 0
  // wraps back to the last axis and adds the second one.
  EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{440, 100}}));
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdPrevious));
  EXPECT_EQ(setup::axis_work().axis_number, kAxes - 1);
  EXPECT_EQ(beeps.size(), 2u);
  ui::set_beep_hook(was);
  // The velocity was typed but never saved. Leaving the axis and coming back loads its record
  // again, so the 33 is gone.
  EXPECT_NE(setup::axis_work().max_velocity, 33.0f);
}

TEST_F(AxisSetupWindow, CopyAxisTakesAnotherAxisSettingsButKeepsNumberBoardPortAndSendsNothing) {
  Axisdata source{};
  ASSERT_EQ(setup::read_axis_dbf(&source, 2), 1);
  // The name and velocity are written to axis.dbf only and never applied, so finding them in the
  // copy shows that they did not come from the controller.
  set_fixed_text(source.name, "Jib");
  source.max_velocity = 3.25f;
  ASSERT_EQ(setup::write_axis_dbf(&source, 2), 1);
  setup::show_axis_setup(5);
  widgets::CDialogWindow* page = setup::axis_setup_window();
  ASSERT_NE(page, nullptr) << error_text();
  // Board, port and control mode are set in the working copy alone. They differ from what a reload
  // would bring, so the checks below show that the copy leaves the present values in place.
  setup::axis_work().board = 3;
  setup::axis_work().port = 4;
  setup::axis_work().control_mode = 2;
  // Taken after the source record has been written; an earlier snapshot would count the test's own
  // write as a change made by the copy.
  const std::string file_before = axis_file();
  Axisdata held_before{};
  ASSERT_EQ(link::ctl_get_axis_data(5, &held_before), 0);

  // Command 10509 is the page's button that opens the Copy Axis window.
  ASSERT_NO_FATAL_FAILURE(press(10509));
  widgets::CDialogWindow* copy = setup::copy_axis_window();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text(), "Copy Axis");
  // The page is disabled while the copy window is open and enabled again when it closes, so the
  // working copy cannot be edited through the page in the meantime.
  EXPECT_FALSE(page->enabled());
  // The source is typed with the same numbering from 0 as the file calls use: "2" is the record
  // written above with index 2.
  ASSERT_NO_FATAL_FAILURE(SetupWindowTest::type_into(setup::copy_axis_source_control(), "2"));
  ASSERT_NO_FATAL_FAILURE(SetupWindowTest::press(copy, widgets::kCmdExtra1));
  EXPECT_EQ(setup::copy_axis_window(), nullptr);
  EXPECT_TRUE(page->enabled());
  const Axisdata& w = setup::axis_work();
  EXPECT_EQ(fixed_text(w.name), "Jib");
  EXPECT_EQ(w.max_velocity, 3.25f);
  EXPECT_EQ(w.axis_number, 5);
  EXPECT_EQ(w.board, 3);
  EXPECT_EQ(w.port, 4);
  EXPECT_EQ(w.control_mode, 2);
  // Nothing reached the file or the controller.
  EXPECT_EQ(axis_file(), file_before);
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(5, &held), 0);
  EXPECT_EQ(record_bytes(held), record_bytes(held_before));
}

TEST_F(AxisSetupWindow, UnitsWorkOutTheInternalScaleAndPresetsSetTheCurrentLimit) {
  setup::show_axis_setup(3);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  // The starting values go straight into the working copy, past the controls, so the refresh is
  // needed to make the page show them. Preset 0 is "Custom", and 123 is the axis's own limit that
  // must come back later.
  setup::axis_work().units = 0;
  setup::axis_work().current_limit_preset = 0;
  setup::axis_work().current_limit = 123.0f;
  setup::refresh_axis_setup();
  ASSERT_NO_FATAL_FAILURE(type_into("Axis Display Scale", "2"));
  ASSERT_NO_FATAL_FAILURE(choose("Units:  ", 3));  // Millimetres
  EXPECT_EQ(setup::axis_work().units, 3);
  // In millimetres the internal scale is the display scale divided by 1000: 2 / 1000 = 0.002.
  EXPECT_FLOAT_EQ(setup::axis_work().internal_scale, 0.002f);
  auto* internal = dynamic_cast<widgets::CNumericEdit*>(setup::axis_setup_control("Axis Internal Scale"));
  ASSERT_NE(internal, nullptr);
  // The internal scale is worked out from the units and the display scale, so it may not be typed
  // while units are chosen.
  EXPECT_TRUE(internal->is_read_only());
  // A new display scale carries on into the internal scale.
  ASSERT_NO_FATAL_FAILURE(type_into("Axis Display Scale", "4"));
  EXPECT_FLOAT_EQ(setup::axis_work().internal_scale, 0.004f);

  // "Tosk FIZ" sets 8.0 A; back on "Custom" the axis's own value returns.
  ASSERT_NO_FATAL_FAILURE(choose("Current Preset: ", 2));
  // The record keeps the limit in tenths of an ampere while the page shows amperes: 8.0 A is
  // stored as 80, and 7.5 typed below becomes 75.
  EXPECT_EQ(setup::axis_work().current_limit, 80.0f);
  auto* amps = dynamic_cast<widgets::CNumericEdit*>(setup::axis_setup_control("Current Limit (Amps)"));
  ASSERT_NE(amps, nullptr);
  EXPECT_TRUE(amps->is_read_only());
  // A second preset is chosen before going back, so the value restored must be the axis's own 123
  // and not the 80 of the preset before.
  ASSERT_NO_FATAL_FAILURE(choose("Current Preset: ", 3));
  EXPECT_EQ(setup::axis_work().current_limit, 200.0f);
  ASSERT_NO_FATAL_FAILURE(choose("Current Preset: ", 0));
  EXPECT_EQ(setup::axis_work().current_limit, 123.0f);
  EXPECT_FALSE(amps->is_read_only());
  // Amperes past the top are held at 25.5 A.
  ASSERT_NO_FATAL_FAILURE(type_into("Current Limit (Amps)", "30"));
  // 30 A would be 300 tenths; it is held at 255. This field limits a value that is too large,
  // whereas "Damp 1/50 second" refuses one and keeps what it had.
  EXPECT_EQ(setup::axis_work().current_limit, 255.0f);
  ASSERT_NO_FATAL_FAILURE(type_into("Current Limit (Amps)", "7.5"));
  EXPECT_EQ(setup::axis_work().current_limit, 75.0f);
}

TEST_F(AxisSetupWindow, AFinishedGainMoveSendsTheGainsExceptToADtoAAxis) {
  setup::show_axis_setup(4);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  ui::Window* gain = setup::axis_setup_control("Signal Gain");
  ASSERT_NE(gain, nullptr);
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(4, &held), 0);
  // The controller's gain before any key is pressed; each case compares the controller with this
  // one value.
  const float before = held.coeffdata[0];
  struct Case {
    int motor_type;
    bool sent;
  };
  // The order matters. The two types that must send nothing come first, while the controller still
  // holds `before`; after the sending case the gains differ for good, and a later "not sent" case
  // would fail.
  for (const Case c : {Case{3, false}, Case{4, false}, Case{0, true}}) {
    setup::axis_work().motor_type = c.motor_type;
    ASSERT_TRUE(tavix::testing::give_focus(*gain));
    // One press and release of the right arrow is a complete move of the slider, which is what
    // triggers the sending.
    tavix::testing::key_click(*gain, ui::kKeyRight);
    ui::process_events();
    ASSERT_EQ(link::ctl_get_axis_data(4, &held), 0);
    EXPECT_EQ(held.coeffdata[0] != before, c.sent) << c.motor_type;
  }
  // The page's own gain has moved, whether or not a move was sent on.
  EXPECT_NE(setup::axis_work().coeffdata[0], before);
}

TEST_F(AxisSetupWindow, TheMimicDisplayOverTheAxesKeepsThePageShut) {
  // The hook is asked when the page is to be shown. Answering true makes `show_axis_setup` give
  // the message and open no window at all.
  setup::setup_page_state().mimic_blocks_axis_setup = [] { return true; };
  setup::show_axis_setup(1);
  EXPECT_EQ(setup::axis_setup_window(), nullptr);
  EXPECT_EQ(error_text(),
            "Axis setups cannot be adjusted when the mimic\n display is activated as it also accesses these setups\n"
            " hide the mimic display to access other values");
}

TEST_F(AxisSetupWindow, WiringListsOfferTheFittedBoardsAndMimicInputs) {
  // The settings are in place before the page opens. Three boards give the options 1 to 3, and the
  // single mimic board gives the four inputs Mimic 1 to Mimic 4.
  storage::main_settings().EasySelect = 1;
  storage::main_settings().Boards = 3;
  storage::main_settings().VYQMimicBoards = 1;
  setup::show_axis_setup(0);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  auto options = [](const char* label) {
    std::vector<std::string> o;
    auto* list = dynamic_cast<widgets::CMultiSelect*>(setup::axis_setup_control(label));
    // A missing list yields an empty vector, so the comparison fails with a readable difference
    // instead of a crash.
    for (int i = 0; list != nullptr && i < list->count(); ++i) o.push_back(list->item(i));
    return o;
  };
  EXPECT_EQ(options("Board:  "), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(options("Port:  "), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(options("Controller:  "),
            (std::vector<std::string>{"No Controller", "Auto", "Mimic 1", "Mimic 2", "Mimic 3", "Mimic 4"}));
  // Choosing port "3" stores 3; "No Controller" stores -1.
  ASSERT_NO_FATAL_FAILURE(choose("Port:  ", 2));
  EXPECT_EQ(setup::axis_work().port, 3);
  ASSERT_NO_FATAL_FAILURE(choose("Controller:  ", 0));
  EXPECT_EQ(setup::axis_work().mimic_controller, -1);
}

TEST_F(AxisSetupWindow, TheControlAndTuningFieldsReachTheFileAndTheController) {
  storage::main_settings().EasySelect = 1;
  setup::show_axis_setup(6);
  widgets::CDialogWindow* d = setup::axis_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  const std::string before = axis_file();
  // `offset` is the field's byte position inside the stored record, and `integer` tells whether
  // its four bytes are read as an int or a float.
  struct Typed {
    const char* label;
    const char* text;
    std::size_t offset;
    bool integer;
    float value;
  };
  // This table ties each label to its place in the file: "Gain " must land at byte 272, for
  // example. Moving a member of Axisdata breaks these numbers, and with them the files already
  // written.
  const Typed typed[] = {
      {"Encoder Scale", "2.5", 544, false, 2.5f},      {"Gain ", "-3.25", 272, false, -3.25f},
      {"Velocity", "4.5", 264, false, 4.5f},           {"Fluid Friction ", "0.125", 276, false, 0.125f},
      {"Acceleration", "6", 268, false, 6.0f},         {"Moving Friction", "0.5", 280, false, 0.5f},
      {"Dead Band ", "0.75", 288, false, 0.75f},       {"Stiction", "1.5", 284, false, 1.5f},
      {"Damp 1/50 second", "12", 252, true, 12},       {"Handwheel scaling", "-7.5", 104, false, -7.5f},
      {"Step Pulse (uS) ", "9", 512, true, 9},         {"Home Current (%) ", "40", 516, true, 40},
      {"Amplifier Current (A) ", "12", 460, false, 12}, {"Temperature Limit ", "180", 492, false, 180},
      {"Trip Limit (Enc. Edges) ", "400", 500, true, 400},
  };
  for (const Typed& t : typed) ASSERT_NO_FATAL_FAILURE(type_into(t.label, t.text)) << t.label;
  // Out of range: refused, the field keeps its value.
  ASSERT_NO_FATAL_FAILURE(type_into("Damp 1/50 second", "49"));
  EXPECT_EQ(setup::axis_work().mimic_window, 12);
  ASSERT_NO_FATAL_FAILURE(choose("Network:  ", 2));   // Dummy
  ASSERT_NO_FATAL_FAILURE(choose("Motor Type: ", 1));  // Stepper
  ASSERT_NO_FATAL_FAILURE(choose("PWM Type: ", 1));    // Bipolar
  auto* size = dynamic_cast<widgets::CRadioBox*>(setup::axis_setup_control("Size"));
  ASSERT_NE(size, nullptr);
  // The button's place is not the value stored: the third button, index 2, stores a size of 10.
  ASSERT_NO_FATAL_FAILURE(click(&size->button(2)));
  EXPECT_EQ(setup::axis_work().motor_size, 10);

  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  const std::string after = axis_file();
  ASSERT_EQ(after.size(), before.size());
  const std::size_t at = 7 * Axisdata::kSize;  // after the header record
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + Axisdata::kSize), before.substr(at + Axisdata::kSize));
  // Reads four bytes of the saved record with memcpy, since the text buffer need not be aligned
  // for an int or float. Integers are turned into floats so that one expected column serves both
  // kinds; values this small convert exactly.
  auto word = [&](std::size_t offset, bool integer) {
    std::int32_t i = 0;
    float f = 0;
    std::memcpy(integer ? static_cast<void*>(&i) : static_cast<void*>(&f), after.data() + at + offset, 4);
    return integer ? static_cast<float>(i) : f;
  };
  for (const Typed& t : typed) EXPECT_EQ(word(t.offset, t.integer), t.value) << t.label;
  // The choices made from the lists: 556 holds the network, 2, and 508 and 504 hold 1 each for the
  // motor and PWM types. The size chosen with the radio buttons is at 292.
  EXPECT_EQ(word(556, true), 2);
  EXPECT_EQ(word(508, true), 1);
  EXPECT_EQ(word(504, true), 1);
  EXPECT_EQ(word(292, true), 10);

  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(6, &held), 0);
  EXPECT_EQ(held.pipe, 2);
  EXPECT_EQ(held.gripstick_gain, -3.25f);
  EXPECT_EQ(held.mimic_window, 12);
  EXPECT_EQ(held.trip_limit, 400);
  // For this stepper the chosen size of 10 arrives unchanged, unlike the DtoA axis, whose size
  // Apply sets to 1.
  EXPECT_EQ(held.motor_size, 10);
  EXPECT_EQ(held.encoder_scale, 2.5f);
}

TEST_F(AxisSetupWindow, BoardFlagsAndTheMimicTypeDecideWhatMayBeTyped) {
  setup::show_axis_setup(0);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  const char* const new_board_fields[] = {"Step Pulse (uS) ", "Home Current (%) ", "Amplifier Current (A) ",
                                          "Trip Limit (Enc. Edges) "};
  auto list_enabled = [](const char* label) { return setup::axis_setup_control(label)->enabled(); };
  struct Case {
    int older;  // the board-type table's entry for the axis's board
    int kind;
    bool new_board;
    bool vesk;
  };
  // The two hooks are varied one at a time. A type entry of 0 opens the new-board fields whatever
  // the kind, and a kind of 64 opens the temperature limit and PWM type whatever the entry.
  for (const Case c : {Case{0, 64, true, true}, Case{1, 64, false, true}, Case{0, 32, true, false}}) {
    // The hooks capture the case by value because they stay installed after the loop variable has
    // gone.
    link::axis_table_state().env.board_type = [c](int) { return c.older; };
    link::axis_table_state().env.board_kind = [c](int) { return c.kind; };
    // The page asks the hooks when it is pointed at an axis, so it is shown again after each
    // change.
    setup::show_axis_setup(1);
    for (const char* f : new_board_fields) EXPECT_EQ(field(f)->is_read_only(), !c.new_board) << f << " " << c.older;
    EXPECT_EQ(list_enabled("Motor Type: "), c.new_board);
    EXPECT_EQ(list_enabled("Current Preset: "), c.new_board);
    EXPECT_EQ(field("Temperature Limit ")->is_read_only(), !c.vesk) << c.kind;
    EXPECT_EQ(list_enabled("PWM Type: "), c.vesk);
  }
  // With Shift held, Next keeps the flags of the axis shown before; without, they follow.
  link::axis_table_state().env.board_type = [](int) { return 0; };
  // A plain Next goes from axis 1 to axis 2 and asks the hook, which now answers 0, so the step
  // pulse may be typed.
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_window()->child(widgets::kCmdNext)));
  EXPECT_FALSE(field("Step Pulse (uS) ")->is_read_only());
  // The hook now answers 1, which would lock the field. Next with Shift moves to axis 3 but leaves
  // the field open; the plain Next after it takes up the new answer.
  link::axis_table_state().env.board_type = [](int) { return 1; };
  ui::Window* next = setup::axis_setup_window()->child(widgets::kCmdNext);
  tavix::testing::mouse_click(*next, ui::MouseButton::Left, ui::Point{4, 4}, ui::kModShift);
  ui::process_events();
  EXPECT_EQ(setup::axis_work().axis_number, 3);
  EXPECT_FALSE(field("Step Pulse (uS) ")->is_read_only());
  ASSERT_NO_FATAL_FAILURE(click(next));
  EXPECT_TRUE(field("Step Pulse (uS) ")->is_read_only());

  // "Speedboat Deadband" is typed only for a "Speed Boat" mimic.
  ASSERT_NO_FATAL_FAILURE(choose("Mimic:  ", 0));
  EXPECT_TRUE(field("Speedboat Deadband")->is_read_only());
  ASSERT_NO_FATAL_FAILURE(choose("Mimic:  ", 3));
  EXPECT_FALSE(field("Speedboat Deadband")->is_read_only());
  ASSERT_NO_FATAL_FAILURE(type_into("Speedboat Deadband", "250"));
  EXPECT_EQ(setup::axis_work().mimic_deadband, 250.0f);
}

TEST_F(AxisSetupWindow, StoreActionsTakeTheAxisPosition) {
  // The position is set before the page is opened; 1.5 is the value each store below has to pick
  // up.
  ASSERT_EQ(link::ctl_set_axis_position(2, 1.5f), 0);
  setup::show_axis_setup(2);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into("Maximum Limit", "10"));
  ASSERT_NO_FATAL_FAILURE(type_into("Zero Offset ", "0.25"));
  // Shift + right click runs a field's store.
  ASSERT_NO_FATAL_FAILURE(click_field("Maximum Limit", ui::MouseButton::Right, ui::kModShift));
  EXPECT_FLOAT_EQ(setup::axis_work().max_limit, 1.5f);
  EXPECT_NE(field("Maximum Limit")->text().find("1.5"), std::string::npos) << field("Maximum Limit")->text();
  // The zero offset's store adds the position; its middle action stores it.
  ASSERT_NO_FATAL_FAILURE(click_field("Zero Offset ", ui::MouseButton::Right, ui::kModShift));
  // The typed 0.25 plus the position 1.5 gives 1.75. The middle button then replaces the offset
  // with 1.5 instead of adding to it.
  EXPECT_FLOAT_EQ(setup::axis_work().zero_offset, 1.75f);
  ASSERT_NO_FATAL_FAILURE(click_field("Zero Offset ", ui::MouseButton::Middle, 0));
  EXPECT_FLOAT_EQ(setup::axis_work().zero_offset, 1.5f);
  // The transport store takes what the poll read last, asking nothing.
  shell::poll_state().readings.resize(kAxes);
  shell::poll_state().readings.position[2] = -4.0f;
  ASSERT_NO_FATAL_FAILURE(click_field("Transport", ui::MouseButton::Right, ui::kModShift));
  EXPECT_FLOAT_EQ(setup::axis_work().transport, -4.0f);
  // Nothing of it reached the controller.
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_NE(held.max_limit, 1.5f);
}

TEST_F(AxisSetupWindow, InLensModeApplyFillsTheLensAxisAndSendsNothing) {
  Axisdata zoom{};
  ASSERT_EQ(setup::read_axis_dbf(&zoom, 4), 1);
  Axisdata held_before{};
  ASSERT_EQ(link::ctl_get_axis_data(4, &held_before), 0);
  const std::string file_before = axis_file();
  // In lens mode the page edits what the working copy already holds, so the zoom axis is placed
  // there before it opens.
  setup::axis_work() = zoom;
  setup::axis_work().axis_number = 4;
  // A negative number opens the page for a lens axis: -2 is the second one, and Apply puts it in
  // `axes[1]` of the working lens.
  setup::show_axis_setup(-2);
  widgets::CDialogWindow* d = setup::axis_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  EXPECT_TRUE(setup::axis_setup_in_lens_mode());
  // Save and the two stepping buttons act on records of axis.dbf, which the page is not showing in
  // this mode.
  for (int command : {widgets::kCmdSave, widgets::kCmdPrevious, widgets::kCmdNext}) {
    EXPECT_FALSE(d->child(command)->enabled()) << command;
  }
  EXPECT_FALSE(setup::axis_setup_control("Axis name")->enabled());
  EXPECT_FALSE(setup::axis_setup_control("Type:  ")->enabled());
  ASSERT_NO_FATAL_FAILURE(type_into("Maximum Limit", "12.5"));
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  EXPECT_EQ(setup::working_lens().axes[1].max_limit, 12.5f);
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(4, &held), 0);
  EXPECT_EQ(record_bytes(held), record_bytes(held_before));
  EXPECT_EQ(axis_file(), file_before);
  // Opened for an axis again, the page is built afresh with Save back.
  setup::show_axis_setup(1);
  ASSERT_NE(setup::axis_setup_window(), nullptr);
  EXPECT_FALSE(setup::axis_setup_in_lens_mode());
  EXPECT_TRUE(setup::axis_setup_window()->child(widgets::kCmdSave)->enabled());
  // The number is checked before anything is filled in; -5 names no lens axis and is refused with
  // a message.
  setup::apply_lens_axis(-5);
  EXPECT_EQ(error_text(), "Illegal lens axis -5 to download");
}

}  // namespace
}  // namespace tavix
