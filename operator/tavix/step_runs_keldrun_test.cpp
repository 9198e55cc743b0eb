// The job type and effects pages' settings on a real Keldrun process whose
// boards are a board peer over UDP, the pages being the program's own
// windows (offscreen, real clicks and keys) and the run monitor the
// program's, ticked here as its timer does: an output trigger typed on its
// page switches its output bit in the shot the boards see, also after Save
// and a restart; a bracket step rolls each frame of the bracket at its own
// speed on the camera axis; a stereo step moves the stereo unit (on a
// pseudo-terminal) between the eyes and has it take each eye's frame; the
// SFX page's Time Lapse is the wait between two frames on the boards' ticks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/board_packet.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/move_download.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/stop_sequences.h"
#include "operator/link/take_devices.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/jobtype/jobtype_bracket.h"
#include "operator/setup/jobtype/jobtype_pages.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/common/record_files.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "operator/tavix/device_wiring.h"
#include "operator/tavix/hardware_wiring.h"
#include "operator/tavix/jobtype_wiring.h"
#include "operator/tavix/link_wiring.h"
#include "operator/widgets/window_metrics.h"
#include "platform/devices/serial_port.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "root/core/testing/core_reset_test_support.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/core/tick/triggers.h"
#include "testing/board_peer.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

using std::chrono::seconds;

// Two axes of the move on board 1, ports 1 and 2; the camera axis on port 3.
constexpr int kMoveAxes = 2;
constexpr int kCamera = 2;
constexpr int kAxes = 3;
constexpr int kCameraChannel = kCamera;  // port 3

// The stereo unit at the far end of the pseudo-terminal: it keeps the eye
// it was last sent to ('L' or 'R'), answers a poll ('S') with it, and
// remembers every byte it was sent.
class StereoUnit {
 public:
  explicit StereoUnit(const std::string& path) : device_(path), thread_([this] { run(); }) {}
  ~StereoUnit() {
    stop_ = true;
    thread_.join();
  }
  std::string seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void run() {
    while (!stop_) {
      const std::string b = device_.read(1, 20);
      if (b.empty()) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_ += b;
      }
      if (b[0] == 'L' || b[0] == 'R') eye_ = b[0];
      if (b[0] == 'S') (void)device_.write(std::string(1, eye_));
    }
  }
  testing::PtyDevice device_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string seen_;
  char eye_ = '?';
  std::thread thread_;
};

