// The lens pages in the program's own windows (offscreen) on the controller
// core built into the program and on a Keldrun process: a lens edited by real
// input, saved to its entry of lens.dbf (read back here by offset), applied
// with Cartesian control on (the cart mode comes back, the move engine's lens
// 0 takes it); Save follows the lens shown; Set Lens Current sets every lens
// axis in axis.dbf, the controller and lens.dbf.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "operator/editing/graphs/table_window.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/lens_records.h"
#include "operator/link/link_state.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/lens/depth_of_field_page.h"
#include "operator/setup/lens/lens_calibration_pages.h"
#include "operator/setup/lens/lens_current.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/lens/nodal_lineup_page.h"
#include "operator/link/engine_api_readings.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/graph_editors_wiring.h"
#include "operator/tavix/link_wiring.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/dialog_glue.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

// Axis indices run from 0 to 7. The tests give roles to indices 3 to 6, so a smaller count would
// take those axes away from them.
constexpr int kAxes = 8;
// The count includes lens 0, so SetUp asks for kLenses - 1 = 3 numbered lenses when it writes the
// fresh files.
constexpr int kLenses = 4;  // lens 0 and lenses 1..3 of the fresh file
// Size in bytes of one lens entry in lens.dbf. A block of the same size comes before lens 0, so
// lens n starts at (n + 1) * kEntry: lens 2 at 12720, lens 3 at 16960. A .lns file is one such
// entry without the leading block.
constexpr std::size_t kEntry = 4240;

// Chooses the controller behind the link. SetUp and TearDown branch on it; the test bodies do not,
// so both roads must give the same results.
enum class Road { BuiltInCore, KeldrunProcess };
// Names the instances in the test output. GoogleTest accepts only letters, digits and underscores
// here, and the names must differ from each other.
std::string road_name(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::BuiltInCore ? "BuiltInCore" : "KeldrunProcess";
}

// Fixture that gives each test a fresh settings folder, an open link on the chosen road and a
// message sink whose text can be read back. Much of the state under test is global to the process,
// so it is reset both before and after the test.
class LensSetupWindow : public ::testing::TestWithParam<Road> {
 protected:
  // The order matters: global state is cleared, the settings files are written, the main settings
  // are pointed at them, and only then is the link installed and opened on that folder. GoogleTest
  // still runs TearDown when an assertion here fails.
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_engine_setup_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    setup::reset_working_lens();
    shell::reset_lens_table();
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes, kLenses - 1, 2}), "");
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().Boards = 4;
    storage::main_settings().Lenses = kLenses;
    // The two configuration writes below take no path, so the folder has to be set before them.
    // Otherwise they would not go to this test's temporary folder.
    storage::settings_state().config_dir = dir_.path();
    ASSERT_EQ(storage::config_dbf_io(0, storage::kConfigWrite), 1);
    ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
    shell::compile_goto_positions(kAxes);
    // From here on messages land in messages_, where error_text() and the tests that look for the
    // information window read them.
    shell::install_message_windows(&messages_);
    install_link(wiring_);
    if (GetParam() == Road::BuiltInCore) {
      ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    } else {
      // Kept in a member because TearDown needs the same settings to end the process.
      keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
      ASSERT_TRUE(link::link_open(keldrun_));
    }
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    // Sends the records of axis.dbf to the controller, so that file and controller agree before
    // the test begins. Reading the file reports success as 1, while the link calls report it as 0.
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r{};
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
    }
  }
  // Takes things down in the reverse sense of SetUp: pages first, while the link and the message
  // sink still exist, then the controller, then the wiring and the global tables. Closing the link
  // first would leave open pages working on a controller that is gone.
  void TearDown() override {
    setup::close_lens_setup();
    setup::close_axis_setup();
    setup::close_set_lens_current();
    setup::close_depth_of_field();
    setup::close_nodal_lineup();
    ui::process_events();
    link::engine_readings() = link::EngineReadings{};
    // Tests leave this state changed: one clears privileged_user and sets run_active without
    // putting them back. Without these resets the next test would have its Save or Apply refused.
    setup::setup_page_state() = setup::SetupPageState{};
    widgets::widget_state().run_active = 0;
    if (GetParam() == Road::BuiltInCore) {
      link::testing::close_builtin_road();
    } else if (link::link_state().controller != nullptr) {
      // Reached only when a controller is present, so a SetUp that failed before or while opening
      // the link does not try to end a process it does not have.
      link::testing::end_keldrun_process(keldrun_);
    }
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    storage::reset_storage_messages();
    // messages_ is a member of the fixture and is destroyed with it, so the global pointer to it
    // has to be dropped here.
    shell::install_message_windows(nullptr);
    setup::reset_working_lens();
    shell::reset_lens_table();
    ui::process_events();
    link::reset_link_state();
  }
  // Text of the error window, or an empty string when there is no such window or it has no text
  // control. Comparing with "" therefore checks that no error was reported.
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  // Clicks the button with this command id in its centre, through the input path rather than by
  // calling a handler, then runs the events the click raised. It returns void because ASSERT
  // macros need that; a failure here leaves only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  static void press(widgets::CDialogWindow* d, int command) {
    ASSERT_NE(d, nullptr);
    ui::Window* b = d->child(command);
    ASSERT_NE(b, nullptr) << command;
    tavix::testing::mouse_click(*b, ui::MouseButton::Left, tavix::testing::centre_of(*b));
    ui::process_events();
  }
  // Replaces a field's text as a user would. Ctrl+A selects the old text, so typing 85 over 50
  // gives 85 and not a mix of both, and Return commits the value to the page.
  static void type_into(ui::Window* f, const std::string& text) {
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  // Reads the whole file anew on each call, so a string taken before an action can be compared
  // with one taken after it.
  std::string lens_file() const { return tavix::testing::read_file(dir_.file("lens.dbf")); }
  // Reads a value at a byte offset. memcpy is used because the offset need not suit the alignment
  // of T. A value that would run past the end comes back as zero: a float at 4238 in 4240 bytes
  // would need 4242, so the result is 0.
  template <typename T>
  static T word_at(const std::string& bytes, std::size_t offset) {
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }

  // Declared first and so destroyed last; the folder outlives the other members.
  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  // Filled only on the KeldrunProcess road.
  link::LinkSettings keldrun_;
};

