#pragma once
// The rig models built into the controller, and the one installer that puts
// them in the kinematic model table (set-up only; the controller core calls
// it while it fills its seams, so the controller process, the built-in core
// and the move engine answer from the same table).

#include <span>

#include "common/lensdata.h"
#include "common/rigdata.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

// Status of a pose the rig cannot reach (or reaches only through a singular
// view): "Bad move.". No axis and no memory word is written then.
inline constexpr int kKinematicsBadMove = 18;

// Forward model of the arm rigs and the simple dolly: camera pose of the axis
// positions. `lookback` is the move record's look-back word. Returns 0.
int armrig_fwd(std::span<const float> axes, float measured, float horizon, CartPose& out,
               Rigdata& rig, const Lensdata& lens, int lookback);
// Inverse model of the arm rigs: 0, or 18 for an unreachable pose.
int armrig_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float measured,
               Rigdata& rig, const Lensdata& lens);
// Inverse model of the simple dolly (model 2): 0, or 18 for an unreachable
// pose. Its jib never rotates: the head's pan is the view's.
int simpledolly_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float measured,
                    Rigdata& rig, const Lensdata& lens);

// Inverse model of the animation table (model 7): the column, E/W and N/S
// axes and, when `focus_axis` is one of the axes, the lens's focus
// extension. 18 for a viewpoint at the table's height.
int table_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, Rigdata& rig,
              const Lensdata& lens, int focus_axis);

// Works out the motion base's joint points (model 10) from its knuckle gaps
// into the rig record: called whenever a class-10 record comes in, before any
// inverse call sees it. Set-up only.
void hexapod_setup(Rigdata& rig);
// Installs the motion base (10).
void install_hexapod_model();

// The wrist centre behind the camera C aimed at T with the up point U, for
// the pose's pan, tilt and roll: the lens's offsets (X with the view offset)
// taken back from C. C, T and U may be re-aimed for the camera's mount;
// `len` receives |T - C|.
Vec3 wristpoint(Vec3& c, Vec3& t, Vec3& u, double pan, double tilt, double roll, double& len, const Rigdata& rig,
                const Lensdata& lens);
// Installs the industrial robot (11).
void install_robot_model();
// Installs the rig of several heads (9).
void install_multihead_model();
// Installs the spin and survey rigs (12).
void install_spin_model();

// Installs the pan/tilt head (4), the offset head (5), the overhead rig (6)
// and the animation table (7).
void install_head_models();

// Installs the dolly with a jib (0), the orthogonal-axes rigs (3) and the
// large rigs (8).
void install_rig_models();

// Installs every built model with set_kinematic_model.
void install_kinematic_models();

}  // namespace tavix::root
