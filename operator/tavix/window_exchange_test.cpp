// The move exchange in the real operator program: the scene-exchange library
// bound at start-up from the program's own folder (and the program running
// on without it), and the reference points setup reached from the "CGI Data
// Export" dialog, whose stored pose reaches the saved CGI settings.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/cgidata.h"
#include "operator/exchange/cgi_read.h"
#include "operator/jobs/job_file.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/exchange_wiring.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

constexpr float kUnset = 12345.0f;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class WindowExchange : public ProgramWindowTest<> {
 protected:
  Geometry geometry(const std::string& window) const {
    Geometry g;
    const std::string text = x_.xdo("getwindowgeometry --shell " + window);
    std::sscanf(text.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }
  CGIdata saved_cgi() const {
    const std::string bytes = tavix::testing::read_file(home_ / "configs" / "cgi.dbf");
    CGIdata out{};
    EXPECT_TRUE(storage::take_cgi_image(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out));
    return out;
  }
};

TEST_F(WindowExchange, TheSceneLibraryIsBoundFromTheProgramsFolderAtStart) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*FilmBox: TRUE\n*Debug: 10\n"));
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  EXPECT_NE(log().find("FBX Version is    1.2, SDK version is 2011.3 ret 0\n"), std::string::npos) << log();
  EXPECT_NE(log().find("Loaded all FBX DLL functions OK \n"), std::string::npos) << log();
  EXPECT_EQ(log().find("Could not open library"), std::string::npos) << log();
}

// The Reference Points button of the export dialog opens the setup; Store
// and Apply put the rig's present pose into point 1, and the export
// dialog's Save Setup writes it to cgi.dbf.
TEST_F(WindowExchange, AReferencePointStoredAndAppliedIsSavedWithTheCgiSettings) {
  ASSERT_NO_FATAL_FAILURE(prepare_home(""));
  // Point 1 starts with a value no rig position has.
  {
    const auto file = home_ / "configs" / "cgi.dbf";
    std::string bytes = tavix::testing::read_file(file);
    ASSERT_GE(bytes.size(), CGIdata::kSize);
    const std::size_t record = bytes.size() - CGIdata::kSize;
    store_f32le(reinterpret_cast<std::uint8_t*>(bytes.data()) + record + CGIdata::kRefValues, kUnset);
    tavix::testing::write_file(file, bytes);
    ASSERT_EQ(saved_cgi().f32(CGIdata::kRefValues), kUnset);
  }
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  x_.focus(main_);
  x_.key("ctrl+e");
  const std::string dialog = x_.window("^CGI Data Export$", {}, seconds(30));
  ASSERT_FALSE(dialog.empty()) << context();
  const Geometry e = geometry(dialog);
  // The dialog is 29 rows and six quarter rows high.
  int rh = 0;
  for (int r = 14; r < 200 && rh == 0; ++r) {
    if (29 * r + 6 * (r / 4) == e.height) rh = r;
  }
  ASSERT_GT(rh, 0) << e.height;
  const int margin = rh / 2, inner = e.width - 2 * margin, half = inner / 2, step = rh + rh / 8;
  // A click that lands before the dialog takes input is clicked again.
  std::string refs;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(e.x + margin + half + rh + (inner - half - rh) / 2, e.y + rh / 4 + 3 * step + rh / 2);
        const auto found = x_.windows("^Reference Points Setup$");
        if (!found.empty()) refs = found.front();
        return !refs.empty();
      },
      seconds(30)))
      << context();
  const Geometry r = geometry(refs);
  const int col = r.width / 6;
  EXPECT_EQ(r.width % 5, 0);
  // Store (point 1), Apply, then the export dialog's Save Setup (the middle
  // of its three top buttons); again until the saved file shows the point.
  const int button_margin = (e.width - 3 * 6 * rh) / 6;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        // Save Setup brings the export dialog (under it) forward.
        (void)x_.xdo("windowraise " + refs);
        x_.click(r.x + col + col / 2, r.y + rh + rh / 2);
        x_.click(r.x + col / 2, r.y + rh / 2);
        x_.click(e.x + button_margin + (6 * rh + 2 * button_margin) + 3 * rh, e.y + rh / 4 + rh / 2);
        const float v = saved_cgi().f32(CGIdata::kRefValues);
        return v != kUnset && !is_blank_value(v);
      },
      seconds(60)))
      << context();
}

// The demo job with Bezier curves and cubic speed profiling: the three
// waypoints carry camera and target paths whose control points are
// `bezier_control`.
std::array<float, 3> bezier_control(int path, int k, int which) {
  const float f = static_cast<float>(k);
  return {1.5f * f + 0.25f * static_cast<float>(which - 1) + 4.0f * static_cast<float>(path),
          0.5f + 0.125f * static_cast<float>(which), 1.25f - 0.5f * f};
}

