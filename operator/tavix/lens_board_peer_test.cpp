// The lens pages in the program's own windows (offscreen, real clicks and
// keys) on a Keldrun process whose boards are a board peer over UDP, so
// every axis is driven and measured as on a rig: a lens edited, saved to its
// entry of lens.dbf and applied with Cartesian control on (the cart mode
// off, the lens sent, the Cartesian values re-initialised, the mode back,
// and not one motor moved); the focus calibration page, opened from its
// button, stores the focus positions where the board reports the motor,
// works out the lens and applies it to Keldrun's focus axis; homing the
// focus axis as a lens calibration (zero style 8) runs it against the two
// hard stops of its lens at reduced current, sets its travel from the span
// less a backlash at each end (moved with the axis to its Zero At) and gives
// it back its own current, also when stopped midway.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "common/board_packet.h"
#include "common/host_packet.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/lens_records.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/zeroing.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/lens/lens_calibration_pages.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/lens/lens_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/link_wiring.h"
#include "operator/tavix/recording_transport_test_support.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

constexpr int kAxes = 4;        // board 1, ports 1..4
constexpr int kFocus = 2;       // the focus axis, on port 3 (channel 2)
constexpr int kLenses = 3;      // lens 0 and lenses 1, 2
constexpr float kSetupScale = 1000.0f;  // 0.001 units a count in the controller
constexpr std::size_t kEntry = 4240;

// The main window's zeroing step timer, as a timer of a test window.
struct TimerWindow : ui::Window {
  void on_timer(int id) override {
    if (id == shell::TIMER_ZERO_STEP) runcontrol::zero_step();
    if (id == shell::TIMER_STATUS_RESET || id == shell::TIMER_UNOVERRIDE) kill_timer(id);
  }
};

class LensOnBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    setup::reset_working_lens();
    shell::reset_lens_table();
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes, kLenses - 1, 0}), "");
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().Boards = 1;
    storage::main_settings().Lenses = kLenses;
    storage::settings_state().config_dir = dir_.path();
    ASSERT_EQ(storage::config_dbf_io(0, storage::kConfigWrite), 1);
    ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
    shell::compile_goto_positions(kAxes);
    shell::install_message_windows(&messages_);
    install_link(wiring_);

    ASSERT_TRUE(peer_.ok());
    keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
    ASSERT_TRUE(link::testing::open_keldrun_on_board_peer(keldrun_, peer_));
    ASSERT_EQ(link::ctl_set_hardware(1, 2), 0);  // the boards over UDP
    ASSERT_EQ(link::ctl_start_system(1, kAxes), 0);
    link::link_state().settings.configured_axes = kAxes;
    // Every axis on board 1 of the main pipe, 0.001 units a count; axis 2
    // is the focus of head 0.
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r{};
      ASSERT_EQ(setup::read_axis_dbf(&r, n), 1);
      r.type = n == kFocus ? 4 : 0;
      r.board = 1;
      r.port = n + 1;
      r.pipe = 0;
      r.units = 0;
      r.display_scale = r.internal_scale = kSetupScale;
      r.max_velocity = 20.0f;
      r.max_acceleration = 300.0f;
      r.goto_velocity = r.goto_acceleration = 1.0f;
      r.preroll_factor = r.postroll_factor = 1.0f;
      r.max_limit = 100.0f;
      r.min_limit = -100.0f;
      r.mimic_controller = -1;
      r.zero_at = 0.0f;
      ASSERT_EQ(setup::write_axis_dbf(&r, n), 1);
      ASSERT_EQ(link::tio_set_axis_record(n, &r, 1), 0) << n;
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(n)] = true;
      auto& names = shell::axis_tables().names;
      if (names.size() <= static_cast<std::size_t>(n)) names.resize(static_cast<std::size_t>(n) + 1);
      names[static_cast<std::size_t>(n)] = "Axis " + std::to_string(n + 1);
    }
    ASSERT_EQ(link::axis_table_state().focus[0], kFocus);
    ASSERT_EQ(link::ctl_engage_axes(10.0f), 0);
    tavix::testing::record_link_requests(sent_, frames_);
  }
  void TearDown() override {
    setup::close_lens_calibration_pages();
    setup::close_lens_setup();
    setup::close_axis_setup();
    ui::process_events();
    timers_.destroy();
    runcontrol::reset_zeroing_hooks();
    runcontrol::reset_zeroing_state();
    setup::setup_page_state() = setup::SetupPageState{};
    link::reset_run_state_vars();
    if (link::link_state().controller != nullptr) link::testing::end_keldrun_process(keldrun_);
    root::testing::reset_whole_core();
    uninstall_link();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    shell::reset_axis_tables();
    storage::reset_storage_messages();
    shell::install_message_windows(nullptr);
    setup::reset_working_lens();
    shell::reset_lens_table();
    storage::main_settings() = storage::MainSettings{};
    ui::process_events();
    link::reset_link_state();
  }

  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  static void click(ui::Window* w, ui::MouseButton button = ui::MouseButton::Left, unsigned mods = 0) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, button, button == ui::MouseButton::Left ? tavix::testing::centre_of(*w)
                                                                             : ui::Point{4, 4},
                                mods);
    ui::process_events();
  }
  static void press(widgets::CDialogWindow* d, int command) {
    ASSERT_NE(d, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(d->child(command)));
  }
  static void type_into(ui::Window* f, const std::string& text) {
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*f));
    tavix::testing::key_click(*f, 'A', ui::kModControl);
    tavix::testing::type_text(*f, text);
    tavix::testing::key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
  std::string lens_file() const { return tavix::testing::read_file(dir_.file("lens.dbf")); }

  std::int16_t run_state() {
    std::int16_t st = -1;
    return link::ctl_get_run_state(&st) == 0 ? st : -1;
  }
  template <class Pred>
  static bool wait_for(Pred done, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      ui::process_events();
    }
    return false;
  }
  std::size_t ticks_sent() const {
    std::size_t n = 0;
    for (const BoardPacket& p : peer_.packets()) n += p.code() == BC_TICK && p.address() == 1;
    return n;
  }
  // Lets `n` more ticks go to the board, asking the controller meanwhile as
  // the program's poll does.
  void run_ticks(std::size_t n) {
    const std::size_t from = ticks_sent();
    ASSERT_TRUE(wait_for([&] {
      (void)run_state();
      return ticks_sent() >= from + n;
    })) << "the board stopped ticking";
  }
  // A go-to of the focus axis alone to `units`, played to its end.
  void focus_to(float units) {
    for (int n = 0; n < kAxes; ++n) {
      ASSERT_EQ(link::ctl_set_goto_target(n, n == kFocus ? units : blank_float()), 0);
    }
    ASSERT_EQ(link::ctl_goto_positions(0), 0);
    ASSERT_TRUE(wait_for([&] { return run_state() == 3; }));
    ASSERT_EQ(link::ctl_goto_start(0), 0);
    ASSERT_TRUE(wait_for([&] { return run_state() == 1; }));
    ASSERT_NO_FATAL_FAILURE(run_ticks(4));
  }
  Axisdata held(int axis) {
    Axisdata a{};
    EXPECT_EQ(link::ctl_get_axis_data(axis, &a), 0);
    return a;
  }
  // The current limits board 1 was sent for `channel`, in order.
  std::vector<std::int32_t> currents_sent(int channel) const {
    std::vector<std::int32_t> out;
    for (const BoardPacket& p : peer_.packets()) {
      if (p.code() == BC_AXIS_PARAMS && p.address() == 1 && p.port_or_link() == channel) out.push_back(p.data(4));
    }
    return out;
  }
  // Homes the axis as the Zero menu does, to the end of the sequence.
  void home(int axis) {
    timers_.create(nullptr, ui::Rect{0, 0, 10, 10}, 0, "Timers", ui::WindowKind::TopLevel);
    runcontrol::ZeroingHooks& h = runcontrol::zeroing_hooks();
    h.set_timer = [this](int id, int ms) { timers_.set_timer(id, ms); };
    h.kill_timer = [this](int id) { timers_.kill_timer(id); };
    runcontrol::home_axis(axis);
  }

  tavix::testing::TempDir dir_;
  tavix::testing::BoardPeer peer_{"127.0.0.1", 0, "127.0.0.1", 0};
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  link::LinkSettings keldrun_;
  std::vector<int> sent_;
  std::vector<std::vector<std::uint8_t>> frames_;
  TimerWindow timers_;
};

