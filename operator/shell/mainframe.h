#pragma once
// The operator program's frame window: a maximised window with the status
// row along the bottom and one main display area above it, in which exactly
// one display is shown at a time. It computes the screen-derived sizes and
// fonts every code-built window uses, takes dropped files, and runs the
// main-window timers.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operator/shell/child_windows.h"
#include "operator/shell/config_checks.h"
#include "operator/shell/mainframe_layout.h"
#include "operator/shell/mainframe_recent.h"
#include "operator/shell/output_log.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/status_led.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/window.h"

namespace tavix::shell {

inline constexpr const char* kMainTitle = "Tavix 5.41 - 27 January 2016 - ";

// The settings the main window reads (filled from the configuration).
struct MainWindowConfig {
  int screen_width = 0;  // ScreenWidth, ScreenHeight: 0 0 starts maximised
  int screen_height = 0;
  int network_direct = 0;  // NetworkDirect
  bool vyq_nwd_board = false;
  int laconic = 0;            // 0 off, 1 on, 2 the default display
  int spin_rig = 0;
  int iconic = 0;
  int timelapse_display = 1;
  int waypoint_icons = 0;
  bool film_box = false;      // FilmBox: ".fbx" files accepted
  int hardware = 0;           // Hardware: 0 none
  int load_boards = 0;
  int vyq_mimic_boards = 0;
  int vyq_servo_boards = 0;
  int vyq_stepper_boards = 0;
  int api = 0;                // API: 0 none
  std::string default_font = "Ms Sans Serif";
  std::string big_font = "Ms Sans Serif";
  std::string graphics_font = "Ms Sans Serif";
  std::string graphics_title_font = "Ms Sans Serif";
  std::string timelapse_title_font = "Ms Sans Serif";
  int default_point = 12;
  int currpos_point = 12;
  int status_point = 38;
  int graphics_point = 10;
  int graphics_title_point = 14;
  int timelapse_title_point = 20;
};

// The display areas of the main window.
enum class MainArea { Numeric, Timelapse, Laconic, SpinRig, WaypointIcons, Iconic };
inline constexpr int kMainAreaCount = 6;

// Display kinds of the main display switch that the start picks.
inline constexpr int kDisplayIconic = 7;
inline constexpr int kDisplayWaypointIcons = 10;
inline constexpr int kDisplayTimelapse = 11;
inline constexpr int kDisplayLaconic = 12;
inline constexpr int kDisplaySpinRig = 13;

// Where the main window reaches modules built elsewhere.
struct MainWindowServices {
  // Fills a display area: (area, width, height, create).
  using AreaBuilder = std::function<void(CTavixWnd&, int, int, bool)>;
  std::array<AreaBuilder, kMainAreaCount> build_area;
  std::function<void()> iconic_refresh_for_move;
  // With "Drovane" on: the pan-and-tile tool's data and controller.
  std::function<void()> create_pan_and_tile;
  std::function<void(int mimic)> set_mimic_display;
  std::function<void(int display_kind)> switch_display;
  // The close box: the shutdown asks and closes; without it the program ends.
  std::function<void()> close_requested;
  std::function<bool(const std::string& path)> read_job;  // a dropped job file; true when read
  // The start-up's job: the one named on the command line (empty: none),
  // else the jobs folder's "autoread.job"; true when a job file was found.
  std::function<bool(const std::string& command_line_job)> read_startup_job;
  // Seeds the job record with the start values the configuration gave
  // (frame rate, frame increment ...), before any job is read over them.
  std::function<void(const JobStartValues&)> seed_job;
  // The carts half of the start-up's kinematics load: carts.dbf (made or
  // repaired when it must be) into the engine's cart table.
  std::function<void()> load_carts;
  // The kinematic model from the configured name, then its record read and
  // put in force (the kinematics half of the load).
  std::function<void()> select_kinematics_model;
  std::function<void()> read_kinematics;
  // Gives the empty move its first line: the start-up calls it when no job
  // was read (none found, or a hot boot, which reads none).
  std::function<void()> add_first_line;
  // Start-up, before the main menu: the side menu set up from the
  // configuration and the layout settings file read over it.
  std::function<void()> load_screen_layout;
  std::function<void(const std::string& path)> cgi_import;
  std::function<void()> hid_register_devices;
  std::function<int()> menu_height;
  // The controller's version (kind 0) or date (kind 1) word of a board.
  std::function<std::int32_t(int board, int kind)> board_version;
  std::function<std::pair<double, double>()> fbx_version;
  // Loads the scene-exchange library (FBX support), while the CGI settings start.
  std::function<void()> bind_scene_library;
  std::function<bool()> camera_axis;  // a camera axis is configured
  // Command 476: the multi-head setup page; 6019: the problem-report dialog.
  std::function<void()> show_multi_head_setup;
  std::function<void()> open_report_dialog;
  // Start-up, after the controller link: the multi-head rig's data file.
  std::function<void()> load_multi_head_data;
  // Start-up's remote-control steps: the command API server (0 when it
  // listens), the network-direct settings file (-1 missing, else the node
  // addresses read) and, as the very last step, the nodes' firmware check.
  std::function<int(int transport, int port)> start_api_server;
  std::function<int()> read_node_addresses;
  std::function<void()> nwd_find_and_check_nodes;
  // Start-up with DMX on: the lighting interface and its output timer.
  std::function<void()> dmx_start;
  // With "Zezira" on: the stop-motion program's serial port opened.
  std::function<void()> zezira_open_port;
  // What the menu pop-ups show: the lens count (Lenses), the current lens
  // (-1 none) and the folders recent-file names are shortened against.
  std::function<int()> lens_count;
  std::function<int()> current_lens;
  std::function<std::string()> jobs_folder;
  std::function<std::string()> data_folder;
  std::function<std::string()> config_folder;
  // Where the recent-file lists are kept; none: the lists start empty.
  ui::SavedSettings* saved_settings = nullptr;
};

// The fonts beyond the two every dialog uses.
struct MainFonts {
  ui::Font font_current_position;
  ui::Font font_status;
  ui::Font font_graphics;
  ui::Font font_graphics_title;
  ui::Font font_timelapse_title;
};

// A menu as its pop-up is about to be shown: the items, and for each item
// the submenu it opens (null for a plain command).
using PopupMenu = ui::MenuTree;

class CMainWindow : public ui::Window, public LogEcho {
 public:
  CMainWindow(MainWindowConfig config, MainWindowServices services);
  ~CMainWindow() override;
  // What the composition gave this window.
  const MainWindowServices& services() const { return services_; }

