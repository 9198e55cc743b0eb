/*
 * Walks a pan/tilt head over a grid of tiles with a numbered state machine that a timer advances.
 * Shoot, StepTile and GotoTile only check, copy the run's parameters and set state; the moving
 * happens in OnTimer, through Step and Action. A tile passes 3 (start), 4 (travel) and 5
 * (arrived), then 10 to 14 for its shot and back to 3, while a plain move ends at 0 and 1. The
 * cursor pan_index and tilt_index outlives a command, so the next one carries on from it.
 */
#include "operator/tools/pantile/drovane_control.h"

#include <cstdio>
#include <utility>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"

namespace tavix::tools {

namespace {

CDrovaneControl* g_control = nullptr;

// Controller run states the sequence waits on.
constexpr int kIdle = 1;
constexpr int kReadyToGoto = 3;
constexpr int kReadyToShoot = 4;
constexpr int kGoingTo = 5;

constexpr std::uint32_t kTilesMin = 2, kTilesMax = 30;

// Each word comes with a trailing space: "Pan Camera " with " Not enabled" gives "Pan, Camera Not
// enabled". The last space goes first, or a comma would follow the final word.
std::string joined_axes(std::string words, const char* tail) {
  while (!words.empty() && words.back() == ' ') words.pop_back();
  std::string out;
  for (char c : words) {
    if (c == ' ') out += ", ";
    else out += c;
  }
  return out + tail;
}

}  // namespace

CDrovaneControl* drovane_control() { return g_control; }
void set_drovane_control(CDrovaneControl* control) { g_control = control; }

CDrovaneControl::CDrovaneControl(DrovaneServices services) : sv_(std::move(services)) {}

const char* CDrovaneControl::StateName(int s) {
  static constexpr const char* kNames[] = {"Done",       "Idle",      "Move Pre", "Move To",    "Moving To",
                                           "Moved To",   "Pre Take",  "Take",     "Taking",     "Taken",
                                           "Pre Shoot",  "Pre Shoot2", "Shoot",   "Shooting",   "Shot",
                                           "Stopping",   "Stopped"};
  return s >= 0 && s <= 16 ? kNames[s] : "?";
}

// A failed start changes nothing and can be repeated. Success sets the cursor one before tile (0,
// 0), so a StepTile given first goes there.
bool CDrovaneControl::Attach(const std::function<bool()>& start_timer) {
  if (timer_started_) return true;
  if (!start_timer || !start_timer()) return false;
  timer_started_ = true;
  pan_index = -1;
  tilt_index = 0;
  return true;
}

void CDrovaneControl::Detach(const std::function<void()>& stop_timer) {
  if (!timer_started_) return;
  if (stop_timer) stop_timer();
  timer_started_ = false;
}

void CDrovaneControl::Log(const std::string& line) {
  if (sv_.log_line) sv_.log_line(line);
  else log_info("%s", line.c_str());
}

void CDrovaneControl::Box(const std::string& text) {
  in_box_ = true;
  seam::run(sv_.error_message, "DrovaneServices::error_message", text);
  in_box_ = false;
}

int CDrovaneControl::ReadRunState() {
  last_run_state = seam::ask(sv_.run_state, "DrovaneServices::run_state", -1);
  return last_run_state;
}

// A missing axis and a failed read give the same kUnreadPosition, which callers can test with ==
// because the constant itself is returned.
float CDrovaneControl::ReadAxisPosition(int axis) {
  float p = 0.0f;
  if (axis < 0 || !seam::ask(sv_.read_position, "DrovaneServices::read_position", false, axis, &p)) {
    return kUnreadPosition;
  }
  return p;
}

void CDrovaneControl::ReadLivePosition(float* pan, float* tilt) {
  *pan = ReadAxisPosition(seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kPanRole));
  *tilt = ReadAxisPosition(seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kTiltRole));
}

