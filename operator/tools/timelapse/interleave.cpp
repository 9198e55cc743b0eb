/*
 * Runs several moves as one time-lapse: each frame is shot for every job in turn before the rig
 * goes on to the next frame. Loading reads the named jobs one after another and tabulates every
 * axis position per frame, so that shooting needs only table rows and no job changes. A single
 * cursor of job and frame steps through the tables; the start sets it and each later call moves it
 * on and arms the go-to. The feasibility test walks the same order with its own cursor and
 * compares the slowest frame with the time-lapse delay. Changing the list marks the tables stale,
 * and start and test reload them before use.
 */
#include "operator/tools/timelapse/interleave.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_job.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/messages.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/text_lines.h"
#include "operator/tools/timelapse/timelapse.h"

namespace tavix::tools {

namespace {

// The program's hooks and the interleave's data, shared by all the functions below; the reset
// functions replace them with fresh ones.
InterleaveServices g_services;
InterleaveState g_state;

const InterleaveServices& sv() { return g_services; }

constexpr int kUndoInterleave = 52;
constexpr int kReadFailed = 18;
constexpr int kPrepareOnly = -1;
constexpr int kLeftEye = 0;
constexpr int kRightEye = 1;
// The most positions one job's table holds (with the right eye's, twice).
constexpr double kMaxTableValues = 5.0e7;
// Each shot's fixed allowance beyond the go-to and the exposure, seconds.
constexpr float kShotAllowanceSecs = 0.4f;

// A slot takes part only with a positive length. Blank marks a slot never loaded or freed, and a
// job of length 0 is passed over the same way.
bool slot_loaded(int j) {
  const float n = g_state.step_counts[static_cast<std::size_t>(j)];
  return !is_blank_value(n) && n > 0.0f;
}

// The frame increment; below 1 every frame is stepped (0 would never end).
int increment() { return std::max(1, static_cast<int>(link::job_step_frames())); }

int axes() { return std::max(0, seam::ask(sv().axis_count, "InterleaveServices::axis_count", 0)); }

// The axes' positions at a move fraction into `row` (zeros stay where a
// read fails: the first failure ends the row).
void read_row(float fraction, float* row, int count) {
  if (!sv().position_at) return;
  for (int a = 0; a < count; ++a) {
    if (!sv().position_at(a, fraction, &row[a])) break;
  }
}

// Row `frame` of a table, or nothing past its end.
std::optional<std::vector<float>> row_of(const FrameTable& table, int frame) {
  if (frame < 0 || static_cast<std::size_t>(frame) >= table.size()) return std::nullopt;
  return table[static_cast<std::size_t>(frame)];
}

// Called after edits to the names; the flag makes the next start or test load the jobs again.
void list_changed() {
  g_state.list_changed = true;
  seam::run(sv().refresh_list, "InterleaveServices::refresh_list");
}

}  // namespace

// Blank lengths mark all slots as not loaded; zero-filled tables alone could not tell that from a
// real job.
InterleaveState::InterleaveState() { step_counts.fill(blank_float()); }

InterleaveServices& interleave_services() { return g_services; }
void reset_interleave_services() { g_services = InterleaveServices{}; }
InterleaveState& interleave_state() { return g_state; }
void reset_interleave_state() { g_state = InterleaveState{}; }

// An index outside the list is ignored and a long path is cut at kInterleaveNameLen. An empty path
// leaves a gap, which ends the load there until the list is compacted.
void interleave_set_name(int index, const std::string& path) {
  if (index < 0 || index >= kInterleaveJobs) return;
  g_state.names[static_cast<std::size_t>(index)] = path.substr(0, kInterleaveNameLen);
  list_changed();
}

void interleave_compact_list() {
  // Every name moves up over the empty entries before it, in order: a
  // second gap would otherwise end the list before the names after it.
  auto& n = g_state.names;
  std::size_t to = 0;
  for (std::size_t from = 0; from < n.size(); ++from) {
    if (n[from].empty()) continue;
    // An entry already in place is left alone, as moving a string onto itself and then clearing it
    // would lose the name.
    if (from != to) {
      n[to] = std::move(n[from]);
      n[from].clear();
    }
    ++to;
  }
  list_changed();
}

// Row 0 is open for entry at all times, and a later row only once the one before it has a name, so
// the list is filled without gaps.
bool interleave_row_enabled(int index) {
  if (index <= 0) return index == 0;
  if (index >= kInterleaveJobs) return false;
  return !g_state.names[static_cast<std::size_t>(index) - 1].empty();
}

int interleave_save_list(const std::string& path) {
  std::string text = "Interleave - Saved as the file names of the jobs to be run\n";
  // Empty entries are written as blank lines too, so the line number still tells the entry.
  for (const std::string& n : g_state.names) text += n + "\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // A nonzero result from the write means failure, as does an empty path, which is not tried at
  // all.
  if (path.empty() || storage::write_file_atomic(path, {bytes, text.size()})) {
    shell::error_box("Could not open file %s\n", path.c_str());
    return 1;
  }
  return 0;
}

int interleave_read_list(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    shell::error_box("Could not open file %s\n", path.c_str());
    return 1;
  }
  std::string line;
  if (storage::read_text_line(in, line, true)) {  // the title
    // Reading stops at the end of the file or when all entries are filled, whichever comes first.
    for (int i = 0; i < kInterleaveJobs && storage::read_text_line(in, line, true); ++i) {
      g_state.names[static_cast<std::size_t>(i)] = line.substr(0, kInterleaveNameLen);
    }
  }
  // Blank lines in the file become empty entries, and the load would stop at the first of them.
  interleave_compact_list();
  return 0;
}

