#include "operator/jobs/undo_snapshots.h"

#include <algorithm>
#include <array>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/move_state.h"

namespace tavix::jobs {

namespace {

constexpr std::array<const char*, kUndoActionCount> kNames{
    "None",          "Edit Time",       "Edit Time Code",   "Edit Target",      "Edit Hold Frames",
    "",              "Copy Line",       "Store Line",       "Edit Position",    "Edit Cartesian",
    "Ripple Through", "Store Axis",     "Store Frame",      "Store Target",     "Store All",
    "Insert Line",   "Delete Line",     "Add Line",         "Delete Waypoint",  "Insert Waypoint",
    "Edit Graph",    "Edit Curve Form", "Edit Bezier",      "Reset Bezier",     "Edit Varicam",
    "Reset Varicam", "Smooth Mimic",    "Extend Move",      "Copy Axis",        "Ax Mimic convert",
    "TT Mimic convert", "Focus Convert", "Copy Lens",       "Start At",         "Flip Pan",
    "Redistribute",  "Place Keys",      "Solve Track",      "Regen Targs",      "Scale Move",
    "Stretch Move",  "Replicate Move",  "Repeat Move",      "Make This 2D",     "Make This 3D",
    "Read Job",      "Clear Job",       "Edit Zoom",        "Edit Iris",        "Edit Algo",
    "Add a Hold",    "Convert Move Mode"};

// "Sun Jan  1 00:00:00 2000\n": a fixed stamp; the time of a snapshot is of no use.
constexpr const char* kSnapshotStamp = "Sat Jan  1 00:00:00 2000\n";

std::vector<std::uint8_t> snapshot() {
  return encode_job(gather_job_image(true), kFormat541, kSnapshotStamp);
}

void push(std::deque<UndoEntry>& list, UndoEntry e) {
  list.push_back(std::move(e));
  while (static_cast<int>(list.size()) > std::max(1, undo_state().depth)) list.pop_front();
}

// Replaces the move with a snapshot's; false when it cannot be read back.
bool restore(const UndoEntry& e) {
  DecodeOptions opt;
  opt.move_only = true;
  opt.system_hard_axes = engine::move_state().naxes;
  JobImage im;
  if (decode_job(e.snapshot, opt, im).end != DecodeEnd::Ok) {
    log_error("Undo snapshot of %s is damaged\n", undo_action_name(e.action));
    return false;
  }
  engine::MoveState& m = engine::move_state();
  m.movelocked = 0;
  m.jobflags[engine::kFlagMoveLocked] = 0;
  if (engine::clearjob() != 0 || apply_waypoints(im) != 0) {
    log_error("Undo of %s failed\n", undo_action_name(e.action));
    return false;
  }
  seam::run(job_state().hooks.refresh_windows, "JobHooks::refresh_windows");
  return true;
}

// Moves the newest entry of `from` back into the move, the present move to `to`.
bool swap_back(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to) {
  if (!undo_state().enabled || from.empty()) return false;
  UndoEntry e = std::move(from.back());
  from.pop_back();
  UndoEntry present{snapshot(), e.action};
  if (!restore(e)) {
    from.push_back(std::move(e));  // kept: the move is as it was
    return false;
  }
  push(to, std::move(present));
  return true;
}

}  // namespace

const char* undo_action_name(int action) {
  return action >= 0 && action < kUndoActionCount ? kNames[static_cast<size_t>(action)] : "";
}

UndoState& undo_state() {
  static UndoState s;
  return s;
}
void reset_undo_state() { undo_state() = UndoState{}; }

void save_undo(int action) {
  const char* name = undo_action_name(action);
  log_level(10, "Do %d %s\n", action, *name != '\0' ? name : "Warning - string not inited");
  UndoState& s = undo_state();
  if (!s.enabled) return;
  s.redo.clear();
  push(s.undo, UndoEntry{snapshot(), action});
}

bool undo_last() { return swap_back(undo_state().undo, undo_state().redo); }
bool redo_last() { return swap_back(undo_state().redo, undo_state().undo); }

void set_undo_depth(int depth) {
  UndoState& s = undo_state();
  s.depth = std::clamp(depth, 1, 30);
  s.undo.clear();
  s.redo.clear();
}

std::vector<std::string> undo_names() {
  std::vector<std::string> out;
  for (const UndoEntry& e : undo_state().undo) out.emplace_back(undo_action_name(e.action));
  return out;
}

std::vector<std::string> redo_names() {
  std::vector<std::string> out;
  for (auto it = undo_state().redo.rbegin(); it != undo_state().redo.rend(); ++it) {
    out.emplace_back(undo_action_name(it->action));
  }
  return out;
}

}  // namespace tavix::jobs