// Follows one lens from typed fields through the working lens to its bytes in lens.dbf, and then
// on to the engine. The last part checks that a refused Save leaves the file as the good Save
// wrote it.
TEST_P(LensSetupWindow, LensEditedSavedToItsEntryAndAppliedWithCartsOn) {
  setup::show_lens_setup(3, 0);
  widgets::CDialogWindow* d = setup::lens_setup_window();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(setup::lens_setup_title(), "LENS # 3 SETUP");
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "85"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Lens name"), "Portrait"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Z Nodal Offset"), "0.125"));
  EXPECT_EQ(setup::working_lens().lens.focal_length, 85.0f);

  // Taken after typing and before Save, so a difference between the two copies comes from the Save
  // alone.
  const std::string before = lens_file();
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdSave));
  EXPECT_EQ(error_text(), "");
  const std::string after = lens_file();
  // (3 + 1) * 4240 = 16960. The focal length is then read at 16960 + 44 = 17004 and the name
  // starts at 16964.
  const std::size_t at = 4 * kEntry;  // lens 3
  // The first word of the leading block holds the number of the lens just saved.
  EXPECT_EQ(word_at<std::int16_t>(after, 0), 3);
  EXPECT_EQ(word_at<float>(after, at + 44), 85.0f);
  EXPECT_EQ(word_at<float>(after, at + 76), 0.125f);
  // Building the string from a pointer stops at the first zero byte, so what follows the name in
  // its field is not compared.
  EXPECT_EQ(std::string(after.data() + at + 4), "Portrait");
  EXPECT_EQ(after.substr(kEntry, 3 * kEntry), before.substr(kEntry, 3 * kEntry));  // lenses 0..2

  // Apply with Cartesian control on: the mode is back afterwards and the
  // engine's lens 0 is this lens (in metres).
  ASSERT_EQ(link::tio_set_flag(21, 1), 0);
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  // Starts at 0, a value the check below rejects, so the 1 has to come from the controller.
  int mode = 0;
  ASSERT_EQ(link::tio_get_flag(21, &mode), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(shell::lens_table().current, 3);
  // The page works in millimetres and the engine in metres: 85 / 1000 = 0.085.
  EXPECT_FLOAT_EQ(link::lens_setup_state().copy[0].data.focal_length, 0.085f);

  // An unprivileged Save is refused and writes nothing.
  setup::setup_page_state().privileged_user = 0;
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "50"));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdSave));
  EXPECT_NE(error_text().find("Only Privileged Users can Save data"), std::string::npos);
  // The typed 50 may sit in the page, but the file must still match the copy taken after the
  // privileged Save, byte for byte.
  EXPECT_EQ(lens_file(), after);
  // Apply during a run is refused.
  widgets::widget_state().run_active = 1;
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_NE(error_text().find("Cannot download Lens Setups at runtime"), std::string::npos);
}

// Checks that editing a lens's axis records stays within the working lens. Axis 3 is made head 0's
// focus axis and the iris is left without an axis, which gives one case that works and one that is
// refused.
TEST_P(LensSetupWindow, AxisButtonsEditTheLensAxesInLensModeAndCopyLensKeepsTheNumber) {
  link::axis_table_state().focus[0] = 3;
  link::axis_table_state().iris[0] = -1;
  setup::show_lens_setup(1, 0);
  // Lens 1 is saved with 135 mm now, so that Copy Lens has a recognisable value to bring into lens
  // 2 at the end.
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "135"));
  ASSERT_NO_FATAL_FAILURE(press(setup::lens_setup_window(), widgets::kCmdSave));
  setup::show_lens_setup(2, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);

  // A click on "Zoom Axis Setup" edits the lens's zoom record on the axis
  // page; its Apply fills that record and sends nothing.
  Axisdata held_before{};
  ASSERT_EQ(link::ctl_get_axis_data(3, &held_before), 0);
  ui::Window* zoom = setup::lens_setup_control("Zoom Axis Setup");
  ASSERT_NE(zoom, nullptr);
  tavix::testing::mouse_click(*zoom, ui::MouseButton::Left, tavix::testing::centre_of(*zoom));
  ui::process_events();
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  EXPECT_TRUE(setup::axis_setup_in_lens_mode());
  ASSERT_NO_FATAL_FAILURE(type_into(setup::axis_setup_control("Maximum Limit"), "33"));
  ASSERT_NO_FATAL_FAILURE(press(setup::axis_setup_window(), widgets::kCmdApply));
  // In the lens's axis records index 0 is the focus and index 1 the zoom.
  EXPECT_EQ(setup::working_lens().axes[1].max_limit, 33.0f);
  setup::close_axis_setup();

  // A right click on "Focus Axis Setup" takes the controller's record of
  // head 0's focus axis; the iris has no axis to take.
  setup::working_lens().axes[0].max_limit = -1234.0f;
  ui::Window* focus = setup::lens_setup_control("Focus Axis Setup");
  tavix::testing::mouse_click(*focus, ui::MouseButton::Right, tavix::testing::centre_of(*focus));
  ui::process_events();
  // The reference is downloaded separately from the controller. Had the click done nothing, the
  // -1234 put in beforehand would still be there and the comparison would fail.
  Axisdata engine{};
  ASSERT_EQ(link::tio_download_axis(3, &engine), 0);
  EXPECT_EQ(setup::working_lens().axes[0].max_limit, engine.max_limit);
  // Compares the encoded records whole, so the click must have taken each field and not just the
  // limit.
  EXPECT_EQ(record_bytes(setup::working_lens().axes[0]), record_bytes(engine));
  ui::Window* iris = setup::lens_setup_control("Iris Axis Setup");
  tavix::testing::mouse_click(*iris, ui::MouseButton::Right, tavix::testing::centre_of(*iris));
  ui::process_events();
  EXPECT_EQ(error_text(), "No Iris axis is assigned -1");
  // Second reading of the controller's axis 3. Neither the Apply in lens mode nor the right clicks
  // may have altered what it held at the start.
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(3, &held), 0);
  EXPECT_EQ(record_bytes(held), record_bytes(held_before));

  // Copy Lens: lens 1's settings come in, the lens stays number 2; an
  // unreadable slot changes nothing.
  ui::Window* copy = setup::lens_setup_control("Copy Lens");
  tavix::testing::mouse_click(*copy, ui::MouseButton::Left, tavix::testing::centre_of(*copy));
  ui::process_events();
  ASSERT_NE(setup::copy_lens_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::copy_lens_slot_control(), "90"));
  // A copy and not a reference, so it keeps the values from before the refused copy.
  const Lensdata kept = setup::working_lens().lens;
  ASSERT_NO_FATAL_FAILURE(press(setup::copy_lens_window(), widgets::kCmdExtra1));
  EXPECT_EQ(error_text(), "Invalid lens selection");
  EXPECT_EQ(setup::working_lens().lens.focal_length, kept.focal_length);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::copy_lens_slot_control(), "1"));
  ASSERT_NO_FATAL_FAILURE(press(setup::copy_lens_window(), widgets::kCmdExtra1));
  // A successful copy closes the window. The refused one left it open, which is why the slot could
  // be typed again.
  EXPECT_EQ(setup::copy_lens_window(), nullptr);
  EXPECT_EQ(setup::working_lens().lens.focal_length, 135.0f);
  // Only the settings are copied. If the number came along too, a later Save would go to lens 1's
  // entry.
  EXPECT_EQ(setup::working_lens().lens.lens_number, 2);
  // The page's field must show the new value as well. Searching for 135 leaves the number of
  // decimals shown out of the test.
  EXPECT_NE(dynamic_cast<ui::Edit*>(setup::lens_setup_control("Focal Length(mm) "))->text().find("135"),
            std::string::npos);
}

