// A stand-in for the scene-exchange library that leaves out the entries its
// build flag names, so the binding's handling of an incomplete library is
// tested against a real shared library. Every call is counted.

#define QUOBEL_BUILD
#include "sceneexchange/quobel.h"

extern "C" {
// C linkage keeps the name unmangled, so dlsym finds it as "stub_calls". The count starts again at
// zero when the library is loaded afresh.
QUOBEL_API int stub_calls = 0;
}

namespace {
// The comma operator counts the call first and then yields 0, the same answer the test expects of
// the real library on success.
int called() { return ++stub_calls, 0; }
}  // namespace

extern "C" {

#ifndef STUB_NO_VERSION
// The one entry here that writes to its outputs; the others ignore their arguments and leave the
// caller's variables as they were.
int VersionFBXInterface(float* interface_version, float* sdk_version) {
  *interface_version = 1.21f;
  *sdk_version = 2011.3f;
  return called();
}
#endif
int OpenFBXScene(const char*) { return called(); }
int CloseFBXScene(void) { return called(); }
int CountFBXCameras(int*) { return called(); }
int GetFBXCamera(int, char*, int*) { return called(); }
int ExtractFBXCameraMove(int, int) { return called(); }
int GetFBXKeyData(int, float*, float*) { return called(); }
int GetFBXKeyGrads(int, float*) { return called(); }
int GetFBXFrameData(float, float*) { return called(); }
int CreateFBXScene(const char*) { return called(); }
int CreateFBXCamera(short, short, float, float) { return called(); }
int AddFBXCameraKey(int, float, const float*) { return called(); }
int SaveFBXScene(const char*) { return called(); }
int AddFBXNodeKey(int, int, float, const float*) { return called(); }
int CreateFBXNode(const char*, unsigned, bool) { return called(); }
// Returns a struct by value, so it counts separately and hands back a value-initialised one.
FBXNodeName GetFBXNodeName(FBXNodeHandle) {
  called();
  return FBXNodeName{};
}
// Counts and then gives null, as the root query does, so there is no node to walk.
FBXNodeHandle GetFBXNodeChild(FBXNodeHandle, short) { return called(), nullptr; }
FBXNodeHandle GetFBXRootNode(void) { return called(), nullptr; }
int GetFBXChildCount(FBXNodeHandle) { return called(); }
int GetFBXMoveData(int, int, float*, float*, float*) { return called(); }
#ifndef STUB_NO_TAKES
int CountFBXTakes(int*) { return called(); }
#endif
int GetFBXTake(int, char*) { return called(); }
int SetFBXMoveData(int, float, float, float, float) { return called(); }
int SetFBXBaseNode(float, float, float, float) { return called(); }
int PositionFBXNode(int, float, float, float) { return called(); }
int LoadFBXScene(const char*) { return called(); }
#ifndef STUB_NO_DRAW
// Left out together with SetFBXDrawMode, which gives the test two missing entries in one load.
int DrawFBXModels(float) { return called(); }
int SetFBXDrawMode(int) { return called(); }
#endif
int ExitFBXModels(void) { return called(); }

}  // extern "C"
