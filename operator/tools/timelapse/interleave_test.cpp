/*
 * Drives the interleaving functions with no rig, job files or windows behind them, by filling
 * their services with lambdas over one fixture. A job is an id and a length in a map; reading its
 * path makes it the current job, from which the length and position lambdas then answer. Targets
 * that the code arms, stops it sends and boxes it shows are collected in lists, and the tests
 * compare these with the order of shots worked out by hand. The interleave, time-lapse, run and
 * monitor state is global to the program, so the fixture resets it before and after each test.
 */
#include "operator/tools/timelapse/interleave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/messages.h"
#include "operator/tools/timelapse/timelapse.h"
#include "testing/temp_dir.h"

namespace tavix::tools {
namespace {

// Keeps each box's text in order, prefixed by its kind, so a test can tell an error from a notice
// with the same words. The return value is the length of the text, not a button choice.
class Boxes : public shell::HeadlessMessages {
 public:
  std::vector<std::string> shown;
  int show_error(const std::string& t) override { return note("error:" + t); }
  int show_warning(const std::string& t) override { return note("warning:" + t); }
  int show_information(const std::string& t) override { return note("inform:" + t); }

 private:
  int note(const std::string& s) {
    shown.push_back(s);
    return static_cast<int>(s.size());
  }
};

constexpr int kAxes = 2;

// Jobs by path: their lengths; positions are job x 1000 + frame on axis 0
// and the frame on axis 1, so a target names its job and frame.
class Interleave : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    // The earlier message windows go back first, because the installed ones are a member of this
    // fixture and die with it. The service resets likewise drop lambdas that hold a pointer to the
    // fixture.
    shell::install_message_windows(previous_boxes_);
    reset_interleave_services();
    reset_interleave_state();
    reset_timelapse_services();
    reset_timelapse_state();
    link::reset_run_job();
    link::reset_monitor_state();
    jobs::reset_job_state();
  }
  // The resets come before the lambdas are set, since resetting the services afterwards would drop
  // them again.
  void reset_all() {
    jobs::reset_job_state();
    link::reset_run_job();
    link::reset_monitor_state();
    reset_timelapse_state();
    reset_timelapse_services();
    reset_interleave_state();
    reset_interleave_services();
    previous_boxes_ = shell::install_message_windows(&boxes_);
    // The step increment starts at one frame, so a walk visits every frame unless a test changes
    // it.
    link::set_job_step_frames(1);
    link::set_job_frames_per_step(1);
    timelapse_services().repaint = [] {};
    timelapse_services().timecode_rate = [] { return 25.0f; };
    timelapse_services().default_fps = [] { return 25.0f; };
    InterleaveServices& s = interleave_services();
    // The attempt is recorded before the lookup, so a failed read leaves an event too. A path that
    // was not added fails and leaves the current job as it was.
    s.read_job = [this](const std::string& path) {
      events_.push_back("read " + path);
      auto it = jobs_.find(path);
      if (it == jobs_.end()) return false;
      current_ = it->second;
      return true;
    };
    s.keep_job_request = [] {};
    s.restore_job_request = [] {};
    s.save_undo = [this](int a) { events_.push_back("undo " + std::to_string(a)); };
    s.prepjob = [](int) { return 0; };
    s.move_length = [this] { return current_.second; };
    s.stereo_mode = [this] { return stereo_; };
    s.run_start_frame = [] { return 0.0f; };
    s.axis_count = [] { return kAxes; };
    // The fraction is turned back into a frame through the current job's length. For job 2 of 50
    // frames at fraction 0.5, axis 0 gives 2025 and axis 1 gives 25, or 25.5 with the right eye
    // set.
    s.position_at = [this](int axis, float fraction, float* p) {
      const float frame = fraction * current_.second;
      *p = axis == 0 ? static_cast<float>(current_.first) * 1000.0f + frame : frame + (eye_ ? 0.5f : 0.0f);
      ++reads_;
      return true;
    };
    s.set_eye = [this](int eye) { eye_ = eye; };
    // Axis 1 is the one that the right eye shifts by 0.5, so a value taken from the wrong eye or
    // axis shows up in the interocular table.
    s.interocular_axis = [] { return 1; };
    s.progress_open = [](const std::string&, int) {};
    s.progress_step = [this](int) { return !stop_loading_; };
    s.progress_end = [] {};
    s.arm_goto = [this](const std::vector<float>& t) {
      targets_.push_back(t);
      return true;
    };
    // Every go-to takes the same time whatever the distance, which keeps the expected timing
    // simple to add up.
    s.plan_goto = [this](const std::vector<float>&, const std::vector<float>&, float* secs) {
      *secs = goto_secs_;
      ++plans_;
      return true;
    };
    s.tio_stop = [this] {
      events_.push_back("stop");
      return 0;
    };
    s.show_goto = [] {};
    s.start_status_timer = [] {};
    s.update_frame_sliders = [] {};
    s.refresh_current_frame = [] {};
    s.refresh_list = [] {};
  }
  void add_job(const std::string& name, int id, float length) { jobs_[name] = {id, length}; }
  // Fills entries from 0 on and leaves those past the given names untouched. A test that needs an
  // entry emptied passes an empty string or resets the state first.
  void list(std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) interleave_set_name(i++, n);
  }
  int stops() const { return static_cast<int>(std::count(events_.begin(), events_.end(), "stop")); }
  bool boxed(const std::string& part) const {
    for (const auto& b : boxes_.shown) {
      if (b.find(part) != std::string::npos) return true;
    }
    return false;
  }

  Boxes boxes_;
  shell::MessageWindows* previous_boxes_ = nullptr;
  std::map<std::string, std::pair<int, float>> jobs_;
  std::pair<int, float> current_{0, 0.0f};
  std::vector<std::string> events_;
  std::vector<std::vector<float>> targets_;
  int stereo_ = 0;
  int eye_ = 0;
  int reads_ = 0;
  int plans_ = 0;
  float goto_secs_ = 0.5f;
  bool stop_loading_ = false;
};

