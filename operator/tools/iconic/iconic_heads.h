#pragma once
// The launcher's head-mode buttons: on a rig with several camera heads each
// head's button cycles it through PROGRAM, RECORD, PLAY and LIVE, sent to
// the controller as the mimic states of the head's axes. The modes live for
// the whole program run, so closing and reopening the launcher keeps them.
//
// Window thread only.

#include <array>
#include <functional>

#include "platform/ui/geometry.h"

namespace tavix::iconic {

inline constexpr int kHeadRows = 10;   // addressable head rows
inline constexpr int kHeadButtons = 4;  // rows with a button in the launcher
inline constexpr int kHeadRoles = 6;

enum HeadMode { kHeadProgram = 0, kHeadRecord = 1, kHeadPlay = 2, kHeadLive = 3 };

std::array<int, kHeadRows>& iconic_head_modes();
const char* iconic_head_mode_name(int mode);
// The head button's text colour for a mode.
ui::Colour iconic_head_mode_colour(int mode);
// The mimic state sent for a mode, and the mimic selection recorded.
int head_mode_mimic_state(int mode);
int head_mode_mimic_selection(int mode);
// The mode an axis's mimic state shows.
int head_mode_of_mimic_state(int state);

// Head row `row` to its next mode; refused (logged, beeped) while a move runs.
// True when it changed.
bool ToggleHeadMode(int row);
// Every head row's mode from its axes' mimic states, and its button.
void RefreshHeadModes();
// Enables the head buttons of the first `n` rows (the rig's head count).
void EnableHeadRows(int n);
// After a kinematics download: the head count reaches the launcher when it exists.
void iconic_enable_head_rows(int n);
int iconic_enabled_head_rows();

// Fills the launcher's and the kinematics download's seams for the heads.
void install_iconic_heads();

}  // namespace tavix::iconic