// A role the rig lacks (axis below 0) counts as enabled; a fitted axis passes only when its entry
// is exactly 1. Failing names are gathered first, so one box reports them together.
bool CDrovaneControl::CheckEnabled(bool camera, bool pan_tilt) {
  auto enabled = [&](int axis) {
    return axis < 0 || seam::ask(sv_.axis_enabled, "DrovaneServices::axis_enabled", 0, axis) == 1;
  };
  std::string words;
  if (pan_tilt) {
    if (!enabled(seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kPanRole))) words += "Pan ";
    if (!enabled(seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kTiltRole))) words += "Tilt ";
  }
  if (camera && !enabled(seam::ask(sv_.camera_axis, "DrovaneServices::camera_axis", -1))) words += "Camera ";
  if (words.empty()) return true;
  Box(joined_axes(words, " Not enabled"));
  state = 1;
  seam::run(sv_.on_idle, "DrovaneServices::on_idle");
  return false;
}

// Skips missing and not enabled axes and tests bit 0 of the axis state alone. The caller changes
// the state.
bool CDrovaneControl::CheckTripped() {
  std::string words;
  const std::pair<int, const char*> axes[] = {
      {seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kPanRole), "Pan "},
      {seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kTiltRole), "Tilt "}};
  for (const auto& [axis, word] : axes) {
    if (axis < 0 || seam::ask(sv_.axis_enabled, "DrovaneServices::axis_enabled", 0, axis) != 1) continue;
    int st = 0;
    if (seam::ask(sv_.read_axis_state, "DrovaneServices::read_axis_state", false, axis, &st) && (st & 1) != 0) {
      words += word;
    }
  }
  if (words.empty()) return false;
  Box(joined_axes(words, " Tripped"));
  return true;
}

void CDrovaneControl::Refuse(const std::string& text) {
  Box(text);
  state = 1;
  seam::run(sv_.on_idle, "DrovaneServices::on_idle");
}

// Members are written only after the last check, so a refused command leaves the previous grid
// intact. Without a camera axis the position stays 0 and StartTile does not use it.
bool CDrovaneControl::LoadRun() {
  const DrovaneRun r = seam::ask(sv_.run_parameters, "DrovaneServices::run_parameters", DrovaneRun{});
  // Counts outside the grid (a hand-edited job file, a count that wrapped)
  // are refused before anything moves.
  if (r.pan_tiles < kTilesMin || r.pan_tiles > kTilesMax) {
    Refuse("Error: Number of tiles (Pan) outside limits");
    return false;
  }
  if (r.tilt_tiles < kTilesMin || r.tilt_tiles > kTilesMax) {
    Refuse("Error: Number of tiles (Tilt) outside limits");
    return false;
  }
  const int cam = seam::ask(sv_.camera_axis, "DrovaneServices::camera_axis", -1);
  float pos = 0.0f;
  if (cam >= 0) {
    pos = ReadAxisPosition(cam);
    if (pos == kUnreadPosition) {
      Refuse("The camera position could not be read");
      return false;
    }
  }
  run_ = r;
  start_pan = r.start_pan;
  start_tilt = r.start_tilt;
  pan_tiles = r.pan_tiles;
  tilt_tiles = r.tilt_tiles;
  camera_pos = pos;
  return true;
}

void CDrovaneControl::Shoot(bool from_start) {
  if (state != 1 || !CheckEnabled(true, true) || !LoadRun()) return;
  // The cast turns the initial -1 into 4294967295, so one comparison catches it along with a
  // column beyond any grid. The bound is 30, not 29, because a finished 30-column grid leaves
  // pan_index at 30 and must still read as finished.
  if (from_start || static_cast<std::uint32_t>(pan_index) > 30u) {
    pan_index = 0;
    tilt_index = 0;
  }
  // The tile the last command stopped at (or reached) is shot first.
  pan_index -= 1;
  move_only = false;
  state = 2;
}

void CDrovaneControl::StepTile() {
  if (state != 1 || !CheckEnabled(false, true) || !LoadRun()) return;
  move_only = true;
  state = 2;
}

