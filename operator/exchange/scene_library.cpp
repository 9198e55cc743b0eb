/*
 * Opens a shared library with dlopen, looks up every name of one table in it and keeps the
 * addresses in a single process-wide SceneLibrary. A load that passes the FilmBox check first
 * unloads whatever was bound before. It then ends in one of two states: handle and required
 * pointers set, or everything cleared and FilmBox off. Failures go to the log and, through the
 * replaceable services, to message windows. The fbx_ wrappers test their pointer on each call, so
 * they can be called in either state.
 */
#include "operator/exchange/scene_library.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "common/log.h"
#include "common/seam.h"
#include "operator/storage/config_keys.h"

namespace tavix::exchange {

namespace {

// The codes the binding's messages carry: the library file is not there, an
// entry is not in it, the file is there but the loader refused it.
constexpr int kModuleNotFound = 126;
constexpr int kEntryNotFound = 127;
constexpr int kBadLibrary = 193;

// scene_library() hands out a reference to this object, so a function pointer copied out of it
// goes stale at the next unload.
SceneLibrary g_library;

// Each member given as the template argument makes its own function, all with one signature, so
// fields of different function types can share one table column. The cast type is taken from the
// field itself and so always matches it.
template <auto Member>
void assign(SceneLibrary& l, void* address) {
  using Pointer = std::remove_reference_t<decltype(l.*Member)>;
  l.*Member = reinterpret_cast<Pointer>(address);
}

// The lookup and the log use name; box_name is for the error window alone. The two differ in some
// rows, so dlsym must never be given box_name.
struct Entry {
  const char* name;
  const char* box_name;  // the message window's spelling
  void (*assign)(SceneLibrary&, void*);
};

// In binding order; the first is optional, the others are required.
constexpr auto kEntries = std::to_array<Entry>({
    {"VersionFBXInterface", "VersionFBXSInterface", &assign<&SceneLibrary::pVersionFBXInterface>},
    {"OpenFBXScene", "OpenFBXScene", &assign<&SceneLibrary::pOpenFBXScene>},
    {"CloseFBXScene", "CloseFBXScene", &assign<&SceneLibrary::pCloseFBXScene>},
    {"CountFBXCameras", "CountFBXCameras", &assign<&SceneLibrary::pCountFBXCameras>},
    {"GetFBXCamera", "GetFBXCamera", &assign<&SceneLibrary::pGetFBXCamera>},
    {"CountFBXTakes", "CountFBXTakess", &assign<&SceneLibrary::pCountFBXTakes>},
    {"GetFBXTake", "GetFBXTake", &assign<&SceneLibrary::pGetFBXTake>},
    {"ExtractFBXCameraMove", "ExtractFBXCameraMove", &assign<&SceneLibrary::pExtractFBXCameraMove>},
    {"GetFBXKeyData", "GetFBXKeyData", &assign<&SceneLibrary::pGetFBXKeyData>},
    {"GetFBXMoveData", "GetFBXMoveData", &assign<&SceneLibrary::pGetFBXMoveData>},
    {"GetFBXKeyGrads", "GetFBXKeyGrads", &assign<&SceneLibrary::pGetFBXKeyGrads>},
    {"GetFBXFrameData", "GetFBXFrameData", &assign<&SceneLibrary::pGetFBXFrameData>},
    {"CreateFBXScene", "CreateFBXScene", &assign<&SceneLibrary::pCreateFBXScene>},
    {"CreateFBXCamera", "CreateFBXCamera", &assign<&SceneLibrary::pCreateFBXCamera>},
    {"AddFBXCameraKey", "AddFBXCameraKey", &assign<&SceneLibrary::pAddFBXCameraKey>},
    {"CreateFBXNode", "CreateFBXNode", &assign<&SceneLibrary::pCreateFBXNode>},
    {"PositionFBXNode", "PositionFBXNode", &assign<&SceneLibrary::pPositionFBXNode>},
    {"AddFBXNodeKey", "AddFBXNodeKey", &assign<&SceneLibrary::pAddFBXNodeKey>},
    {"SaveFBXScene", "SaveFBXScene", &assign<&SceneLibrary::pSaveFBXScene>},
    {"GetFBXNodeChild", "GetFBXNodeChild", &assign<&SceneLibrary::pGetFBXNodeChild>},
    {"GetFBXNodeName", "GetFBXNodeName", &assign<&SceneLibrary::pGetFBXNodeName>},
    {"GetFBXRootNode", "GetFBXRootNode", &assign<&SceneLibrary::pGetFBXRootNode>},
    {"GetFBXChildCount", "GetFBXChildCount", &assign<&SceneLibrary::pGetFBXChildCount>},
    {"SetFBXMoveData", "SetFBXMoveData", &assign<&SceneLibrary::pSetFBXMoveData>},
    {"SetFBXBaseNode", "SetFBXBaseNode", &assign<&SceneLibrary::pSetFBXBaseNode>},
    {"LoadFBXScene", "LoadFBXScene", &assign<&SceneLibrary::pLoadFBXScene>},
    {"DrawFBXModels", "DrawFBXModels", &assign<&SceneLibrary::pDrawFBXModels>},
    {"SetFBXDrawMode", "SetFBXDrawMode", &assign<&SceneLibrary::pSetFBXDrawMode>},
    {"ExitFBXModels", "ExitFBXModels", &assign<&SceneLibrary::pExitFBXModels>},
});
// This counts rows only. Whether a name stands beside its own member has to be checked by eye,
// since the cast accepts any address.
static_assert(kEntries.size() == 29, "the library exports 29 functions");

// The services are fetched anew for each message, so a handler replaced at run time takes effect
// with the next one.
void error_box(const std::string& text) { seam::run(scene_library_services().error_box, "SceneLibraryServices::error_box", text); }
void inform_box(const std::string& text) {
  seam::run(scene_library_services().inform_box, "SceneLibraryServices::inform_box", text);
}
void message_box(const std::string& text) {
  seam::run(scene_library_services().message_box, "SceneLibraryServices::message_box", text);
}

// fmt must take a string and then an int. snprintf cuts a longer text at 255 characters and still
// terminates it.
std::string format(const char* fmt, const char* name, int code) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, name, code);
  return text;
}

