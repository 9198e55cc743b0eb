#pragma once
// The job file operations the job store calls: the writer, the checker and
// the reader. The writer never writes over a good file in place; the reader
// decodes the whole file before it changes anything, so a damaged file
// leaves the current move and settings as they were.

#include <cstddef>
#include <filesystem>
#include <string>

#include "operator/jobs/job_codec.h"

namespace tavix::jobs {

// Set by write_job when the file could not be created at all (the caller
// words that itself): the run-time error number, else 0.
struct JobCreateError {
  int error = 0;
};

// Writes the current job (the move alone with `move_only`) to `path` in
// `format` (kFormat541, kFormat434): to a temporary file in the same folder,
// flushed, renamed over the old one, and the folder flushed. Temporaries that
// killed stores left in that folder go first. 0 done; 1 failed or stopped by
// the user (the old file is then as it was). With `create`, a file that
// cannot be created is reported there instead of in a window.
// The calendar text of now, as the file header writes it (24 characters
// and "\n"; local time).
std::string calendar_now_text();
int write_job(const std::filesystem::path& path, bool move_only, int format, JobCreateError* create = nullptr);

// Removes the temporaries of killed job stores in `folder`.
void remove_stale_job_temporaries(const std::filesystem::path& folder);

// Walks a job file up to its lens block: 0 sound, 1 not, 1000 a version this
// system does not read. Shows the checker's messages.
int check_job(Bytes file, bool move_only);

// Reads a job file into the program: 0 done, 1 failed (the move and the
// settings unchanged). With `move_only` only the waypoints are read and
// appended to the current move. With `replace_move` the current move is
// cleared once the file is known good, just before the new one is applied.
int read_job(Bytes file, bool move_only, bool replace_move = false);

// Reads `count` waypoint records from byte `first` and appends them to the
// move: 0 done, 2 a marker missing, 3 the file ends early, 4 an engine error.
int Read_move(Bytes file, int count, std::size_t first, float version);

// The old-version stub: says so and reports success.
int read_old_job();

}  // namespace tavix::jobs
