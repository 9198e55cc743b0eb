#pragma once
// Waits for the controller's idle run state (1) after a stop: at most 100
// reads 1 ms apart. Used after the time-lapse's Stop, by the Stop Motion Pro
// link and by the icon-grid launcher before they start something new.
//
// Window thread only (it blocks it for at most about 100 ms).

#include <functional>

namespace tavix::tools {

inline constexpr int kIdlePolls = 100;

// True when the run state was 1 at once or within the polls; false when it
// never came (or could not be read), for the caller to act on.
[[nodiscard]] bool wait_for_idle();
// The same over a given reader (the run state, -1 unreadable) and pause
// between reads.
[[nodiscard]] bool wait_for_idle(const std::function<int()>& run_state, const std::function<void()>& pause);

}  // namespace tavix::tools
