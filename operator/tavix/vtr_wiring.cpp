#include "operator/tavix/vtr_wiring.h"

#include "operator/editing/control_modes.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/setup/vtr_setup.h"
#include "root/builtin/vtr_requests.h"

namespace tavix::app {

namespace {

// The VTR's current timecode in frames; 0 when it does not answer.
int current_timecode() {
  std::int32_t frames = 0;
  return builtin::vtr_req_get_current_timecode(0, frames) == 0 ? frames : 0;
}

}  // namespace

void install_vtr_requests() {
  setup::VtrCodePort& code = setup::vtr_code_port();
  code.set_parameter = [](int unit, std::int32_t word) { return builtin::vtr_req_set_parameter_word(unit, word); };
  code.get_parameter = [](int unit, std::int32_t word, std::int32_t& answer) {
    return builtin::vtr_req_get_parameter_word(unit, word, answer);
  };

  editing::RunBarActions& bar = editing::run_bar_actions();
  bar.vtr_req_command = [](int command) { return builtin::vtr_req_command(command); };
  bar.vtr_req_set_value = [](int frames) { return builtin::vtr_req_set_value(0, frames); };
  bar.vtr_req_set_speed = [](float speed) { return builtin::vtr_req_set_speed(0, speed); };
  bar.vtr_req_set_speed2 = [](float speed) { return builtin::vtr_req_set_speed2(0, speed); };
  bar.vtr_req_set_review_point = [](int frames) { return builtin::vtr_req_set_review_point(0, frames); };
  bar.vtr_current_timecode = [] { return current_timecode(); };

  editing::control_mode_services().vtr_req_command = [](int command) { (void)builtin::vtr_req_command(command); };

  runcontrol::RunCommandServices& run = runcontrol::run_command_services();
  run.vtr_current_timecode = [] { return current_timecode(); };
  run.vtr_set_timecode = [](int frames) { (void)builtin::vtr_req_set_timecode(0, frames); };
  run.vtr_set_point = [](int frames) { (void)builtin::vtr_req_set_point(0, frames); };

  runcontrol::PrepHooks& prep = runcontrol::prep_state().hooks;
  prep.vtr_set_timecode = [](int channel, int frames) { return builtin::vtr_req_set_timecode(channel, frames); };
  prep.vtr_set_point = [](int channel, int frames) { return builtin::vtr_req_set_point(channel, frames); };
  runcontrol::run_error_state().hooks.vtr_set_point = [](int channel, int frames) {
    return builtin::vtr_req_set_point(channel, frames);
  };
}

}  // namespace tavix::app
