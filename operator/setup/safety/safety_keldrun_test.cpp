// The safety and miscellaneous pages against a real Keldrun whose axis
// boards are a board peer over UDP: the safety page's Apply makes the slot
// axis's board take coefficients worked out from the new pair only, and
// nothing goes out while a go-to is armed; the limit inspection shows the
// state word the board answers for the editor's axis; "Goto Control" at 50
// makes the next go-to take twice the ticks it takes at 100. The auto mimic
// calibration learns the range a board input is turned through.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/board_packet.h"
#include "common/movedata.h"
#include "operator/jobs/job_state.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/axis/mimic_calculators.h"
#include "operator/setup/misc/misc_setup_page.h"
#include "operator/setup/safety/safety_pages.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

using link::testing::LinkTest;
using tavix::testing::free_udp_port;

constexpr int kAxesHere = 2;      // board 1, ports 0 and 1
constexpr float kScale = 0.001f;  // units a count

struct Shown : shell::HeadlessMessages {
  std::vector<std::string> errors;
  int show_error(const std::string& t) override {
    errors.push_back(t);
    return 1;
  }
};

class SafetyKeldrun : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::settings_state().config_dir = dir_.path();
    storage::main_settings().SoftAxes = kAxesHere;
    storage::misc_settings() = storage::MiscSettings{};
    engine::reset_job_state();
    jobs::reset_job_state();
    shell::reset_axis_tables();
    shell::compile_goto_positions(kAxesHere);
    widgets::reset_numeric_view();
    reset_safety_pages();
    reset_misc_setup_page();
    runcontrol::reset_run_calls();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    shell::install_message_windows(&shown_);

    ASSERT_TRUE(peer_.ok());
    settings_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
    ASSERT_TRUE(link::testing::open_keldrun_on_board_peer(settings_, peer_));
    opened_ = true;
    ASSERT_EQ(link::ctl_set_hardware(1, 2), 0);
    tavix::testing::write_file(dir_.file("rtc.btl"), std::string(64, 'R'));
    link::BootSettings boot;
    boot.home = dir_.path().string();
    boot.fast_boot = false;
    boot.verbose = false;
    ASSERT_EQ(link::boot_axis_boards("rtc.btl", 0, 1, boot), 0);
    ASSERT_EQ(link::ctl_start_system(1, kAxesHere), 0);
    link::link_state().settings.configured_axes = kAxesHere;
    for (int n = 0; n < kAxesHere; ++n) {
      Axisdata a{};
      a.type = kTypeIndependent;
      a.board = 1;
      a.port = static_cast<std::uint8_t>(n);
      a.display_scale = a.internal_scale = kScale;
      a.max_velocity = 20.0f;
      a.max_acceleration = 100.0f;
      a.goto_velocity = a.goto_acceleration = 1.0f;
      a.preroll_factor = a.postroll_factor = 1.0f;
      a.max_limit = a.min_limit = blank_float();
      a.mimic_controller = -1;
      a.lookup_controller.fill(blank_float());
      a.lookup_axis.fill(blank_float());
      ASSERT_EQ(link::ctl_send_axis_data(n, &a), 0);
    }
    for (int slot = 0; slot < 8; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);
    ASSERT_EQ(link::ctl_engage_axes(10.0f), 0);

    // The program's one go-to start, on this controller.
    runcontrol::RunCalls& c = runcontrol::run_calls();
    c.set_goto_target = [](int axis, float v) { return static_cast<int>(link::ctl_set_goto_target(axis, v)); };
    c.ctl_goto_positions = [](int mode) { return static_cast<int>(link::ctl_goto_positions(mode)); };
    c.run_state = [](int* s) {
      std::int16_t state = 0;
      const int status = link::ctl_get_run_state(&state);
      *s = state;
      return status;
    };
    c.show_run_views = [] {};
    c.start_status_timer = [] {};
    c.stop_live_control = [] {};
  }
  void TearDown() override {
    reset_safety_pages();
    reset_misc_setup_page();
    reset_mimic_calculators();
    ui::process_events();
    runcontrol::reset_run_calls();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    link::reset_run_state_vars();
    shell::install_message_windows(nullptr);
    widgets::reset_numeric_view();
    if (opened_) {
      EXPECT_NO_FATAL_FAILURE(link::testing::end_keldrun_process(settings_));
    }
    shell::reset_axis_tables();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    LinkTest::TearDown();
  }

  // The coefficient packets board 1 was sent for a port since the last clear.
  std::vector<BoardPacket> coefficients(int port) const {
    std::vector<BoardPacket> out;
    for (const BoardPacket& p : peer_.packets()) {
      if (p.code() == BC_COEFFS && p.address() == 1 && p.port_or_link() == port) out.push_back(p);
    }
    return out;
  }
  // Axis `port`'s demand to board 1, one a tick.
  std::vector<std::int32_t> demands(int port) const {
    std::vector<std::int32_t> out;
    for (const BoardPacket& p : peer_.packets()) {
      if (p.code() == BC_TICK && p.address() == 1) out.push_back(p.data(port + 1));
    }
    return out;
  }
  // Waits until `done`, asking the controller meanwhile as the program's poll does.
  void wait_for(const std::function<bool()>& done, const char* what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << what;
      std::int16_t state = 0;
      (void)link::ctl_get_run_state(&state);
      ui::process_events();
    }
  }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
    ui::process_events();
  }
  static void retype(ui::Window* w, const std::string& text) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*w));
    tavix::testing::key_click(*w, 'A', ui::kModControl);
    tavix::testing::type_text(*w, text);
    tavix::testing::key_click(*w, ui::kKeyReturn);
    ui::process_events();
  }
  // Word 4 of the coefficients of a slot axis: its encoder lines against its
  // tacho scaling.
  static std::int32_t word4(float tacho, float lines) {
    const float g = tacho * 1.714285f;
    return static_cast<std::int32_t>(std::trunc(lines * 64.0f / (g * 204.8f)));
  }

  tavix::testing::TempDir dir_;
  tavix::testing::BoardPeer peer_{"127.0.0.1", 0, "127.0.0.1", 0};
  link::LinkSettings settings_;
  bool opened_ = false;
  Shown shown_;
};

