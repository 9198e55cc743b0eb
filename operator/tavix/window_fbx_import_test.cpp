// The FBX move exchange in the real operator program. Import: "CGI
// Import..." on a scene Blender wrote opens it through the scene-exchange
// library the program bound at start-up, the "FBX Import Selection" dialog
// lists its camera, and its Import samples the take into the move, at the
// take's frame rate. Export: "CGI Export..." of a target-tracking move as an
// FBX scene with camera and aim, which the library reads back with the
// rig's camera and target where the waypoints put them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/rigdata.h"
#include "operator/exchange/scene_library.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/curves/kinematics_xform.h"
#include "sceneexchange/json_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

struct Point {
  float x, y, z;
};
// The tracking move: the camera at frames 0, 50 and 100 and the target it
// looks at then.
constexpr Point kCamera[3] = {{0.0f, -1.0f, 1.2f}, {1.0f, 0.0f, 1.5f}, {2.0f, 1.0f, 1.2f}};
constexpr Point kTarget[3] = {{5.0f, 0.0f, 1.0f}, {5.0f, 0.6f, 1.1f}, {5.0f, 1.2f, 1.2f}};
using namespace testing::ortho;  // NOLINT: the rig's axes read best unqualified

Rigdata ortho_rig() {
  Rigdata r = testing::orthogonal_rig();
  // The head turns the short way round, never over the top.
  r.set_i32(root::kword::kFlipInhibit, 1);
  return r;
}

// The demo job read at start-up made a tracking move: its three waypoints
// put the camera axes at kCamera (metres) and aim the head at kTarget
// (degrees), with the target's distance.
void write_tracking_job(const std::filesystem::path& job, const Rigdata& rig) {
  jobs::JobImage im;
  ASSERT_NO_FATAL_FAILURE(testing::read_job_image(job, im));
  ASSERT_EQ(im.waypoints.size(), 3u);
  im.jobflags.flags[0] = 1;  // tracking by target points
  im.jobflags.flags[2] = 0;  // the axes have priority
  testing::make_orthogonal_job(im, rig);
  for (std::size_t w = 0; w < 3; ++w) {
    const Point& c = kCamera[w];
    const double dx = kTarget[w].x - c.x, dy = kTarget[w].y - c.y, dz = kTarget[w].z - c.z;
    jobs::JobWaypoint& line = im.waypoints[w];
    line.axes[kX].pos = c.x;
    line.axes[kY].pos = c.y;
    line.axes[kZ].pos = c.z;
    line.axes[kPan].pos = static_cast<float>(std::atan2(dy, dx)) / kRadPerDeg;
    line.axes[kTilt].pos = static_cast<float>(std::atan2(dz, std::hypot(dx, dy))) / kRadPerDeg;
    line.target = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  testing::write_job_image(job, im, "Tue Dec 15 09:47:34 2026\n");
}

class WindowFbx : public ProgramWindowTest<> {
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
  // A home with FBX support and target tracking on an orthogonal rig,
  // whose job read at start-up is the tracking move.
  void prepare_tracking_home(const Rigdata& rig = ortho_rig()) {
    ASSERT_NO_FATAL_FAILURE(
        prepare_home("*Debug: 10\n*FilmBox: TRUE\n*TargetTracking: TRUE\n*KineModel: ORTHOGONAL\n", true));
    ASSERT_EQ(storage::write_kine_dbf(home_ / "configs", rig), 1);
    ASSERT_NO_FATAL_FAILURE(testing::make_orthogonal_axis_setups(home_ / "configs"));
    ASSERT_NO_FATAL_FAILURE(write_tracking_job(home_ / "jobs" / "autoread.job", rig));
  }
  // File, CGI Import...: the scene's name typed into the "CGI Data Import"
  // dialog and Import pressed, then Import in the "FBX Import Selection"
  // dialog (its first camera and take); waits for the move to be made.
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static constexpr const char* kFollowed = "Import: the rig follows every channel of the move\n";
  static constexpr const char* kNotFollowed = "The rig cannot follow every channel of the imported move:\n";
  // Imports the scene; `asked` says whether the import then asks about
  // channels the rig cannot follow (the question left standing).
  void import_through_dialogs(const std::filesystem::path& scene, bool* asked = nullptr) {
    // An import made before has left its lines in the log.
    const std::size_t sampled = count(log(), "This FilmBox move has ");
    const std::size_t solved = count(log(), "Now do the reverse kinematics");
    const std::size_t followed = count(log(), kFollowed), not_followed = count(log(), kNotFollowed);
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
    const Geometry s = geometry(selection);
    const int srh = s.height / 8;
    ASSERT_TRUE(tavix::testing::wait_until(
        [&] {
          (void)x_.xdo("windowraise " + selection);
          x_.click(button_x(s, srh, 2, 0), s.y + srh / 4 + srh / 2);
          return count(log(), "This FilmBox move has ") > sampled;
        },
        seconds(60)))
        << context();
    ASSERT_TRUE(tavix::testing::wait_until(
        [&] {
          return count(log(), "Now do the reverse kinematics") > solved ||
                 log().find("CGI import stopped") != std::string::npos;
        },
        seconds(60)))
        << context();
    ASSERT_EQ(log().find("CGI import stopped"), std::string::npos) << context();
    // The solved move is checked against the scene's camera.
    ASSERT_TRUE(tavix::testing::wait_until(
        [&] { return count(log(), kFollowed) > followed || count(log(), kNotFollowed) > not_followed; }, seconds(60)))
        << context();
    const bool question = count(log(), kNotFollowed) > not_followed;
    if (asked != nullptr) {
      *asked = question;
    } else {
      ASSERT_FALSE(question) << context();
    }
  }
  // Answers the import's question about channels the rig cannot follow
  // with `key` (Return takes the move, Escape keeps the old one), once the
  // log says `said`; the question's window.
  std::string answer(const std::vector<std::string>& old, const char* key, const char* said) {
    const std::string box = x_.window("^Move Import$", old, seconds(60));
    EXPECT_FALSE(box.empty()) << context();
    if (box.empty()) return box;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          if (log().find(said) != std::string::npos) return true;
          x_.focus(box);
          x_.key(key);
          return log().find(said) != std::string::npos;
        },
        seconds(60)))
        << context();
    return box;
  }
};
using WindowFbxImport = WindowFbx;
using WindowFbxExport = WindowFbx;

