// The move exchange in the real operator program: the scene-exchange library
// bound at start-up from the program's own folder (and the program running
// on without it), and the reference points setup reached from the "CGI Data
// Export" dialog, whose stored pose reaches the saved CGI settings.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/cgidata.h"
#include "operator/storage/dbf_files.h"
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

}  // namespace
}  // namespace tavix