// Frames 0..49 shoot all three jobs, 50..79 the first and third, 80..99 the
// first alone, then the end is announced once and the rig stopped.
TEST_F(Interleave, ThreeJobsOfDifferentLengthsShootInTurnUntilTheLongestEnds) {
  // The first job is the longest, so each frame number begins with it; the check on the return
  // value below relies on that.
  add_job("a.job", 1, 100.0f);
  add_job("b.job", 2, 50.0f);
  add_job("c.job", 3, 80.0f);
  list({"a.job", "b.job", "c.job"});
  link::set_job_continuous_step(true);
  interleave_start();
  ASSERT_EQ(interleave_state().loaded_jobs, 3);
  EXPECT_EQ(interleave_state().longest, 100);
  EXPECT_TRUE(link::run_job().interleave);
  ASSERT_EQ(targets_.size(), 1u);  // job 1's frame 0 armed by the start
  EXPECT_EQ(targets_[0], (std::vector<float>{1000.0f, 0.0f}));
  // Each shot: the next job's target at this frame, or the first job's at the next.
  std::vector<std::pair<int, int>> shots = {{1, 0}};
  int r = 0;
  while ((r = interleave_next(true)) != -1) {
    const std::vector<float>& t = targets_.back();
    // Job and frame are read back from the target: 2049 on axis 0 gives job 2 by whole division,
    // which works while frames stay below 1000. Rounding first matters, because a position rebuilt
    // from a fraction may fall just under the whole number.
    shots.emplace_back(static_cast<int>(std::lround(t[0])) / 1000, static_cast<int>(std::lround(t[1])));
    // A return of 0 means the frame number moved on, which must coincide with being back at job 1.
    EXPECT_EQ(r == 0, shots.back().first == 1) << "shot " << shots.size();
    EXPECT_EQ(link::job_run_status(), r == 0 ? link::RS_INTERLEAVING : link::RS_STEPPING);
  }
  std::vector<std::pair<int, int>> expected;
  // A job is shot while its length is greater than the frame, so the 50-frame job ends at frame 49
  // although its table also has a row for frame 50. In all 100 + 50 + 80 = 230 shots.
  for (int f = 0; f < 100; ++f) {
    expected.emplace_back(1, f);
    if (f < 50) expected.emplace_back(2, f);
    if (f < 80) expected.emplace_back(3, f);
  }
  ASSERT_EQ(shots.size(), expected.size());
  for (std::size_t k = 0; k < shots.size(); ++k) ASSERT_EQ(shots[k], expected[k]) << "shot " << k;
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"inform:Interleave moves completed"}));
  EXPECT_EQ(stops(), 1);
  // Nothing is left to shoot: the poll ends the run.
  EXPECT_EQ(link::job_run_status(), link::RS_IDLE);
}

