#pragma once
// Interleaving: up to five time-lapse jobs shot on one rig in turn. For each
// frame number the rig goes to that frame of the first job and shoots, then
// to the same frame of the next job, and so on; then the time-lapse delay
// runs out and the next frame number follows. Every job is read once before
// shooting and its positions kept, one row for every frame, so a shot only
// sends go-to targets.
//
// Window thread only.

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tavix::tools {

inline constexpr int kInterleaveJobs = 5;
inline constexpr std::size_t kInterleaveNameLen = 260;

// What interleaving reaches outside itself; the composition root fills it.
struct InterleaveServices {
  // Reads a job file into the program (true when read); the program's own
  // job-file request is kept aside and put back around the reads.
  std::function<bool(const std::string& path)> read_job;
  std::function<void()> keep_job_request;
  std::function<void()> restore_job_request;
  std::function<void(int action)> save_undo;
  // The job read: prepared for browsing (prepjob -1), its move length in
  // frames, its stereo stepping mode, its run start frame.
  std::function<int(int kind)> prepjob;
  std::function<float()> move_length;
  std::function<int()> stereo_mode;
  std::function<float()> run_start_frame;
  // The axes, an axis' position at a move fraction (false: unreadable), the
  // eye (0 left, 1 right) and the interocular axis (-1 none).
  std::function<int()> axis_count;
  std::function<bool(int axis, float fraction, float* position)> position_at;
  std::function<void(int eye)> set_eye;
  std::function<int()> interocular_axis;
  std::function<bool()> unit_moves_camera;
  // The progress window: open, step (false once its Stop was pressed), close.
  std::function<void(const std::string& title, int steps)> progress_open;
  std::function<bool(int n)> progress_step;
  std::function<void()> progress_end;
  // The controller: go-to targets set and armed (mode 0; true when armed),
  // a go-to between two position sets planned (seconds; false when it
  // cannot be), the operator's stop.
  std::function<bool(const std::vector<float>& targets)> arm_goto;
  std::function<bool(const std::vector<float>& from, const std::vector<float>& to, float* secs)> plan_goto;
  std::function<int()> tio_stop;
  // What shows the run: the go-to time and run views, the status timer,
  // the frame sliders, the Current Frame field, the job list's fields.
  std::function<void()> show_goto;
  std::function<void()> start_status_timer;
  std::function<void()> update_frame_sliders;
  std::function<void()> refresh_current_frame;
  std::function<void()> refresh_list;
};
InterleaveServices& interleave_services();
void reset_interleave_services();

// One job's positions: a row of the axes' positions for every frame, all
// rows in one block.
struct FrameTable {
  int axes = 0;
  std::vector<float> values;  // rows x axes
  std::size_t size() const { return axes > 0 ? values.size() / static_cast<std::size_t>(axes) : 0; }
  bool empty() const { return values.empty(); }
  // Empty; the block is kept for the next load of the list (a list is
  // loaded again after every edit).
  void clear() {
    values.clear();
    axes = 0;
  }
  void reset(int rows, int axis_count) {
    axes = axis_count;
    values.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(axis_count), 0.0f);
  }
  float* row_data(std::size_t r) { return values.data() + r * static_cast<std::size_t>(axes); }
  // Row r as its own list (empty past the last).
  std::vector<float> operator[](std::size_t r) const {
    if (r >= size()) return {};
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(r * static_cast<std::size_t>(axes));
    return std::vector<float>(first, first + axes);
  }
};

// The jobs and their positions, held once for the program.
struct InterleaveState {
  std::array<std::string, kInterleaveJobs> names;  // an empty name ends the list
  int name_count = 0;
  int loaded_jobs = 0;
  bool list_changed = true;
  std::array<float, kInterleaveJobs> step_counts;  // move length in frames; blank: empty slot
  // Per job one row for every frame 0..length, each the axes' positions.
  std::array<FrameTable, kInterleaveJobs> positions;
  std::array<FrameTable, kInterleaveJobs> right_eye;
  std::array<std::vector<float>, kInterleaveJobs> interocular;
  bool stereo = false;
  int current_frame = 0;
  int current_job = 0;
  int longest = 0;
  InterleaveState();
};
InterleaveState& interleave_state();
void reset_interleave_state();

// List editing: each marks the list changed.
void interleave_set_name(int index, const std::string& path);
void interleave_compact_list();
// Whether entry i's field and Browse button take input.
bool interleave_row_enabled(int index);
// The list file: a title line, then the five names one a line. 0 success;
// else a box "Could not open file %s\n" and the list stays as it was.
int interleave_save_list(const std::string& path);
int interleave_read_list(const std::string& path);

// Reads every listed job and keeps its positions: 0, or 18 when a job
// cannot be read (after its box; no table is left).
int interleave_load_jobs();
void interleave_free_tables();

// Run Move and Test Move while Interleave is chosen.
void interleave_start();
void interleave_test();

// After each shot: the next (job, frame). 1 another job at the same frame,
// 0 the frame number advanced, -1 every frame is shot (the operator's stop
// sent). With `command` the rig is sent to the new shot.
int interleave_next(bool command);

// Where the next shot of a walk lies: the job after `job` whose move is
// longer than `frame`, else the next frame from job 0 on. Returns 1, 0 (the
// frame advanced) or -1 (the walk reached the longest job's end). Moves
// nothing.
int interleave_advance(int& job, int& frame);

// The entry being shot while a step or shot runs; -1 none.
int interleave_executing_entry();

}  // namespace tavix::tools