TEST_F(WindowFbxImport, AnFbxSceneIsOpenedChosenFromAndImportedIntoTheMove) {
  ASSERT_NO_FATAL_FAILURE(prepare_tracking_home());
  const std::filesystem::path scene = dir_.path() / "free_m.fbx";
  std::filesystem::copy_file(std::filesystem::path(TAVIX_SOURCE_DIR) / "sceneexchange/testdata/free_m.fbx", scene);
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NE(log().find("Loaded all FBX DLL functions OK \n"), std::string::npos) << log();
  // The rig has no roll axis: the import says the camera's roll is lost,
  // and nothing else; taken, the move is Blender's take.
  bool asked = false;
  ASSERT_NO_FATAL_FAILURE(import_through_dialogs(scene, &asked));
  ASSERT_TRUE(asked) << context();
  {
    const std::string text = log();
    const std::size_t at = text.find(kNotFollowed);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(" Roll: up to ", at), at + std::strlen(kNotFollowed)) << text.substr(at, 300);
    EXPECT_EQ(text.find("travel: up to", at), std::string::npos) << text.substr(at, 300);
    EXPECT_EQ(text.find(" Pan: up to", at), std::string::npos) << text.substr(at, 300);
    EXPECT_EQ(text.find(" Tilt: up to", at), std::string::npos) << text.substr(at, 300);
  }
  ASSERT_FALSE(answer({}, "Return", "Import: the move was taken as the rig follows it\n").empty());
  EXPECT_NE(log().find("Camera 0 is "), std::string::npos) << log();
  EXPECT_NE(log().find("There are 1 Takes\n"), std::string::npos) << log();
  EXPECT_NE(log().find("This FilmBox move has 30 frames code 0\n"), std::string::npos) << log();
  EXPECT_FALSE(x_.window("^Tavix [0-9].*free_m\\.fbx", {}, seconds(30)).empty()) << context();
  // Nothing went wrong on the way: no error window stands anywhere.
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  // The take's samples went through a file of their own, removed after.
  for (const auto& e : std::filesystem::directory_iterator(home_)) {
    EXPECT_EQ(e.path().filename().string().rfind("FBX-", 0), std::string::npos) << e.path();
  }
  // Saved, the job holds the take: one waypoint a frame of Blender's 0..30,
  // at its 24 frames a second (the demo job's 25 before), each with the
  // camera Blender evaluated in Motion Builder's axes turned into the
  // rig's, and the head aimed where that camera looks (its X axis).
  const testing::SavedJob saved = testing::save_job_as(x_, main_, home_, "fbx.job", [&] { return context(); });
  EXPECT_FLOAT_EQ(saved.move_speed, 24.0f) << context();
  const std::size_t named = log().find("Camera 0 is ") + 12;
  const std::string camera = log().substr(named, log().find(" type ", named) - named);
  quobel::testing::Json blender;
  ASSERT_TRUE(quobel::testing::JsonParser(testing::read_file(std::string(TAVIX_SOURCE_DIR) +
                                                             "/sceneexchange/testdata/free_m.json"))
                  .parse(blender));
  const auto& frames = blender["cameras"][camera]["frames"].items;
  ASSERT_EQ(frames.size(), 31u) << camera;
  ASSERT_EQ(saved.lines.size(), frames.size());
  double worst_m = 0, worst_deg = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto& p = frames[f]["position"];
    const auto& r = frames[f]["rotation"];
    const std::vector<float>& at = saved.lines[f].pos;
    EXPECT_FLOAT_EQ(saved.lines[f].time, static_cast<float>(frames[f]["frame"].number));
    const double want_m[3] = {p[0].number, -p[2].number, p[1].number};
    const double got_m[3] = {at[kX], at[kY], at[kZ]};
    for (int i = 0; i < 3; ++i) worst_m = std::max(worst_m, std::fabs(got_m[i] - want_m[i]));
    const double pan = std::atan2(-r[2][0].number, r[0][0].number) * 57.29577951308232;
    const double tilt = std::asin(r[1][0].number) * 57.29577951308232;
    worst_deg = std::max(worst_deg, std::fabs(std::remainder(at[kPan] - pan, 360.0)));
    worst_deg = std::max(worst_deg, std::fabs(at[kTilt] - tilt));
  }
  EXPECT_LT(worst_m, 1e-4) << camera;
  EXPECT_LT(worst_deg, 1e-3) << camera;
}

