/*
 * Tests the capture objects and the frame conversions without a camera. The fixture points the
 * device lookup at an empty temporary folder, so the sources listed come from TAVIX_TEST_VIDEO
 * alone, and it collects message boxes in place of showing them. Tests that stream set the
 * variable, enumerate, select a source and then poll, because frames and failures arrive from the
 * stream's own thread. The geometry and frame tests need no fixture: they call the functions
 * directly with small inputs made in place.
 */
#include "platform/devices/video/video_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>

#include <chrono>
#include <cstdlib>

#include "platform/devices/video/video_frames.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace tavix::video {
namespace {

using ::tavix::testing::wait_until;
using namespace std::chrono_literals;

// Capture objects over an empty device folder, with or without the test
// source, the boxes they show collected.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_folder_ = set_device_folder(dir_.path().string());
    // The hook answers Ok by itself, so no box waits for a click during a test.
    old_hook_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes_.push_back(r.text);
      return ui::BoxAnswer::Ok;
    });
    // A value inherited from the shell would add a source and upset the counts.
    unsetenv("TAVIX_TEST_VIDEO");
  }
  void TearDown() override {
    unsetenv("TAVIX_TEST_VIDEO");
    // The hook captures this fixture, so it must be taken out before the fixture is destroyed.
    ui::set_message_box_hook(old_hook_);
    set_device_folder(old_folder_);
  }
  testing::TempDir dir_;
  std::string old_folder_;
  ui::MessageBoxHook old_hook_;
  std::vector<std::string> boxes_;
};

TEST_F(CaptureTest, NoDeviceListsNothingAndSelectsNothing) {
  GWdmCapture_c c;
  EXPECT_EQ(c.EnumerateSources(), 0);
  EXPECT_FALSE(c.SelectSource(0));
  EXPECT_FALSE(c.attached());
  EXPECT_EQ(c.GetCurrentSource(), nullptr);
  int w = 0, h = 0, s = 0;
  std::unique_ptr<std::uint8_t[]> px;
  EXPECT_FALSE(c.GrabFrame(w, h, s, px));
  // Attaching with no source says so.
  EXPECT_LT(c.AttachToGlobalGraph(), 0);
  // Exactly one box: the failed select and the failed grab above showed none.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "GWdmCapture_c::AttachToGlobalGraph() - no video source.");
}

TEST_F(CaptureTest, UnlistableDeviceFolderIsAFailure) {
  set_device_folder((dir_.path() / "not-there").string());
  GWdmCapture_c c;
  // A missing folder gives -1, unlike an empty one, which gives 0 sources.
  EXPECT_EQ(c.EnumerateSources(), -1);
}

