// Every text of the program's dialogs and message windows fits its control,
// measured in the font the control shows it in, on a main window built as
// the program builds it. The suite runs at the desktop's 96 dpi and again at
// 120 dpi (an offscreen screen of that resolution without scaling, so the
// fonts grow and the pixel layout does not; see CMakeLists.txt).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "operator/editing/numeric_screen.h"
#include "operator/exchange/dialogs/cgi_export_dialog.h"
#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/exchange/dialogs/fbx_import_dialog.h"
#include "operator/exchange/fbx_import.h"
#include "operator/exchange/dialogs/reference_points_dialog.h"
#include "operator/editing/run_bar_dialog.h"
#include "operator/runcontrol/browse_edit.h"
#include "operator/runcontrol/get_timecode_dialog.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/run_dialogs.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/link_failure_windows.h"
#include "operator/shell/report_dialog.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/mainframe_versions.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/job_file_dialog.h"
#include "operator/shell/messages.h"
#include "operator/shell/monitor.h"
#include "operator/shell/splash.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/editor_wiring.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/painter.h"
#include "platform/ui/text_fit.h"
#include "testing/temp_dir.h"

namespace tavix {
namespace {

// Fixture that gives each test default settings, cleared widget and message state and a newly
// built main window. A test opens a window through the program's own show function and passes it
// to expect_fits, which fails if ui::clipped_texts returns anything. Settings, services and scene
// tables are shared by the whole process, so a test that replaces services must put them back
// itself; SetUp renews only the settings, widget state and messages.
class DialogFit : public ::testing::Test {
 protected:
  // The order matters: the application must exist before any window, and the settings and message
  // windows are in place before the main window is built. ASSERT_NO_FATAL_FAILURE is needed
  // because an ASSERT inside make_main only returns from make_main; without it SetUp would carry
  // on with a half-built window.
  void SetUp() override {
    ui::ensure_application();
    storage::main_settings() = storage::MainSettings{};
    widgets::reset_widget_state();
    shell::reset_messages();
    shell::install_message_windows(&messages);
    ASSERT_NO_FATAL_FAILURE(make_main(shell::MainWindowServices{}));
  }
  // A stock desktop's screen; the main window lays itself out as at start-up.
  void make_main(const shell::MainWindowServices& services, int screen_width = 1920, int screen_height = 1080) {
    // A test may call make_main again with its own services, so the window from SetUp is taken
    // down before its replacement is built.
    if (main) main->destroy();
    main.reset();
    shell::MainWindowConfig config;
    config.screen_width = screen_width;
    config.screen_height = screen_height;
    main = std::make_unique<shell::CMainWindow>(config, services);
    ASSERT_TRUE(main->Create());
    main->show_initial();
    ui::process_events();
    // The events from showing the window are handled first, then the layout is run, then the
    // events it causes are handled, so that later measurements see settled positions.
    main->layout_main_window(true);
    ui::process_events();
  }
  // Closes what tests leave open, such as the link failure windows and the Output Monitor. The
  // shell is detached from messages here because that member dies with the fixture. The main
  // window goes last, and may already be null if a test removed it.
  void TearDown() override {
    runcontrol::reset_link_failure_windows();
    shell::monitor_close();
    shell::install_message_windows(nullptr);
    shell::reset_messages();
    if (main) main->destroy();
    main.reset();
    ui::process_events();
  }
  // Pending events are handled before measuring, so a window just shown has its final layout. A
  // null window fails the test but returns only from this helper; the caller runs on and must
  // check the pointer itself before using it.
  void expect_fits(const ui::Window* window, const std::string& what) {
    ASSERT_NE(window, nullptr) << what;
    ui::process_events();
    const auto clipped = ui::clipped_texts(*window);
    EXPECT_TRUE(clipped.empty()) << what << " at " << ui::screen_dpi_y() << " dpi:\n" << ui::describe(clipped);
  }

