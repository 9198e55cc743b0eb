#pragma once
// Job flags and the whole-job values of the move: flags 0..34 with their
// effects, pre- and post-holds, the run range and duration, the safety table,
// run lengths, rig values and the lens coefficients of lens 0. Entries follow
// the engine's calling convention (move_state.h).

#include <cstdint>

namespace tavix::engine {

// Effects of one job flag.
struct FlagEffect {
  bool to_controller;  // sent at once with the controller's set-flag command
  bool while_locked;   // settable on a locked move
  bool needmove;       // the move's curves must be recomputed
  int record_offset;   // the move-record word that carries it, -1 none
};
// The effects of flag n (0..34); flags outside give a flag that does nothing.
FlagEffect flag_effect(int n);

std::uint16_t getflag(std::int16_t n, std::int16_t* out);
std::uint16_t setflag(std::int16_t value, std::int16_t n);

// 10 outside run states 0..2, 57 on a locked move, else 0 (stored).
std::uint16_t checkeditable();

// which 0: pre-hold frames, 1: post-hold frames.
std::uint16_t setprepost(std::int16_t which, std::int16_t frames);
std::uint16_t getprepost(std::int16_t which, std::int16_t* out);

// The run range as fractions of the move (checked when the curves are built).
std::uint16_t setmovestart(float v);
std::uint16_t setmoveend(float v);
// Seconds that the move takes; with `check` non-zero a change asks for a
// limit check.
std::uint16_t setmovedur(std::int16_t check, float v);

std::uint16_t getsafetyparm(std::int16_t n, float* out);
// Seconds: 0 pre-roll, 1 move, 2 post-roll, 3 go-to (asks the controller);
// 4 and 5 fetch the pre- and post-roll times into the move record.
std::uint16_t getruntimes(std::int16_t kind, float* out);
// Lens and rig dimensions for the rig windows (kinds 0..21).
std::uint16_t getrigvalue(std::int16_t kind, float* out);
// The camera velocity path at the normalised time in *v.
std::uint16_t velpathval(float* v);

std::uint16_t setlensno(std::int16_t slot);
std::uint16_t getlensno(std::int16_t* out);
std::uint16_t setlenscoef(std::int16_t kind, float v);

}  // namespace tavix::engine
