#pragma once
// The built-in arm rig's parts as display lists: one builder per part, each
// compiling one list (GL_COMPILE) at a fixed id chosen by model set and
// display variant. Geometry in centimetres, in the part's own frame (x along
// the track, y up); one normal a face, from its first three corners. Values
// come from the rig view's model and settings as they are at the build.
//
// Window thread, the view's context current.

#include <array>

namespace tavix::rigview {

// Part slots of the arm rig's id block (set-1 ids; set 2 adds 31, any other
// set 62). A variant without an id of its own takes the slot's variant-0 id.
enum class PartSlot { Track, Carriage, Turret, LiftArm, Extension, OuterArm, PanUnit, TiltUnit, CameraBody, Ballscrew };
inline constexpr int kIdsPerModelSet = 31;
int part_list_id(PartSlot slot, int model_set, int variant);

// Shared between builders: the track sets both; the carriage reads the
// wheel offset (so the track is built first).
float& wheel_offset();  // cm from the carriage centre to each wheel axle
float& rail_height();   // cm

// The two rails over the whole travel (50.1 past each end), sleepers, the
// centre bar and, with a deck height, the deck slab. narrow_rails picks the
// 28/42/42 profile, else 46.9/56.5/60.7.
void build_track_section_list(int model_set, int variant, unsigned char narrow_rails);
// The chassis on its wheels (fixed greys).
void build_carriage_list(int model_set);
// The arm base on the lift pivot: plates, hinge, counterweight beams when
// the counterweight arm is shorter than the jib, strut pins.
void build_lift_arm_list(int model_set);
// The telescopic beam with its forked nose.
void build_extension_list(int model_set, int variant);
// The sector plate of the outer-arm joint and the pan housing below it.
void build_outer_arm_list(int model_set, int variant);
// The pan bracket from the pan axis down to the tilt axis; afterwards the
// model's tilt_arm_offset is 34.6 (the tilt unit reads it: pan first).
void build_pan_unit_list(int model_set, int variant);
// The tilt bracket with the roll bearing ring, and a cross bar for head
// style 1.
void build_tilt_unit_list(int model_set, int variant);
// The lens, the camera body and its magazine discs.
void build_camera_body_list(int model_set, int variant);
// The turret (424 faces, no red list): the body under its roof, the lift
// pivot wedge, the rear deck frame and housing, the ballscrew mount. Ids
// 6..8 (set 2: 37..39, other: 68..70); a variant without an id compiles id
// 6 (or its set's) in green. Nothing clamped: odd dimensions distort it.
void build_turret_list(int model_set, int variant);
// The lift ballscrew (42 faces): two slotted plates over the lift travel
// with their feet and the lift zero marks. Ids 28..31 (59..62, 90..93).
void build_lift_ballscrew_list(int model_set, int variant);

}  // namespace tavix::rigview