TEST_F(Interleave, EnterCompactsTheListAndTheFifthRowWaitsForIt) {
  list({"A", "", "B"});
  EXPECT_TRUE(interleave_row_enabled(0));
  EXPECT_TRUE(interleave_row_enabled(1));
  // Row 2 takes no input although it holds a name, as row 1 before it is empty.
  EXPECT_FALSE(interleave_row_enabled(2));
  interleave_compact_list();
  EXPECT_EQ(interleave_state().names, (std::array<std::string, 5>{"A", "B", "", "", ""}));
  EXPECT_TRUE(interleave_state().list_changed);
  // The gap here is three entries wide, and the last name must move up from index 4 to index 1.
  list({"A", "", "", "", "E"});
  interleave_compact_list();
  EXPECT_EQ(interleave_state().names, (std::array<std::string, 5>{"A", "E", "", "", ""}));
  // A name longer than a field holds is cut.
  interleave_set_name(0, std::string(300, 'x'));
  EXPECT_EQ(interleave_state().names[0].size(), kInterleaveNameLen);
}

TEST_F(Interleave, AListFileReplacesTheEntriesItNamesAndIsWrittenWhole) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "two.txt").string();
  {
    std::ofstream f(path);
    // The title, the note line and the blank line yield no names, so the first job name lands in
    // entry 0.
    f << "Interleave - Saved as the file names of the jobs to be run\n# a note\n\nx.job\ny.job\n";
  }
  list({"1", "2", "3", "4", "5"});
  ASSERT_EQ(interleave_read_list(path), 0);
  EXPECT_EQ(interleave_state().names, (std::array<std::string, 5>{"x.job", "y.job", "3", "4", "5"}));
  // Saved: the title, then five lines (empty entries empty).
  interleave_set_name(2, "");
  interleave_compact_list();
  const std::string out = (dir.path() / "out.txt").string();
  ASSERT_EQ(interleave_save_list(out), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Interleave - Saved as the file names of the jobs to be run\nx.job\ny.job\n4\n5\n\n");
  // Unopenable files: the box, the list kept.
  const std::string missing = (dir.path() / "none" / "l.txt").string();
  EXPECT_NE(interleave_read_list(missing), 0);
  EXPECT_NE(interleave_save_list(missing), 0);
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"error:Could not open file " + missing + "\n",
                                                    "error:Could not open file " + missing + "\n"}));
  EXPECT_EQ(interleave_state().names[0], "x.job");
}

TEST_F(Interleave, AMissingJobAbortsTheLoadAndKeepsNoTable) {
  add_job("a.job", 1, 10.0f);
  // The first job reads well and the second does not, so the check covers dropping a table already
  // on hand. The box counts entries from 0, hence "The 1 job" for the second.
  list({"a.job", "gone.job"});
  EXPECT_EQ(interleave_load_jobs(), 18);
  EXPECT_EQ(boxes_.shown,
            (std::vector<std::string>{"error:The 1 job did not read in properly, interleaving abortedCheck that the "
                                      "file actually exists gone.job"}));
  for (std::size_t j = 0; j < kInterleaveJobs; ++j) {
    EXPECT_TRUE(interleave_state().positions[j].empty());
    EXPECT_TRUE(is_blank_value(interleave_state().step_counts[j]));
  }
  // Nothing starts either.
  boxes_.shown.clear();
  interleave_start();
  EXPECT_TRUE(targets_.empty());
  EXPECT_FALSE(link::run_job().interleave);
}

