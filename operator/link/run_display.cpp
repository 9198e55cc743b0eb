/*
 * Keeps one display record for the whole program; an update edits it in place, raises its change
 * count, then calls the watches in the order they were added.
 */
#include "operator/link/run_display.h"

#include <utility>
#include <vector>

namespace tavix::link {

namespace {

struct DisplayState {
  RunDisplay display;
  std::vector<std::pair<int, std::function<void(const RunDisplay&)>>> watches;
  int next_id = 1;
};

DisplayState& state() {
  static DisplayState s;
  return s;
}

}  // namespace

const RunDisplay& run_display() { return state().display; }

void update_run_display(const std::function<void(RunDisplay&)>& change) {
  DisplayState& s = state();
  change(s.display);
  ++s.display.changes;
  // A watch may remove itself: call a copy.
  const auto watches = s.watches;
  // A watch removed during this loop is still called this once; one added waits for the next
  // update.
  for (const auto& [id, watch] : watches) {
    if (watch) watch(s.display);
  }
}

int watch_run_display(std::function<void(const RunDisplay&)> watch) {
  DisplayState& s = state();
  s.watches.emplace_back(s.next_id, std::move(watch));
  return s.next_id++;
}

void unwatch_run_display(int id) {
  auto& w = state().watches;
  // An unknown id removes nothing.
  std::erase_if(w, [id](const auto& e) { return e.first == id; });
}

// Ids restart at 1 too, so one kept from before may match a newer watch.
void reset_run_display() { state() = DisplayState{}; }

}  // namespace tavix::link
