#pragma once
// Waiting on a condition with a generous ceiling, never on a set time.

#include <chrono>
#include <thread>

namespace tavix::testing {

// Asks `done` until it answers true (then true) or `limit` has passed (then
// false), resting `pause` between two asks (none: asks again at once, for a
// state that lasts only a few ticks).
template <class Pred>
bool wait_until(Pred&& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return false;
}

}  // namespace tavix::testing
