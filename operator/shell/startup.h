#pragma once
// The operator program's start-up, in its fixed order: single instance,
// command line and home folder, the main configuration file, the main
// window, optional services, configuration checks, settings-file versions,
// folders, text configuration files, the hardware mode, the setup data, the
// hardware start, timers and devices, and the splash window.
//
// The steps built elsewhere (windows, settings data bases, the controller
// link, devices) are reached through `StartupSteps`; the shell's own steps
// run here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "operator/shell/command_line.h"
#include "operator/shell/config_checks.h"
#include "operator/shell/instance_lock.h"
#include "operator/shell/output_log.h"

namespace tavix::shell {

// Settings data bases checked at start-up, by the id their version check takes.
enum class SettingsFile : int { Config = 0, Axis = 1, Lens = 2, Vtrs = 3, Serial = 5 };

// The start-up steps of other subsystems. Each member is called once, in
// the order of run_startup, on the window thread.
class StartupSteps {
 public:
  virtual ~StartupSteps() = default;
  // The window classes of the code-built child windows.
  virtual void register_window_classes() = 0;
  // Opens "TavixOut.txt" for the operator to read (after a fatal error).
  virtual void view_output_log() = 0;
  // Creates and shows the main frame window: maximised when both sizes are
  // 0, else at (0, 0, width, height). Returns the size it got.
  virtual std::pair<int, int> create_main_window(int width, int height) = 0;
  // Network-direct boards: the modal head selection, then the node
  // addresses (count, or negative when the address file is missing).
  virtual void select_head() = 0;
  virtual int read_node_addresses() = 0;
  virtual void set_undo(bool on) = 0;
  // The modal "Connection to Equipment" dialog; true for OK.
  virtual bool remote_connection_dialog() = 0;
  // Starts the command API server; 0 on success.
  virtual int start_api_server(int transport, int port) = 0;
  // Numeric editor state, message monitor, pan-and-tile tool.
  virtual void create_early_windows() = 0;
  // The version check of one settings data base; false when invalid.
  virtual bool settings_file_valid(SettingsFile file) = 0;
  virtual bool write_fresh_serial_file() = 0;
  virtual void read_frameout_ini() = 0;
  virtual void read_timecoder_ini() = 0;
  // The Ctrl key's state right now; 0 when it is not held.
  virtual int ctrl_key_state() = 0;
  // Kinematic model and go-to table; then the axis records.
  virtual void init_internal_data() = 0;
  virtual void load_axis_file(int soft_axes) = 0;
  // Config and hand-held box data bases, kinematics, CGI, lenses, VTRs.
  // False when start-up cannot go on (lens.dbf cannot be opened).
  virtual bool load_settings_data(float job_frame_rate) = 0;
  // Numeric editor side menu, screen layout, main menu, main-window layout.
  virtual void build_windows_and_menus() = 0;
  // Controller link and boot, then re-flash, tablet listener, fast bypass.
  virtual void start_hardware() = 0;
  virtual void engage_axes() = 0;
  virtual void load_multi_head_data() = 0;
  // Asks every board for its version; returns the controller's (e.g. 5.411).
  virtual float controller_version() = 0;
  virtual void redraw_numeric_editor() = 0;
  // Main-window timer 0, the keyboard and status poll, first after 1500 ms.
  virtual bool start_poll_timer() = 0;
  // External-device timer, hand-held box, board capabilities, icon, unsent
  // reports, layout-done flag, DMX, stop-motion port, HID, multi-camera jobs.
  virtual void start_devices() = 0;
  virtual void show_splash(const std::string& text) = 0;
  virtual void show_multicam_panel() = 0;
  // Cursor, start-up-complete flag, minimise timer, network-direct nodes,
  // full redraw.
  virtual void finish_startup() = 0;
};

// Where start-up looks at the world; tests give their own.
struct StartupOptions {
  std::vector<std::string> args;    // after the program name
  std::string program_path;         // this program's file
  std::string current_folder;
  std::function<const char*(const char*)> getenv;  // null: the process environment
  std::filesystem::path lock_folder;               // empty: default_lock_folder()
};

// Hot-boot requests and results, shared with the hardware start and the link.
struct HotBootFlags {
  int hotboot_try = 0;     // a hot boot is requested for the controller
  int hotboot_is = 0;      // the controller was hot-booted
  int nd_hotboot_try = 0;  // a hot boot is requested for network-direct nodes
  int nd_hotboot_is = 0;   // network-direct nodes are taken as running
};

// Module state of start-up.
struct StartupState {
  CommandLineInfo command_line;
  int bad_lines = 0;  // rejected configuration lines plus start-up corrections
  HotBootFlags hot_boot;
  DerivedConfig derived;
  ResolvedFolders folders;
  InstanceLock lock;
  std::unique_ptr<ConsoleEcho> console;
};
StartupState& startup_state();
void reset_startup_state();

// The program version shown in the log and the splash.
inline constexpr const char* kTavixVersion = " 5.41";
// Controllers older than this may not work with this program.
inline constexpr float kMinControllerVersion = 5.411f;

// Runs start-up; true when the program runs on, false to end it at once.
bool run_startup(const StartupOptions& options, StartupSteps& steps);

// Releases what start-up took (the single-instance lock, the log sink).
void exit_instance();

// Step 18 alone: applies the command line, the environment and the Ctrl key
// to Hardware, HotBoot and the hot-boot flags.
void apply_hardware_mode(const CommandLineInfo& cmd, const std::function<const char*(const char*)>& getenv,
                         StartupSteps& steps, HotBootFlags& flags);

}  // namespace tavix::shell
