#include "root/core/state/run_vars_core.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace tavix::root {

void CoreRecords::reset() {
  *this = CoreRecords{};
  focus_axis.fill(-1);
  zoom_axis.fill(-1);
  safety.fill(-1.0f);  // empty safety slots hold axis -1
}

TablesMutex::TablesMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&m_, &attr);
  pthread_mutexattr_destroy(&attr);
}

TablesMutex::~TablesMutex() { pthread_mutex_destroy(&m_); }

void TablesMutex::lock() {
  if (held_here()) {
    ++depth_;
    return;
  }
  if (pthread_mutex_trylock(&m_) != 0) {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_lock(&m_);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_ = 1;
}

void TablesMutex::let_waiters_in() {
  const int waiting = waiting_.load(std::memory_order_relaxed);
  if (waiting == 0 || held_here()) return;
  // A thread that gives the lock up and takes it again at once would win it
  // back every time before a waiter is even woken: give the waiters a
  // moment to take it (bounded, so a waiter that is itself held up never
  // stops the tick).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  while (waiting_.load(std::memory_order_relaxed) >= waiting && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

void TablesMutex::unlock() {
  if (--depth_ > 0) return;
  owner_.store(std::thread::id{}, std::memory_order_relaxed);
  pthread_mutex_unlock(&m_);
}

bool TablesMutex::held_here() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

int TablesMutex::release_all() {
  if (!held_here()) return 0;
  const int depth = depth_;
  depth_ = 1;
  unlock();
  return depth;
}

void TablesMutex::retake(int depth) {
  if (depth <= 0) return;
  lock();
  depth_ = depth;
}

void CoreState::start_system(int naxes, int nboards) {
  std::lock_guard<TablesMutex> lock(tables_mutex);
  AxisTables& t = axes;
  t = AxisTables{};
  t.naxes = std::clamp(naxes, 0, kMaxAxes);
  t.nboards = std::clamp(nboards, 0, kMaxBoards);
  const auto n = static_cast<std::size_t>(t.naxes);
  t.axis.assign(n, Axisdata{});
  for (Axisdata& r : t.axis) {
    r.display_scale = 6.25e-6f;
    r.internal_scale = 6.25e-8f;
    r.max_velocity = 1.0f;
    r.max_acceleration = 1.0f;
  }
  for (auto& row : t.ring) row.assign(n, 0);
  for (auto& row : t.actpos) row.assign(n, 0);
  t.state_word.assign(n, 0);
  t.limit_flags.assign(n, 0);
  t.brake_count.assign(n, 0);
  t.mimic_state.assign(n, 0);
  t.trip_code.assign(n, 0);
  t.active_eval.assign(n, EvalKind::Mimic);
  t.move_eval.assign(n, EvalKind::Mimic);
  t.goto_roll.assign(n, RollRecord{});
  t.goto_posns.assign(n, 0.0f);
  t.lookup_curve.clear();
  t.lookup_curve.resize(n);
  t.live_prev_p.assign(n, 0.0f);
  t.mi_high.fill(std::numeric_limits<std::int32_t>::min());
  t.mi_low.fill(std::numeric_limits<std::int32_t>::max());
  t.mi_dir.fill(0);
  eval.prepare_move();
  timing.total_ticks = 0;
}

void CoreState::reset() {
  timing = TickTiming{};
  run = RunStateVars{};
  rec.reset();
  plan.reset();
  eval.reset();
  link_state = 0;
  link_fault = 0;
  start_system(0, 0);
  sized_for_start = 0;
}

}  // namespace tavix::root
