#include "operator/jobs/undo_snapshots.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/storage_messages.h"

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
    "Add a Hold",    "Convert Move Mode", "Flip Move",    "Goto -> Move",     "Drop Keys",
    "Clear Disabled Keys"};

// "Sat Jan  1 00:00:00 2000\n": a fixed stamp; the time of a snapshot is of no use.
constexpr const char* kSnapshotStamp = "Sat Jan  1 00:00:00 2000\n";

void status(const std::string& text) {
  seam::run(job_state().hooks.status_text, "JobHooks::status_text", text);
}

// The undo list's status line for an entry's action ("UNDO: Nothing to" for none).
void undo_status(const UndoEntry* e) {
  if (e == nullptr || e->action == 0) {
    status("UNDO: Nothing to");
    return;
  }
  const char* name = undo_action_name(e->action);
  if (*name != '\0') status(std::string("UNDO: ") + name);
}

// The whole job as a job file in memory; empty when there is no room for it.
std::vector<std::uint8_t> snapshot() {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> out;
  try {
    out = encode_job(gather_job_image(false), kFormat541, kSnapshotStamp);
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  if (out.empty()) {
    storage::storage_error_box("Out of memory on save");
    return out;
  }
  log_level(5, "Didn't save, but the size was %d\n", static_cast<int>(out.size()));
  log_level(5, "Doundo took %5.4f seconds\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return out;
}

// A stack keeps depth - 1 entries: the oldest goes first.
void push(std::deque<UndoEntry>& list, UndoEntry e) {
  const std::size_t keep = static_cast<std::size_t>(std::max(1, undo_state().depth) - 1);
  list.push_back(std::move(e));
  while (list.size() > keep) list.pop_front();
}

// Puts a decoded job in place of the present one, as reading a job does.
bool apply(const JobImage& im) {
  engine::MoveState& m = engine::move_state();
  m.movelocked = 0;
  m.jobflags[engine::kFlagMoveLocked] = 0;
  if (engine::clearjob() != 0) return false;
  apply_job_settings(im);
  if (apply_waypoints(im) != 0) return false;
  apply_move_lock(im);
  return true;
}

bool decode(const std::vector<std::uint8_t>& bytes, JobImage& im) {
  DecodeOptions opt;
  opt.system_hard_axes = job_state().hard_axes > 0 ? job_state().hard_axes : engine::move_state().naxes;
  return decode_job(bytes, opt, im).end == DecodeEnd::Ok;
}

// Replaces the job with a snapshot's; on failure the present job (`present`)
// is put back and false returned.
bool restore(const UndoEntry& e, const std::vector<std::uint8_t>& present) {
  JobImage im;
  if (!decode(e.snapshot, im)) {
    storage::storage_error_box("Undo data corrupted.\n Data read aborted. - Sorry :-(\n");
    return false;
  }
  if (!apply(im)) {
    storage::storage_error_box("Error occurred setting move data.\n Undo  aborted.\n");
    JobImage back;
    if (!decode(present, back) || !apply(back)) log_error("Undo of %s could not put the job back\n", undo_action_name(e.action));
    seam::run(job_state().hooks.refresh_windows, "JobHooks::refresh_windows");
    return false;
  }
  seam::run(job_state().hooks.refresh_windows, "JobHooks::refresh_windows");
  return true;
}

// Moves the newest entry of `from` back into the job, the present job to
// `to`; an entry that cannot be restored stays where it was.
bool swap_back(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, bool to_undo) {
  if (!undo_state().enabled) return false;
  if (from.empty()) {
    if (!to_undo) undo_status(nullptr);
    return false;
  }
  UndoEntry present{snapshot(), from.back().action};
  if (present.snapshot.empty()) return false;
  if (!restore(from.back(), present.snapshot)) return false;
  // The move differs from the one last stored, whichever way it went.
  set_job_modified();
  from.pop_back();
  push(to, std::move(present));
  // The undo list's status line shows what Undo would take back next.
  const std::deque<UndoEntry>& undo = undo_state().undo;
  undo_status(undo.empty() ? nullptr : &undo.back());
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
  UndoEntry e{snapshot(), action};
  if (e.snapshot.empty()) return;  // nothing to go back to: no entry
  push(s.undo, std::move(e));
  undo_status(&s.undo.back());
}

bool undo_last() { return swap_back(undo_state().undo, undo_state().redo, false); }
bool redo_last() { return swap_back(undo_state().redo, undo_state().undo, true); }

void set_undo_depth(int depth) {
  UndoState& s = undo_state();
  s.depth = std::clamp(depth, 1, 30);
  // The newest entries stay.
  for (auto* list : {&s.undo, &s.redo}) {
    while (static_cast<int>(list->size()) > s.depth) list->pop_front();
  }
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
