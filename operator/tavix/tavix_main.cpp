// The operator program: runs the start-up sequence, shows the main window and
// runs the window thread's event loop until the program is closed.

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <memory>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/mainframe_startup.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/messages.h"
#include "operator/shell/report_dialog.h"
#include "operator/shell/scripted_answers.h"
#include "operator/shell/startup.h"
#include "operator/tavix/core_wiring.h"
#include "operator/tavix/editor_wiring.h"
#include "operator/tavix/graph_wiring.h"
#include "operator/tavix/hid_wiring.h"
#include "operator/tavix/iconic_wiring.h"
#include "operator/tavix/remote_wiring.h"
#include "operator/tavix/exchange_wiring.h"
#include "operator/tavix/job_wiring.h"
#include "operator/tavix/kinematics_wiring.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/tavix/link_wiring.h"
#include "operator/tavix/runcontrol_wiring.h"
#include "operator/tavix/run_ops_wiring.h"
#include "operator/tavix/shell_wiring.h"
#include "operator/shell/shutdown.h"
#include "operator/storage/paths.h"
#include "operator/tavix/main_commands.h"
#include "operator/tavix/menu_wiring.h"
#include "operator/tavix/pantile_wiring.h"
#include "operator/tavix/spinrig_wiring.h"
#include "operator/tavix/timelapse_wiring.h"
#include "operator/tavix/run_wiring.h"
#include "operator/tavix/seam_list.h"
#include "operator/link/run_state_vars.h"
#include "operator/tavix/setup_wiring.h"
#include "operator/tavix/stopmotion_wiring.h"
#include "operator/tavix/window_fit_check.h"
#include "platform/ui/app.h"
#include "platform/ui/saved_settings.h"

namespace {

std::string program_path(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : self.string();
}

// SIGTERM and SIGINT end the program as closing its window does, without
// the question: the session asked, nobody is there to answer.
int g_signal_pipe[2] = {-1, -1};
extern "C" void on_end_signal(int) {
  const char c = 1;
  (void)!::write(g_signal_pipe[1], &c, 1);
}

// Takes out what main installed, in order, and ends the instance: after a
// failed start-up and after the event loop alike.
void uninstall_everything() {
  tavix::app::uninstall_pan_and_tile();
  tavix::app::uninstall_spin_rig_display();
  tavix::app::uninstall_timelapse();
  tavix::app::uninstall_stop_motion();
  tavix::app::uninstall_remote();
  tavix::app::uninstall_hid();
  tavix::uninstall_run_operations();
  tavix::app::uninstall_run_control();
  tavix::app::uninstall_main_commands();
  tavix::uninstall_shell_poll();
  tavix::app::uninstall_run_commands();
  tavix::app::uninstall_iconic();
  tavix::app::uninstall_graphs();
  tavix::app::uninstall_numeric_editor();
  tavix::uninstall_link();
  tavix::stop_builtin_core();
  tavix::shell::install_message_windows(nullptr);
  tavix::shell::exit_instance();
}

}  // namespace

