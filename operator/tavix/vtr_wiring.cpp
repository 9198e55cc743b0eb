#include "operator/tavix/vtr_wiring.h"

#include <cmath>
#include <cstdint>

#include "common/vtr_request.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/side_menu.h"
#include "operator/link/link_state.h"
#include "operator/link/vtr_link.h"
#include "operator/runcontrol/get_timecode_dialog.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/setup/devices/vtr_setup.h"
#include "operator/shell/poll.h"
#include "operator/shell/poll_vtr.h"
#include "root/builtin/vtr_requests.h"

namespace tavix::app {

namespace {

// The side menu's field of the timecode reader's reading, by its tool tip.
constexpr const char* kCurrentTimecodeTip = "Currently Read Timecode";

// The VTRs hang on the controller's slots: on the built-in core the requests
// call its VTR code; a controller process takes them over the link.
bool in_process() { return link::builtin_road(); }

int set_parameter(int unit, std::int32_t word) {
  if (in_process()) return builtin::vtr_req_set_parameter_word(unit, word);
  return link::vtr_link_request(VTRREQ_SET_PARAMETER, unit, word);
}

int get_parameter(int unit, std::int32_t word, std::int32_t& answer) {
  if (in_process()) return builtin::vtr_req_get_parameter_word(unit, word, answer);
  answer = word;
  return link::vtr_link_request(VTRREQ_GET_PARAMETER, unit, word, &answer);
}

int command(int word) {
  if (in_process()) return builtin::vtr_req_command(word);
  return link::vtr_link_request(VTRREQ_COMMAND, 0, static_cast<std::int16_t>(word) & 0xFFFF);
}

int cue(int frames) {
  if (in_process()) return builtin::vtr_req_set_value(0, frames);
  return link::vtr_link_request(VTRREQ_CUE, 0, frames);
}

// Shuttle: forward, or reverse for the second speed.
int speed(float fps, bool reverse) {
  if (in_process()) return reverse ? builtin::vtr_req_set_speed2(0, fps) : builtin::vtr_req_set_speed(0, fps);
  const auto whole = static_cast<std::int32_t>(std::lround(fps));
  return link::vtr_link_request(VTRREQ_SET_SPEED, 0, reverse ? -whole : whole);
}

int review_point(int frames) {
  if (in_process()) return builtin::vtr_req_set_review_point(0, frames);
  return link::vtr_link_request(VTRREQ_REVIEW, 0, frames);
}

// The in point (kinds 0 and 1; the others stay with the request code here).
int set_timecode(int kind, int frames) {
  if (in_process() || (kind != 0 && kind != 1)) return builtin::vtr_req_set_timecode(kind, frames);
  return link::vtr_link_request(VTRREQ_IN_POINT, kind, frames);
}

int set_point(int channel, int frames) {
  if (in_process()) return builtin::vtr_req_set_point(channel, frames);
  return link::vtr_link_request(VTRREQ_OUT_POINT, channel, frames);
}

// The VTR's current timecode in frames, with the request's status.
int read_current_timecode(std::int32_t& frames) {
  if (in_process()) return builtin::vtr_req_get_current_timecode(0, frames);
  return link::vtr_link_request(VTRREQ_CURRENT_TIME, 0, 0, &frames);
}

// The VTR's current timecode in frames; -1 when it does not answer.
int current_timecode() {
  std::int32_t frames = 0;
  return read_current_timecode(frames) == 0 && frames >= 0 ? frames : -1;
}

// The VTR's one-letter text (the run's "P"): the controller shows it on its
// text display. Only the first letter of `text` goes.
int send_text(int channel, const char* text) {
  const char letter = text != nullptr ? text[0] : '\0';
  if (in_process()) return builtin::vtr_req_send_text(channel, letter);
  return link::vtr_link_send_text(channel, letter);
}

// The VTR mode as the run bar's toggle holds it and the run preparation
// reads it.
void set_vtr_mode(int mode) {
  editing::run_bar_state().settings.vtr_mode = mode;
  runcontrol::prep_state().vtr_mode = mode;
  if (editing::RunBar* b = editing::run_bar_state().bar.get(); b != nullptr && b->vtr_mode_toggle.created()) {
    b->vtr_mode_toggle.set_text(b->vtr_mode_toggle.shown_text());
    b->vtr_mode_toggle.invalidate();
  }
}

// The VTR mode toggle: the recorder's edit mode and video sync follow the
// new state; a recorder that does not answer or is in local keeps the old
// one (the toggle takes the state only on 0).
int vtr_mode_change(int state) {
  const int result = shell::show_vtr_status(state);
  if (result == 0) runcontrol::prep_state().vtr_mode = state;
  return result;
}

// The poll's view of the VTR: the run bar's mode and timecode display, the
// tape's time from the controller.
class RunBarVtr final : public shell::VtrPollPort {
 public:
  bool vtr_on() override { return editing::run_bar_state().settings.vtr_mode != 0; }
  int current_timecode(std::int32_t& frames) override { return read_current_timecode(frames); }
  void switch_vtr_off() override { set_vtr_mode(0); }
  void show_vtr_timecode(std::int32_t frames) override {
    editing::run_bar_state().settings.vtr_timecode = frames;
    if (editing::RunBar* b = editing::run_bar_state().bar.get(); b != nullptr && b->vtr_timecode.created()) {
      b->vtr_timecode.invalidate();
    }
  }
};

// The side menu's "Curr " field shows the timecode reader's last reading.
void show_timecode_reading(int frames) {
  editing::side_menu_states().current_tc = frames;
  if (ui::Window* field = editing::side_menu_control(kCurrentTimecodeTip)) field->invalidate();
}

}  // namespace

int vtr_set_edit(int flag) {
  if (in_process()) return builtin::vtr_req_set_edit(0, flag);
  return link::vtr_link_request(VTRREQ_SET_EDIT, 0, flag);
}

void install_vtr_requests() {
  setup::VtrCodePort& code = setup::vtr_code_port();
  code.set_parameter = [](int unit, std::int32_t word) { return set_parameter(unit, word); };
  code.get_parameter = [](int unit, std::int32_t word, std::int32_t& answer) {
    return get_parameter(unit, word, answer);
  };

  editing::RunBarActions& bar = editing::run_bar_actions();
  bar.vtr_req_command = [](int word) { return command(word); };
  bar.vtr_req_set_value = [](int frames) { return cue(frames); };
  bar.vtr_req_set_speed = [](float fps) { return speed(fps, false); };
  bar.vtr_req_set_speed2 = [](float fps) { return speed(fps, true); };
  bar.vtr_req_set_review_point = [](int frames) { return review_point(frames); };
  bar.vtr_current_timecode = [] { return current_timecode(); };

  bar.vtr_mode_change = [](int state) { return vtr_mode_change(state); };

  editing::control_mode_services().vtr_req_command = [](int word) { (void)command(word); };

  runcontrol::RunCommandServices& run = runcontrol::run_command_services();
  run.vtr_current_timecode = [] { return current_timecode(); };
  run.vtr_set_timecode = [](int frames) { (void)set_timecode(0, frames); };
  run.vtr_set_point = [](int frames) { (void)set_point(0, frames); };
  run.vtr_send_text = [](const char* text) { (void)send_text(0, text); };
  run.vtr_mode = [] { return editing::run_bar_state().settings.vtr_mode; };
  run.show_get_timecode = [](runcontrol::RunKind kind) { runcontrol::show_get_timecode(kind); };

  runcontrol::PrepHooks& prep = runcontrol::prep_state().hooks;
  prep.vtr_set_timecode = [](int channel, int frames) { return set_timecode(channel, frames); };
  prep.vtr_set_point = [](int channel, int frames) { return set_point(channel, frames); };
  prep.vtr_send_text = [](int channel, const char* text) { return send_text(channel, text); };
  runcontrol::run_error_state().hooks.vtr_set_point = [](int channel, int frames) {
    return set_point(channel, frames);
  };

  // The poll: the tape's time for the VTR display, the timecode reader's
  // reading for the side menu.
  static RunBarVtr poll_vtr;
  shell::PollServices& poll = shell::poll_services();
  poll.vtr_step = [](int link_status) { shell::vtr_poll_step(link_status, poll_vtr); };
  poll.timecode_reader_step = [](int frames) { show_timecode_reading(frames); };
  // New input trigger settings change the timecode the field shows.
  setup::trigger_page_hooks().repaint_timecode_display = [] {
    if (ui::Window* field = editing::side_menu_control(kCurrentTimecodeTip)) field->invalidate();
  };
}

void uninstall_vtr_requests() {
  setup::trigger_page_hooks().repaint_timecode_display = nullptr;
  setup::vtr_code_port() = setup::VtrCodePort{};
  editing::RunBarActions& bar = editing::run_bar_actions();
  bar.vtr_req_command = nullptr;
  bar.vtr_req_set_value = nullptr;
  bar.vtr_req_set_speed = nullptr;
  bar.vtr_req_set_speed2 = nullptr;
  bar.vtr_req_set_review_point = nullptr;
  bar.vtr_current_timecode = nullptr;
  bar.vtr_mode_change = nullptr;
  editing::control_mode_services().vtr_req_command = nullptr;
  runcontrol::RunCommandServices& run = runcontrol::run_command_services();
  run.vtr_current_timecode = nullptr;
  run.vtr_set_timecode = nullptr;
  run.vtr_set_point = nullptr;
  run.vtr_send_text = nullptr;
  run.vtr_mode = nullptr;
  run.show_get_timecode = nullptr;
  runcontrol::PrepHooks& prep = runcontrol::prep_state().hooks;
  prep.vtr_set_timecode = nullptr;
  prep.vtr_set_point = nullptr;
  prep.vtr_send_text = nullptr;
  runcontrol::run_error_state().hooks.vtr_set_point = nullptr;
  shell::PollServices& poll = shell::poll_services();
  poll.vtr_step = nullptr;
  poll.timecode_reader_step = nullptr;
}

}  // namespace tavix::app
