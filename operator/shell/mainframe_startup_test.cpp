#include "operator/shell/mainframe_startup.h"

#include <gtest/gtest.h>

#include "operator/shell/lens_loader.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/messages.h"
#include "operator/shell/output_log.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/status_led.h"
#include "operator/storage/paths.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

class MainWindowStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    reset_startup_state();
    reset_output_log();
    reset_messages();
    storage::reset_settings_state();
    widgets::led_services() = widgets::LedServices{};
    old_sink_ = set_log_sink(nullptr);
    old_windows_ = install_message_windows(&windows_);
    opts_.args = {"N"};
    opts_.current_folder = dir_.path().string();
    opts_.program_path = "/opt/tavix/bin/Tavix";
    opts_.lock_folder = dir_.path();
    opts_.getenv = [](const char*) -> const char* { return nullptr; };
    ASSERT_EQ(storage::write_fresh_settings(dir_.path() / "configs"), "");
    // Modal boxes are answered here, never by a screen.
    ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes_.push_back(r.caption + ": " + r.text);
      return ui::BoxAnswer::Cancel;
    });
  }
  void TearDown() override {
    exit_instance();
    reset_startup_state();
    set_log_sink(old_sink_);
    install_message_windows(old_windows_);
    reset_output_log();
    reset_messages();
    storage::set_home_folder("");
    storage::reset_settings_state();
    widgets::led_services() = widgets::LedServices{};
    ui::set_message_box_hook({});
    ui::process_events();
  }

  testing::TempDir dir_;
  StartupOptions opts_;
  DialogMessages windows_;
  std::vector<std::string> boxes_;
  LogSink* old_sink_ = nullptr;
  MessageWindows* old_windows_ = nullptr;
};

TEST_F(MainWindowStartup, StartsWithTheMainWindowLaidOutAndThePollArmed) {
  testing::write_file(dir_.file("Tavix.ini"),
                      "*SoftAxes: 8\n*ScreenWidth: 900\n*ScreenHeight: 700\n*ToolTips: 0\n*LoadBoards: 3\n"
                      "*FrameOut: Horita\n*DefaultFps: 30\n*Scode: serial.btl\n");
  testing::write_file(dir_.path() / "configs" / "Frameout.ini", "*Vertical Position: 40\n");
  testing::write_file(dir_.path() / "configs" / "Timecoder.ini", "*Horizontal Position: 60\n");
  // The settings data bases: a damaged serial.dbf, and a config.dbf whose
  // input-trigger timecode rates are unset but for one.
  const auto configs = dir_.path() / "configs";
  testing::write_file(configs / "serial.dbf", "damaged");
  storage::settings_state().config_dir = configs;
  storage::settings_state().config.inputs.timecode_base_fps = 24.0f;
  storage::settings_state().config.camera.max_fps = 75.0f;
  ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
  storage::reset_settings_state();
  MainWindowSteps steps;
  ASSERT_TRUE(run_startup(opts_, steps)) << ::testing::PrintToString(boxes_);
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(boxes_);
  CMainWindow* main = steps.main();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main_window(), main);
  EXPECT_TRUE(main->shown());
  // The menu bar is there from the start, above the client area.
  ASSERT_NE(main->menu_bar(), nullptr);
  EXPECT_TRUE(main->menu_bar()->has(1500));
  EXPECT_EQ(main->client_size(), (ui::Size{900, 700 - main->menu_bar()->height()}));
  EXPECT_TRUE(main->layout_done());
  EXPECT_EQ(widgets::widget_state().tool_tips, 0);
  EXPECT_EQ(main->timer_period(TIMER_KYB), kFirstPollMs);
  EXPECT_TRUE(main->area(MainArea::Timelapse)->shown() == false);
  EXPECT_TRUE(main->area(MainArea::Numeric)->shown());
  // No controller answers in this build: the operator is told so.
  ASSERT_NE(windows_.window(DialogMessages::kWarning), nullptr);
  {  // the status row is drawn along the bottom
    ui::Image shot = main->grab();
    const MainLayout& l = main->layout();
    int y = l.status_hhb_speed.top + l.row_height / 2;
    EXPECT_EQ(shot.pixel(l.status_hhb_speed.left + 3, y), ui::button_face_colour());
  }
  // The output log's latest line (the welcome text's last) stands in the status row.
  std::string log = testing::read_file(dir_.file("TavixOut.txt"));
  EXPECT_NE(log.find("Kyb starts in 1.500 seconds\n"), std::string::npos);
  EXPECT_EQ(main->status_information().text(), "Please Zero all Axes");
  EXPECT_EQ(log.substr(log.size() - 22), "Please Zero all Axes \n");

  // The lamps count the configured boards.
  ASSERT_TRUE(widgets::led_services().load_boards);
  EXPECT_EQ(widgets::led_services().load_boards(), 3);
  // The text configuration files and the settings data bases were read.
  EXPECT_EQ(storage::frameout_settings().vertical_position, 40);
  EXPECT_EQ(storage::timecoder_settings().horizontal_position, 60);
  EXPECT_EQ(storage::settings_state().config.camera.max_fps, 75.0f);
  EXPECT_EQ(storage::settings_state().config_dir, configs.string() + "/");
  // The damaged serial.dbf was replaced, the old one kept.
  EXPECT_EQ(testing::read_file(configs / "serial.old"), "damaged");
  // Timecode rates still 0 take the job frame rate; set ones stay.
  EXPECT_EQ(storage::settings_state().config.inputs.timecode_speed_fps, 30.0f);
  EXPECT_EQ(storage::settings_state().config.inputs.timecode_base_fps, 24.0f);
  EXPECT_TRUE(storage::settings_state().startup_finished);
  // The lens names: every lens the Lenses setting names, the missing ones added.
  EXPECT_EQ(lens_table().names.size(), 20u);
  EXPECT_EQ(lens_table().names.at(1), "Lens 1");
  EXPECT_EQ(storage::main_settings().Lenses, 20);
}