TEST_F(LensOnBoards, LensSavedAppliedWithCartsOnAndFocusCalibratedFromTheBoard) {
  setup::show_lens_setup(1, 0);
  widgets::CDialogWindow* lens = setup::lens_setup_window();
  ASSERT_NE(lens, nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into(setup::lens_setup_control("Focal Length(mm) "), "50"));
  ASSERT_NO_FATAL_FAILURE(click(setup::lens_setup_control("Lens Moves?")));
  ASSERT_EQ(setup::working_lens().lens.lens_moves, 1);

  // Save: lens 1's entry and the current-lens block, nothing else.
  const std::string before = lens_file();
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdSave));
  EXPECT_EQ(error_text(), "");
  const std::string after = lens_file();
  ASSERT_EQ(after.size(), before.size());
  const std::size_t at = 2 * kEntry;
  float focal = 0;
  std::memcpy(&focal, after.data() + at + 44, sizeof focal);
  EXPECT_EQ(focal, 50.0f);
  EXPECT_EQ(after.substr(16, at - 16), before.substr(16, at - 16));
  EXPECT_EQ(after.substr(at + kEntry), before.substr(at + kEntry));
  Lensdata back{};
  ASSERT_TRUE(setup::read_lens_dbf(&back, nullptr, 1));
  EXPECT_EQ(back.lens_moves, 1);

  // Apply with Cartesian control on: the mode goes off, the lens goes, the
  // Cartesian values are taken afresh where the rig stands, the mode comes
  // back, and no motor moves.
  ASSERT_EQ(link::tio_set_flag(21, 1), 0);
  ASSERT_NO_FATAL_FAILURE(run_ticks(3));
  sent_.clear();
  peer_.clear_steps();
  std::array<std::int32_t, kAxes> motors{};
  for (int c = 0; c < kAxes; ++c) motors[static_cast<std::size_t>(c)] = peer_.motor(1, c);
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  int mode = 0;
  ASSERT_EQ(link::tio_get_flag(21, &mode), 0);
  EXPECT_EQ(mode, 1);
  std::vector<int> order;
  for (int c : sent_) {
    if (c == CMD_SET_FLAG || c == CMD_SET_LENS_DATA || c == CMD_INIT_XYZ) {
      if (order.empty() || order.back() != c) order.push_back(c);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{CMD_SET_FLAG, CMD_SET_LENS_DATA, CMD_INIT_XYZ, CMD_SET_FLAG}))
      << tavix::testing::commands_text(sent_);
  ASSERT_NO_FATAL_FAILURE(run_ticks(20));
  for (int c = 0; c < kAxes; ++c) {
    EXPECT_EQ(peer_.motor(1, c), motors[static_cast<std::size_t>(c)]) << "channel " << c;
    EXPECT_EQ(peer_.largest_step(1, c), 0) << "channel " << c;
  }
  ASSERT_EQ(link::tio_set_flag(21, 0), 0);

  // Calibrate Focus: the positions stored where the board has the motor.
  ASSERT_NO_FATAL_FAILURE(press(lens, widgets::kCmdExtra1 + 2)  /* Calibrate Focus */);
  using setup::CalibrationPage;
  widgets::CDialogWindow* d = setup::calibration_window(CalibrationPage::Focus);
  ASSERT_NE(d, nullptr) << error_text();
  const float scaling = setup::focus_page_results().scaling;
  ASSERT_NEAR(scaling, kSetupScale, 0.01f);
  storage::main_settings().Hardware = 1;  // positions asked from the controller
  ASSERT_NO_FATAL_FAILURE(focus_to(1.0f));
  const float near_mark = static_cast<float>(peer_.motor(1, kFocus)) / 1000.0f;
  EXPECT_NEAR(near_mark, 1.0f, 0.01f);
  ASSERT_NO_FATAL_FAILURE(click(setup::calibration_control(CalibrationPage::Focus, "Focus Position 2"),
                                ui::MouseButton::Right, ui::kModShift));
  ASSERT_NO_FATAL_FAILURE(focus_to(2.0f));
  const float close_mark = static_cast<float>(peer_.motor(1, kFocus)) / 1000.0f;
  EXPECT_NEAR(close_mark, 2.0f, 0.01f);
  ASSERT_NO_FATAL_FAILURE(click(setup::calibration_control(CalibrationPage::Focus, "Focus Position 3"),
                                ui::MouseButton::Right, ui::kModShift));
  const Lensdata& l = setup::working_lens().lens;
  EXPECT_FLOAT_EQ(l.fifth_y[1], near_mark);
  EXPECT_FLOAT_EQ(l.fifth_y[2], close_mark);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Target Distance 2"), "2"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::calibration_control(CalibrationPage::Focus, "Target Distance 3"), "1"));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdCalc));
  EXPECT_EQ(error_text(), "");
  // 50 mm sharp at 2 m and 1 m near 1 and 2 units: about 0.00125 m of
  // extension a unit, and the model (target = lens factor + x + f^2 / x)
  // gives both distances back at the stored positions.
  const double ratio = setup::focus_page_results().scaling / scaling;
  const double lens_factor = setup::focus_page_results().lens_factor;
  EXPECT_NEAR(ratio, 0.00125, 0.00005);
  for (const auto& [position, target] : {std::pair{l.fifth_y[1], 2.0}, std::pair{l.fifth_y[2], 1.0}}) {
    const double x = ratio * position;
    EXPECT_NEAR(lens_factor + x + 0.05 * 0.05 / x, target, 1e-3) << position;
  }
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  // Keldrun's focus axis has the new scaling (a millionth of it, the
  // controller's form).
  EXPECT_NEAR(held(kFocus).internal_scale / (scaling / 1e6f), ratio, 1e-6);
  EXPECT_FLOAT_EQ(setup::working_lens().lens.lens_factor, static_cast<float>(lens_factor));
}

