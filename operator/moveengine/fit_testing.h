#pragma once
// Test support for curve fitting: captured log lines, chain walks and
// continuity checks. Used by the *_test.cpp files of this folder only.

#include <cmath>
#include <string>
#include <vector>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "root/curves/cseg.h"

namespace tavix::engine::fit_testing {

// Collects every engine log line while alive (a test host installed in
// place of the one before).
class LogCapture {
 public:
  LogCapture() : previous_(set_engine_host(&host)) {}
  ~LogCapture() { set_engine_host(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  bool contains(const std::string& text) const {
    for (const auto& l : host.lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  TestHost host{kMaxAxes};

 private:
  EngineHost* previous_;
};

inline std::vector<const root::cseg*> segments(const root::cseg* head) {
  std::vector<const root::cseg*> out;
  for (const root::cseg* s = head; s != nullptr; s = s->next) out.push_back(s);
  return out;
}

// Value of the chain at t, from the segment the controller's forward walk finds.
inline double value_at(const root::cseg* head, float t) {
  return root::cseg_eval(root::cseg_find(head, nullptr, t), t);
}

// Largest jump of value, velocity and acceleration over the chain's joints.
struct Jumps {
  double pos = 0, vel = 0, acc = 0;
};
inline Jumps joint_jumps(const root::cseg* head) {
  Jumps j;
  for (const root::cseg* s = head; s != nullptr && s->next != nullptr; s = s->next) {
    const root::cseg* n = s->next;
    const float t = n->start;
    j.pos = std::fmax(j.pos, std::fabs(root::cseg_eval(s, t) - root::cseg_eval(n, t)));
    j.vel = std::fmax(j.vel, std::fabs(root::cseg_vel(s, t) - root::cseg_vel(n, t)));
    j.acc = std::fmax(j.acc, std::fabs(root::cseg_acc(s, t) - root::cseg_acc(n, t)));
  }
  return j;
}

// True when each segment starts where the one before ends (no gap, no overlap),
// and times never run backwards.
inline bool contiguous(const root::cseg* head) {
  for (const root::cseg* s = head; s != nullptr; s = s->next) {
    if (s->end < s->start) return false;
    if (s->next != nullptr && s->next->start != s->end) return false;
    if (s->next != nullptr && s->next->prev != s) return false;
  }
  return true;
}

}  // namespace tavix::engine::fit_testing
