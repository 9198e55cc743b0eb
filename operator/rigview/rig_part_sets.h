#pragma once
// The rig's parts compiled into their display lists (ids in
// rig_part_lists.h): each rig type's part set from the .3ds or binary STL
// model files under the models folder (main key ModelsDir), or from the
// built-in builders for the rigs drawn from code, with the camera body.
// A rebuild compiles every list its rig draws: a part whose file is
// missing or unreadable gets an empty list at its ids (never the part an
// earlier rig left there) and one log line a rebuild naming it.
//
// Window thread, the rig view's GL context current.

#include <string>
#include <string_view>

namespace tavix::rigview {

// Where a part goes: rotation about x, y, z (degrees, in that order),
// offset (cm), and the stretch that fits one model to other dimensions:
// per axis, when its amount is not 0 (x, y) or above 0 (z), every vertex
// coordinate above the threshold (below it with `below`) moves by the
// amount; one at the threshold stays.
struct PartPlacement {
  float rotate[3] = {0, 0, 0};
  float offset[3] = {0, 0, 0};
  float threshold[3] = {0, 0, 0};
  float amount[3] = {0, 0, 0};
  bool below = false;
};

// One list at `list_id` from a model file of this machine: a .3ds file
// (any case of the extension) read by the 3DS reader, else the .stl file of
// the same folder and stem (found without regard to case). Vertices scaled
// by 0.1; .3ds (x, y, z) drawn at (x, y, -z) and stretched, STL at
// (-z, y, x), not stretched. True when a list was compiled from a file.
bool build_mesh_display_list(const std::string& path, int list_id, int colour, const PartPlacement& place);
// The sixteen-argument form.
bool build_mesh_display_list(const std::string& path, int list_id, int colour, float rx, float ry, float rz,
                             float ox, float oy, float oz, float tx, float ty, float tz, float ax, float ay,
                             float az, bool below);

// The material of part colour code 0, 1 blue, 4 red, 5, 7, 14 yellow, any
// other green.
void set_part_material(int code);
// Whether the last named-robot load compiled its stand's list.
bool robot_stand_compiled();

// The models folder as a folder of this machine ("/" separators, ending in
// "/"), and a configured part path under it ("Rigs\\Orbek\\orbek base.3ds")
// with each part matched without regard to case.
std::string models_folder();
std::string model_part_path(std::string_view configured);

// The three camera body lists (25, 26, 27) for the draw-rig Camera Type.
void load_camera_body_models();

// The rig type's part set (the kinematics record in force): the GL state
// set up, then the loader of the rig type and sub-model. What each rebuild
// runs with the view's context current.
void build_rig_part_sets();

// The loaders, for the dispatch and tests.
void load_turret_arm_rig_parts();
void load_column_arm_rig_parts();
void load_dolly_column_parts();
void load_column_rig_parts();
void load_column_rig_with_head_parts();
void load_large_arm_rig_parts();
void load_two_part_head_parts();
void load_vesk_head_parts();
void load_head_only_rig_parts();
void load_rx60_robot_parts();
void load_named_robot_parts(const std::string& folder_model, const std::string& file_model,
                            const std::string& pan_suffix);
void load_turntable_rig_parts(const std::string& folder_model, const std::string& file_model);
void build_builtin_arm_rig_lists();
void build_builtin_orthogonal_lists();
void build_builtin_hexapod_lists();
void load_dolly_arm_parts_by_model();
void load_arm_rig_parts_by_model();
void load_named_rig_parts_by_model();
void load_multi_head_parts();
void load_robot_parts_by_model();
void load_survey_rig_parts();

}  // namespace tavix::rigview
