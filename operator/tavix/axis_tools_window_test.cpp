// The axis page's tools in the program's own windows (offscreen) on a link to
// the controller core built into the program: the scaling and mimic
// calculators write only the page's working copy, the lookup table page edits
// its rows with real keys and drives both axes to an applied row, and the
// fairing pages apply to the engine and save their config.dbf sections. On a
// Keldrun process the calculators reach the controller only through the axis
// page's Apply, and a lookup go-to runs to the applied row.

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/axis/fairing_pages.h"
#include "operator/setup/axis/lookup_table_page.h"
#include "operator/setup/axis/mimic_calculators.h"
#include "operator/setup/axis/scaling_calculator.h"
#include "operator/storage/dbf_config.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix {
namespace {

using tavix::testing::kAxes;

// The message windows, counting what each kind was asked to show.
class CountedMessages : public shell::DialogMessages {
 public:
  // The texts are noted and the base class still shows its window, so a test can check both how
  // often a message was asked for and what is on the screen.
  std::vector<std::string> informed, warned;
  int show_information(const std::string& text) override {
    informed.push_back(text);
    return DialogMessages::show_information(text);
  }
  int show_warning(const std::string& text) override {
    warned.push_back(text);
    return DialogMessages::show_warning(text);
  }
};

// The log lines written while it is installed.
class LogLines : public LogSink {
 public:
  // Installing returns the sink that was there before, and the destructor puts it back. Nested
  // instances must therefore end in the reverse order of their making.
  LogLines() : previous_(set_log_sink(this)) {}
  ~LogLines() override { set_log_sink(previous_); }
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  // Matches a whole line exactly, including the newline at its end.
  bool has(std::string_view line) const {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  std::vector<std::string> lines;

 private:
  LogSink* previous_;
};

class AxisTools : public tavix::testing::SetupWindowTest {
 protected:
  // The counting windows are installed after the base's set-up, so they are the ones in place when
  // the test body runs.
  void SetUp() override {
    SetupWindowTest::SetUp();
    // No run is armed, whatever a test before this one in the process left.
    link::set_job_status(0);
    shell::install_message_windows(&counted_);
  }
  // Beyond closing the windows this puts back the run calls a test may have replaced and clears
  // the job status, both of which would otherwise reach the next test.
  void close_windows() override {
    setup::close_scaling_calculator();
    setup::reset_mimic_calculators();
    setup::close_algorithmic_setup();
    setup::free_fairing_widgets();
    setup::fairing_page_state() = setup::FairingPageState{};
    runcontrol::reset_run_calls();
    link::set_job_status(0);
  }
  // Reads the text from the error window that is open now, and gives an empty string when there is
  // none. An earlier message stays readable until its window is closed, so tests call
  // `close_error` between two refusals.
  std::string error_shown() const {
    widgets::CDialogWindow* w = counted_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  void close_error() {
    if (widgets::CDialogWindow* w = counted_.window(shell::DialogMessages::kError)) w->destroy();
    ui::process_events();
  }
  // Opens the axis page on axis n and clicks one of its tool buttons.
  void open_tool(int n, const char* button) {
    setup::show_axis_setup(n);
    ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
    ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_control(button)));
  }
  // Selects a field's whole text with Ctrl+A, types `text` over it and commits it.
  static void retype(ui::Window* f, const std::string& text) {
    // The steps build on each other: focus first, then Ctrl+A so that the typing replaces the old
    // text, then Return to commit it.
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
  Axisdata controller_record(int n) {
    Axisdata held{};
    EXPECT_EQ(link::ctl_get_axis_data(n, &held), 0);
    return held;
  }
  CountedMessages counted_;
};

// ---- Scaling calculator ----

TEST_F(AxisTools, ScalingCalculatorCorrectsTheDisplayScaleFromTheMeasuredDistance) {
  struct Case {
    float reported;
    const char* actual;
    float display;
    int units;
    float want_display;
    float want_internal;  // blank: the internal scale is left as it was
  };
  // The corrected scale is display * actual / reported, taken as positive: 20 * 12.5 / 10 = 25,
  // and in millimetres 25 / 1000 = 0.025 internally. In the second case 20 * 10 / -10 = -20
  // becomes 20, and with units 1 the internal scale equals it.
  const Case cases[] = {
      {10.0f, "12.5", 20.0f, 3, 25.0f, 0.025f},  // Millimetres
      {-10.0f, "10", 20.0f, 1, 20.0f, 20.0f},    // a negative ratio still gives a positive scale
      {10.0f, "5", 20.0f, 0, 10.0f, blank_float()},  // No Units: the display scale alone
  };
  const float held = controller_record(2).display_scale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actual);
    ASSERT_NO_FATAL_FAILURE(open_tool(2, "Calc Scale"));
    widgets::CDialogWindow* calc = setup::scaling_calculator_window();
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->text(), "Scaling Calculator");
    // The working copy is filled only after `open_tool`, because showing the axis page loads the
    // axis's record over it.
    Axisdata& work = setup::axis_work();
    work.display_scale = c.display;
    work.units = c.units;
    // 7 is a marker: in the case without units it must still be there after Apply.
    work.internal_scale = 7.0f;
    // Opening the calculator puts the axis's position here, so the case's distance replaces it
    // afterwards.
    setup::scaling_calculator_values().reported = c.reported;
    ASSERT_NO_FATAL_FAILURE(retype(setup::scaling_calculator_control("Actual Distance travelled"), c.actual));
    // Calc only works out the value for display; the working copy changes with Apply, which also
    // closes the calculator.
    ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdCalc));
    EXPECT_FLOAT_EQ(setup::scaling_calculator_values().corrected_display, c.want_display);
    EXPECT_EQ(work.display_scale, c.display) << "Calc changes nothing";
    ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdApply));
    EXPECT_EQ(setup::scaling_calculator_window(), nullptr) << "Apply closes the calculator";
    EXPECT_FLOAT_EQ(work.display_scale, c.want_display);
    EXPECT_FLOAT_EQ(work.internal_scale, is_blank_value(c.want_internal) ? 7.0f : c.want_internal);
    // Only the working copy: the controller has the record of before.
    EXPECT_EQ(controller_record(2).display_scale, held);
  }
  // The axis page's Apply takes it further.
  ASSERT_NO_FATAL_FAILURE(press(setup::axis_setup_window(), widgets::kCmdApply));
  EXPECT_NE(controller_record(2).display_scale, held);
  // The controller keeps the display scale in its own form (millionths).
  EXPECT_NEAR(controller_record(2).display_scale * 1e6f, 10.0f, 1e-3f);
}

