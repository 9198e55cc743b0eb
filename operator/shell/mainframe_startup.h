#pragma once
// The start-up steps that belong to the window layer: the main frame
// window, its layout, the poll timer and the widget settings; steps whose
// modules are not part of this build are logged and skipped.

#include <functional>
#include <memory>
#include <string>

#include "operator/shell/mainframe.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"

namespace tavix::shell {

// The main window's settings from "Tavix.ini".
MainWindowConfig main_window_config(const storage::MainSettings& s);

class MainWindowSteps : public StartupSteps {
 public:
  explicit MainWindowSteps(MainWindowServices services = {});
  ~MainWindowSteps() override;

  CMainWindow* main() const { return main_.get(); }
  // Opens a file in the desktop's viewer (the output log after a fatal error).
  std::function<void(const std::string& path)> open_file;
  // The Ctrl key's state right now.
  std::function<int()> ctrl_state;
  // Opens the road to the controller (the controller link's start).
  std::function<void()> hardware_start;
  // Asks the controller its version (0 when none answers).
  std::function<float()> read_controller_version;

  void register_window_classes() override;
  void view_output_log() override;
  std::pair<int, int> create_main_window(int width, int height) override;
  void select_head() override;
  int read_node_addresses() override;
  void set_undo(bool on) override;
  bool remote_connection_dialog() override;
  int start_api_server(int transport, int port) override;
  void create_early_windows() override;
  bool settings_file_valid(SettingsFile file) override;
  bool write_fresh_serial_file() override;
  void read_frameout_ini() override;
  void read_timecoder_ini() override;
  int ctrl_key_state() override;
  void init_internal_data() override;
  void load_axis_file(int soft_axes) override;
  bool load_settings_data(float job_frame_rate) override;
  void build_windows_and_menus() override;
  void start_hardware() override;
  void engage_axes() override;
  void load_multi_head_data() override;
  float controller_version() override;
  void redraw_numeric_editor() override;
  bool start_poll_timer() override;
  void start_devices() override;
  void show_splash(const std::string& text) override;
  void show_multicam_panel() override;
  void finish_startup() override;

 private:
  MainWindowServices services_;
  std::unique_ptr<CMainWindow> main_;
};

// The first poll of the keyboard and status timer comes this long after start-up.
inline constexpr int kFirstPollMs = 1500;

}  // namespace tavix::shell