// The same scene on a rig without the lateral travel (a dolly and lift
// under the head): Blender's camera moves along its Y, which comes in as the
// rig's Y, and the rig cannot follow it. Before the move is replaced the
// program names that channel and the most it loses, in metres; Cancel keeps
// the tracking move, OK takes the scene as the rig follows it.
TEST_F(WindowFbxImport, AChannelTheRigCannotFollowIsNamedAndCancelKeepsTheMove) {
  Rigdata rig = ortho_rig();
  rig.set_i32(rig::kAxisLateral, -1);
  ASSERT_NO_FATAL_FAILURE(prepare_tracking_home(rig));
  const std::filesystem::path scene = dir_.path() / "free_m.fbx";
  std::filesystem::copy_file(std::filesystem::path(TAVIX_SOURCE_DIR) / "sceneexchange/testdata/free_m.fbx", scene);
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  bool asked = false;
  ASSERT_NO_FATAL_FAILURE(import_through_dialogs(scene, &asked));
  ASSERT_TRUE(asked) << context();
  const std::string first = answer({}, "Escape", "Import cancelled: the move was kept as it was\n");
  ASSERT_FALSE(first.empty());
  // The question named the lateral travel, and nothing else, with the most
  // it loses: the camera's greatest distance off the rig's line, in metres.
  const std::string log_text = log();
  const std::size_t said = log_text.find("The rig cannot follow every channel of the imported move:\n");
  ASSERT_NE(said, std::string::npos) << context();
  const std::size_t line = said + std::strlen("The rig cannot follow every channel of the imported move:\n");
  double lost = 0;
  ASSERT_EQ(std::sscanf(log_text.c_str() + line, " Y travel: up to %lf m lost (from frame 0)\n", &lost), 1)
      << log_text.substr(line, 200);
  quobel::testing::Json blender;
  ASSERT_TRUE(quobel::testing::JsonParser(testing::read_file(std::string(TAVIX_SOURCE_DIR) +
                                                             "/sceneexchange/testdata/free_m.json"))
                  .parse(blender));
  const std::size_t named = log_text.find("Camera 0 is ") + 12;
  const std::string camera = log_text.substr(named, log_text.find(" type ", named) - named);
  double most = 0;
  for (const auto& f : blender["cameras"][camera]["frames"].items) most = std::max(most, std::fabs(f["position"][2].number));
  EXPECT_NEAR(lost, most, 1e-3) << camera;
  EXPECT_EQ(log_text.find(" X travel: ", line), std::string::npos) << log_text.substr(line, 300);
  EXPECT_EQ(log_text.find(" Z travel: ", line), std::string::npos) << log_text.substr(line, 300);
  // Cancelled: the tracking move stands, its three waypoints as they were.
  const testing::SavedJob kept = testing::save_job_as(x_, main_, home_, "kept.job", [&] { return context(); });
  ASSERT_EQ(kept.lines.size(), 3u) << context();
  EXPECT_NEAR(kept.lines[2].pos[kX], kCamera[2].x, 1e-4);

  // The selection stays open on its closed scene: Exit, and the scene is
  // opened anew, imported again and taken: a waypoint a frame.
  const std::string selection = x_.window("^FBX Import Selection$");
  ASSERT_FALSE(selection.empty()) << context();
  const Geometry s = geometry(selection);
  const int srh = s.height / 8;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        if (x_.windows("^FBX Import Selection$").empty()) return true;
        (void)x_.xdo("windowraise " + selection);
        x_.click(button_x(s, srh, 2, 1), s.y + srh / 4 + srh / 2);
        return x_.windows("^FBX Import Selection$").empty();
      },
      seconds(60)))
      << context();
  ASSERT_NO_FATAL_FAILURE(import_through_dialogs(scene, &asked));
  ASSERT_TRUE(asked) << context();
  ASSERT_FALSE(answer({first}, "Return", "Import: the move was taken as the rig follows it\n").empty());
  const testing::SavedJob taken = testing::save_job_as(x_, main_, home_, "taken.job", [&] { return context(); });
  EXPECT_EQ(taken.lines.size(), 31u) << context();
}