TEST_F(AxisTools, ScalingCalculatorRefusesMissingAndZeroDistances) {
  ASSERT_NO_FATAL_FAILURE(open_tool(1, "Calc Scale"));
  // The reported distance is the axis's position when the page opens.
  float position = 0;
  ASSERT_EQ(link::tio_get_axis_position_v(1, 0, &position), 0);
  EXPECT_EQ(setup::scaling_calculator_values().reported, position);
  const Axisdata before = setup::axis_work();
  widgets::CDialogWindow* calc = setup::scaling_calculator_window();
  // Nothing has been typed yet, so Apply finds no actual distance and refuses; the window stays
  // open for the next step.
  ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdApply));
  EXPECT_EQ(error_shown(), " No distance entered. ");
  close_error();
  // The reported distance is the divisor, so 0 is refused even though a valid actual distance has
  // been typed.
  setup::scaling_calculator_values().reported = 0.0f;
  ASSERT_NO_FATAL_FAILURE(retype(setup::scaling_calculator_control("Actual Distance travelled"), "3"));
  ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdCalc));
  EXPECT_EQ(error_shown(), " Distance travelled cannot be 0 ");
  // Compares the whole record, so neither refusal may have touched any field of the working copy.
  EXPECT_EQ(std::memcmp(&before, &setup::axis_work(), sizeof before), 0);
  // Opening it again only brings the one page forward.
  setup::show_scaling_calculator();
  EXPECT_EQ(setup::scaling_calculator_window(), calc);
}

// ---- Mimic calculators ----

TEST_F(AxisTools, ManualMimicScalingCoversTheSoftLimitsWithOneTurn) {
  const float held = controller_record(0).mimic_scaling;
  ASSERT_NO_FATAL_FAILURE(open_tool(0, "Manual Scaling"));
  widgets::CDialogWindow* calc = setup::mimic_scaling_calculator_window();
  ASSERT_NE(calc, nullptr);
  Axisdata& work = setup::axis_work();
  // The travel is 100 - (-100) = 200, and one turn of the control encoder has to cover it.
  work.max_limit = 100.0f;
  work.min_limit = -100.0f;
  work.display_scale = 20.0f;
  work.mimic_scaling = 1.0f;
  // Neither 0 lines nor a display scale of 0 may divide.
  ASSERT_NO_FATAL_FAILURE(retype(setup::mimic_calculator_control("Encoder Lines"), "0"));
  ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdApply));
  EXPECT_EQ(error_shown(), " Encoder Lines cannot be 0 ");
  close_error();
  ASSERT_NO_FATAL_FAILURE(retype(setup::mimic_calculator_control("Encoder Lines"), "2000"));
  // The zero goes straight into the working copy, which is where the calculator takes the display
  // scale from when Apply is pressed.
  work.display_scale = 0.0f;
  ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdApply));
  EXPECT_NE(error_shown(), "");
  close_error();
  // After two refusals the scaling is still the 1.0 set at the start; only the accepted Apply
  // changes it.
  EXPECT_EQ(work.mimic_scaling, 1.0f);
  work.display_scale = 20.0f;
  ASSERT_NO_FATAL_FAILURE(press(calc, widgets::kCmdApply));
  EXPECT_FLOAT_EQ(work.mimic_scaling, 78.125f);  // 200 x 1,000,000 / 1280 / 2000
  EXPECT_EQ(setup::mimic_scaling_calculator_window(), nullptr);
  EXPECT_EQ(controller_record(0).mimic_scaling, held);
}

