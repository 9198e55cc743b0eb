#pragma once
// The reload assistant: walks the camera crew through a film-magazine
// reload on a camera driven as an axis: take-ups and camera off, footage
// counters reset, lace, take-ups and camera on, test rolls at a slow and a
// fast speed, and the camera speed put back on leaving.
//
// Window thread only.

#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/controls.h"

namespace tavix::editing {

// The assistant's values, kept for the program's life.
struct ReloadValues {
  int footage = 400;       // feet the counters are reset to
  float slow_fps = 4.0f;   // test speeds
  float fast_fps = 24.0f;
  float speed_reset = 0;   // the camera speed to restore on leaving (0: none taken)
};
ReloadValues& reload_values();
void reset_reload_values();

class ReloadAssistant : public widgets::CDialogWindow {
 public:
  widgets::CPushButton tus_off, cam_off, reset, tus_on, cam_on, roll_slow, roll_fast, stop, done;
  ui::Label footage_label, lace_label;
  widgets::NumericDesc footage_desc{}, slow_desc{}, fast_desc{};
  widgets::CNumericEdit footage, slow, fast;
};

// Opens the assistant (only for a camera driven as an axis, `CamInternal`).
void show_reload_assistant();
ReloadAssistant* reload_assistant();

void tus_off();
void tus_on();
void camera_off();
void camera_on();
// Rolls the camera at a test speed once the rig is idle.
void roll_camera_at(float speed);
// The footage counters to `feet` (-1: the assistant's value), the frames
// used to 0 and the camera axis to position 0.
void reset_footage(int feet);
// Stops the rig and sets the camera speed back to the one taken on opening.
void reset_camera_speed();

}  // namespace tavix::editing
