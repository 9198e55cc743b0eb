#pragma once
// The controllers' input: each report is decoded into the merged state
// (normalised values -1000..1000, buttons, raw counters, the jog counter)
// and applied through the current hand-held box user's settings: an input
// drives an axis (speed, absolute position or encoder steps), the box speed
// or the head choice; a button a box function.
//
// Window thread only.

#include <cstdint>
#include <span>

#include "operator/hid/hid_state.h"

namespace tavix::hid {

// One input's settings as the profile gives them.
struct HidAssignment {
  int drives = 0;  // 0 nothing, 1 the box speed, 2 head select, 3 + n axis n
  bool invert = false;
  bool position = false;
  bool log = false;
  int deadband = 0;
  float scale = 0;
};

// A value normalised to -1000..1000 from its logical range (toward zero);
// false when the range is empty (the value is not used).
bool hid_normalise(std::int32_t v, const devices::HidValueCap& cap, bool multi_axis, float& n);

// Decodes one report of table device `device` (id byte first; -1: a device
// not in the table, which still counts toward the reports applied).
void hid_parse_report(int device, std::span<const std::uint8_t> report);
// Applies the merged state through the current profile.
void hid_apply_inputs();
// Applies one input value to its target.
void hid_apply_axis_input(float a, const HidAssignment& as, bool creep, bool relative);

// The controller that held something went away: every axis it set moving
// gets move-axis modes 1 and 2 with 0 and every function it holds its
// release. The number of axes and functions stopped.
int hid_stop_held();
// Something the controllers set moving still runs.
bool hid_motion_running();

// The live values the box setup page shows: input row n (X, Y, Z, X/Y/Z
// rotate, XV/YV/ZV rotate, slider, dials 0..3), button n.
int hid_input_value(int row);
int hid_button_value(int button);

}  // namespace tavix::hid