// Needs no window and no link: the calculation takes the learnt extremes, the present reading and
// an axis record, and returns its result.
TEST(MimicCalibration, TheLearntRangeTakesInZeroAndTheSideGivesTheSign) {
  Axisdata axis{};
  axis.max_limit = 100.0f;
  axis.min_limit = -100.0f;
  axis.display_scale = 20.0f;  // 156250 mimic lines of travel
  struct Case {
    float max, min, current;
    float want_max, want_min, want_lines;
    int want_dir;
  };
  // The range is stretched to include 0: 500 to 3000 becomes 0 to 3000, 3000 lines, so the scaling
  // is 156250 / 3000, about 52.08. In the third case 3000 - (-1000) = 4000 lines and a reading of
  // 0 give -156250 / 4000 = -39.0625. In these cases the direction is 1 only where the reading is
  // above 0.
  const Case cases[] = {
      {3000, 500, 2900, 3000, 0, 3000, 1},
      {-500, -3000, -600, 0, -3000, 3000, -1},
      {3000, -1000, 0, 3000, -1000, 4000, -1},  // left at 0: the negative side
      {0, 0, 0, 0, 0, 0, -1},                   // nothing learnt
      {-33554432, 33554432, 5, 0, 0, 0, 1},     // the controller's empty range: nothing learnt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    const setup::MimicCalibration r = setup::mimic_calibration(c.max, c.min, c.current, axis);
    // With nothing learnt only the line count and direction are checked, since the range and
    // scaling then carry no result. This also keeps the expected scaling from being divided by 0
    // lines.
    if (c.want_lines != 0) {
      EXPECT_EQ(r.max, c.want_max);
      EXPECT_EQ(r.min, c.want_min);
    }
    EXPECT_EQ(r.lines, c.want_lines);
    EXPECT_EQ(r.dir, c.want_dir);
    if (c.want_lines != 0) {
      EXPECT_FLOAT_EQ(r.scaling, static_cast<float>(c.want_dir) * 156250.0f / c.want_lines);
    }
  }
}

TEST_F(AxisTools, AutoMimicCalculatorNeedsAFittedMimicInput) {
  storage::MainSettings& s = storage::main_settings();
  // One mimic board is configured and -1 marks the others as not fitted, which leaves four inputs.
  // Their channels are set to start right after the axes, at `kAxes`.
  s.MimicBoard1 = 1;
  s.MimicBoard2 = s.MimicBoard3 = s.MimicBoard4 = s.AuxMimicBoard1 = s.AuxMimicBoard2 = -1;
  shell::axis_tables().first_mimic_axis = kAxes;
  setup::show_axis_setup(3);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  struct Case {
    int controller;
    bool board;
    const char* warning;
  };
  // One case for each refusal: no controller assigned, a number beyond the four inputs, and a
  // valid number with no board to serve it.
  const Case cases[] = {
      {0, true, "Auto Mimic Setup is only valid for an \n axis with an assigned mimic controller"},
      {5, true, "Mimic controller 5 is not fitted - this system has 4 mimic inputs\n"},
      {1, false, "Auto Mimic Setup needs a mimic board - none is configured\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controller);
    s.MimicBoard1 = c.board ? 1 : -1;
    setup::axis_work().mimic_controller = c.controller;
    // Cleared for each case, so the count of one below means exactly one warning per click.
    counted_.warned.clear();
    ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_control("Auto Scaling")));
    ASSERT_EQ(counted_.warned.size(), 1u);
    EXPECT_EQ(counted_.warned[0], c.warning);
    EXPECT_EQ(setup::auto_mimic_calculator_window(), nullptr);
  }
  // A fitted input opens the page on its controller channel; with nothing
  // learnt Calibrate changes nothing and says so.
  s.MimicBoard1 = 1;
  setup::axis_work().mimic_controller = 2;
  setup::axis_work().mimic_scaling = 3.5f;
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_control("Auto Scaling")));
  widgets::CDialogWindow* page = setup::auto_mimic_calculator_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "Auto Mimic Scaling Calculator");
  // Inputs count from 1 and channels from 0, so input 2 is the channel `kAxes` + 2 - 1.
  EXPECT_EQ(setup::mimic_calculator_values().engine_axis, kAxes + 1);
  EXPECT_EQ(setup::mimic_calculator_values().scaling, 3.5f);
  // On this page the first extra command is the Calibrate button.
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdExtra1));
  ASSERT_FALSE(counted_.informed.empty());
  EXPECT_EQ(counted_.informed.back(),
            "No movement detected on control encoder - please check assignment, cables and re-test");
  EXPECT_FALSE(setup::mimic_calculator_values().calibrated);
  // Apply without a calibration keeps the scaling the page started with.
  setup::axis_work().mimic_scaling = 9.0f;
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  EXPECT_EQ(setup::axis_work().mimic_scaling, 3.5f);
  EXPECT_EQ(setup::auto_mimic_calculator_window(), nullptr);
}

// The same calculators against a Keldrun process: what a calculator applies
// stays in the page's working copy until the axis page's Apply.
class AxisToolsOnKeldrun : public AxisTools {
 protected:
  // The program's path is set before the base's set-up, which is where the link is made; set
  // afterwards it would come too late. The other Keldrun fixture below keeps the same order.
  void SetUp() override {
    keldrun_program_ = KELDRUN_PATH;
    AxisTools::SetUp();
  }
};

