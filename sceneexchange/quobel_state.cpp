/*
 * Keeps the library's single state object, built on first use. A reset assigns into that same
 * object, so references handed out earlier stay valid and see the new values.
 */
#include "sceneexchange/quobel_state.h"

#include "platform/fbx/fbx_time.h"

namespace tavix::quobel {

namespace {
QuobelState& storage() {
  static QuobelState s;
  return s;
}
}  // namespace

QuobelState& quobel_state() { return storage(); }

void reset_quobel_state() { storage() = QuobelState{}; }

double global_frame_rate() {
  const QuobelState& s = storage();
  return fbx::frame_rate(s.global_time_mode, s.global_custom_rate);
}

void close_import_scene() {
  FBXImportState& im = storage().import;
  // A repeated close changes nothing. Take names, selections and key lists outlive a close.
  if (!im.fbx_scene) return;
  for (int k = 0; k < kMaxCameras; ++k) {
    im.camera_names[static_cast<std::size_t>(k)].clear();
    im.target_names[static_cast<std::size_t>(k)].clear();
    im.up_names[static_cast<std::size_t>(k)].clear();
  }
  im.camera_count = 0;
  im.anim_stack = -1;
  im.anim_layer = nullptr;
  im.camera_node = -1;
  im.fbx_scene.reset();
}

}  // namespace tavix::quobel
