#include "operator/tavix/link_wiring.h"
#include "operator/tavix/shell_wiring.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/log.h"
#include "operator/editing/control_modes.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_transact.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/steps.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/shell/mainframe_versions.h"
#include "operator/shell/messages.h"
#include "operator/shell/progress_windows.h"
#include "operator/shell/startup.h"
#include "operator/tavix/core_wiring.h"
#include "operator/widgets/widget_links.h"
#include "platform/ui/app.h"

namespace tavix {

void TavixLinkHost::error_box(const std::string& text) { shell::error_box("%s", text.c_str()); }
void TavixLinkHost::warning_box(const std::string& text) { shell::warning_box("%s", text.c_str()); }
void TavixLinkHost::inform_box(const std::string& text) { shell::inform_box("%s", text.c_str()); }
void TavixLinkHost::close_error_box() { shell::error_box(nullptr); }
void TavixLinkHost::message_box(const std::string& caption, const std::string& text) {
  shell::message_box(caption, text, shell::BoxIcon::Error);
}
bool TavixLinkHost::ask_ok_cancel(const std::string& text) { return shell::ask_ok_cancel("Tavix", text); }
bool TavixLinkHost::ask_yes_no(const std::string& text) { return shell::ask_yes_no("Tavix", text); }
void TavixLinkHost::beep(int hz, int ms) { ui::beep(hz, ms); }
void TavixLinkHost::exit_program(int code) {
  // The link ends the program when the controller is lost: the move being
  // edited is kept as the crashed working job first, so no work is lost.
  if (jobs::store_job_by_id(2) == jobs::kJobOk) log_info("The job was stored as crashed.job\n");
  end_program(code);
}
void TavixLinkHost::step_forward() { runcontrol::step_forward(); }
void TavixLinkHost::operator_stop() {
  if (runcontrol::run_calls().tio_stop) (void)runcontrol::run_calls().tio_stop();
}
void TavixLinkHost::refresh_control_modes() { editing::refresh_control_modes(); }

// The "Axes Goto Error" window of run control.
void TavixLinkHost::goto_limits_window() { runcontrol::show_goto_limits_dialog(); }
void TavixLinkHost::progress_start(const std::string& caption, int steps) { shell::progress_start(caption, steps); }
int TavixLinkHost::progress_step(int step) { return shell::progress_step(step); }
int TavixLinkHost::progress_end() { return shell::progress_end(); }

void install_link(LinkWiring& w) {
  link::set_link_host(&w.host);
  engine::set_engine_host(&w.engine_host);
  engine::set_job_host(&w.job_host);
  // The jog buttons move axes through the controller's jog commands.
  widgets::WidgetLinks& jog = widgets::widget_links();
  jog.ctl_move_axis_mode = [](int mode, int axis, float value) {
    return static_cast<int>(link::ctl_move_axis_mode(mode, axis, value));
  };
  // Logged apart from the keyboard's jogs: a readout's middle-click stop
  // comes this way too, and is no jog of a key.
  jog.ctl_move_axis = [](int direction, int axis) {
    const int status = link::ctl_move_axis_flags(direction, axis);
    if (log_verbosity() > 20) log_info("Jog button axis %d code %d answered %d\n", axis, direction, status);
    return status;
  };
}

void uninstall_link() {
  widgets::reset_widget_links();
  link::link_close();
  engine::set_engine_host(nullptr);
  engine::set_job_host(nullptr);
  link::set_link_host(nullptr);
}

float read_controller_version() {
  // Each board's word is kept: axis set-up warns about what an older axis
  // board cannot drive.
  shell::read_board_versions(storage::main_settings().Boards, [](int board, std::int32_t& word) {
    return link::ctl_get_board_version(board, &word) == 0;
  });
  std::int32_t word = 0;
  if (link::ctl_get_board_version(0, &word) != 0) return 0.0f;
  return static_cast<float>(static_cast<std::uint32_t>(word) >> 16) / 1000.0f;
}

std::int32_t board_version_word(int board, int kind) {
  // The word sent says which is asked for; the answer comes back in it.
  std::int32_t word = kind;
  if (link::ctl_get_board_version(board, &word) == 0) return word;
  // No answer: a version word the walk passes over, a date shown empty.
  return kind == 0 ? -1 : 0;
}

bool start_controller_link(const std::string& program_path) {
  link::LinkSettings s = link::link_settings_from_config();
  namespace fs = std::filesystem;
  std::error_code ec;
  if (s.application.empty() || !fs::is_regular_file(s.application, ec) || ::access(s.application.c_str(), X_OK) != 0) {
    s.application = (fs::path(program_path).parent_path() / "Keldrun").string();
    // The build puts the controller in its own folder beside this one.
    const fs::path built = fs::path(program_path).parent_path().parent_path().parent_path() / "root" / "keldrun" /
                           "Keldrun";
    if (!fs::exists(s.application, ec) && fs::exists(built, ec)) s.application = built.string();
  }
  shell::HotBootFlags& hot = shell::startup_state().hot_boot;
  // A hot boot the command line asked for ("H") reaches the link: it
  // attaches to what runs behind it and boots nothing again.
  s.hot_boot = hot.hotboot_try != 0 || shell::startup_state().command_line.hot_boot;
  link::BootSettings boot = link::boot_settings_from_config();
  // A controller started here reads the boot files the home folder holds.
  if (!boot.home.empty()) ::setenv("TAVIX_BOOT_DIR", boot.home.c_str(), 0);
  const int status = link::controller_boot(s, boot);
  hot.hotboot_is = link::link_state().hot_booted ? 1 : 0;
  return status == 0;
}

void stop_controller_at_exit() {
  const link::LinkState& st = link::link_state();
  if (!st.transport || st.transport->type() != link::LINK_RTX) return;
  (void)link::controller_stop(storage::main_settings().KillRtApp, true);
}

}  // namespace tavix