// Fills the tables with values that tell both column and row, then checks where single cells end
// up. Labels count rows from 1 and the arrays from 0, so "F Stop 4" is index 3.
TEST_P(LensSetupWindow, ShiftInsertAndShiftDeleteMoveWholeTableRows) {
  setup::show_lens_setup(2, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);
  // A reference to the lens the pages edit, so results can be read from it after each key.
  Lensdata& l = setup::working_lens().lens;
  for (std::size_t i = 0; i < Lensdata::kIrisPoints; ++i) {
    // Each column has its own base. A 13 among the f-stops can only be index 3 of that column, and
    // 71 in third_x only index 11, so a row shifted in one column but not in another shows up.
    l.iris_positions[i] = static_cast<float>(i);
    l.iris_fstops[i] = 10.0f + static_cast<float>(i);
  }
  for (std::size_t i = 0; i < Lensdata::kZoomPoints; ++i) {
    l.zoom_positions[i] = static_cast<float>(i);
    l.zoom_focal_lengths[i] = 20.0f + static_cast<float>(i);
    l.zoom_fields[i] = 40.0f + static_cast<float>(i);
    l.third_x[i] = 60.0f + static_cast<float>(i);
  }
  using setup::CalibrationPage;
  setup::show_iris_calibration();
  setup::show_zoom_calibration();
  // Gives the named field the focus and sends one key with the given modifiers. The row acted on
  // is the row of the focused field.
  auto key = [](CalibrationPage p, const std::string& label, int k, unsigned mods) {
    ui::Window* f = setup::calibration_control(p, label);
    ASSERT_NE(f, nullptr) << label;
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, k, mods);
    ui::process_events();
  };
  // Without Shift nothing moves.
  ASSERT_NO_FATAL_FAILURE(key(CalibrationPage::Iris, "F Stop 4", ui::kKeyInsert, 0));
  EXPECT_EQ(l.iris_fstops[3], 13.0f);
  // Shift + Insert on row 4: a blank row there, the rest one down, the last dropped.
  ASSERT_NO_FATAL_FAILURE(key(CalibrationPage::Iris, "F Stop 4", ui::kKeyInsert, ui::kModShift));
  EXPECT_TRUE(is_blank_value(l.iris_positions[3]));
  EXPECT_TRUE(is_blank_value(l.iris_fstops[3]));
  EXPECT_EQ(l.iris_positions[4], 3.0f);
  // Index 9 held 19 and now holds 18, which stood at index 8 before the insert.
  EXPECT_EQ(l.iris_fstops[9], 18.0f);
  // Shift + Delete on row 2 of the zoom table: every column moves up, a blank row at the end.
  ASSERT_NO_FATAL_FAILURE(key(CalibrationPage::Zoom, "Zoom Position 2", ui::kKeyDelete, ui::kModShift));
  // Row 2 is index 1. Its values are gone and those of index 2 have moved up: 2, 22 and 42. At the
  // far end third_x[10] takes 60 + 11 = 71 from index 11.
  EXPECT_EQ(l.zoom_positions[1], 2.0f);
  EXPECT_EQ(l.zoom_focal_lengths[1], 22.0f);
  EXPECT_EQ(l.zoom_fields[1], 42.0f);
  EXPECT_EQ(l.third_x[10], 71.0f);
  EXPECT_TRUE(is_blank_value(l.zoom_positions[11]));
  EXPECT_TRUE(is_blank_value(l.third_x[11]));
  // Rows above the deleted one stay where they were.
  EXPECT_EQ(l.zoom_positions[0], 0.0f);
}