class StepRunsOnKeldrun : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    link::reset_take_devices();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::main_settings().TuAxNo = -1;
    jobs::reset_job_state();
    engine::reset_move_state(kMoveAxes);
    setup::reset_bracket_state();
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{kAxes, 1, 0}), "");
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().Boards = 1;
    storage::settings_state().config_dir = dir_.path();
    ASSERT_EQ(storage::config_dbf_io(0, storage::kConfigWrite), 1);
    ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigWrite), 1);
    shell::compile_goto_positions(kAxes);
    shell::install_message_windows(&messages_);
    install_link(wiring_);
    app::install_device_setup();
    install_hardware_downloads();
    app::install_jobtype_menu(menu_, commands_);

    // The run monitor as the program has it, its timer a flag here; the
    // next step's preparation (run control) is recorded, not run.
    link::reset_run_job();
    link::reset_run_state_vars();
    link::reset_monitor_state();
    link::reset_monitor_services();
    link::reset_run_display();
    link::monitor_options() = link::MonitorOptions{};
    link::MonitorServices& sv = link::monitor_services();
    sv.arm_timer = [this](int ms) { timer_ms_ = ms; };
    sv.kill_timer = [this] { timer_ms_ = 0; };
    sv.status_name = [](int n) { return shell::run_status_name(n); };
    sv.camera_axis = [] { return kCamera; };
    sv.axis_engaged = [](int) { return true; };
    sv.prepjob = [this](int mode) {
      next_.push_back("prepjob " + std::to_string(mode));
      return 0;
    };
    sv.runjob = [this] {
      next_.push_back("runjob");
      return 0;
    };
    sv.step_prep = [this](int direction, int go) {
      next_.push_back("step prep " + std::to_string(direction) + "/" + std::to_string(go));
    };
    ASSERT_TRUE(peer_.ok());
    prev_sink_ = set_log_sink(&log_);
    ASSERT_NO_FATAL_FAILURE(open_keldrun());
  }
  void TearDown() override {
    setup::close_trigger_pages();
    setup::close_bracket_pages();
    setup::close_jobtype_pages();
    ui::process_events();
    link::reset_monitor_services();
    link::reset_run_display();
    link::reset_monitor_state();
    link::reset_run_job();
    link::bracket_table() = link::BracketTable{};
    link::reset_take_devices();
    if (link::link_state().controller != nullptr) link::testing::end_keldrun_process(keldrun_);
    root::testing::reset_whole_core();
    shell::hardware_services() = shell::HardwareServices{};
    setup::trigger_page_actions() = setup::TriggerPageActions{};
    uninstall_link();
    link::reset_engine_setup_state();
    link::reset_axis_table();
    link::reset_run_state_vars();
    shell::reset_axis_tables();
    storage::reset_storage_messages();
    shell::install_message_windows(nullptr);
    setup::reset_bracket_state();
    jobs::reset_job_state();
    engine::reset_move_state();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    ui::process_events();
    link::reset_link_state();
    set_log_sink(prev_sink_);
  }
  std::string log_text() const {
    std::string out;
    for (const auto& [c, l] : log_.lines) out += l;
    return out;
  }

  // A Keldrun with its boards over UDP to the peer, the axes sent and
  // engaged: axes 0 and 1 move, axis 2 is the camera (a frame is 1000
  // counts).
  void open_keldrun() {
    keldrun_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
    ASSERT_TRUE(link::testing::open_keldrun_on_board_peer(keldrun_, peer_));
    ASSERT_EQ(link::ctl_set_hardware(1, 2), 0);
    ASSERT_EQ(link::ctl_start_system(1, kAxes), 0);
    link::link_state().settings.configured_axes = kAxes;
    for (int n = 0; n < kAxes; ++n) {
      Axisdata r = root::testing::run_axis(300.0f);
      r.type = n == kCamera ? kTypeCamera : 0;
      r.board = 1;
      r.port = n + 1;
      r.pipe = 0;
      ASSERT_EQ(link::ctl_send_axis_data(n, &r), 0) << n;
      link::run_state_vars().axis_engaged[static_cast<std::size_t>(n)] = true;
    }
    for (int slot = 0; slot < 8; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);
    ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);
  }

  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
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

  std::int16_t run_state() {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? s : -1;
  }
  template <class Pred>
  static bool wait_for(Pred done, int limit_secs = 30) {
    const auto until = std::chrono::steady_clock::now() + seconds(limit_secs);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      ui::process_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::size_t ticks_sent() const {
    std::size_t n = 0;
    for (const BoardPacket& p : peer_.packets()) n += p.code() == BC_TICK && p.address() == 1;
    return n;
  }

  // The one-second, 25-frame move of the two move axes in the engine and
  // its move record (a camera at 25 fps).
  void send_move() {
    for (int a = 0; a < kMoveAxes; ++a) {
      engine::move_state().curves.fitted[static_cast<std::size_t>(a)] =
          root::cseg_new(0.0f, 1.0f, 200.0f, 1000.0f * static_cast<float>(a + 1), 0.0f, 0.0f);
    }
    jobs::job_state().job.set_f32(jobs::jobf::kMoveStart, 0.0f);
    jobs::job_state().job.set_f32(jobs::jobf::kMoveEnd, 25.0f);
    jobs::job_state().job.set_f32(jobs::jobf::kCameraSpeed, 25.0f);
    Movedata& m = engine::job_state().record;
    m.set_f32(0, 0.0f);    // start
    m.set_f32(4, 1.0f);    // end
    m.set_f32(8, 1.0f);    // 1 s move
    m.set_f32(16, 25.0f);  // fps
    m.set_f32(20, 25.0f);  // frame rate
    m.set_f32(48, 25.0f);  // move frames
    m.set_f32(472, 1.0f);  // go-to factor
    m.set_i32(72, 1);      // the camera axis rolls
    m.set_i32(556, 2);     // mimic granularity
    ASSERT_EQ(link::ctl_download_move(0), 0);
  }
  // The move downloaded as run preparation downloads it (the trigger tables
  // with it), gone to its start and shot; trigger `n`'s level in each slot
  // word the boards were sent during the shot (true: on), and whether
  // another trigger ever went on.
  void shoot(int n, std::vector<bool>& on, bool& others) {
    ASSERT_NO_FATAL_FAILURE(send_move());
    ASSERT_EQ(link::ctl_prepare_run(0), 0);
    // Ready to go to the start, or ready to shoot when the rig is there.
    std::int16_t st = -1;
    ASSERT_TRUE(wait_for([&] { return (st = run_state()) == 3 || st == 4; })) << "state " << st;
    if (st == 3) {
      ASSERT_EQ(link::ctl_goto_start(0), 0);
      ASSERT_TRUE(wait_for([&] { return run_state() == 4; })) << "state " << run_state();
    }
    peer_.clear();
    ASSERT_EQ(link::ctl_execute(), 0);
    ASSERT_TRUE(wait_for([&] { return run_state() == 1; })) << "state " << run_state();
    const std::uint16_t bit = root::trigger_bit(n);
    std::uint16_t all = 0;
    for (int t = 0; t < setup::kOutputTriggers; ++t) all |= root::trigger_bit(t);
    others = false;
    for (const BoardPacket& p : peer_.packets()) {
      if (p.code() != BC_TRIGGERS) continue;
      for (int k = 1; k <= 4; ++k) {
        const std::uint32_t word = p.w[static_cast<std::size_t>(k)];
        for (const std::uint32_t w : {word & 0xFFFFu, word >> 16}) {
          on.push_back((w & bit) == 0);
          if (((~w) & all & ~bit) != 0) others = true;
        }
      }
    }
  }
  // Trigger n on for two frames of the 25-frame, one-second shot at 50
  // ticks a second: four ticks, 64 slot words (the boards pace the ticks:
  // one tick either side), in one stretch.
  static void expect_two_frames(const std::vector<bool>& on) {
    const auto active = std::count(on.begin(), on.end(), true);
    EXPECT_GE(active, 48);
    EXPECT_LE(active, 80);
    const auto first = std::find(on.begin(), on.end(), true);
    const auto after = std::find(first, on.end(), false);
    EXPECT_NE(after, on.end());
    EXPECT_EQ(std::find(after, on.end(), true), on.end());
  }

  // Ticks the monitor at the period its timer was armed with, calling
  // `each` every few milliseconds meanwhile, until `done`.
  template <class Done, class Each>
  bool follow(Done done, Each each, int limit_secs = 30) {
    const auto until = std::chrono::steady_clock::now() + seconds(limit_secs);
    auto next_tick = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
      if (timer_ms_ != 0 && std::chrono::steady_clock::now() >= next_tick) {
        link::status_timer_tick();
        next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(timer_ms_);
      }
      each();
      if (done()) return true;
      ui::process_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  template <class Done>
  bool follow(Done done, int limit_secs = 30) {
    return follow(done, [] {}, limit_secs);
  }

  // Notes each camera roll the controller makes (from leaving its stopped
  // state to coming back to it) as the board ticks it lasted.
  void watch_rolls(std::vector<std::size_t>& rolls) {
    const std::int16_t st = run_state();
    if (st != 1 && roll_from_ == 0) {
      roll_from_ = ticks_sent() + 1;
      roll_starts_.push_back(roll_from_);
    }
    if (st == 1 && roll_from_ != 0) {
      rolls.push_back(ticks_sent() + 1 - roll_from_);
      roll_from_ = 0;
    }
  }

  // A step at frame 10 of a 100-frame step run, the camera on.
  void step_at_ten() {
    using namespace link;
    set_job_move_start(0.0f);
    set_job_move_end(100.0f);
    set_job_run_start(10.0f);
    set_job_run_end(100.0f);
    set_job_current_frame(10.0f);
    set_job_step_range_end(100.0f);
    set_job_step_position(10.0f);
    set_job_step_frames(1);
    set_job_camera_on(true);
    set_job_status(1);
    set_job_run_status(RS_STEPPING);
  }

  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  shell::MenuServices menu_;
  shell::CommandMap commands_;
  link::LinkSettings keldrun_;
  tavix::testing::BoardPeer peer_{"127.0.0.1", 0, "127.0.0.1", 0};
  int timer_ms_ = 0;
  std::vector<std::string> next_;
  std::size_t roll_from_ = 0;
  std::vector<std::size_t> roll_starts_;
  link::testing::CaptureLog log_;
  LogSink* prev_sink_ = nullptr;
};

// Trigger 3 typed on its page on at frame 10 and off at 12, Apply: the shot
// switches its output for those two frames and no other output. Saved, and
// the program and its controller started again from the saved settings:
// the same.
TEST_F(StepRunsOnKeldrun, ATriggerTypedOnItsPageSwitchesItsOutputAlsoAfterSaveAndARestart) {
  constexpr int kTrigger = 3;
  setup::show_output_triggers_setup(kTrigger);
  widgets::CDialogWindow* page = setup::output_triggers_window();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(setup::trigger_heading(), "Trigger 3 Setup");
  if (setup::trigger_work().enabled == 0) {
    ASSERT_NO_FATAL_FAILURE(click(setup::trigger_control("Trigger Active?")));
  }
  ASSERT_NE(setup::trigger_work().enabled, 0);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::trigger_control("On 0"), "10"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::trigger_control("Off 0"), "12"));
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  std::vector<bool> on;
  bool others = true;
  ASSERT_NO_FATAL_FAILURE(shoot(kTrigger, on, others));
  expect_two_frames(on);
  EXPECT_FALSE(others);

  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdSave));
  setup::close_trigger_pages();
  // The restart: the controller ended, the settings and the move engine's
  // trigger table forgotten, the settings read back from the configuration
  // folder, the controller started and given the triggers as start-up does.
  link::testing::end_keldrun_process(keldrun_);
  root::testing::reset_whole_core();
  link::reset_link_state();
  engine::reset_job_state();
  engine::reset_move_state(kMoveAxes);
  storage::reset_settings_state();
  storage::settings_state().config_dir = dir_.path();
  ASSERT_EQ(storage::config_dbf_io(storage::kAllConfigSections, storage::kConfigRead), 1);
  ASSERT_NO_FATAL_FAILURE(open_keldrun());
  shell::hardware_services().download_trigger_table();
  on.clear();
  ASSERT_NO_FATAL_FAILURE(shoot(kTrigger, on, others));
  expect_two_frames(on);
  EXPECT_FALSE(others);
}