  // A demo job is written from this process's state: put back before each
  // test and after it.
  testing::FreshHomeState fresh_home_state_;
  // Members are destroyed in reverse order: main first, then messages, and fresh_home_state_ last,
  // so the home state is put back after the windows are gone.
  shell::DialogMessages messages;
  std::unique_ptr<shell::CMainWindow> main;
};

// Guards the other tests: a run meant for 120 dpi that came up at 96 would otherwise pass without
// ever trying the larger fonts. With TAVIX_EXPECT_DPI=120 the screen must report 120; with the
// variable unset it must report 96. A value that is not a number reads as 0 and fails.
TEST_F(DialogFit, TheScreenHasTheDpiTheRunAsksFor) {
  const char* asked = std::getenv("TAVIX_EXPECT_DPI");
  EXPECT_EQ(ui::screen_dpi_y(), asked != nullptr ? std::atoi(asked) : 96);
}

// Message windows size themselves to their text: short, long, many lines.
TEST_F(DialogFit, MessageWindowsFitTheirTexts) {
  // The samples include leading spaces, trailing line breaks, a two-line text and 100 W's without
  // a space, which offer no word boundary to wrap at.
  const std::string texts[] = {
      " Step Exceeds limits of job ",
      "Illegal state for stepping job.status = 1\n",
      "I am disallowing this step, status 12 steponly 1\n",
      "Error communicating to the plenvar 1\n  > 3 errors are fatal - retrying\n",
      "Closing the Main Pipe",
      "Move has a preroll of 12.345 seconds and a postroll of 12.345 seconds",
      "Move has a pre-roll of 2.000 seconds",
      std::string(100, 'W'),
      "Job read in had a camera speed 30.00 not 25.0 fps \nThis has been corrected  ",
  };
  // No box is closed between texts, so a long text is followed by a short one and the other way
  // round without a fresh start in between.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The box takes a format string, so the text is passed as an argument and its characters are
    // not read as format codes.
    shell::error_box("%s", text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kError), "the error window");
    shell::warning_box("%s", text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kWarning), "the warning window");
    shell::inform_box("%s", text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kInformation), "the information window");
    // The action is empty because the test only measures the window and never answers it.
    shell::confirm_box([] {}, text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kConfirm), "the confirmation window");
  }
}

// The monitor stays open at the end; monitor_close in TearDown ends it.
TEST_F(DialogFit, TheOutputMonitorFitsItsTexts) {
  ASSERT_TRUE(shell::monitor_create());
  expect_fits(shell::monitor_state().window, "the Output Monitor");
}

TEST_F(DialogFit, TheSendReportWindowFitsItsTexts) {
  shell::CReportProblemDlg* report = shell::CReportProblemDlg::open();
  // Stops the test here if the window did not open, since the next line dereferences the pointer.
  ASSERT_NE(report, nullptr);
  report->ChooseType(1);  // the longest prompt
  expect_fits(report, "the Send report window");
  report->destroy();
  ui::process_events();
}

// The dialog is a local object, so the test destroys its window before the object goes out of
// scope.
TEST_F(DialogFit, ThePleaseWaitWindowFitsItsText) {
  shell::CProgressDlg progress;
  ASSERT_TRUE(progress.CreateProgress());
  progress.SetText("Sending report...");
  expect_fits(&progress, "Please Wait...");
  progress.destroy();
}

// The three dialogs stay open side by side until all are measured, then are closed together.
TEST_F(DialogFit, TheGotoDialogsFitTheirTexts) {
  runcontrol::show_goto_frame();
  expect_fits(runcontrol::goto_frame_dialog(), "Goto Frame");
  runcontrol::show_goto_position();
  expect_fits(runcontrol::goto_position_dialog(), "Goto Position");
  runcontrol::show_shuttle_camera();
  expect_fits(runcontrol::shuttle_camera_dialog(), "Shuttle Camera");
  for (widgets::CDialogWindow* d :
       {runcontrol::goto_frame_dialog(), runcontrol::goto_position_dialog(), runcontrol::shuttle_camera_dialog()}) {
    // A dialog that failed to open has already been reported by expect_fits, which lets the test
    // go on, so the pointer can still be null here.
    if (d != nullptr) d->destroy();
  }
  ui::process_events();
}

TEST_F(DialogFit, TheRunVariantDialogsFitTheirTexts) {
  // Set before any of the dialogs is built. It needs no undoing, because SetUp assigns fresh
  // MainSettings before the next test.
  storage::main_settings().Ombel = true;
  runcontrol::show_repeat_run_dialog();
  expect_fits(runcontrol::repeat_run_dialog(), "Repeat Run");
  runcontrol::show_timecode_part_run_dialog();
  expect_fits(runcontrol::timecode_part_run_dialog(), "Timecode Part Run");
  runcontrol::show_update_triggers_dialog();
  expect_fits(runcontrol::update_triggers_dialog(), "Update Triggers");
  runcontrol::show_get_timecode(runcontrol::kForwardRun);
  expect_fits(runcontrol::get_timecode_dialog(), "Get Timecode");
  for (widgets::CDialogWindow* d : {runcontrol::repeat_run_dialog(), runcontrol::timecode_part_run_dialog(),
                                    runcontrol::update_triggers_dialog(), runcontrol::get_timecode_dialog()}) {
    if (d != nullptr) d->destroy();
  }
  ui::process_events();
}

