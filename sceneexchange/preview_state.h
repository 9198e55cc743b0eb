#pragma once
// The model preview's state: its own scene (apart from the import and
// export scenes), what the load made of it, and the draw mode and time.
// One thread (the operator program's window thread) uses it; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_transform.h"
#include "platform/fbx/maya_cache.h"
#include "platform/fbx/pc2_cache.h"

namespace tavix::quobel {

// Preview status.
enum PreviewStatus : int { kPreviewEmpty = 0, kPreviewImporting = 1, kPreviewLoaded = 2 };
// Draw modes.
enum FBXDrawMode : int { kDrawWire = 0, kDrawShaded = 1, kDrawTextured = 2 };

// Longest model path accepted (the caller's buffers hold 260 bytes).
inline constexpr std::size_t kMaxPreviewPath = 259;

struct FBXPreviewTexture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 3, blue green red, bottom row first
  int texture = -1;                  // the scene's texture it was read for
};

struct FBXPreviewState {
  std::unique_ptr<fbx::Scene> scene;
  int status = kPreviewEmpty;
  std::string file_name;
  int anim_stack = -1;  // index into the scene's stacks
  int anim_layer = -1;  // index into that stack's layers; -1 with no stack
  std::vector<std::string> stack_names;
  std::vector<FBXPreviewTexture> textures;
  int draw_mode = kDrawShaded;
  std::int64_t time = 0;  // ticks
  // The load's axis and unit conversion, put above the scene's root: the
  // scene drawn Y up, right-handed, in centimetres.
  fbx::Mat4 conversion = fbx::Mat4::identity();
  // The opened point cache of each mesh whose first cache deformer is
  // active (null for the others), by mesh index.
  std::vector<std::unique_ptr<fbx::Pc2Cache>> caches;
  // The same for Maya caches, read where they lie (nothing is converted
  // or written beside the model).
  std::vector<std::unique_ptr<fbx::MayaCache>> maya_caches;

  const fbx::AnimLayer* layer() const;
};

FBXPreviewState& preview_state();
// Frees everything the preview holds; the draw mode stays (ExitFBXModels).
void free_preview();
// Back to the state at library load, draw mode included (tests).
void reset_preview_state();

// Steps of the load, each on the preview's scene.
void open_preview_point_caches(FBXPreviewState& p);
void load_preview_textures(FBXPreviewState& p, const std::string& model_folder);
void select_preview_anim_stack(FBXPreviewState& p, int index);

}  // namespace tavix::quobel
