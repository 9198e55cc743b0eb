/*
 * Builds the program's frame window and passes what happens to it on to the services it was given.
 * Create makes the hidden frame, registers it where other modules look for it and prepares the
 * fonts; layout_main_window(true) then adds the status row, lamps and display areas, and later
 * size changes run the same layout with false to move them. Each layout first refreshes the shared
 * window metrics, since the positions are computed from them. The layout_done_ flag keeps size
 * events from laying out children before they exist or after CloseProgram.
 */
#include "operator/shell/mainframe.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/command_map.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe_versions.h"
#include "operator/shell/messages.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"

namespace tavix::shell {

namespace {

// Returns a reference so that Create can set the pointer and the destructor can clear it. It is
// null until Create has succeeded.
CMainWindow*& current_main() {
  static CMainWindow* w = nullptr;
  return w;
}

struct AreaSpec {
  MainArea area;
  const char* title;
};
// The order here is the order of building. Slots in areas_ are indexed by the enum value, not by
// the position in this table.
constexpr std::array<AreaSpec, kMainAreaCount> kAreaSpecs{{
    {MainArea::Numeric, "Numeric Window"},
    {MainArea::Timelapse, "Timelapse Window"},
    {MainArea::Laconic, "Laconic Window"},
    {MainArea::SpinRig, "SpinRig Window"},
    {MainArea::WaypointIcons, "Waypoint Iconic Window"},
    {MainArea::Iconic, "Iconic Window"},
}};

// The status row's panes are plain coloured statics: black text on the
// button face, or on red in the coloured scheme.
constexpr ui::Colour kStatusBackColoured = ui::rgb(196, 0, 0);
// Read when a label is created, not when it is moved, so a change of colour scheme does not reach
// labels that already exist.
ui::Colour status_background() {
  return widgets::widget_state().tavix_colour ? kStatusBackColoured : ui::button_face_colour();
}

// A string shorter than n is taken whole, and an empty one stays empty. The cast to unsigned char
// is needed because tolower is undefined for negative values other than EOF.
std::string lower_prefix(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

constexpr const char* kRecentChanges =
    " Recent Changes to Version  5.41 \n Not all features will be available to all customers \n\n"
    " 27 January 2016: version 5.41.\n";

}  // namespace

CMainWindow* main_window() { return current_main(); }

bool ask_loopback_continue() {
  return ui::message_box(main_window(),
                         "The local machine does not seem to be connected to another device.\nCheck that the network "
                         "cable is connected and the device you are connecting to has power.",
                         "Tavix", ui::BoxButtons::OkCancel, ui::BoxIcon::Warning) == ui::BoxAnswer::Cancel;
}

std::string subnet_question(const std::array<std::uint8_t, 4>& machine, const std::array<int, 4>& boards) {
  char mine[32];
  std::snprintf(mine, sizeof mine, "%d.%d.%d.%d", machine[0], machine[1], machine[2], machine[3]);
  // The board numbers are plain ints. Four of up to 11 characters, three dots and the terminator
  // need 48 bytes, so even values out of range fit.
  char theirs[64];
  std::snprintf(theirs, sizeof theirs, "%d.%d.%d.%d", boards[0], boards[1], boards[2], boards[3]);
  std::string prefix = theirs;
  // Drops the last number and its dot, so a.b.c.d becomes a.b.c, the part the operator's adapter
  // has to share.
  prefix = prefix.substr(0, prefix.rfind('.'));
  char text[1024];
  std::snprintf(text, sizeof text,
                "The machine on which Tavix is running is currently using IP address %s\n\nBut the axis boards are "
                "using ip addresses starting with %s.\n\nPlease set one of your network adapters to a static ip "
                "address starting with %s.\n\nOnce you have done this, press Cancel to exit and then restart Tavix "
                "to communicate with the axis boards.\n\nIf you wish to continue even though the axis boards are on "
                "a different subnet, press OK.",
                mine, theirs, prefix.c_str());
  return text;
}

bool ask_subnet_continue(const std::array<std::uint8_t, 4>& machine, const std::array<int, 4>& boards) {
  return ui::message_box(main_window(), subnet_question(machine, boards), "Tavix", ui::BoxButtons::OkCancel,
                         ui::BoxIcon::Warning) == ui::BoxAnswer::Ok;
}

CMainWindow::CMainWindow(MainWindowConfig config, MainWindowServices services)
    : config_(std::move(config)), services_(std::move(services)) {
  // The settings object is not owned and is used again by save_recent_files, so it must stay alive
  // until the last save.
  if (services_.saved_settings != nullptr) {
    for (RecentFileList* list : {&recent_jobs_, &recent_cgi_, &recent_text_}) list->read(*services_.saved_settings);
  }
}

// The destructor does not save, so this has to be called before the window goes or changes to the
// lists are lost.
void CMainWindow::save_recent_files() {
  if (services_.saved_settings == nullptr) return;
  for (RecentFileList* list : {&recent_jobs_, &recent_cgi_, &recent_text_}) list->write(*services_.saved_settings);
  services_.saved_settings->sync();
}

// Each shared pointer is cleared only while it still names this window, so a late destruction
// cannot unregister a window created after it. The graph windows are reset as a whole rather than
// having one pointer cleared.
CMainWindow::~CMainWindow() {
  if (current_main() == this) current_main() = nullptr;
  if (widgets::dialog_services().main_window == this) widgets::dialog_services().main_window = nullptr;
  if (graph_window_state().main_window == this) reset_graph_windows();
}

bool CMainWindow::Create() {
  // Creating the frame can raise size events. With the flag off on_size ignores them, as fonts and
  // children are not there yet.
  layout_done_ = false;
  ui::Size screen = ui::screen_size();
  // On failure nothing has been registered yet, so main_window() does not return a window that was
  // never made.
  if (!create(nullptr, ui::Rect{0, 0, screen.width, screen.height}, 0, kMainTitle, ui::WindowKind::Main)) {
    return false;
  }
  current_main() = this;
  widgets::dialog_services().main_window = this;
  graph_window_state().main_window = this;
  // Must come before the first layout, which measures text in the dialog font.
  make_fonts();
  accept_dropped_files(true);
  return true;
}

void CMainWindow::show_initial() {
  // Both sizes must be 0 to maximise; one nonzero value is enough to use the configured rectangle.
  if (config_.screen_width == 0 && config_.screen_height == 0) {
    show_maximised();
  } else {
    move(ui::Rect{0, 0, config_.screen_width, config_.screen_height});
    show();
  }
}

// Fills the shared metrics with the two dialog fonts and keeps the rest in fonts_. The line height
// multiplies before it divides because the arithmetic is integer: a pixel height of 16 gives 176 /
// 10 = 17, while 11 / 10 taken first would be just 1.
void CMainWindow::make_fonts() {
  widgets::WindowMetrics& m = widgets::window_metrics();
  m.dialog_font = ui::font_from_points(config_.default_font, config_.default_point, 500);
  m.font_default_bold = ui::font_from_points(config_.default_font, config_.default_point, 600);
  // 1.1 x the character height of the dialog font, truncated.
  m.text_line_height = m.dialog_font.pixel_height * 11 / 10;
  fonts_.font_current_position = ui::font_from_points(config_.default_font, config_.currpos_point, 500);
  fonts_.font_status = ui::font_from_points(config_.big_font, config_.status_point, 700);
  fonts_.font_graphics = ui::font_from_points(config_.graphics_font, config_.graphics_point, 600);
  fonts_.font_graphics_title = ui::font_from_points(config_.graphics_title_font, config_.graphics_title_point, 600);
  fonts_.font_timelapse_title =
      ui::font_from_points(config_.timelapse_title_font, config_.timelapse_title_point, 600);
  set_font(m.dialog_font);
}

// The sizes every window builder reads. The window layer gives the client
// area directly, so the outer size is made back from it with the frame
// allowances, and the layout's W and H come out as the client area.
void CMainWindow::take_metrics() {
  widgets::WindowMetrics& m = widgets::window_metrics();
  ui::Size client = client_size();
  // The window's own menu bar takes precedence; the service is asked only while no bar has been
  // set.
  int menu = menu_bar_ ? menu_bar_->height() : seam::ask(services_.menu_height, "MainWindowServices::menu_height", 0);
  m.frame_border = frame_side() + 1;
  m.caption_height = frame_top() + menu;
  // For a client area of 1000 x 700 with a side frame of 7, a top frame of 30 and a menu of 20,
  // the border is 8 and the caption 50, which gives 1016 x 766.
  m.screen_width = client.width + 2 * m.frame_border;
  m.screen_height = client.height + 2 * m.frame_border + m.caption_height;
  log_level(8, "Main border is %d menu height is %d\n", m.frame_border, menu);
  // Depends on the screen height set just above and on the dialog font, so it stays last.
  m.row_height = widgets::row_height_for(m.screen_height, ui::measure_text(m.dialog_font, "Ag").height);
}

void CMainWindow::make_status_label(ui::Label& label, const ui::Rect& r, unsigned align, std::string_view text,
                                   bool create_it) {
  // A label that is missing is created even when the caller only asks for a move. Text, font and
  // colours are set in this branch alone, so a resize keeps whatever the label is showing and the
  // text argument is then ignored.
  if (create_it || !label.created()) {
    label.create(this, r, 0, text);
    label.set_alignment(align | ui::kAlignVCentre | ui::kSingleLine);
    label.set_font(widgets::window_metrics().dialog_font);
    label.set_background(status_background());
    label.set_text_colour(ui::rgb(0, 0, 0));
    label.show();
  } else {
    label.move(r);
  }
}

void CMainWindow::layout_main_window(bool create_flag) {
  // Has to run before compute_main_layout, which takes its sizes from these metrics.
  take_metrics();
  widgets::WindowMetrics& m = widgets::window_metrics();
  layout_ = compute_main_layout(MainLayoutInput{m.screen_width, m.screen_height, m.frame_border, m.caption_height,
                                                config_.network_direct, config_.vyq_nwd_board,
                                                ui::measure_text(m.dialog_font, "Ag").height});

  make_status_label(status_information_, layout_.status_information, ui::kAlignLeft, "Information", create_flag);
  make_status_label(status_undo_, layout_.status_undo, ui::kAlignLeft, "", create_flag);
  make_status_label(status_goto_seconds_, layout_.status_goto_seconds, ui::kAlignCentre, "", create_flag);
  if (layout_.show_leds) {
    for (int i = 0; i < kLedSlots; ++i) {
      auto& led = node_leds_[static_cast<size_t>(i)];
      int node = layout_.led_nodes[static_cast<size_t>(i)];
      // This slot has no lamp in the current layout, so its pointer is left as it is.
      if (node == kNoLamp) continue;
      // Unlike the labels, lamps ignore create_flag: one that exists is only moved, even in a
      // creating layout.
      if (!led || !led->created()) {
        led = std::make_unique<widgets::CLEDStatus>();
        led->Create(0, layout_.led_rects[static_cast<size_t>(i)], this, node);
        led->show();
      } else {
        led->move(layout_.led_rects[static_cast<size_t>(i)]);
      }
    }
  }
  make_status_label(status_back_to_one_, layout_.status_back_to_one, ui::kAlignCentre, "", create_flag);
  // Creating the label also shows it, so hiding it when the layout leaves it out must come
  // afterwards.
  status_back_to_one_.show(layout_.show_back_to_one);
  make_status_label(status_hhb_speed_, layout_.status_hhb_speed, ui::kAlignCentre, "", create_flag);

  // All areas get this same rectangle and lie on top of each other; show_area decides which one is
  // seen.
  const ui::Rect main_rect = layout_.main_area;
  for (const AreaSpec& spec : kAreaSpecs) {
    // Numeric, Timelapse and WaypointIcons are built regardless of the settings. The other three
    // are skipped when their setting is 0, and area() then returns null for them.
    bool wanted = true;
    if (spec.area == MainArea::Laconic) wanted = config_.laconic != 0;
    if (spec.area == MainArea::SpinRig) wanted = config_.spin_rig != 0;
    if (spec.area == MainArea::Iconic) wanted = config_.iconic != 0;
    if (!wanted) continue;
    auto& slot = areas_[static_cast<size_t>(spec.area)];
    if (!slot || !slot->created()) {
      if (spec.area == MainArea::SpinRig) {
        slot = std::make_unique<CTavixExWnd>();
      } else {
        slot = std::make_unique<CTavixWnd>();
      }
      slot->Create(spec.title, this, main_rect, 0);
    } else {
      slot->move(main_rect);
    }
    // Runs on moves as well as on creation, so a builder must use its last argument to tell
    // building from repositioning.
    const auto& build = services_.build_area[static_cast<size_t>(spec.area)];
    if (build) build(*slot, main_rect.width(), main_rect.height(), create_flag);
  }

  if (create_flag) {
    for (auto& a : areas_) {
      if (a) a->hide();
    }
    // The first setting equal to 2 in this order wins. With iconic 1, timelapse_display 2 and
    // laconic 2 the start display is Timelapse; with no setting at 2 it is Numeric, kind 0.
    if (config_.iconic == 2 && area(MainArea::Iconic)) {
      show_area(MainArea::Iconic);
      set_display_kind(kDisplayIconic);
      // Only the iconic start needs these two calls, and they come after the area is visible and
      // its kind recorded.
      seam::run(services_.set_mimic_display, "MainWindowServices::set_mimic_display", 1);
      seam::run(services_.iconic_refresh_for_move, "MainWindowServices::iconic_refresh_for_move");
    } else if (config_.timelapse_display == 2) {
      show_area(MainArea::Timelapse);
      set_display_kind(kDisplayTimelapse);
    } else if (config_.laconic == 2 && area(MainArea::Laconic)) {
      show_area(MainArea::Laconic);
      set_display_kind(kDisplayLaconic);
    } else if (config_.waypoint_icons == 2) {
      show_area(MainArea::WaypointIcons);
      set_display_kind(kDisplayWaypointIcons);
    } else if (config_.spin_rig == 2 && area(MainArea::SpinRig)) {
      show_area(MainArea::SpinRig);
      set_display_kind(kDisplaySpinRig);
    } else {
      show_area(MainArea::Numeric);
      set_display_kind(0);
    }
  }
  for (auto& a : areas_) {
    if (a) a->invalidate();
  }
  // Published for code outside this class, after the areas have been moved, so the numbers match
  // what is on screen.
  m.main_area_width = main_rect.width();
  m.main_area_height = main_rect.height();
  graph_window_state().area_width = main_rect.width();
  graph_window_state().area_height = main_rect.height();
  // Set last, so size events raised during the first layout do not start another one inside it.
  layout_done_ = true;
}

// Asking for an area that was not built hides the others and shows nothing, which is why the
// layout checks area() for the optional ones. The display kind is not changed here, so callers set
// it themselves.
void CMainWindow::show_area(MainArea which) {
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (areas_[i]) areas_[i]->show(i == static_cast<size_t>(which));
  }
}

void CMainWindow::show_status(std::string_view text) {
  // One row: a text of several lines shows its last one.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Trailing line ends were cut first, otherwise "Reading\nDone\n" would leave an empty row
  // instead of "Done". A text of only blanks and line ends clears the row.
  if (std::size_t nl = text.find_last_of('\n'); nl != std::string_view::npos) text.remove_prefix(nl + 1);
  // Text that arrives before the first layout has no label to go to and is dropped.
  if (status_information_.created()) status_information_.set_text(text);
}

void CMainWindow::init_menu_popup(PopupMenu& menu, int index, bool system_menu) {
  if (system_menu) return;
  if (index == kLensMenuIndex) {
    const int lenses = seam::ask(services_.lens_count, "MainWindowServices::lens_count", 0);
    const int current = seam::ask(services_.current_lens, "MainWindowServices::current_lens", -1);
    menu.for_each([&](ui::MenuItem& item, PopupMenu*) {
      // Command 301 is lens 0. With four lenses only 301 to 304 are touched, and other items in
      // the menu keep their check mark. A current lens of -1 matches none, so all four are
      // unchecked.
      const int i = item.command - kFirstLensItem;
      if (i >= 0 && i < lenses) item.checked = i == current;
    });
    return;
  }
  // The position alone is not enough: the first item must also carry the file menu's command, so
  // another menu at index 0 is left alone.
  if (index != 0 || menu.items.empty() || menu.items[0].command != kFileMenuFirstItem) return;
  struct Recent {
    int marker;
    RecentFileList* list;
    int first_id;
    const std::function<std::string()>* folder;
  };
  // Holds pointers to the lists and folder functions, so nothing is copied and a folder is asked
  // for only when its submenu is rebuilt.
  const Recent lists[] = {
      {kRecentJobsMarker, &recent_jobs_, kRecentJobsFirst, &services_.jobs_folder},
      {kRecentCgiMarker, &recent_cgi_, kRecentCgiFirst, &services_.data_folder},
      {kRecentTextMarker, &recent_text_, kRecentTextFirst, &services_.config_folder},
  };
  for (const Recent& r : lists) {
    // Stops one short of the end because the item after the marker is read too.
    for (size_t i = 0; i + 1 < menu.items.size(); ++i) {
      if (menu.items[i].command != r.marker) continue;
      // The submenu is the item right after the marker.
      if (PopupMenu* sub = menu.submenu(i + 1)) {
        // An empty folder function gives an empty folder name, so the submenu is still filled.
        sub->items = recent_menu_items(*r.list, r.first_id, *r.folder ? (*r.folder)() : std::string());
        // The old entries belonged to the replaced items and would no longer line up with the new
        // ones.
        sub->submenus.clear();
      }
      break;
    }
  }
}

void CMainWindow::drop_files(const std::vector<std::string>& paths) {
  // Files are handled one by one, and a job that cannot be read does not stop those after it.
  for (const std::string& path : paths) {
    // Case is ignored and only four characters are compared, so ".JOB" matches ".job" and so does
    // any longer extension that begins that way.
    std::string ext = lower_prefix(std::filesystem::path(path).extension().string(), 4);
    if (ext == ".job") {
      bool ok = seam::ask(services_.read_job, "MainWindowServices::read_job", false, path);
      if (ok) {
        inform_box("Read in dropped file %s", path.c_str());
      } else {
        log_error("Failed to read in dropped file %s\n", path.c_str());
      }
    } else if (ext == ".xyz" || ext == ".dat" || (ext == ".fbx" && config_.film_box)) {
      seam::run(services_.cgi_import, "MainWindowServices::cgi_import", path);
    } else {
      // An ".fbx" file also ends up here while film_box is off.
      log_info("File %s not recognised, only '.job', '.xyz' and '.dat' files accepted\n", path.c_str());
    }
  }
}

void CMainWindow::on_timer(int timer_id) { OnTimer(*this, timer_id); }

// The size passed in is ignored because take_metrics reads the client area itself.
void CMainWindow::on_size(int, int) {
  // Also holds after CloseProgram, so a late size event cannot create destroyed areas again.
  if (!layout_done_) return;
  layout_main_window(false);
  // Follows the layout, which has just stored the new area size in graph_window_state().
  if (graph_window_state().created) create_graph_windows(1);
  // Reapplies the display already in use, after the area builders have run for the new size.
  seam::run(services_.switch_display, "MainWindowServices::switch_display", display_kind());
  invalidate();
}

bool CMainWindow::on_close() {
  // Once a shutdown function is set, nothing in this method ends the program, so that function has
  // to do it.
  if (services_.close_requested) {
    services_.close_requested();  // the shutdown asks, and ends the program itself
    return false;
  }
  ui::quit(0);
  return true;
}

// A previous bar is destroyed. No layout runs here, so the new height counts from the next one.
void CMainWindow::set_menu_bar(std::unique_ptr<ui::MenuBar> bar) { menu_bar_ = std::move(bar); }

void CMainWindow::toggle_test_title() {
  if (!test_title_) {
    // Saved afresh at each switch to the testing title, so the title that returns is the one shown
    // just before it. A title set by other code in the meantime is overwritten.
    kept_title_ = text();
    set_text("TavixNT - Testing");
  } else {
    set_text(kept_title_);
  }
  test_title_ = !test_title_;
  invalidate();
}

void CMainWindow::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::DoubleClick && e.button == ui::MouseButton::Right) toggle_test_title();
}