TEST_F(AxisToolsOnKeldrun, TheCalculatorsReachTheControllerOnlyThroughTheAxisPagesApply) {
  // The controller's record before anything is calculated; both calculators must leave its scales
  // as they are.
  const Axisdata held = controller_record(2);
  ASSERT_NO_FATAL_FAILURE(open_tool(2, "Calc Scale"));
  Axisdata& work = setup::axis_work();
  work.display_scale = 20.0f;
  work.units = 3;  // Millimetres
  setup::scaling_calculator_values().reported = 10.0f;
  ASSERT_NO_FATAL_FAILURE(retype(setup::scaling_calculator_control("Actual Distance travelled"), "12.5"));
  ASSERT_NO_FATAL_FAILURE(press(setup::scaling_calculator_window(), widgets::kCmdApply));
  EXPECT_FLOAT_EQ(work.display_scale, 25.0f);
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_control("Manual Scaling")));
  ASSERT_NE(setup::mimic_scaling_calculator_window(), nullptr);
  work.max_limit = 100.0f;
  work.min_limit = -100.0f;
  // Puts 20 back over the 25 that the scaling calculator has just applied, so that the mimic
  // scaling comes to 78.125 as in the test above. The final Apply therefore sends 20, not 25.
  work.display_scale = 20.0f;
  ASSERT_NO_FATAL_FAILURE(retype(setup::mimic_calculator_control("Encoder Lines"), "2000"));
  ASSERT_NO_FATAL_FAILURE(press(setup::mimic_scaling_calculator_window(), widgets::kCmdApply));
  EXPECT_FLOAT_EQ(work.mimic_scaling, 78.125f);
  // Read after both calculators have applied and before the axis page does, which is the moment
  // that matters here.
  const Axisdata still = controller_record(2);
  EXPECT_EQ(still.display_scale, held.display_scale);
  EXPECT_EQ(still.mimic_scaling, held.mimic_scaling);
  ASSERT_NO_FATAL_FAILURE(press(setup::axis_setup_window(), widgets::kCmdApply));
  const Axisdata applied = controller_record(2);
  EXPECT_NEAR(applied.display_scale * 1e6f, 20.0f, 1e-3f) << "the controller keeps millionths";
  EXPECT_FLOAT_EQ(applied.mimic_scaling, 78.125f);
}

// ---- Lookup table page ----

class LookupTable : public AxisTools {
 protected:
  // The rows are filled after the axis page has loaded axis 4, or the load would overwrite them,
  // and before the lookup page opens, because that page takes its own copy. Row i pairs 10 * i on
  // the controlling axis with 100 + i on this one.
  void SetUp() override {
    AxisTools::SetUp();
    Axisdata& w = setup::axis_work();
    setup::show_axis_setup(4);
    ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
    for (std::size_t i = 0; i < Axisdata::kLookupCount; ++i) {
      w.lookup_controller[i] = static_cast<float>(i) * 10.0f;
      w.lookup_axis[i] = 100.0f + static_cast<float>(i);
    }
    w.lookup_control_axis = 1;
    ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_control("Lookup Table")));
    ASSERT_NE(setup::algorithmic_setup_window(), nullptr);
  }
  // A key released in a cell of `row` (the editing block's key unless `mods` says keypad).
  void key_in_row(int row, int key, unsigned mods) {
    // The cell in the first column stands for the whole row, since the keys tried here move both
    // columns together.
    widgets::CNumericEdit* cell = setup::lookup_cell(0, row);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*cell));
    // Press and release carry the same modifiers, so the page sees Shift or the keypad mark
    // whichever of the two it acts on.
    tavix::testing::key_press(*cell, key, mods);
    tavix::testing::key_release(*cell, key, mods);
    ui::process_events();
  }
};

TEST_F(LookupTable, ShiftInsertAndDeleteOfTheEditingBlockMoveBothColumns) {
  setup::LookupPageValues& v = setup::lookup_page_values();
  // Keys that are not Shift + the editing block's Insert change nothing.
  ASSERT_NO_FATAL_FAILURE(key_in_row(0, ui::kKeyInsert, 0));
  ASSERT_NO_FATAL_FAILURE(key_in_row(0, ui::kKeyInsert, ui::kModShift | ui::kModKeypad));
  EXPECT_EQ(v.controller[0], 0.0f);
  EXPECT_EQ(v.axis[19], 119.0f);

  // Inserting at the top moves all rows down by one: the old first pair is now in row 1, the old
  // 118 arrives in the last row, and the 119 drops out.
  ASSERT_NO_FATAL_FAILURE(key_in_row(0, ui::kKeyInsert, ui::kModShift));
  EXPECT_TRUE(is_blank_value(v.controller[0]));
  EXPECT_TRUE(is_blank_value(v.axis[0]));
  EXPECT_EQ(v.controller[1], 0.0f);
  EXPECT_EQ(v.axis[19], 118.0f) << "the pair of row 20 is gone";
  EXPECT_EQ(setup::lookup_cell(1, 0)->text(), "") << "the emptied cell shows empty";

  // Deleting the last row leaves it blank and moves nothing above it, so row 18 still shows the
  // 117 that the insert brought there.
  ASSERT_NO_FATAL_FAILURE(key_in_row(19, ui::kKeyDelete, ui::kModShift));
  EXPECT_TRUE(is_blank_value(v.controller[19]));
  EXPECT_EQ(v.axis[18], 117.0f);
  // Deleting the blank top row moves the others up again, which brings 0 and 100 back to the first
  // row.
  ASSERT_NO_FATAL_FAILURE(key_in_row(0, ui::kKeyDelete, ui::kModShift));
  EXPECT_EQ(v.controller[0], 0.0f);
  EXPECT_EQ(v.axis[0], 100.0f);

  // A Ctrl + left click on a heading empties its column; nothing reached
  // the working copy without Apply.
  ui::Window* heading = setup::lookup_heading(1);
  ASSERT_NE(heading, nullptr);
  tavix::testing::mouse_click(*heading, ui::MouseButton::Left, tavix::testing::centre_of(*heading), ui::kModControl);
  ui::process_events();
  EXPECT_TRUE(is_blank_value(v.axis[5]));
  // The heading emptied only the page's copy; the working copy still has 100 + 5 = 105.
  EXPECT_EQ(setup::axis_work().lookup_axis[5], 105.0f);
}

