#pragma once
// Models the operator brings into the rig view: up to five .3ds or binary
// STL models compiled into lists 291..295 and placed by their offsets,
// turns and scales, and one FBX model shown through the scene-exchange
// library's preview; the "Model Import Settings" dialog ("Models") that
// edits them and runs the imports; and "Import Scene", which opens an FBX
// scene and lists its node tree in "Select Nodes to Import".
//
// Window thread only; compiling a model makes the rig view's context
// current.

#include <array>
#include <cstdint>
#include <string>

namespace tavix::ui {
class TreeView;
}
namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::rigview {

inline constexpr int kImportedModels = 5;
inline constexpr int kFirstImportedModelList = 291;  // .. 295
inline constexpr int kModelPathSize = 260;           // with the terminator
inline constexpr int kAnimationComponents = 4;       // x, y, z, turn

using AnimationAxes = std::array<std::array<int, kImportedModels>, kAnimationComponents>;
constexpr AnimationAxes no_animation_axes() {
  AnimationAxes a{};
  for (auto& row : a) row.fill(-1);
  return a;
}

struct ModelImportSettings {
  std::array<char, kModelPathSize> fbx_model_file{};
  std::array<std::array<char, kModelPathSize>, kImportedModels> model_files{};
  std::array<float, 3> fbx_model_offset{};
  std::array<std::array<float, 3>, kImportedModels> model_offsets{};  // x, y, z cm (rig frame)
  float fbx_model_rotate = 0;
  std::array<float, kImportedModels> model_rotate{};
  float fbx_model_scale = 1;
  std::array<float, kImportedModels> model_scale{1, 1, 1, 1, 1};
  // 0 "Black", 1 "Blue", 2 "Green", 3 "Cyan", 4 "Red", 5 "Magenta": taken
  // at import only.
  std::array<int, kImportedModels> model_colour{};
  int fbx_shaded = 0;
  int show_animation_axes = 0;
  // Per component (x, y, z, turn) and model: the axis whose position
  // animates it, -1 for none.
  AnimationAxes model_animation_axes = no_animation_axes();
  std::array<std::uint8_t, kImportedModels> model_loaded{};
};
ModelImportSettings& model_import_settings();
void reset_model_import_settings();

// Imports model i (0..4) from its path into list 291 + i: only .3ds and
// .stl names (any case); a file missing, unreadable or without a triangle
// says so and leaves the model as it was. True when it was loaded.
bool import_3ds_model(int i);
// Loads the FBX model (names ending .fbx in any case) into the preview;
// without the library, says it did not load.
bool import_fbx_model();
// Model i's animation: the current positions of its animation axes for
// x, y, z (cm) and its turn (degrees), 0 where it has none.
std::array<float, kAnimationComponents> model_animation_values(int i);
// The loaded models placed in the frame (context current).
void draw_imported_models();

void show_model_import_settings();
widgets::CDialogWindow* model_import_dialog();
void apply_model_import_settings(widgets::CDialogWindow* dialog, int value);
// "Show Animation Axes" changed: the "Animation Axes" panel shown or hidden
// and the file rows moved below it or back up.
void toggle_animation_axes_panel(int value);

// "Import Scene": with FBX support on, a file chosen, the scene opened and
// its node tree shown.
void import_fbx_scene(widgets::CDialogWindow* dialog, int value);
// Opens `path` as the library's scene and shows the node tree; false when
// it could not be opened.
bool open_fbx_scene_tree(const std::string& path);
void show_fbx_node_tree();
widgets::CDialogWindow* fbx_node_tree_dialog();
// The tree under one "RootNode" item; the number of the root's children.
int fill_fbx_node_tree(ui::TreeView& tree);

}  // namespace tavix::rigview
