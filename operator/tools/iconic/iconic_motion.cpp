/*
 * Turns the icon window's transport buttons into browse, go-to and run calls, and derives the
 * timeline from the list of waypoints. Presses and releases enter by button number; a go-to first
 * brings the rig to rest, then chooses a frame from the waypoint times and hands it to the link
 * layer. The job's fields are shared state: update_timeline writes the move start and end that
 * iconic_goto_waypoint checks its target against.
 */
#include "operator/tools/iconic/iconic_motion.h"

#include <algorithm>
#include <utility>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"

namespace tavix::iconic {

namespace {

using runcontrol::job_f;
using runcontrol::set_job_f;
namespace jobf = runcontrol::jobf;

// The window's browse direction as the browse buttons' code (1 backwards,
// 2 forwards, 0 stop).
int browse_code(int direction) { return direction == 1 ? 2 : direction == 2 ? 1 : 0; }

}  // namespace

void iconic_browse(int direction) { runcontrol::browse_by_strip(browse_code(direction)); }

void iconic_browse_from_box(int box_code) { runcontrol::browse_by_box(box_code == 1 || box_code == 2 ? box_code : 0); }

// Walks to the first time not below current, remembering the one before it. With times 10, 20, 30:
// from 20, previous is 10 and next 30; from 25 they are 20 and 30; from 35 both are 30. Before the
// first waypoint both are 10, and on the last one next stays 30. An empty list answers current,
// and an unknown kind the first time.
float goto_waypoint_target(const std::vector<float>& times, float current, int kind) {
  if (times.empty()) return current;
  if (kind == kGotoLast) return times.back();
  if (kind != kGotoPrevious && kind != kGotoNext) return times.front();
  std::size_t i = 0;
  float previous = times.front();
  while (times[i] < current && i + 1 < times.size()) {
    previous = times[i];
    ++i;
  }
  if (times[i] < current) previous = times[i];  // past the last: the last is the one before
  float next = times[i];
  if (times[i] == current && i + 1 < times.size()) next = times[i + 1];
  return kind == kGotoNext ? next : previous;
}

std::vector<float> waypoint_times() {
  std::vector<float> t;
  for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) t.push_back(w->time);
  return t;
}

void iconic_goto_waypoint(int kind) {
  seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control");
  // The rig must be at rest before a target is chosen; if it does not stop, the current frame is
  // kept.
  if (!runcontrol::stop_move_and_wait()) {
    shell::error_box("System was in a run state\n and could not do the Goto Waypoint command");
    return;
  }
  const std::vector<float> times = waypoint_times();
  if (times.empty()) return;
  const float target = goto_waypoint_target(times, job_f(jobf::kCurrentFrame), kind);
  // A target outside the move is dropped, and the current frame stays.
  if (target < job_f(jobf::kMoveStart) || target > job_f(jobf::kMoveEnd)) {
    log_info("Goto waypoint: frame %.1f is outside the move\n", static_cast<double>(target));
    return;
  }
  set_job_f(jobf::kCurrentFrame, target);
  link::run_ops_state().goto_frame = target;
  seam::run(link::run_ops_services().goto_frame, "RunOpsServices::goto_frame", target, 0);
}

int run_button_action(int run_state) {
  switch (run_state) {
    case 4: case 6: case 7: case 8: case 46: return 0;
    case 3: case 5: case 34: case 35: return 1;
    default: return 2;
  }
}

void transport_press(int button) {
  switch (button) {
    case 1: iconic_goto_waypoint(kGotoFirst); break;
    case 2: iconic_browse(2); break;
    case 3: iconic_goto_waypoint(kGotoPrevious); break;
    case 4: (void)link::stop_button(); break;
    case 5:
      switch (run_button_action(link::run_state_vars().last_run_state)) {
        case 0: (void)link::shoot(); break;
        case 1: (void)link::run_goto(); break;
        default:
          (void)link::run_forward();
          (void)link::run_goto();
          break;
      }
      break;
    case 6: iconic_goto_waypoint(kGotoNext); break;
    case 7: iconic_browse(1); break;
    case 8: iconic_goto_waypoint(kGotoLast); break;
    default: break;
  }
}

void transport_release(int button) {
  // Only the two browse buttons act while held; releasing another one must not stop what its press
  // started.
  if (button != 2 && button != 7) return;
  iconic_browse(0);
  (void)link::stop_button();
}

TimelineModel timeline_model(const std::vector<float>& times, float run_start, float frame_rate) {
  TimelineModel m;
  // The cast drops the fraction, so 12.9 becomes key frame 12.
  for (float t : times) m.key_frames.push_back(static_cast<int>(t));
  if (!times.empty()) {
    m.move_start = times.front();
    m.move_end = times.back();
  }
  // The length of the whole move, whatever part of it was run last.
  m.move_length = m.move_end - m.move_start;
  m.range_low = std::max(0, static_cast<int>(run_start));
  // Keeps the range from turning inside out: a run start of 80 with a move end of 50 gives 80 to
  // 80.
  m.range_high = std::max(m.range_low, static_cast<int>(m.move_end));
  m.frame_rate = static_cast<int>(frame_rate);
  return m;
}

TimelineModel update_timeline() {
  const TimelineModel m = timeline_model(waypoint_times(), job_f(jobf::kRunStart), job_f(jobf::kMoveSpeed));
  // With no waypoints the job keeps its old start, end and length instead of being set to zero.
  if (!m.key_frames.empty()) {
    // Written only when they change: the window's idle pass runs this often.
    for (const auto& [field, value] : {std::pair{jobf::kMoveStart, m.move_start}, std::pair{jobf::kMoveEnd, m.move_end},
                                       std::pair{jobf::kMoveLength, m.move_length}}) {
      if (job_f(field) != value) set_job_f(field, value);
    }
  }
  return m;
}

}  // namespace tavix::iconic