void write_curve_job(const std::filesystem::path& demo, const std::filesystem::path& out) {
  ASSERT_TRUE(tavix::testing::read_demo_job(demo));
  engine::MoveState& m = engine::move_state();
  ASSERT_EQ(m.nwayp, 3);
  m.jobflags[17] = 1;  // Bezier curves
  m.jobflags[22] = 1;  // cubic speed profiling
  app::EngineMove move;
  for (int path = 0; path < 3; ++path) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(move.add_bezier_point(path), 0);
  }
  for (int path = 0; path < 2; ++path) {
    for (int k = 0; k < 3; ++k) {
      for (int which = 0; which < 3; ++which) ASSERT_EQ(move.set_bezier_control(path, k, which, bezier_control(path, k, which)), 0);
    }
  }
  int& soft_axes = storage::main_settings().SoftAxes;
  const int saved_soft_axes = soft_axes;
  soft_axes = demo::kDemoAxes;
  const int written = jobs::write_job(out, false, jobs::kFormat541);
  soft_axes = saved_soft_axes;
  engine::reset_move_state();
  ASSERT_EQ(written, 0);
}

// File, CGI Export... of a curve type in the running program: the settings
// name a BEZIERS file, Export writes it, and read back it holds the job's
// waypoint frames and its camera and target control points.
TEST_F(WindowExchange, ACurveFileExportedFromTheFileMenuReadsBackToTheJobsCurves) {
  ASSERT_NO_FATAL_FAILURE(prepare_home(""));
  ASSERT_NO_FATAL_FAILURE(write_curve_job(home_ / "jobs" / "demo.job", home_ / "jobs" / "curve.job"));
  const auto out = home_ / "curve.xyz";
  {
    const auto file = home_ / "configs" / "cgi.dbf";
    std::string bytes = tavix::testing::read_file(file);
    ASSERT_GE(bytes.size(), CGIdata::kSize);
    const std::size_t record = bytes.size() - CGIdata::kSize;
    CGIdata cgi = saved_cgi();
    cgi.set_path(out.string());
    cgi.set_i32(CGIdata::kExportType, 7);
    cgi.set_i32(CGIdata::kExportCoords, 0);
    cgi.set_i32(CGIdata::kUnits, 0);
    ASSERT_LT(out.string().size(), CGIdata::kPathLen);
    std::memcpy(bytes.data() + record, cgi.bytes.data(), CGIdata::kSize);
    tavix::testing::write_file(file, bytes);
    ASSERT_EQ(saved_cgi().i32(CGIdata::kExportType), 7);
  }
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_job("curve.job"));
  x_.focus(main_);
  x_.key("alt+f");
  x_.key("e");
  const std::string dialog = x_.window("^CGI Data Export$", {}, seconds(30));
  ASSERT_FALSE(dialog.empty()) << context();
  const Geometry e = geometry(dialog);
  int rh = 0;
  for (int r = 14; r < 200 && rh == 0; ++r) {
    if (29 * r + 6 * (r / 4) == e.height) rh = r;
  }
  ASSERT_GT(rh, 0) << e.height;
  // Export: the first of the three top buttons.
  const int button_margin = (e.width - 3 * 6 * rh) / 6;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        if (!std::filesystem::exists(out)) x_.click(e.x + button_margin + 3 * rh, e.y + rh / 4 + rh / 2);
        return std::filesystem::exists(out);
      },
      seconds(60)))
      << context();
  const std::string text = tavix::testing::read_file(out);
  ASSERT_NE(text.find("DATA_TYPE CARTS_CRV ZOLT_COORDS IN_METRES "), std::string::npos) << text;
  ASSERT_NE(text.find(" BEZIERS "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\x1A');

  exchange::CgiReadContext ctx;
  exchange::CgiFile file;
  exchange::CgiReadError error;
  ASSERT_TRUE(exchange::read_cgi_text(text, ctx, file, error)) << error.message << error.detail << text;
  ASSERT_EQ(file.lines.size(), 3u) << text;
  ASSERT_EQ(file.curves.controls.size(), 3u) << text;
  for (int k = 0; k < 3; ++k) {
    const auto& line = file.lines[static_cast<std::size_t>(k)];
    EXPECT_FLOAT_EQ(line.time, static_cast<float>(k));  // BEZIERS rows count their points
    for (int path = 0; path < 2; ++path) {
      for (int which = 0; which < 3; ++which) {
        const std::array<float, 3> want = bezier_control(path, k, which);
        for (std::size_t i = 0; i < 3; ++i) {
          const std::size_t slot = 3 * static_cast<std::size_t>(path) + i;
          const float got = which == 1 ? line.carts[slot]
                                       : file.curves.controls[static_cast<std::size_t>(k)][which == 0 ? 0u : 1u][slot];
          EXPECT_NEAR(got, want[i], 1e-6) << "point " << k << " path " << path << " control " << which << "\n" << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavix
