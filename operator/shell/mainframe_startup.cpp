#include "operator/shell/mainframe_startup.h"

#include "common/seam.h"
#include "operator/shell/axis_loader.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/hardware_start.h"

#include "common/log.h"
#include "operator/exchange/cgi_settings.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/menu_handlers.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/menu_state.h"
#include "operator/shell/monitor.h"
#include "operator/shell/splash.h"
#include "operator/shell/messages.h"
#include "operator/shell/output_log.h"
#include "operator/shell/problem_reports.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_startup.h"
#include "operator/storage/dbf_version.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"
#include "operator/widgets/status_led.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::shell {

namespace {
// A step of a module this build does not hold: logged once at level 5.
}  // namespace

MainWindowConfig main_window_config(const storage::MainSettings& s) {
  MainWindowConfig c;
  c.screen_width = s.ScreenWidth;
  c.screen_height = s.ScreenHeight;
  c.network_direct = s.NetworkDirect;
  c.vyq_nwd_board = s.VYQNWDBoard;
  c.laconic = s.Laconic;
  c.spin_rig = s.SpinRig;
  c.iconic = s.Iconic;
  c.timelapse_display = s.TimelapseDisplay;
  c.waypoint_icons = s.WaypointIcons;
  c.film_box = s.FilmBox;
  c.hardware = s.Hardware;
  c.load_boards = s.LoadBoards;
  c.vyq_mimic_boards = s.VYQMimicBoards;
  c.vyq_servo_boards = s.VYQServoBoards;
  c.vyq_stepper_boards = s.VYQStepperBoards;
  c.api = s.API;
  c.default_font = s.DefaultFont;
  c.big_font = s.BigFont;
  c.graphics_font = s.GraphicsFont;
  c.graphics_title_font = s.GraphicsTitleFont;
  c.timelapse_title_font = s.TimelapseTitleFont;
  c.default_point = s.DefaultPoint;
  c.currpos_point = s.CurrposPoint;
  c.status_point = s.StatusPoint;
  c.graphics_point = s.GraphicsPoint;
  c.graphics_title_point = s.GraphicsTitlePoint;
  c.timelapse_title_point = s.TimelapseTitlePoint;
  return c;
}

MainWindowSteps::MainWindowSteps(MainWindowServices services) : services_(std::move(services)) {
  // What the main window reads of the configuration, unless a caller gave
  // its own.
  using storage::main_settings;
  if (!services_.lens_count) services_.lens_count = [] { return main_settings().Lenses; };
  if (!services_.current_lens) services_.current_lens = [] { return lens_table().current; };
  if (!services_.jobs_folder) services_.jobs_folder = [] { return storage::native_path(main_settings().JobsDir); };
  if (!services_.data_folder) services_.data_folder = [] { return storage::native_path(main_settings().DataDir); };
  if (!services_.config_folder) {
    services_.config_folder = [] { return storage::native_path(main_settings().ConfigDir); };
  }
}

MainWindowSteps::~MainWindowSteps() {
  stop_key_dispatch();
  (void)monitor_close();
  if (main_) {
    output_log().remove_echo(main_.get());
    kill_main_timers(*main_);
  }
}

void MainWindowSteps::register_window_classes() {
  // The window layer needs no classes registered; the widget settings are
  // taken once the configuration is read (create_main_window).
}

void MainWindowSteps::view_output_log() {
  if (open_file) open_file(OutputLog::output_path());
}

std::pair<int, int> MainWindowSteps::create_main_window(int width, int height) {
  const storage::MainSettings& s = storage::main_settings();
  widgets::WidgetState& w = widgets::widget_state();
  w.tool_tips = s.ToolTips;
  w.tavix_colour = s.TavixColour;
  // The node lamps are grey beyond the configured board count.
  widgets::led_services().load_boards = [] { return storage::main_settings().LoadBoards; };
  MainWindowConfig config = main_window_config(s);
  config.screen_width = width;
  config.screen_height = height;
  main_ = std::make_unique<CMainWindow>(config, services_);
  if (!main_->Create()) {
    log_error("Failed to create the main window\n");
    return {0, 0};
  }
  output_log().add_echo(main_.get());
  main_->show_initial();
  ui::process_events();  // the maximised size is known once the window is up
  ui::Size size = ui::Size{main_->rect().width(), main_->rect().height()};
  return {size.width, size.height};
}

void MainWindowSteps::select_head() { seam::not_built("Start-up step: head selection"); }
int MainWindowSteps::read_node_addresses() {
  return seam::ask(services_.read_node_addresses, "MainWindowServices::read_node_addresses", -1);
}
// The menu's "Undo Enabled" starts from the configuration's Undo.
void MainWindowSteps::set_undo(bool on) { set_undo_enabled(on); }
bool MainWindowSteps::remote_connection_dialog() {
  return ask_ok_cancel("Connection to Equipment", "Connect to the equipment?");
}
int MainWindowSteps::start_api_server(int transport, int port) {
  return seam::ask(services_.start_api_server, "MainWindowServices::start_api_server", 1, transport, port);
}
void MainWindowSteps::create_early_windows() {
  (void)monitor_create();
  if (storage::main_settings().Drovane) {
    seam::run(services_.create_pan_and_tile, "Start-up step: numeric editor, pan and tile");
  }
}

bool MainWindowSteps::settings_file_valid(SettingsFile file) {
  // The data bases live in the configured folder under the home folder.
  storage::SettingsState& st = storage::settings_state();
  if (st.config_dir.empty()) {
    st.config_dir = storage::native_path(
        storage::make_absolute_path(storage::main_settings().ConfigDir, storage::home_folder()));
  }
  return storage::ConfigVersion(static_cast<int>(file)) != 0;
}

