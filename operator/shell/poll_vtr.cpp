/*
 * Reads the recorder's tape time while the link is good and no run is followed, and gives the
 * recorder up after repeated failed reads.
 */
#include "operator/shell/poll_vtr.h"

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"

namespace tavix::shell {

void vtr_poll_step(int link_status, VtrPollPort& port) {
  PollState& p = poll_state();
  if (link_status != 0 || storage::main_settings().VTRs == 0 || !port.vtr_on()) return;
  if (seam::ask(poll_services().job_status, "PollServices::job_status", 0) != 0) return;
  std::int32_t frames = 0;
  const int status = port.current_timecode(frames);
  if (status != 0) {
    if (++p.vtr_error_count >= kVtrReadFailuresToSwitchOff) {
      log_info("Switching off the VTR in KYB as it has errored %d times\n", p.vtr_error_count);
      // Cleared only after the log line has used it; a recorder switched on again gets the full
      // number of tries.
      p.vtr_error_count = 0;
      (void)show_vtr_status(0);
      port.switch_vtr_off();
    }
    // A failed read has no time to show: the display keeps the last one.
    return;
  }
  p.vtr_error_count = 0;
  // The remembered time starts at -1, so a first reading of 0 is still shown.
  if (frames != p.last_vtr_timecode) {
    p.last_vtr_timecode = frames;
    port.show_vtr_timecode(frames);
  }
}

}  // namespace tavix::shell