  // Creates the frame and its fonts, hidden.
  bool Create();
  // Shows the window maximised (configured size 0 x 0) or at the configured size.
  void show_initial();
  // Creates (true) or moves (false) every child of the main window.
  void layout_main_window(bool create);
  bool layout_done() const { return layout_done_; }
  void CloseProgram() { layout_done_ = false; }

  // Shows exactly one display area and records its display kind.
  void show_area(MainArea area);
  // The display shown now: one value, the numeric editor's view holds it.
  int display_kind() const { return widgets::numeric_view().display_type; }
  void set_display_kind(int kind) { widgets::numeric_view().display_type = kind; }

  CTavixWnd* area(MainArea a) { return areas_[static_cast<size_t>(a)].get(); }
  // Destroys the display areas (the program's end); the area objects stay.
  void destroy_areas() {
    for (auto& a : areas_) {
      if (a && a->created()) a->destroy();
    }
  }
  ui::Label& status_information() { return status_information_; }
  ui::Label& status_undo() { return status_undo_; }
  ui::Label& status_goto_seconds() { return status_goto_seconds_; }
  ui::Label& status_back_to_one() { return status_back_to_one_; }
  ui::Label& status_hhb_speed() { return status_hhb_speed_; }
  widgets::CLEDStatus* node_led(int slot) { return node_leds_[static_cast<size_t>(slot)].get(); }
  const MainLayout& layout() const { return layout_; }
  const MainFonts& fonts() const { return fonts_; }
  const MainWindowConfig& config() const { return config_; }

