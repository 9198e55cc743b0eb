// The Axis Setup window in the program's own windows (offscreen) on a link
// to the controller core built into the program: a typed field saved changes
// only its record of axis.dbf; applied, it reaches the controller's record;
// Save without the privilege and Apply during a run touch nothing; stepping
// past the last axis wraps to the first.

#include <gtest/gtest.h>

#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/engine_setup.h"
#include "operator/setup/axis_setup_page.h"
#include "operator/setup/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/link_wiring.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

constexpr int kAxes = 8;

class AxisSetupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_engine_setup_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::main_settings().SoftAxes = kAxes;
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes, 1, 2}), "");
    storage::settings_state().config_dir = dir_.path();
    shell::compile_goto_positions(kAxes);
    shell::install_message_windows(&messages_);
    storage::storage_messages().error_box = [this](const std::string& t) { errors_.push_back(t); };
    install_link(wiring_);
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    // The engine and the controller hold what axis.dbf holds.
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r{};
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
    }
  }
  void TearDown() override {
    setup::close_axis_setup();
    setup::setup_page_state() = setup::SetupPageState{};
    widgets::widget_state().run_active = 0;
    link::testing::close_builtin_road();
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    storage::reset_storage_messages();
    shell::install_message_windows(nullptr);
    ui::process_events();
    link::reset_link_state();
  }
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  // A real click on a standard button of the page.
  void press(int command) {
    widgets::CDialogWindow* d = setup::axis_setup_window();
    ASSERT_NE(d, nullptr);
    ui::Window* b = d->child(command);
    ASSERT_NE(b, nullptr) << command;
    const ui::Rect r = b->rect();
    tavix::testing::mouse_click(*b, ui::MouseButton::Left, ui::Point{(r.right - r.left) / 2, (r.bottom - r.top) / 2});
    ui::process_events();
  }
  // Types `text` over the field labelled `label` and commits it.
  void type_into(const char* label, const std::string& text) {
    ui::Window* f = setup::axis_setup_control(label);
    ASSERT_NE(f, nullptr) << label;
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  std::string axis_file() const { return tavix::testing::read_file(dir_.file("axis.dbf")); }

  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  std::vector<std::string> errors_;
};

TEST_F(AxisSetupWindow, ASavedFieldChangesOnlyItsRecordAndApplyReachesTheController) {
  setup::show_axis_setup(2);
  widgets::CDialogWindow* d = setup::axis_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  EXPECT_EQ(d->text(), "Axis Setup");
  const std::string before = axis_file();
  ASSERT_NO_FATAL_FAILURE(type_into("Maximum Limit", "42.5"));
  EXPECT_EQ(setup::axis_work().max_limit, 42.5f);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  const std::string after = axis_file();
  ASSERT_EQ(after.size(), before.size());
  const std::size_t at = 3 * Axisdata::kSize;
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + Axisdata::kSize), before.substr(at + Axisdata::kSize));
  Axisdata saved{};
  ASSERT_EQ(setup::read_axis_dbf(&saved, 2), 1);
  EXPECT_EQ(saved.max_limit, 42.5f);

  // Saving sent nothing; Apply does.
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_NE(held.max_limit, 42.5f);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_EQ(held.max_limit, 42.5f);
  EXPECT_EQ(held.axis_number & 0xffff, 2);

  // Reopening re-targets the one window.
  setup::show_axis_setup(5);
  EXPECT_EQ(setup::axis_setup_window(), d);
  EXPECT_EQ(setup::axis_work().axis_number, 5);
}

TEST_F(AxisSetupWindow, RefusedSaveAndApplyTouchNeitherFileNorController) {
  setup::show_axis_setup(1);
  ASSERT_NE(setup::axis_setup_window(), nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into("Minimum Limit", "-7"));
  const std::string before = axis_file();
  setup::setup_page_state().privileged_user = 0;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  EXPECT_EQ(error_text(), " Only Privileged Users can Save data ");
  EXPECT_EQ(axis_file(), before);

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
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdNext));
  EXPECT_EQ(setup::axis_work().axis_number, 0);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdPrevious));
  EXPECT_EQ(setup::axis_work().axis_number, kAxes - 1);
  EXPECT_NE(setup::axis_work().max_velocity, 33.0f);
}

}  // namespace
}  // namespace tavix