// Bracketing of one stop under and one over at 4 fps (the page's Apply),
// the SFX page's Apply making each step's take a bracket of its three
// frames: at the step the camera axis rolls three single frames, each at
// its own speed.
TEST_F(StepRunsOnKeldrun, ABracketStepRollsEachFrameAtItsSpeed) {
  storage::BracketingSettings& b = storage::settings_state().bracketing;
  b.stops_under.fill(blank_float());
  b.stops_over.fill(blank_float());
  b.base_rate = 4;
  b.base_shutter_deg = 180;
  setup::show_sfx_setup();
  ASSERT_NO_FATAL_FAILURE(click(setup::sfx_control("Bracket Setup")));
  ASSERT_NE(setup::bracket_setup_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::bracket_control("Stops under 1"), "1"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::bracket_control("Stops over 1"), "1"));
  ASSERT_NO_FATAL_FAILURE(press(setup::bracket_setup_window(), widgets::kCmdApply));
  ASSERT_NO_FATAL_FAILURE(press(setup::sfx_setup_window(), widgets::kCmdApply));
  ASSERT_EQ(jobs::job_state().job.i32(jobs::jobf::kFramesPerTake), -3);
  std::vector<float> speeds;
  for (int i = 0; i < 3; ++i) {
    const auto f = setup::bracket_frame(i);
    ASSERT_TRUE(f.has_value()) << i;
    speeds.push_back(f->speed);
  }

  ASSERT_NO_FATAL_FAILURE(send_move());
  peer_.set_tick_period_us(20000);  // the controller's own 50 ticks a second
  step_at_ten();
  link::start_status_timer();
  std::vector<std::size_t> rolls;
  ASSERT_TRUE(follow([&] { return std::find(next_.begin(), next_.end(), "prepjob 3") != next_.end(); },
                     [&] { watch_rolls(rolls); }));
  ASSERT_TRUE(wait_for([&] {
    watch_rolls(rolls);
    return roll_from_ == 0;
  }));
  std::string seen;
  for (std::size_t r : rolls) seen += std::to_string(r) + " ";
  ASSERT_EQ(rolls.size(), 3u) << seen << log_text();
  // A roll lasts as long as its frame takes at its speed: the ticks times
  // the speed come out the same for the three (at the move's own 25 fps
  // the three rolls would take the same few ticks, a half and a quarter of
  // that); a third either way for a test thread that looks late.
  const double base = static_cast<double>(rolls[0]) * speeds[0];
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(static_cast<double>(rolls[i]) * speeds[i], base, base / 3) << seen << "at " << speeds[i] << " fps";
  }
}

// Stereo stepping with the stereo unit moving the camera between the eyes
// and taking the frames (the external camera), its port a pseudo-terminal:
// the sequence starts at the right eye, takes its frame, sends the unit to
// the left eye, polls it until it is there, takes that frame and moves on.
TEST_F(StepRunsOnKeldrun, AStereoStepTakesBothEyesThroughTheStereoUnit) {
  tavix::testing::TempDir pty_dir;
  tavix::testing::PtyPair pair(pty_dir.path().string());
  ASSERT_TRUE(pair.ok()) << pair.error();
  StereoUnit unit(pair.device_path());
  devices::SerialPort port;
  std::string error;
  ASSERT_TRUE(port.open(pair.port_path(), error)) << error;
  link::attach_drusket_port(std::move(port), link::kDrusketAscii);
  storage::main_settings().CamExternal = true;
  storage::settings_state().config.camera.connected = 2;  // the stereo unit
  link::monitor_services().camera_axis = [] { return -1; };
  link::set_job_interocular_mode(link::kInterocularByUnit);
  link::set_job_stereo_stepping(1);
  link::set_job_frames_per_step(1);
  ASSERT_NO_FATAL_FAILURE(send_move());
  step_at_ten();
  link::clear_status_flags();
  link::start_status_timer();
  // Each eye's take is followed by the next run's preparation: twice.
  ASSERT_TRUE(follow([&] { return std::count(next_.begin(), next_.end(), "prepjob 3") == 2; }))
      << unit.seen() << log_text();
  // Right eye, its frame, to the left eye, polled until there, its frame.
  const std::string seen = unit.seen();
  std::string sent = seen;
  sent.erase(std::remove(sent.begin(), sent.end(), 'S'), sent.end());
  EXPECT_EQ(sent, "RCLC") << seen;
  const std::size_t left = seen.find('L');
  ASSERT_NE(left, std::string::npos) << seen;
  EXPECT_EQ(seen.find('S', left), left + 1) << "polled at once: " << seen;
  EXPECT_EQ(seen.rfind('C'), seen.size() - 1) << "polled only until the unit was there: " << seen;
}

