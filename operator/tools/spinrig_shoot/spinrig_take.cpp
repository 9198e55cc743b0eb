// The picture at one position of a stepped shoot. With the still camera
// controlled through its client and focus stacking on, a small machine
// advanced once a tick takes one image at each focus position of the
// range: back to the start of the range, trigger, settle, focus step,
// trigger ... until the range is covered. Every move of the focus and every
// trigger is followed by half a second for the camera to settle.

#include <chrono>

#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_state_vars.h"
#include "operator/remote/digicam_client.h"
#include "operator/storage/config_keys.h"
#include "operator/tools/spinrig.h"
#include "operator/tools/spinrig_shoot/spinrig_shoot.h"

namespace tavix::tools {

namespace {

enum TakeState : int { kToStart = 0, kFocusStep = 1, kTrigger = 2, kSettleBefore = 3, kSettleAfter = 4, kDone = 5 };
constexpr std::int64_t kSettleMs = 500;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void settle(SpinRigShoot& t, int state) {
  t.take_state = state;
  t.settle_until_ms = now_ms() + kSettleMs;
}

// One tick of the focus-stacking machine: 1 when every image was taken.
int stacking_tick(SpinRigShoot& t, const SpinRigFocusRange& range) {
  switch (t.take_state) {
    case kToStart:
      if (remote::digicam_focus_step(-t.focus_moved) == 0) {
        t.focus_index = 1;
        t.focus_moved = 0;
        settle(t, kSettleBefore);
      } else {
        settle(t, kSettleAfter);
      }
      return 0;
    case kFocusStep: {
      if (t.focus_index >= range.images) {
        t.take_state = kDone;
        return 0;
      }
      const int step = range.travel / (range.images - 1);
      if (remote::digicam_focus_step(step) == 0) {
        t.focus_index += 1;
        t.focus_moved += step;
        settle(t, kSettleBefore);
      } else {
        settle(t, kSettleAfter);
      }
      return 0;
    }
    case kTrigger:
      if (remote::digicam_trigger(true) == 0) settle(t, kSettleAfter);
      else settle(t, kSettleBefore);
      return 0;
    case kSettleBefore:
      if (now_ms() >= t.settle_until_ms) t.take_state = kTrigger;
      return 0;
    case kSettleAfter:
      if (now_ms() >= t.settle_until_ms) t.take_state = t.focus_index != 0 ? kFocusStep : kToStart;
      return 0;
    default:
      t.take_state = kToStart;
      t.focus_index = 0;
      return 1;
  }
}

}  // namespace

int spinrig_take_still(const std::function<SpinRigFocusRange()>& focus) {
  const SpinRig& r = spin_rig();
  SpinRigShoot& t = spinrig_shoot();
  if (!t.taking) {
    // Where the turntable stands for this position's picture, for the record.
    const SpinRigServices& svc = spin_rig_services();
    const int spin = svc.spin_axis ? svc.spin_axis() : -1;
    const float at = spin >= 0 && svc.position ? svc.position(spin) : 0.0f;
    log_info("Spin rig: picture at frame %d, turntable at %.4f\n", static_cast<int>(link::job_f32(jobs::jobf::kCurrentFrame)),
             static_cast<double>(at));
  }
  if (r.record_images == 0) return 1;
  const storage::MainSettings& cfg = storage::main_settings();
  if (!cfg.DigicamControl) {
    // The external camera's trigger: one frame.
    if (link::ctl_run_camera(2, 1) != 0) {
      log_error("Spin rig: the camera did not take the picture\n");
      return -1;
    }
    return 1;
  }
  if (!remote::digicam_connected()) {
    const std::string address = cfg.DigicamAddress.empty() ? "127.0.0.1" : cfg.DigicamAddress;
    if (remote::digicam_connect(address, cfg.DigicamPort) != 0) return -1;
  }
  const SpinRigFocusRange range = r.settings.FocusStacking != 0 && focus ? focus() : SpinRigFocusRange{};
  if (range.images > 1) {
    t.taking = true;
    const int done = stacking_tick(t, range);
    if (done != 0) t.taking = false;
    return done;
  }
  if (remote::digicam_trigger(false) != 0) {
    log_error("Spin rig: the still camera did not take the picture\n");
    return -1;
  }
  return 1;
}

}  // namespace tavix::tools