// Called after dlopen has returned null. The loader's text is not parsed: whether the file exists
// picks the code, 126 when it is absent and 193 when it is there but was refused. FilmBox ends up
// false, so later loads return at once until it is set again.
void fail_to_load(const std::filesystem::path& file, const std::string& loader_text) {
  std::error_code ec;
  // With an error_code, exists does not throw; a check that itself fails answers false and counts
  // as absent.
  const bool absent = !std::filesystem::exists(file, ec);
  const int code = absent ? kModuleNotFound : kBadLibrary;
  log_error("Could not open library error #%d\n", code);
  if (absent) {
    const std::string name = file.filename().string();
    log_error("Library %s Not found in system : %s\n", name.c_str(), file.parent_path().c_str());
    const std::filesystem::path current = std::filesystem::current_path(ec);
    log_error("Library %s Not found in current: %s\n", name.c_str(), current.c_str());
    log_error("%s", "Possibly missing libGL.so.1\n Try running ldd on the .so file "
                    "(https://man7.org/linux/man-pages/man1/ldd.1.html)\n");
  } else {
    // Passed as an argument, so a percent sign in the loader's text is not read as a format.
    log_error("%s\n", loader_text.c_str());
  }
  log_error("Open Filmbox library error #%d\n", code);
  message_box("Filmbox library not available missing libQuobel.so or libGL.so.1?");
  storage::main_settings().FilmBox = false;
}

}  // namespace

SceneLibrary& scene_library() { return g_library; }

SceneLibraryServices& scene_library_services() {
  static SceneLibraryServices s;
  return s;
}

