// Every text of the program's dialogs and message windows fits its control,
// measured in the font the control shows it in, on a main window built as
// the program builds it. The suite runs at the desktop's 96 dpi and again at
// 120 dpi (an offscreen screen of that resolution without scaling, so the
// fonts grow and the pixel layout does not; see CMakeLists.txt).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/link_failure_windows.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/messages.h"
#include "operator/shell/monitor.h"
#include "operator/shell/splash.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"
#include "platform/ui/text_fit.h"

namespace tavix {
namespace {

class DialogFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    storage::main_settings() = storage::MainSettings{};
    widgets::reset_widget_state();
    shell::reset_messages();
    shell::install_message_windows(&messages);
    // A stock desktop's screen; the main window lays itself out as at start-up.
    shell::MainWindowConfig config;
    config.screen_width = 1920;
    config.screen_height = 1080;
    main = std::make_unique<shell::CMainWindow>(config, shell::MainWindowServices{});
    ASSERT_TRUE(main->Create());
    main->show_initial();
    ui::process_events();
    main->layout_main_window(true);
    ui::process_events();
  }
  void TearDown() override {
    runcontrol::reset_link_failure_windows();
    shell::monitor_close();
    shell::install_message_windows(nullptr);
    shell::reset_messages();
    if (main) main->destroy();
    main.reset();
    ui::process_events();
  }
  void expect_fits(const ui::Window* window, const std::string& what) {
    ASSERT_NE(window, nullptr) << what;
    ui::process_events();
    const auto clipped = ui::clipped_texts(*window);
    EXPECT_TRUE(clipped.empty()) << what << " at " << ui::screen_dpi_y() << " dpi:\n" << ui::describe(clipped);
  }

  shell::DialogMessages messages;
  std::unique_ptr<shell::CMainWindow> main;
};

TEST_F(DialogFit, TheScreenHasTheDpiTheRunAsksFor) {
  const char* asked = std::getenv("TAVIX_EXPECT_DPI");
  EXPECT_EQ(ui::screen_dpi_y(), asked != nullptr ? std::atoi(asked) : 96);
}

// Message windows size themselves to their text: short, long, many lines.
TEST_F(DialogFit, MessageWindowsFitTheirTexts) {
  const std::string texts[] = {
      " Step Exceeds limits of job ",
      "Error communicating to the plenvar 1\n  > 3 errors are fatal - retrying\n",
      "Closing the Main Pipe",
      "Move has a preroll of 12.345 seconds and a postroll of 12.345 seconds",
      "Move has a pre-roll of 2.000 seconds",
      std::string(100, 'W'),
      "Job read in had a camera speed 30.00 not 25.0 fps \nThis has been corrected  ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    shell::error_box("%s", text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kError), "the error window");
    shell::warning_box("%s", text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kWarning), "the warning window");
    shell::inform_box("%s", text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kInformation), "the information window");
    shell::confirm_box([] {}, text.c_str());
    expect_fits(messages.window(shell::DialogMessages::kConfirm), "the confirmation window");
  }
}

TEST_F(DialogFit, TheOutputMonitorFitsItsTexts) {
  ASSERT_TRUE(shell::monitor_create());
  expect_fits(shell::monitor_state().window, "the Output Monitor");
}

TEST_F(DialogFit, ThePleaseWaitWindowFitsItsText) {
  shell::CProgressDlg progress;
  ASSERT_TRUE(progress.CreateProgress());
  progress.SetText("Sending report...");
  expect_fits(&progress, "Please Wait...");
  progress.destroy();
}

TEST_F(DialogFit, TheGotoDialogsFitTheirTexts) {
  runcontrol::show_goto_frame();
  expect_fits(runcontrol::goto_frame_dialog(), "Goto Frame");
  runcontrol::show_goto_position();
  expect_fits(runcontrol::goto_position_dialog(), "Goto Position");
  runcontrol::show_shuttle_camera();
  expect_fits(runcontrol::shuttle_camera_dialog(), "Shuttle Camera");
  for (widgets::CDialogWindow* d :
       {runcontrol::goto_frame_dialog(), runcontrol::goto_position_dialog(), runcontrol::shuttle_camera_dialog()}) {
    if (d != nullptr) d->destroy();
  }
  ui::process_events();
}

TEST_F(DialogFit, TheLinkFailureWindowsFitTheirTexts) {
  runcontrol::show_pipe_died(1);
  expect_fits(runcontrol::link_failure_state().pipe_window, "Main Axis Pipe Has Died");
  runcontrol::show_network_died_dialog();
  expect_fits(runcontrol::link_failure_state().network_window, "Network Has Died");
}

}  // namespace
}  // namespace tavix
