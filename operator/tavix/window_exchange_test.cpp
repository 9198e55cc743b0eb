// The move exchange in the real operator program: the scene-exchange library
// bound at start-up from the program's own folder (and the program running
// on without it), and the reference points setup reached from the "CGI Data
// Export" dialog, whose stored pose reaches the saved CGI settings.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/cgidata.h"
#include "operator/exchange/cgi_read.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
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

// A BEZIERS file of the demo job's three waypoints with camera and target
// paths whose control points are `bezier_control`, written by this
// process's exchange (without its comment line, so that a file the
// program writes over it is told apart).
void write_curve_file(const std::filesystem::path& demo, const std::filesystem::path& out) {
  ASSERT_TRUE(tavix::testing::read_demo_job(demo));
  ASSERT_EQ(engine::move_state().nwayp, 3);
  ASSERT_EQ(engine::setflag(1, 17), 0);  // Bezier curves
  ASSERT_EQ(engine::setflag(1, 22), 0);  // cubic speed profiling
  exchange::EngineMove move;
  for (int path = 0; path < 3; ++path) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(move.add_bezier_point(path), 0);
  }
  for (int path = 0; path < 2; ++path) {
    for (int k = 0; k < 3; ++k) {
      for (int which = 0; which < 3; ++which) ASSERT_EQ(move.set_bezier_control(path, k, which, bezier_control(path, k, which)), 0);
    }
  }
  CGIdata& cgi = storage::settings_state().cgi;
  const CGIdata saved = cgi;
  cgi = CGIdata{};
  cgi.set_path(out.string());
  cgi.set_i32(CGIdata::kExportType, 7);
  const int written = app::export_cgi_file(false);
  cgi = saved;
  engine::reset_move_state();
  ASSERT_EQ(written, 0);
  const std::string text = tavix::testing::read_file(out);
  ASSERT_EQ(text.rfind("# Tavix Export file", 0), 0u) << text;
  tavix::testing::write_file(out, text.substr(text.find('\n') + 1));
}

// File, CGI Import... of a BEZIERS file (its name typed into the dialog),
// then File, CGI Export... with the curve format chosen, in the running
// program: the file it writes over the imported one reads back to the
// waypoints and the camera and target control points imported.
TEST_F(WindowExchange, ACurveFileImportedAndExportedFromTheFileMenuReadsBackToTheSameCurves) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 10\n"));
  const auto out = home_ / "curve.xyz";
  ASSERT_NO_FATAL_FAILURE(write_curve_file(home_ / "jobs" / "demo.job", out));
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  // The first top button (Import, Export) and the file field of a dialog
  // whose height in rows `height_of` tells.
  const auto first_button = [&](const std::string& title, const std::function<bool(int, int)>& height_of) {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key(title == "CGI Data Import" ? "i" : "e");
    const std::string dialog = x_.window("^" + title + "$", {}, seconds(30));
    EXPECT_FALSE(dialog.empty()) << context();
    const Geometry g = geometry(dialog);
    int rh = 0;
    for (int r = 14; r < 200 && rh == 0; ++r) {
      if (height_of(r, g.height)) rh = r;
    }
    EXPECT_GT(rh, 0) << title << " " << g.height;
    // The file field: the second row, after the Browse button.
    const int step = title == "CGI Data Import" ? rh + rh / 4 : rh + rh / 8;
    const int field_x = g.x + rh / 2 + 6 * rh + (g.width - rh - 6 * rh) / 2;
    return std::array<int, 4>{g.x + (g.width - 18 * rh) / 6 + 3 * rh, g.y + rh / 4 + rh / 2, field_x,
                              g.y + rh / 4 + step + rh / 2};
  };
  const auto import = first_button("CGI Data Import", [](int r, int h) {
    const int base = static_cast<int>(27.5 * r);
    return h == base || h == base + r;
  });
  // The file to import typed into the dialog's file field.
  x_.click(import[2], import[3]);
  x_.key("ctrl+a");
  x_.type(out.string());
  x_.key("Return");
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(import[0], import[1]);
        return log().find("Now do the reverse kinematics on these values") != std::string::npos;
      },
      seconds(60)))
      << tavix::testing::read_file(out) << context();
  const auto exporter = first_button("CGI Data Export", [](int r, int h) { return h == 29 * r + 6 * (r / 4); });
  {
    // Data Format (third row, left half): "Zolt Cartesians Curve", the
    // eighth entry.
    const std::string dialog = x_.window("^CGI Data Export$");
    const Geometry g = geometry(dialog);
    int rh = 0;
    for (int r = 14; r < 200 && rh == 0; ++r) {
      if (29 * r + 6 * (r / 4) == g.height) rh = r;
    }
    const int half = (g.width - rh) / 2;
    x_.click(g.x + rh / 2 + half - 4 - rh, g.y + rh / 4 + 2 * (rh + rh / 8) + rh / 2);
    for (int i = 0; i < 7; ++i) x_.key("Down");
    x_.key("Return");
  }
  // The file is there already (it was imported): the export asks before it
  // overwrites it, and is answered Yes.
  const std::vector<std::string> export_dialogs = x_.windows("^CGI Data Export$");
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        if (tavix::testing::read_file(out).rfind("# Tavix Export file", 0) == 0) return true;
        const std::string question = x_.window("^CGI Data Export$", export_dialogs, std::chrono::milliseconds(0));
        if (question.empty()) {
          x_.click(exporter[0], exporter[1]);
        } else {
          x_.focus(question);
          x_.key("Return");
        }
        return tavix::testing::read_file(out).rfind("# Tavix Export file", 0) == 0;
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
