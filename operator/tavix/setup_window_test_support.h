#pragma once
// The setup windows' tests share this: the program's own windows (offscreen)
// on a link to the controller core built into the program, a fresh
// configuration folder of eight axes, and real clicks and keys.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/record_files.h"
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

namespace tavix::testing {

inline constexpr int kAxes = 8;

class SetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages hand job flags to the move engine; what a test changed there
    // is put back after it (an extent page reads a move quite differently
    // with computer fairings left on).
    saved_jobflags_ = engine::move_state().jobflags;
    ui::ensure_application();
    link::reset_link_state();
    link::reset_axis_table();  // no camera or lens roles left from another test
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
    if (keldrun_program_.empty()) {
      ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    } else {
      keldrun_ = link::testing::keldrun_process_settings(dir_.path(), keldrun_program_);
      ASSERT_TRUE(link::link_open(keldrun_));
    }
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    // The engine and the controller hold what axis.dbf holds.
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r{};
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
    }
  }
  void TearDown() override {
    close_windows();
    setup::close_axis_setup();
    setup::setup_page_state() = setup::SetupPageState{};
    widgets::widget_state().run_active = 0;
    if (keldrun_program_.empty()) {
      link::testing::close_builtin_road();
    } else if (link::link_state().controller != nullptr) {
      link::testing::end_keldrun_process(keldrun_);
    }
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    storage::reset_storage_messages();
    shell::install_message_windows(nullptr);
    ui::process_events();
    link::reset_link_state();
    engine::move_state().jobflags = saved_jobflags_;
  }
  // Closes what the test opened, before the link goes.
  virtual void close_windows() {}
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  // A real click on a button of a dialog.
  static void press(widgets::CDialogWindow* d, int command) {
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->child(command), nullptr) << command;
    click(d->child(command));
  }
  // A real left click in the middle of a control.
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    const ui::Rect r = w->rect();
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, ui::Point{(r.right - r.left) / 2, (r.bottom - r.top) / 2});
    ui::process_events();
  }
  // Types `text` over a field and commits it.
  static void type_into(ui::Window* f, const std::string& text) {
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  std::string axis_file() const { return tavix::testing::read_file(dir_.file("axis.dbf")); }

  // A derived fixture that names a Keldrun program before this SetUp runs
  // talks to that process instead of the built-in core.
  std::string keldrun_program_;
  link::LinkSettings keldrun_;
  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  std::vector<std::string> errors_;
  std::array<std::int16_t, engine::kJobFlags> saved_jobflags_{};
};

}  // namespace tavix::testing