// Every window shown now but the main window and those shown before (a
// window another test of the process left open is not this test's).
void expect_shown_windows_fit(const ui::Window* main, const std::string& what,
                              const std::vector<ui::Window*>& before = {}) {
  ui::process_events();
  // Counts the windows measured. Without it, a show function that opened nothing would pass, as
  // the loop would find nothing clipped.
  int checked = 0;
  for (ui::Window* w : ui::shown_top_windows()) {
    if (w == main || std::find(before.begin(), before.end(), w) != before.end()) continue;
    ++checked;
    const auto clipped = ui::clipped_texts(*w);
    // EXPECT rather than ASSERT, so one clipped window does not keep the remaining ones from being
    // measured and reported.
    EXPECT_TRUE(clipped.empty()) << what << ", window \"" << w->text() << "\" at " << ui::screen_dpi_y()
                                 << " dpi:\n" << ui::describe(clipped);
  }
  EXPECT_GT(checked, 0) << what << ": no window shown";
}

TEST_F(DialogFit, TheRunErrorWindowsFitTheirTexts) {
  ui::process_events();
  // The windows already on screen are noted first, because this test finds the error windows by
  // what is newly shown and not through an accessor. Events are handled beforehand so the list
  // reflects the current state.
  const std::vector<ui::Window*> before = ui::shown_top_windows();
  storage::main_settings().SoftAxes = 2;
  // Room for two axes, matching SoftAxes, so the indexes used below are 0 and 1. Axis 0 gets a
  // velocity text and a preroll text that starts with a line break; axis 1 gets a travel limit
  // text.
  runcontrol::alloc_axis_error_windows(2);
  runcontrol::show_axes_move_error(2, 1.5f, true, true);
  runcontrol::axis_error_box(0, "Axis 1 exceeds its maximum velocity of 100.000 at frame 25");
  runcontrol::axis_move_error_box(1, true, " -  Move exceeds Max limit of travel 100.000 at frame 12 ");
  runcontrol::axis_roll_error_box(0, "\n -  Preroll to 123.456 exceeds Max limit of travel 100.000 ");
  expect_shown_windows_fit(main.get(), "the move error windows", before);
  // Must come before the goto dialog: the second check uses the same list of earlier windows, so a
  // move error window still on screen would be counted there and could hide that the goto dialog
  // never appeared.
  runcontrol::reset_run_error_state();
  runcontrol::show_goto_limits_dialog();
  expect_shown_windows_fit(main.get(), "Axes Goto Error", before);
  runcontrol::reset_run_error_state();
}

TEST_F(DialogFit, TheBrowseEditorFitsItsTexts) {
  ui::process_events();
  const std::vector<ui::Window*> before = ui::shown_top_windows();
  runcontrol::show_browse_edit();
  expect_shown_windows_fit(main.get(), "the browse editor", before);
  // Closes exactly what this test opened, using the same exclusions as the check. The main window
  // is left to TearDown.
  for (ui::Window* w : ui::shown_top_windows()) {
    if (w != main.get() && std::find(before.begin(), before.end(), w) == before.end()) w->destroy();
  }
  ui::process_events();
}

TEST_F(DialogFit, TheVersionWindowFitsItsTexts) {
  ui::process_events();
  const std::vector<ui::Window*> before = ui::shown_top_windows();
  shell::VersionSources sources;
  sources.hardware = 4;
  sources.load_boards = 2;
  // Stands in for real boards with values of different width: for kind 0, board 1 gives 542, and
  // for other kinds the result is the eight-digit 20160127.
  sources.board_version = [](int board, int kind) { return kind == 0 ? 541 + board : 20160127; };
  shell::show_version_information(sources);
  expect_shown_windows_fit(main.get(), "Version information", before);
  for (ui::Window* w : ui::shown_top_windows()) {
    if (w != main.get() && std::find(before.begin(), before.end(), w) == before.end()) w->destroy();
  }
  ui::process_events();
}

// The editor below the grid: the browse and go-to buttons, the labels and the
// run-control bar, as the program lays out its main window on a desktop's
// screen and on the virtual screen scripts/run starts.
TEST_F(DialogFit, TheEditorsStatusBlockFitsItsTexts) {
  // Each pass builds a whole main window at its screen size; the first one replaces the window
  // SetUp made.
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 1024}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    shell::MainWindowServices services;
    // The services are filled before make_main, because the main window receives them in its
    // constructor.
    app::install_numeric_editor(services);
    ASSERT_NO_FATAL_FAILURE(make_main(services, width, height));
    // The status block is a member of the numeric screen and not a window of its own, so its
    // address is passed and is never null.
    expect_fits(&editing::numeric_screen().status_block, "the editor's status block");
    // The window goes before the editor is uninstalled, so it never outlives the editor it was
    // built with. After the last pass main is null, which TearDown allows for.
    main->destroy();
    main.reset();
    app::uninstall_numeric_editor();
  }
}

