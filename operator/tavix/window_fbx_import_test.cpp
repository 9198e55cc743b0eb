// The FBX move import in the real operator program: "CGI Import..." on a
// scene Blender wrote opens it through the scene-exchange library the
// program bound at start-up, the "FBX Import Selection" dialog lists its
// camera, and its Import samples the take into the move.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowFbxImport : public ProgramWindowTest<> {
 protected:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(const std::string& window) const {
    Geometry g;
    std::sscanf(x_.xdo("getwindowgeometry --shell " + window).c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x,
                &g.y, &g.width, &g.height);
    return g;
  }
  // The centre x of button `k` of a row of `n` buttons six rows wide.
  static int button_x(const Geometry& g, int rh, int n, int k) {
    const int margin = (g.width - n * 6 * rh) / (2 * n);
    return g.x + margin + k * (6 * rh + 2 * margin) + 3 * rh;
  }
};

TEST_F(WindowFbxImport, AnFbxSceneIsOpenedChosenFromAndImportedIntoTheMove) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*FilmBox: TRUE\n", true));
  const std::filesystem::path scene = dir_.path() / "free_m.fbx";
  std::filesystem::copy_file(std::filesystem::path(TAVIX_SOURCE_DIR) / "sceneexchange/testdata/free_m.fbx", scene);
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NE(log().find("Loaded all FBX DLL functions OK \n"), std::string::npos) << log();
  x_.focus(main_);
  x_.key("alt+f");
  x_.key("i");
  const std::string dialog = x_.window("^CGI Data Import$", {}, seconds(30));
  ASSERT_FALSE(dialog.empty()) << context();
  const Geometry g = geometry(dialog);
  int rh = 0;
  for (int r = 14; r < 200 && rh == 0; ++r) {
    if (static_cast<int>(27.5 * r) == g.height || static_cast<int>(27.5 * r) + r == g.height) rh = r;
  }
  ASSERT_GT(rh, 0) << g.height;
  // The file field right of "Browse", on the second row.
  const int step = rh + rh / 4;
  x_.click(g.x + rh / 2 + 6 * rh + 4 * rh, g.y + rh / 4 + step + rh / 2);
  x_.key("ctrl+a");
  x_.type(scene.string());
  x_.key("Return");
  std::string selection;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(button_x(g, rh, 3, 0), g.y + rh / 4 + rh / 2);
        const auto found = x_.windows("^FBX Import Selection$");
        if (!found.empty()) selection = found.front();
        return !selection.empty();
      },
      seconds(60)))
      << context();
  EXPECT_NE(log().find("Camera 0 is "), std::string::npos) << log();
  EXPECT_NE(log().find("There are 1 Takes\n"), std::string::npos) << log();
  const Geometry s = geometry(selection);
  const int srh = s.height / 8;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        (void)x_.xdo("windowraise " + selection);
        x_.click(button_x(s, srh, 2, 0), s.y + srh / 4 + srh / 2);
        return log().find("This FilmBox move has ") != std::string::npos;
      },
      seconds(60)))
      << context();
  EXPECT_NE(log().find(" frames code 0\n"), std::string::npos) << log();
  EXPECT_FALSE(x_.window("^Tavix [0-9].*free_m\\.fbx", {}, seconds(30)).empty()) << context();
  // The take's samples went through a file of their own, removed after.
  for (const auto& e : std::filesystem::directory_iterator(home_)) {
    EXPECT_EQ(e.path().filename().string().rfind("FBX-", 0), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace tavix
