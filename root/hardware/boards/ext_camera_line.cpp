#include "root/hardware/boards/ext_camera_line.h"

#include <algorithm>

#include "common/movedata.h"

namespace tavix::hw {

namespace {
// Bit 1 of the move's camera flags: the move runs an external camera.
constexpr std::int32_t kExternalCameraFlag = 2;
}  // namespace

int ExtCameraLine::kind() const { return s_.rec.camera.word_36; }

void ExtCameraLine::setextcamrun(int request) {
  if (kind() == 0 || (s_.rec.move.i32(mvd::camaxon) & kExternalCameraFlag) == 0) return;
  request_.store(std::max(request, 0), std::memory_order_relaxed);
}

bool ExtCameraLine::extcam_stop_due(int ncycles) {
  return request() > 0 && ncycles >= s_.plan.extcam_stoptick;
}

void ExtCameraLine::extcam_stop() { request_.store(0, std::memory_order_relaxed); }

void ExtCameraLine::drive(bool set) {
  const int board = static_cast<std::int16_t>(s_.rec.camera.output_board);
  if (board == 0 || !out_) return;
  // The record numbers the board's ports from 1.
  out_(board, s_.rec.camera.output_port - 1, set);
}

void ExtCameraLine::extcam_tick() {
  const int k = kind();
  if (k == 0) return;
  const int request = this->request();
  if (request == last_request_ && pulse_ == 0) return;
  last_request_ = request;
  const bool pulsed = k == 2 || k == 3;
  // A pulse under way counts down and ends with the line set.
  if (pulsed && pulse_ > 0) {
    if (--pulse_ == 0) {
      drive(true);
      output_state_ = 0;
    }
    return;
  }
  if (request > 0) {
    drive(false);
    output_state_ = 1;
    if (pulsed) pulse_ = std::max(s_.rec.camera.pulse_length, 1);
    return;
  }
  if (k == 3) return;  // kind 3 is stopped by its own run-on
  if (pulsed) {
    drive(false);
    output_state_ = 1;
    pulse_ = std::max(s_.rec.camera.pulse_length, 1);
  } else {
    drive(true);
    output_state_ = 0;
  }
}

void ExtCameraLine::reset() {
  request_.store(0, std::memory_order_relaxed);
  last_request_ = 0;
  pulse_ = 0;
  output_state_ = 0;
}

}  // namespace tavix::hw