void CDrovaneControl::GotoTile(int column, int row) {
  if (state != 1 || !CheckEnabled(false, true) || !LoadRun()) return;
  // One column short, because state 3 calls NextTile before moving: column 1 is stored as 0 and
  // comes back as 1.
  pan_index = column - 1;
  tilt_index = row;
  move_only = true;
  state = 2;
}

void CDrovaneControl::GotoStart() { GotoTile(0, 0); }

void CDrovaneControl::Take() {
  if (state != 1 || !CheckEnabled(true, false)) return;
  state = 6;
}

void CDrovaneControl::Stop() {
  if (state != 1) state = 15;
}

// On a 3 by 2 grid (2, 0) becomes (0, 1), and (2, 1) returns false with the cursor at (3, 2).
bool CDrovaneControl::NextTile() {
  pan_index += 1;
  if (static_cast<std::uint32_t>(pan_index) < pan_tiles) return true;
  pan_index = 0;
  tilt_index += 1;
  if (static_cast<std::uint32_t>(tilt_index) < tilt_tiles) return true;
  // Column 0 here would let a later Shoot(false) go to a row past the grid. With 3 columns, 3
  // becomes 2 in Shoot, 3 again in NextTile, and the grid is found finished once more.
  pan_index = static_cast<std::int32_t>(pan_tiles);
  return false;
}

// Divides by the tile count, not the gaps between tiles: start -20, area 30 and 3 tiles give -20,
// -10 and 0. The index is cast to double first, as integer division would give 0 for each tile of
// the grid.
void CDrovaneControl::TilePosition() {
  const double sp = run_.pan_backwards ? -1.0 : 1.0;
  const double st = run_.tilt_backwards ? -1.0 : 1.0;
  tile_pan = static_cast<float>(start_pan + sp * (static_cast<double>(pan_index) / pan_tiles) * run_.total_area_pan);
  tile_tilt =
      static_cast<float>(start_tilt + st * (static_cast<double>(tilt_index) / tilt_tiles) * run_.total_area_tilt);
  if (log_verbosity() > 5) {
    log_info("Next Tile Num Pan=%d, Tilt=%d Pos Pan=%f, Tilt=%f\n", pan_index, tilt_index,
             static_cast<double>(tile_pan), static_cast<double>(tile_tilt));
  }
}

bool CDrovaneControl::StartTile() {
  TilePosition();
  const int axes = seam::ask(sv_.axis_count, "DrovaneServices::axis_count", 0);
  const int pan = seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kPanRole);
  const int tilt = seam::ask(sv_.role_axis, "DrovaneServices::role_axis", -1, kTiltRole);
  const int cam = seam::ask(sv_.camera_axis, "DrovaneServices::camera_axis", -1);
  // Sized by the highest axis in use as well as axis_count, so the writes below stay in range: a
  // count of 2 with the camera on axis 2 gives 3 entries.
  int size = axes;
  for (int a : {pan, tilt, cam}) size = std::max(size, a + 1);
  std::vector<float> targets(static_cast<std::size_t>(size), blank_float());
  if (pan >= 0) targets[static_cast<std::size_t>(pan)] = tile_pan;
  if (tilt >= 0) targets[static_cast<std::size_t>(tilt)] = tile_tilt;
  if (cam >= 0) targets[static_cast<std::size_t>(cam)] = camera_pos;
  if (seam::ask(sv_.goto_targets, "DrovaneServices::goto_targets", -1, targets) != 0) {
    log_error("Pan and tile: the go-to to tile (%d, %d) did not start\n", pan_index, tilt_index);
    return false;
  }
  // These belong to one go-to. A going flag left from the previous tile would make the first idle
  // read count as this tile's arrival.
  goto_retries = 0;
  goto_seen_going_ = false;
  move_timeout = kMoveTimeoutTicks;
  return true;
}

