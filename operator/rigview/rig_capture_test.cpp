#include "operator/rigview/rig_capture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "operator/editing/editor_state.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/said_messages_test_support.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/gl_offscreen.h"
#include "testing/temp_dir.h"

namespace tavix::rigview {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AviFrameCount, FromTheRunRangeAtTheMoviesRate) {
  struct Case {
    float start, end, rate, fps;
    int frames;
  };
  for (const Case& c : {Case{0, 100, 25, 30, 120}, Case{10, 110.9f, 25, 30, 120}, Case{0, 100, 25, 29.97f, 119},
                        Case{0, 100, 0, 30, 0}, Case{50, 50, 25, 30, 0}, Case{100, 0, 25, 30, 0}}) {
    EXPECT_EQ(avi_frame_count(c.start, c.end, c.rate, c.fps), c.frames) << c.start << ".." << c.end;
  }
}

class RigCapture : public widgets::WidgetTest {
 protected:
  void SetUp() override {
    widgets::WidgetTest::SetUp();
    reset_avi_settings();
    reset_rig_view_seams();
    editing::editor_state().job.move_start = 0;
    editing::editor_state().job.move_end = 100;
    editing::editor_state().job.camera_speed = 25;
    // Each frame cleared to a grey of its frame number, a red square in
    // its lower left quarter.
    rig_view_seams().draw_rig_scene = [this](int w, int h) {
      seen.push_back({w, h});
      const float grey = static_cast<float>(seen.size()) / 255.0f;
      glClearColor(grey, grey, grey, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, w / 2, h / 2);
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
    };
  }
  void TearDown() override {
    reset_rig_view_seams();
    avi_codec_chooser() = nullptr;
    widgets::WidgetTest::TearDown();
  }
  std::vector<std::array<int, 2>> seen;
  ::tavix::testing::TempDir dir;
  testing::SaidMessages said{boxes};
};

TEST_F(RigCapture, FramesDrawnAtTheMoviesSizeBottomRowFirstTheViewPutBack) {
  ::tavix::testing::GlOffscreen gl(50, 40);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  glViewport(0, 0, 50, 40);
  view_aspect() = 1.25f;
  devices::AviWriter w;
  w.SetFileName((dir.path() / "m").string());
  w.SetBitmapHeaderFromSize(66, 34);  // 64 x 32
  ASSERT_EQ(w.InitEngine(devices::AviCodec::Uncompressed), 0);
  int steps = 0;
  // The progress window's Stop after the third frame ends the loop.
  EXPECT_EQ(capture_frames(w, 10, 0, 100, [&](int) { return ++steps < 3; }), 3);
  ASSERT_EQ(w.ReleaseEngine(), 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::array<int, 2>{64, 32}));
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 50);
  EXPECT_EQ(vp[3], 40);
  EXPECT_EQ(view_aspect(), 1.25f);
  // The movie's first frame: its first row (the picture's bottom) starts
  // red, in blue-green-red order; its last row starts with the grey.
  const std::string bytes = read_all(dir.path() / "m.avi");
  const std::size_t first = bytes.find("00db") ;
  ASSERT_NE(first, std::string::npos);
  const std::size_t data = first + 8;
  EXPECT_EQ(static_cast<unsigned char>(bytes[data]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[data + 2]), 255);
  const std::size_t last_row = data + 64 * 3 * 31;
  EXPECT_EQ(static_cast<unsigned char>(bytes[last_row]), 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[last_row + 2]), 1);
}

TEST_F(RigCapture, CancelAndFailedStartsLeaveTheMovieWhole) {
  const std::filesystem::path movie = dir.path() / "take.avi";
  std::ofstream(movie, std::ios::binary) << "an earlier take";
  std::snprintf(avi_settings().avi_file_name.data(), 260, "%s", movie.c_str());
  int asked = 0;
  avi_codec_chooser() = [&](devices::AviCodec&) { return ++asked, false; };
  capture_avi(nullptr, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(read_all(movie), "an earlier take");

  std::snprintf(avi_settings().avi_file_name.data(), 260, "%s", (dir.path() / "none" / "take").c_str());
  avi_codec_chooser() = [](devices::AviCodec& c) { return c = devices::AviCodec::MotionJpeg, true; };
  capture_avi(nullptr, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("AVI Generation failed AVI Engine failed to initialize. Check filename " +
                          (dir.path() / "none" / "take.avi").string() + ".No such file or directory \n, try another codec"),
            std::string::npos)
      << boxes[0];

  boxes.clear();
  avi_settings().avi_file_name[0] = '\0';
  capture_avi(nullptr, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Bad or no name for AVI file"), std::string::npos);
}

}  // namespace
}  // namespace tavix::rigview