TEST_F(CaptureTest, NodesThatAreNoCaptureDevicesAreLeftOut) {
  // A file named as a capture node is no device.
  std::FILE* f = std::fopen((dir_.path() / "video0").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  GWdmCapture_c c;
  // The stray file is skipped without turning the whole listing into a failure.
  EXPECT_EQ(c.EnumerateSources(), 0);
}

TEST_F(CaptureTest, EachEnumerationAppends) {
  setenv("TAVIX_TEST_VIDEO", "bars", 1);
  GWdmCapture_c c;
  EXPECT_EQ(c.EnumerateSources(), 1);
  // The second pass lists the same source again, so the count is 2 and the valid indices are 0 and
  // 1.
  EXPECT_EQ(c.EnumerateSources(), 2);
  EXPECT_EQ(c.GetSource(1)->GetName(), c.GetSource(0)->GetName());
  EXPECT_EQ(c.GetSource(2), nullptr);
  EXPECT_EQ(c.GetSource(-1), nullptr);
}

TEST_F(CaptureTest, TestPatternFramesAreBgrTopRowFirst) {
  setenv("TAVIX_TEST_VIDEO", "bars", 1);
  GWdmCapture_c c;
  ASSERT_EQ(c.EnumerateSources(), 1);
  EXPECT_EQ(c.GetSource(0)->GetName(), "Test Pattern (colour bars)");
  int w = 0, h = 0, s = 0;
  std::unique_ptr<std::uint8_t[]> px;
  EXPECT_FALSE(c.GrabFrame(w, h, s, px));  // nothing attached yet
  ASSERT_TRUE(c.SelectSource(0));
  ASSERT_TRUE(c.attached());
  // The first frame comes from the stream's thread and may not be there when the select returns,
  // so the grab is repeated until it succeeds.
  ASSERT_TRUE(wait_until([&] { return c.GrabFrame(w, h, s, px); }, 20s, 1ms));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(s, 1920);
  auto at = [&](int x, int y) { return px.get() + y * s + x * 3; };
  // The sixth bar is red: blue first in memory, red last.
  const std::uint8_t* red = at(5 * 80 + 40, 10);
  // The picture passes through YUYV, so the limits leave room for rounding: pure red becomes Y 82,
  // U 90, V 240 and returns as B 0, G 1, R 255.
  EXPECT_LE(red[0], 4);
  EXPECT_LE(red[1], 4);
  EXPECT_GE(red[2], 250);
  const std::uint8_t* blue = at(6 * 80 + 40, 10);
  EXPECT_GE(blue[0], 250);
  EXPECT_LE(blue[2], 4);
  // The counter strip is at the bottom: its highest bit (frame numbers stay
  // small) is black, where the top rows show the white bar.
  EXPECT_LE(at(5, h - 2)[1], 20);
  EXPECT_GE(at(5, 2)[1], 240);
}

TEST_F(CaptureTest, SelectingPastTheEndDetaches) {
  setenv("TAVIX_TEST_VIDEO", "bars", 1);
  GWdmCapture_c c;
  ASSERT_EQ(c.EnumerateSources(), 1);
  ASSERT_TRUE(c.SelectSource(0));
  ASSERT_TRUE(c.attached());
  // Index 1 is one past the only source: the select fails, yet the running source is detached.
  EXPECT_FALSE(c.SelectSource(1));
  EXPECT_FALSE(c.attached());
  EXPECT_EQ(c.GetCurrentSource(), nullptr);
  int w = 0, h = 0, s = 0;
  std::unique_ptr<std::uint8_t[]> px;
  EXPECT_FALSE(c.GrabFrame(w, h, s, px));
}

TEST_F(CaptureTest, StreamBreakingMidwayIsReportedNotFatal) {
  setenv("TAVIX_TEST_VIDEO", "bars:fail=3", 1);
  GWdmCapture_c c;
  ASSERT_EQ(c.EnumerateSources(), 1);
  ASSERT_TRUE(c.SelectSource(0));
  ASSERT_TRUE(wait_until([&] { return !c.stream_failure().empty(); }, 20s, 1ms));
  // Frames 0, 1 and 2 are delivered before the break, so the count stands at exactly 3.
  EXPECT_EQ(c.frame_count(), 3u);
  // The last frame stays there to be grabbed; detaching is clean.
  int w = 0, h = 0, s = 0;
  std::unique_ptr<std::uint8_t[]> px;
  EXPECT_TRUE(c.GrabFrame(w, h, s, px));
  EXPECT_EQ(c.DetachFromGlobalGraph(), 0);
}

// The expected rectangles are left, top, right, bottom. In a 320x200 client the height decides:
// 200 * 640 / 480 gives a width of 266, the left margin is (320 - 266) / 2 = 27 and the right edge
// 293. In 320x480 the width decides: 240 rows, from 120 to 360. A client without width gives an
// empty rectangle.
TEST(VideoGeometry, FitKeepsProportionsCentred) {
  struct Case {
    ui::Size client, video;
    ui::Rect want;
  } cases[] = {
      {{320, 200}, {640, 480}, {27, 0, 293, 200}},
      {{320, 480}, {640, 480}, {0, 120, 320, 360}},
      {{640, 480}, {640, 480}, {0, 0, 640, 480}},
      {{0, 480}, {640, 480}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_video(c.client, c.video), c.want) << c.client.width << "x" << c.client.height;
  }
}

TEST(VideoFrames, RowsArePaddedToFourBytes) {
  struct Case {
    int width, stride;
  } cases[] = {{640, 1920}, {641, 1924}, {1, 4}, {2, 8}, {3, 12}};
  // 641 pixels take 1923 bytes and are padded to 1924; 640 take 1920 and need no padding.
  for (const Case& c : cases) EXPECT_EQ(stride_24(c.width), c.stride) << c.width;
}

TEST(VideoFrames, YuyvOddWidthKeepsItsLastPixel) {
  // Three pixels: the last one comes from the first half of a pair.
  std::uint8_t y, u, v;
  rgb_to_yuv(255, 0, 0, y, u, v);
  // Two pairs fill 8 bytes; pixel 2 takes bytes 4, 5 and 7, and the Y in byte 6 belongs to no
  // pixel.
  const std::uint8_t src[8] = {y, u, y, v, y, u, y, v};
  Frame f;
  yuyv_to_frame(src, 3, 1, 8, f);
  ASSERT_EQ(f.stride, 12);
  for (int x = 0; x < 3; ++x) {
    EXPECT_GE(f.pixels[static_cast<std::size_t>(x * 3 + 2)], 250) << x;
    EXPECT_LE(f.pixels[static_cast<std::size_t>(x * 3)], 4) << x;
  }
}

// A JPEG of one colour, made with the same library.
std::vector<std::uint8_t> jpeg_of(int width, int height, int r, int g, int b) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output and updates `out` and `size`; both are final once
  // jpeg_finish_compress has run, and freeing the buffer is left to the caller.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before; they also reset the quality,
  // which is set after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(r);
    row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(g);
    row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(b);
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

TEST(VideoFrames, MotionJpegFramesDecodeToBgr) {
  const std::vector<std::uint8_t> jpg = jpeg_of(33, 9, 250, 10, 10);
  Frame f;
  ASSERT_TRUE(jpeg_to_frame(jpg.data(), jpg.size(), f));
  EXPECT_EQ(f.width, 33);
  EXPECT_EQ(f.height, 9);
  EXPECT_EQ(f.stride, 100);
  // JPEG is lossy, so the colour is checked within limits.
  EXPECT_GE(f.pixels[2], 240);
  EXPECT_LE(f.pixels[0], 20);
  // A picture cut short in its header is refused.
  Frame g;
  // Three bytes fall below the decoder's minimum of 4; 40 bytes pass that check but end before the
  // header is complete.
  EXPECT_FALSE(jpeg_to_frame(jpg.data(), 3, g));
  EXPECT_FALSE(jpeg_to_frame(jpg.data(), 40, g));
  const std::uint8_t junk[64] = {0xFF, 0xD8, 0xFF, 0x00};
  EXPECT_FALSE(jpeg_to_frame(junk, sizeof junk, f));
}

}  // namespace
}  // namespace tavix::video