// Runs the zoom page's buttons against the real axis and checks both sides: the controller's axis
// record and the positions in the lens's table. The steps build on each other, as the travel and
// the reversal use the same three points.
TEST_P(LensSetupWindow, ZoomPageZeroesReversesAndSetsTheTravelOfTheZoomAxis) {
  // Axis 6 is head 0's zoom axis; there is no iris axis.
  for (int n = 0; n < kAxes; ++n) {
    Axisdata r{};
    ASSERT_EQ(link::tio_download_axis(n, &r), 0);
    // Axes of type 5 or 6 are turned into type 0, and index 5 is made the only zoom axis. A second
    // axis of either type could otherwise take head 0's zoom or iris role.
    if (r.type != 5 && r.type != 6 && n != 5) continue;
    r.type = n == 5 ? 5 : 0;
    // With equal scales a position has the same number in display and internal units, so 1.25 set
    // on the axis is expected as 1.25 in the table.
    r.internal_scale = r.display_scale;
    ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
  }
  ASSERT_EQ(link::axis_table_state().zoom[0], 5);
  ASSERT_EQ(link::axis_table_state().iris[0], -1);
  setup::show_lens_setup(2, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);
  Lensdata& l = setup::working_lens().lens;
  // Blanks the column first, so that just the three points set below count as calibration points.
  l.zoom_positions.fill(blank_float());
  l.zoom_positions[0] = 0.5f;
  l.zoom_positions[1] = 1.0f;
  l.zoom_positions[2] = 2.5f;
  using setup::CalibrationPage;
  setup::show_zoom_calibration();
  widgets::CDialogWindow* d = setup::calibration_window(CalibrationPage::Zoom);
  ASSERT_NE(d, nullptr);
  // Finds a button by its caption among the page's direct children and clicks it; if two had the
  // same caption, the last would be used.
  auto press_button = [](CalibrationPage p, const char* label) {
    widgets::CDialogWindow* w = setup::calibration_window(p);
    ASSERT_NE(w, nullptr);
    ui::Window* b = nullptr;
    for (ui::Window* c : w->children()) {
      if (c->text() == label) b = c;
    }
    ASSERT_NE(b, nullptr) << label;
    tavix::testing::mouse_click(*b, ui::MouseButton::Left, tavix::testing::centre_of(*b));
    ui::process_events();
  };
  // The right click's store takes the zoom axis's position.
  ASSERT_EQ(link::ctl_set_axis_position(5, 1.25f), 0);
  ui::Window* row4 = setup::calibration_control(CalibrationPage::Zoom, "Zoom Position 4");
  tavix::testing::mouse_click(*row4, ui::MouseButton::Right, ui::Point{4, 4}, ui::kModShift);
  ui::process_events();
  EXPECT_FLOAT_EQ(l.zoom_positions[3], 1.25f);
  // Blanks the point just stored, which leaves points 0 to 2 as the only ones for the travel and
  // the reversal.
  l.zoom_positions[3] = blank_float();
  ASSERT_NO_FATAL_FAILURE(press_button(CalibrationPage::Zoom, "Zero Zoom"));
  // Starts at -1, so the 0 checked below has to come from the controller.
  float at = -1;
  ASSERT_EQ(link::ctl_get_axis_position(1, 5, &at), 0);
  EXPECT_EQ(at, 0.0f);

  // Reference for two steps: the travel must leave max_limit as it is here, and the reversal must
  // change direction from this value.
  Axisdata before{};
  ASSERT_EQ(link::tio_download_axis(5, &before), 0);
  ASSERT_NO_FATAL_FAILURE(press_button(CalibrationPage::Zoom, "Set Travel"));
  // The span is 2.5 - 0.5 = 2.0. The expected scaling is 2.0 * 1000000 / 64 / 2000 = 15.625,
  // divided by the axis's display scale.
  Axisdata after{};
  ASSERT_EQ(link::tio_download_axis(5, &after), 0);
  // Points 0 to 2 span 2.0; the limits stay.
  EXPECT_FLOAT_EQ(after.mimic_scaling, 2.0f * 1000000.0f / (before.display_scale * 64.0f) / 2000.0f);
  EXPECT_EQ(after.max_limit, before.max_limit);

  ASSERT_NO_FATAL_FAILURE(press_button(CalibrationPage::Zoom, "Rev Motor"));
  ASSERT_EQ(link::tio_download_axis(5, &after), 0);
  EXPECT_NE(after.direction, before.direction);
  // Reversing the motor turns the sign of the axis's positions, so the table is negated with it:
  // 0.5 becomes -0.5 and 2.5 becomes -2.5. The blank fourth row has to remain blank and not become
  // a number.
  EXPECT_EQ(l.zoom_positions[0], -0.5f);
  EXPECT_EQ(l.zoom_positions[2], -2.5f);
  EXPECT_TRUE(is_blank_value(l.zoom_positions[3]));

  // The iris page without an iris axis only says so.
  setup::show_iris_calibration();
  ASSERT_NO_FATAL_FAILURE(press_button(CalibrationPage::Iris, "Zero Iris"));
  widgets::CDialogWindow* info = messages_.window(shell::DialogMessages::kInformation);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->child(shell::kMessageTextId)->text(), "Cannot zero iris axis, no iris axis type set");
}

// The table graph shows the table of the page opened last: the zoom and
// iris calibration pages (opened again: raised, and chosen again) and the
// axis page's lookup table.
TEST_P(LensSetupWindow, CalibrationPagesAndTheAxisPageChooseTheTableGraphsTable) {
  app::install_table_graph();
  // A local object, so the table state is reset even when an ASSERT leaves the test early. The
  // fixture's TearDown does not reset it.
  struct Reset {
    ~Reset() { graphs::reset_table_state(); }
  } reset;
  setup::show_lens_setup(2, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);
  setup::show_zoom_calibration();
  EXPECT_EQ(graphs::table_state().kind, graphs::kTableZoom);
  setup::show_iris_calibration();
  EXPECT_EQ(graphs::table_state().kind, graphs::kTableIris);
  // The zoom page is already open here, so this covers the case where the page is raised and not
  // created.
  setup::show_zoom_calibration();
  EXPECT_EQ(graphs::table_state().kind, graphs::kTableZoom);
  setup::show_axis_setup(0);
  ASSERT_NE(setup::axis_setup_window(), nullptr);
  EXPECT_EQ(graphs::table_state().kind, graphs::kTableLookup);
}