TEST_F(Interleave, AStoppedLoadKeepsNothing) {
  add_job("a.job", 1, 10.0f);
  add_job("b.job", 2, 10.0f);
  list({"a.job", "b.job"});
  // The progress step now answers false, as when Stop is pressed. The load returns the same 18 as
  // for an unreadable job.
  stop_loading_ = true;
  EXPECT_EQ(interleave_load_jobs(), 18);
  EXPECT_TRUE(interleave_state().positions[0].empty());
  EXPECT_EQ(interleave_state().loaded_jobs, 0);
}

// Rows exist for every frame whatever the increment; an increment below 1
// steps by 1 rather than never moving on.
TEST_F(Interleave, EveryFrameHasARowAndAZeroIncrementStillAdvances) {
  add_job("a.job", 1, 10.0f);
  add_job("b.job", 2, 6.0f);
  list({"a.job", "b.job"});
  link::set_job_step_frames(3);
  ASSERT_EQ(interleave_load_jobs(), 0);
  // A move of 10 frames has rows 0 to 10, so 11, and one of 6 frames has 7. The increment of 3
  // does not thin them out.
  EXPECT_EQ(interleave_state().positions[0].size(), 11u);
  EXPECT_EQ(interleave_state().positions[1].size(), 7u);
  EXPECT_EQ(interleave_state().positions[0][7], (std::vector<float>{1007.0f, 7.0f}));
  // Run from 4 under an increment of 3 finds its rows.
  timelapse_state().run_from = 4.0f;
  interleave_start();
  EXPECT_EQ(targets_.back(), (std::vector<float>{1004.0f, 4.0f}));
  // Frame 4 lies inside the 6-frame job, so it shoots there as well; the frame then advances by 3
  // to 7, which only the first job reaches.
  EXPECT_EQ(interleave_next(true), 1);
  EXPECT_EQ(targets_.back(), (std::vector<float>{2004.0f, 4.0f}));
  EXPECT_EQ(interleave_next(true), 0);
  EXPECT_EQ(targets_.back(), (std::vector<float>{1007.0f, 7.0f}));
  link::set_job_step_frames(0);
  // The walk runs on local variables. The cap of 1000 ends the loop should the frame ever fail to
  // advance, so the test fails rather than hangs.
  int job = 0, frame = 0, n = 0;
  while (interleave_advance(job, frame) != -1 && n < 1000) ++n;
  EXPECT_EQ(n, 10 + 6 - 1);  // every shot after the first, then the end
}

TEST_F(Interleave, TheTestWithoutADelayReportsTheGotosAndMovesNothing) {
  add_job("a.job", 1, 10.0f);
  add_job("b.job", 2, 10.0f);
  list({"a.job", "b.job"});
  link::set_job_timelapse_secs(0.0f);
  timelapse_state().exposure = 0.5f;
  link::set_job_current_frame(3.0f);
  interleave_test();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the frame number in the text open.
  EXPECT_EQ(boxes_.shown[0].rfind("error:The exposure time plus the time needed to do the gotos at frame ", 0), 0u)
      << boxes_.shown[0];
  EXPECT_NE(boxes_.shown[0].find("seconds.\nMove will not run properly."), std::string::npos);
  EXPECT_TRUE(targets_.empty());
  EXPECT_EQ(stops(), 0);
  EXPECT_EQ(link::job_current_frame(), 3.0f);
  EXPECT_EQ(interleave_state().current_frame, 0);
  // The times come from planned go-tos alone; no target was armed and the current frame stays at
  // 3.
  EXPECT_GT(plans_, 0);
  // A long delay: the verdict names the slowest frame's time. Each frame:
  // two go-tos of 0.5 s, two exposures of 0.5 s, two allowances of 0.4 s.
  boxes_.shown.clear();
  // Each frame needs 2 x 0.5 + 2 x 0.5 + 2 x 0.4 = 2.8 seconds, which leaves 7.2 of the 10-second
  // delay.
  link::set_job_timelapse_secs(10.0f);
  interleave_test();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_NE(boxes_.shown[0].find("inform:There are at least 7.2 seconds"), std::string::npos) << boxes_.shown[0];
  // Fewer than two names: nothing to test.
  boxes_.shown.clear();
  // Without this reset the second name would survive, since listing one name writes entry 0 only.
  reset_interleave_state();
  list({"a.job"});
  interleave_test();
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"error:Not enough jobs to interleave.  Need at least 2"}));
}