// The SFX page's Time Lapse of one and a half seconds, Apply, and a
// continuous step run: the second frame rolls 75 of the controller's ticks
// (its 50 a second, paced by the boards) after the first.
TEST_F(StepRunsOnKeldrun, TheSfxTimeLapseIsTheWaitBetweenFrames) {
  setup::show_sfx_setup();
  ASSERT_NE(setup::sfx_setup_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::sfx_control("Time Lapse"), "1.5"));
  ASSERT_NO_FATAL_FAILURE(type_into(setup::sfx_control("Frames per Step"), "1"));
  ASSERT_NO_FATAL_FAILURE(press(setup::sfx_setup_window(), widgets::kCmdApply));
  ASSERT_FLOAT_EQ(link::job_timelapse_secs(), 1.5f);
  peer_.set_tick_period_us(20000);
  ASSERT_NO_FATAL_FAILURE(send_move());
  step_at_ten();
  link::set_job_continuous_step(true);
  link::start_status_timer();
  std::vector<std::size_t> rolls;
  ASSERT_TRUE(follow([&] { return roll_starts_.size() >= 2; }, [&] { watch_rolls(rolls); })) << log_text();
  // The next step was asked for after the first frame, the controller
  // stopped and the frame taken when the time came.
  EXPECT_NE(std::find(next_.begin(), next_.end(), "step prep 0/1"), next_.end());
  const std::size_t between = roll_starts_[1] - roll_starts_[0];
  // 1.5 s is 75 ticks of the board's clock; a busy machine may leave a few
  // of its ticks unanswered, which counts the same wait as fewer ticks (a
  // wait of a second, 50 ticks, is still far below).
  EXPECT_GE(between, 68u);
  // The monitor looks every 100 ms (5 ticks); a busy machine may look later.
  EXPECT_LE(between, 75u + 25u);
}

}  // namespace
}  // namespace tavix
