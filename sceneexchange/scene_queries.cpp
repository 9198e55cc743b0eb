/*
 * Turns a requested take and camera into the import state's selection. The take is settled first,
 * so a bad camera still leaves the new take selected, while a bad take leaves the camera selection
 * untouched.
 */
#include "sceneexchange/scene_queries.h"

#include "sceneexchange/quobel_log.h"
#include "sceneexchange/quobel_state.h"

namespace tavix::quobel {

bool select_take_and_camera(int take, int camera) {
  FBXImportState& st = quobel_state().import;
  if (take < 0 || take >= st.take_count || static_cast<std::size_t>(take) >= st.take_names.size()) {
    st.selected_take = 0;
    fbx_error_log("Tried to import take %d, but there are only %d\n", take, st.take_count);
    return false;
  }
  st.selected_take = take;
  // With 3 cameras, 0 to 2 pass.
  if (camera < 0 || camera >= st.camera_count) {
    st.selected_camera = 0;
    fbx_error_log("Tried to import camera %d, but there are only %d\n", camera, st.camera_count);
    return false;
  }
  st.selected_camera = camera;
  return true;
}

}  // namespace tavix::quobel
