#pragma once
// Undo and redo on snapshots of the job: before an editing action changes
// the move, save_undo keeps the whole job (waypoints, settings, mimic curves,
// bezier paths, scaling vectors ...) as a job file in memory, with the
// action's number; undo_last puts the newest one back (keeping the present
// job for redo_last), through the same decoding, checks and downloads as
// reading a job. Each list keeps depth - 1 entries; the status line shows
// what Undo would take back ("UNDO: ..."). Window thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tavix::jobs {

inline constexpr int kUndoActionCount = 56;
inline constexpr int kDefaultUndoDepth = 15;

// The name of an undo action ("Add Line" ...); "" for a number without one.
const char* undo_action_name(int action);

struct UndoEntry {
  std::vector<std::uint8_t> snapshot;
  int action = 0;
};

struct UndoState {
  bool enabled = true;  // the Undo setting and the menu's toggle
  int depth = kDefaultUndoDepth;
  std::deque<UndoEntry> undo;  // oldest first
  std::deque<UndoEntry> redo;
};
UndoState& undo_state();
void reset_undo_state();

// Records the move before action `action` changes it; clears the redo list.
void save_undo(int action);
// Puts the newest snapshot back; false when there is none (or undo is off),
// or when it cannot be read back (the entry and the present job then stay).
bool undo_last();
bool redo_last();
// A new depth; the newest entries of each list stay.
void set_undo_depth(int depth);
// The actions' names: the undo list oldest first, the redo list newest first.
std::vector<std::string> undo_names();
std::vector<std::string> redo_names();

}  // namespace tavix::jobs