TEST_F(SafetyKeldrun, ApplyGivesTheSlotAxisBoardTheNewPairOnlyAndNothingWhileAGotoIsArmed) {
  // Each pair and its two mixes give four different words.
  struct Pair {
    float tacho, lines;
  };
  const Pair first{2.0f, 1000.0f};
  const Pair second{4.0f, 4000.0f};
  ASSERT_EQ(std::vector<std::int32_t>({word4(first.tacho, first.lines), word4(second.tacho, second.lines),
                                       word4(second.tacho, first.lines), word4(first.tacho, second.lines)}),
            std::vector<std::int32_t>({91, 182, 45, 364}));

  // Only the first slot names an axis.
  storage::settings_state().config.safety.axis.fill(-1.0f);
  show_axis_safety_setup();
  ASSERT_NE(axis_safety_window(), nullptr);
  for (const Pair& p : {first, second}) {
    ASSERT_NO_FATAL_FAILURE(retype(axis_safety_control(0, 0), "0"));
    ASSERT_NO_FATAL_FAILURE(retype(axis_safety_control(0, 1), std::to_string(p.tacho)));
    ASSERT_NO_FATAL_FAILURE(retype(axis_safety_control(0, 2), std::to_string(p.lines)));
    peer_.clear();
    ASSERT_NO_FATAL_FAILURE(click(axis_safety_window()->child(widgets::kCmdApply)));
    ASSERT_NO_FATAL_FAILURE(wait_for([&] { return !coefficients(0).empty(); }, "no coefficients came to axis 1's board"));
    // A few ticks more: nothing else follows.
    const std::size_t ticks = demands(0).size();
    ASSERT_NO_FATAL_FAILURE(wait_for([&] { return demands(0).size() > ticks + 20; }, "the boards stopped ticking"));
    const std::vector<BoardPacket> sent = coefficients(0);
    ASSERT_EQ(sent.size(), 1u) << "the slot went out whole: one resend, from the whole pair";
    EXPECT_EQ(sent[0].data(4), word4(p.tacho, p.lines)) << p.tacho << " " << p.lines;
    EXPECT_TRUE(coefficients(1).empty()) << "the other axis keeps its coefficients";
  }
  EXPECT_TRUE(shown_.errors.empty());

  // A go-to armed through the program's go-to start: Apply sends nothing.
  const std::array<float, kAxesHere> targets{5.0f, blank_float()};
  ASSERT_TRUE(runcontrol::goto_targets(targets, "Goto failed %d %d\n", 0));
  ASSERT_NE(runcontrol::job_i(runcontrol::jobf::kStatus), 0);
  ASSERT_NO_FATAL_FAILURE(retype(axis_safety_control(0, 1), "8"));
  peer_.clear();
  ASSERT_NO_FATAL_FAILURE(click(axis_safety_window()->child(widgets::kCmdApply)));
  const std::size_t ticks = demands(0).size();
  ASSERT_NO_FATAL_FAILURE(wait_for([&] { return demands(0).size() > ticks + 20; }, "the boards stopped ticking"));
  EXPECT_TRUE(coefficients(0).empty());
  ASSERT_EQ(shown_.errors.size(), 1u);
  EXPECT_EQ(shown_.errors[0], " Illegal runstate for downloading\n         axis safety data ");
  (void)link::ctl_stop();
}