bool MainWindowSteps::write_fresh_serial_file() {
  // The damaged file is kept as serial.old; when it cannot be kept it stays.
  return storage::keep_old_dbf(storage::DbfId::Serial) && storage::create_serial_dbf() == 1;
}
void MainWindowSteps::read_frameout_ini() { storage::read_frameout_ini(); }
void MainWindowSteps::read_timecoder_ini() { storage::read_timecoder_ini(); }
int MainWindowSteps::ctrl_key_state() { return ctrl_state ? ctrl_state() : 0; }
void MainWindowSteps::init_internal_data() {
  // The go-to table and the per-axis tables, then the kinematic model.
  compile_goto_positions(startup_state().derived.hard_axis_count);
  seam::run(services_.seed_job, "MainWindowServices::seed_job", startup_state().derived.job);
  seam::run(services_.select_kinematics_model, "Start-up step: kinematic model");
}
void MainWindowSteps::load_axis_file(int soft_axes) { (void)shell::load_axis_file(soft_axes); }
bool MainWindowSteps::load_settings_data(float) {
  storage::MainSettings& s = storage::main_settings();
  storage::SettingsState& st = storage::settings_state();
  st.ombel = s.Ombel;
  storage::StartupLoadOptions options;
  options.target_tracking = s.TargetTracking;
  options.vtrs = s.VTRs;
  options.read_kinematics = [this] {
    seam::run(services_.load_carts, "MainWindowServices::load_carts");
    seam::run(services_.read_kinematics, "Start-up step: kinematics record");
    // The CGI settings' start values, before cgi.dbf is read over them.
    exchange::init_cgi_settings(storage::settings_state().cgi, services_.bind_scene_library);
  };
  bool lenses_ok = true;
  options.load_lens_file = [&] {
    const int lenses = load_lens_file(s.Lenses);
    if (lenses < 0) {
      lenses_ok = false;
    } else {
      s.Lenses = lenses;
    }
  };
  (void)storage::load_settings_databases(options);
  st.lenses = s.Lenses;
  return lenses_ok;
}

void MainWindowSteps::build_windows_and_menus() {
  if (!main_ || !main_->created()) return;
  seam::run(services_.load_screen_layout, "MainWindowServices::load_screen_layout");
  build_main_menu(*main_);
  main_->layout_main_window(true);
  start_key_dispatch();
}

void MainWindowSteps::start_hardware() {
  // Without a controller the road is only set up: the built-in core answers.
  if (storage::main_settings().Hardware == 0 && hardware_start) hardware_start();
  (void)shell::start_hardware();
}
void MainWindowSteps::engage_axes() {
  shell::engage_axes();
  // Last step of the engagement: the job, unless the rig was hot-booted.
  // Without one the editor starts on one empty line, so there is a line to
  // type the move into.
  const StartupState& st = startup_state();
  bool found = false;
  if (st.hot_boot.hotboot_is == 0 && services_.read_startup_job) {
    found = services_.read_startup_job(st.command_line.job_file != 0 ? st.command_line.job_path : std::string());
  }
  if (!found) seam::run(services_.add_first_line, "MainWindowServices::add_first_line");
}
void MainWindowSteps::load_multi_head_data() {
  seam::run(services_.load_multi_head_data, "MainWindowServices::load_multi_head_data");
}
float MainWindowSteps::controller_version() {
  if (read_controller_version) return read_controller_version();
  seam::not_built("Start-up step: controller version");
  return 0.0f;
}
void MainWindowSteps::redraw_numeric_editor() {
  if (main_ && main_->area(MainArea::Numeric)) main_->area(MainArea::Numeric)->invalidate();
}

bool MainWindowSteps::start_poll_timer() {
  if (!main_ || !main_->created()) return false;
  main_->set_timer(TIMER_KYB, kFirstPollMs);
  return main_->timer_active(TIMER_KYB);
}

void MainWindowSteps::start_devices() {
  // The hand-held box goes on, its sticks zeroed where they stand; then
  // reports kept from an earlier run are offered.
  (void)controller().hhb_on();
  send_unsent_reports();
  if (storage::main_settings().DmxControl) seam::run(services_.dmx_start, "MainWindowServices::dmx_start");
  // The HID controllers (the setting Joystick is read by the registration).
  seam::run(services_.hid_register_devices, "MainWindowServices::hid_register_devices");
  if (storage::main_settings().Zezira) seam::run(services_.zezira_open_port, "MainWindowServices::zezira_open_port");
}
void MainWindowSteps::show_splash(const std::string& text) {
  log_info("%s\n", text.c_str());
  (void)show_splash_window(text);
}
void MainWindowSteps::show_multicam_panel() {
  seam::run(key_dispatch_services().show_multicam_panel, "KeyDispatchServices::show_multicam_panel");
}

void MainWindowSteps::finish_startup() {
  storage::settings_state().startup_finished = true;
  if (!main_ || !main_->created()) return;
  if (storage::main_settings().StartMinimized) main_->set_timer(TIMER_START_MINIMISED, 1500);
  // The nodes' firmware is checked last, once every window is up.
  if (storage::main_settings().NetworkDirect != 0) {
    seam::run(services_.nwd_find_and_check_nodes, "MainWindowServices::nwd_find_and_check_nodes");
  }
  main_->invalidate();
}

}  // namespace tavix::shell
