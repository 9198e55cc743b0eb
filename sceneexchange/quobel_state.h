#pragma once
// The library's state: one import scene, one export scene, their key lists,
// and the process-wide time settings the import and export change. All calls
// come from one thread; there are no locks.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/fbx_scene.h"
#include "sceneexchange/quobel_records.h"

namespace tavix::quobel {

inline constexpr int kMaxCameras = 20;
inline constexpr int kNodeKeyRows = 32;

using KeyList = std::vector<cartwayp>;

struct FBXImportState {
  std::unique_ptr<fbx::Scene> fbx_scene;  // none while no scene is open
  std::vector<std::string> take_names;
  int take_count = 0;
  std::array<std::string, kMaxCameras> camera_names, target_names, up_names;
  std::array<int, kMaxCameras> camera_kinds{};
  int camera_count = 0;
  int selected_take = 0;
  int selected_camera = 0;
  int anim_stack = -1;  // index into the scene's stacks
  const fbx::AnimLayer* anim_layer = nullptr;
  int camera_node = -1;
  std::int64_t eval_time = 0;
  std::array<float, 3> previous_angles{};  // about Y, Z, X in radians
  std::array<KeyList, kChannels> key_lists;
  int key_count = 0;
};

struct FBXExportState {
  std::unique_ptr<fbx::Scene> fbx_scene;
  int anim_stack = -1;
  int base_node = -1, camera_node = -1, aim_node = -1, up_node = -1;
  int camera_mode = 0;
  short aperture_mode = 0;
  std::vector<int> marker_nodes;  // -1 for an empty slot
  bool marker_table = false;
  std::vector<int> animated_nodes;
  bool animated_table = false;
  std::array<KeyList, kChannels> cartwayp_ptrs;
  bool camera_lists = false;
  int camera_key_cursor = 0;
  std::array<KeyList, kNodeKeyRows> node_key_lists;
  bool node_lists = false;
  int node_key_cursor = 0;
};

struct QuobelState {
  FBXImportState import;
  FBXExportState exporter;
  // The time mode and protocol the calls set for the whole process.
  int global_time_mode = 0;  // the default mode: 30 frames a second
  double global_custom_rate = 0.0;
  int global_time_protocol = 1;
};

QuobelState& quobel_state();
// Back to the state at load (tests).
void reset_quobel_state();

// The frame rate of the global time mode.
double global_frame_rate();

// Closes the import scene (CloseFBXScene).
void close_import_scene();

}  // namespace tavix::quobel