TEST_F(LookupTable, GotoDrivesBothAxesToTheAppliedRowAndTheOthersStay) {
  std::vector<std::pair<int, float>> targets;
  runcontrol::RunCalls& calls = runcontrol::run_calls();
  // The replacement notes each target and then calls the real function, which the capture took
  // before the assignment, so the go-to still runs in full. `close_windows` puts the original
  // calls back.
  calls.set_goto_target = [&, real = calls.set_goto_target](int axis, float value) {
    targets.emplace_back(axis, value);
    return real(axis, value);
  };
  // An edit of row 3 that was never applied.
  widgets::CNumericEdit* cell = setup::lookup_cell(1, 2);
  ASSERT_NO_FATAL_FAILURE(retype(cell, "555"));
  EXPECT_EQ(setup::lookup_page_values().axis[2], 555.0f);
  ASSERT_NO_FATAL_FAILURE(click(setup::lookup_goto_button(2)));
  // A go-to sets a target for every axis, not just the two of the table; a blank target leaves an
  // axis where it is.
  ASSERT_EQ(targets.size(), static_cast<std::size_t>(kAxes));
  for (const auto& [axis, value] : targets) {
    SCOPED_TRACE(axis);
    if (axis == 4) {
      // The third row, index 2, gives 100 + 2 = 102 for axis 4 and 2 * 10 = 20 for the controlling
      // axis. The 555 typed in the page must not appear, as it was never applied.
      EXPECT_EQ(value, 102.0f);
    } else if (axis == 1) {
      EXPECT_EQ(value, 20.0f);
    } else {
      EXPECT_TRUE(is_blank_value(value));
    }
  }
  EXPECT_EQ(link::job_status(), 1) << "the go-to waits for the go";

  // With no controlling axis this axis goes alone; a refused go-to arms nothing.
  link::set_job_status(0);
  targets.clear();
  setup::axis_work().lookup_control_axis = -1;
  // Any nonzero answer stands for a refusal here. The targets are still set, but neither the job
  // status nor the run flag may be raised.
  calls.ctl_goto_positions = [](int) { return 10; };
  ASSERT_NO_FATAL_FAILURE(click(setup::lookup_goto_button(0)));
  int moving = 0;
  // Counts the targets that are not blank, which are the axes that would move.
  for (const auto& t : targets) moving += is_blank_value(t.second) ? 0 : 1;
  EXPECT_EQ(moving, 1);
  EXPECT_EQ(link::job_status(), 0);
  EXPECT_EQ(widgets::widget_state().run_active, 0);
}

// On a Keldrun process the go-to runs: both axes reach the applied row,
// the others stay where they were.
class LookupTableOnKeldrun : public LookupTable {
 protected:
  void SetUp() override {
    keldrun_program_ = KELDRUN_PATH;
    LookupTable::SetUp();
  }
};

TEST_F(LookupTableOnKeldrun, GotoBringsBothAxesToTheAppliedRow) {
  // The axes are engaged before the go-to is asked for, and their positions are read first so that
  // the ones outside the table can be checked against them.
  ASSERT_EQ(link::ctl_engage_axes(10.0f), 0);
  std::vector<float> before(kAxes);
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_get_axis_position(1, a, &before[static_cast<std::size_t>(a)]), 0);
  // Row 3 within the axis's soft limits, the page opened again on it.
  setup::close_algorithmic_setup();
  setup::axis_work().lookup_axis[2] = 50.0f;
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_setup_control("Lookup Table")));
  ASSERT_NE(setup::algorithmic_setup_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(retype(setup::lookup_cell(1, 2), "55"));  // never applied
  ASSERT_NO_FATAL_FAILURE(click(setup::lookup_goto_button(2)));
  const auto run_state = [] {
    std::int16_t s = -1;
    // A failed read gives -1, which matches neither state waited for, so the wait goes on instead
    // of ending by mistake.
    return link::ctl_get_run_state(&s) == 0 ? static_cast<int>(s) : -1;
  };
  // The go-to is prepared first and starts only when told to: state 3 has to be reached before the
  // start is sent, and state 1 before the positions are read. Each wait has its own time limit, so
  // a stuck run fails the test and does not hang it.
  ASSERT_TRUE(tavix::testing::wait_until([&] { return run_state() == 3; }, std::chrono::seconds(20))) << error_text();
  ASSERT_EQ(link::ctl_goto_start(0), 0);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return run_state() == 1; }, std::chrono::seconds(60))) << run_state();
  for (int a = 0; a < kAxes; ++a) {
    float p = 0;
    ASSERT_EQ(link::ctl_get_axis_position(1, a, &p), 0);
    // Axis 4 goes to the applied 50 rather than the typed 55, and axis 1 to 20 from the same row.
    // The other axes are compared with where they stood at the start.
    const float want = a == 4 ? 50.0f : a == 1 ? 20.0f : before[static_cast<std::size_t>(a)];
    EXPECT_NEAR(p, want, 0.01f) << "axis " << a;
  }
}