  RecentFileList& recent_jobs() { return recent_jobs_; }
  RecentFileList& recent_cgi() { return recent_cgi_; }
  RecentFileList& recent_text() { return recent_text_; }
  // Writes the three lists to the saved settings.
  void save_recent_files();

  // The output log shows its latest line on the status row.
  void show_status(std::string_view text) override;

  // Handles one dropped file list as the frame does.
  void drop_files(const std::vector<std::string>& paths);

  // A top-level menu at `index` is about to pop up: the lens menu (index 3)
  // checks the current lens, the file menu (index 0, first item 3001)
  // rebuilds its three recent-file submenus.
  void init_menu_popup(PopupMenu& menu, int index, bool system_menu);

  // The menu bar, owned by the window from here on.
  void set_menu_bar(std::unique_ptr<ui::MenuBar> bar);
  ui::MenuBar* menu_bar() const { return menu_bar_.get(); }
  // True when the frame itself handles the command (with what this build holds).
  bool is_frame_command(int command_id) const;
  // The right button's double click: the title becomes the testing one, and
  // at the next the kept title comes back.
  void toggle_test_title();

 protected:
  void on_timer(int timer_id) override;
  void on_size(int width, int height) override;
  bool on_close() override;
  void on_command(int command_id) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  void on_files_dropped(const std::vector<std::string>& paths) override { drop_files(paths); }
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  void make_fonts();
  void take_metrics();
  void make_status_label(ui::Label& label, const ui::Rect& r, unsigned align, std::string_view text, bool create);

  MainWindowConfig config_;
  MainWindowServices services_;
  bool layout_done_ = false;
  bool test_title_ = false;
  std::string kept_title_;
  MainLayout layout_;
  MainFonts fonts_;
  ui::Label status_information_;
  ui::Label status_undo_;
  ui::Label status_goto_seconds_;
  ui::Label status_back_to_one_;
  ui::Label status_hhb_speed_;
  std::array<std::unique_ptr<widgets::CLEDStatus>, kLedSlots> node_leds_;
  std::array<std::unique_ptr<CTavixWnd>, kMainAreaCount> areas_;
  RecentFileList recent_jobs_{"Tavix5"};
  RecentFileList recent_cgi_{"Tavix5_Cgi"};
  RecentFileList recent_text_{"Tavix5_Txt"};
  std::unique_ptr<ui::MenuBar> menu_bar_;
};

// Questions of the network-direct node start, which goes on either way.
// No other device answers: true when the operator pressed Cancel.
bool ask_loopback_continue();
// The machine and the boards are on different subnets: true when the
// operator pressed OK to go on. `boards` is the boards' address text.
bool ask_subnet_continue(const std::array<std::uint8_t, 4>& machine, const std::array<int, 4>& boards);
// The subnet question's text.
std::string subnet_question(const std::array<std::uint8_t, 4>& machine, const std::array<int, 4>& boards);

// The program's main window while it exists (one per program), else null.
CMainWindow* main_window();

// Window message the frame answers for a change of attached devices.
inline constexpr int kMsgDeviceChange = 0x219;
// Commands the frame handles itself.
inline constexpr int kCmdExitProgram = 3200;
inline constexpr int kCmdBoardDebugInfo = 3251;
inline constexpr int kCmdMultiHeadSetup = 476;
inline constexpr int kCmdReportProblem = 6019;
// Menu ids the pop-ups look at.
inline constexpr int kFileMenuFirstItem = 3001;
inline constexpr int kLensMenuIndex = 3;
inline constexpr int kFirstLensItem = 301;
inline constexpr int kCmdRecentChanges = 6001;
inline constexpr int kCmdVersionInformation = 6015;
inline constexpr int kCmdBoardSoftwareVersions = 6018;

}  // namespace tavix::shell
