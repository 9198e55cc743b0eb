#include "operator/tavix/vtr_wiring.h"

#include <cmath>
#include <cstdint>

#include "common/vtr_request.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/link/link_state.h"
#include "operator/link/vtr_link.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/setup/vtr_setup.h"
#include "root/builtin/vtr_requests.h"

namespace tavix::app {

namespace {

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

// The VTR's current timecode in frames; 0 when it does not answer.
int current_timecode() {
  std::int32_t frames = 0;
  if (in_process()) return builtin::vtr_req_get_current_timecode(0, frames) == 0 ? frames : 0;
  return link::vtr_link_request(VTRREQ_CURRENT_TIME, 0, 0, &frames) == 0 ? frames : 0;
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

  editing::control_mode_services().vtr_req_command = [](int word) { (void)command(word); };

  runcontrol::RunCommandServices& run = runcontrol::run_command_services();
  run.vtr_current_timecode = [] { return current_timecode(); };
  run.vtr_set_timecode = [](int frames) { (void)set_timecode(0, frames); };
  run.vtr_set_point = [](int frames) { (void)set_point(0, frames); };

  runcontrol::PrepHooks& prep = runcontrol::prep_state().hooks;
  prep.vtr_set_timecode = [](int channel, int frames) { return set_timecode(channel, frames); };
  prep.vtr_set_point = [](int channel, int frames) { return set_point(channel, frames); };
  runcontrol::run_error_state().hooks.vtr_set_point = [](int channel, int frames) {
    return set_point(channel, frames);
  };
}

}  // namespace tavix::app
