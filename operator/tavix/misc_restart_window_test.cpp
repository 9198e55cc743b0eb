// The "Miscellaneous Setup" page across a restart, with the program's own
// windows on the built-in core: the go-to factor and the transfer speed set
// with real keys and saved come back at the next start (which puts them into
// the move record the controller is sent), and the page shows them again.

#include <cmath>

#include "common/movedata.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/setup/misc/misc_setup_page.h"
#include "operator/shell/hardware_start.h"
#include "operator/storage/dbf_config.h"
#include "operator/tavix/hardware_wiring.h"
#include "operator/tavix/setup_window_test_support.h"

namespace tavix {
namespace {

class MiscRestartWindow : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    setup::reset_misc_setup_page();
    engine::reset_job_state();
  }
  void close_windows() override { setup::reset_misc_setup_page(); }
  void TearDown() override {
    SetupWindowTest::TearDown();
    shell::hardware_services() = shell::HardwareServices{};
    engine::reset_job_state();
  }
  static float record_f32(std::size_t offset) { return engine::job_state().record.f32(offset); }
  // Types `text` in place of what a field shows: focus alone leaves the
  // caret after the shown text, and typing would add to it.
  static void type_over(ui::Window* f, const std::string& text) {
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  // What a start does with the folder's settings: read them, and send the
  // move record with the stored factors in it.
  void start_from_folder() {
    storage::settings_state().config_dir = dir_.path();
    ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigRead), 1);
    install_hardware_downloads();
    ASSERT_TRUE(shell::hardware_services().send_move_settings);
    shell::hardware_services().send_move_settings(shell::MoveStartSettings{});
  }
};

TEST_F(MiscRestartWindow, SavedFactorsComeBackAtTheNextStart) {
  // A fresh folder: full speed, 24 frames a second.
  ASSERT_NO_FATAL_FAILURE(start_from_folder());
  setup::show_misc_setup();
  ASSERT_NE(setup::misc_setup_window(), nullptr);
  EXPECT_EQ(storage::misc_settings().goto_factor, 100.0f);
  EXPECT_EQ(storage::misc_settings().transfer_speed, 24.0f);

  // The go-to slider from 100 down twelve pages of 5; a new transfer speed.
  ui::Window* slider = setup::misc_setup_control("Goto Control");
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(tavix::testing::give_focus(*slider));
  tavix::testing::key_click(*slider, ui::kKeyEnd);
  for (int i = 0; i < 12; ++i) tavix::testing::key_click(*slider, ui::kKeyPageDown);
  ui::process_events();
  ASSERT_EQ(storage::misc_settings().goto_factor, 40.0f);
  ASSERT_NO_FATAL_FAILURE(type_over(setup::misc_setup_control("Transfer Speed"), "30"));
  ASSERT_NEAR(storage::misc_settings().transfer_speed, 30.0f, 1e-4f);
  ASSERT_NO_FATAL_FAILURE(press(setup::misc_setup_window(), widgets::kCmdSave));
  setup::reset_misc_setup_page();

  // The restart: settings and move record forgotten, read back from the
  // folder, the start-up's move record sent.
  storage::reset_settings_state();
  storage::misc_settings() = storage::MiscSettings{};
  engine::reset_job_state();
  ASSERT_NO_FATAL_FAILURE(start_from_folder());
  EXPECT_NEAR(record_f32(mvd::gotofac), 0.4f, 1e-6f) << "a go-to obeys the saved factor";
  EXPECT_NEAR(record_f32(mvd::hhbfac), 1.0f, 1e-6f);

  setup::show_misc_setup();
  ASSERT_NE(setup::misc_setup_window(), nullptr);
  EXPECT_NEAR(storage::misc_settings().goto_factor, 40.0f, 1e-4f);
  EXPECT_NEAR(storage::misc_settings().transfer_speed, 30.0f, 1e-4f);
}

}  // namespace
}  // namespace tavix
