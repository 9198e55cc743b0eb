#pragma once
// The display list ids of the rig parts, one set of up to four per part
// (normal, red, blue, green; -1 where a part has no such list), as the part
// sets compile them (rig_part_sets.h) and the rig draws call them. The same
// small ids serve different rigs: only the current rig's lists are live.
// A variant without a list of its own calls the normal one.
//
// Window thread.

namespace tavix::rigview {

struct PartListIds {
  int normal = -1, red = -1, blue = -1, green = -1;
};

// The id of `ids` for a display variant (0, 4 red, 1 blue, 2 green).
constexpr int part_list_for(const PartListIds& ids, int variant) {
  const int id = variant == 4 ? ids.red : variant == 1 ? ids.blue : variant == 2 ? ids.green : ids.normal;
  return id >= 0 ? id : ids.normal;
}
// Replays the list of `ids` for `variant` through the draw sink.
void call_part_list(const PartListIds& ids, int variant);
// Replays one list id.
void call_list_id(int id);

namespace part_lists {
// Rails and the arm, column and large arm rigs.
inline constexpr PartListIds rail{1, 2, 3, 4};
inline constexpr PartListIds base{5};
inline constexpr PartListIds turret{6, -1, 7, 8};
inline constexpr PartListIds subarm{9};
inline constexpr PartListIds arm{10, 11, 12, 13};
inline constexpr PartListIds outer_arm{14, 15, 16, 17};
inline constexpr PartListIds column1{12, 13, 14, 15};
inline constexpr PartListIds column2{16, 17, 18, 19};
inline constexpr PartListIds column3{20, 21, 22, 23};
inline constexpr PartListIds column_rotate{6, 7, 8, 245};
inline constexpr PartListIds strut{28, 29, 30, 31};
inline constexpr PartListIds camera_body{25, -1, 26, 27};
inline constexpr PartListIds sarvik_arm_ears{239};
inline constexpr PartListIds sarvik_parallel_bars{241};
inline constexpr PartListIds sarvik_parallel_front{242};
inline constexpr PartListIds sarvik_swan_neck{243};
inline constexpr PartListIds lustrel_front_neck{244};
inline constexpr PartListIds heldane_hydraulic_base{248};
inline constexpr PartListIds orbek_swan_neck{228};
inline constexpr PartListIds orbek_parallelogram{229};
inline constexpr PartListIds dolly_base{233};
// Heads.
inline constexpr PartListIds arm_head_pantilt{251, 252, 253, 254};
inline constexpr PartListIds arm_head_roll{255, 256, 257, 258};
inline constexpr PartListIds arm_head_platform{259};
inline constexpr PartListIds head_platform{263, 264, 266, 265};
inline constexpr PartListIds head_pt{267, -1, 268, 269};
inline constexpr PartListIds vesk_pan{270, -1, 271, 272};
inline constexpr PartListIds vesk_tilt1{273, -1, 274, 275};
inline constexpr PartListIds vesk_tilt2{276, -1, 277, 278};
inline constexpr PartListIds vesk_tilt3{279, 280, 281, 282};
inline constexpr PartListIds vesk_tilt4{283, 284, 285, 286};
inline constexpr PartListIds vesk_tilt5{287, 288, 289, 290};
// Robots.
inline constexpr PartListIds robot_stand{199};
inline constexpr PartListIds robot_base{200};
inline constexpr PartListIds robot_rotate{204, -1, 206, 207};
inline constexpr PartListIds robot_arm1{208, 209, 210, 211};
inline constexpr PartListIds robot_arm2{212, 213, 214, 215};
inline constexpr PartListIds robot_roll{216, -1, 218, 219};
inline constexpr PartListIds robot_tilt{220, 221, 222, 223};
inline constexpr PartListIds robot_pan{224, 225, 226, 227};
// The turntable (survey) rig.
inline constexpr PartListIds tt_track{301};
inline constexpr PartListIds tt_base{302};
inline constexpr PartListIds tt_lift{306, 307, 308, 309};
inline constexpr PartListIds tt_tilt{310, 311, 312, 313};
inline constexpr PartListIds tt_turntable_base{318};
inline constexpr PartListIds tt_turntable_top{319};
// Built-in arm rig (model set 1; builtin_part_lists.h).
inline constexpr PartListIds builtin_track{1, 2, 3, 4};
inline constexpr PartListIds builtin_carriage{5};
inline constexpr PartListIds builtin_turret{6, -1, 7, 8};
inline constexpr PartListIds builtin_lift_arm{9};
inline constexpr PartListIds builtin_extension{10, 11, 12, 13};
inline constexpr PartListIds builtin_outer_arm{14, 15, 16, 17};
inline constexpr PartListIds builtin_pan_unit{18, -1, 19, 20};
inline constexpr PartListIds builtin_tilt_unit{21, 22, 23, 24};
inline constexpr PartListIds builtin_camera_body{25, -1, 26, 27};
inline constexpr PartListIds builtin_ballscrew{28, 29, 30, 31};
// Hexapod, orthogonal rig and playing field (coded_part_lists.h).
inline constexpr PartListIds hexapod_base{1};
inline constexpr PartListIds hexapod_top{2};
inline constexpr PartListIds hexapod_strut_tube{3, 4, 5, 6};
inline constexpr PartListIds hexapod_strut_rod{7};
inline constexpr PartListIds ortho_carriage{5};
inline constexpr PartListIds ortho_lift_column{20, 21, 22, 23};
inline constexpr PartListIds ortho_pan_yoke{251, 252, 253, 254};
inline constexpr PartListIds ortho_tilt_cradle{255, 256, 257, 258};
inline constexpr PartListIds ortho_roll_colour{259, 260, 261, 262};
inline constexpr PartListIds playing_field{300};
}  // namespace part_lists

}  // namespace tavix::rigview