int main(int argc, char** argv) {
  tavix::ui::Application app(argc, argv);
  // An end signal during start-up waits in the pipe: the program ends as
  // closing its window does once its event loop runs, never half started.
  const bool signal_pipe = ::pipe(g_signal_pipe) == 0;
  if (signal_pipe) {
    std::signal(SIGTERM, on_end_signal);
    std::signal(SIGINT, on_end_signal);
  }
  tavix::shell::DialogMessages messages;
  tavix::shell::install_message_windows(&messages);
  // The settings data bases and the dialog framework report through the
  // same message windows.
  tavix::shell::install_storage_messages();
  tavix::shell::install_dialog_messages();
  // Without a screen, modal questions take their answers from the
  // environment (see scripted_answers.h).
  tavix::shell::install_scripted_box_answers(std::getenv(tavix::shell::kBoxAnswersVariable));
  if (const char* report = std::getenv("TAVIX_FIT_CHECK"); report != nullptr && *report != '\0') {
    tavix::app::start_window_fit_startup(report);
  }

  tavix::ui::SavedSettings saved;
  tavix::shell::MainWindowServices services;
  services.saved_settings = &saved;
  // Job files: read at start-up (the command line's job or "autoread.job")
  // and when dropped on the main window.
  std::string self_path = program_path(argv[0]);
  services.read_startup_job = [&self_path](const std::string& job) {
    return tavix::app::read_startup_job(job, self_path);
  };
  services.read_job = [](const std::string& path) { return tavix::app::read_dropped_job(path); };
  services.cgi_import = [](const std::string& path) { tavix::app::open_cgi_import(path); };
  services.seed_job = [](const tavix::shell::JobStartValues& v) { tavix::app::seed_job_record(v); };
  tavix::app::install_setup_startup(services);
  // The close box asks, then shuts down in order.
  services.close_requested = [] {
    if (tavix::shell::CMainWindow* m = tavix::shell::main_window()) (void)tavix::shell::on_main_close(*m);
  };
  // Help > "Send Report...": a new report window each time.
  services.open_report_dialog = [] { tavix::shell::open_report_dialog(); };
  // Help > "Version Information": each board's version and date words, and
  // whether the rig has a camera axis (its row of the window).
  services.board_version = [](int board, int kind) { return tavix::board_version_word(board, kind); };
  services.camera_axis = [] { return tavix::runcontrol::camera_axis() >= 0; };
  // A main window without its menu bar has no menu line to allow for.
  services.menu_height = [] { return 0; };
  // The icon grid as the first display turns on the mimic display flag
  // (the job record's word at 256), which the poll's mimic counters follow.
  services.set_mimic_display = [](int on) { tavix::link::set_job_i32(tavix::link::jobf::kRunTime256, on); };
  // The numeric move editor is the main window's default display.
  tavix::app::install_numeric_editor(services);
  tavix::app::install_graphs(services);
  tavix::app::install_iconic(services);
  tavix::app::install_scene_library(services);
  tavix::app::install_remote(services);
  // The pan-and-tile tool, made at start-up with "Drovane" on.
  tavix::app::install_pan_and_tile(services);
  // The spin-rig display (display 13), built with "SpinRig" on.
  tavix::app::install_spin_rig_display(services);
  // The stop-motion links: Zezira's port at start-up, the monitor's ticks.
  tavix::app::install_stop_motion(services);
  // The HID controllers: registered at start-up and on each device change.
  tavix::app::install_hid(services);
  tavix::app::RemoteStartupSteps steps(services);
  tavix::app::install_job_store([&steps](const std::string& title) {
    if (steps.main() != nullptr) steps.main()->set_text(title);
  });
  tavix::app::install_exchange();
  steps.open_file = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  steps.ctrl_state = [] {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) ? 1 : 0;
  };

  // The kinematic model's parameters, before the menu asks for them.
  tavix::app::install_kinematics();
  // The main menu's commands, before start-up builds the menu.
  tavix::app::install_menu_commands();
  tavix::app::install_main_commands();
  tavix::app::install_run_commands();
  tavix::app::install_pan_and_tile_command();
  tavix::app::install_remote_commands();

  tavix::shell::StartupOptions options;
  for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
  options.program_path = self_path;
  // The controller link: its messages in these windows, the move engine's
  // hosts, and the road the configuration names, opened at the hardware start.
  tavix::LinkWiring link;
  tavix::install_builtin_core();
  tavix::install_link(link);
  // Hardware start, poll, box buttons, keyboard jog and shutdown.
  tavix::LinkControllerCalls controller_calls(self_path);
  tavix::install_shell_poll(controller_calls);
  tavix::app::install_run_control();
  tavix::install_run_operations();
  // The time-lapse behind the run bar and the run monitor's automatic start.
  tavix::app::install_timelapse();
  link.engine_host.axis_source = tavix::app::engine_axis_record;
  link.engine_host.rig_source = tavix::app::engine_rig_record;
  steps.hardware_start = [&options] {
    tavix::set_builtin_core_home(tavix::storage::home_folder());
    tavix::start_controller_link(options.program_path);
  };
  steps.read_controller_version = [] { return tavix::read_controller_version(); };
  std::error_code ec;
  options.current_folder = std::filesystem::current_path(ec).string();

  // A start-up step that gives up ends the process from inside start-up;
  // what was installed goes first, while the window system is there.
  tavix::set_program_cleanup(uninstall_everything);
  if (!tavix::shell::run_startup(options, steps)) {
    // A failed start is no shutdown: the positions log and the load log stay
    // as they were (an unorderly stop before it is still seen at the next start).
    uninstall_everything();
    return 1;
  }

  // The main window's keys reach the keyboard jog from here on.
  tavix::watch_main_keyboard();

  // TAVIX_SEAM_LIST=<file>: what the composition put in each seam, one line a
  // member, for comparing a build with its reviewed list.
  if (const char* list = std::getenv("TAVIX_SEAM_LIST"); list != nullptr && *list != '\0') {
    tavix::seam::SeamList seams;
    tavix::app::list_operator_seams(seams);
    if (!tavix::seam::write_seam_list(seams, list)) tavix::log_error("The seam list %s was not written\n", list);
  }

  // TAVIX_GRAB_PNG=<file>: the main window as shown two seconds after
  // start-up, for checking a build on a machine without a screen.
  if (const char* grab = std::getenv("TAVIX_GRAB_PNG"); grab != nullptr && *grab != '\0') {
    std::string path = grab;
    QTimer::singleShot(2000, [&steps, path] {
      // Written whole under another name first: a reader never sees half a picture.
      if (steps.main() != nullptr && steps.main()->grab_png(path + ".part")) {
        std::error_code rename_error;
        std::filesystem::rename(path + ".part", path, rename_error);
      }
    });
  }

  if (const char* report = std::getenv("TAVIX_FIT_CHECK"); report != nullptr && *report != '\0' && steps.main()) {
    tavix::app::start_window_fit_check(*steps.main(), report);
  }

  std::unique_ptr<QSocketNotifier> notifier;
  if (signal_pipe) {
    notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
      char c = 0;
      (void)!::read(g_signal_pipe[0], &c, 1);
      if (tavix::shell::CMainWindow* m = tavix::shell::main_window()) tavix::shell::close_program(*m);
    });
  }

  // From here a fatal end (a lost controller, the axes-died Quit) leaves
  // this loop with its exit code; the shutdown and the windows follow below.
  tavix::set_event_loop_running(true);
  int rc = app.run();
  tavix::set_event_loop_running(false);
  if (steps.main() != nullptr) steps.main()->save_recent_files();
  // Closing the window shut down already; any other end of the loop does it here.
  tavix::shell::shutdown_system(steps.main());
  notifier.reset();
  uninstall_everything();
  tavix::set_program_cleanup(nullptr);
  return rc;
}
