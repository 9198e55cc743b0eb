// The two waypoint passes of the preparation that look at holds: the
// held-position check (or copy) and the re-timing from hold and move frames.

#include <cstdio>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/messages.h"

namespace tavix::runcontrol {

namespace {

// Two values differ when one of them is set and they are unequal.
bool differs(float a, float b) { return (!is_blank_value(a) || !is_blank_value(b)) && a != b; }

constexpr int kCheckedCartValues = 16;
constexpr std::size_t kHeldTextMax = 1024;

struct Differences {
  bool notional = false, axis = false, target = false, cartesian = false;
  bool any() const { return notional || axis || target || cartesian; }
};

Differences compare(const engine::wayp& a, const engine::wayp& b) {
  const auto& flags = job_flags();
  const bool tracking = flags[0] != 0;
  Differences d;
  if ((tracking && differs(a.target, b.target)) || (flags[1] == 1 && differs(a.foc_target, b.foc_target)) ||
      (flags[23] != 0 && differs(a.focal, b.focal)) || (flags[24] != 0 && differs(a.fstop, b.fstop)) ||
      (flags[10] != 0 && differs(a.horizon, b.horizon))) {
    d.notional = true;
  }
  const int naxes = engine::move_state().naxes;
  for (int x = 0; x < naxes; ++x) {
    const auto k = static_cast<std::size_t>(x);
    if (differs(a.pos[k], b.pos[k]) || differs(a.upfair[k], b.upfair[k]) || differs(a.downfair[k], b.downfair[k])) {
      d.axis = true;
    }
  }
  if (tracking && differs(a.target, b.target)) d.target = true;
  if (tracking && flags[2] != 0) {
    for (int c = 0; c < kCheckedCartValues; ++c) {
      const auto k = static_cast<std::size_t>(c);
      if (differs(a.cart[k], b.cart[k]) || differs(a.vupfair[k], b.vupfair[k]) ||
          differs(a.vdownfair[k], b.vdownfair[k])) {
        d.cartesian = true;
      }
    }
  }
  return d;
}

// The values of `from` onto `to`; `to` keeps its time, its place in the
// list and its hold and move frames.
void copy_values(const engine::wayp& from, engine::wayp& to) {
  const float time = to.time, holdframes = to.holdframes, moveframes = to.moveframes;
  const std::int16_t poshold = to.poshold;
  engine::wayp_copy_values(to, from, engine::move_state().naxes);
  to.time = time;
  to.poshold = poshold;
  to.holdframes = holdframes;
  to.moveframes = moveframes;
}

float frames_or_zero(float v) { return is_blank_value(v) ? 0.0f : v; }

}  // namespace

void held_position_pass() {
  engine::MoveState& m = engine::move_state();
  const int mode = jobs::job_state().job.i32(jobf::kHeldPositions);
  if (mode == 0) return;
  if (mode == 1) {
    std::string text = "A Held Position is different\n";
    int found = 0;
    int number = 1;  // 1-based number of the next waypoint
    for (engine::wayp* w = m.firstwayp; w != nullptr && w->next != nullptr; w = w->next) {
      ++number;
      if (w->next->poshold == 0) continue;
      const Differences d = compare(*w, *w->next);
      if (!d.any()) continue;
      if (++found == 5) break;
      char line[96];
      std::snprintf(line, sizeof line, "Difference at frame %d waypoint %d in", static_cast<int>(w->next->time),
                    number);
      text += line;
      if (d.notional) text += " Notional,";
      if (d.axis) text += " Axis,";
      if (d.target) text += " Target,";
      if (d.cartesian) text += " Cartesian,";
      text += " position or fairing\n";
    }
    if (found > 0) {
      if (text.size() > kHeldTextMax - 1) text.resize(kHeldTextMax - 1);
      shell::warning_box("%s", text.c_str());
    }
    return;
  }
  bool copied = false;
  for (engine::wayp* w = m.firstwayp; w != nullptr && w->next != nullptr; w = w->next) {
    if (w->next->poshold == 0) continue;
    copy_values(*w, *w->next);
    copied = true;
  }
  if (copied) {
    m.recalc.needmove = 1;
    m.recalc.needbez = 1;
    m.recalc.needlimchk = 1;
    seam::run(prep_state().hooks.display_lines, "PrepHooks::display_lines", 0);
  }
}

void hold_frame_retime() {
  engine::MoveState& m = engine::move_state();
  float t = 0.0f;
  for (engine::wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    w->time = t;
    t += frames_or_zero(w->holdframes) + frames_or_zero(w->moveframes);
  }
  engine::wayp* last = m.lastwayp;
  if (last != nullptr && !is_blank_value(last->holdframes) && last->holdframes > 0.0f) {
    // The last waypoint's hold needs a waypoint of its own to end on.
    if (engine::addwayp() == 0 && m.lastwayp != nullptr && m.lastwayp != last) {
      engine::wayp* added = m.lastwayp;
      copy_values(*last, *added);
      added->holdframes = 0.0f;
      added->moveframes = 0.0f;
      added->time = t;
      log_info("Adding a line to handle an end point hold/move\n");
    }
  }
  m.recalc.needmove = 1;
  m.recalc.needlimchk = 1;
}

}  // namespace tavix::runcontrol
