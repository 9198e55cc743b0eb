#pragma once
// Rig kinematics: the dispatch of forward kinematics (axis positions -> the
// camera's Cartesian pose) and inverse kinematics (pose -> axis positions) by
// the rig record's model number, the arm-lift models, whole-turn unwrapping of
// rotary angles and the axis-to-Cartesian-value map of Cartesian joystick
// control.
//
// Units and frame: lengths in metres, angles in radians; world X along the
// track, Y sideways, Z up. Axis position arrays hold one value per controller
// axis in the axis's user units, indexed by axis number; a rig role whose
// axis number is -1 reads 0 and is never written.
//
// Threads: called from the tick, tick messages and command handlers; the
// dispatchers keep no state of their own but write the shared rig and lens
// records, so two kinematic calls must never run at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/axisdata.h"
#include "common/lensdata.h"
#include "common/rigdata.h"

namespace tavix::root {

// The Cartesian pose passed in and out of the kinematics.
inline constexpr std::size_t kCartPoseSize = 16;
using CartPose = std::array<float, kCartPoseSize>;
namespace pose {
inline constexpr std::size_t kCamera = 0;    // 0..2 nodal point x, y, z
inline constexpr std::size_t kTarget = 3;    // 3..5 target point x, y, z
inline constexpr std::size_t kPan = 6;       // 6, 7, 8 pan, tilt, roll
inline constexpr std::size_t kTilt = 7;
inline constexpr std::size_t kRoll = 8;
inline constexpr std::size_t kUp = 9;        // 9..11 up point x, y, z
inline constexpr std::size_t kTargetDistance = 15;
}  // namespace pose

// Model numbers 0..12; -1 is a rig without a kinematic model.
inline constexpr int kKinematicModels = 13;
inline constexpr int kNoKinematicModel = -1;
// Status of a rig without a (built) model: E_NOKINE.
inline constexpr int kKinematicsNoModel = 22;

// Target distances an inverse model gives back, one per head: a rig with
// several heads (model 9) aims each at the target, every other model writes
// head 0 only.
inline constexpr std::size_t kKinematicHeads = 8;
using HeadDistances = std::array<float, kKinematicHeads>;

// What an inverse model reads beyond the rig and lens records.
struct InverseInputs {
  int pan_unwrap = 0;   // the move record's pan-unwrap selector (several heads)
  int focus_axis = -1;  // the controller's focus axis; -1 none (animation table)
  // The axis records, one per axis of the position array, whose soft limits
  // (Minimum/Maximum Limit in user units) the answer keeps within where it
  // can: empty, no limits. A pair with no room between them is no limit.
  std::span<const Axisdata> limits{};
};

// One model's routines. Each returns 0 or an engine status.
using ForwardKinematics = int (*)(std::span<const float> axes, float target_distance, float roll,
                                  CartPose& out, Rigdata& rig, const Lensdata& lens);
using InverseKinematics = int (*)(const CartPose& wanted, HeadDistances& distances, std::span<float> axes,
                                  float param, Rigdata& rig, const Lensdata& lens, const InverseInputs& in);
struct KinematicModel {
  ForwardKinematics forward = nullptr;
  InverseKinematics inverse = nullptr;
};

// An inverse routine of one head, `F`(wanted, distance, axes, param, rig,
// lens), as an entry of the model table: it writes head 0's distance.
using SingleHeadInverse = int (*)(const CartPose& wanted, float& target_distance, std::span<float> axes,
                                  float param, Rigdata& rig, const Lensdata& lens);
template <SingleHeadInverse F>
int single_head_inverse(const CartPose& wanted, HeadDistances& distances, std::span<float> axes, float param,
                        Rigdata& rig, const Lensdata& lens, const InverseInputs& /*in*/) {
  return F(wanted, distances[0], axes, param, rig, lens);
}

// Installs the routines of model `model` (0..12); a model whose routines are
// not installed answers like a rig without a model. Returns the previous pair
// (empty for a number outside 0..12, which installs nothing). Set-up only.
KinematicModel set_kinematic_model(int model, KinematicModel routines);
// Removes every installed model and the reply-status hook, and clears the
// models' own state.
void reset_kinematic_models();

// Receives the host reply status that an inverse call without a model raises
// (the controller core installs its reply-status setter). Set-up only.
void set_kinematics_reply_status(void (*raise)(int status));

// Forward kinematics of the rig's model: fills pose entries 0..11. 22 (and
// "Z: No kinematic model defined.\n") when the rig has no usable model; then
// nothing is written. The lens's Y and Z nodal offsets are zeroed for the
// call when they do not apply, and restored before returning.
int fwdkine(std::span<const float> axes, float target_distance, float roll, CartPose& out,
            Rigdata& rig, Lensdata& lens);
// Inverse kinematics: writes the rig-role entries of `axes` and may set the
// heads' target distances. Of the head's two ways to the same view (pan half
// a turn round with the tilt over the top, or a whole turn round) the model
// takes the one nearest the last pan; when that one leaves an axis outside
// its limits in `in.limits` and another puts every axis inside them with the
// rig showing the same view, the one of those nearest the axes as they came
// in is taken. 22 (and "Z: No kinematics model defined \n")
// without a usable model; then nothing is written and the host reply status
// is raised.
int invkine(const CartPose& wanted, HeadDistances& distances, std::span<float> axes, float param, Rigdata& rig,
            Lensdata& lens, const InverseInputs& in);
// The same for a caller of one head: `target_distance` is the distance of
// the head whose view the forward model reports (`reported_head`), in and
// out; the inputs are their defaults (no focus axis, unwrap selector 0).
int invkine(const CartPose& wanted, float& target_distance, std::span<float> axes, float param,
            Rigdata& rig, Lensdata& lens);

// The head whose view the forward model reports: the master head of a rig
// of several heads (model 9) when it names one of them, otherwise head 0.
std::size_t reported_head(const Rigdata& rig);

// Times the several-heads model has reported a head panning beyond 270
// degrees since the models were reset (it reports the first of each run of
// 150).
int& kinematics_bigpan_reports();

// Whether the lens's Y and Z nodal offsets take part, for an outer-arm mode
// and a roll mode.
bool uselensoffsets(const Rigdata& rig, int outer_arm_mode, int roll_mode);

// Arm angle above horizontal (radians) that the rig's lift mechanism gives for
// lift position `lift` (in and out: the vertical travel left for the model to
// add). `displacement`, when given, receives the horizontal displacement.
float liftmodel(float& lift, float* displacement, const Rigdata& rig);
// The lift position for an arm angle (in and out) or, for lift types 0, 1 and
// 7, for a wanted height (the angle is then written back).
float liftinverse(float& angle, float height, const Rigdata& rig);

// The value moved by whole turns until it lies within a window of `previous`
// (3/2 pi, pi and 3/2 pi); a blank previous value returns `value`.
float largeangle(float value, float previous);
float largishangle(float value, float previous);
float largestangle(float value, float previous);

// The Cartesian value (index) that the joystick of `axis` drives in
// Cartesian-control mode `mode`; on a match `axis` becomes that index.
bool axis2cart(std::int16_t& axis, const Rigdata& rig, int mode);

}  // namespace tavix::root
