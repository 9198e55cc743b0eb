#pragma once
// Browsing: the move prepared as a browse run (kind 7) from the current
// frame, so that the operator jogs the rig along the path by hand (box,
// browse buttons) instead of running it at speed.
//
// Window thread only.

#include <string>

#include "operator/widgets/hold_button.h"

namespace tavix::runcontrol {

// The browse command.
void browse_goto();
// Prepares and arms the browse run (also the Yes of the mimic question).
void browse_job();
// A browse run from the current frame to the move's end (from the end, back
// to the move's start); the build's status (low 8 bits).
int browse_from_current();
// The warning for a browse built with a failed limit check: `query_status`
// and `factor` as the fastest-frames query answered them.
std::string browse_speed_warning(int query_status, float factor);

// The browse buttons: code 1 browses backward, 2 forward, 0 stops. Unless
// already browsing, the controller is stopped and the browse run prepared
// and armed first; a browse run armed so is stopped when the button is let
// go, also when that happens while the start still waits for the rig.
void browse_by_button(int code);
// The hand-held box's browse buttons (89 backward, 90 forward): the same
// held browse as the window's buttons, held while the box's button is.
void browse_by_box(int code);
// The icon-grid launcher's transport strip: the same held browse, held while
// the strip holds its button (the strip lets go itself when the button
// comes up anywhere, the strip is hidden or the program leaves the front).
void browse_by_strip(int code);
// Forgets what the browse buttons hold (tests).
void reset_browse_buttons();
// The browse code the buttons hold now (0 none), and whether a hold button
// (every browse button is one) or the box's browse button is held down at
// all: a code with no button held has lost its holder.
int browse_code_held();
bool browse_button_holding();

// A hold-to-run browse button: a left press browses backward, a right press
// forward (`forward_only`: either button forward); releasing it, the pointer
// leaving it and the button losing the focus all stop the rig.
class BrowseButton : public widgets::HoldButton {
 public:
  explicit BrowseButton(bool forward_only = false);
  bool holding() const { return held(); }
};

}  // namespace tavix::runcontrol
