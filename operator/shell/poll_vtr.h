#pragma once
// The poll's VTR step: while the axis link answers, VTRs are configured, the
// VTR mode is on and the program follows no run, every poll reads the VTR's
// current timecode for the VTR display. A recorder that fails five reads in
// a row is switched off: its edit mode and video sync off and the VTR mode
// back to "VTR Off", so a dead recorder is not asked ten times a second.
//
// Window thread (main-window timer 0).

#include <cstdint>

namespace tavix::shell {

// Consecutive failed timecode reads that switch the VTR off.
inline constexpr int kVtrReadFailuresToSwitchOff = 5;

// What the step reaches of the VTR controls (the run bar's VTR panel and the
// VTR requests).
class VtrPollPort {
 public:
  virtual ~VtrPollPort() = default;
  // The VTR mode is "VTR Record" or "VTR Play".
  virtual bool vtr_on() = 0;
  // The tape's current timecode in frames; the request's status (0 read).
  virtual int current_timecode(std::int32_t& frames) = 0;
  // The VTR mode to "VTR Off" (the toggle shows it).
  virtual void switch_vtr_off() = 0;
  // The VTR display shows `frames`.
  virtual void show_vtr_timecode(std::int32_t frames) = 0;
};

// One VTR step of the poll with this pass's link status.
void vtr_poll_step(int link_status, VtrPollPort& port);

}  // namespace tavix::shell