// File, CGI Export...: the file's name typed into the dialog, "FBX 2Node"
// chosen as its format and Export pressed, in the running program. The
// scene it writes, read through the same library, has one camera with an
// aim over the move's 101 frames at its 25 frames a second, and at each
// waypoint the camera and the aim where the rig put them (Motion Builder
// axes: Y up, Z towards the viewer; metres as the library gives them).
// Imported back through the program's dialogs, it is the move again.
TEST_F(WindowFbxExport, ATrackingMoveExportedFromTheFileMenuReadsBackThroughTheLibrary) {
  ASSERT_NO_FATAL_FAILURE(prepare_tracking_home());
  const std::filesystem::path out = home_ / "move.fbx";
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  x_.focus(main_);
  x_.key("alt+f");
  x_.key("e");
  const std::string dialog = x_.window("^CGI Data Export$", {}, seconds(30));
  ASSERT_FALSE(dialog.empty()) << context();
  const Geometry g = geometry(dialog);
  int rh = 0;
  for (int r = 14; r < 200 && rh == 0; ++r) {
    if (29 * r + 6 * (r / 4) == g.height) rh = r;
  }
  ASSERT_GT(rh, 0) << g.height;
  const int step = rh + rh / 8, half = (g.width - rh) / 2;
  const auto row_y = [&](int row) { return g.y + rh / 4 + row * step + rh / 2; };
  // The file field right of "Browse" on the second row.
  x_.click(g.x + rh / 2 + 6 * rh + (g.width - 7 * rh) / 2, row_y(1));
  x_.key("ctrl+a");
  x_.type(out.string());
  x_.key("Return");
  // "Data Format: " on the third row: its next to last entry.
  x_.click(g.x + rh / 2 + half - 4 - rh, row_y(2));
  x_.key("End");
  x_.key("Up");
  x_.key("Return");
  const std::string done = "Exported Move to FBX file " + out.string();
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        // A click that lands before the dialog takes input is clicked again.
        if (log().find(done) == std::string::npos) x_.click(button_x(g, rh, 3, 0), row_y(0));
        return log().find(done) != std::string::npos || log().find("FBX Sene was not exported") != std::string::npos;
      },
      seconds(60)))
      << context();
  ASSERT_EQ(log().find("FBX Sene was not exported"), std::string::npos) << context();

  // Read back through the library the program loads.
  testing::TempDir quobel_logs;
  setenv("QUOBEL_LOG_DIR", quobel_logs.path().c_str(), 1);
  bool& fbx_on = storage::main_settings().FilmBox;
  const bool was_on = fbx_on;
  fbx_on = true;
  exchange::load_scene_exchange_library_from(std::filesystem::path(TAVIX_PROGRAM).parent_path().string());
  const exchange::SceneLibrary& lib = exchange::scene_library();
  const auto read_back = [&] {
    ASSERT_NE(lib.pOpenFBXScene, nullptr);
    ASSERT_EQ(lib.pOpenFBXScene(out.c_str()), 0);
    int cameras = 0, kind = -1, takes = 0;
    char name[256] = {};
    EXPECT_EQ(lib.pCountFBXCameras(&cameras), 0);
    EXPECT_EQ(cameras, 1);
    EXPECT_EQ(lib.pGetFBXCamera(0, name, &kind), 0);
    EXPECT_EQ(kind, 1) << "a camera with an aim";
    EXPECT_EQ(lib.pCountFBXTakes(&takes), 0);
    ASSERT_GE(takes, 1);
    float start = -1, end = -1, rate = 0;
    ASSERT_EQ(lib.pGetFBXMoveData(0, 0, &start, &end, &rate), 0);
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(end, 100.0f);
    EXPECT_FLOAT_EQ(rate, 25.0f);
    double worst = 0;
    for (int f = 0; f <= 100; ++f) {
      std::array<float, 24> rec{};
      ASSERT_EQ(lib.pGetFBXFrameData(static_cast<float>(f), rec.data()), 0) << f;
      if (f % 50 != 0) continue;
      const auto w = static_cast<std::size_t>(f / 50);
      const Point* at[2] = {&kCamera[w], &kTarget[w]};
      for (std::size_t k = 0; k < 2; ++k) {
        const std::array<float, 3> want = {at[k]->x, at[k]->z, -at[k]->y};
        for (std::size_t i = 0; i < 3; ++i) {
          worst = std::max(worst, std::fabs(static_cast<double>(rec[3 * k + i]) - want[i]));
        }
      }
    }
    // A count of each axis (a micrometre; a microradian at 5 m) and
    // centimetres in single precision.
    EXPECT_LT(worst, 1e-4) << "metres";
  };
  read_back();
  if (lib.pCloseFBXScene != nullptr) (void)lib.pCloseFBXScene();
  exchange::unload_scene_exchange_library();
  fbx_on = was_on;
  unsetenv("QUOBEL_LOG_DIR");

  // Imported back the same way (its camera has an aim: camera and target
  // lines), the scene gives the move again: a waypoint a frame, the rig at
  // each of the three waypoints where it stood.
  ASSERT_NO_FATAL_FAILURE(import_through_dialogs(out));
  const testing::SavedJob back = testing::save_job_as(x_, main_, home_, "back.job", [&] { return context(); });
  ASSERT_EQ(back.lines.size(), 101u) << context();
  double worst_m = 0, worst_deg = 0;
  for (std::size_t w = 0; w < 3; ++w) {
    const std::vector<float>& at = back.lines[50 * w].pos;
    const Point& c = kCamera[w];
    const double dx = kTarget[w].x - c.x, dy = kTarget[w].y - c.y, dz = kTarget[w].z - c.z;
    const double got[5] = {at[kX], at[kY], at[kZ], at[kPan], at[kTilt]};
    const double want[5] = {c.x, c.y, c.z, std::atan2(dy, dx) / kRadPerDeg,
                            std::atan2(dz, std::hypot(dx, dy)) / kRadPerDeg};
    for (std::size_t i = 0; i < 5; ++i) {
      double& worst = i < 3 ? worst_m : worst_deg;
      worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
  }
  EXPECT_LT(worst_m, 1e-4) << "metres";
  EXPECT_LT(worst_deg, 1e-3) << "degrees";
}

}  // namespace
}  // namespace tavix
