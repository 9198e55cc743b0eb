#pragma once
// Loads the built shared library by path and binds its entries by name, as
// the operator program does, so tests drive the library through its real
// export table.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

#include "sceneexchange/quobel.h"

namespace tavix::quobel::testing {

struct QuobelLib {
  void* handle = nullptr;
  decltype(&OpenFBXScene) open = nullptr;
  decltype(&CloseFBXScene) close = nullptr;
  decltype(&CountFBXCameras) count_cameras = nullptr;
  decltype(&GetFBXCamera) camera = nullptr;
  decltype(&CountFBXTakes) count_takes = nullptr;
  decltype(&GetFBXTake) take = nullptr;
  decltype(&GetFBXMoveData) move_data = nullptr;
  decltype(&GetFBXFrameData) frame_data = nullptr;
  decltype(&ExtractFBXCameraMove) extract = nullptr;
  decltype(&GetFBXKeyData) key_data = nullptr;
  decltype(&GetFBXKeyGrads) key_grads = nullptr;
  decltype(&LoadFBXScene) load_models = nullptr;
  decltype(&DrawFBXModels) draw_models = nullptr;
  decltype(&SetFBXDrawMode) set_draw_mode = nullptr;
  decltype(&ExitFBXModels) exit_models = nullptr;

  // The library's logs go to a folder of the test's own.
  tavix::testing::TempDir logs;

  QuobelLib() {
    setenv("QUOBEL_LOG_DIR", logs.path().c_str(), 1);
    handle = dlopen(QUOBEL_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    bind(open, "OpenFBXScene");
    bind(close, "CloseFBXScene");
    bind(count_cameras, "CountFBXCameras");
    bind(camera, "GetFBXCamera");
    bind(count_takes, "CountFBXTakes");
    bind(take, "GetFBXTake");
    bind(move_data, "GetFBXMoveData");
    bind(frame_data, "GetFBXFrameData");
    bind(extract, "ExtractFBXCameraMove");
    bind(key_data, "GetFBXKeyData");
    bind(key_grads, "GetFBXKeyGrads");
    bind(load_models, "LoadFBXScene");
    bind(draw_models, "DrawFBXModels");
    bind(set_draw_mode, "SetFBXDrawMode");
    bind(exit_models, "ExitFBXModels");
  }
  ~QuobelLib() {
    if (handle) dlclose(handle);
    unsetenv("QUOBEL_LOG_DIR");
  }
  QuobelLib(const QuobelLib&) = delete;
  QuobelLib& operator=(const QuobelLib&) = delete;

  template <typename F>
  void bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
  }
};

}  // namespace tavix::quobel::testing
