// The Axis Setup window in the program's own windows (offscreen, real clicks
// and keys) on a link to a Keldrun process, with every request the link
// writes recorded: Save writes only its record of axis.dbf and sends
// nothing; Reset, Previous, Next, Copy Axis, an accepted lookup table,
// hiding an axis and Apply in lens mode send nothing either; Apply sends the
// record and Keldrun holds it. The Cartesians Setup page's Apply of cart 7
// (tilt) sends its limit of 90 degrees as radians.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/transport.h"
#include "operator/setup/axis/axis_copy.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/axis/cart_setup_page.h"
#include "operator/setup/axis/lookup_table_page.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/link_wiring.h"
#include "operator/tavix/recording_transport_test_support.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

constexpr int kAxes = 8;

class AxisSetupKeldrun : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_axis_table();
    link::reset_engine_setup_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::main_settings().SoftAxes = kAxes;
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes, 1, 2}), "");
    storage::settings_state().config_dir = dir_.path();
    shell::compile_goto_positions(kAxes);
    shell::install_message_windows(&messages_);
    install_link(wiring_);
    keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
    ASSERT_TRUE(link::link_open(keldrun_));
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r{};
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
    }
    ASSERT_NE(link::link_state().transport, nullptr);
    tavix::testing::record_link_requests(sent_, frames_);
  }
  void TearDown() override {
    setup::close_algorithmic_setup();
    setup::close_cartesians_setup();
    setup::close_axis_setup();
    setup::reset_working_lens();
    ui::process_events();
    setup::setup_page_state() = setup::SetupPageState{};
    widgets::widget_state().run_active = 0;
    if (link::link_state().controller != nullptr) link::testing::end_keldrun_process(keldrun_);
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    storage::reset_storage_messages();
    shell::install_message_windows(nullptr);
    ui::process_events();
    link::reset_link_state();
  }
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  void close_error() {
    if (widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError)) w->destroy();
    ui::process_events();
  }
  static void press(widgets::CDialogWindow* d, int command) {
    ASSERT_NE(d, nullptr);
    ui::Window* b = d->child(command);
    ASSERT_NE(b, nullptr) << command;
    tavix::testing::mouse_click(*b, ui::MouseButton::Left, tavix::testing::centre_of(*b));
    ui::process_events();
  }
  static void type_into(ui::Window* f, const std::string& text) {
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  std::string axis_file() const { return tavix::testing::read_file(dir_.file("axis.dbf")); }
  std::string sent_text() const { return tavix::testing::commands_text(sent_); }

  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  link::LinkSettings keldrun_;
  std::vector<int> sent_;
  std::vector<std::vector<std::uint8_t>> frames_;
};

