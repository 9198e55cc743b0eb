/*
 * Takes the program from its arguments to a running system in one fixed sequence, run_startup.
 * Settings read from the main configuration file steer the later stages, and work that belongs to
 * other subsystems goes through the StartupSteps object. Results gather in the process-wide
 * StartupState and main settings, which the command line, environment and Ctrl key may still
 * change before the hardware starts. Fatal findings return false part way through, while lesser
 * ones are logged and start-up carries on, in some cases with the feature switched off.
 */
#include "operator/shell/startup.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "common/log.h"
#include "operator/shell/home_folder.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/ini_file.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"

namespace tavix::shell {
namespace {

using storage::MainSettings;

// Only the value is upper-cased, so the word must be given in capitals. Text after the word is
// ignored: "True please" matches TRUE, while "no" does not match FALSE. A null value, as for an
// unset variable, counts as no match.
bool upper_prefix_is(const char* value, std::string_view word) {
  if (value == nullptr) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // A value shorter than the word ends here, before the loop can read past its terminating zero.
    if (value[i] == '\0') return false;
    if (std::toupper(static_cast<unsigned char>(value[i])) != word[i]) return false;
  }
  return true;
}

void log_version_line(const MainSettings& s, float version) {
  double v = version;
  switch (s.Hardware) {
    case 0:
      if (s.NetworkDirect == 0)
        log_info("Tavix Version %s running with no hardware root version %6.3f\n", kTavixVersion, v);
      else
        log_info("Tavix Version %s running network direct with root version %6.3f\n", kTavixVersion, v);
      break;
    case 1:
      log_info("Tavix Version %s running with Inmos root version %6.3f\n", kTavixVersion, v);
      break;
    case 4:
      log_info("Tavix Version %s running with Intime root version %6.3f\n", kTavixVersion, v);
      break;
    case 2:
      log_info("Tavix Version %s running with external windows root version %6.3f\n", kTavixVersion, v);
      break;
    default:
      log_info("Tavix Version %s running with unusual root type %d  version %6.3f\n", kTavixVersion, s.Hardware, v);
      break;
  }
}

// Settings-file versions; false when start-up must end.
bool check_settings_files(MainSettings& s, StartupSteps& steps) {
  if (!steps.settings_file_valid(SettingsFile::Config)) {
    log_error("This is not a valid version of the config file %sconfig.dbf\n", s.ConfigDir.c_str());
    message_box("Tavix", "Not a valid version of the config file - FATAL");
    return false;
  }
  log_level(5, "Config is OK, try the lens file ?\n");
  if (!steps.settings_file_valid(SettingsFile::Lens)) {
    log_error("This is not a valid version of the lens file\n");
    message_box("Tavix", "Not a valid version of the lens file - FATAL");
    steps.view_output_log();
    return false;
  }
  log_level(5, "Lens is OK, try the Axis file ?\n");
  // An invalid axis file ends start-up without a message box; the operator gets the opened log
  // instead.
  if (!steps.settings_file_valid(SettingsFile::Axis)) {
    log_error("This is not a valid version of the axis file\n");
    steps.view_output_log();
    return false;
  }
  if (s.VTRs != 0 && !steps.settings_file_valid(SettingsFile::Vtrs)) {
    log_error("This is not a valid version of the vtrs file\n");
    // Not fatal: the VTRs are turned off and start-up goes on.
    s.VTRs = 0;
  }
  // With Scode empty the serial file is not looked at. A failed check leads to a fresh file, and a
  // failure to write that is logged without ending start-up.
  if (!s.Scode.empty() && !steps.settings_file_valid(SettingsFile::Serial)) {
    log_info("Creating new Serial file as it does not exist\n");
    if (!steps.write_fresh_serial_file()) log_error("Error creating Serial file?  Disk full?\n");
  }
  return true;
}

}  // namespace

StartupState& startup_state() {
  static StartupState s;
  return s;
}

void reset_startup_state() {
  StartupState& s = startup_state();
  // The log was given a plain pointer to the echo, so it is taken out before the console object is
  // destroyed.
  if (s.console) output_log().remove_echo(s.console.get());
  s.lock.release();
  s.console.reset();
  s.command_line = CommandLineInfo{};
  s.bad_lines = 0;
  s.hot_boot = HotBootFlags{};
  s.derived = DerivedConfig{};
  s.folders = ResolvedFolders{};
}