void CDrovaneControl::OnTimer(int id) {
  if (id != kTimerId) return;
  // A box of this controller is open (its own event loop delivered this
  // tick), or a tick is already under way: the sequence waits.
  if (in_tick_ || in_box_) return;
  in_tick_ = true;
  // Lowered before Step runs, so state 4 finds move_timeout at 0 on the 400th tick after the one
  // that started the go-to.
  for (int* c : {&move_timeout, &marker_countdown}) {
    if (*c != 0) *c -= 1;
  }
  // A step that reaches Moved To or Done goes on within the same tick: Moved
  // To only confirms the arrival the step before it saw, and Done only
  // hands the window back, so neither has anything to wait for. Every
  // step is whole (its log line, its run state read, its action, the
  // tile's state shown).
  int from = state;
  Step();
  // A move-only arrival runs 4, 5, 0 and 1 in one tick; a shooting one rests at 10 until the next.
  // An unchanged state ends the loop, so an unconfirmed 5 waits for a later tick.
  while (state != from && (state == 5 || state == 0)) {
    from = state;
    Step();
  }
  if (live) {
    ReadLivePosition(&live_pan, &live_tilt);
    seam::run(sv_.show_live, "DrovaneServices::show_live", live_pan, live_tilt);
  }
  if (marker_countdown == 0) {
    seam::run(sv_.redraw_marker, "DrovaneServices::redraw_marker");
    marker_countdown = 1;
  }
  in_tick_ = false;
}

// Logs a change when the new state first runs, so Done to Idle appears a tick later. The run state
// is read again after the action, to catch a go-to already going in the tick that started it.
void CDrovaneControl::Step() {
  if (state != last_logged_) {
    char line[80];
    std::snprintf(line, sizeof line, "Drovane %s --> %s\n", last_logged_ < 0 ? "" : StateName(last_logged_),
                  StateName(state));
    Log(line);
    last_logged_ = state;
  }
  Action(ReadRunState());
  if (state != 1) seam::run(sv_.show_tile_state, "DrovaneServices::show_tile_state", pan_index, tilt_index, state);
  NoteGoing(ReadRunState());
}

// Limited to state 4 because a move run for a shot can report kGoingTo too.
void CDrovaneControl::NoteGoing(int rs) {
  if (state == 4 && rs == kGoingTo) goto_seen_going_ = true;
}

