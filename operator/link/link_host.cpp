#include "operator/link/link_host.h"

#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/link_state.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_monitor.h"

namespace tavix::link {

namespace {

LinkHost g_default_host;

}  // namespace

void LinkHost::error_box(const std::string& text) { log_error("%s\n", text.c_str()); }
void LinkHost::warning_box(const std::string& text) { log_info("%s\n", text.c_str()); }
void LinkHost::inform_box(const std::string& text) { log_info("%s\n", text.c_str()); }
void LinkHost::message_box(const std::string& caption, const std::string& text) {
  log_error("%s: %s\n", caption.c_str(), text.c_str());
}
bool LinkHost::ask_ok_cancel(const std::string& text) {
  log_error("%s\n", text.c_str());
  return false;
}
bool LinkHost::ask_yes_no(const std::string& text) {
  log_error("%s\n", text.c_str());
  return false;
}
void LinkHost::beep(int, int) {}
void LinkHost::exit_program(int code) { std::exit(code); }
void LinkHost::refresh_control_modes() { seam::not_built("Link: refreshing the control-mode toggles"); }
void LinkHost::camera_turnover() { camera_turnover_default(); }
void LinkHost::step_forward() { seam::not_built("Link: stepping the move"); }
void LinkHost::operator_stop() { seam::not_built("Link: the operator stop"); }
void LinkHost::goto_limits_window() { seam::not_built("Link: the go-to limits window"); }
void LinkHost::progress_start(const std::string&, int) { seam::not_built("Link: the progress window"); }
int LinkHost::progress_step(int) { return -1; }
int LinkHost::progress_end() { return 0; }
void LinkHost::progress_window(const std::string& title, float seconds) {
  progress_start(title, progress_steps(seconds, kProgressTicksPerSecond));
}
void LinkHost::restart_run_monitor() { start_status_timer(); }

int progress_steps(float seconds, float ticks_per_second) {
  // A time that is not a positive number shows nothing; a huge one stays countable.
  const float ticks = seconds * ticks_per_second;
  if (ticks >= 2.0e9f) return 2000000000;
  if (ticks > 0.0f) return static_cast<int>(std::lround(ticks));
  return 0;
}

GotoProgress goto_progress(float goto_secs) {
  if (goto_secs > 4.0f) return {" Moving to Position ", goto_secs};
  return {" No ", 0.0f};
}

void goto_progress_window(float goto_secs) {
  const GotoProgress p = goto_progress(goto_secs);
  link_host().progress_window(p.title, p.seconds);
}

LinkHost& link_host() { return link_state().host != nullptr ? *link_state().host : g_default_host; }

LinkHost* set_link_host(LinkHost* host) {
  LinkHost* prev = link_state().host;
  link_state().host = host;
  return prev;
}

}  // namespace tavix::link
