#pragma once
// The job store's module state: the program's job record, the job-level
// settings that have no other home yet, the last job status, the modified
// mark, and the seams through which the job code reaches the rest of the
// operator program. Everything runs on the window thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operator/jobs/job_image.h"

namespace tavix::jobs {

// One showing of the job file dialog: what it starts with, and what the
// operator chose.
struct JobDialog {
  bool save = false;          // a save dialog (else an open one, file must exist)
  std::string folder;         // where it starts
  std::string initial_name;   // the file name it starts on; empty for none
  bool export_box = false;    // "Export CGI Data" starts ticked (save only)
  bool details_view = true;   // the file list in its details view
  bool vista_style = false;
  // The answer.
  std::string path;
  int filter = 1;             // 1 or 2 (save: 2 is the 4.34 format)
  bool export_ticked = false;
};

// What the job code needs from the rest of the program. An empty member
// falls back to the job state's own copy (tables) or does nothing (downloads
// to the controller, window refreshes); the composition root fills them.
struct JobHooks {
  // The per-axis setup records, one per axis, and their replacement after a read.
  std::function<std::vector<Axisdata>()> axis_records;
  std::function<void(const std::vector<Axisdata>&)> set_axis_records;
  // The stored go-to positions: set n (0..10), one value per hard axis. The
  // program's go-to table is their one home; empty: there is none (a stored
  // job holds zeros and a read drops the file's).
  std::function<std::vector<std::vector<float>>()> goto_positions;
  std::function<void(const std::vector<std::vector<float>>&)> set_goto_positions;
  // The current lens and its four lens axes.
  std::function<bool(Lensdata&, std::array<Axisdata, kLensAxisCount>&)> current_lens;
  std::function<void(const Lensdata&, const std::array<Axisdata, kLensAxisCount>&)> set_current_lens;
  // Sends what a read changed to the controller (axes, lens, camera, fairings,
  // triggers, kinematics ...); a non-zero result is logged. Empty: nothing is
  // sent (no controller link in this program yet).
  std::function<int(const char* what)> download;
  // The calendar text of now, for the file header (24 characters and "\n").
  std::function<std::string()> now_text;
  // The main window: its base title and the title to show.
  std::function<std::string()> base_title;
  std::function<void(const std::string&)> set_title;
  // Windows that show the move, repainted after a read.
  std::function<void()> refresh_windows;
  // The main window's status line (the undo list's "UNDO: ..." texts).
  std::function<void(const std::string&)> status_text;
  // The mimic state of a hard axis (cart false) or a Cartesian value, sent
  // to the controller; and the mimic learn mode (0 "Mimic Off").
  std::function<void(bool cart, int index, int state)> set_mimic_state;
  std::function<int()> mimic_mode;
  // Exports the move beside the stored job: `base` is its folder and name
  // without extension; the export picks ".fbx" or ".xyz" by its file kind.
  // 0 on success.
  std::function<int(const std::string& base)> cgi_export;
  // The version-4 kinematics block of the current rig (model, count, values).
  std::function<std::vector<std::uint8_t>()> kinematics_v4;
  // The rig record in force (null with no kinematic model), and a job's rig
  // taken into the kinematics set-up record (its download then puts it in
  // force).
  std::function<Rigdata*()> rig;
  std::function<void(const Rigdata&)> take_rig;
  // The job file dialog; false when the operator cancelled it (or there is
  // no screen to show it on).
  std::function<bool(JobDialog&)> file_dialog;
  // Progress of a long store or read: start (text, total), step (n) -> false
  // on the user's Stop, end.
  std::function<void(const char*, long)> progress_start;
  std::function<bool(long)> progress_step;
  std::function<void()> progress_end;
  // A move was stored under this job name (the data log's line).
  std::function<void(const std::string& name)> move_stored;
  // A read job's DMX block came with this output period.
  std::function<void(int period_ms)> dmx_period_read;
};

struct JobState {
  JobRecord job;  // the program's job state record
  int hard_axes = 0;  // the system's hard axes; 0: the soft axes

  // Job-level settings kept here until their own subsystems hold them.
  std::vector<Axisdata> axes;
  Lensdata lens;
  std::array<Axisdata, kLensAxisCount> lens_axes{};
  std::array<Cartdata, 9> carts{};
  std::array<std::uint8_t, 176> cart_limits{};
  std::vector<std::int32_t> mimic_flags;    // per hard axis
  std::vector<std::int32_t> mimic3d_flags;  // per virtual axis
  DmxJobBlock dmx;

  int last_status = 0;  // of the last job operation
  bool modified = false;

  JobHooks hooks;
};

JobState& job_state();
void reset_job_state();
// The rig record in force, through its hook; null with no kinematic model.
Rigdata* rig_in_force();

// Last job status values.
inline constexpr int kJobOk = 0;
inline constexpr int kJobFailed = 1;
inline constexpr int kJobAbsent = 7;
inline constexpr int kJobOverwritePending = 72;
inline constexpr int kJobOldVersion = 1000;

// Sends `what` through the download seam, logging a failure.
void job_download(const char* what);

}  // namespace tavix::jobs