TEST_F(DialogFit, TheCustomiseBarDialogFitsItsTexts) {
  // The bars are numbered from 0 in the code and from 1 in the failure text: bar 0 is reported as
  // "Customise Run Control Bar 1".
  for (int bar : {0, 1}) {
    editing::show_customise_bar_dialog(bar);
    expect_fits(editing::customise_bar_dialog(), "Customise Run Control Bar " + std::to_string(bar + 1));
    if (editing::CustomiseBarDialog* d = editing::customise_bar_dialog()) d->destroy();
    ui::process_events();
  }
}

// The job file dialog as File > Open and Save As show it, on its details
// view, over a jobs folder with a long name: headings, names, sizes, types
// and dates, and the save dialog's "Export CGI Data" box.
TEST_F(DialogFit, TheJobFileDialogsFitTheirColumns) {
  tavix::testing::TempDir dir;
  // An empty string means success; anything else is the error text, which the failed assertion
  // then prints.
  ASSERT_EQ(demo::prepare_demo_job(dir.path()), "");
  const auto jobs = dir.path() / storage::native_path(storage::main_settings().JobsDir);
  // Gives the list a long name next to the short demo.job. If demo.job were not there, copy_file
  // would throw and fail the test.
  std::filesystem::copy_file(jobs / "demo.job", jobs / "Crane sweep over the harbour wall take 12 (night).job");
  // details_mode is static and shared by all file dialogs, so its value is saved here and restored
  // at the end for later tests.
  const int details = shell::CXFileDialog::details_mode;
  shell::CXFileDialog::details_mode = 1;
  for (const bool open : {true, false}) {
    const std::string title = open ? "Open Job" : "Save Job As";
    bool shown = false;
    std::vector<ui::ClippedText> clipped;
    // DoModal does not return until the dialog is closed, so the measuring has to happen inside
    // this hook while the dialog is up. The hook writes to shown and clipped by reference, so the
    // old hook must be back before the pass ends and they go out of scope.
    const ui::ShownDialogHook old = ui::set_file_dialog_hook([&] {
      shown = true;
      clipped = ui::clipped_texts_of_modal();
    });
    shell::CXFileDialog dialog(open, "job", open ? "" : "demo.job",
                               open ? "Job Files (*.job)|*.job|All Files (*.*)|*.*||"
                                    : "Job Files (*.job)|*.job|Ver 4.3 Job Files (*.job)|*.job||",
                               main.get());
    dialog.title = title;
    dialog.folder = jobs.string();
    // False is the expected result, since the hook only measures and picks no file.
    EXPECT_FALSE(dialog.DoModal());
    ui::set_file_dialog_hook(old);
    // Without this check a hook that never ran would leave clipped empty and look like a success.
    EXPECT_TRUE(shown) << title;
    EXPECT_TRUE(clipped.empty()) << title << " at " << ui::screen_dpi_y() << " dpi:\n" << ui::describe(clipped);
  }
  shell::CXFileDialog::details_mode = details;
}

// Every rig type's form: with the "Master Axes" row (8), with "Match Head"
// (4) and the plain one (0).
TEST_F(DialogFit, TheCgiImportDialogFitsItsTexts) {
  CGIdata cgi{};
  cgi.set_path("/studio/cgi/a long take name from the animation department.xyz");
  exchange::CgiImportServices& s = exchange::cgi_import_services();
  // Copied before any slot is changed. The replacement lambdas refer to the local cgi, so leaving
  // them installed would give later tests a reference to a dead object.
  const exchange::CgiImportServices saved = s;
  // The explicit CGIdata& return type is needed: without it the lambda would return a copy, not
  // the test's own record.
  s.cgi = [&cgi]() -> CGIdata& { return cgi; };
  for (const int rig : {0, 4, 8}) {
    // Replaced before the dialog is shown, and the dialog is destroyed after each pass, so every
    // rig type gets a newly opened form.
    s.rig_type = [rig] { return rig; };
    exchange::show_cgi_import_dialog();
    expect_fits(exchange::cgi_import_dialog(), "CGI Data Import, rig type " + std::to_string(rig));
    if (widgets::CDialogWindow* d = exchange::cgi_import_dialog()) d->destroy();
    ui::process_events();
  }
  s = saved;
}