// Shows a second lens while the page is open and checks that the Save button, the title, the
// written entry and Reload go with it.
TEST_P(LensSetupWindow, SaveAndReloadFollowTheLensShown) {
  setup::show_lens_setup(0, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);
  // Save is disabled while lens 0 is shown and must be enabled again once a numbered lens is.
  EXPECT_FALSE(setup::lens_setup_control("Save")->enabled());
  setup::show_lens_setup(2, 0);
  EXPECT_TRUE(setup::lens_setup_control("Save")->enabled());
  EXPECT_EQ(setup::lens_setup_title(), "LENS # 2 SETUP");
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "24"));
  ASSERT_NO_FATAL_FAILURE(press(setup::lens_setup_window(), widgets::kCmdSave));
  // Lens 2 starts at 3 * 4240 = 12720, so its focal length is at 12764.
  EXPECT_EQ(word_at<float>(lens_file(), 3 * kEntry + 44), 24.0f);
  // Reload puts back what lens 2 holds on disk.
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "99"));
  ASSERT_NO_FATAL_FAILURE(press(setup::lens_setup_window(), widgets::kCmdExtra1));
  EXPECT_EQ(setup::working_lens().lens.focal_length, 24.0f);
  EXPECT_EQ(setup::working_lens().lens.lens_number, 2);
}

// Closes the page in two ways and opens it again in between, so the first close must not leave
// anything that prevents a new page.
TEST_P(LensSetupWindow, ExitAndTheCloseBoxCloseThePage) {
  setup::show_lens_setup(2, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(press(setup::lens_setup_window(), widgets::kCmdExit));
  EXPECT_EQ(setup::lens_setup_window(), nullptr) << "Exit closes the page";
  ui::process_events();
  setup::show_lens_setup(2, 0);
  ASSERT_NE(setup::lens_setup_window(), nullptr);
  // The qualified name calls the base window's close directly, instead of one that the dialog may
  // define itself.
  setup::lens_setup_window()->ui::Window::close();  // as the window manager's close box does
  ui::process_events();
  EXPECT_EQ(setup::lens_setup_window(), nullptr) << "the close box closes it";
}

// One typed current must reach the axis file, the axis table and the lens entries that carry their
// own setup, and leave other data unchanged. The roles are spread over two heads, so the iris of
// head 1 has to be found as well.
TEST_P(LensSetupWindow, SetLensCurrentSetsEveryLensAxisButLensZero) {
  link::AxisTableState& roles = link::axis_table_state();
  roles.focus[0] = 4;
  roles.zoom[0] = 5;
  roles.iris[1] = 6;
  // Lens 2 carries its own focus setup; the others' axis slots are filler.
  Lensdata two{};
  setup::LensAxes axes{};
  ASSERT_TRUE(setup::read_lens_dbf(&two, &axes, 2));
  // Marks lens 2's focus record as its own setup. It is written to the file before the current is
  // set, because the action is checked through lens.dbf.
  two.customised_focus = 1;
  ASSERT_TRUE(setup::write_lens_dbf(&two, &axes, 2));
  // Taken after lens 2 was rewritten, so the flag is in both copies and does not count as a
  // difference.
  const std::string before = lens_file();
  setup::show_set_lens_current();
  ASSERT_NO_FATAL_FAILURE(type_into(setup::set_lens_current_control("Current(amps) "), "2.5"));
  EXPECT_EQ(setup::lens_current_amps(), 2.5f);
  ASSERT_NO_FATAL_FAILURE(press(setup::set_lens_current_window(), widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  // Each axis is checked in axis.dbf and in the link's axis table. The record counts in tenths:
  // 2.5 * 10 = 25.
  for (const int axis : {4, 5, 6}) {
    Axisdata r{};
    ASSERT_EQ(setup::read_axis_dbf(&r, axis), 1);
    EXPECT_EQ(r.current_limit, 25.0f) << axis;  // tenths of an ampere
    EXPECT_EQ(link::axis_table_state().table[static_cast<std::size_t>(axis)].current_limit, 25.0f) << axis;
  }
  // Axis 3 was given no lens role here, so its current must not become 25.
  Axisdata other{};
  ASSERT_EQ(setup::read_axis_dbf(&other, 3), 1);
  EXPECT_NE(other.current_limit, 25.0f);
  // Lens 2's focus record carries the current; filler slots, lens 0 and the
  // current-lens block are as they were.
  const std::string after = lens_file();
  EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
  EXPECT_EQ(after.substr(kEntry, kEntry), before.substr(kEntry, kEntry));
  // 3 * 4240 + 1696 = 14416, the focus record of lens 2. Four axis records of 636 bytes follow
  // offset 1696 and fill the entry exactly: 1696 + 2544 = 4240.
  const std::size_t slot = 3 * kEntry + 1696;
  Axisdata focus{};
  ASSERT_TRUE(decode_record(ByteSpan(reinterpret_cast<const std::uint8_t*>(after.data()) + slot, Axisdata::kSize),
                            focus));
  EXPECT_EQ(focus.current_limit, 25.0f);
  // Lens 1 has no setup of its own, so its four axis slots, bytes 10176 to 12719, must be
  // unchanged.
  EXPECT_EQ(after.substr(2 * kEntry + 1696, 4 * 636), before.substr(2 * kEntry + 1696, 4 * 636));  // lens 1
}

// Types values one at a time and checks the results after a commit, without a Calc button being
// pressed.
TEST_P(LensSetupWindow, DepthOfFieldRecomputesOnEveryCommittedValue) {
  setup::working_lens().lens.circle_of_confusion = 0.0f;  // replaced by 0.001 inch
  setup::show_depth_of_field();
  ASSERT_NE(setup::depth_of_field_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::depth_of_field_control("Focal Length(mm) "), "50"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::depth_of_field_control("F Stop"), "8"));
  // A reference to the live results, so each check below sees the values of the latest commit.
  const setup::DepthOfFieldValues& v = setup::depth_of_field_values();
  // With f = 50 mm, f/8 and 0.001 inch = 0.0254 mm: 50 * 50 / (8 * 0.0254) = 12303 mm, or 12.30 m.
  EXPECT_NEAR(v.hyperfocal, 12.30f, 0.005f);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::depth_of_field_control("Focus On"), "20"));
  // 20 m lies beyond the hyperfocal distance of 12.30 m, so the far limit is infinite and is given
  // as 9999.99.
  EXPECT_EQ(v.far_distance, 9999.99f);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::depth_of_field_control("Focus On"), "3"));
  // Near limit H * s / (H + s): 12.30 * 3 / 15.30 = 2.41 m.
  EXPECT_NEAR(v.near_distance, 12.30f * 3.0f / 15.30f, 0.01f);
  // An f-stop of 0 is taken as f/8 again.
  ASSERT_NO_FATAL_FAILURE(type_into(setup::depth_of_field_control("F Stop"), "0"));
  EXPECT_EQ(v.f_stop, 8.0f);
  EXPECT_NEAR(v.hyperfocal, 12.30f, 0.005f);
}