TEST_F(MainWindowStartup, InvalidConfigDataBaseStopsTheStartWithoutAWindowLeftRunning) {
  testing::write_file(dir_.file("Tavix.ini"), "*SoftAxes: 8\n");
  std::filesystem::remove(dir_.path() / "configs" / "config.dbf");
  MainWindowSteps steps;
  std::string opened;
  steps.open_file = [&](const std::string& p) { opened = p; };
  EXPECT_FALSE(run_startup(opts_, steps));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("config"), std::string::npos) << boxes_[0];
}

// The job record is seeded with the configured frame rate before the
// start-up reads the command line's job or "autoread.job"; when it finds
// none, the editor gets its first line to type the move into.
TEST_F(MainWindowStartup, WithoutAJobReadTheMoveGetsItsFirstLine) {
  testing::write_file(dir_.file("Tavix.ini"), "*SoftAxes: 8\n*DefaultFps: 30\n");
  for (const bool job_found : {true, false}) {
    SCOPED_TRACE(job_found ? "job found" : "no job");
    reset_startup_state();
    storage::reset_settings_state();
    int reads = 0;
    int added = 0;
    std::vector<float> seeded;  // the frame rate of each seed, in order
    MainWindowServices services;
    services.seed_job = [&](const JobStartValues& v) { seeded.push_back(v.frame_rate); };
    services.read_startup_job = [&](const std::string&) {
      ++reads;
      EXPECT_EQ(seeded.size(), 1u) << "the job was read before the record was seeded";
      return job_found;
    };
    services.add_first_line = [&] { ++added; };
    MainWindowSteps steps(services);
    ASSERT_TRUE(run_startup(opts_, steps)) << ::testing::PrintToString(boxes_);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(added, job_found ? 0 : 1);
    EXPECT_EQ(seeded, std::vector<float>{30.0f});
    exit_instance();
  }
}

}  // namespace
}  // namespace tavix::shell
