#pragma once
// The parts of the rigs that have no model files, compiled from code: the
// hexapod (lists 1, 2, 3..6 the strut tube, 7 the rod), the orthogonal rig
// (carriage 5, lift column 20..23, pan yoke 251..254, tilt cradle 255..258,
// roll colour 259..262) and the playing field under a multi-head rig (300).
// One list per call (GL_COMPILE); sizes in cm, y up.
//
// Window thread, the view's context current.

namespace tavix::rigview {

void build_hexapod_base_list();
void build_hexapod_top_list();
void build_strut_tube_list(int model_set, int variant);
// Reads neither argument: one rod list sized by strut 1's maximum for all.
void build_strut_rod_list(int model_set, int variant);

// Writes ortho_carriage_height (31 with the track's rail height 15.9).
void build_orthogonal_carriage_list(int model_set);
// Writes ortho_column_height = arm pivot height - carriage height + lift max.
void build_lift_column_list(int model_set, int variant);
void build_pan_yoke_list(int model_set, int variant);
void build_tilt_cradle_list(int model_set, int variant);
void build_roll_colour_list(int model_set, int variant);

// Field types: 0 None, 1 Soccer, 2 Tennis, 3 BasketBall, 4 Baseball,
// 5 Football, 6 Racetrack. None, BasketBall and Football build nothing.
void build_soccer_field_list();
void build_tennis_court_list();
void build_baseball_field_list();
// Racetrack from the multi-head settings in metres (x 100).
void build_racetrack_list();
// The builder of a field type; false when the type builds none.
bool build_playing_field_list(int field_type);

}  // namespace tavix::rigview