bool CMainWindow::is_frame_command(int command_id) const {
  switch (command_id) {
    case kCmdExitProgram:
    case kCmdRecentChanges:
    case kCmdVersionInformation:
    case kCmdBoardSoftwareVersions:
    case kCmdBoardDebugInfo: return true;
    // Without its service this command is not the frame's, and on_command hands it to the general
    // command table instead. The report command works the same way.
    case kCmdMultiHeadSetup: return static_cast<bool>(services_.show_multi_head_setup);
    case kCmdReportProblem: return static_cast<bool>(services_.open_report_dialog);
    default: return false;
  }
}

void CMainWindow::on_command(int command_id) {
  if (!is_frame_command(command_id)) {
    (void)main_commands().run(command_id);
    return;
  }
  // Has to match is_frame_command: an id listed there without a case here would be swallowed by
  // the default.
  switch (command_id) {
    case kCmdExitProgram: close(); return;
    case kCmdRecentChanges:
      ui::message_box(this, kRecentChanges, "Recent Changes", ui::BoxButtons::Ok, ui::BoxIcon::None);
      return;
    case kCmdVersionInformation: {
      // Collects the configuration and the version functions in one object, so the version display
      // needs no access to this window.
      VersionSources v;
      v.hardware = config_.hardware;
      v.load_boards = config_.load_boards;
      v.vyq_mimic_boards = config_.vyq_mimic_boards;
      v.vyq_servo_boards = config_.vyq_servo_boards;
      v.vyq_stepper_boards = config_.vyq_stepper_boards;
      v.film_box = config_.film_box;
      v.api = config_.api;
      v.camera_axis = seam::ask(services_.camera_axis, "MainWindowServices::camera_axis", false);
      v.board_version = services_.board_version;
      v.fbx_version = services_.fbx_version;
      show_version_information(v);
      return;
    }
    case kCmdBoardSoftwareVersions: show_board_software_versions(); return;
    case kCmdBoardDebugInfo:
      log_level(0, "Requesting Debug info from root\n");
      if (services_.board_version) (void)services_.board_version(1, 0);
      return;
    case kCmdMultiHeadSetup:
      seam::run(services_.show_multi_head_setup, "MainWindowServices::show_multi_head_setup");
      return;
    case kCmdReportProblem:
      seam::run(services_.open_report_dialog, "MainWindowServices::open_report_dialog");
      return;
    default: return;
  }
}

std::intptr_t CMainWindow::on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) {
  // A message with both parameters 0 is ignored. Any other registers the input devices again, and
  // the result is 0 either way.
  if (msg == kMsgDeviceChange && (wparam != 0 || lparam != 0)) {
    // The parameters are pointer-sized, so they are narrowed to the int that %d expects.
    log_level(0, "Device change detected wParam, %d lParam %d\n", static_cast<int>(wparam), static_cast<int>(lparam));
    seam::run(services_.hid_register_devices, "MainWindowServices::hid_register_devices");
  }
  return 0;
}

}  // namespace tavix::shell
