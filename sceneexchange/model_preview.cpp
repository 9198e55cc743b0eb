// The model preview's four entries. The preview (loading FBX models and
// drawing them into the rig view) is not built yet: until it is, a load
// leaves nothing to draw, exactly as a file that fails to import does, and
// every call answers 0 as the preview always does.

#include "sceneexchange/quobel.h"

namespace {
struct PreviewState {
  int status = 0;  // 0 nothing to draw
  int draw_mode = 1;
};
PreviewState& preview() {
  static PreviewState s;
  return s;
}
}  // namespace

extern "C" {

int LoadFBXScene(const char* /*path*/) {
  preview().status = 0;
  return 0;
}

int DrawFBXModels(float /*secs*/) { return 0; }

int SetFBXDrawMode(int mode) {
  preview().draw_mode = mode;
  return 0;
}

int ExitFBXModels(void) {
  preview().status = 0;
  return 0;
}

}  // extern "C"