TEST_F(LensOnBoards, HomingTheFocusAsALensCalibrationFindsBothHardStopsAndRestoresItsCurrent) {
  Axisdata focus = link::axis_table_state().table[kFocus];
  ASSERT_EQ(link::tio_download_axis(kFocus, &focus), 0);
  focus.zero_style = 8;          // "Lens Calibration"
  focus.zero_velocity = 10.0f;   // 100 counts a tick, well above a stall's 50
  focus.zero_time = 5.0f;
  focus.zero_offset = 0.0f;
  focus.current_limit = 20.0f;   // 2 A
  focus.homing_current = 50;     // calibrates at 1 A
  focus.trip_limit = 250;
  focus.backlash_offset = 0.1f;
  focus.zero_at = 0.5f;          // where the near end is put afterwards
  ASSERT_EQ(link::tio_set_axis_record(kFocus, &focus, 1), 0);
  peer_.set_hard_stops(1, kFocus, -3000, 4000);  // 7 units of travel
  peer_.clear();

  ASSERT_NO_FATAL_FAILURE(home(kFocus));
  ASSERT_TRUE(ui::run_until([] { return !runcontrol::zeroing_state().homing; }, 60000)) << error_text();
  EXPECT_EQ(runcontrol::zeroing_state().home_result[kFocus], 0) << error_text();
  const Axisdata done = held(kFocus);
  // 7 units between the stops, a backlash of 0.1 short of each, moved with
  // the axis to its Zero At.
  EXPECT_NEAR(done.max_limit, 6.8f + 0.5f, 0.05f);
  EXPECT_FLOAT_EQ(done.min_limit, 0.5f);
  float at = 0;
  ASSERT_EQ(link::ctl_get_axis_position(1, kFocus, &at), 0);
  EXPECT_NEAR(at, 0.5f, 0.002f);
  EXPECT_EQ(done.current_limit, 20.0f);
  EXPECT_EQ(peer_.motor(1, kFocus), -3000);
  std::vector<std::int32_t> sent = currents_sent(kFocus);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), 10) << "the seek runs at the homing current";
  EXPECT_EQ(sent.back(), 20) << "its own current comes back";

  // Stopped while it seeks the first stop: its record comes back whole.
  peer_.clear();
  const Axisdata before = held(kFocus);
  runcontrol::home_axis(kFocus);
  ASSERT_TRUE(wait_for([&] { return run_state() == 49; }));
  ASSERT_EQ(link::ctl_stop(), 0);
  ASSERT_TRUE(ui::run_until([] { return !runcontrol::zeroing_state().homing; }, 60000));
  EXPECT_NE(runcontrol::zeroing_state().home_result[kFocus], 0);
  const Axisdata stopped = held(kFocus);
  EXPECT_EQ(stopped.current_limit, 20.0f);
  EXPECT_EQ(stopped.max_limit, before.max_limit);
  EXPECT_EQ(stopped.min_limit, before.min_limit);
  sent = currents_sent(kFocus);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 20);
}

}  // namespace
}  // namespace tavix
