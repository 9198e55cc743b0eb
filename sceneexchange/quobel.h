#pragma once
// The scene-exchange library's interface: 29 plain C functions through which
// the operator program reads camera moves out of FBX scenes, writes camera
// moves as new FBX scenes and (later) previews FBX models. The operator
// program loads the library by name and binds each function by name.
//
// Integers are 32-bit, floats IEEE single, text 8-bit and NUL-terminated.
// Names copied out go into caller buffers of kFBXNameBytes. Each side owns and
// frees its own memory; node handles stay valid until the import scene is
// closed or replaced.

#include <cstdint>

#if defined(QUOBEL_BUILD)
#define QUOBEL_API __attribute__((visibility("default")))
#else
#define QUOBEL_API
#endif

extern "C" {

enum { kFBXNameBytes = 100, kFBXChannelCount = 15, kFBXFrameFloats = 13 };

// A node name returned by value: the caller's own copy, nothing to free.
struct FBXNodeName {
  char text[kFBXNameBytes];
};

typedef void* FBXNodeHandle;

QUOBEL_API int OpenFBXScene(const char* path);
QUOBEL_API int CloseFBXScene(void);
QUOBEL_API int CountFBXCameras(int* count);
QUOBEL_API int GetFBXCamera(int index, char* name, int* kind);
QUOBEL_API int ExtractFBXCameraMove(int take, int camera);
QUOBEL_API int GetFBXKeyData(int row, float* frame, float* values);
QUOBEL_API int GetFBXKeyGrads(int row, float* gradients);
QUOBEL_API int GetFBXFrameData(float frame, float* record);
QUOBEL_API int CreateFBXScene(const char* title);
QUOBEL_API int CreateFBXCamera(short camera_mode, short aperture_mode, float aperture_width, float aperture_height);
QUOBEL_API int AddFBXCameraKey(int frame_or_count, float secs, const float* values);
QUOBEL_API int SaveFBXScene(const char* path);
QUOBEL_API int AddFBXNodeKey(int row, int frame_or_count, float secs, const float* value);
QUOBEL_API int CreateFBXNode(const char* name, unsigned index_or_count, bool marker);
QUOBEL_API FBXNodeName GetFBXNodeName(FBXNodeHandle node);
QUOBEL_API FBXNodeHandle GetFBXNodeChild(FBXNodeHandle node, short index);
QUOBEL_API FBXNodeHandle GetFBXRootNode(void);
QUOBEL_API int GetFBXChildCount(FBXNodeHandle node);
QUOBEL_API int GetFBXMoveData(int take, int camera, float* start_frame, float* end_frame, float* frame_rate);
QUOBEL_API int CountFBXTakes(int* count);
QUOBEL_API int GetFBXTake(int index, char* name);
QUOBEL_API int SetFBXMoveData(int timecode, float start_frame, float end_frame, float frame_rate, float frame_offset);
QUOBEL_API int SetFBXBaseNode(float x, float y, float z, float rotation_y_deg);
QUOBEL_API int PositionFBXNode(int index, float x, float y, float z);
QUOBEL_API int VersionFBXInterface(float* interface_version, float* sdk_version);
QUOBEL_API int LoadFBXScene(const char* path);
QUOBEL_API int DrawFBXModels(float secs);
QUOBEL_API int SetFBXDrawMode(int mode);
QUOBEL_API int ExitFBXModels(void);

}  // extern "C"
