#pragma once
// Locking the run-control bar: the " Buttons Locked " toggle of the side
// menu disables the run controls the operator chose in "Lockable Buttons
// Setup", so a busy stage cannot fire a run by accident. The choices are
// not stored: they start at their defaults at every start.
//
// Window thread only.

#include <array>

#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/push_button.h"

namespace tavix::editing {

inline constexpr int kLockables = 16;

// One flag per lockable control, in the setup window's order.
struct LockSettings {
  std::array<int, kLockables> lock{};
};
LockSettings& lock_settings();
// The defaults: everything that starts motion locked, the forward step free.
void reset_lock_settings();
// The check box texts, in order.
const std::array<const char*, kLockables>& lockable_names();

// Locks (1) or frees (0) the chosen run controls; freeing frees them all.
void lock_run_buttons(int state);

class LockableButtonsSetup : public widgets::CDialogWindow {
 public:
  widgets::CPushButton ok;
  std::array<widgets::CCheckBox, kLockables> boxes;
};
void show_lockable_buttons_setup();
LockableButtonsSetup* lockable_buttons_setup();

}  // namespace tavix::editing
