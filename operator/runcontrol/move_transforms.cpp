/*
 * Reworks the engine's waypoints in place, for the whole move or a section. Numbers typed in the
 * dialogs wait in g_state; an operation checks them, records an undo step and then drives the
 * engine through calls that act on the currently selected waypoint, so a waypoint is selected
 * before it is read or written. Operations that add waypoints first make empty room, then fill it
 * with copied values and new times. A status of 0 means success, and the first failure stops the
 * loops. scale_move records no undo step itself; scale_from_dialog does that for it.
 */
#include "operator/runcontrol/move_transforms.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "common/rigdata.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/mimic_moves.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/messages.h"

namespace tavix::runcontrol {

namespace {

using link::Status;

// Shared by the operations below. copy_values and refresh_editor reach the editor through it, so
// it must be filled before an operation that copies waypoints can succeed.
TransformHooks g_hooks;
TransformState g_state;

jobs::JobRecord& job() { return jobs::job_state().job; }
std::string error_text(int status) { return link::engine_error_text(status); }

// Frames written here are whole: add a half and truncate.
float round_frame(float t) { return std::trunc(t + 0.5f); }

// Read live from the engine, so the result grows as waypoints are inserted. Code that needs the
// count from before an insertion has to keep its own copy, as replicate_section does with n_wp.
int waypoint_count() { return engine::move_state().nwayp; }

// Leaves waypoint n selected on success. shift_from and stretch_section rely on this: they write
// the new time straight afterwards without selecting the waypoint again.
Status time_of(int n, float* t) {
  if (const Status s = link::tio_get_point_v(n); s != 0) return s;
  return link::tio_get_waypoint_time_v(t);
}
Status set_time_of(int n, float t) {
  if (const Status s = link::tio_get_point_v(n); s != 0) return s;
  return link::tio_set_waypoint_time_v(t);
}

Status copy_values(int from, int to) {
  return seam::ask(g_hooks.copy_waypoint_values, "TransformHooks::copy_waypoint_values", TransformStatus{7}, from,
                   to);
}

// Waypoint `to` gets time `t` and the values of waypoint `from`.
Status lay_down(int from, int to, float t) {
  // Values go first and the time second. set_time_of selects `to` itself, so it does not matter
  // which waypoint the copy left selected.
  if (const Status s = copy_values(from, to); s != 0) return s;
  return set_time_of(to, t);
}

void refresh_editor() {
  seam::run(g_hooks.refresh_editor, "TransformHooks::refresh_editor");
}

// Moves every waypoint from index `first` on by `shift` frames.
Status shift_from(int first, float shift) {
  for (int i = first; i < waypoint_count(); ++i) {
    float t = 0;
    if (const Status s = time_of(i, &t); s != 0) return s;
    if (is_blank_value(t)) continue;
    if (const Status s = link::tio_set_waypoint_time_v(t + shift); s != 0) return s;
  }
  return 0;
}

// `count` new waypoints directly after waypoint `after` (0-based).
Status make_room(int after, int count) {
  // Decided once, before the count starts to grow. Adding and inserting are different engine
  // calls: at the end there is no following waypoint to insert in front of.
  const bool at_end = after + 1 >= waypoint_count();
  for (int i = 0; i < count; ++i) {
    Status s = 0;
    if (at_end) {
      // The count is read again on each pass, so each new waypoint goes after the one just added.
      s = link::tio_get_point_v(waypoint_count() - 1);
      if (s == 0) s = link::tio_add_waypoint_v();
    } else {
      // Each lands before the waypoint that followed `after`.
      s = link::tio_get_point_v(after + 1 + i);
      if (s == 0) s = link::tio_insert_waypoint_v();
    }
    if (s != 0) return s;
  }
  return 0;
}

// Replicated or repeated mimic moves are not laid down again.
void mimic_check() {
  // Only warns: the callers run it after the new waypoints are laid down, and it neither changes
  // their status nor takes anything back. Mimic values 0 and 3 do not count as mimic data here,
  // and a nonzero mimic_mode suppresses the check.
  if (run_command_state().mimic_mode != 0) return;
  bool carries = false;
  for (int a = 0; a < engine::move_state().naxes && !carries; ++a) {
    const int m = engine::axis_mimic(a);
    carries = m != 0 && m != 3;
  }
  for (int c = 0; c < engine::kVirtualAxes && !carries; ++c) {
    const int m = engine::cart_mimic(c);
    carries = m != 0 && m != 3;
  }
  if (carries) shell::warning_box("Move replication does not \n support mimic move data \n");
}

// A word of the configured rig record; -1 without one.
int rig_word(std::size_t word) {
  // The -1 for a missing record fits the callers: flip_pan_arm treats a negative axis as
  // unassigned, and choose_redistribution sees a model other than 7.
  const Rigdata* r = engine::engine_host().rig_record();
  return r != nullptr ? r->i32(word) : -1;
}

// 0 is handled as tracking off. goto_to_move_command clears this same flag before it rebuilds the
// move.
int tracking_mode() { return engine::move_state().jobflags[0]; }

}  // namespace

TransformHooks& transform_hooks() { return g_hooks; }
void reset_transform_hooks() { g_hooks = TransformHooks{}; }
TransformState& transform_state() { return g_state; }
void reset_transform_state() { g_state = TransformState{}; }

int frame_at_fraction(float fraction) {
  const float start = job().f32(jobf::kMoveStart), end = job().f32(jobf::kMoveEnd);
  return static_cast<int>(start + (end - start) * fraction);
}

TransformStatus scale_move(float length) {
  const float start = job().f32(jobf::kMoveStart), end = job().f32(jobf::kMoveEnd);
  Status status = 0;
  // Both conditions protect the divisions below: a zero length would divide by zero in the factor,
  // and an empty span would make the factor itself zero.
  if (length <= 0 || end == start) {
    status = 16;  // a move without a time span cannot be scaled
  } else {
    // The factor is old length over new length, so times are divided by it. With start 0, end 100
    // and length 250 the factor is 0.4, and a waypoint at 30 moves to 75. The start frame maps
    // onto itself.
    const float factor = (end - start) / length;
    const auto map = [&](float t) { return round_frame(start + (t - start) / factor); };
    // The walk has its own status `at`, so running out of waypoints ends the loop without being
    // reported as an error. Only a failed read or write reaches `status`.
    for (Status at = link::tio_first_waypoint_v(); at == 0 && status == 0; at = link::tio_next_waypoint_v()) {
      float t = 0;
      status = link::tio_get_waypoint_time_v(&t);
      if (status == 0 && !is_blank_value(t)) status = link::tio_set_waypoint_time_v(map(t));
    }
    // Speed points are re-timed only when this job flag is set. The value read from each point
    // goes through the same mapping as its time, so it is treated as a frame of the move as well.
    if (status == 0 && engine::move_state().jobflags[6] != 0) {
      for (Status at = link::tio_first_point(1); at == 0 && status == 0; at = link::tio_next_point(1)) {
        float t = 0, v = 0;
        status = link::tio_get_position_time(1, &t);
        if (status == 0) status = link::tio_get_speed_point_value(0, &v);
        if (status == 0) {
          float nt = map(t);
          status = link::tio_set_position_time(1, &nt);
        }
        if (status == 0) status = link::tio_set_speed_point_value(0, map(v));
      }
    }
  }
  refresh_editor();
  if (status != 0) shell::error_box(" Could not scale the move \n %s ", error_text(status).c_str());
  return status;
}

void scale_from_dialog(int source) {
  // Frames are the fallback: a source other than 1 or 2 uses scale_frames. Seconds become frames
  // through the job's speed and are rounded to a whole frame, while timecode frames are taken as
  // they are.
  float length = g_state.scale_frames;
  if (source == 1) length = round_frame(g_state.scale_seconds * job().f32(jobf::kMoveSpeed));
  if (source == 2) length = static_cast<float>(g_state.scale_timecode_frames);
  if (length <= 0) {
    shell::error_box("Can't scale a move to 0 length\n");
    return;
  }
  // scale_move works from the job's start and end frames, so the job is prepared before they are
  // read. This also comes before save_undo, so a bad job adds no undo step.
  if (const Status s = prepjob(kPrepareOnly); s != 0) {
    shell::error_box("Bad Job %s", error_text(s).c_str());
    return;
  }
  jobs::save_undo(kUndoScaleMove);
  (void)scale_move(length);
}

TransformStatus stretch_section() {
  const float end = g_state.stretch_end;
  if (end <= 0) {
    shell::error_box(" Can't stretch a section to 0");
    return 1;
  }
  // The dialog holds floats; the casts drop any fraction, so 2.7 names waypoint 2.
  const int from = static_cast<int>(g_state.stretch_from), to = static_cast<int>(g_state.stretch_to);
  const int n = waypoint_count();
  float t_from = 0, t_to = 0;
  // Both ends must be waypoints of the move, and the new end after the
  // section's start (no zero or negative factor).
  if (from < 1 || to > n || to <= from || time_of(from - 1, &t_from) != 0 || time_of(to - 1, &t_to) != 0 ||
      end <= t_from || t_to <= t_from) {
    shell::error_box(" Illegal Stretch Entry ");
    return 1;
  }
  jobs::save_undo(kUndoStretchMove);
  // Old section length over new length. A section from 100 to 140 with a new end of 120 gives 40 /
  // 20 = 2, so a waypoint at 120 moves to 110 and the one at 140 to 120.
  const float factor = (t_to - t_from) / (end - t_from);
  Status status = 0;
  float new_to = t_to;
  // Counting from 1, `from` is the section's first waypoint; as a 0-based index it is the one
  // after it. The section's start therefore keeps its time, and the loop ends on the section's
  // last waypoint, `to` - 1.
  for (int i = from; i < to && status == 0; ++i) {
    float t = 0;
    status = time_of(i, &t);
    if (status == 0) {
      const float nt = round_frame(t_from + (t - t_from) / factor);
      status = link::tio_set_waypoint_time_v(nt);
      // Keeps the rounded time the section's end really got. Shifting the followers by the
      // difference from this value preserves the gap behind the section exactly, even when the
      // typed end was not a whole frame.
      if (i == to - 1) new_to = nt;
    }
  }
  if (status == 0 && to < n) status = shift_from(to, new_to - t_to);
  refresh_editor();
  if (status != 0) shell::error_box(" Could not stretch the move \n %s ", error_text(status).c_str());
  return status;
}

TransformStatus replicate_section() {
  const int from = g_state.replicate_from, to = g_state.replicate_to, times = g_state.replicate_times;
  const int hold = g_state.hold_frames;
  const int n_wp = waypoint_count();
  const char* refusal = nullptr;
  // The first test that matches gives the message. Because `from` < `to` is settled first, the
  // later tests only have to bound each end.
  if (from >= to) {
    refusal = "Replicate to must be greater \n than replicate from ";
  } else if (from > n_wp || from < 1) {
    refusal = "Replicate from is not a valid \nposition in this move";
  } else if (to > n_wp) {
    refusal = "Replicate to is not a valid \nposition in this move";
  } else if (times < 1) {
    refusal = "Replicate times must be \n at least 1 ";
  } else if (hold < 0) {
    // Each pass runs to the other end of the section, so an odd count finishes on its start. In
    // the middle of a move the following waypoint would then come after the wrong position; at the
    // end of the move nothing follows.
    refusal = "Hold frames cannot be negative ";
  } else if (to < n_wp && times % 2 != 0) {
    refusal = "Replication by an odd number should \nnot occur mid move";
  }
  if (refusal != nullptr) {
    shell::error_box("%s", refusal);
    return 1;
  }
  jobs::save_undo(kUndoReplicateMove);
  const int f0 = from - 1, t0 = to - 1;
  const int n = to - from + 1;
  // Each pass adds one waypoint per gap of the section, since the turning point is already there,
  // plus one more for the hold if there is one. Waypoints 2 to 4, three times with a hold, need 2
  // * 3 + 3 = 9.
  const int added = (to - from) * times + (hold > 0 ? times : 0);
  std::vector<float> gaps(static_cast<std::size_t>(n), 0.0f);
  float t_to = 0, t_after = 0;
  // These times are read before make_room, while the indices still name the original waypoints.
  Status status = time_of(t0, &t_to);
  if (status == 0 && to < n_wp) status = time_of(t0 + 1, &t_after);
  float prev = 0;
  if (status == 0) status = time_of(f0, &prev);
  for (int i = 0; i < n && status == 0; ++i) {
    if (f0 + i + 1 >= n_wp) break;  // the last gap only with a follower
    float t = 0;
    status = time_of(f0 + i + 1, &t);
    gaps[static_cast<std::size_t>(i)] = t - prev;
    prev = t;
  }
  if (status == 0) status = make_room(t0, added);
  float c = t_to;
  if (status == 0) {
    // `source` is the waypoint being copied, `k` the gap being crossed and `d` the direction.
    // Passes start at the section's end and run backwards first. With gaps 5 and 8 and the end at
    // 13, the backward pass lays down 21 and 26, and the forward pass 31 and 39.
    int next = t0 + 1, source = t0, k = n - 1, d = -1;
    for (int cycle = 0; cycle < times && status == 0; ++cycle) {
      // The hold is a second copy of the waypoint just reached, `hold` frames later, so the values
      // stand still between the two.
      if (hold > 0) {
        c += static_cast<float>(hold);
        status = lay_down(source, next++, c);
      }
      for (int j = 0; j < n - 1 && status == 0; ++j) {
        source += d;
        k += d;
        c += gaps[static_cast<std::size_t>(k)];
        status = lay_down(source, next++, c);
      }
      // There is one gap fewer than waypoints, so `k` takes an extra step past the edge before
      // turning. After a backward pass it stands at -1, and the next forward step uses gap 0 again
      // instead of skipping it.
      k += d;
      d = -d;
    }
  }
  // The follower now sits behind the inserted block. It and the waypoints after it move by the
  // time the block added, which keeps their distance from the section's end. A follower whose time
  // was 0 leaves them unshifted.
  if (status == 0 && to < n_wp && t_after != 0) status = shift_from(t0 + added + 1, c - t_to);
  refresh_editor();
  mimic_check();
  if (status != 0) shell::warning_box("Move replication did not work \n %s", error_text(status).c_str());
  return status;
}

TransformStatus repeat_move() {
  const int times = g_state.repeat_times, back = g_state.frames_back;
  const int n = waypoint_count();
  // The check on n also guarantees that times_of has a last element to read further down.
  if (times < 1 || n < 1) {
    shell::error_box("Repeat times must be \n at least 1 ");
    return 1;
  }
  if (back < 0) {
    shell::error_box("Frames back to 1 cannot be negative ");
    return 1;
  }
  jobs::save_undo(kUndoRepeatMove);
  std::vector<float> times_of(static_cast<std::size_t>(n), 0.0f);
  Status status = 0;
  for (int i = 0; i < n && status == 0; ++i) status = time_of(i, &times_of[static_cast<std::size_t>(i)]);
  if (status == 0) status = make_room(n - 1, times * n);
  // `c` runs on across the cycles, so each copy starts `back` frames after the last waypoint laid
  // down. With times 5, 15, 20 and 3 frames back the first copy lands on 23, 33, 38 and the next
  // one starts at 41.
  float c = times_of.back();
  int next = n;
  for (int cycle = 0; cycle < times && status == 0; ++cycle) {
    c += static_cast<float>(back);
    status = lay_down(0, next++, c);
    for (int i = 1; i < n && status == 0; ++i) {
      c += times_of[static_cast<std::size_t>(i)] - times_of[static_cast<std::size_t>(i - 1)];
      status = lay_down(i, next++, c);
    }
  }
  refresh_editor();
  mimic_check();
  if (status != 0) shell::warning_box("Move repeat did not work \n %s", error_text(status).c_str());
  return status;
}

TransformStatus extend_move() {
  const int at = g_state.extend_at, by = g_state.extend_by;
  const float start = job().f32(jobf::kMoveStart), end = job().f32(jobf::kMoveEnd);
  const char* refusal = nullptr;
  if (by == 0) {
    refusal = "Cannot extend a move by 0 frames";
  } else if (at == 0) {
    // Both limits are strict, so the first and last frames are refused too. An extension at frame
    // 0 has already had its own message.
    refusal = "Cannot extend a move at frame 0";
  } else if (!(start < static_cast<float>(at) && static_cast<float>(at) < end)) {
    refusal = "Cannot extend a move at frame outside of the move!";
  }
  if (refusal != nullptr) {
    shell::error_box("%s", refusal);
    return 1;
  }
  if (prepjob(kPrepareOnly) != 0) {
    shell::error_box("Bad move, please fix before extending!");
    return 1;
  }
  jobs::save_undo(kUndoExtendMove);
  const int n = waypoint_count();
  // Finds the first waypoint at or after the chosen frame, skipping blank times. The last waypoint
  // is the default, and the search starts at 1, so the insertion is never in front of the first.
  int place = n - 1;
  for (int i = 1; i < n; ++i) {
    float t = 0;
    if (time_of(i, &t) == 0 && !is_blank_value(t) && t >= static_cast<float>(at)) {
      place = i;
      break;
    }
  }
  const float fa = static_cast<float>(at);
  Status status = link::tio_get_point_v(place);
  if (status == 0) status = link::tio_insert_waypoint_v();
  // A neighbouring pair of waypoints is placed around the cut, the later one first because the
  // second insertion goes in front of it. Extending at 50 gives 51 and then 50; shortening gives
  // 50 and then 49.
  if (status == 0) status = link::tio_set_waypoint_time_v(by > 0 ? fa + 1 : fa);
  if (status == 0) {
    if (link::tio_insert_waypoint_v() == 0) (void)link::tio_set_waypoint_time_v(by > 0 ? fa : fa - 1);
    // When shortening, the selection steps from the earlier waypoint of the pair to the one on the
    // chosen frame before time is taken out.
    if (by < 0) (void)link::tio_next_waypoint_v();
    // The result of the time insertion goes only to the log. The returned status covers placing
    // the first new waypoint.
    if (link::tio_insert_time(static_cast<float>(by)) == 0) {
      log_info("Extension of %6d frames worked\n", by);
    } else {
      log_info("Insertion of %6d frames failed\n", by);
    }
  }
  refresh_editor();
  return status;
}

void confirm_flip_move() {
  shell::confirm_box([] { (void)flip_move(); }, " Flip move end for end ? \n   (Triggers are not changed) ");
}

TransformStatus flip_move() {
  // A move that fails its check is left alone, its mimic data too.
  if (const Status s = prepjob(kPrepareOnly); s != 0) return s;
  jobs::save_undo(kUndoFlipMove);
  const int n = waypoint_count();
  std::vector<float> rel(static_cast<std::size_t>(std::max(n, 1)), 0.0f);
  Status status = 0;
  for (int i = 0; i < n && status == 0; ++i) {
    float r = 0;
    status = link::tio_get_point_v(i);
    if (status == 0) status = link::tio_get_position_time(3, &r);
    // Files each relative time under its mirrored index. With four waypoints, the gap leading into
    // waypoint 1 goes to slot 3, 2 stays at 2 and 3 goes to 1; slot 0 belongs to the first
    // waypoint and stays.
    rel[static_cast<std::size_t>(i == 0 ? 0 : n - i)] = r;
  }
  if (status == 0) status = make_room(n - 1, 1);
  const bool spare_made = status == 0;
  // Swaps values pairwise from the outside in, using the extra waypoint at index n as temporary
  // storage. With an odd count the middle waypoint is its own mirror and is not touched.
  for (int v = 0; v < n / 2 && status == 0; ++v) {
    status = copy_values(v, n);
    if (status == 0) status = copy_values(n - 1 - v, v);
    if (status == 0) status = copy_values(n, n - 1 - v);
  }
  // The spare goes even if a swap failed, since otherwise the move would keep an extra waypoint.
  // The deletion's status is taken over only when there is no earlier error to report.
  if (spare_made) {
    const Status s = link::tio_get_point_v(n);
    const Status d = s == 0 ? link::tio_delete_waypoint_v() : s;
    if (status == 0) status = d;
  }
  // Times are written only after the spare is gone and the values are in place. Copying values
  // does not carry the time, so the gaps have to be reversed separately here.
  for (int i = 0; i < n && status == 0; ++i) {
    status = link::tio_get_point_v(i);
    if (status == 0) status = link::tio_set_position_time(3, &rel[static_cast<std::size_t>(i)]);
  }
  refresh_editor();
  if (spare_made) {
    // Axes and carts without mimic data are skipped. A failed mimic flip is logged and the loop
    // goes on; it does not change the returned status.
    for (int a = 0; a < engine::move_state().naxes; ++a) {
      if (engine::axis_mimic(a) == 0) continue;
      if (const Status s = link::tio_flip_mimic(0, a); s != 0) log_info("Flip Mimic axis %d did not work %d\n", a, s);
    }
    for (int c = 0; c < engine::kVirtualAxes; ++c) {
      if (engine::cart_mimic(c) == 0) continue;
      if (const Status s = link::tio_flip_mimic(1, c); s != 0) log_info("Flip Mimic axis %d did not work %d\n", c, s);
    }
  }
  if (status != 0) shell::error_box("Could not flip the move \n %s", error_text(status).c_str());
  return status;
}

TransformStatus flip_pan_arm() {
  if (prepjob(kPrepareOnly) != 0) {
    shell::error_box("Can only flip arm of valid move.\n  Fix move and try again\n");
    return 1;
  }
  const int pan = rig_word(rig::kAxisPan), tilt = rig_word(rig::kAxisTilt), roll = rig_word(rig::kAxisRoll);
  const int naxes = engine::move_state().naxes;
  // Rejects both the -1 of an unassigned axis and a number beyond the axes the move has.
  const auto assigned = [naxes](int a) { return a >= 0 && a < naxes; };
  if (!assigned(pan) || !assigned(tilt) || !assigned(roll)) {
    shell::error_box("Pan Tilt and Roll axes must all be assigned\n for this function to work\n");
    return 1;
  }
  jobs::save_undo(kUndoFlipPan);
  const bool tracking = tracking_mode() != 0;
  float p = 0, t = 0, r = 0;
  Status status = link::tio_get_point_v(0);
  if (status == 0) status = link::tio_get_position(&p, pan, 0);
  if (status == 0) status = link::tio_get_position(&t, tilt, 0);
  if (status == 0) status = link::tio_get_position(&r, roll, 0);
  if (status != 0) {
    refresh_editor();
    return status;
  }
  if (tracking) (void)link::tio_set_flag(1, 2);
  // The first line decides which way round; every line turns the same way.
  const float dp = p >= 0 ? -180.0f : 180.0f, dr = r >= 0 ? -180.0f : 180.0f;
  // Writes to the selected waypoint, so the caller selects the line first. Tilt is mirrored about
  // -90 degrees, so -20 becomes -160. Blank entries are left blank.
  const auto flip_line = [&](float pv, float tv, float rv) {
    Status s = 0;
    float np = pv + dp, nt = -180.0f - tv, nr = rv + dr;
    if (!is_blank_value(pv)) s = link::tio_set_position(&np, pan, 0);
    if (s == 0 && !is_blank_value(tv)) s = link::tio_set_position(&nt, tilt, 0);
    if (s == 0 && !is_blank_value(rv)) s = link::tio_set_position(&nr, roll, 0);
    return s;
  };
  status = flip_line(p, t, r);
  // With tracking on, only the first line is turned. The user is asked to judge it and finish the
  // conversion, so the other lines keep their values.
  if (status == 0 && tracking) {
    refresh_editor();
    shell::inform_box("If the first line looks OK, do rev kine\n and convert move back to axis priority\n");
    return 0;
  }
  for (int i = 1; i < waypoint_count() && status == 0; ++i) {
    status = link::tio_get_point_v(i);
    if (status == 0) status = link::tio_get_position(&p, pan, 0);
    if (status == 0) status = link::tio_get_position(&t, tilt, 0);
    if (status == 0) status = link::tio_get_position(&r, roll, 0);
    if (status == 0) status = flip_line(p, t, r);
  }
  refresh_editor();
  return status;
}

void confirm_goto_to_move() {
  shell::confirm_box([] { (void)goto_to_move_command(); }, "Turn the last Goto into a Move?");
}

TransformStatus goto_to_move_command() {
  RunCalls& calls = run_calls();
  // The rig must be idle before its go-to is taken as the move.
  int state = call_run_state();
  // Stops the rig only if it is not already in state 1, then polls the state up to 100 times with
  // a pause before each poll. Giving up happens before save_undo, so the move and the undo list
  // stay as they were.
  if (state != 1) {
    if (calls.ctl_stop) (void)calls.ctl_stop();
    for (int i = 0; i < 100 && state != 1; ++i) {
      call_pause(1);
      state = call_run_state();
    }
  }
  if (state != 1) {
    shell::error_box("Converting the move into a goto did not work !\n %s",
                     "The rig has not stopped: the move is unchanged");
    return 10;
  }
  // The undo step has to come first, because the following calls empty the job. Tracking is
  // switched off in the editor, the move state and the engine, then a fresh first line is added
  // for the go-to to be converted into.
  jobs::save_undo(kUndoGotoToMove);
  seam::run(g_hooks.tracking_off, "TransformHooks::tracking_off");
  engine::move_state().jobflags[0] = 0;
  (void)link::tio_set_flag(0, 0);
  seam::run(g_hooks.delete_job_with_axes, "TransformHooks::delete_job_with_axes");
  seam::run(g_hooks.add_first_line, "TransformHooks::add_first_line");
  const Status status = link::tio_goto_to_move();
  if (status != 0) {
    shell::error_box("Converting the move into a goto did not work !\n %s", error_text(status).c_str());
  }
  refresh_editor();
  return status;
}

void choose_redistribution() {
  const int model = rig_word(rig::kModel);
  // Model 7 skips both tracking checks and goes straight to the question. For the others, tracking
  // off leads to the axis selection list, mode 3 is refused, and the remaining modes reach the
  // question.
  if (model != 7) {
    if (tracking_mode() == 0) {
      seam::run(g_hooks.show_axis_selection, "TransformHooks::show_axis_selection", 5);
      return;
    }
    if (tracking_mode() == 3) {
      shell::error_box("Redistribute only works in\n Normal or PTR Target Tracking");
      return;
    }
  }
  shell::confirm_box([] { (void)redistribute_move(); },
                     "Redistribute the Move frame counts?\n (Based on 1st Axis fairings)");
}

TransformStatus redistribute_move() {
  jobs::save_undo(kUndoRedistribute);
  const Status status = link::tio_redistribute_all_tt_points();
  if (status != 0) {
    shell::error_box("Redistribute the move did not work \n %s \n", error_text(status).c_str());
    return status;
  }
  // Reached only on success, so a refused redistribution does not mark the job as modified.
  seam::run(g_hooks.set_job_modified, "TransformHooks::set_job_modified");
  refresh_editor();
  return 0;
}

void confirm_add_fairings() {
  shell::confirm_box([] { shell::inform_box("This feature not yet available"); },
                     " Extend the move and add fairings ?");
}

}  // namespace tavix::runcontrol
