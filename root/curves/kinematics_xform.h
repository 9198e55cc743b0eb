#pragma once
// The rigid transforms the rig models are built from, and the view routines:
// where the head's axes meet behind a lens, which pan, tilt and roll a view
// has, and the head angles that aim the lens from a point in the arm's frame.
//
// Every builder returns its transform by value and the routines keep nothing
// between calls except the rig record's memory words their caller passes in:
// in the operator program the core's tick and the move engine's window thread
// run kinematics at the same time, and a horizon roll may evaluate a forward
// model in the middle of an inverse one.
//
// Units and frame as in kinematics.h: metres, radians, world X along the
// track, Y sideways, Z up. Products such as Rz(a)*Ry(-b) apply the right-hand
// factor first; Ry(t) maps (1, 0, 0) to (cos t, 0, -sin t), so Ry(-t) raises
// the x axis by t. Computation is in double; records stay single precision.

#include <array>

#include "common/lensdata.h"
#include "common/rigdata.h"
#include "root/curves/kinematics.h"

namespace tavix::root {

// Rig record words the models read and their memory words (carried from call
// to call in the controller's copy of the record; radians).
namespace kword {
inline constexpr std::size_t kArmLengthAtZero = rig::kJibLength;  // A0 / JL
inline constexpr std::size_t kFlipInhibit = 105;
inline constexpr std::size_t kFlipOverride = 106;
inline constexpr std::size_t kTiltFold = 108;
inline constexpr std::size_t kLastPan = 125;
inline constexpr std::size_t kLastTilt = 126;
inline constexpr std::size_t kLastRotate = 127;
inline constexpr std::size_t kLastRoll = 128;
inline constexpr std::size_t kLastHorizon = 129;
inline constexpr std::size_t kAxisMMTilt = 160;
inline constexpr std::size_t kAxisMMRoll = 161;
inline constexpr std::size_t kModelMoverX = 162;  // 162..164 X, Y, Z
inline constexpr std::size_t kArm1Length = 165;
inline constexpr std::size_t kArm2Offset = 166;
inline constexpr std::size_t kArm2Length = 167;
inline constexpr std::size_t kViewPan = 247;   // view pan and tilt kept by viewangles
inline constexpr std::size_t kViewTilt = 248;
inline constexpr std::size_t kViewUnwrap = 250;
}  // namespace kword

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// A 4x4 homogeneous transform stored column by column (12..14 translation).
struct Xform {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Vec3 apply(const Vec3& p) const;
  // Replaces the point by the transformed one.
  void apply(float& x, float& y, float& z) const;
};

Xform operator*(const Xform& a, const Xform& b);
Xform rot_x(double t);
Xform rot_y(double t);
Xform rot_z(double t);
Xform translation(const Vec3& t);

// Head rotations (angles in radians).
Xform headxform_zyz(double a, double b, double c, const Lensdata& lens);  // Rz(a)Ry(-b)Rz(c), offsets X,Y,Z
Xform headxform_zyx(double a, double b, double c);                          // Rz(a)Ry(-b)Rx(-c)
Xform xform_zxy(double a, double b, double c);                              // Rz(a)Rx(-b)Ry(-c)
Xform xform_unpantilt(double a, double b);                                  // Ry(b)Rz(-a)
// Rz(a)Ry(-b) moved by Rz(a)Ry(-b)Rx(-c)(0, Y, Z) of the lens.
Xform headxform_pantilt_offsets(double a, double b, double c, const Lensdata& lens);
Xform headxform_zxy(double a, double b, double c);  // Rz(a)Rx(-c)Ry(-b)
Xform headxform_pantilt(double a, double b);        // Rz(a)Ry(-b)

// The arm's end frame of an arm rig: track a, rotate rho, lift angle theta,
// arm length e, outer-arm angle eps and base height g.
Xform armxform_arm(double a, double rho, double theta, double e, double eps, double g,
                   const Rigdata& rig);
// The head's frame of an overhead rig: track a, turret rotate rho, lift
// angle theta, lateral e and outer-arm angle eps; and its inverse (world to
// head frame).
Xform armxform_overhead(double a, double rho, double theta, double e, double eps, const Rigdata& rig);
Xform armxform_inv_overhead(double a, double rho, double theta, double e, double eps, const Rigdata& rig);
// World to head frame of an arm rig, the inverse models' form: it leaves out
// the pan-in-front and arm-2 offsets, and takes the residual column height f
// for lift types 0 and 1 only.
Xform armxform_inv_arm(double a, double rho, double theta, double d, double eps, double f,
                       const Rigdata& rig);

// Pan, tilt and roll of a view direction with an up vector.
void dirangles(const Vec3& dir, const Vec3& up, double& pan, double& tilt, double& roll);

// The point where the head's pan and tilt axes meet, behind the lens at the
// camera point C aimed at T, with the third point U and the roll's cosine and
// sine. ok is false (and nothing else is meaningful) when C and T coincide,
// or when the lens's side offsets need a side direction that a vertical view
// does not have.
struct HeadPoint {
  Vec3 point;
  double dist = 0.0;
  bool ok = false;
};
HeadPoint headpoint(const Vec3& c, const Vec3& t, const Vec3& u, double cos_roll, double sin_roll,
                    const Lensdata& lens, const Rigdata& rig);

// A camera mounted on the head along its z axis (mounts 1 and 2) or its y
// axis (3 and 4): the target and up points re-aimed to where a normally
// mounted camera's would be, the target along the head's x axis at the same
// distance and the up point one unit along its z axis, so the head solvers
// find the head's own pan, tilt and roll. `roll` returns that head roll.
// False when the view has no direction or the up point lies along it.
bool mount_reaim(const Vec3& c, Vec3& t, Vec3& u, int mount, double& roll);

// A head's pan (in radians, from its view) unwrapped against the last pan,
// and pan and tilt folded by the rig's tilt-fold rule: the head turns the
// short way over the top where the rule and the flip words allow it.
void fold_pan_tilt(double& pan, double& tilt, const Rigdata& rig);

// The head's pan, tilt and roll (roll in: the pose's roll) from the camera,
// target and up points in the arm's frame, the lift angle and the outer-arm
// angle; unwrapped against and the memory words of `rig` (last pan, tilt,
// roll, horizon) updated by the caller. False when the view has no direction
// (target on the camera point); then nothing is written.
bool headangles(Vec3 c, Vec3 t, Vec3 u, double& pan, double& tilt, double& roll, double lift,
                double outer, Rigdata& rig, const Lensdata& lens);

// Pan, tilt and, with the roll mode 3 or `force_roll`, roll of a pose from its
// three points. `lookback` is the move record's look-back word.
void viewangles(CartPose& pose, Rigdata& rig, const Lensdata& lens, bool force_roll,
                int lookback);

// The roll-axis position that keeps the picture's horizon at `h` for a head
// at pan and tilt on an arm pitched by `arm` and `outer`, unwrapped against
// and stored in `*memory`. 0 (memory untouched) for models without a horizon.
float horizonroll(float pan, float tilt, float roll, float arm, float outer, float h,
                  float* memory, const Rigdata& rig, const Lensdata& lens);

// The outer arm's angle to the arm (radians) as the rig's forward model takes
// it, for a horizonroll caller holding the outer-arm axis's position (when
// `outer_axis` is fitted) and the lift's arm angle: the large crane's head,
// and an arm rig's head without an outer-arm axis, hang at the fixed head
// angle to the world (head angle less the arm's); outer-arm modes 1 and 2
// keep the head level or upright whatever the axis says; otherwise the axis.
float outer_arm_as_forward(const Rigdata& rig, bool outer_axis, float outer_position, float arm);

}  // namespace tavix::root
