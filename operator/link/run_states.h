#pragma once
// The controller's run states (its 16-bit run-state word) that the
// operator's run operations and run control look at.

namespace tavix::link::runstate {

inline constexpr int kStop = 1;            // stopped: no run, no go-to
inline constexpr int kReadyToGoto = 3;
inline constexpr int kReadyToShoot = 4;
inline constexpr int kGoingTo = 5;
inline constexpr int kShooting = 7;
inline constexpr int kVtrReadyToGoto = 34;
inline constexpr int kBrowsing = 40;
inline constexpr int kBrowseGoing = 41;
inline constexpr int kRollingAfterPreroll = 45;  // the camera rolls, the move waits
inline constexpr int kRolling = 46;

}  // namespace tavix::link::runstate