TEST_F(Interleave, StereoJobsKeepTheRightEyeAndTheInterocularAxis) {
  stereo_ = 1;
  add_job("a.job", 1, 4.0f);
  add_job("b.job", 2, 4.0f);
  list({"a.job", "b.job"});
  ASSERT_EQ(interleave_load_jobs(), 0);
  const InterleaveState& st = interleave_state();
  EXPECT_TRUE(st.stereo);
  ASSERT_EQ(st.right_eye[1].size(), 5u);
  // Job 2 at frame 2 gives 2002 on axis 0, and the right eye adds 0.5 to axis 1. The left eye
  // would give 2.0.
  EXPECT_EQ(st.right_eye[1][2], (std::vector<float>{2002.0f, 2.5f}));
  // The interocular table follows the interocular axis' right-eye position.
  EXPECT_EQ(st.interocular[1][2], 2.5f);
}

TEST_F(Interleave, OneJobIsNotEnoughToStart) {
  add_job("a.job", 1, 10.0f);
  list({"a.job"});
  interleave_start();
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"error:You need at least 2 valid jobs to interleave"}));
  EXPECT_TRUE(targets_.empty());
}

// Run Move and Test Move hand over while Interleave is chosen; Take a Step
// then shoots through the status poll.
TEST_F(Interleave, TheTimeLapseButtonsHandOverWhileInterleaveIsChosen) {
  add_job("a.job", 1, 10.0f);
  add_job("b.job", 2, 10.0f);
  list({"a.job", "b.job"});
  timelapse_state().interleave_choice = 1;
  timelapse_services().camera_enable = [](int) { return 0; };
  timelapse_services().step_forward = [this] { events_.push_back("step"); };
  timelapse_services().update_frame_sliders = [] {};
  timelapse_run_move();
  EXPECT_TRUE(link::run_job().interleave);
  EXPECT_EQ(link::job_run_status(), link::RS_GOING_TO);
  // An arbitrary tick; taking a step must copy it as the time of the next frame, which makes the
  // shot due at once for the status poll. The direct step service is not called.
  link::monitor_state().tick_counter = 1234;
  timelapse_take_step();
  EXPECT_EQ(link::job_run_status(), link::RS_STEPPING);
  EXPECT_EQ(link::monitor_state().next_frame_tick, 1234);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "step"), 0);
  // Back to a single time-lapse: the interleave is no longer run.
  timelapse_state().interleave_choice = 0;
  // These services are for the single time-lapse run that follows, which must also clear the
  // interleave flag left by the run before.
  timelapse_services().prepjob = [](int) { return 0; };
  timelapse_services().clear_status_flags = [] {};
  timelapse_services().step_it = [] {};
  timelapse_run_move();
  EXPECT_FALSE(link::run_job().interleave);
}

TEST_F(Interleave, TheExecutingMarkFollowsTheJobWhileItIsShot) {
  add_job("a.job", 1, 10.0f);
  add_job("b.job", 2, 10.0f);
  list({"a.job", "b.job"});
  interleave_start();
  EXPECT_EQ(interleave_executing_entry(), -1);  // going to the first frame
  // The status is set by hand, as no poll runs here to move it on from the go-to. The entry is
  // reported only once stepping begins, though job 0 was already the current one.
  link::set_job_run_status(link::RS_STEPPING);
  EXPECT_EQ(interleave_executing_entry(), 0);
  (void)interleave_next(true);
  EXPECT_EQ(interleave_executing_entry(), 1);
}

}  // namespace
}  // namespace tavix::tools
