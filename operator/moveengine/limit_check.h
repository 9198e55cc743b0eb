#pragma once
// Limit checks: the computed move sampled between the run start and the run
// end, every axis's position, velocity and acceleration compared with its
// soft limits and speed limits; the pre-roll and post-roll positions checked
// against the soft limits; the fastest camera speed that keeps every axis
// within its limits; and the run ranges that already passed.
//
// Results land in move_state().runprep (run_prep_state.h); the readers are in
// limit_results.h. Window thread only.

#include <cstdint>

namespace tavix::engine {

// Status 0, 18 when a compared limit is broken (the flags say which), 1 when
// the sample rows cannot be had. skip_speed non-zero: positions only.
std::uint16_t limitscheck(int skip_speed);

// The camera speed (frames per second) at normalised time *t that keeps every
// axis within its speed and acceleration limits, written back to *t. With
// camera_speed non-zero the speeds follow a variable camera speed. Status 0,
// or 1 when the sample rows cannot be had.
std::uint16_t speedfactor(int camera_speed, float* t);
// The speed table's value at a normalised move time (in/out): the factor
// speedfactor gives with the camera's variable speed taken in.
std::uint16_t speedtable(float* t_io);

// r 0: pre-roll, 1: post-roll positions against the soft limits (flags and
// log lines only). Always 0.
std::uint16_t rollcheck(int r);

// Run ranges that passed the check.
std::uint16_t addchecked(float start, float end);  // 1 when memory runs out
void freechecked();
// 1 when [run start, run end] lies inside a checked range, else 0.
int ischecked();

// Whether the limits must be checked again (needlimchk); result kind int16.
std::uint16_t getlimitsdirty(std::int16_t* out);

// Number of samples over the run: 300, or for a move under 300 frames twice
// its length in frames (at least 20).
int limit_steps(float move_frames);

}  // namespace tavix::engine