// Opens the focus page by its button on the lens page, computes the scaling and the lens factor
// from two measured points, and applies them to the axis and to the lens. Calc fills only the
// page's results; the axis record is read again after Apply.
TEST_P(LensSetupWindow, FocusCalibrationFromTheLensPageSetsScalingAndLensFactor) {
  // Axis 4 drives the focus.
  Axisdata focus_axis{};
  ASSERT_EQ(setup::read_axis_dbf(&focus_axis, 4), 1);
  focus_axis.type = 4;  // Focus Type
  ASSERT_EQ(link::tio_set_axis_record(4, &focus_axis, 1), 0);
  // Sending the record with type 4 also updates the role table. The focus page finds its axis
  // there.
  ASSERT_EQ(link::axis_table_state().focus[0], 4);
  setup::show_lens_setup(1, 0);
  widgets::CDialogWindow* lens = setup::lens_setup_window();
  ASSERT_NE(lens, nullptr);
  setup::working_lens().lens.lens_moves = 1;
  setup::working_lens().lens.focal_length = 50.0f;
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdExtra1 + 2));  // Calibrate Focus
  widgets::CDialogWindow* d = setup::calibration_window(setup::CalibrationPage::Focus);
  ASSERT_NE(d, nullptr) << error_text();
  Axisdata before{};
  ASSERT_EQ(link::tio_download_axis(4, &before), 0);
  // Scaling before the calibration. The results are checked as a ratio to it, so the test does not
  // depend on the scale in the fresh file; the check for zero protects that division.
  const float scaling = before.internal_scale;
  ASSERT_NE(scaling, 0.0f);
  using setup::CalibrationPage;
  // Positions in the axis's present units: 0.01 and 0.02 of the model's units.
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Focus Position 2"), "1"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Focus Position 3"), "2"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Target Distance 2"), "2"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Target Distance 3"), "1"));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdCalc));
  EXPECT_EQ(error_text(), "");
  // The model needs 0.12484 m of extension per unit at 0.01 and 0.02: 100
  // times less here.
  EXPECT_NEAR(setup::focus_page_results().scaling / scaling, 0.0012484, 1e-6);
  EXPECT_NEAR(setup::focus_page_results().lens_factor, -0.003745, 1e-5);
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  Axisdata after{};
  ASSERT_EQ(link::tio_download_axis(4, &after), 0);
  EXPECT_NEAR(after.internal_scale / scaling, 0.0012484, 1e-6);
  EXPECT_NEAR(setup::working_lens().lens.lens_factor, -0.003745, 1e-5);
  // Refused points change nothing.
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Target Distance 3"), "5"));
  // At position 1 the target is 2 away and at position 2 it is now 5. In the accepted pair the
  // distance fell from 2 to 1 as the position rose, so these points contradict it. The earlier
  // result must survive the refused Calc.
  const float kept = setup::focus_page_results().scaling;
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdCalc));
  EXPECT_NE(error_text().find("Invalid Focus or Target input values."), std::string::npos);
  EXPECT_EQ(setup::focus_page_results().scaling, kept);
}

// Saves a lens to its own file and loads it again by way of the file dialog, with a cancelled
// dialog in between. Argument 1 of lens_file_dialog saves and 0 opens.
TEST_P(LensSetupWindow, LensFilesSavedAndLoadedThroughTheFileDialog) {
  setup::show_lens_setup(2, 0);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "135"));
  std::filesystem::create_directories(dir_.file("lenses"));
  setup::working_lens().lns_folder = dir_.file("lenses");
  // The answer has to be set up before the dialog opens. The returned object records whether the
  // dialog was shown and under which title.
  auto seen = tavix::testing::answer_file_dialog("tele");
  setup::lens_file_dialog(1);
  EXPECT_TRUE(seen->shown);
  EXPECT_EQ(seen->title, "Save lens as file");
  // The answer was only "tele"; the file on disk has the extension .lns.
  const auto saved = dir_.file("lenses") / "tele.lns";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(std::filesystem::file_size(saved), kEntry);
  // There is no leading block in a .lns file, so the focal length is at 44 directly.
  EXPECT_EQ(word_at<float>(tavix::testing::read_file(saved), 44), 135.0f);

  // A cancelled dialog changes nothing, not even the folder.
  setup::working_lens().lns_folder = dir_.file("lenses");
  seen = tavix::testing::answer_file_dialog("", false);
  setup::lens_file_dialog(0);
  EXPECT_EQ(setup::working_lens().lns_folder, dir_.file("lenses"));

  // Changed to 10 first, so that 135 can only come back from the file.
  setup::working_lens().lens.focal_length = 10.0f;
  seen = tavix::testing::answer_file_dialog("tele");
  setup::lens_file_dialog(0);
  EXPECT_EQ(seen->title, "Open a lens file");
  EXPECT_EQ(setup::working_lens().lens.focal_length, 135.0f);
  // A lens from a file has number 0, and the title shows the file's name in place of a number.
  EXPECT_EQ(setup::working_lens().lens.lens_number, 0);
  EXPECT_EQ(setup::lens_setup_title(), "LENS tele SETUP");
}