void interleave_free_tables() {
  InterleaveState& st = g_state;
  for (std::size_t j = 0; j < kInterleaveJobs; ++j) {
    st.positions[j].clear();
    st.right_eye[j].clear();
    st.interocular[j].clear();
    // Clearing a vector keeps its memory; this gives it back.
    st.interocular[j].shrink_to_fit();
    st.step_counts[j] = blank_float();
  }
}

// Reading a job replaces the one in the program, so the job request is kept first and restored on
// every way out. Returns 0, or kReadFailed with no tables left when a job cannot be read, is too
// long or the operator stops the load.
int interleave_load_jobs() {
  InterleaveState& st = g_state;
  const InterleaveServices& s = sv();
  seam::run(s.save_undo, "InterleaveServices::save_undo", kUndoInterleave);
  seam::run(s.keep_job_request, "InterleaveServices::keep_job_request");
  interleave_free_tables();
  st.name_count = 0;
  int processed = 0;
  // Every return below has to come through here, or the operator's own job request stays replaced
  // and the progress display open.
  auto finish = [&] {
    seam::run(s.restore_job_request, "InterleaveServices::restore_job_request");
    seam::run(s.progress_end, "InterleaveServices::progress_end");
  };
  // The first empty name ends the list.
  for (int i = 0; i < kInterleaveJobs && !st.names[static_cast<std::size_t>(i)].empty(); ++i) {
    const std::string& path = st.names[static_cast<std::size_t>(i)];
    ++st.name_count;
    ++processed;
    if (!seam::ask(s.read_job, "InterleaveServices::read_job", false, path)) {
      interleave_free_tables();
      shell::error_box("The %d job did not read in properly, interleaving abortedCheck that the file actually exists %s",
                       i, path.c_str());
      finish();
      st.loaded_jobs = 0;
      return kReadFailed;
    }
    (void)seam::ask(s.prepjob, "InterleaveServices::prepjob", -1, kPrepareOnly);
    // The first job decides for all of them whether right-eye tables are made.
    if (i == 0) st.stereo = seam::ask(s.stereo_mode, "InterleaveServices::stereo_mode", 0) != 0;
    // Only a warning: the job is still tabulated from frame 0.
    if (seam::ask(s.run_start_frame, "InterleaveServices::run_start_frame", 0.0f) != 0.0f) {
      shell::error_box("Move %s has a non zero start frame, this is currently not supported.Move will as though from 0",
                       path.c_str());
    }
    const float length = seam::ask(s.move_length, "InterleaveServices::move_length", 0.0f);
    const std::size_t j = static_cast<std::size_t>(i);
    st.step_counts[j] = length;
    // Such a job gets no tables but still counts as processed, so the jobs after it keep the slots
    // that match their names.
    if (!(length > 0.0f) || !std::isfinite(length)) continue;
    // Both ends are included: a length of 12 gives rows 0 to 12, the last at fraction 1. A length
    // of 2.5 gives 3 rows, the last at 2 / 2.5 = 0.8.
    const int rows = static_cast<int>(length + 1.0f);
    seam::run(s.progress_open, "InterleaveServices::progress_open", std::string("Interleaving Moves"), rows - 1);
    // A row for every frame, whatever the increment: a Run from or an
    // increment chosen after the load still finds its row.
    const int count = axes();
    // A length no move has (a damaged job) is refused before its tables are
    // made: they would not fit in memory.
    if (static_cast<double>(length) * std::max(count, 1) > kMaxTableValues) {
      interleave_free_tables();
      shell::error_box("The %d job is too long to interleave (%.0f frames), interleaving aborted %s", i,
                       static_cast<double>(length), path.c_str());
      finish();
      st.loaded_jobs = 0;
      return kReadFailed;
    }
    st.positions[j].reset(rows, count);
    // Without a known axis the interocular values stay at zero.
    const int io_axis = st.stereo ? seam::ask(s.interocular_axis, "InterleaveServices::interocular_axis", -1) : -1;
    if (st.stereo) {
      st.right_eye[j].reset(rows, count);
      st.interocular[j].assign(static_cast<std::size_t>(rows), 0.0f);
    }
    for (int f = 0; f < rows; ++f) {
      const float fraction = static_cast<float>(f) / length;
      const std::size_t r = static_cast<std::size_t>(f);
      // The positions depend on the eye in force, so each eye is set before its row is read at the
      // same fraction.
      if (st.stereo) seam::run(s.set_eye, "InterleaveServices::set_eye", kLeftEye);
      read_row(fraction, st.positions[j].row_data(r), count);
      if (st.stereo) {
        seam::run(s.set_eye, "InterleaveServices::set_eye", kRightEye);
        read_row(fraction, st.right_eye[j].row_data(r), count);
        // The interocular axis' own position gives the eye's move.
        if (io_axis >= 0 && io_axis < count) st.interocular[j][r] = st.right_eye[j].row_data(r)[io_axis];
      }
      if (s.progress_step && !s.progress_step(f)) {
        // A job with rows missing would send the rig to zeros: a stopped
        // load keeps nothing.
        log_info("Interleave load stopped at job %d frame %d\n", i, f);
        interleave_free_tables();
        st.loaded_jobs = 0;
        finish();
        return kReadFailed;
      }
    }
  }
  // The loop leaves the last job read in; the first is read and prepared again so that the program
  // stands on job 1.
  if (!st.names[0].empty()) {
    if (seam::ask(s.read_job, "InterleaveServices::read_job", false, st.names[0])) {
      (void)seam::ask(s.prepjob, "InterleaveServices::prepjob", -1, kPrepareOnly);
    }
  }
  st.loaded_jobs = processed;
  st.longest = 0;
  for (int j = 0; j < std::min(processed, kInterleaveJobs); ++j) {
    if (slot_loaded(j)) st.longest = std::max(st.longest, static_cast<int>(st.step_counts[static_cast<std::size_t>(j)]));
  }
  // Cleared only after a full load; a failed one leaves the flag as it was, so a changed list is
  // tried again.
  if (processed > 0) st.list_changed = false;
  finish();
  return 0;
}

