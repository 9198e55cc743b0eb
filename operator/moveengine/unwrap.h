#pragma once
// Large-angle unwrapping: the references from which the tracking run-time
// picks each rotating axis's whole turn. They follow the move up to a given
// time, first from the axis positions stored in the waypoints, then by
// stepping the tracking run-time forward. The references live in the rig
// record sent with the move (kinematic units: the stored position times the
// axis's Internal Scale).

#include <cstddef>
#include <functional>
#include <span>

#include "common/rigdata.h"
#include "operator/moveengine/move_records.h"

namespace tavix::engine {

// Word indexes (byte offset / 4) of the references in the rig record.
namespace unwrap_word {
inline constexpr std::size_t kRefSlot6 = 125;    // byte 500
inline constexpr std::size_t kRefSlot7 = 126;    // byte 504
inline constexpr std::size_t kRefSlot3 = 127;    // byte 508
inline constexpr std::size_t kRefRoll = 128;     // byte 512, roll (slot 8)
inline constexpr std::size_t kRefRoll2 = 129;    // byte 516, roll again
inline constexpr std::size_t kScaledRefs = 106;  // byte 424: 0 = scaling clears the references
// The tracking run-time's reference angles, bytes 672..692.
inline constexpr std::size_t kTtSlot3 = 168;
inline constexpr std::size_t kTtSlot8 = 171;
inline constexpr std::size_t kTtSlot7 = 172;
inline constexpr std::size_t kTtSlot6 = 173;
inline constexpr std::size_t kTtFirst = 168;
inline constexpr std::size_t kTtCount = 6;
// Eight further axis slots of a multi-head rig (bytes 696..727) and their
// references (bytes 1004..1035).
inline constexpr std::size_t kHeadSlots = 174;
inline constexpr std::size_t kHeadRefs = 251;
inline constexpr std::size_t kHeadCount = 8;
// Start angles of the first waypoint, bytes 988..996.
inline constexpr std::size_t kStartAngles = 247;
}  // namespace unwrap_word

// Rig model whose further axis slots carry head references.
inline constexpr std::int32_t kRigMultiHead = 9;

// What unwrapping reads and writes.
struct UnwrapContext {
  Rigdata* rig = nullptr;                 // written
  float* roll_ref = nullptr;              // the engine's roll reference, written
  const wayp* first = nullptr;            // the move's waypoints
  const wayp* last = nullptr;
  const wayp* current = nullptr;          // for refscan
  std::span<const float> internal_scale;  // per axis
  bool tracking = false;                  // job flag 0
  bool scaling = false;                   // job flag 19
  // The tracking run-time at normalised time u; it moves the reference angles
  // of the rig record on to the angles it computes.
  std::function<void(float u)> ttruntime;
};

// Sets the references for normalised move time t.
void initlargeangle(float t, UnwrapContext& c);
// Takes the references from the stored positions of the waypoints up to the
// current one.
void refscan(UnwrapContext& c);

// A context over the engine's move (waypoints, scales from the host's axis
// records, job flags), writing into `rig` and `roll_ref`. `scales` receives
// the per-axis scales and must outlive the context.
UnwrapContext unwrap_context(Rigdata& rig, float& roll_ref, std::span<float> scales,
                             std::function<void(float)> ttruntime);

}  // namespace tavix::engine