TEST_F(AxisSetupKeldrun, OnlyApplyReachesTheControllerAndSaveWritesOnlyItsRecord) {
  setup::show_axis_setup(2);
  widgets::CDialogWindow* d = setup::axis_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  Axisdata held_before{};
  ASSERT_EQ(link::ctl_get_axis_data(2, &held_before), 0);
  sent_.clear();

  // Save: only axis 2's record of the file changes.
  const std::string before = axis_file();
  ASSERT_NO_FATAL_FAILURE(type_into(setup::axis_setup_control("Maximum Limit"), "42.5"));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdSave));
  EXPECT_EQ(error_text(), "");
  const std::string after = axis_file();
  ASSERT_EQ(after.size(), before.size());
  const std::size_t at = 3 * Axisdata::kSize;
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + Axisdata::kSize), before.substr(at + Axisdata::kSize));
  Axisdata saved{};
  ASSERT_EQ(setup::read_axis_dbf(&saved, 2), 1);
  EXPECT_EQ(saved.max_limit, 42.5f);

  // Reset, Next, Previous and Copy Axis work on the page alone.
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdExtra1));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdNext));
  EXPECT_EQ(setup::axis_work().axis_number, 3);
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdPrevious));
  EXPECT_EQ(setup::axis_work().axis_number, 2);
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdExtra1 + 2));
  widgets::CDialogWindow* copy = setup::copy_axis_window();
  ASSERT_NE(copy, nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::copy_axis_source_control(), "5"));
  ASSERT_NO_FATAL_FAILURE(press(copy, widgets::kCmdExtra1));
  EXPECT_EQ(setup::copy_axis_window(), nullptr);

  // A falling lookup table typed on its page and accepted: the working copy
  // takes it, the controller hears nothing.
  setup::show_algorithmic_setup();
  ASSERT_NE(setup::algorithmic_setup_window(), nullptr);
  const float controlling[] = {30, 20, 10};
  for (int row = 0; row < 3; ++row) {
    ASSERT_NO_FATAL_FAILURE(type_into(setup::lookup_cell(0, row), std::to_string(static_cast<int>(controlling[row]))));
    ASSERT_NO_FATAL_FAILURE(type_into(setup::lookup_cell(1, row), std::to_string(row + 1)));
  }
  ASSERT_NO_FATAL_FAILURE(press(setup::algorithmic_setup_window(), widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  EXPECT_EQ(setup::axis_work().lookup_controller[2], 10.0f);
  EXPECT_EQ(setup::axis_work().lookup_axis[2], 3.0f);
  setup::close_algorithmic_setup();

  // Hiding axis 4's column marks the engine's table only and redraws the
  // editor's headings.
  int redraws = 0;
  setup::setup_page_state().show_axis_headings = [&redraws] { ++redraws; };
  const std::string file_before_hide = axis_file();
  setup::hide_axis(4);
  EXPECT_EQ(link::axis_table_state().table[4].hidden, 1);
  setup::show_axis(4);
  EXPECT_EQ(link::axis_table_state().table[4].hidden, 0);
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(axis_file(), file_before_hide);
  EXPECT_TRUE(sent_.empty()) << "sent: " << sent_text();
  Axisdata held{};
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_EQ(record_bytes(held), record_bytes(held_before)) << "the controller's record changed without Apply";

  // Apply sends the page's record; Keldrun holds it in the engine's form.
  // During a run it is refused and sends nothing.
  setup::show_axis_setup(2);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::axis_setup_control("Maximum Limit"), "42.5"));
  sent_.clear();
  widgets::widget_state().run_active = 1;
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "Cannot download Axis Setups at runtime");
  EXPECT_TRUE(sent_.empty()) << "sent: " << sent_text();
  widgets::widget_state().run_active = 0;
  close_error();
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  EXPECT_EQ(redraws, 3) << "an applied axis redraws the editor's headings";
  bool axis_data_sent = false;
  for (int c : sent_) axis_data_sent = axis_data_sent || c == CMD_SET_AXIS_DATA;
  EXPECT_TRUE(axis_data_sent) << "sent: " << sent_text();
  ASSERT_EQ(link::ctl_get_axis_data(2, &held), 0);
  EXPECT_EQ(held.max_limit, 42.5f);
  EXPECT_EQ(held.axis_number & 0xffff, 2);

  // In lens mode Apply fills the working lens's focus axis and sends nothing.
  setup::axis_work() = setup::working_lens().axes[0];
  setup::show_axis_setup(-1);
  ASSERT_TRUE(setup::axis_setup_in_lens_mode());
  d = setup::axis_setup_window();  // built afresh for lens mode
  ASSERT_NO_FATAL_FAILURE(type_into(setup::axis_setup_control("Maximum Limit"), "7.25"));
  sent_.clear();
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_TRUE(sent_.empty()) << "sent: " << sent_text();
  EXPECT_EQ(setup::working_lens().axes[0].max_limit, 7.25f);
}

// Cart 7 (tilt) at a maximum limit of 90 degrees: Apply sends pi/2, which
// Keldrun takes; the engine's record gives 90 back; Save sent nothing.
TEST_F(AxisSetupKeldrun, CartApplySendsTheTiltLimitInRadiansAndFetchesItBackInDegrees) {
  std::array<Cartdata, kCartCount> carts{};
  setup::load_carts_at_startup(carts);
  for (int n = 0; n < kCartCount; ++n) ASSERT_EQ(link::tio_send_cart_data(n, carts[static_cast<std::size_t>(n)]), 0);
  setup::show_cartesians_setup(7);
  widgets::CDialogWindow* d = setup::cartesians_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  sent_.clear();
  frames_.clear();
  ASSERT_NO_FATAL_FAILURE(type_into(setup::cartesians_setup_control("Maximum Limit "), "90"));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdSave));
  EXPECT_TRUE(sent_.empty()) << "sent: " << sent_text();
  // With mimic learn on (even during a run), and during a run, Apply is
  // refused and sends nothing.
  setup::setup_page_state().mimic_learn_on = [] { return true; };
  widgets::widget_state().run_active = 1;
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_NE(error_text().find("Mimic Learn must be turned off"), std::string::npos) << error_text();
  setup::setup_page_state().mimic_learn_on = nullptr;
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "Cannot download Cart Setups at runtime");
  EXPECT_TRUE(sent_.empty()) << "sent: " << sent_text();
  widgets::widget_state().run_active = 0;
  close_error();
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  std::vector<std::vector<std::uint8_t>> cart_frames;
  for (const auto& f : frames_) {
    if (f.size() > 2 && f[2] == CMD_SET_CART_DATA) cart_frames.push_back(f);
  }
  ASSERT_EQ(cart_frames.size(), 1u) << "sent: " << sent_text();
  const std::vector<std::uint8_t>& f = cart_frames.front();
  ASSERT_EQ(f.size(), 5 + Cartdata::kSize);
  Cartdata wire{};
  ASSERT_TRUE(decode_record(ByteSpan(f.data() + 5, Cartdata::kSize), wire));
  EXPECT_EQ(f[3] & 0x1f, 7) << "the cart's number";
  EXPECT_FLOAT_EQ(wire.max_limit, 1.5707963f);
  Cartdata back{};
  ASSERT_EQ(link::tio_get_cart_record(7, &back), 0);
  EXPECT_FLOAT_EQ(back.max_limit, 90.0f);
}

}  // namespace
}  // namespace tavix