// A state waits by leaving itself unchanged. The trip check comes first, so in state 3 a trip is
// found before another go-to is sent.
void CDrovaneControl::Action(int rs) {
  if ((state == 3 || state == 4 || state == 5) && CheckTripped()) {
    state = 15;
    return;
  }
  switch (state) {
    case 0:
      seam::run(sv_.on_idle, "DrovaneServices::on_idle");
      state = 1;
      return;
    case 1:
      return;
    case 2:
      // The go-to of each tile gives every axis but pan, tilt and camera
      // the blank target itself.
      state = 3;
      return;
    case 3:
      if (seam::ask(sv_.job_status, "DrovaneServices::job_status", 1) != 0) return;
      if (!NextTile()) {
        state = 0;
        return;
      }
      state = StartTile() ? 4 : 0;
      return;
    case 4:
      NoteGoing(rs);
      // Two repeats at most per tile. Reading the run state again makes the checks below use the
      // answer to the repeated go.
      if (rs == kReadyToGoto && goto_retries < 2) {
        (void)seam::ask(sv_.run_goto, "DrovaneServices::run_goto", -1);
        goto_retries += 1;
        rs = ReadRunState();
        NoteGoing(rs);
      }
      // Idle is the arrival once the controller was seen going to the tile
      // (it answers going to as soon as it takes the go); else only once the
      // run monitor has disarmed the go-to, for a go-to so short that it
      // ended between two ticks, or one that never started.
      if (rs == kIdle &&
          (goto_seen_going_ || seam::ask(sv_.job_status, "DrovaneServices::job_status", 1) == 0)) {
        goto_retries = 0;
        state = 5;
      }
      // The state test lets an arrival on the last tick win over the timeout.
      if (move_timeout == 0 && state == 4) {
        log_info("Pan or Tilt move Timeout\n");
        // The head did not arrive: it is stopped where it is.
        (void)seam::ask(sv_.tio_stop, "DrovaneServices::tio_stop", -1);
        state = 0;
      }
      return;
    case 5:
      if (ReadRunState() == kIdle) state = move_only ? 0 : 10;
      return;
    case 6:
      (void)seam::ask(sv_.camera_enable, "DrovaneServices::camera_enable", -1, 1, 0);
      state = 7;
      return;
    case 7:
      // Cleared first, so an error found after the turnover belongs to this take.
      seam::run(sv_.clear_error_raised, "DrovaneServices::clear_error_raised");
      seam::run(sv_.camera_turnover, "DrovaneServices::camera_turnover",
                seam::ask(sv_.take_frames, "DrovaneServices::take_frames", 1));
      state = seam::ask(sv_.error_raised, "DrovaneServices::error_raised", true) ? 0 : 8;
      return;
    case 8:
      if (seam::ask(sv_.error_raised, "DrovaneServices::error_raised", true)) state = 0;
      else if (seam::ask(sv_.job_status, "DrovaneServices::job_status", 1) == 0) state = 9;
      return;
    case 9:
      state = 0;
      return;
    case 10: {
      // Auto-save goes off before store_tile_position changes the move; the old setting is kept
      // for state 14 or the failure path below to restore.
      saved_auto_save = seam::ask(sv_.auto_save, "DrovaneServices::auto_save", false);
      seam::run(sv_.set_auto_save, "DrovaneServices::set_auto_save", false);
      float pan = 0.0f, tilt = 0.0f;
      ReadLivePosition(&pan, &tilt);
      if (pan == kUnreadPosition || tilt == kUnreadPosition) {
        seam::run(sv_.set_auto_save, "DrovaneServices::set_auto_save", saved_auto_save);
        Box("The pan or tilt position could not be read");
        state = 15;
        return;
      }
      seam::run(sv_.store_tile_position, "DrovaneServices::store_tile_position", pan, tilt);
      (void)seam::ask(sv_.run_move, "DrovaneServices::run_move", -1, 0);
      state = 11;
      return;
    }
    case 11:
      // Without this wait an idle read before the run was armed would pass 12 and 13 as a finished
      // shot.
      if (seam::ask(sv_.job_status, "DrovaneServices::job_status", 0) == 1) state = 12;
      return;
    case 12:
      if (rs == kGoingTo) return;
      if (rs == kReadyToShoot) (void)seam::ask(sv_.do_step, "DrovaneServices::do_step", -1, 0);
      state = 13;
      return;
    case 13:
      // Ready to shoot counts as finished because a tile takes a single step.
      if (rs == kReadyToShoot || rs == kReadyToGoto || rs == kIdle) state = 14;
      return;
    case 14: {
      (void)seam::ask(sv_.tio_stop, "DrovaneServices::tio_stop", -1);
      seam::run(sv_.set_auto_save, "DrovaneServices::set_auto_save", saved_auto_save);
      const int cam = seam::ask(sv_.camera_axis, "DrovaneServices::camera_axis", -1);
      if (cam >= 0) {
        const float p = ReadAxisPosition(cam);
        if (p == kUnreadPosition) {
          Box("The camera position could not be read");
          state = 15;
          return;
        }
        // The next go-to uses this as the camera target, holding it where the shot left it instead
        // of driving it back.
        camera_pos = p;
      }
      state = 3;
      return;
    }
    case 15:
      (void)seam::ask(sv_.tio_stop, "DrovaneServices::tio_stop", -1);
      state = 16;
      return;
    case 16:
      state = 0;
      return;
    default:
      log_error("Pan and tile: state %d is not a state of the sequence\n", state);
      state = 0;
      return;
  }
}

}  // namespace tavix::tools
