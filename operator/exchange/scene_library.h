#pragma once
// The operator program's binding of the scene-exchange library: the library
// is loaded at start-up from the program's own folder (never from the
// current folder or a search path, so no other file of that name is ever
// run), its 29 entries are looked up by name, and FBX support stays on only
// when every required entry is there. The FBX import and export and the rig
// view's model preview call the bound entries; an entry that is not bound
// means FBX is unavailable. Window thread only.

#include <functional>
#include <string>
#include <utility>

#include "sceneexchange/quobel.h"

namespace tavix::exchange {

// The library's file name in the program's folder.
inline constexpr const char* kSceneLibraryFile = "libQuobel.so";

// One pointer per export, none until bound.
struct SceneLibrary {
  void* handle = nullptr;
  float interface_version = 0, sdk_version = 0;  // as the library reported them
  decltype(&VersionFBXInterface) pVersionFBXInterface = nullptr;
  decltype(&OpenFBXScene) pOpenFBXScene = nullptr;
  decltype(&CloseFBXScene) pCloseFBXScene = nullptr;
  decltype(&CountFBXCameras) pCountFBXCameras = nullptr;
  decltype(&GetFBXCamera) pGetFBXCamera = nullptr;
  decltype(&CountFBXTakes) pCountFBXTakes = nullptr;
  decltype(&GetFBXTake) pGetFBXTake = nullptr;
  decltype(&ExtractFBXCameraMove) pExtractFBXCameraMove = nullptr;
  decltype(&GetFBXKeyData) pGetFBXKeyData = nullptr;
  decltype(&GetFBXMoveData) pGetFBXMoveData = nullptr;
  decltype(&GetFBXKeyGrads) pGetFBXKeyGrads = nullptr;
  decltype(&GetFBXFrameData) pGetFBXFrameData = nullptr;
  decltype(&CreateFBXScene) pCreateFBXScene = nullptr;
  decltype(&CreateFBXCamera) pCreateFBXCamera = nullptr;
  decltype(&AddFBXCameraKey) pAddFBXCameraKey = nullptr;
  decltype(&CreateFBXNode) pCreateFBXNode = nullptr;
  decltype(&PositionFBXNode) pPositionFBXNode = nullptr;
  decltype(&AddFBXNodeKey) pAddFBXNodeKey = nullptr;
  decltype(&SaveFBXScene) pSaveFBXScene = nullptr;
  decltype(&GetFBXNodeChild) pGetFBXNodeChild = nullptr;
  decltype(&GetFBXNodeName) pGetFBXNodeName = nullptr;
  decltype(&GetFBXRootNode) pGetFBXRootNode = nullptr;
  decltype(&GetFBXChildCount) pGetFBXChildCount = nullptr;
  decltype(&SetFBXMoveData) pSetFBXMoveData = nullptr;
  decltype(&SetFBXBaseNode) pSetFBXBaseNode = nullptr;
  decltype(&LoadFBXScene) pLoadFBXScene = nullptr;
  decltype(&DrawFBXModels) pDrawFBXModels = nullptr;
  decltype(&SetFBXDrawMode) pSetFBXDrawMode = nullptr;
  decltype(&ExitFBXModels) pExitFBXModels = nullptr;
};
SceneLibrary& scene_library();

// How the binding reports: the program's message windows.
struct SceneLibraryServices {
  std::function<void(const std::string&)> error_box;
  std::function<void(const std::string&)> inform_box;
  std::function<void(const std::string&)> message_box;  // plain modal box with OK
};
SceneLibraryServices& scene_library_services();

// Loads and binds the library from the program's own folder; does nothing
// when the "FilmBox" setting is off, and turns it off when the library cannot
// be loaded or misses a required entry.
void load_scene_exchange_library();
// The same from `folder` (the program's folder in the program).
void load_scene_exchange_library_from(const std::string& folder);
// Unloads the library and clears every pointer.
void unload_scene_exchange_library();

// The folder of the running program.
std::string program_folder();

// The rig view's thin wrappers: each calls its entry when bound, else does
// nothing; all answer 0.
int fbx_load_models(const char* path);
int fbx_draw_models(float secs);
int fbx_set_draw_mode(int mode);
int fbx_exit_models();

}  // namespace tavix::exchange