std::string program_folder() {
  std::error_code ec;
  // Linux keeps this link to the running executable, so the answer depends neither on the current
  // folder nor on how the program was started.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

void load_scene_exchange_library() { load_scene_exchange_library_from(program_folder()); }

void load_scene_exchange_library_from(const std::string& folder) {
  // Tested before anything is touched: with the setting off, an existing binding stays as it is.
  if (!storage::main_settings().FilmBox) return;
  // Without this, the old handle would be overwritten below and could no longer be closed.
  unload_scene_exchange_library();
  // An absolute path: the loader searches nowhere else.
  const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(folder) / kSceneLibraryFile);
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load and
  // not some later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
  // afterwards.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail_to_load(file, why != nullptr ? why : "");
  }
  SceneLibrary& l = g_library;
  // Stored before the lookups, because the unload after a missing entry closes the handle it finds
  // here.
  l.handle = handle;
  bool complete = true;
  // The loop carries on after a miss, so one load reports all missing entries: two of them give
  // two windows and two log lines, then a single closing.
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    const Entry& e = kEntries[i];
    void* address = dlsym(handle, e.name);
    // Being optional depends on index 0, not on the name. A row moved to the front would lose its
    // required status, and the version call would go through a pointer not yet bound.
    if (i == 0) {
      if (address == nullptr) {
        error_box(format("Failed to open library function %s. code %d\n", e.box_name, kEntryNotFound));
        log_error("Failed to open library function %s. code %d\n", e.name, kEntryNotFound);
        log_error("This is probably an old version of the library pre 1.1 \n");
      } else {
        e.assign(l, address);
        // The result is logged and nothing more; a nonzero answer does not stop the binding.
        const int result = l.pVersionFBXInterface(&l.interface_version, &l.sdk_version);
        log_info("FBX Version is %6.1f, SDK version is %6.1f ret %d\n", static_cast<double>(l.interface_version),
                 static_cast<double>(l.sdk_version), result);
      }
      continue;
    }
    if (address == nullptr) {
      error_box(format("Failed to open library function %s. code %d\n", e.box_name, kEntryNotFound));
      log_error("Failed to open library function %s. code %d\n", e.name, kEntryNotFound);
      complete = false;
      continue;
    }
    e.assign(l, address);
  }
  if (!complete) {
    // A library with part of its entries is never used.
    storage::main_settings().FilmBox = false;
    // Unbound before the windows open, so code that runs while one is up already finds null
    // pointers.
    unload_scene_exchange_library();
    inform_box("Closed the FBX library");
    message_box("Failed to open the FBX DLL\n FBX functionality disabled");
    return;
  }
  log_info("Loaded all FBX DLL functions OK \n");
}

void unload_scene_exchange_library() {
  // Copied out first, since the next line resets the handle along with the pointers. They are
  // cleared before dlclose so that none points into unmapped code, and a second call finds null
  // and closes nothing.
  void* handle = g_library.handle;
  g_library = SceneLibrary{};
  if (handle != nullptr) dlclose(handle);
}

int fbx_load_models(const char* path) {
  // The library's own result is dropped, so a caller cannot learn from the 0 whether the model was
  // loaded. A null path never reaches the library.
  if (g_library.pLoadFBXScene != nullptr && path != nullptr) (void)g_library.pLoadFBXScene(path);
  return 0;
}
int fbx_draw_models(float secs) {
  if (g_library.pDrawFBXModels != nullptr) (void)g_library.pDrawFBXModels(secs);
  return 0;
}
int fbx_set_draw_mode(int mode) {
  if (g_library.pSetFBXDrawMode != nullptr) (void)g_library.pSetFBXDrawMode(mode);
  return 0;
}
int fbx_exit_models() {
  // The library stays bound after this; a later draw still reaches it.
  if (g_library.pExitFBXModels != nullptr) (void)g_library.pExitFBXModels();
  return 0;
}

}  // namespace tavix::exchange