// Moves a job and frame cursor to the next shot. Returns 1 for another job on the same frame, 0
// when the frame moved on, -1 when nothing is left. With lengths 3 and 2 and an increment of 1,
// job 1 and 2 alternate on frames 0 and 1, job 1 alone takes frame 2, and frame 3 ends the run.
int interleave_advance(int& job, int& frame) {
  const InterleaveState& st = g_state;
  const int jobs = std::min(st.name_count, kInterleaveJobs);
  bool wrapped = false;
  int next = job + 1;
  while (frame < st.longest) {
    for (; next < jobs; ++next) {
      // A job of length 2 is shot on frames 0 and 1 only: at frame 2 the test 2 > 2 fails and the
      // job drops out.
      if (slot_loaded(next) && st.step_counts[static_cast<std::size_t>(next)] > static_cast<float>(frame)) {
        job = next;
        return wrapped ? 0 : 1;
      }
    }
    frame += increment();
    // The search starts from the first job again, which also lets a single remaining job follow
    // itself on the next frame.
    next = 0;
    wrapped = true;
  }
  return -1;
}

// Steps the shared cursor and shows the new frame in the job. Only with `command` set is the rig
// armed and the run status changed. The result is that of interleave_advance.
int interleave_next(bool command) {
  InterleaveState& st = g_state;
  const InterleaveServices& s = sv();
  const int r = interleave_advance(st.current_job, st.current_frame);
  const float frame = static_cast<float>(st.current_frame);
  // Current frame, run start and run end are all set alike, making the run exactly one frame long.
  link::set_job_current_frame(frame);
  link::set_job_run_start(frame);
  link::set_job_run_end(frame);
  seam::run(s.refresh_current_frame, "InterleaveServices::refresh_current_frame");
  if (r < 0) {
    (void)seam::ask(s.tio_stop, "InterleaveServices::tio_stop", -1);
    if (command) {
      // Nothing is left to shoot: the poll ends the run instead of taking
      // the last frame again.
      link::set_job_run_status(link::RS_IDLE);
      shell::inform_box("Interleave moves completed");
    }
    return -1;
  }
  if (command) {
    log_level(4, "Interleave job %d frame %d\n", st.current_job + 1, st.current_frame);
    // A frame past the end of the job's table gives no row, and then no go-to is armed.
    const auto row = row_of(st.positions[static_cast<std::size_t>(st.current_job)], st.current_frame);
    if (row && seam::ask(s.arm_goto, "InterleaveServices::arm_goto", false, *row)) {
      seam::run(s.show_goto, "InterleaveServices::show_goto");
      link::set_job_run_status(link::RS_GOING_TO);
    }
    // The last assignment wins: continuous stepping overrides the go-to status, and a move on to a
    // new frame overrides both with the interleaving status.
    if (link::job_continuous_step()) link::set_job_run_status(link::RS_STEPPING);
    if (r == 0) link::set_job_run_status(link::RS_INTERLEAVING);
  }
  return r;
}