// Types an iris and a zoom table row by row and applies them. The iris part follows the values
// into the engine's lens 0; the zoom part checks that a bad table keeps the page open until it is
// corrected.
TEST_P(LensSetupWindow, ZoomAndIrisTablesTypedAndAppliedToTheEngine) {
  Axisdata iris{};
  ASSERT_EQ(setup::read_axis_dbf(&iris, 6), 1);
  iris.type = 6;  // Iris Type
  ASSERT_EQ(link::tio_set_axis_record(6, &iris, 1), 0);
  setup::show_lens_setup(1, 0);
  widgets::CDialogWindow* lens = setup::lens_setup_window();
  ASSERT_NE(lens, nullptr);
  using setup::CalibrationPage;
  // The lens calibrated is the engine's lens 0.
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdApply));

  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdExtra1 + 4));  // Calibrate Iris
  widgets::CDialogWindow* d = setup::calibration_window(CalibrationPage::Iris);
  ASSERT_NE(d, nullptr);
  const char* stops[] = {"2.8", "4", "5.6"};
  // Fills rows 1 to 3 with positions 0, 10 and 20 and their f-stops.
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Iris, "Iris Position " + n),
                                      std::to_string(i * 10)));
    ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Iris, "F Stop " + n), stops[i]));
  }
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  EXPECT_EQ(setup::calibration_window(CalibrationPage::Iris), nullptr);  // closed after a good Apply
  EXPECT_EQ(setup::working_lens().lens.iris_fstops[2], 5.6f);
  // The move engine's lens 0 took the table and built its iris curve.
  const root::LensModel& engine_lens = link::lens_setup_state().copy[0];
  EXPECT_EQ(engine_lens.data.iris_fstops[1], 4.0f);
  EXPECT_EQ(engine_lens.data.iris_positions[2], 20.0f);
  EXPECT_EQ(engine_lens.data.iris_points, 3);

  // Zoom: repeated positions are named by Calc and the page stays open.
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdExtra1 + 3));  // Calibrate Zoom
  d = setup::calibration_window(CalibrationPage::Zoom);
  ASSERT_NE(d, nullptr);
  // Positions 0, 1 and 1 with focal lengths 20, 30 and 40. The second and third positions differ
  // by 0, which a curve over position cannot take.
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    ASSERT_NO_FATAL_FAILURE(
        type_into(setup::calibration_control(CalibrationPage::Zoom, "Zoom Position " + n), i == 2 ? "1" : std::to_string(i)));
    ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Zoom, "Focal Length " + n),
                                      std::to_string(20 + 10 * i)));
  }
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdCalc));
  EXPECT_NE(error_text().find(" Invalid spline input data \n 0 difference or change in direction"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Zoom, "Zoom Position 3"), "2"));
  // With the third position at 2 the table rises throughout, and Apply accepts it without another
  // Calc.
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(setup::calibration_window(CalibrationPage::Zoom), nullptr);
}

// Checks where the focus page takes the axis position from: the controller when Hardware is set,
// otherwise the readings of the status poll. Both are converted from display to internal units
// before they reach the table.
TEST_P(LensSetupWindow, FocusPageStoresTheFocusPositionFollowsItLiveAndOpensTheRealAxisPage) {
  // Axis 4 drives head 0's focus.
  Axisdata focus_axis{};
  ASSERT_EQ(setup::read_axis_dbf(&focus_axis, 4), 1);
  focus_axis.type = 4;
  ASSERT_EQ(link::tio_set_axis_record(4, &focus_axis, 1), 0);
  ASSERT_EQ(link::axis_table_state().focus[0], 4);
  setup::show_lens_setup(1, 0);
  widgets::CDialogWindow* lens = setup::lens_setup_window();
  ASSERT_NE(lens, nullptr);
  setup::working_lens().lens.lens_moves = 1;
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdExtra1 + 2));  // Calibrate Focus
  using setup::CalibrationPage;
  widgets::CDialogWindow* d = setup::calibration_window(CalibrationPage::Focus);
  ASSERT_NE(d, nullptr) << error_text();
  Axisdata record{};
  ASSERT_EQ(link::tio_download_axis(4, &record), 0);
  ASSERT_NE(record.display_scale, 0.0f);
  // Internal form of the display position 1.5: divide by the display scale, multiply by the
  // internal scale. The later checks use it as the unit, with 0.75 giving half of it and 3.0
  // twice.
  const float scaled = 1.5f / record.display_scale * record.internal_scale;

  // Shift + right click stores the focus axis's position in internal units:
  // with hardware asked from the controller, else the status poll's reading.
  ASSERT_EQ(link::ctl_set_axis_position(4, 1.5f), 0);
  ui::Window* p2 = setup::calibration_control(CalibrationPage::Focus, "Focus Position 2");
  ASSERT_NE(p2, nullptr);
  // Set only around the first click, so that the second one takes the poll's value.
  storage::main_settings().Hardware = 1;
  tavix::testing::mouse_click(*p2, ui::MouseButton::Right, ui::Point{4, 4}, ui::kModShift);
  ui::process_events();
  storage::main_settings().Hardware = 0;
  // Row 2 of the page is index 1 of fifth_y.
  EXPECT_FLOAT_EQ(setup::working_lens().lens.fifth_y[1], scaled);
  link::engine_readings().position[4] = 0.75f;
  ui::Window* p3 = setup::calibration_control(CalibrationPage::Focus, "Focus Position 3");
  ASSERT_NE(p3, nullptr);
  tavix::testing::mouse_click(*p3, ui::MouseButton::Right, ui::Point{4, 4}, ui::kModShift);
  ui::process_events();
  // The controller was set to 1.5 and the poll to 0.75. Half of the scaled value shows that this
  // click used the poll.
  EXPECT_FLOAT_EQ(setup::working_lens().lens.fifth_y[2], scaled / 2.0f);

  // Timer 19's live values: the poll's position and its internal form.
  link::engine_readings().position[4] = 3.0f;
  setup::update_focus_live_values();
  EXPECT_FLOAT_EQ(setup::focus_live_values().display, 3.0f);
  EXPECT_FLOAT_EQ(setup::focus_live_values().internal, 2.0f * scaled);
  ui::Window* live = setup::calibration_control(CalibrationPage::Focus, "Curr Disp.");
  ASSERT_NE(live, nullptr);
  EXPECT_NE(live->text().find('3'), std::string::npos) << live->text();

  // Help explains the follow-focus calibration.
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdHelp));
  widgets::CDialogWindow* info = messages_.window(shell::DialogMessages::kInformation);
  ASSERT_NE(info, nullptr);
  // rfind with position 0 can match only at the start, so this tests how the text begins and
  // ignores the rest.
  EXPECT_EQ(info->child(shell::kMessageTextId)->text().rfind("CALIBRATING A FOLLOW FOCUS LENS.", 0), 0u);

  // "Axis Setup" opens the real focus axis's page, not the lens's record.
  ui::Window* axis_button = nullptr;
  for (ui::Window* c : d->children()) {
    if (c->text() == "Axis Setup") axis_button = c;
  }
  ASSERT_NE(axis_button, nullptr);
  tavix::testing::mouse_click(*axis_button, ui::MouseButton::Left, tavix::testing::centre_of(*axis_button));
  ui::process_events();
  ASSERT_NE(setup::axis_setup_window(), nullptr);
  EXPECT_FALSE(setup::axis_setup_in_lens_mode());
  // Compared as strings that end at the first zero byte, so the remaining bytes of the name fields
  // do not matter.
  EXPECT_EQ(std::string(setup::axis_work().name.data()), std::string(focus_axis.name.data()));
}