void apply_hardware_mode(const CommandLineInfo& cmd, const std::function<const char*(const char*)>& getenv,
                         StartupSteps& steps, HotBootFlags& flags) {
  // The sources are applied in turn to the same settings, so a later one adds to an earlier one.
  // Nothing here turns Hardware back on once it is 0.
  MainSettings& s = storage::main_settings();
  if (cmd.no_hardware) s.Hardware = 0;
  if (cmd.hot_boot) s.HotBoot = true;
  // HARDWARE has to begin with FALSE to count, whereas NOHARDWARE counts by being set at all, even
  // to 0.
  if (upper_prefix_is(getenv("HARDWARE"), "FALSE")) s.Hardware = 0;
  if (const char* nohw = getenv("NOHARDWARE")) {
    log_info("Not loading the hardware as NOHARDWARE is %s\n", nohw);
    s.Hardware = 0;
  }
  if (s.AutoHotboot || upper_prefix_is(getenv("HOTBOOT"), "TRUE")) {
    // Network-direct requests go to their own flag and leave HotBoot and hotboot_try alone.
    if (s.NetworkDirect != 0) {
      flags.nd_hotboot_try = 1;
    } else {
      s.HotBoot = true;
      flags.hotboot_try = 1;
    }
  }
  // With Hardware 4 a held key brings a notice and no question. Otherwise OK sets nd_hotboot_is
  // itself for network direct, not the request flag, and asks for a controller hot boot in the
  // other case.
  if (int ctrl = steps.ctrl_key_state(); ctrl != 0) {
    log_info("Control key state is %x\n", static_cast<unsigned>(ctrl));
    if (s.Hardware == 4) {
      inform_box("Ctrl Key not required for Intime Hot Boot\nYou will always be asked if you want to hotboot\nif "
                 "the Root Process is still alive");
    } else if (ask_ok_cancel("Tavix", "Ctrl Key Pressed. Do you wish to hot boot?")) {
      if (s.NetworkDirect != 0) {
        flags.nd_hotboot_is = 1;
      } else {
        flags.hotboot_try = 1;
        s.HotBoot = true;
      }
    }
  }
}

