#include "operator/shell/shutdown.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/shell/positions_log.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/widgets/status_led.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

struct AnsweringBoxes : HeadlessMessages {
  bool answer = false;
  std::vector<std::string> asked;
  bool ask_ok_cancel(const std::string&, const std::string& t) override {
    asked.push_back(t);
    return answer;
  }
};

struct LoadLog : LogSink {
  std::vector<std::string> load;
  void write(LogClass, std::string_view) override {}
  bool write_load(std::string_view l) override {
    load.emplace_back(l);
    return true;
  }
};

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_shutdown();
    reset_poll_state();
    reset_messages();
    storage::main_settings() = storage::MainSettings{};
    storage::set_home_folder(home_.path().string() + "/");
    old_windows_ = install_message_windows(&boxes_);
    old_sink_ = set_log_sink(&log_);
    compile_goto_positions(4);
    MainWindowConfig c;
    c.screen_width = 640;
    c.screen_height = 480;
    main_ = std::make_unique<CMainWindow>(c, MainWindowServices{});
    ASSERT_TRUE(main_->Create());
    main_->set_timer(TIMER_KYB, 100);
    main_->set_timer(TIMER_RUN_STATUS, 100);
    ShutdownServices& s = shutdown_services();
    s.sleep_ms = [this](int ms) { events_.push_back("sleep " + std::to_string(ms)); };
    s.fbx_exit_models = [this] {
      events_.push_back(std::string("fbx, poll timer ") + (main_->timer_active(TIMER_KYB) ? "on" : "off"));
    };
    s.delete_display_areas = [this] { events_.push_back("areas"); };
    s.end_event_loop = [this] { events_.push_back("end loop"); };
    ASSERT_TRUE(write_positions_log(std::vector<float>{1, 2, 3, 4}));
  }
  void TearDown() override {
    main_.reset();
    install_message_windows(old_windows_);
    set_log_sink(old_sink_);
    reset_shutdown();
    storage::set_home_folder("");
    ui::process_events();
  }
  bool log_exists() const { return std::filesystem::exists(positions_log_path(PositionsLog::Positions)); }

  tavix::testing::TempDir home_;
  testing::RecordingController ctl_;
  AnsweringBoxes boxes_;
  LoadLog log_;
  MessageWindows* old_windows_ = nullptr;
  LogSink* old_sink_ = nullptr;
  std::unique_ptr<CMainWindow> main_;
  std::vector<std::string> events_;
};

TEST_F(ShutdownTest, CancelOnTheQuitQuestionKeepsEverythingRunning) {
  EXPECT_FALSE(on_main_close(*main_));
  EXPECT_EQ(boxes_.asked, std::vector<std::string>{"Are you sure you want to quit?"});
  EXPECT_TRUE(main_->timer_active(TIMER_KYB));
  EXPECT_FALSE(shutdown_done());
  EXPECT_TRUE(log_exists());
  EXPECT_TRUE(ctl_.sent.empty());
}

TEST_F(ShutdownTest, OkClosesInOrderWithTheTimersKilledFirst) {
  boxes_.answer = true;
  EXPECT_TRUE(on_main_close(*main_));
  EXPECT_EQ(ctl_.sent, std::vector<std::string>{"kill_controller"});
  EXPECT_EQ(events_, (std::vector<std::string>{"sleep 100", "fbx, poll timer off", "sleep 100", "areas", "end loop"}));
  EXPECT_FALSE(main_->timer_active(TIMER_RUN_STATUS));
  EXPECT_FALSE(main_->layout_done());
  EXPECT_TRUE(shutdown_done());
  EXPECT_FALSE(log_exists());
  EXPECT_TRUE(axis_tables().records.empty());
  ASSERT_EQ(log_.load.size(), 1u);
  EXPECT_EQ(log_.load[0].rfind("Tavix shutdown at ", 0), 0u);
}

TEST_F(ShutdownTest, FailingAxisLinksKeepThePositionsLog) {
  poll_state().axes_failure_count = 3;
  shutdown_system(main_.get());
  EXPECT_TRUE(log_exists());
  EXPECT_EQ(poll_state().axes_failure_count, 3);
}

TEST_F(ShutdownTest, ASecondShutdownDoesNothing) {
  shutdown_system(main_.get());
  main_->set_timer(TIMER_KYB, 100);
  ASSERT_TRUE(write_positions_log(std::vector<float>{1}));
  shutdown_system(main_.get());
  shutdown_system(nullptr);
  EXPECT_EQ(log_.load.size(), 1u);
  EXPECT_TRUE(main_->timer_active(TIMER_KYB));
  EXPECT_TRUE(log_exists());
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "areas"), 1);
}

}  // namespace
}  // namespace tavix::shell