// Goes through the nodal line-up in its required order: Line Up stores a reference, Adjust
// computes a new candidate from the movement since then, and Apply puts the candidate into the
// lens. A refused Adjust must not disturb the stored reference.
TEST_P(LensSetupWindow, NodalLineUpFromTheLensPageFindsTestsAndAppliesTheXOffset) {
  setup::show_lens_setup(1, 0);
  widgets::CDialogWindow* lens = setup::lens_setup_window();
  ASSERT_NE(lens, nullptr);
  Lensdata& l = setup::working_lens().lens;
  l.x_nodal_offset = 0.2f;
  // The Y offset has no line-up.
  ui::Window* y = setup::lens_setup_control("Y Nodal Offset");
  ASSERT_NE(y, nullptr);
  tavix::testing::mouse_click(*y, ui::MouseButton::Right, ui::Point{4, 4}, ui::kModShift);
  ui::process_events();
  EXPECT_EQ(error_text(), " Nodal Adjustment not implemented\n for Y Nodal (Yet)");
  // The refused click must not open the line-up window, since the check after the X click relies
  // on finding one that this click opened.
  EXPECT_EQ(setup::nodal_lineup_window(), nullptr);

  ui::Window* x = setup::lens_setup_control("X Nodal Offset");
  ASSERT_NE(x, nullptr);
  tavix::testing::mouse_click(*x, ui::MouseButton::Right, ui::Point{4, 4}, ui::kModShift);
  ui::process_events();
  widgets::CDialogWindow* d = setup::nodal_lineup_window();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Find X Nodal");
  // The candidate starts from the lens's present offset, and Adjust corrects it from there.
  EXPECT_FLOAT_EQ(setup::nodal_candidate(0), 0.2f);

  // Adjust outside Locked View is refused and changes nothing.
  ASSERT_EQ(link::tio_set_flag(21, 0), 0);
  // Stands in for the status poll: the test writes the cart readings itself, zeros at Line Up and
  // a shift with a turn of 10 degrees before Adjust.
  link::EngineReadings& polled = link::engine_readings();
  polled.cart = {};
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdPrevious));  // Line Up
  polled.cart[0] = 0.03f;
  polled.cart[1] = -0.04f;
  polled.cart[6] = 10.0f;  // degrees, as the poll gives them
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdNext));  // Adjust
  EXPECT_EQ(error_text(), "Must be in LOCKEDVIEW cart control");
  EXPECT_FLOAT_EQ(setup::nodal_candidate(0), 0.2f);

  const int locked_view = 4;
  ASSERT_EQ(link::tio_set_flag(21, locked_view), 0);
  // Line Up is not pressed again, so the reference from before the refusal is used.
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdNext));
  // The shift is sqrt(0.03 * 0.03 + 0.04 * 0.04) = 0.05. Divided by tan(10 degrees) = 0.1763 it
  // gives about 0.2836, so the candidate becomes about 0.4836.
  const float error = 0.05f / static_cast<float>(std::tan(10.0 * 3.14159265358979323846 / 180.0));
  EXPECT_NEAR(setup::nodal_candidate(0), 0.2f + error, 1e-5);
  EXPECT_FLOAT_EQ(l.x_nodal_offset, 0.2f);  // only Apply takes it

  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdExtra1));  // Apply
  EXPECT_NEAR(l.x_nodal_offset, 0.2f + error, 1e-5);
  // Starts at -1, which is not the mode expected, so the 4 has to come from the controller.
  int mode = -1;
  ASSERT_EQ(link::tio_get_flag(21, &mode), 0);
  EXPECT_EQ(mode, locked_view);  // the cart mode comes back
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdCalc));  // Test
  ASSERT_EQ(link::tio_get_flag(21, &mode), 0);
  EXPECT_EQ(mode, locked_view);
  // Switches Cartesian control off again before TearDown closes the controller.
  ASSERT_EQ(link::tio_set_flag(21, 0), 0);
  polled.cart = {};
}

// Runs each test of the fixture once per road; the road's name ends the test's name.
INSTANTIATE_TEST_SUITE_P(Roads, LensSetupWindow, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         road_name);

}  // namespace
}  // namespace tavix
