#include "operator/rigview/rig_capture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// What a command prints on its standard output, bytes as they come.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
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
      if (!keep) return;
      std::string px(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h), '\0');
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, px.data());
      drawn.push_back(std::move(px));
    };
  }
  void TearDown() override {
    reset_rig_view_seams();
    avi_codec_chooser() = nullptr;
    widgets::WidgetTest::TearDown();
  }
  std::vector<std::array<int, 2>> seen;
  // Each frame as drawn, read back bottom row first when `keep` is set.
  bool keep = false;
  std::vector<std::string> drawn;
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

// A real reader of the movie: ffprobe finds one video stream of the set
// size, as many frames as the run gives at the movie's rate, the rate 29/1
// for 29.97 and every packet a key frame; ffmpeg gives back the frames as
// drawn, top row first: byte for byte uncompressed, within 3 levels on
// average as Motion JPEG.
TEST_F(RigCapture, ARealReaderTakesBackTheFramesAsDrawn) {
  ASSERT_FALSE(run("command -v ffprobe").empty()) << "ffmpeg is missing: run scripts/install-deps";
  ::tavix::testing::GlOffscreen gl(64, 48);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  keep = true;
  avi_settings().avi_width = 66;  // 64
  avi_settings().avi_height = 50;  // 48
  avi_settings().avi_fps = 29.97f;
  const int frames = avi_frame_count(0, 100, 25, 29.97f);
  ASSERT_EQ(frames, 119);
  for (const devices::AviCodec codec : {devices::AviCodec::Uncompressed, devices::AviCodec::MotionJpeg}) {
    const bool mjpg = codec == devices::AviCodec::MotionJpeg;
    SCOPED_TRACE(mjpg ? "Motion JPEG" : "uncompressed");
    drawn.clear();
    const std::string movie = (dir.path() / (mjpg ? "take_m.avi" : "take_u.avi")).string();
    std::snprintf(avi_settings().avi_file_name.data(), 260, "%s", movie.c_str());
    avi_codec_chooser() = [codec](devices::AviCodec& c) { return c = codec, true; };
    capture_avi(nullptr, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(drawn.size(), 119u);

    const std::string q = "'" + movie + "'";
    EXPECT_EQ(run("ffprobe -v error -show_entries format=nb_streams -of default=nw=1:nk=1 " + q), "1\n");
    EXPECT_EQ(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " + q),
              std::string("codec_name=") + (mjpg ? "mjpeg" : "rawvideo") +
                  "\nwidth=64\nheight=48\nr_frame_rate=29/1\nnb_read_frames=119\n");
    if (!mjpg) {
      EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 " + q), "bgr24\n");
    }
    std::istringstream packets(run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + q));
    int keys = 0, others = 0;
    for (std::string line; std::getline(packets, line);) (line.rfind('K', 0) == 0 ? keys : others)++;
    EXPECT_EQ(keys, 119);
    EXPECT_EQ(others, 0);

    const std::string back = run("ffmpeg -v error -i " + q + " -f rawvideo -pix_fmt bgr24 -");
    constexpr std::size_t kRowBytes = 64 * 3, kFrameBytes = kRowBytes * 48;
    ASSERT_EQ(back.size(), 119 * kFrameBytes);
    for (std::size_t f = 0; f < drawn.size(); ++f) {
      // The drawn frame turned top row first, as the reader gives it.
      std::string top_down(kFrameBytes, '\0');
      for (std::size_t r = 0; r < 48; ++r) {
        top_down.replace(r * kRowBytes, kRowBytes, drawn[f], (47 - r) * kRowBytes, kRowBytes);
      }
      const std::string got = back.substr(f * kFrameBytes, kFrameBytes);
      if (!mjpg) {
        ASSERT_EQ(got, top_down) << "frame " << f;
        continue;
      }
      double diff = 0;
      for (std::size_t k = 0; k < kFrameBytes; ++k) {
        diff += std::abs(int(static_cast<unsigned char>(got[k])) - int(static_cast<unsigned char>(top_down[k])));
      }
      ASSERT_LT(diff / kFrameBytes, 3.0) << "frame " << f;
    }
  }
}

// A frame that would take the movie past the format's limit ends the
// capture with the writer's reason; the movie keeps the frames before it.
TEST_F(RigCapture, AFramePastTheLimitEndsTheMovieWithTheFramesWritten) {
  ::tavix::testing::GlOffscreen gl(32, 32);
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  devices::AviWriter w;
  w.SetFileName((dir.path() / "big").string());
  w.SetBitmapHeaderFromSize(32, 32);
  // The headers, two frames of 32 x 32 x 3 and the index they need.
  w.set_size_limit(224 + 2 * (8 + 3072) + 8 + 2 * 16);
  ASSERT_EQ(w.InitEngine(devices::AviCodec::Uncompressed), 0);
  EXPECT_EQ(capture_frames(w, 10, 0, 100, [](int) { return true; }), 2);
  EXPECT_EQ(seen.size(), 3u);  // the third was drawn, and refused
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("AVI AddFrame failed The movie would pass the AVI file size limit of 2 GiB."),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find(", try a different codec"), std::string::npos) << boxes[0];
  ASSERT_EQ(w.ReleaseEngine(), 0);
  const std::string bytes = read_all(dir.path() / "big.avi");
  std::size_t frames = 0;
  for (std::size_t at = bytes.find("00db"); at != std::string::npos; at = bytes.find("00db", at + 1)) ++frames;
  EXPECT_EQ(frames, 2u + 2u);  // two chunks and their two index entries
}

// No framebuffer for the movie (here no drawing context at all): said, and
// an earlier movie of that name stays as it was.
TEST_F(RigCapture, NoFramebufferLeavesTheEarlierMovie) {
  const std::filesystem::path movie = dir.path() / "take.avi";
  std::ofstream(movie, std::ios::binary) << "an earlier take";
  std::snprintf(avi_settings().avi_file_name.data(), 260, "%s", movie.c_str());
  avi_codec_chooser() = [](devices::AviCodec& c) { return c = devices::AviCodec::Uncompressed, true; };
  capture_avi(nullptr, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("frame buffer could not be made"), std::string::npos) << boxes[0];
  EXPECT_EQ(read_all(movie), "an earlier take");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace tavix::rigview
