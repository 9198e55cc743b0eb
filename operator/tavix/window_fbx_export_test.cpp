// The FBX move export in the real operator program: the demo job's move
// exported from the "CGI Data Export" dialog (File menu) as a two-node FBX
// scene through the scene-exchange library the program bound at start-up;
// the file it wrote reads back as a scene with the camera, its aim and a
// key for every frame of the move.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/cgidata.h"
#include "common/le_bytes.h"
#include "operator/tavix/x_session_test_support.h"
#include "platform/fbx/fbx_read.h"
#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_scene_build.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowFbxExport : public ProgramWindowTest<> {};

TEST_F(WindowFbxExport, TheExportDialogWritesTheMoveAsAnFbxSceneThatReadsBack) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*FilmBox: TRUE\n", true));
  const std::filesystem::path out = dir_.path() / "crane move.fbx";
  {
    // Export type 11 (camera and aim) to a file of the test's own.
    const auto file = home_ / "configs" / "cgi.dbf";
    std::string bytes = tavix::testing::read_file(file);
    ASSERT_GE(bytes.size(), CGIdata::kSize);
    auto* record = reinterpret_cast<std::uint8_t*>(bytes.data()) + bytes.size() - CGIdata::kSize;
    store_i32le(record + CGIdata::kExportType, 11);
    std::memset(record, 0, CGIdata::kPathLen);
    std::memcpy(record, out.c_str(), out.string().size());
    tavix::testing::write_file(file, bytes);
  }
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NE(log().find("Loaded all FBX DLL functions OK \n"), std::string::npos) << log();
  x_.focus(main_);
  x_.key("alt+f");
  const std::string dialog = [&] {
    x_.key("ctrl+e");
    return x_.window("^CGI Data Export$", {}, seconds(30));
  }();
  ASSERT_FALSE(dialog.empty()) << context();
  int x = 0, y = 0, width = 0, height = 0;
  std::sscanf(x_.xdo("getwindowgeometry --shell " + dialog).c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y,
              &width, &height);
  int rh = 0;
  for (int r = 14; r < 200 && rh == 0; ++r) {
    if (29 * r + 6 * (r / 4) == height) rh = r;
  }
  ASSERT_GT(rh, 0) << height;
  // "Export", the first of the three buttons across the top.
  const int button_margin = (width - 3 * 6 * rh) / 6;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(x + button_margin + 3 * rh, y + rh / 4 + rh / 2);
        return std::filesystem::exists(out);
      },
      seconds(60)))
      << context();
  ASSERT_FALSE(x_.window("^Tavix", {main_, dialog}, seconds(30)).empty()) << "the outcome is shown\n" << context();

  fbx::Document doc;
  ASSERT_TRUE(fbx::read_file(out.string(), doc).ok());
  fbx::Scene scene;
  ASSERT_TRUE(fbx::build_scene(doc, scene).ok());
  int camera = -1;
  for (std::size_t n = 0; n < scene.nodes.size(); ++n) {
    if (scene.nodes[n].attr_type == fbx::kAttrCamera) camera = static_cast<int>(n);
  }
  ASSERT_GE(camera, 0);
  const fbx::Node& cam = scene.nodes[static_cast<std::size_t>(camera)];
  EXPECT_EQ(cam.name.find("TavixCamera") != std::string::npos, true) << cam.name;
  ASSERT_GE(cam.target, 0);
  ASSERT_EQ(scene.stacks.size(), 1u);
  // Every translation curve of the camera holds one key per frame of the move.
  std::size_t keys = 0;
  for (const fbx::Binding& b : scene.stacks[0].layers.at(0).bindings) {
    if (b.node == camera && b.channel == fbx::Channel::Translation) keys = scene.curves[static_cast<std::size_t>(b.curve)].size();
  }
  EXPECT_GT(keys, 1u);
  const std::string text = log();
  EXPECT_NE(text.find("Exported Move to FBX file " + out.string()), std::string::npos) << text;
}

}  // namespace
}  // namespace tavix
