#include "operator/moveengine/move_state.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "operator/moveengine/cart2axes_kinematics.h"

namespace tavix::engine {

namespace {

std::unique_ptr<MoveState>& state_slot() {
  static std::unique_ptr<MoveState> state = std::make_unique<MoveState>();
  return state;
}

// The state every entry reaches, without the function-local static's guard
// on each of the many reads per edited cell. Set on the first read and by
// every reset.
constinit std::atomic<MoveState*> g_current{nullptr};

// Frees a list through its release, which hands each record back to `source`.
template <class T, class Release>
void free_list(T*& head, MemorySource* source) {
  while (head != nullptr) {
    T* next = head->next;
    Release{source}(head);
    head = next;
  }
}

}  // namespace

MoveState::~MoveState() { free_records(); }

void MoveState::free_records() {
  note_move_change();
  free_list<wayp, WaypRelease>(firstwayp, memory);
  lastwayp = cwayp = nullptr;
  nwayp = 0;
  free_list<speedpnt, SpntRelease>(firstspnt, memory);
  lastspnt = cspnt = nullptr;
  if (trgvelpath == camvelpath) trgvelpath = nullptr;  // shared while the profile is locked
  for (bezpnt** head : {&cambez, &trgbez, &upbez, &camvelpath, &trgvelpath, &horvelpath}) {
    free_list<bezpnt, BezRelease>(*head, memory);
  }
  cfbezp = nullptr;
  cbezp = nullptr;
}

MoveState& move_state() {
  MoveState* s = g_current.load(std::memory_order_acquire);
  if (s == nullptr) [[unlikely]] {
    s = state_slot().get();
    g_current.store(s, std::memory_order_release);
  }
  return *s;
}

void reset_move_state(int naxes) {
  note_move_change();
  auto& slot = state_slot();
  slot->free_records();  // with the source the records came from
  slot = std::make_unique<MoveState>();
  g_current.store(slot.get(), std::memory_order_release);
  slot->naxes = static_cast<std::int16_t>(std::clamp(naxes, 0, kMaxAxes));
  slot->first_tt_axis = slot->naxes;
  // A new move's solves start from the setup's references.
  forget_kinematic_memory();
}

std::uint16_t guard_runstate() {
  const std::int16_t rs = move_state().runstate;
  return (rs >= 0 && rs <= 2) ? 0 : 10;
}

namespace {
std::atomic<std::uint64_t> g_move_revision{1};
}  // namespace

std::uint64_t move_revision() { return g_move_revision.load(std::memory_order_acquire); }
void note_move_change() { g_move_revision.fetch_add(1, std::memory_order_acq_rel); }

std::uint16_t guard_mutator_reading() {
  if (std::uint16_t s = guard_runstate(); s != 0) return s;
  if (move_state().movelocked != 0) return set_status(57);
  return 0;
}

std::uint16_t guard_mutator() {
  const std::uint16_t s = guard_mutator_reading();
  if (s == 0) note_move_change();
  return s;
}

}  // namespace tavix::engine
