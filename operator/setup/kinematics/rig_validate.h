#pragma once
// The one place where a rig record is made consistent with its model: the
// axis assignments the model does not use are cleared, values clamped into
// range, the master and slave axes marked in the engine's axis table, the
// axis types target tracking needs checked, and the strut length of the
// lift mechanisms corrected. A record it already corrected comes out
// unchanged.
//
// Window thread only.

#include <cstddef>

#include "common/rigdata.h"

namespace tavix::setup {

// Word indexes of the rig record that only the set-up reads.
namespace rigw {
inline constexpr std::size_t kHexapodScratch = 139;   // cleared by the motion base
inline constexpr std::size_t kBaseHeightToPivot = 154;  // "Height Of Base Mount" on robots
inline constexpr std::size_t kTopOffsetX = 156;       // 156..158: X, Y, Z offset from centre top
inline constexpr std::size_t kAxisMMTilt = 160;
inline constexpr std::size_t kAxisMMRoll = 161;
inline constexpr std::size_t kArm2Offset = 166;       // "Offset Of Arm 2 From Centre"
inline constexpr std::size_t kHeadCount = 246;        // heads of a multi-head rig
inline constexpr std::size_t kMultiHeadLast = 221;    // 174..221: six roles of eight heads
}  // namespace rigw

// Lift types ("Column Lift Flag").
inline constexpr int kLiftPanther = 0, kLiftColumn = 1, kLiftStrut = 2, kLiftAngular = 3, kLiftSlidingPivot = 6,
                     kLiftBackStrut = 8;

// Corrects `r` for the selected model (`kinematics_state()`), reading and
// marking the engine's axis table. Warnings about required axes and model
// mover conflicts always show; the axis-type lists only with `show_messages`.
void validate_rigdata(Rigdata& r, bool show_messages);

}  // namespace tavix::setup