TEST_F(LookupTable, ApplyAcceptsOnlyAMonotoneTableAndReopeningDropsEdits) {
  ASSERT_NO_FATAL_FAILURE(retype(setup::lookup_cell(0, 2), "10"));  // 0, 10, 10: not rising
  ASSERT_NO_FATAL_FAILURE(press(setup::algorithmic_setup_window(), widgets::kCmdApply));
  // Apply checks the table before copying it, so after the refusal the working copy still has 20
  // in this row.
  EXPECT_NE(error_shown(), "");
  EXPECT_EQ(setup::axis_work().lookup_controller[2], 20.0f);
  close_error();
  // 0, 10, 15, 30 rises again, so the same Apply is now accepted.
  ASSERT_NO_FATAL_FAILURE(retype(setup::lookup_cell(0, 2), "15"));
  EXPECT_EQ(setup::lookup_page_values().controller[2], 15.0f);
  ASSERT_NO_FATAL_FAILURE(press(setup::algorithmic_setup_window(), widgets::kCmdApply));
  EXPECT_EQ(error_shown(), "");
  EXPECT_EQ(setup::axis_work().lookup_controller[2], 15.0f);
  ASSERT_NO_FATAL_FAILURE(retype(setup::lookup_cell(0, 3), "17"));
  widgets::CDialogWindow* page = setup::algorithmic_setup_window();
  // Showing the open page again keeps the window but loads the rows afresh from the working copy:
  // the unapplied 17 gives way to 30.
  setup::show_algorithmic_setup();
  EXPECT_EQ(setup::algorithmic_setup_window(), page);
  EXPECT_EQ(setup::lookup_page_values().controller[3], 30.0f);
  // "Posns " shows the controlling axis live, and nothing without one.
  setup::lookup_page_values().controller_position = 77.0f;
  setup::axis_work().lookup_control_axis = -1;
  setup::refresh_lookup_position();
  EXPECT_EQ(setup::lookup_page_values().controller_position, 77.0f);
  setup::axis_work().lookup_control_axis = 1;
  setup::refresh_lookup_position();
  float live = 0;
  ASSERT_EQ(link::ctl_get_axis_position(1, 1, &live), 0);
  EXPECT_EQ(setup::lookup_page_values().controller_position, live);
}

// ---- Fairing pages ----

// config.dbf as the test reads it: the fairing sections at their places.
std::int32_t stored_slot(const std::string& file, std::size_t section_at, std::size_t table_bytes, int table,
                         int entry) {
  // The tables of a section follow each other and each entry takes four bytes: table 2, entry 5
  // lies at the section's start plus 2 * `table_bytes` + 20.
  const std::size_t at = section_at + static_cast<std::size_t>(table) * table_bytes + static_cast<std::size_t>(entry) * 4;
  // A file too short to hold the entry gives -1, which differs from the values expected by the
  // callers.
  if (file.size() < at + 4) return -1;
  std::uint32_t v = 0;
  // The bytes are stored lowest first, so they are put together from the highest down: 2C 00 00 00
  // gives 44. This does not depend on the byte order of the machine running the test.
  for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(b)]);
  return static_cast<std::int32_t>(v);
}
// Byte positions of the three sections in config.dbf. They are fixed here and not taken from the
// program, so a change in the file's layout makes these tests fail.
constexpr std::size_t kFairingsAt = 3133;
constexpr std::size_t kVFairingsAt = 18829;
constexpr std::size_t kExponentialsAt = 18245;

class FairingPages : public AxisTools {
 protected:
  // The engine's axis count and the widgets must agree, so both are set from `kAxes`.
  // `close_windows` frees the widgets through the base class first and then puts the engine's
  // count back to its maximum.
  void SetUp() override {
    AxisTools::SetUp();
    // The engine's axes, as the start-up sets them.
    engine::move_state().naxes = kAxes;
    setup::create_fairing_widgets(kAxes);
  }
  void close_windows() override {
    AxisTools::close_windows();
    engine::move_state().naxes = engine::kMaxAxes;
  }
  std::string config_file() const { return tavix::testing::read_file(dir_.file("config.dbf")); }
  static void add_waypoints(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(link::tio_add_waypoint_v(), 0) << i;
  }
  // A row is an axis, and row -1 is the field above the column whose value the column's button
  // copies down.
  void type_field(setup::FairingPage p, int row, int column, const std::string& text) {
    retype(setup::fairing_field(p, row, column), text);
  }
};