TEST_F(DialogFit, TheCgiExportDialogFitsItsTexts) {
  CGIdata cgi{};
  cgi.set_path("/studio/cgi/a long take name from the animation department.xyz");
  exchange::CgiImportServices& s = exchange::cgi_import_services();
  exchange::CgiExportServices& e = exchange::cgi_export_services();
  // This test replaces slots in both the import and the export services, so both are saved and
  // both restored.
  const exchange::CgiImportServices saved = s;
  const exchange::CgiExportServices saved_export = e;
  s.cgi = [&cgi]() -> CGIdata& { return cgi; };
  e.axis_names = [] { return std::vector<std::string>{"Track", "Lift", "Swing", "Pan", "Tilt", "Roll"}; };
  // The size and the unit flag are handed back through the reference parameters. Fixed values
  // here, with the fixed axis names, keep the measured form independent of a loaded job.
  e.aperture = [](float& w, float& h, bool& inches) {
    w = 0.02495f;
    h = 0.01870f;
    inches = true;
    return true;
  };
  e.fbx_support = [] { return true; };
  exchange::show_cgi_export_dialog();
  expect_fits(exchange::cgi_export_dialog(), "CGI Data Export");
  if (widgets::CDialogWindow* d = exchange::cgi_export_dialog()) d->destroy();
  ui::process_events();
  // Reached even when expect_fits fails, because its ASSERT leaves only the helper.
  s = saved;
  e = saved_export;
}

TEST_F(DialogFit, TheReferencePointsSetupFitsItsTexts) {
  CGIdata cgi{};
  exchange::CgiImportServices& s = exchange::cgi_import_services();
  exchange::ReferencePointServices& r = exchange::reference_point_services();
  const exchange::CgiImportServices saved = s;
  const exchange::ReferencePointServices saved_points = r;
  s.cgi = [&cgi]() -> CGIdata& { return cgi; };
  // The two axis counts differ on purpose of the data, 8 against 6, and do not depend on a loaded
  // rig.
  r.engine_axes = [] { return 8; };
  r.kinematic_axes = [] { return 6; };
  exchange::show_reference_points_setup(nullptr);
  expect_fits(exchange::reference_points_dialog(), "Reference Points Setup");
  if (widgets::CDialogWindow* d = exchange::reference_points_dialog()) d->destroy();
  ui::process_events();
  // The services are restored only after the dialog is destroyed, so while it exists it keeps
  // working with the test's record and counts.
  s = saved;
  r = saved_points;
}

// Long camera and take names, as animation packages give them.
TEST_F(DialogFit, TheFbxImportSelectionFitsItsTexts) {
  CGIdata cgi{};
  exchange::CgiImportServices& s = exchange::cgi_import_services();
  const exchange::CgiImportServices saved = s;
  s.cgi = [&cgi]() -> CGIdata& { return cgi; };
  exchange::FbxSceneTables& t = exchange::fbx_scene_tables();
  // The scene tables are shared by the process, so they are cleared before filling and again at
  // the end. Each count must match the entries filled: 1 means only index 0 is set.
  t = exchange::FbxSceneTables{};
  t.camera_count = 1;
  t.take_count = 1;
  // snprintf stops at the array's size and always ends the text with a null. This name has 29
  // characters and needs 30 bytes to be measured whole; a longer name than the array holds would
  // be cut without an error.
  std::snprintf(t.camera_names[0].data(), t.camera_names[0].size(), "%s", "shot_042_cameraShape_final_v3");
  t.camera_kinds[0] = 2;
  std::snprintf(t.take_names[0].data(), t.take_names[0].size(), "%s", "shot_042_previs_take_07");
  exchange::show_fbx_import_selection();
  expect_fits(exchange::fbx_import_selection(), "FBX Import Selection");
  if (widgets::CDialogWindow* d = exchange::fbx_import_selection()) d->destroy();
  ui::process_events();
  t = exchange::FbxSceneTables{};
  s = saved;
}

// Both windows stay open after the test; reset_link_failure_windows in TearDown clears them.
TEST_F(DialogFit, TheLinkFailureWindowsFitTheirTexts) {
  runcontrol::show_pipe_died(1);
  expect_fits(runcontrol::link_failure_state().pipe_window, "Main Axis Pipe Has Died");
  runcontrol::show_network_died_dialog();
  expect_fits(runcontrol::link_failure_state().network_window, "Network Has Died");
}

}  // namespace
}  // namespace tavix
