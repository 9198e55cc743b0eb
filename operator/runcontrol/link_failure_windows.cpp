#include "operator/runcontrol/link_failure_windows.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/shell/shutdown.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/status_led.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/painter.h"

namespace tavix::runcontrol {

namespace {

using widgets::CDialogWindow;

// A failure window: its text and the buttons it was built with.
class FailureDialog : public CDialogWindow {
 public:
  // The close box only closes the window (Quit is the button's alone).
  bool on_close() override { return true; }

  ui::Label text;
  ui::Button save;
  ui::Button quit;
  widgets::CPushButton first;
  widgets::CPushButton second;
};

FailureDialog* dialog_of(CDialogWindow* w) { return static_cast<FailureDialog*>(w); }

const char* pipe_name(int pipe) { return pipe == 1 ? "Main" : "Auxiliary"; }

// Client width of a window showing `text`: the text's own width, at least 12 rows.
int window_width(const std::string& text, int u) { return std::max(shell::measure_message_text(text).width, 12 * u); }

void place_text(FailureDialog* dlg, const std::string& body, int top, int width) {
  const ui::Size t = shell::measure_message_text(body);
  dlg->text.create(dlg, ui::Rect{0, top, width, top + t.height}, kFailureTextId, body);
  dlg->text.set_alignment(ui::kAlignCentre);
  dlg->text.set_font(widgets::window_metrics().dialog_font);
  dlg->text.show();
}

void make_button(ui::Button& b, FailureDialog* dlg, const ui::Rect& r, int id, const char* label, const char* help) {
  b.create(dlg, r, id, label);
  b.set_font(widgets::window_metrics().dialog_font);
  b.show();
  dlg->tool_tip().AddControlTip(b, help);
}

void make_push(widgets::CPushButton& b, FailureDialog* dlg, const ui::Rect& r, int id, const char* label,
               const char* help, widgets::ButtonCallback action, int value) {
  b.Create(label, r, dlg, id, false);
  b.SetOnClickWithArg(action, value);
  b.SetHelp(help, *dlg);
}

// A button's width: `rows` rows, or what the widest of `labels` needs in the
// dialog font (a larger desktop font), with the raised face and some air.
int button_width(int rows, int u, std::initializer_list<const char*> labels) {
  int width = rows * u;
  for (const char* label : labels) {
    width = std::max(width, ui::measure_text(widgets::window_metrics().dialog_font, label).width + 12);
  }
  return width;
}

// Two controls `w` wide side by side in a row of `width`: the rectangles of
// column 1 and 2.
std::pair<ui::Rect, ui::Rect> two_columns(int width, int top, int u, int w) {
  const int gap = (width - 2 * w) / 3;
  return {ui::Rect{gap, top, gap + w, top + u}, ui::Rect{2 * gap + w, top, 2 * gap + 2 * w, top + u}};
}

}  // namespace

LinkFailureServices& link_failure_services() {
  static LinkFailureServices s;
  return s;
}

LinkFailureState& link_failure_state() {
  static LinkFailureState s;
  return s;
}

std::string initial_network_failure_text() { return shell::network_failure_text(shell::NodeStates{}); }

void reset_link_failure_windows() {
  close_pipe_died();
  close_network_died();
  link_failure_state() = LinkFailureState{};
  link_failure_services() = LinkFailureServices{};
}

void show_pipe_died(int pipe) {
  LinkFailureState& st = link_failure_state();
  if (st.pipe_window != nullptr) {
    // A second report: the open window comes to the front, unchanged.
    st.pipe_window->show();
    st.pipe_window->raise();
    return;
  }
  const int u = widgets::window_metrics().row_height;
  const bool pipe_buttons = storage::main_settings().Hardware != 1;
  const int width = window_width(kPipeDiedText, u);
  const int height = (pipe_buttons ? 7 : 6) * u;
  auto made = std::make_unique<FailureDialog>();
  FailureDialog* dlg = made.get();
  const char* title = pipe == 1 ? "Main Axis Pipe Has Died" : "Auxiliary Axis Pipe Has Died";
  if (CDialogWindow::OpenCentered(std::move(made), title, width, height, &st.pipe_window, 0, nullptr) == nullptr) {
    log_error("%s\n", title);
    return;
  }
  st.pipe = pipe;
  const auto [left, right] = two_columns(width, u / 2, u, button_width(4, u, {"Save Job", "Quit"}));
  make_button(dlg->save, dlg, left, widgets::kCmdSave, "Save Job", "Save the job to disk");
  make_button(dlg->quit, dlg, right, widgets::kCmdExit, "Quit", "Cancel the Dialog");
  dlg->SetSaveCallback([](CDialogWindow*, int) { save_crashed_job(); }, 0);
  dlg->SetExitCallback([](CDialogWindow* w, int) { quit_after_pipe_failure(w); });
  place_text(dlg, kPipeDiedText, 2 * u, width);
  if (pipe_buttons) {
    const auto [close_rect, reboot_rect] =
        two_columns(width, height - 3 * u / 2, u, button_width(4, u, {"Close Pipe", "Reboot Pipe"}));
    make_push(dlg->first, dlg, close_rect, kClosePipeId, "Close Pipe", "Close the pipe and continue", close_pipe, pipe);
    make_push(dlg->second, dlg, reboot_rect, kRebootPipeId, "Reboot Pipe", "Attempt to re-boot the pipe", reboot_pipe,
              pipe);
  }
  dlg->show();
  dlg->FinishBuild();
}

void close_pipe_died() {
  LinkFailureState& st = link_failure_state();
  if (st.pipe_window != nullptr) st.pipe_window->destroy();
  st.pipe_window = nullptr;
}

void set_network_failure_text(const std::string& text) {
  LinkFailureState& st = link_failure_state();
  st.network_text = text;
  if (st.network_window != nullptr && storage::main_settings().NetworkDirect != 0) {
    dialog_of(st.network_window)->text.set_text(text);
  }
}

void show_network_died_dialog() {
  LinkFailureState& st = link_failure_state();
  if (st.network_window != nullptr) {
    st.network_window->show();
    st.network_window->raise();
    return;
  }
  const int u = widgets::window_metrics().row_height;
  const std::string body = storage::main_settings().NetworkDirect != 0 ? st.network_text : kNetworkFailedText;
  // Wide enough for the longest node list the poll can name.
  const int width = std::max(window_width(body, u), window_width(shell::network_failure_text(shell::NodeStates{
                                                                    true, {true, true, true, true, true, true, true, true}}),
                                                                u));
  const ui::Size t = shell::measure_message_text(body);
  const int height = t.height + 3 * u;
  auto made = std::make_unique<FailureDialog>();
  FailureDialog* dlg = made.get();
  if (CDialogWindow::OpenCentered(std::move(made), "Network Has Died", width, height, &st.network_window, 0,
                                  nullptr) == nullptr) {
    log_error("Network Has Died\n");
    return;
  }
  place_text(dlg, body, u / 2, width);
  const int setup_width = button_width(5, u, {"Network Setup"});
  const int left = (width - setup_width) / 2;
  const int top = t.height + 3 * u / 2;
  make_push(dlg->first, dlg, ui::Rect{left, top, left + setup_width, top + u}, kNetworkSetupId, "Network Setup",
            "Verify Network Setup", [](ui::Window*, int) { open_network_setup(); }, 0);
  dlg->show();
  dlg->FinishBuild();
}

void close_network_died() {
  LinkFailureState& st = link_failure_state();
  if (st.network_window != nullptr) st.network_window->destroy();
  st.network_window = nullptr;
}

void save_crashed_job() { (void)jobs::store_job_by_id(2); }

void quit_after_pipe_failure(CDialogWindow* window) {
  if (window != nullptr) window->destroy();
  LinkFailureServices& s = link_failure_services();
  if (s.end_program) {
    s.end_program(1);
    return;
  }
  shell::shutdown_system(shell::main_window());
  std::exit(1);
}

void close_pipe(ui::Window*, int pipe) {
  shell::inform_box("Closing the %s Pipe", pipe_name(pipe));
  const int status = link::ctl_reset_axis_pipe(pipe == 1 ? 1 : 2);
  if (status != 0) log_error("Resetting the %s pipe failed code %d\n", pipe_name(pipe), status);
}

void reboot_pipe(ui::Window*, int pipe) {
  LinkFailureServices& s = link_failure_services();
  const int which = pipe == 1 ? 1 : 2;
  const int status = seam::ask_else(s.reboot_axis_pipe, "LinkFailureServices::reboot_axis_pipe",
                                    [&] { return reboot_axis_pipe(which); }, which);
  if (status != 0) log_error("Rebooting the %s pipe failed code %d\n", pipe_name(pipe), status);
}

void open_network_setup() {
  LinkFailureServices& s = link_failure_services();
  if (s.main_command) {
    s.main_command(kCmdNetworkSetup);
  } else if (shell::CMainWindow* main = shell::main_window()) {
    main->send_command(kCmdNetworkSetup);
  }
}

void install_link_failure_windows() {
  shell::PollServices& poll = shell::poll_services();
  poll.show_axes_died = [](int pipe) { show_pipe_died(pipe); };
  poll.close_axes_died = [] { close_pipe_died(); };
  poll.show_network_died = [](const std::string& text) {
    set_network_failure_text(text);
    show_network_died_dialog();
  };
  poll.network_died_visible = [] { return link_failure_state().network_window != nullptr; };
  poll.set_network_died_text = [](const std::string& text) { set_network_failure_text(text); };
  poll.close_network_died = [] { close_network_died(); };
  widgets::led_services().show_network_died_dialog = [] { show_network_died_dialog(); };
}

int reboot_axis_pipe(int pipe) {
  const int status = link::ctl_reset_axis_pipe(pipe);
  if (status != 0) return status;
  const link::BootSettings boot = link::boot_settings_from_config();
  const int first = pipe == 1 ? 0 : 1;
  const int last = pipe == 1 ? boot.load_boards : boot.load_xboards;
  for (int board = first; board <= last; ++board) {
    const int code = link::boot_axis_boards(link::board_boot_file(boot, board, pipe), board, pipe, boot);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace tavix::runcontrol
