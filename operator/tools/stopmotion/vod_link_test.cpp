/*
 * Drives the link against a rig made of lambdas and a temporary folder that holds both text files.
 * The fixture's callbacks read its fields and note their calls in done_, so a test changes a
 * field, triggers the link and compares the ordered list of steps. Replies are checked by reading
 * the file back, log output through a sink that gathers it in one string. Services, link and sink
 * are global, so SetUp installs them and TearDown puts them back for the next test.
 */
#include "operator/tools/stopmotion/vod_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "testing/temp_dir.h"

namespace tavix::tools {
namespace {

namespace fs = std::filesystem;

class LogLines : public LogSink {
 public:
  // The log class is ignored, so information and errors land in one string in the order they were
  // logged.
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

// A file that cannot be opened reads as an empty string, so a missing reply fails the text
// comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A move 12 frames long from frame 1 behind plain values; what was asked.
class VodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_log_sink(&log_);
    reset_vod_link();
    vod_link().folder = dir_.path();
    VodServices& s = vod_services();
    // The spaces around this name are deliberate test data: they show that the reply carries the
    // status text untrimmed.
    s.status_name = [](int n) { return n == 58 ? " Stop Motion Pro Control " : "X"; };
    // Reads the field at each call, so a test can move the start of the move after SetUp.
    s.move_start = [this] { return start_; };
    s.move_end = [] { return 12.0f; };
    s.current_frame = [this] { return frame_; };
    s.set_frames = [this](float f) {
      // Moves the current frame as well as noting the call; later replies and go-tos in the same
      // test see the new frame.
      frame_ = f;
      did("frames " + std::to_string(static_cast<int>(f)));
    };
    s.stereo_stepping = [this] { return stereo_; };
    s.right_eye = [this] { return right_; };
    s.set_right_eye = [this](bool r) { right_ = r; };
    s.download_move = [this] { did("download"); };
    s.ctl_stop = [this] { did("stop"); };
    s.camera_speed = [this] { return speed_; };
    s.set_camera_speed = [this](float f) {
      speed_ = f;
      did("speed");
    };
    s.wait_for_idle = [] { return true; };
    s.clear_camera_enabled = [this] { did("camera off"); };
    s.prepjob = [this](int kind) {
      did("prepjob " + std::to_string(kind));
      return prep_status_;
    };
    s.execute_run = [this] { did("run"); };
    s.run_state = [this] { return run_state_; };
    s.shoot = [this] { did("shoot"); };
    s.run_prepared = [this] {
      did("run prepared");
      return 0;
    };
    // hold_rig is left unset, so vod_start_control also runs here with an empty callback.
    s.start_goto = [this] { did("goto"); };
  }
  void TearDown() override {
    reset_vod_services();
    reset_vod_link();
    set_log_sink(previous_);
  }
  void did(const std::string& what) { done_.push_back(what); }
  // The status file with `text`, its write time set to `ns` past a second.
  void status_file(const std::string& text, long sec, long ns = 0) {
    const fs::path p = dir_.path() / kVodStatusFile;
    // The temporary stream closes at the end of this statement. Setting the time afterwards
    // matters, because a later flush would replace it with the present time.
    std::ofstream(p, std::ios::binary) << text;
    const timespec times[2] = {{sec, ns}, {sec, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  std::string reply() const { return read(dir_.path() / kVodReplyFile); }

  testing::TempDir dir_;
  LogLines log_;
  LogSink* previous_ = nullptr;
  float start_ = 1.0f;
  // The frame a go-to uses when a request names none.
  float frame_ = 3.0f;
  float speed_ = 24.0f;
  bool stereo_ = false;
  bool right_ = false;
  int prep_status_ = 0;
  int run_state_ = 4;
  std::vector<std::string> done_;
};

// Covers key matching, separators, refused numbers and the line limit, one text per case.
TEST_F(VodTest, StatusLinesAreReadAsTheirKeysSay) {
  struct Case {
    std::string text;
    bool has_frame;
    int frame;
    bool has_eye;
    bool right;
    bool has_fps;
    bool shoot;
  };
  const std::vector<Case> cases = {
      {"current_frame=10\n", true, 10, false, false, false, false},
      {"Current_Frame = 7 \r\nshoot=TRUE\n", true, 7, false, false, false, true},
      {"frame_count=99\nnext_exposure=3\nfile_date=x\n", false, 0, false, false, false, false},
      {"current_exposure=1\n", false, 0, true, false, false, false},
      {"current_exposure=2\n", false, 0, true, true, false, false},
      {" current_frame=4\n#current_frame=5\n", false, 0, false, false, false, false},
      {"current_frame=ten\n", false, 0, false, false, false, false},
      {"current_frame=99999999999\n", false, 0, false, false, false, false},
      {"fps=25\n", false, 0, false, false, true, false},
      {"fps=0\nfps=-3\nfps=nan\nfps=inf\n", false, 0, false, false, false, false},
      {"shoot=false\n", false, 0, false, false, false, false},
      {"shoot=trueish\n", false, 0, false, false, false, true},
      {"current_frame:8|anything\n", true, 8, false, false, false, false},
  };
  for (const Case& c : cases) {
    const VodRequest r = vod_parse_status_text(c.text);
    EXPECT_EQ(r.has_frame, c.has_frame) << c.text;
    // Value fields are compared only when the case expects one; otherwise the flag alone counts.
    if (c.has_frame) {
      EXPECT_EQ(r.frame, c.frame) << c.text;
    }
    EXPECT_EQ(r.has_eye, c.has_eye) << c.text;
    if (c.has_eye) {
      EXPECT_EQ(r.right_eye, c.right) << c.text;
    }
    EXPECT_EQ(r.has_fps, c.has_fps) << c.text;
    EXPECT_EQ(r.shoot, c.shoot) << c.text;
  }
  // Only the first 1000 lines are read.
  std::string many;
  // These fill the limit exactly, so the frame line that follows is number 1001 and must not be
  // read.
  for (int i = 0; i < 1000; ++i) many += "frame_count=1\n";
  EXPECT_FALSE(vod_parse_status_text(many + "current_frame=3\n").has_frame);
}

// Checks the full text in mono and stereo, then the failure path.
TEST_F(VodTest, TheReplyListsTheMoveAndIsWrittenWhole) {
  ASSERT_TRUE(vod_write_status(10, 58, 0));
  EXPECT_EQ(reply(), "[Tavix_Info]\ncurrent_frame=10\nstatus= Stop Motion Pro Control \nbegin_frame=1\nend_frame=12\n");
  stereo_ = true;
  right_ = true;
  // No frame and status -1 drop both lines, while the right eye adds current_exposure=2.
  ASSERT_TRUE(vod_write_status(kVodNoFrame, -1, 4));
  EXPECT_EQ(reply(),
            "[Tavix_Info]\nerror=Command frame is out of range of the move\nbegin_frame=1\nend_frame=12\n"
            "current_exposure=2\n");
  // Proves that the ".part" file was renamed and not left behind.
  for (const auto& e : fs::directory_iterator(dir_.path())) EXPECT_EQ(e.path().filename(), kVodReplyFile);
  // A folder that is gone: logged once, false each time.
  vod_link().folder = dir_.path() / "gone";
  EXPECT_FALSE(vod_write_status(1, -1, 0));
  EXPECT_FALSE(vod_write_status(1, -1, 0));
  // An exact match, so it also shows that the two successful writes before logged nothing.
  EXPECT_EQ(log_.text, std::string(std::strerror(ENOENT)) + "\n");
}

TEST_F(VodTest, ANewerWriteTimeIsReadAgainAndTheSameTimeIsNot) {
  vod_start_control();
  status_file("current_frame=5\n", 1000, 500);
  vod_read_status();
  // The full order of a go-to: the stop comes from vod_act, the other four steps from
  // vod_goto_frame.
  EXPECT_EQ(done_, (std::vector<std::string>{"stop", "frames 5", "prepjob 2", "run prepared", "goto"}));
  done_.clear();
  vod_read_status();
  status_file("current_frame=5\n", 1000, 500);  // rewritten, same time
  vod_read_status();
  EXPECT_TRUE(done_.empty());
  // 1000000000501 against the stored 1000000000500: a comparison in whole seconds would miss this
  // write.
  status_file("current_frame=5\n", 1000, 501);  // one nanosecond later
  vod_read_status();
  EXPECT_EQ(done_.size(), 5u);
  // An empty file is not taken (and not remembered as read).
  done_.clear();
  status_file("", 1001);
  vod_read_status();
  EXPECT_TRUE(done_.empty());
  // The same second as the empty file before it. It is read only because the empty one did not
  // store its time.
  status_file("current_frame=6\n", 1001);
  vod_read_status();
  EXPECT_EQ(frame_, 6.0f);
  // No file: its error logged once.
  fs::remove(dir_.path() / kVodStatusFile);
  vod_read_status();
  // The second poll meets the same ENOENT and must stay silent.
  vod_read_status();
  EXPECT_EQ(log_.text, std::string(std::strerror(ENOENT)) + "\n");
}

TEST_F(VodTest, FramesOutsideTheMoveFailedPreparationsAndShootsThatCannotRunAnswerAnError) {
  start_ = 0.0f;
  // start_ was lowered to 0, so this tests the lower bound itself, with zero as a valid frame.
  vod_goto_frame(0);  // the move's first frame is in range
  EXPECT_EQ(done_.back(), "goto");
  done_.clear();
  vod_goto_frame(-1);
  EXPECT_TRUE(done_.empty());
  EXPECT_NE(reply().find("error=Command frame is out of range of the move\n"), std::string::npos);
  // The refusal carries no frame line, because vod_goto_frame passes kVodNoFrame.
  EXPECT_EQ(reply().find("current_frame="), std::string::npos);
  EXPECT_NE(log_.text.find("VOD Requested me to go to frame -1, but that is outside of the job"), std::string::npos);
  // A preparation that fails stops there.
  prep_status_ = 18;
  vod_goto_frame(4);
  // Neither "run prepared" nor "goto" may follow the failed preparation.
  EXPECT_EQ(done_, (std::vector<std::string>{"frames 4", "prepjob 2"}));
  EXPECT_NE(reply().find("error=Move is illegal or too fast\n"), std::string::npos);
  // A shoot when the controller is not ready to shoot.
  prep_status_ = 0;
  run_state_ = 1;
  done_.clear();
  vod_act(vod_parse_status_text("shoot=true\n"));
  EXPECT_EQ(done_, (std::vector<std::string>{"camera off", "prepjob 0", "run"}));
  // The frame is 4 because the failed go-to above had already set it. Status -1 writes no line, so
  // the error comes directly after the frame.
  EXPECT_NE(reply().find("current_frame=4\nerror=Not Ready\n"), std::string::npos);
  run_state_ = 4;
  done_.clear();
  vod_act(vod_parse_status_text("shoot=true\n"));
  EXPECT_EQ(done_.back(), "shoot");
}

TEST_F(VodTest, TheEyeAndTheSpeedChangeOnlyWhenTheyDiffer) {
  stereo_ = true;
  vod_act(vod_parse_status_text("current_exposure=2\nfps=24\n"));
  EXPECT_TRUE(right_);
  // fps=24 equals speed_, so no "speed" appears. The eye change alone leads to a go-to at the
  // current frame 3.
  EXPECT_EQ(done_, (std::vector<std::string>{"download", "frames 3", "prepjob 2", "run prepared", "goto"}));
  EXPECT_NE(log_.text.find("Changing from left eye to right eye\n"), std::string::npos);
  done_.clear();
  vod_act(vod_parse_status_text("current_exposure=2\nfps=25\n"));
  // The eye is already right, and a speed change by itself starts no go-to.
  EXPECT_EQ(done_, std::vector<std::string>{"speed"});
  EXPECT_EQ(speed_, 25.0f);
}

TEST(VodFolder, TheSettingWhenItNamesAFolderElseTheHomeProjects) {
  testing::TempDir dir;
  EXPECT_EQ(vod_default_folder(dir.path().string(), "/home/op"), dir.path());
  // A path that is no folder on this machine falls back to the home folder, just as an empty
  // setting does.
  EXPECT_EQ(vod_default_folder("C:\\My Documents\\SMPv7_Projects\\", "/home/op"), fs::path("/home/op/SMPv7_Projects"));
  EXPECT_EQ(vod_default_folder("", "/home/op"), fs::path("/home/op/SMPv7_Projects"));
}

}  // namespace
}  // namespace tavix::tools
