#pragma once
// Between the running program and a job image: gathering every value a job
// file holds from the move engine, the settings and the job state, and
// applying a sound image back to them.

#include "operator/jobs/job_image.h"

namespace tavix::jobs {

// The image of the current job; the move alone when `move_only`.
JobImage gather_job_image(bool move_only);

// The waypoints of `image` appended to the engine's move. Returns 0, or the
// engine status that stopped it (nothing more is added then).
int apply_waypoints(const JobImage& image);

// Applies the settings blocks of a full image (everything but the
// waypoints), as the reader does after the file is known good.
void apply_job_settings(const JobImage& image);

// The mimic state a read job gives an axis (cart false) or a Cartesian value
// for its stored mimic flag: an axis's flags 1..3 become 3 (a stored move),
// 4 stays 4; a value's 1 and 2 stay (3 under mimic mode 0, "Mimic Off"),
// 3 stays 3; anything else is 0.
int mimic_state_of_flag(bool cart, std::int32_t flag, int mimic_mode);

// The move lock of a full image (job flag 31), set once its waypoints are in.
void apply_move_lock(const JobImage& image);

// The reader's warning for a kinematics block without its end marker.
void report_kinematics_end();

// Engine waypoint value <-> file value conversions.
float horizon_to_file(float radians);
float horizon_from_file(float value);

}  // namespace tavix::jobs
