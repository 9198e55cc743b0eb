// The scene-exchange library binding against the real library and against
// stand-ins built without some entries: what is logged and shown, whether
// FBX support stays on, and that the wrappers never call into a library that
// is not bound.

#include "operator/exchange/scene_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/storage/config_keys.h"
#include "sceneexchange/preview_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::exchange {
namespace {

// Error lines go to one list and lines of every other class to the other. The tests compare whole
// lines, trailing newline included.
class Lines : public LogSink {
 public:
  std::vector<std::string> errors, infos;
  void write(LogClass cls, std::string_view line) override {
    (cls == LogClass::Error ? errors : infos).emplace_back(line);
  }
};

// Swaps the global setting, services and log sink for recorders and puts the old ones back
// afterwards. All three windows write to the one list with a prefix, so the order between kinds
// can be checked too.
class SceneLibraryBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_flag = storage::main_settings().FilmBox;
    // A load returns at once when this is off, so each test starts with it on.
    storage::main_settings().FilmBox = true;
    saved_services = scene_library_services();
    SceneLibraryServices& s = scene_library_services();
    s.error_box = [this](const std::string& t) { shown.push_back("error: " + t); };
    s.inform_box = [this](const std::string& t) { shown.push_back("inform: " + t); };
    s.message_box = [this](const std::string& t) { shown.push_back("box: " + t); };
    previous_sink = set_log_sink(&log);
    // The library's own logs go to a folder of the test's own.
    setenv("QUOBEL_LOG_DIR", logs.path().c_str(), 1);
  }
  void TearDown() override {
    // Unloading comes first, while the log folder and the sink are still in place. The recorders
    // hold a pointer to this fixture, so the saved services must be back before it is destroyed.
    unload_scene_exchange_library();
    unsetenv("QUOBEL_LOG_DIR");
    set_log_sink(previous_sink);
    scene_library_services() = saved_services;
    storage::main_settings().FilmBox = saved_flag;
  }
  // Gives a folder, not a file: "no_draw" becomes quobel_no_draw under QUOBEL_STUB_DIR, and the
  // load appends the library's name.
  static std::string stub(const char* variant) { return std::string(QUOBEL_STUB_DIR) + "/quobel_" + variant; }
  // The stand-in's call counter, through a handle of the test's own.
  static int stub_calls(const std::string& folder) {
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so -1 means it
    // is not loaded. A handle found this way adds a reference, which dlclose must give back or the
    // binding's own unload would leave the library resident.
    void* h = dlopen((folder + "/" + kSceneLibraryFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return -1;
    const int n = *static_cast<int*>(dlsym(h, "stub_calls"));
    dlclose(h);
    return n;
  }
  // Samples the handle and five pointers. Unloading assigns a fresh SceneLibrary, so the other
  // fields are reset together with these.
  static bool all_unbound() {
    const SceneLibrary& l = scene_library();
    return l.handle == nullptr && l.pOpenFBXScene == nullptr && l.pLoadFBXScene == nullptr &&
           l.pDrawFBXModels == nullptr && l.pExitFBXModels == nullptr && l.pVersionFBXInterface == nullptr;
  }

  testing::TempDir logs;
  bool saved_flag = false;
  SceneLibraryServices saved_services;
  LogSink* previous_sink = nullptr;
  Lines log;
  std::vector<std::string> shown;
};

TEST_F(SceneLibraryBinding, TheRealLibraryBindsEveryEntryAndReportsItsVersion) {
  load_scene_exchange_library_from(QUOBEL_DIR);
  EXPECT_TRUE(storage::main_settings().FilmBox);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(log.errors.empty());
  ASSERT_EQ(log.infos.size(), 2u);
  // The %6.1f format pads to six characters: 1.2 gets three spaces in front, while 2011.3 fills
  // the width exactly.
  EXPECT_EQ(log.infos[0], "FBX Version is    1.2, SDK version is 2011.3 ret 0\n");
  EXPECT_EQ(log.infos[1], "Loaded all FBX DLL functions OK \n");
  const SceneLibrary& l = scene_library();
  // This is the last row of the table, so the loop ran to its end.
  EXPECT_NE(l.pExitFBXModels, nullptr);
  EXPECT_NE(l.pGetFBXFrameData, nullptr);
  // Bound entries reach the library: a scene Blender wrote opens and has a camera.
  ASSERT_EQ(l.pOpenFBXScene(QUOBEL_TESTDATA "/free_m.fbx"), 0);
  int cameras = 0;
  EXPECT_EQ(l.pCountFBXCameras(&cameras), 0);
  EXPECT_GE(cameras, 1);
  EXPECT_EQ(l.pCloseFBXScene(), 0);
}

TEST_F(SceneLibraryBinding, FilmBoxOffLoadsNothingAndTheWrappersAnswerZero) {
  storage::main_settings().FilmBox = false;
  // The folder holds a library that loads, so finding nothing bound can only come from the
  // setting.
  load_scene_exchange_library_from(stub("no_version"));
  EXPECT_TRUE(all_unbound());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(log.errors.empty() && log.infos.empty());
  EXPECT_EQ(fbx_draw_models(1.0f), 0);
  EXPECT_EQ(fbx_load_models("/nowhere/model.fbx"), 0);
  EXPECT_EQ(fbx_set_draw_mode(2), 0);
  EXPECT_EQ(fbx_exit_models(), 0);
}

TEST_F(SceneLibraryBinding, AnAbsentLibraryIsLoggedShownOnceAndTurnsFbxOff) {
  // The folder itself does not exist, so the file counts as absent and the code is 126, not 193.
  const std::string folder = std::string(QUOBEL_STUB_DIR) + "/no_such_folder";
  load_scene_exchange_library_from(folder);
  EXPECT_FALSE(storage::main_settings().FilmBox);
  EXPECT_TRUE(all_unbound());
  ASSERT_EQ(log.errors.size(), 5u);
  EXPECT_EQ(log.errors[0], "Could not open library error #126\n");
  EXPECT_EQ(log.errors[1], "Library libQuobel.so Not found in system : " + folder + "\n");
  // rfind from position 0 matches only at the start, which makes this a prefix test; the rest is
  // the current folder and varies with the run.
  EXPECT_EQ(log.errors[2].rfind("Library libQuobel.so Not found in current: ", 0), 0u);
  EXPECT_NE(log.errors[3].find("ldd"), std::string::npos);
  EXPECT_EQ(log.errors[4], "Open Filmbox library error #126\n");
  EXPECT_EQ(shown, (std::vector<std::string>{"box: Filmbox library not available missing libQuobel.so or libGL.so.1?"}));
}

// This variant lacks only the optional first row, so FilmBox stays on and neither closing window
// appears.
TEST_F(SceneLibraryBinding, AMissingVersionQueryIsReportedAndTolerated) {
  load_scene_exchange_library_from(stub("no_version"));
  EXPECT_TRUE(storage::main_settings().FilmBox);
  // The window shows box_name and the log shows name, hence the two spellings.
  EXPECT_EQ(shown, (std::vector<std::string>{"error: Failed to open library function VersionFBXSInterface. code 127\n"}));
  EXPECT_EQ(log.errors, (std::vector<std::string>{"Failed to open library function VersionFBXInterface. code 127\n",
                                                  "This is probably an old version of the library pre 1.1 \n"}));
  EXPECT_EQ(log.infos, (std::vector<std::string>{"Loaded all FBX DLL functions OK \n"}));
  // The counter belongs to the loaded library, and other calls may have raised it, so only the
  // difference counts: two wrapper calls add 2.
  const int before = stub_calls(stub("no_version"));
  EXPECT_EQ(fbx_draw_models(0.5f), 0);
  EXPECT_EQ(fbx_exit_models(), 0);
  EXPECT_EQ(stub_calls(stub("no_version")), before + 2) << "the wrappers call the bound entries";
}

TEST_F(SceneLibraryBinding, MissingRequiredEntriesDisableFbxAndUnbindEverything) {
  struct Case {
    const char* variant;
    std::vector<std::string> boxes, logs;
  };
  // Each list is in table order, where DrawFBXModels comes before SetFBXDrawMode.
  const Case cases[] = {
      {"no_draw",
       {"error: Failed to open library function DrawFBXModels. code 127\n",
        "error: Failed to open library function SetFBXDrawMode. code 127\n"},
       {"Failed to open library function DrawFBXModels. code 127\n",
        "Failed to open library function SetFBXDrawMode. code 127\n"}},
      // The window's spelling of this one has always differed from the log's.
      {"no_takes",
       {"error: Failed to open library function CountFBXTakess. code 127\n"},
       {"Failed to open library function CountFBXTakes. code 127\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    // The case before turned the setting off, and the load would then return without doing
    // anything.
    storage::main_settings().FilmBox = true;
    shown.clear();
    log.errors.clear();
    log.infos.clear();
    load_scene_exchange_library_from(stub(c.variant));
    std::vector<std::string> boxes = c.boxes;
    // The two closing windows come once, however many entries were missing: no_draw shows four
    // windows in all and no_takes three.
    boxes.push_back("inform: Closed the FBX library");
    boxes.push_back("box: Failed to open the FBX DLL\n FBX functionality disabled");
    EXPECT_EQ(shown, boxes);
    EXPECT_EQ(log.errors, c.logs);
    EXPECT_FALSE(storage::main_settings().FilmBox);
    EXPECT_TRUE(all_unbound());
    EXPECT_EQ(stub_calls(stub(c.variant)), -1) << "the library is unloaded";
    // With the pointers null, the wrappers must answer 0 without calling into the unloaded
    // library.
    EXPECT_EQ(fbx_draw_models(1.0f), 0);
    EXPECT_EQ(fbx_load_models("/nowhere/model.fbx"), 0);
  }
}

// The rig view's road to the preview, without the view: the real library
// bound by the binding, a model loaded, the draw mode set and the model
// drawn at a time through the wrappers, into an offscreen OpenGL context
// (Mesa): the quad's pixels are its texture's colour.
TEST_F(SceneLibraryBinding, TheWrappersDrawTheLoadedModelWithTheLibrary) {
  quobel::testing::GlOffscreen gl(100, 100);
  ASSERT_TRUE(gl.ok()) << "no offscreen OpenGL context (Mesa's surfaceless EGL)";
  load_scene_exchange_library_from(QUOBEL_DIR);
  ASSERT_NE(scene_library().pDrawFBXModels, nullptr);
  tavix::testing::TempDir dir;
  const std::string tga = (dir.path() / "orange.tga").string();
  // TGA stores blue, green, red, so these bytes are the colour ff 80 00 that the pixel search
  // below looks for.
  quobel::testing::write_tga(tga, 1, 1, {0x00, 0x80, 0xff});
  quobel::testing::PreviewScene s;
  // The model is shifted by 10 in x and its corners lie 20 from its centre, so it covers -10 to 30
  // in x and -20 to 20 in y.
  const long quad = s.model("quad", "Mesh", 0, {10, 0, 0});
  s.mesh(quad, {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}}, {{0, 1, 2, 3}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  s.textured_material(quad, tga);
  const std::string model = (dir.path() / "model.Fbx").string();
  s.save(model);
  EXPECT_EQ(fbx_load_models(model.c_str()), 0);
  EXPECT_EQ(fbx_set_draw_mode(2), 0);
  gl.look(50.0);
  EXPECT_EQ(fbx_draw_models(0.0f), 0);
  const auto px = gl.pixels();
  const auto box = quobel::testing::box_where(gl, px, [](const std::array<std::uint8_t, 3>& c) {
    return c == std::array<std::uint8_t, 3>{0xff, 0x80, 0x00};
  });
  // 40 units wide about x = 10 of a view 100 units wide, one a pixel: 40..79.
  EXPECT_NEAR(box.x0, 40, 1);
  EXPECT_NEAR(box.x1, 79, 1);
  // Not shifted in y, the quad reaches 20 units either side of the middle of 100 rows: 30 to 69,
  // with one pixel of slack for the edges.
  EXPECT_NEAR(box.y0, 30, 1);
  EXPECT_NEAR(box.y1, 69, 1);
  // The binding remains, so the draw below still enters the library; with its model gone, it must
  // leave every pixel black.
  EXPECT_EQ(fbx_exit_models(), 0);
  gl.look(50.0);
  EXPECT_EQ(fbx_draw_models(0.0f), 0);
  EXPECT_TRUE(quobel::testing::box_where(gl, gl.pixels(), [](const std::array<std::uint8_t, 3>& c) {
                return c != std::array<std::uint8_t, 3>{0, 0, 0};
              }).empty());
}

}  // namespace
}  // namespace tavix::exchange