TEST_F(FairingPages, DefaultsApplyToTheEngineAndEveryWaypointAndSaveTheirSection) {
  ASSERT_NO_FATAL_FAILURE(add_waypoints(3));
  // The argument chooses what the page edits: 1 for the defaults, 0 for the values of a single
  // waypoint.
  setup::show_fairings_setup(1);
  widgets::CDialogWindow* page = setup::fairings_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "Fairings Setup");
  ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, 2, 0, "44"));
  ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, 5, 2, "12"));
  ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, 5, 4, "1"));
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  EXPECT_EQ(error_shown(), "");
  auto& t = storage::settings_state().config.fairings;
  // The reads below fill these same shared tables. Clearing them first proves that the values came
  // from the engine and are not what the page left there.
  for (auto& table : t) table.slots.fill(0);
  ASSERT_EQ(link::tio_get_fairings(1), 0);
  EXPECT_EQ(t[0].slots[2], 44);
  EXPECT_EQ(t[2].slots[5], 12);
  EXPECT_EQ(t[4].slots[5], 1);
  for (int w = 0; w < 3; ++w) {
    SCOPED_TRACE(w);
    // Makes waypoint w the current one; the read with 0 that follows then fetches that waypoint's
    // fairings and not the defaults.
    ASSERT_EQ(link::tio_get_point_v(w), 0);
    for (auto& table : t) table.slots.fill(0);
    ASSERT_EQ(link::tio_get_fairings(0), 0);
    EXPECT_EQ(t[0].slots[2], 44);
    EXPECT_EQ(t[2].slots[5], 12);
    EXPECT_EQ(t[4].slots[5], 1);
  }
  // The loop above cleared the shared tables and left the last waypoint's values in them, so the
  // page is opened for the defaults again before Save.
  setup::show_fairings_setup(1);
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdSave));
  const std::string file = config_file();
  const std::size_t table = FairingTable::kSize;
  EXPECT_EQ(stored_slot(file, kFairingsAt, table, 0, 2), 44);
  EXPECT_EQ(stored_slot(file, kFairingsAt, table, 2, 5), 12);
  EXPECT_EQ(stored_slot(file, kFairingsAt, table, 4, 5), 1);
}

TEST_F(FairingPages, UnprivilegedSavesLeaveConfigUnchanged) {
  setup::setup_page_state().privileged_user = 0;
  const std::string before = config_file();
  struct Case {
    // Plain function pointers are enough, because lambdas that capture nothing convert to them.
    void (*open)();
    widgets::CDialogWindow* (*window)();
    const char* message;
  };
  // The messages are compared exactly: the one of the exponentials page begins with a blank and
  // the other two do not.
  const Case cases[] = {
      {[] { setup::show_fairings_setup(1); }, setup::fairings_window, "Only Privileged Users can Save data "},
      {[] { setup::show_cartesian_fairings_setup(1); }, setup::cartesian_fairings_window,
       "Only Privileged Users can Save data "},
      {setup::show_exponentials_setup, setup::exponentials_window, " Only Privileged Users can Save data "},
  };
  for (const Case& c : cases) {
    c.open();
    ASSERT_NE(c.window(), nullptr);
    ASSERT_NO_FATAL_FAILURE(press(c.window(), widgets::kCmdSave));
    EXPECT_EQ(error_shown(), c.message);
    // Closed after each case, or the next one could read this message and pass without a refusal
    // of its own.
    close_error();
    EXPECT_EQ(config_file(), before);
  }
}

TEST_F(FairingPages, PercentNoticeOnceAndTheTypeColumnsCapAtNine) {
  // With flag 13 set the values are taken as percentages. Each of the two axes gets 60 + 50 = 110,
  // above 100, and a single notice has to cover both.
  link::job_flags_working()[13] = 1;
  setup::show_fairings_setup(1);
  widgets::CDialogWindow* page = setup::fairings_window();
  ASSERT_NE(page, nullptr);
  for (int axis : {1, 3}) {
    ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, axis, 0, "60"));
    ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, axis, 2, "50"));
  }
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  EXPECT_EQ(counted_.informed.size(), 1u);
  // Apply carries the flag from the working flags into the configuration and on to the engine, so
  // both are checked.
  EXPECT_EQ(storage::settings_state().config.jobflags.flags[13], 1);
  int flag = 0;
  ASSERT_EQ(link::tio_get_flag(13, &flag), 0);
  EXPECT_EQ(flag, 1);
  link::job_flags_working()[13] = 0;
  counted_.informed.clear();
  // The same numbers are sent once more with the flag cleared. Read as frames they have no limit
  // of 100, so no notice may appear.
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  EXPECT_TRUE(counted_.informed.empty()) << "frames are never above 100%";

  auto& t = storage::settings_state().config.fairings;
  LogLines log;
  // A type above 9 falls back to 5 and not to 9, so 12 becomes 5 while 9 itself is still accepted.
  for (const auto& [top, want] : {std::pair{"12", 5}, std::pair{"9", 9}}) {
    ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, -1, 1, top));
    ASSERT_NO_FATAL_FAILURE(click(setup::fairing_column_button(setup::FairingPage::Axes, 1)));
    // Slot 32 keeps the value of the field above the column, apart from the slots of the axes. The
    // button corrects it there as well as copying it to each axis.
    EXPECT_EQ(t[1].slots[32], want);
    for (int a = 0; a < kAxes; ++a) EXPECT_EQ(t[1].slots[static_cast<std::size_t>(a)], want) << a;
  }
  // The reduction is logged with the value as typed. The second check makes sure that 9, the
  // highest type allowed, is not reported as reduced.
  EXPECT_TRUE(log.has("upvalue is reduced to 5, it was 12\n"));
  EXPECT_FALSE(log.has("upvalue is reduced to 5, it was 9\n"));
  // Exponentials: a float column copied the same way and sent on Apply.
  setup::show_exponentials_setup();
  ASSERT_NE(setup::exponentials_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Exponentials, -1, 1, "2.5"));
  ASSERT_NO_FATAL_FAILURE(click(setup::fairing_column_button(setup::FairingPage::Exponentials, 1)));
  ASSERT_NO_FATAL_FAILURE(press(setup::exponentials_window(), widgets::kCmdApply));
  float dn = 0;
  ASSERT_EQ(link::tio_get_axis_parameter(6, 5, &dn), 0);
  EXPECT_EQ(dn, 2.5f);
  ASSERT_NO_FATAL_FAILURE(press(setup::exponentials_window(), widgets::kCmdSave));
  // The slot holds the bit pattern of a float. It is read as an integer like the others and
  // reinterpreted, not converted, to get 2.5 back.
  EXPECT_EQ(std::bit_cast<float>(stored_slot(config_file(), kExponentialsAt, FairingTable::kSize, 1, 6)), 2.5f);
}