bool run_startup(const StartupOptions& options, StartupSteps& steps) {
  StartupState& st = startup_state();
  MainSettings& s = storage::main_settings();
  std::function<const char*(const char*)> getenv = options.getenv;
  if (!getenv) getenv = [](const char* name) -> const char* { return std::getenv(name); };

  // Single instance. A copy without hardware has its own name, so it never
  // meets a copy that drives the rig.
  const char* name = getenv("NOHARDWARE") ? kInstanceNameNoHardware : kInstanceName;
  std::filesystem::path lock_folder = options.lock_folder.empty() ? default_lock_folder() : options.lock_folder;
  // OK lets this copy run on although it did not get the lock.
  if (!st.lock.try_acquire(lock_folder, name)) {
    if (!ask_ok_cancel("Tavix", "Program is already running. \n Are you sure you want to start")) return false;
  }

  steps.register_window_classes();

  // Command line and home folder; the output log starts in the home folder.
  st.command_line = parse_command_line(options.args);
  storage::set_home_folder(find_home_folder(st.command_line, options.program_path, options.current_folder));
  set_log_sink(&output_log());
  log_info("Home path is %s\n", storage::home_folder().c_str());

  apply_job_defaults(st.derived.job);

  // A negative result means no usable file; zero or more is the number of rejected lines, which
  // does not stop start-up here.
  std::int16_t bad = storage::read_main_ini();
  if (bad < 0) {
    message_box("Tavix", "No valid resource file 'Tavix.ini' found - fatal");
    steps.view_output_log();
    return false;
  }
  st.bad_lines = bad;
  if (bad > 0) log_info("There are %d bad lines in the resource files(s)\n", static_cast<int>(bad));
  set_log_verbosity(s.Debug);
  message_state().new_message_boxes = s.NewMessageBoxes;

  // Main window; a maximised window's size is remembered as the screen size.
  {
    auto [w, h] = steps.create_main_window(s.ScreenWidth, s.ScreenHeight);
    if (s.ScreenWidth == 0 && s.ScreenHeight == 0) {
      s.ScreenWidth = w;
      s.ScreenHeight = h;
    }
  }

  if (s.NetworkDirect != 0) {
    if (s.HeadSelection && storage::istarts_with(s.KineModel, "MVIRUDAVA")) steps.select_head();
    int nodes = steps.read_node_addresses();
    if (nodes < 0) {
      log_level(1, s.HeadSelection ? "Unable to find ip address initialisation file NwdSession.ini\n"
                                   : "Unable to find ip address initialisation file Nwdirect.ini\n");
    } else {
      log_level(1, "Valid ip addresses loaded for %d nodes\n", nodes);
    }
  }

  // The check for an existing console keeps a second run from adding a second echo.
  if (s.ConsoleWindow && !st.console) {
    st.console = std::make_unique<ConsoleEcho>(stdout);
    output_log().add_echo(st.console.get());
  }
  steps.set_undo(s.Undo);
  // Cancel in the dialog gives 1, so the nodes are then taken as already running; OK gives 0.
  if (s.Remotewarning) st.hot_boot.nd_hotboot_is = steps.remote_connection_dialog() ? 0 : 1;
  if (s.API != 0) {
    if (steps.start_api_server(s.API, s.ApiPort) == 0) {
      log_info("Opened the API successfully\n");
    } else {
      // Cleared so that later readers of the setting see the API as off.
      s.API = 0;
      log_info("Failed to open API\n");
    }
  }

  switch (check_configuration(s, st.derived, st.bad_lines, st.command_line.job_file != 0, storage::home_folder())) {
    case ConfigCheck::Ok:
      break;
    case ConfigCheck::NoAxisCount:
      steps.view_output_log();
      return false;
    case ConfigCheck::TooManyAxes:
      return false;
  }

  steps.create_early_windows();
  if (!check_settings_files(s, steps)) return false;

  resolve_folders(s, storage::home_folder(), st.folders);
  // The settings files are read from the resolved configuration folder.
  storage::settings_state().config_dir = storage::native_path(st.folders.config);

  if (s.FrameOut != 0) steps.read_frameout_ini();
  if (s.TCReader == 2 || s.Hardware == 0) steps.read_timecoder_ini();
  set_timecode_list_length(s, st.derived.lists);

  {
    std::time_t now = std::time(nullptr);
    // The format below carries the line's newline. Should localtime_r fail, the stamp stays empty.
    char stamp[64] = "";
    if (std::tm tm{}; localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y\n", &tm);
    log_load("Tavix started %s", stamp);
  }

  // Has to precede the hardware start, with which the hot-boot flags are shared.
  apply_hardware_mode(st.command_line, getenv, steps, st.hot_boot);

  log_level(5, "Init the internal system data\n");
  steps.init_internal_data();
  log_level(5, "Inited the internal system data\n");
  steps.load_axis_file(s.SoftAxes);
  log_level(0, "Initing the system with %d softaxes\n", s.SoftAxes);
  if (!steps.load_settings_data(st.derived.job.frame_rate)) return false;
  {
    Inpdata& inputs = storage::settings_state().config.inputs;
    fill_timecode_rates(inputs.timecode_speed_fps, inputs.timecode_base_fps, st.derived.job.frame_rate);
  }
  steps.build_windows_and_menus();
  steps.start_hardware();
  steps.engage_axes();
  steps.load_multi_head_data();

  float version = steps.controller_version();
  log_version_line(s, version);
  // A version equal to the minimum passes: 5.411 gives no warning, 5.0 does, and start-up
  // continues either way. The success notice needs both a recent enough version and LoadBoards
  // set.
  if (version < kMinControllerVersion) {
    warning_box("Root Version %4.3f is out of date system may not function\nproperly, please obtain v %4.3f update "
                "from Zolt",
                static_cast<double>(version), static_cast<double>(kMinControllerVersion));
  } else if (s.LoadBoards != 0) {
    inform_box("System Started Successfully");
  }
  steps.redraw_numeric_editor();

  if (steps.start_poll_timer()) {
    log_info("Kyb starts in %4.3f seconds\n", 1.5);
  } else {
    log_error("Error: Setting the Kyb Timer failed\n");
  }
  // Takes down a success notice put up above.
  close_inform_box();
  enable_all_warnings();
  enable_all_confirms();
  steps.start_devices();

  // MulticamControl 0 can show the splash and 2 shows the panel; other values show neither. The
  // text follows hotboot_is, the result, so a mere request in hotboot_try does not change it.
  if (s.MulticamControl == 0 && !s.SuppressMessages) {
    steps.show_splash(st.hot_boot.hotboot_is
                          ? "Welcome to \nTAVIX \nComputer Varnex Program \nAxes have been Hot Booted \n You will "
                            "need to read in the last saved job"
                          : "Welcome to \nTAVIX \nComputer Varnex Program \nVersion  5.41 27 January 2016 "
                            "\nPlease Zero all Axes ");
  }
  if (s.MulticamControl == 2) steps.show_multicam_panel();
  steps.finish_startup();
  return true;
}

// Unlike reset_startup_state, this leaves the other fields as they are. The echo again goes out of
// the log before its object is destroyed.
void exit_instance() {
  StartupState& st = startup_state();
  st.lock.release();
  if (st.console) {
    output_log().remove_echo(st.console.get());
    st.console.reset();
  }
}

}  // namespace tavix::shell
