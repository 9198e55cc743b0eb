// The rig view's movie in the real program on its own virtual screen, read
// back by a real reader (ffprobe, Debian's ffmpeg): "AVI", the file typed
// in, "Set Size" and "Capture" with the compression chooser answered as an
// operator would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "operator/tavix/rig_view_window_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::Road;
using tavix::testing::read_file;
using tavix::testing::wait_until;
using namespace tavix::testing::rig_window;

// What a command prints on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// What ffprobe finds in a movie: its streams, the first video stream's
// fields (frames counted by decoding) and its packets that are not key
// frames.
struct Probe {
  std::string streams, fields;
  int packets = 0, not_key = 0;
};
Probe probe(const std::filesystem::path& movie) {
  Probe p;
  const std::string q = "'" + movie.string() + "'";
  p.streams = output_of("ffprobe -v error -show_entries format=nb_streams -of default=nw=1:nk=1 " + q);
  p.fields = output_of("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " + q);
  std::istringstream packets(
      output_of("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + q));
  for (std::string line; std::getline(packets, line);) {
    ++p.packets;
    if (line.rfind('K', 0) != 0) ++p.not_key;
  }
  return p;
}

class WindowRigMovie : public WindowRigView {
 protected:
  // "AVI": the settings window.
  std::string open_avi() {
    click_panel(19 * kRow + kRow / 2, kRow / 2);
    return x_.window("^AVI Output Settings$");
  }
  // The movie's name typed into its field (rows of 26 pixels from 6 down:
  // heading, buttons, heading, file).
  void type_file(const std::string& dialog, const std::string& path) {
    const Shot d = grab(x_.display(), dialog);
    x_.click_in(dialog, d.width * 5 / 8, 84 + kRow / 2);
    x_.key("ctrl+a");
    x_.type(path);
    x_.key("Return");
  }
  // "Browse": the save dialog, the name typed in.
  void browse_file(const std::string& dialog, const std::string& path) {
    const std::vector<std::string> before = x_.windows("^AVI File$");
    x_.click_in(dialog, 40, 84 + kRow / 2);
    const std::string save = x_.window("^AVI File$", before);
    ASSERT_FALSE(save.empty()) << context();
    x_.focus(save);
    x_.key("ctrl+a");
    x_.type(path);
    x_.key("Return");
    ASSERT_TRUE(wait_until([&] { return x_.windows("^AVI File$").empty(); }, seconds(20))) << context();
  }
  void set_size(const std::string& dialog) {
    const Shot d = grab(x_.display(), dialog);
    x_.click_in(dialog, d.width * 5 / 6, 110 + kRow / 2);
  }
  // "Capture" (first of three buttons): the compression chooser.
  std::string capture(const std::string& dialog) {
    const Shot d = grab(x_.display(), dialog);
    x_.click_in(dialog, d.width / 6, 32 + kRow / 2);
    return x_.window("^AVI Compression$");
  }
  // The frames the log says a finished movie holds; -1 until it says so.
  int frames_written(const std::filesystem::path& movie) {
    const std::string line = "Avi file " + movie.string() + " written: ";
    const std::string l = log();
    const std::size_t at = l.find(line);
    return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + line.size());
  }
};

// Cancel in the chooser leaves an earlier movie byte for byte; Motion JPEG
// at the view's size gives one stream of key frames, as many as the move's
// four seconds at 30 a second; Stop in the progress window ends a capture
// early, and the shorter movie still reads.
TEST_F(WindowRigMovie, CancelledCapturedAndStopped) {
  ASSERT_FALSE(output_of("command -v ffprobe").empty()) << "ffmpeg is missing: run scripts/install-deps";
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n*KineModel: TOSK\n", true));
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_rig_view());
  const Shot view = scene();
  ASSERT_TRUE(view.ok()) << context();
  for (const std::string& w : x_.windows("^Warning$")) (void)x_.close_window(w);

  // Cancel: nothing touched.
  const std::filesystem::path earlier = home_ / "take1.avi";
  tavix::testing::write_file(earlier, "an earlier take");
  std::string dialog = open_avi();
  ASSERT_FALSE(dialog.empty()) << context();
  type_file(dialog, earlier.string());
  std::string chooser = capture(dialog);
  ASSERT_FALSE(chooser.empty()) << context();
  x_.focus(chooser);
  x_.key("Escape");
  ASSERT_TRUE(wait_until([&] { return x_.windows("^AVI Compression$").empty(); }, seconds(20))) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  EXPECT_EQ(read_file(earlier), "an earlier take");

  // Motion JPEG at the view's size, the name chosen with "Browse" (it gets
  // its ".avi").
  const std::filesystem::path whole = home_ / "movies" / "take2.avi";
  std::filesystem::create_directories(home_ / "movies");
  dialog = open_avi();
  ASSERT_FALSE(dialog.empty()) << context();
  ASSERT_NO_FATAL_FAILURE(browse_file(dialog, (home_ / "movies" / "take2").string()));
  set_size(dialog);
  chooser = capture(dialog);
  ASSERT_FALSE(chooser.empty()) << context();
  x_.focus(chooser);
  x_.key("Return");  // "Yes": Motion JPEG
  ASSERT_TRUE(wait_until([&] { return frames_written(whole) >= 0; }, seconds(120))) << context();
  const int frames = frames_written(whole);
  EXPECT_EQ(frames, 120);
  const Probe p = probe(whole);
  EXPECT_EQ(p.streams, "1\n");
  EXPECT_EQ(p.fields, "codec_name=mjpeg\nwidth=" + std::to_string(view.width / 4 * 4) +
                          "\nheight=" + std::to_string(view.height / 4 * 4) +
                          "\nr_frame_rate=30/1\nnb_read_frames=" + std::to_string(frames) + "\n");
  EXPECT_EQ(p.packets, frames);
  EXPECT_EQ(p.not_key, 0);
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();

  // Stop in the progress window: a shorter movie that reads. (A machine
  // quick enough to finish the movie before the click gets another go.)
  std::filesystem::path stopped;
  int shorter = frames;
  for (int attempt = 0; attempt < 3 && shorter >= frames; ++attempt) {
    stopped = home_ / ("take3_" + std::to_string(attempt) + ".avi");
    dialog = open_avi();
    ASSERT_FALSE(dialog.empty()) << context();
    type_file(dialog, stopped.string());
    chooser = capture(dialog);
    ASSERT_FALSE(chooser.empty()) << context();
    x_.focus(chooser);
    x_.key("Return");
    const std::string progress = x_.window("^Progress$");
    if (!progress.empty()) x_.click_in(progress, 9 * kRow, 4 * kRow);  // "Stop"
    ASSERT_TRUE(wait_until([&] { return frames_written(stopped) >= 0; }, seconds(120))) << context();
    shorter = frames_written(stopped);
  }
  EXPECT_GT(shorter, 0);
  EXPECT_LT(shorter, frames);
  const Probe q = probe(stopped);
  EXPECT_EQ(q.streams, "1\n");
  EXPECT_NE(q.fields.find("nb_read_frames=" + std::to_string(shorter) + "\n"), std::string::npos) << q.fields;
  EXPECT_EQ(q.not_key, 0);
}

}  // namespace