TEST_F(SafetyKeldrun, TheInspectionShowsTheBoardsStateWordOfTheEditorsAxis) {
  // Axis 2 tripped, its datum open and no zero pulse; axis 1 clear.
  peer_.set_state_word(1, 1, 0x0105);
  peer_.set_state_word(1, 0, 0x000A);
  widgets::numeric_view().current_axis = 1;
  show_inspect_axis_limits();
  ASSERT_NE(inspect_axis_limits_window(), nullptr);
  refresh_inspect_axis_limits();
  const auto columns = [] {
    std::vector<std::string> out;
    for (const char* h : {"Limit 1", "Datum", "Limit 2", "Zero Pulse", "Tripped?"}) out.push_back(inspect_column_text(h));
    return out;
  };
  EXPECT_EQ(columns(), (std::vector<std::string>{"Closed", "Open", "Closed", "Absent", "Tripped"}));
  EXPECT_NE(inspect_state_text().find("state is 0  1  0  ZM 0  Engaged 1"), std::string::npos) << inspect_state_text();

  // The board's word changes: the next refresh shows it.
  peer_.set_state_word(1, 1, 0x000A);
  refresh_inspect_axis_limits();
  EXPECT_EQ(columns(), (std::vector<std::string>{"Open", "Closed", "Open", "Present", "Engaged"}));
  // Without an editor's axis the page shows axis 1 (no camera here).
  peer_.set_state_word(1, 0, 0x0004);
  widgets::numeric_view().current_axis = -1;
  refresh_inspect_axis_limits();
  EXPECT_EQ(columns(), (std::vector<std::string>{"Closed", "Open", "Closed", "Present", "Engaged"}));
}

TEST_F(SafetyKeldrun, GotoControlAtFiftyGivesTheNextGotoTwiceTheTicks) {
  engine::job_state().record.set_f32(mvd::gotofac, 1.0f);
  // The ticks over which axis 1's demand changes on its way to `to`.
  ASSERT_EQ(link::ctl_send_move_data(&engine::job_state().record), 0);
  const auto run_state = [] {
    std::int16_t state = -1;
    return link::ctl_get_run_state(&state) == 0 ? static_cast<int>(state) : -1;
  };
  // The ticks over which axis 1's demand changes on its way to `to`.
  const auto goto_ticks = [&](float to) -> long {
    const std::array<float, kAxesHere> targets{to, blank_float()};
    EXPECT_TRUE(runcontrol::goto_targets(targets, "Goto failed %d %d\n", 0));
    wait_for([&] { return run_state() == 3; }, "the go-to was not armed");
    peer_.clear();
    EXPECT_EQ(link::ctl_goto_start(0), 0);
    wait_for([&] { return run_state() == 1; }, "the go-to did not end");
    // Each tick sends the demand the tick before made: a few more ticks.
    const std::size_t sent = demands(0).size();
    wait_for([&] { return demands(0).size() > sent + 20; }, "the boards stopped ticking");
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    const std::vector<std::int32_t> d = demands(0);
    EXPECT_NEAR(d.back(), std::lround(to / kScale), 2) << "the go-to arrived";
    std::size_t first = 0;
    while (first + 1 < d.size() && d[first + 1] == d[first]) ++first;
    std::size_t last = d.size() - 1;
    while (last > 0 && d[last - 1] == d[last]) --last;
    return static_cast<long>(last - first);
  };
  const long full = goto_ticks(2.0f);
  ASSERT_GT(full, 10);

  show_misc_setup();
  ASSERT_NE(misc_setup_window(), nullptr);
  ui::Window* slider = misc_setup_control("Goto Control");
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(tavix::testing::give_focus(*slider));
  // 100 down to 50 in page steps of 5.
  for (int i = 0; i < 10; ++i) tavix::testing::key_click(*slider, ui::kKeyPageDown);
  ui::process_events();
  EXPECT_FLOAT_EQ(storage::misc_settings().goto_factor, 50.0f);
  ASSERT_NO_FATAL_FAILURE(click(misc_setup_window()->child(widgets::kCmdApply)));
  EXPECT_FLOAT_EQ(engine::job_state().record.f32(mvd::gotofac), 0.5f);

  const long half = goto_ticks(0.0f);
  EXPECT_NEAR(static_cast<double>(half), 2.0 * static_cast<double>(full), 1.0) << full << " ticks at 100";
}

