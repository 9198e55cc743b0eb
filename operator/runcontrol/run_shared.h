#pragma once
// Small shared reads of run control: the job flags, the axes of the system
// and their names, enabled flags and mimic states.

#include <array>
#include <cstdint>
#include <string>

namespace tavix::runcontrol {

// The 45 job-type flags of the settings (the engine mirrors them).
std::array<std::int32_t, 45>& job_flags();
// Sets job flag n in the settings and in the engine (its status is ignored).
void set_job_flag(int n, int value);
// The axes run control walks: the SoftAxes setting when set, never more
// than the engine's axes.
int soft_axes();
// The axis's name from its setup record ("Axis n" when it has none).
std::string axis_name(int axis);
// The camera axis (the preparation's when set, else the one after the soft
// axes when the camera is internal; -1 none) and the focus axis (the
// preparation's when set, else the current lens's).
int camera_axis();
int focus_axis();
// Through the preparation's hooks when set, else as the controller link
// keeps them: enabled (engaged by the operator), mimic state.
bool axis_enabled(int axis);
int axis_mimic(int axis);
// Text on the hand-held box (through the preparation's hook when set).
void show_hhb_text(const char* text);

}  // namespace tavix::runcontrol