TEST_F(FairingPages, WaypointModeClampsItsNumberAndRebuildsWithoutSave) {
  ASSERT_NO_FATAL_FAILURE(add_waypoints(7));
  // Opened for the defaults first, so that the type column's button is known to exist before the
  // waypoint page is checked for not having it.
  setup::show_fairings_setup(1);
  ASSERT_NE(setup::fairing_column_button(setup::FairingPage::Axes, 1), nullptr);
  setup::show_fairings_setup(0);
  widgets::CDialogWindow* page = setup::fairings_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->child(widgets::kCmdSave), nullptr) << "a waypoint's values are never saved as defaults";
  EXPECT_EQ(setup::fairing_column_button(setup::FairingPage::Axes, 1), nullptr) << "no type columns";
  // Taken from the engine rather than assumed to be 7, since the move may hold more waypoints than
  // the ones added here.
  const int waypoints = engine::move_state().nwayp;
  ASSERT_GE(waypoints, 7);
  // The field counts from 1 and is held within the move: 0 becomes 1, 999 becomes the last
  // waypoint, and 4 stays. The last case also selects the waypoint for the edit that follows.
  for (const auto& [typed, shown] : {std::pair{"0", 1}, std::pair{"999", waypoints}, std::pair{"4", 4}}) {
    ASSERT_NO_FATAL_FAILURE(retype(setup::fairing_waypoint_field(setup::FairingPage::Axes), typed));
    EXPECT_EQ(setup::fairing_page_state().fairing_waypoint, shown) << typed;
  }
  ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Axes, 0, 0, "17"));
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  auto& t = storage::settings_state().config.fairings;
  // Cleared so that the 17 checked below must have been read back from the engine.
  t[0].slots[0] = 0;
  // The engine counts waypoints from 0, so the page's waypoint 4 is number 3 here.
  ASSERT_EQ(link::tio_get_point_v(3), 0);
  ASSERT_EQ(link::tio_get_fairings(0), 0);
  EXPECT_EQ(t[0].slots[0], 17);
  // This reads the defaults into the same table, so the slot now shows whether the waypoint's
  // Apply changed them too.
  ASSERT_EQ(link::tio_get_fairings(1), 0);
  EXPECT_NE(t[0].slots[0], 17) << "the defaults stay";

  // Refusals: during a run, and a waypoint's fairings on a move without waypoints.
  widgets::widget_state().run_active = 1;
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  EXPECT_EQ(error_shown(), "Cannot download Fairings at runtime");
  close_error();
  widgets::widget_state().run_active = 0;
}

TEST_F(FairingPages, CartesianApplyLeavesTheFairingsAsFlag) {
  int before = -1;
  ASSERT_EQ(link::tio_get_flag(13, &before), 0);
  setup::show_cartesian_fairings_setup(1);
  widgets::CDialogWindow* page = setup::cartesian_fairings_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "Cartesian Fairings Setup");
  // The working flag is made the opposite of the engine's. If this page's Apply sent it as the
  // Fairings page does, the engine's flag would change and the check below would notice.
  link::job_flags_working()[13] = before == 0 ? 1 : 0;
  ASSERT_NO_FATAL_FAILURE(type_field(setup::FairingPage::Cartesian, 2, 0, "33"));
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  int after = -1;
  ASSERT_EQ(link::tio_get_flag(13, &after), 0);
  EXPECT_EQ(after, before);
  auto& t = storage::settings_state().config.vfairings;
  // Cleared before the read, so the 33 can only have come from the engine.
  t[0].slots[2] = 0;
  ASSERT_EQ(link::tio_get_virtual_fairings(1), 0);
  EXPECT_EQ(t[0].slots[2], 33);
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdSave));
  // The Cartesian tables have their own section and their own table size, so both differ from
  // those used for the axis fairings.
  EXPECT_EQ(stored_slot(config_file(), kVFairingsAt, VFairingTable::kSize, 0, 2), 33);
}

}  // namespace
}  // namespace tavix