TEST_F(SafetyKeldrun, AutoMimicCalibrationLearnsTheRangeTheBoardsInputWasTurnedThrough) {
  // The second axis is the first mimic input: a pot's encoder on board 1,
  // port 1, whose position unit is 1000 lines of 64 counts.
  Axisdata in{};
  ASSERT_EQ(link::ctl_get_axis_data(1, &in), 0);
  in.type = kTypeMimicInput;
  in.display_scale = in.internal_scale = 1.0f / 64000.0f;
  ASSERT_EQ(link::ctl_send_axis_data(1, &in), 0);
  storage::MainSettings& s = storage::main_settings();
  s.MimicBoard1 = 1;
  s.MimicBoard2 = s.MimicBoard3 = s.MimicBoard4 = s.AuxMimicBoard1 = s.AuxMimicBoard2 = -1;
  shell::axis_tables().first_mimic_axis = 1;
  const auto counts = [](int lines) { return lines * 64; };
  const auto reading = [] {
    float v = 0;
    return link::ctl_get_axis_position(2, 1, &v) == 0 ? v : -1e9f;
  };
  peer_.set_input(1, 1, counts(1000));
  ASSERT_NO_FATAL_FAILURE(wait_for([&] { return reading() == static_cast<float>(counts(1000)); }, "no input read"));

  // The controlled axis: 200 units of travel at display scale 20 are
  // 156,250 mimic lines.
  Axisdata& w = axis_work();
  struct Restore {
    Axisdata& work;
    Axisdata was = work;
    ~Restore() { work = was; }
  } restore{w};
  w.max_limit = 100.0f;
  w.min_limit = -100.0f;
  w.display_scale = 20.0f;
  w.mimic_controller = 1;
  w.mimic_scaling = 1.0f;
  show_auto_mimic_calculator();
  widgets::CDialogWindow* page = auto_mimic_calculator_window();
  ASSERT_NE(page, nullptr);
  // Turned down to -1000 lines, up to 3000, and left at 2000 (the positive side).
  for (const int lines : {0, -1000, 1500, 3000, 2000}) {
    peer_.set_input(1, 1, counts(lines));
    ASSERT_NO_FATAL_FAILURE(
        wait_for([&] { return reading() == static_cast<float>(counts(lines)); }, "the input was not read"));
  }
  ASSERT_NO_FATAL_FAILURE(click(page->child(widgets::kCmdExtra1)));  // "Calibrate"
  EXPECT_TRUE(shown_.errors.empty());
  ASSERT_TRUE(mimic_calculator_values().calibrated);
  EXPECT_EQ(mimic_calculator_values().learnt_lines, 4000.0f);
  EXPECT_FLOAT_EQ(mimic_calculator_values().scaling, 156250.0f / 4000.0f);
  // The learnt minimum now reads 0: the input stands 3000 lines above it
  // (within the count the controller's conversion of the position drops).
  ASSERT_NO_FATAL_FAILURE(wait_for([&] { return std::fabs(reading() - static_cast<float>(counts(3000))) <= 1.0f; },
                                   "the input was not set to its range"));
  EXPECT_EQ(w.mimic_scaling, 1.0f) << "only Apply changes the axis";
  ASSERT_NO_FATAL_FAILURE(click(page->child(widgets::kCmdApply)));
  EXPECT_FLOAT_EQ(w.mimic_scaling, 156250.0f / 4000.0f);
  EXPECT_EQ(auto_mimic_calculator_window(), nullptr);
}

}  // namespace
}  // namespace tavix::setup