void interleave_start() {
  InterleaveState& st = g_state;
  const InterleaveServices& s = sv();
  // A failed load has already told the operator, so nothing more is said here.
  if (st.list_changed && interleave_load_jobs() != 0) return;
  if (st.loaded_jobs < 2) {
    shell::error_box("You need at least 2 valid jobs to interleave");
    return;
  }
  link::set_job_step_mode(0);
  // A negative count asks for bracketing, which is replaced by one frame per step.
  if (link::job_frames_per_step() < 0) {
    log_info("Bracketing Frames diallowed here\n");
    link::set_job_frames_per_step(1);
  }
  st.loaded_jobs = st.name_count;
  const float longest = static_cast<float>(st.longest);
  link::set_job_current_frame(0.0f);
  link::set_job_run_start(0.0f);
  link::set_job_move_start(0.0f);
  // The move spans the longest job; shorter ones drop out on the way.
  link::set_job_move_end(longest);
  link::set_job_run_end(longest);
  seam::run(s.update_frame_sliders, "InterleaveServices::update_frame_sliders");
  link::run_job().interleave = true;
  const float run_from = timelapse_state().run_from;
  // Only a finite, positive value is taken, with its fraction cut: 7.9 starts at frame 7, while
  // anything else starts at 0.
  st.current_frame = std::isfinite(run_from) && run_from > 0.0f ? static_cast<int>(run_from) : 0;
  st.current_job = 0;
  seam::run(s.refresh_current_frame, "InterleaveServices::refresh_current_frame");
  const auto row = row_of(st.positions[0], st.current_frame);
  log_level(4, "Interleave job 1 frame %d\n", st.current_frame);
  seam::run(s.start_status_timer, "InterleaveServices::start_status_timer");
  // Set before the go-to is tried, so this is the status that stays when there is no row or the
  // go-to cannot be armed.
  link::set_job_run_status(link::RS_READY_TO_STEP);
  if (row && seam::ask(s.arm_goto, "InterleaveServices::arm_goto", false, *row)) {
    seam::run(s.start_status_timer, "InterleaveServices::start_status_timer");
    seam::run(s.show_goto, "InterleaveServices::show_goto");
    link::set_job_run_status(link::RS_GOING_TO);
  }
  seam::run(s.update_frame_sliders, "InterleaveServices::update_frame_sliders");
  link::set_job_steponly(1);
  link::set_job_status(1);
  link::set_job_continuous_step(true);
  // The recalculation below works from this length, so it has to be set first.
  timelapse_state().move_frames = longest;
  timelapse_recalc();
  timelapse_state().started = false;
}

// Adds up go-tos, eye moves, exposures and allowances for each frame over all its jobs, then
// compares the longest frame with the time-lapse delay. Nothing is armed and the job's current
// frame is not changed.
void interleave_test() {
  InterleaveState& st = g_state;
  const InterleaveServices& s = sv();
  if (st.list_changed && interleave_load_jobs() != 0) return;
  if (st.name_count < 2 || st.loaded_jobs < 2) {
    shell::error_box("Not enough jobs to interleave.  Need at least 2");
    return;
  }
  seam::run(s.progress_open, "InterleaveServices::progress_open", std::string("Checking Interleave Feasibility"),
            st.longest);
  const int io_axis = st.stereo ? seam::ask(s.interocular_axis, "InterleaveServices::interocular_axis", -1) : -1;
  const bool unit_moves = st.stereo && s.unit_moves_camera && s.unit_moves_camera();
  const int takes = std::max(1, link::job_frames_per_step());
  const float exposure = timelapse_state().exposure;
  const float shots = static_cast<float>(st.stereo ? 2 : 1);
  float delay = link::job_timelapse_secs();
  // A blank delay counts as 0, so the test then reports the whole frame time as missing.
  if (is_blank_value(delay)) delay = 0.0f;
  // The test walks its own cursor: the job's frame and the rig stay put.
  int job = 0, frame = 0;
  float accumulated = 0.0f, largest = 0.0f, move_time = 0.0f, eye_time = 0.0f;
  int reported = 0;
  const std::vector<float> none;
  // Past the end of a table this gives an empty row instead of reading outside it.
  auto row = [&](const std::array<FrameTable, kInterleaveJobs>& t, int j, int f) {
    return row_of(t[static_cast<std::size_t>(j)], f).value_or(none);
  };
  int r = 0;
  do {
    std::vector<float> from = row(st.positions, job, frame);
    eye_time = 0.0f;
    if (st.stereo) {
      if (unit_moves) {
        const std::vector<float>& io = st.interocular[static_cast<std::size_t>(job)];
        const float v = io_axis >= 0 && static_cast<std::size_t>(frame) < io.size() ? io[static_cast<std::size_t>(frame)] : 0.0f;
        // An interocular value of 0.8 gives 0.8 / 4 * 2 = 0.4 seconds.
        eye_time = v / 4.0f * 2.0f;
      } else {
        const std::vector<float> right = row(st.right_eye, job, frame);
        float secs = 0.0f;
        if (s.plan_goto && s.plan_goto(from, right, &secs)) eye_time = secs;
        // The rig ends a stereo shot at the right eye, so the next go-to is planned from there.
        from = right;
      }
    }
    const int job_shot = job;
    // The cursor moves before the go-to is planned, since the time wanted is from this shot to the
    // next. The move to the next frame's first job therefore counts in the frame just finished.
    r = interleave_advance(job, frame);
    const bool frame_end = r == 0;
    if (r != -1) {
      float secs = 0.0f;
      if (s.plan_goto && s.plan_goto(from, row(st.positions, job, frame), &secs)) move_time = secs;
    } else {
      move_time = 0.0f;
    }
    accumulated += move_time + eye_time;
    // In stereo with an exposure of 0.5 seconds and 3 takes, this is 2 * 0.5 * 3 = 3 seconds.
    float exposures = shots * exposure * static_cast<float>(takes);
    (void)job_shot;
    // The step delay is left out at the end of a frame when a time-lapse delay is set, and added
    // for the other shots, the very last one included.
    if (!frame_end || delay == 0.0f) exposures += shots * link::run_job().step_delay_secs;
    accumulated += exposures + kShotAllowanceSecs;
    // The run's last frame has no frame after it, so the -1 must close its total as well.
    if (frame_end || r == -1) {
      if (accumulated > largest) {
        largest = accumulated;
        reported = frame - takes;
      }
      accumulated = 0.0f;
      if (s.progress_step) (void)s.progress_step(frame);
    }
  } while (r != -1);
  const float spare = delay - largest;
  // With a delay of 10 seconds and a longest frame of 8.5, 1.5 seconds are spare and the move
  // passes; from above 0 up to 1 second it only gets a warning.
  if (spare > 1.0f) {
    shell::inform_box(
        "There are at least %3.1f seconds after Exposure and Rig Movement before the next one. Longest frame is %d "
        "taking %4.1f seconds to execute.  Move is OK to run.\n",
        static_cast<double>(spare), reported, static_cast<double>(largest));
  } else if (spare > 0.0f) {
    shell::inform_box(
        "Less than 1 second available after Exposure and Rig Movement before next frame.This leaves very little "
        "safety time for the rig to settle.Make the timelapse delay 1 second longer\n");
  } else if (st.stereo) {
    // No time to spare counts as failing too. The sign is turned for the message: a delay of 5
    // against a frame of 6.5 reads as 1.500 seconds.
    shell::error_box(
        "The Exposure time plus the time needed to do the gotos at frame %d is longer than the time lapse delay by "
        "%4.3f seconds.Move will not run properly.  You also have to take into account the stereo frame and time to "
        "offset and return the camera to left eye",
        reported, 0.0 - static_cast<double>(spare));
  } else {
    shell::error_box(
        "The exposure time plus the time needed to do the gotos at frame %d is longer than the time lapse delay by "
        "%4.3f seconds.\nMove will not run properly.",
        reported, 0.0 - static_cast<double>(spare));
  }
  seam::run(s.progress_end, "InterleaveServices::progress_end");
}

// The list entry being shot, counted from 0, or -1 unless jobs are loaded, the interleave is on
// and the run is stepping or interleaving. During the first go-to it is therefore still -1.
int interleave_executing_entry() {
  const int rs = link::job_run_status();
  if (g_state.loaded_jobs == 0 || !link::run_job().interleave) return -1;
  if (rs != link::RS_STEPPING && rs != link::RS_INTERLEAVING) return -1;
  return g_state.current_job;
}

}  // namespace tavix::tools
